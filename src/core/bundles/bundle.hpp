// A machine's tools as a file: each installed tool's id, version, source
// and update policy, and nothing else (no history, no settings), so that a
// user can read what it will do before another machine applies it.
//
// The file comes from elsewhere (a colleague, a repository, a download) and
// is read as outside input: its size is bounded, every member's type is
// checked, every version must be a version, and an unknown tool, source or
// member refuses the whole file. A refused file does nothing at all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/inspect/copies.hpp"
#include "core/records/settings.hpp"

namespace orvanta {

// The version of the file's own layout that this build writes and reads.
inline constexpr int kBundleSchema = 1;
// A bundle of every tool the catalog knows is a few hundred bytes; far past
// that it is no bundle.
inline constexpr std::size_t kBundleMaxBytes = 64 * 1024;

struct BundleTool {
  std::string id;
  std::string version;  // as version_text() writes it
  CopySource source = CopySource::Unknown;
  UpdatePolicy policy;
};

struct Bundle {
  int schema = kBundleSchema;
  std::vector<BundleTool> tools;  // catalog order, each tool once
};

// Why a file is no bundle: a fixed `reason`, where in the file (`at`, such as
// "tools[1].version", empty for the whole file) and the value found there
// (shortened), for wording it in the user's language. Reasons: "too_large",
// "unreadable" (`value` is the system's words), "not_json", "wrong_type"
// (`value` is the type expected), "missing_member", "unknown_member",
// "schema_unsupported", "not_a_version", "unknown_tool", "unknown_source",
// "duplicate_tool", "duplicate_member".
struct BundleFault {
  std::string reason;
  std::string at;
  std::string value;
};
// The fault as one English sentence, as ErrorCode::BundleInvalid carries it.
std::string bundle_fault_message(const BundleFault& fault);

struct BundleRead {
  std::optional<Bundle> bundle;
  std::optional<BundleFault> fault;
};

// Reads a bundle's text, or the file at `path` (a regular file of at most
// kBundleMaxBytes).
BundleRead read_bundle(const std::string& text);
BundleRead read_bundle_file(const std::filesystem::path& path);

// The file's text: members in a fixed order, two-space indented, a final
// newline, so that two exports of one machine are the same bytes.
std::string bundle_text(const Bundle& bundle);

// This machine as a bundle: every tool whose copy that runs answers with a
// version, with its source and stored policy; `left_out` holds the ids of
// installed tools whose version could not be read.
struct ExportedBundle {
  Bundle bundle;
  std::vector<std::string> left_out;
};
ExportedBundle export_machine();

// Writes the text atomically (a reader never sees a part of it).
Status write_bundle_file(const std::filesystem::path& path, const Bundle& bundle);

}  // namespace orvanta
