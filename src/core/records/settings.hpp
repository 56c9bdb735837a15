// The user's settings, in one file of the settings folder: the update policy
// of each tool (a member per tool id) and the language the user chose
// ("language"). Every change is a read, a merge and an atomic write, one at a
// time, so two changes never lose one another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "core/catalog/language.hpp"

namespace orvanta {

// Where the settings live. A file that cannot be read is renamed aside
// (never deleted), reported once on stderr, and counts as empty.
std::filesystem::path settings_file();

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

struct UpdatePolicy {
  std::optional<std::string> skip_version;
  bool ignore_updates = false;
  std::uint64_t min_release_age_days = 0;
  // Whether a background check installs what is offered (`check --apply`),
  // under the same cooldown and skips as an update by hand.
  bool auto_update = false;
};

// A change to a policy: an absent member keeps the stored value.
struct PolicyChange {
  std::optional<std::optional<std::string>> skip_version;
  std::optional<bool> ignore_updates;
  std::optional<std::uint64_t> min_release_age_days;
  std::optional<bool> auto_update;
};

// The stored policy of a tool, defaults when none is stored. A member of a
// wrong type (a hand edit) reads as holding the tool's updates back, said
// once on stderr.
UpdatePolicy read_update_policy(const std::string& tool_id);
// Writes the members `change` sets, keeping the others as they are written;
// the policy as it then reads, or why it could not be written.
Result<UpdatePolicy> change_update_policy(const std::string& tool_id, const PolicyChange& change);

}  // namespace orvanta
