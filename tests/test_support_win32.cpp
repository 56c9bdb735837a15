// The fixtures of test_support.hpp for the Windows suite: temporary folders
// and variables through the Win32 calls that the platform layer itself reads
// (GetEnvironmentStringsW sees them; the C runtime's copy does not matter).
#include <windows.h>

#include <atomic>
#include <fstream>
#include <future>
#include <stdexcept>

#include "platform/process_win32.hpp"
#include "test_support_win32.hpp"

namespace orvanta::test {
namespace {

std::optional<std::wstring> get_variable(const std::wstring& name) {
  const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(n);
  return value;
}

void set_variable(const std::wstring& name, const std::optional<std::wstring>& value) {
  ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  if (n == 0) throw std::runtime_error("GetTempPathW failed");
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = std::wstring(base, n) + L"orvanta-test-" +
                                   std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(counter++);
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = std::filesystem::path(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& content,
                                     bool /*executable: Windows runs by name, not by mode*/) const {
  const auto file = path_ / std::filesystem::path(platform::to_wide(relative));
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  const std::wstring wname = platform::to_wide(name_);
  if (auto old = get_variable(wname)) old_ = platform::from_wide(*old);
  set_variable(wname, value ? std::optional(platform::to_wide(*value)) : std::nullopt);
}

ScopedEnv::~ScopedEnv() {
  set_variable(platform::to_wide(name_),
               old_ ? std::optional(platform::to_wide(*old_)) : std::nullopt);
}

std::filesystem::path fixtures_dir() { return ORVANTA_FIXTURES; }

platform::Environment helper_environment() {
  return child_env_with(std::filesystem::path(orvtool_path()).parent_path().string());
}

bool process_ends(std::int64_t pid, std::chrono::milliseconds timeout) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;  // no such process any more
  const DWORD waited = ::WaitForSingleObject(process, static_cast<DWORD>(timeout.count()));
  ::CloseHandle(process);
  return waited == WAIT_OBJECT_0;
}

std::string system_path() {
  wchar_t system[MAX_PATH], windows[MAX_PATH];
  const UINT s = ::GetSystemDirectoryW(system, MAX_PATH);
  const UINT w = ::GetWindowsDirectoryW(windows, MAX_PATH);
  return platform::from_wide(std::wstring(system, s) + L";" + std::wstring(windows, w));
}

// On Windows the fixture programs are command scripts, found by cmd through
// PATHEXT; the system folders follow so that cmd itself is found.
FakeMachine::FakeMachine()
    : old_cwd_(std::filesystem::current_path()),
      home_env_("HOME", home_.path().string()),
      xdg_env_("USERPROFILE", home_.path().string()),  // Windows keeps the home here
      state_env_("LOCALAPPDATA", home_.path().string() + "\\AppData\\Local"),
      path_env_("PATH", std::string(ORVANTA_WIN_FIXTURES) + "\\bin;" + system_path()) {
  std::filesystem::current_path(home_.path());
}

FakeMachine::~FakeMachine() { std::filesystem::current_path(old_cwd_); }

}  // namespace orvanta::test
