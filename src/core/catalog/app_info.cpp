/*
 * Gives the application's fixed description and the names of operating systems, in one spelling
 * for JSON and another for messages; the system reported is the one compiled in, not one detected
 * while running.
 */
#include "core/catalog/app_info.hpp"

#include <nlohmann/json.hpp>

namespace orvanta {

const char* os_json_text(OsType os) {
  switch (os) {
    case OsType::Macos:
      return "macos";
    case OsType::Linux:
      return "linux";
    case OsType::Windows:
      return "windows";
  }
  // Reached just for a value outside the three cases, which then reads as Linux.
  return "linux";
}

const char* os_message_name(OsType os) {
  switch (os) {
    case OsType::Macos:
      return "Macos";
    case OsType::Linux:
      return "Linux";
    case OsType::Windows:
      return "Windows";
  }
  return "Linux";
}

AppInfo get_app_info(Language language) {
  return AppInfo{
      "Orvanta",
      ORVANTA_VERSION,
      "Copyright © 2026 The Orvanta developers",
      "MIT License",
      language == Language::En ? "A desktop app that installs five popular AI coding CLI tools in one click"
                               : "一键安装 5 款主流 AI 编码 CLI 工具的桌面应用",
  };
}

OsType get_os_type() { return kBuildOs; }

}  // namespace orvanta
