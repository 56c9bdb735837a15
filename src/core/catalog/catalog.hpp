// The built-in catalog of the five tools. It is made from constant tables, so
// each language's catalog is built once, on first use, and then only read:
// callers reach it through tool_catalog() and never build their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>


#include "core/catalog/app_info.hpp"
#include "core/catalog/language.hpp"
#include "base/result.hpp"

namespace orvanta {

struct InstallCommand {
  OsType os;
  std::string shell;
  std::string script;
  std::string description;
};

struct Prerequisite {
  std::string name;
  std::string min_version;
};

struct ToolInfo {
  std::string id;
  std::string name;
  std::string description;
  std::string homepage;
  std::string cli_binary;
  std::string version_flag;
  std::vector<InstallCommand> install_commands;
  std::vector<InstallCommand> uninstall_commands;
  std::string api_key_env_var;
  std::string config_guide;
  std::vector<Prerequisite> prerequisites;
  std::string icon_path;
};

using ToolCatalog = std::vector<ToolInfo>;

// Its texts (descriptions, method descriptions, configuration guides) in
// Chinese, or in English; ids, scripts and commands are the same in both.
// Builds a fresh copy; tool_catalog() is the one the program uses.
ToolCatalog build_catalog(Language language = Language::Zh);

// The program's catalog in `language`, built on the first call (safe from any
// thread) and never changed after, so the reference stays valid for the
// whole run and may be read from any thread.
const ToolCatalog& tool_catalog(Language language = Language::Zh);

// Exact, case-sensitive, whole-string match; nullptr when no record has the id.
const ToolInfo* find_tool(const ToolCatalog& catalog, const std::string& id);

std::vector<InstallCommand> methods_for_os(const std::vector<InstallCommand>& methods, OsType os);

// How a catalog method installs or removes its tool. Kept beside each method
// in the catalog's rows and never sent: the wire's methods keep their four
// members.
enum class MethodSource { Npm, Script, Git, Other };
struct MethodFacts {
  MethodSource source;
  bool removes_settings;  // deletes the tool's settings folder along with it
};

// The facts of the tool's install (or uninstall) methods of `os`, in the
// order methods_for_os lists them: the same index names the same method.
std::vector<MethodFacts> method_facts(const std::string& tool_id, bool install, OsType os);

// The place, among the tool's methods of `os`, of its npm method that does
// nothing besides npm's own work; none when it has none.
std::optional<std::size_t> npm_method(const std::string& tool_id, bool install, OsType os);

// Where a tool's updates come from: its npm package (empty when it has
// none).
struct UpdateFeed {
  std::string npm_package;
};
UpdateFeed update_feed(const std::string& tool_id);

// The places of `os` where the vendor's install script puts the tool's
// files, written with "/" and "~/" for the user's home folder: the places
// that tool's script uninstall method removes.
std::vector<std::string> script_places(const std::string& tool_id, OsType os);

// All five records, in catalog order.
ToolCatalog get_all_tools(Language language = Language::Zh);

}  // namespace orvanta
