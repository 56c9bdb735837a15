#include "core/records/settings.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// Another process of the user changing its settings holds the lock for a
// moment; one that holds it longer is stuck, and a change then fails.
constexpr std::chrono::milliseconds kSettingsLockWait{3000};

// A settings file kept elsewhere and linked here (dotfiles): the change is
// written to the file the link leads to, beside it, and the link stays.
std::filesystem::path through_links(std::filesystem::path path) {
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, ec); ++hops) {
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Reads and writes of the file, from any thread, one at a time: a change is
// a read, a merge and a write, and two changes must not lose one another.
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

// The next free "<name>.unreadable-<seconds>[-n]" beside the file.
std::filesystem::path aside_name(const std::filesystem::path& path) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  const std::string base = path.filename().string() + ".unreadable-" + std::to_string(seconds);
  std::filesystem::path candidate = path.parent_path() / base;
  std::error_code ec;
  for (int n = 1; std::filesystem::exists(candidate, ec); ++n) {
    candidate = path.parent_path() / (base + "-" + std::to_string(n));
  }
  return candidate;
}

// A file that cannot even be moved aside is said once per process, not on
// every read; one that was moved is gone, so it is said once anyway.
void report_left_in_place(const std::filesystem::path& path, const std::error_code& ec) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  std::fprintf(stderr,
               "orvanta: the settings in %s could not be read and could not be moved "
               "aside (%s); the defaults are used\n",
               path.string().c_str(), ec.message().c_str());
}

json load_store() {
  const std::filesystem::path path = settings_file();
  if (path.empty()) return json::object();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) return json::object();
  {
    // Closed before the rename below: Windows renames no open file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in && !in.bad()) {
      json parsed = json::parse(bytes.str(), nullptr, false);
      if (parsed.is_object()) return parsed;
    }
  }
  const std::filesystem::path aside = aside_name(path);
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    report_left_in_place(path, ec);
  } else {
    std::fprintf(stderr,
                 "orvanta: the settings in %s could not be read; the file was moved to %s "
                 "and the defaults are used\n",
                 path.string().c_str(), aside.string().c_str());
  }
  return json::object();
}

void report_wrong_type(const std::string& tool_id, const char* member, const json& value) {
  static std::mutex said_mutex;
  static std::set<std::string> said;
  const std::string key = tool_id + "." + member;
  {
    std::lock_guard lock(said_mutex);
    if (!said.insert(key).second) return;
  }
  std::fprintf(stderr,
               "orvanta: the update policy of %s has %s = %s, which is not a value it can have; "
               "it is read as holding updates back and kept as written until it is set again\n",
               tool_id.c_str(), member, value.dump().c_str());
}

// Members of a wrong type (a hand edit, say) are read as the safer choice,
// never as the default that offers more: a number written as 7.0 is 7, any
// other wrong value holds the tool's updates back. Said once on stderr.
UpdatePolicy policy_of(const json& store, const std::string& tool_id) {
  UpdatePolicy policy;
  const auto it = store.find(tool_id);
  if (it == store.end() || !it->is_object()) return policy;
  const json& entry = *it;
  if (const auto s = entry.find("skipVersion"); s != entry.end() && !s->is_null()) {
    if (s->is_string()) {
      policy.skip_version = s->get<std::string>();
    } else {
      report_wrong_type(tool_id, "skipVersion", *s);
      policy.ignore_updates = true;
    }
  }
  if (const auto i = entry.find("ignoreUpdates"); i != entry.end()) {
    if (i->is_boolean()) {
      policy.ignore_updates = policy.ignore_updates || i->get<bool>();
    } else {
      report_wrong_type(tool_id, "ignoreUpdates", *i);
      policy.ignore_updates = true;
    }
  }
  if (const auto d = entry.find("minReleaseAgeDays"); d != entry.end()) {
    const bool whole = d->is_number_unsigned() ||
                       (d->is_number_float() && d->get<double>() >= 0 &&
                        d->get<double>() < 1e15 && std::floor(d->get<double>()) == d->get<double>());
    if (whole) {
      policy.min_release_age_days = d->is_number_unsigned()
                                        ? d->get<std::uint64_t>()
                                        : static_cast<std::uint64_t>(d->get<double>());
    } else {
      report_wrong_type(tool_id, "minReleaseAgeDays", *d);
      policy.ignore_updates = true;
    }
  }
  // Installing unasked is the choice a wrong value must not make: it reads as off.
  if (const auto a = entry.find("autoUpdate"); a != entry.end()) {
    if (a->is_boolean()) {
      policy.auto_update = a->get<bool>();
    } else {
      report_wrong_type(tool_id, "autoUpdate", *a);
    }
  }
  return policy;
}

}  // namespace

