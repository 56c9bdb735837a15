#include "core/updates.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/messages.hpp"
#include "core/catalog.hpp"
#include "platform/files.hpp"

namespace orvanta {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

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
               "orvanta: the update policies in %s could not be read and could not be moved "
               "aside (%s); the defaults are used\n",
               path.string().c_str(), ec.message().c_str());
}

// The stored object of all tools, {} when there is none or it is unreadable.
json load_store() {
  const std::filesystem::path path = policy_file();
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
                 "orvanta: the update policies in %s could not be read; the file was moved to %s "
                 "and the defaults are used\n",
                 path.string().c_str(), aside.string().c_str());
  }
  return json::object();
}

// Members of a wrong type (a hand edit, say) fall back to their defaults.
UpdatePolicy policy_of(const json& store, const std::string& tool_id) {
  UpdatePolicy policy;
  const auto it = store.find(tool_id);
  if (it == store.end() || !it->is_object()) return policy;
  const json& entry = *it;
  if (const auto s = entry.find("skipVersion"); s != entry.end() && s->is_string()) {
    policy.skip_version = s->get<std::string>();
  }
  if (const auto i = entry.find("ignoreUpdates"); i != entry.end() && i->is_boolean()) {
    policy.ignore_updates = i->get<bool>();
  }
  if (const auto d = entry.find("minReleaseAgeDays"); d != entry.end() && d->is_number_unsigned()) {
    policy.min_release_age_days = d->get<std::uint64_t>();
  }
  return policy;
}

}  // namespace

ordered_json to_json(const UpdatePolicy& policy) {
  ordered_json j = ordered_json::object();
  j["skipVersion"] = policy.skip_version ? ordered_json(*policy.skip_version) : ordered_json(nullptr);
  j["ignoreUpdates"] = policy.ignore_updates;
  j["minReleaseAgeDays"] = policy.min_release_age_days;
  return j;
}

std::filesystem::path policy_file() {
  const std::filesystem::path folder = platform::config_folder();
  return folder.empty() ? folder : folder / "update-policies.json";
}

UpdatePolicy read_update_policy(const std::string& tool_id) {
  const std::lock_guard<std::mutex> lock(store_mutex());
  return policy_of(load_store(), tool_id);
}

Result<ordered_json> get_update_policy(const std::string& tool_id) {
  if (find_tool(build_catalog(), tool_id) == nullptr) return Err{msg::kToolNotFound};
  return to_json(read_update_policy(tool_id));
}

Result<ordered_json> set_update_policy(const std::string& tool_id, const PolicyChange& change) {
  if (find_tool(build_catalog(), tool_id) == nullptr) return Err{msg::kToolNotFound};
  const std::lock_guard<std::mutex> lock(store_mutex());
  json store = load_store();
  UpdatePolicy policy = policy_of(store, tool_id);
  if (change.skip_version) policy.skip_version = *change.skip_version;
  if (change.ignore_updates) policy.ignore_updates = *change.ignore_updates;
  if (change.min_release_age_days) policy.min_release_age_days = *change.min_release_age_days;
  store[tool_id] = json::parse(to_json(policy).dump());
  const std::filesystem::path path = policy_file();
  if (path.empty()) return Err{"No settings folder is known on this system"};
  const Status written = platform::write_file_atomically(path, store.dump(2) + "\n");
  if (!written) return Err{written.error()};
  return to_json(policy);
}

}  // namespace orvanta
