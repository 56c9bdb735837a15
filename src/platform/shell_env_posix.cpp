// Linux: the environment of the user's login shell (see login_shell_posix.hpp),
// then the user's stored session environment: the environment.d folder
// that the session manager reads at login. Files are read in name order; each
// line is KEY=VALUE, with $VAR and ${VAR} expanded against the process's own
// environment (not against what the files set), as the store's own rules say.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/login_shell_posix.hpp"
#include "platform/process.hpp"
#include "platform/shell_env.hpp"

extern char** environ;

namespace orvanta::platform {

// Names are byte strings here: "Path" and "PATH" are two variables.
bool VariableNameOrder::operator()(std::string_view a, std::string_view b) const { return a < b; }

namespace {

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

bool is_valid_name(std::string_view key) {
  if (key.empty() || !is_name_start(key.front())) return false;
  return std::all_of(key.begin(), key.end(), is_name_char);
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string lookup(const Environment& process_env, std::string_view name) {
  const auto it = process_env.find(std::string(name));
  return it == process_env.end() ? std::string() : it->second;
}

// $NAME and ${NAME}; an unset name expands to nothing, a "$" that starts no
// reference stays as written.
std::string expand(std::string_view value, const Environment& process_env) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '$' || i + 1 >= value.size()) {
      out += value[i];
      continue;
    }
    if (value[i + 1] == '{') {
      const std::size_t close = value.find('}', i + 2);
      const std::string_view name =
          close == value.npos ? std::string_view() : value.substr(i + 2, close - i - 2);
      if (close == value.npos || !is_valid_name(name)) {
        out += value[i];
        continue;
      }
      out += lookup(process_env, name);
      i = close;
    } else if (is_name_start(value[i + 1])) {
      std::size_t end = i + 1;
      while (end < value.size() && is_name_char(value[end])) ++end;
      out += lookup(process_env, value.substr(i + 1, end - i - 1));
      i = end - 1;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return std::string(v.substr(1, v.size() - 2));
  }
  return std::string(v);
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

std::filesystem::path store_folder(const Environment& process_env) {
  const std::string xdg = lookup(process_env, "XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return std::filesystem::path(xdg) / "environment.d";
  const std::string home = lookup(process_env, "HOME");
  if (home.empty()) return {};
  return std::filesystem::path(home) / ".config" / "environment.d";
}

// An environment.d file bigger than this is no list of variables.
constexpr std::size_t kMaxStoreFile = std::size_t{1} << 20;

std::vector<std::filesystem::path> store_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (folder.empty()) return files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() == ".conf" && it->is_regular_file(ec)) files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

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
  for (const auto& file : store_files(store_folder(process_env))) {
    const Result<std::string> text = read_regular_file(file, kMaxStoreFile);
    if (!text) continue;
    std::string_view rest = text.value();
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      const std::string_view line = trim_blanks(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
      if (line.empty() || line.front() == '#') continue;
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string key(trim_blanks(line.substr(0, eq)));
      if (!is_valid_name(key)) continue;
      set_or_merge(env, key, expand(unquote(trim_blanks(line.substr(eq + 1))), process_env));
    }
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
