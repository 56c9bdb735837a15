/*
 * Looks up catalog records, filters their methods by operating system and turns them into JSON.
 * get_all_tools builds the catalog anew on each call and passes it through array_of, which calls
 * the to_json that fits the element, down to the nested methods and prerequisites.
 */
#include "core/catalog.hpp"

namespace orvanta {

const ToolInfo* find_tool(const ToolCatalog& catalog, const std::string& id) {
  for (const ToolInfo& tool : catalog) {
    if (tool.id == id) return &tool;
  }
  return nullptr;
}

std::vector<InstallCommand> methods_for_os(const std::vector<InstallCommand>& methods, OsType os) {
  std::vector<InstallCommand> kept;
  for (const InstallCommand& m : methods) {
    if (m.os == os) kept.push_back(m);
  }
  return kept;
}

// The system goes out as its lower-case word from os_json_text, not as the enum's number.
nlohmann::json to_json(const InstallCommand& method) {
  return nlohmann::json{{"os", os_json_text(method.os)},
                        {"shell", method.shell},
                        {"script", method.script},
                        {"description", method.description}};
}

nlohmann::json to_json(const Prerequisite& prerequisite) {
  return nlohmann::json{{"name", prerequisite.name}, {"min_version", prerequisite.min_version}};
}

namespace {
// Starts from json::array() so that an empty list is sent as [] and not null. The to_json for
// ToolInfo, defined below, is found through the argument's namespace when the template is
// instantiated.
template <class T>
nlohmann::json array_of(const std::vector<T>& items) {
  nlohmann::json a = nlohmann::json::array();
  for (const T& item : items) a.push_back(to_json(item));
  return a;
}
}  // namespace

nlohmann::json to_json(const ToolInfo& tool) {
  nlohmann::json j = nlohmann::json::object();
  j["id"] = tool.id;
  j["name"] = tool.name;
  j["description"] = tool.description;
  j["homepage"] = tool.homepage;
  j["cli_binary"] = tool.cli_binary;
  j["version_flag"] = tool.version_flag;
  j["install_commands"] = array_of(tool.install_commands);
  j["uninstall_commands"] = array_of(tool.uninstall_commands);
  j["api_key_env_var"] = tool.api_key_env_var;
  j["config_guide"] = tool.config_guide;
  j["prerequisites"] = array_of(tool.prerequisites);
  j["icon_path"] = tool.icon_path;
  return j;
}

nlohmann::json get_all_tools(Language language) { return array_of(build_catalog(language)); }

}  // namespace orvanta
