// The application's self-description and the operating system it was built for.
#pragma once

#include <string>

#include "core/catalog/language.hpp"
#include "platform/os.hpp"

namespace orvanta {

using platform::kBuildOs;
using platform::OsType;

// "macos", "linux", "windows": the only form in which an OsType leaves the back end.
const char* os_json_text(OsType os);
// "Macos", "Linux", "Windows": the form used inside messages.
const char* os_message_name(OsType os);

struct AppInfo {
  std::string name;
  std::string version;
  std::string copyright;
  std::string license;
  std::string description;
};

// Its description in Chinese or English; the other members are the same.
AppInfo get_app_info(Language language = Language::Zh);
OsType get_os_type();

}  // namespace orvanta
