/*
 * Searches and filters catalog records and holds the shared catalog of each language.
 */
#include "core/catalog/catalog.hpp"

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

// The first call builds both languages, whichever is asked for; initialising a local static
// happens once even when threads race.
const ToolCatalog& tool_catalog(Language language) {
  static const ToolCatalog chinese = build_catalog(Language::Zh);
  static const ToolCatalog english = build_catalog(Language::En);
  return language == Language::En ? english : chinese;
}

// Returns by value, so this copies the shared catalog.
ToolCatalog get_all_tools(Language language) { return tool_catalog(language); }

}  // namespace orvanta
