// POSIX: the process's own environment, the environment of the user's login
// shell (see login_shell_posix.hpp), then what the user stored for their
// session, in the system's own store (posix_system.hpp), then ~/.local/bin
// and ~/bin where they are missing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/login_shell_posix.hpp"
#include "platform/posix_system.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

extern char** environ;

namespace orvanta::platform {

// Names are byte strings here: "Path" and "PATH" are two variables.
bool VariableNameOrder::operator()(std::string_view a, std::string_view b) const { return a < b; }

namespace {

std::string lookup(const Environment& env, std::string_view name) {
  const auto it = env.find(std::string(name));
  return it == env.end() ? std::string() : it->second;
}

std::mutex own_mutex;

// The "NAME=value" entries this process put into its own environment, known
// by address: once anybody sets the variable again, its entry is another.
// Never freed, as the environment keeps pointing at them.
std::vector<std::unique_ptr<char[]>>& own_entries() {
  static auto* entries = new std::vector<std::unique_ptr<char[]>>();
  return *entries;
}

}  // namespace

void set_own_variable(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  const std::string text = std::string(name) + "=" + value;
  auto entry = std::make_unique<char[]>(text.size() + 1);
  std::copy(text.c_str(), text.c_str() + text.size() + 1, entry.get());
  const std::lock_guard lock(own_mutex);
  // putenv puts the string itself into the environment.
  if (::putenv(entry.get()) == 0) own_entries().push_back(std::move(entry));
}

std::vector<std::string> own_variable_names() {
  std::vector<std::string> names;
  const std::lock_guard lock(own_mutex);
  for (const auto& entry : own_entries()) {
    const std::string_view text(entry.get());
    const std::string name(text.substr(0, text.find('=')));
    const char* now = std::getenv(name.c_str());
    if (now != nullptr && now == entry.get() + name.size() + 1) names.push_back(name);
  }
  return names;
}

Environment read_process_environment() {
  Environment env;
  const std::lock_guard lock(own_mutex);
  const auto& own = own_entries();
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::any_of(own.begin(), own.end(), [e](const auto& entry) { return entry.get() == *e; })) {
      continue;
    }
    const std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

namespace {

void set_or_merge(Environment& env, const std::string& key, std::string value) {
  if (key == "PATH") {
    env["PATH"] = merge_path(lookup(env, "PATH"), value, kPosixPathRules);
  } else {
    env[key] = std::move(value);
  }
}

bool is_directory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Environment build_environment() {
  const Environment process_env = read_process_environment();
  Environment env = process_env;
  if (const std::optional<Environment> login = latest_login_environment()) {
    overlay_login_environment(env, *login);
  }
  for (auto& [key, value] : posix::read_session_store(process_env)) {
    set_or_merge(env, key, std::move(value));
  }
  const std::string home = lookup(process_env, "HOME");
  if (!home.empty()) {
    for (const char* sub : {"/.local/bin", "/bin"}) {
      const std::string dir = home + sub;
      if (is_directory(dir)) set_or_merge(env, "PATH", dir);
    }
  }
  return env;
}

std::filesystem::path home_folder(const Environment& env) {
  const auto it = env.find("HOME");
  return it == env.end() ? std::filesystem::path() : std::filesystem::path(it->second);
}

}  // namespace orvanta::platform
