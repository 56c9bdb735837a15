// What the Windows suite needs beyond test_support.hpp: the built programs as
// Windows paths, copies of the helper under other names, and a child
// environment that finds them.
#pragma once

#include <filesystem>
#include <string>

#include "platform/process_win32.hpp"
#include "test_support.hpp"

namespace orvanta::test {

// A build path as Windows writes it (CMake hands them over with "/").
inline std::string native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

inline std::string orvtool_path() { return native(ORVANTA_ORVTOOL); }
inline std::string headless_path() { return native(ORVANTA_HEADLESS); }
inline std::string win_fixture_bin() { return native(ORVANTA_WIN_FIXTURES) + "\\bin"; }

// The system's folders as a PATH (cmd and the system's programs are there).
std::string system_path();

// Copies the helper into `dir` as `name` (".exe" included) and returns the copy.
inline std::filesystem::path copy_orvtool(const std::filesystem::path& dir, const std::string& name) {
  const auto target = dir / name;
  std::filesystem::copy_file(orvtool_path(), target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

// The environment a child of this process would get, with `first` put at the
// front of its PATH.
inline platform::Environment child_env_with(const std::string& first) {
  platform::Environment env = platform::build_environment();
  std::string& path = env.try_emplace("Path").first->second;
  path = path.empty() ? first : first + ";" + path;
  return env;
}

}  // namespace orvanta::test
