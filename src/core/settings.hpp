// The user's settings, in one file of the settings folder: the update policy
// of each tool (a member per tool id) and the language the user chose
// ("language"). Every change is a read, a merge and an atomic write, one at a
// time, so two changes never lose one another.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/language.hpp"

namespace orvanta {

std::filesystem::path settings_file();

// The stored object, {} when there is none. A file that cannot be read is
// renamed aside (never deleted), reported once on stderr, and counts as empty.
nlohmann::json read_settings();

// Lets `change` edit the stored object, then writes it; a failed write is the
// answer.
Status change_settings(const std::function<void(nlohmann::json&)>& change);

// The language the user chose in the window, none to follow the system.
std::optional<Language> chosen_language();
// The language the window speaks: the chosen one, else the system's.
Language effective_language();

struct Settings {
  std::optional<Language> language;  // none: the system's
  Language system_language = Language::En;
};

// The commands: what is chosen and what the system speaks.
Settings get_settings();
Result<Settings> set_settings(std::optional<Language> language);

}  // namespace orvanta
