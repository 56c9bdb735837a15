// The copies of a tool on this machine: every file of its command on the
// PATH of a new terminal, where each came from and which one runs. Tasks are
// planned against this list and judged against it afterwards; the doctor
// shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {

enum class CopySource { Npm, Script, Git, Unknown };
const char* copy_source_text(CopySource source);  // "npm", "script", "git", "unknown"

struct ToolCopy {
  std::string path;                     // as the PATH names it
  std::optional<std::string> resolved;  // links followed; none: it leads nowhere
  std::optional<std::string> version;   // what its --version printed, read as a version
  CopySource source = CopySource::Unknown;
  // Of an npm copy: the prefix whose lib/node_modules holds its package,
  // whatever npm's configured prefix is.
  std::optional<std::string> npm_prefix;
  bool runs = false;    // the one a terminal runs
  bool broken = false;  // leads nowhere, or cannot run
  // The resolved file's identity and last change: a file rewritten in place
  // (a reinstall of the same version) differs from one left alone (a vendor
  // script that downloaded nothing). Not on the wire.
  std::uint64_t file_id = 0;
  std::int64_t changed_ns = 0;
  std::uintmax_t size = 0;
};

// What is needed to find and classify a tool's copies.
struct CopyQuery {
  std::string cli_binary;
  std::string version_flag;
  std::string npm_package;                // empty: not on npm
  std::vector<std::string> script_places;  // see script_places()
};
CopyQuery copy_query(const ToolInfo& tool);

// Where a file found as `path` and resolved to `resolved` came from: npm
// inside <prefix>/lib/node_modules/<package> (node_modules/<package>, or a
// shim beside it, on Windows), the vendor script's where that script puts
// its files (`places`, "~/" for the home folder), git inside a checkout,
// else unknown. The prefix of an npm copy.
struct Classified {
  CopySource source = CopySource::Unknown;
  std::optional<std::filesystem::path> npm_prefix;
};
Classified classify_copy(const std::filesystem::path& path, const std::filesystem::path& resolved,
                         const std::string& package, const std::filesystem::path& home,
                         const std::vector<std::string>& places);

// Whether `path` lies within one of `places` ("~/" read against `home`).
bool within_places(const std::filesystem::path& path, const std::filesystem::path& home,
                   const std::vector<std::string>& places);

// Every copy on the PATH of `env`, in PATH order, each asked its version
// (side by side, each bounded by the probe time limit); one folder met twice
// names one copy once.
std::vector<ToolCopy> find_copies(const CopyQuery& query, const platform::Environment& env);

// The copy that runs, or null.
const ToolCopy* running_copy(const std::vector<ToolCopy>& copies);

// The same file, untouched since the other reading.
bool same_file(const ToolCopy& a, const ToolCopy& b);


}  // namespace orvanta