std::filesystem::path settings_file() {
  const std::filesystem::path folder = platform::config_folder();
  // The name is older than the language setting; kept so no one's policies are lost.
  return folder.empty() ? folder : folder / "update-policies.json";
}

namespace {

json read_settings() {
  const std::lock_guard<std::mutex> lock(store_mutex());
  return load_store();
}

Status change_settings(const std::function<void(json&)>& change) {
  const std::lock_guard<std::mutex> lock(store_mutex());
  const std::filesystem::path path = settings_file();
  if (path.empty()) return Err{ErrorCode::SettingsUnavailable, "No settings folder is known on this system"};
  // Other processes of the user (a second window, orvanta-cli) change the
  // same file: the read, the merge and the write happen under a lock they
  // take too, or one of two changes would be lost.
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
  const Result<platform::FileLock> file_lock =
      platform::FileLock::acquire(lock_path, kSettingsLockWait);
  if (!file_lock) return Err{ErrorCode::SettingsUnavailable, file_lock.error()};
  json store = load_store();
  change(store);
  return platform::write_file_atomically(through_links(path), store.dump(2) + "\n");
}

}  // namespace

UpdatePolicy read_update_policy(const std::string& tool_id) {
  return policy_of(read_settings(), tool_id);
}

Result<UpdatePolicy> change_update_policy(const std::string& tool_id, const PolicyChange& change) {
  UpdatePolicy policy;
  const Status written = change_settings([&](json& store) {
    // Only the members set are written: one the user did not touch stays
    // as it was written, even a value this cannot read.
    json& entry = store[tool_id];
    if (!entry.is_object()) entry = json::object();
    if (change.skip_version) {
      entry["skipVersion"] = *change.skip_version ? json(**change.skip_version) : json(nullptr);
    }
    if (change.ignore_updates) entry["ignoreUpdates"] = *change.ignore_updates;
    if (change.min_release_age_days) entry["minReleaseAgeDays"] = *change.min_release_age_days;
    if (change.auto_update) entry["autoUpdate"] = *change.auto_update;
    policy = policy_of(store, tool_id);
  });
  if (!written) return Err{ErrorCode::SettingsUnavailable, written.error()};
  return policy;
}

std::optional<Language> chosen_language() {
  const json store = read_settings();
  const auto it = store.find("language");
  if (it == store.end() || !it->is_string()) return std::nullopt;
  return parse_language_code(it->get<std::string>());
}

Language effective_language() { return chosen_language().value_or(system_language()); }

namespace {

Settings settings_of(std::optional<Language> chosen) { return Settings{chosen, system_language()}; }

}  // namespace

Settings get_settings() { return settings_of(chosen_language()); }

Result<Settings> set_settings(std::optional<Language> language) {
  const Status written = change_settings([&](json& store) {
    if (language) {
      store["language"] = language_code(*language);
    } else {
      store.erase("language");
    }
  });
  if (!written) return Err{ErrorCode::SettingsUnavailable, written.error()};
  return settings_of(language);
}

}  // namespace orvanta
