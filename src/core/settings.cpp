#include "core/settings.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "platform/files.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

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

}  // namespace

std::filesystem::path settings_file() {
  const std::filesystem::path folder = platform::config_folder();
  // The name is older than the language setting; kept so no one's policies are lost.
  return folder.empty() ? folder : folder / "update-policies.json";
}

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
  const Result<platform::FileLock> file_lock = platform::FileLock::acquire(lock_path);
  if (!file_lock) return Err{ErrorCode::SettingsUnavailable, file_lock.error()};
  json store = load_store();
  change(store);
  return platform::write_file_atomically(path, store.dump(2) + "\n");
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
