// Linux: the user's stored session environment is the environment.d folder
// that the session manager reads at login. Files are read in name order; each
// line is KEY=VALUE, with $VAR and ${VAR} expanded against the process's own
// environment (not against what the files set), as the store's own rules say.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/posix_system.hpp"

namespace orvanta::platform {
namespace {

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

bool is_valid_name(std::string_view key) {
  if (key.empty() || !is_name_start(key.front())) return false;
  return std::all_of(key.begin(), key.end(), is_name_char);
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

}  // namespace

std::vector<std::pair<std::string, std::string>> posix::read_session_store(
    const Environment& process_env) {
  std::vector<std::pair<std::string, std::string>> stored;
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
      stored.emplace_back(key, expand(unquote(trim_blanks(line.substr(eq + 1))), process_env));
    }
  }
  return stored;
}

}  // namespace orvanta::platform
