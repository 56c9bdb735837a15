/*
 * Answers the platform's file questions with Win32 calls: where settings and state live, who holds
 * a lock, whether a file changed, and how one is read within a bound or replaced whole. Paths go
 * to the system as UTF-16, and a failed call's GetLastError code is turned into text and carried
 * back in a Result or Status. A lock taken by `acquire` or `try_acquire` lives in the file handle
 * kept by the FileLock, whose destructor gives both up. Folders and web addresses share one route
 * through the shell, while other programs start through `spawn`.
 */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/process_win32.hpp"

namespace orvanta::platform {

namespace {

// Asks twice: first for the size, then for the text. The size counts the terminating zero and the
// second answer does not, so `C:\Data` gives 8, then 7, and the resize drops the zero that would
// otherwise end up inside the path.
std::filesystem::path folder_in(const wchar_t* variable) {
  const DWORD size = ::GetEnvironmentVariableW(variable, nullptr, 0);
  // 0 means the variable is not set, 1 that it holds only the terminating zero; both give an empty
  // path, the sign that the folder is not known.
  if (size <= 1) return {};
  std::wstring value(size, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(variable, value.data(), size);
  // The variable may be removed or grow between the two calls; then `value` does not hold its
  // text.
  if (n == 0 || n >= size) return {};
  value.resize(n);
  return std::filesystem::path(value) / L"Orvanta";
}

}  // namespace

std::filesystem::path config_folder() { return folder_in(L"APPDATA"); }

// LOCALAPPDATA stays on this machine, where APPDATA may roam with the user's profile.
std::filesystem::path state_folder() { return folder_in(L"LOCALAPPDATA"); }

// The open shares everything, so a second process gets past CreateFileW and meets the holder at
// LockFileEx, where waiting is possible. From the return on, the FileLock owns the handle; on an
// error it is closed here.
Result<FileLock> FileLock::acquire(const std::filesystem::path& path,
                                   std::chrono::milliseconds wait) {
  HANDLE file = ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Err{ErrorCode::IoError, os_error_text(static_cast<int>(::GetLastError()))};
  // LockFileEx waits without a limit: try, and look again at growing intervals.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  while (true) {
    // Offset zero with the greatest length covers the whole file, even an empty one just created.
    // The destructor must unlock this same range.
    OVERLAPPED whole{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole)) {
      return FileLock(reinterpret_cast<std::intptr_t>(file));
    }
    const DWORD code = ::GetLastError();
    // Only a lock held elsewhere is worth another try. The pauses run 1, 2, 4, 8, 16, 32, then 50
    // ms, so the wait may overrun by about one pause; a `wait` of zero makes a single try.
    if (code == ERROR_LOCK_VIOLATION && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
      continue;
    }
    ::CloseHandle(file);
    if (code == ERROR_LOCK_VIOLATION) {
      return Err{ErrorCode::TimedOut, "another process has held " + path.string() + " for " +
                                          std::to_string(wait.count()) + " ms"};
    }
    return Err{ErrorCode::IoError, os_error_text(static_cast<int>(code))};
  }
}

// Tells three outcomes apart: a FileLock when it was free, an empty optional when someone holds
// it, and an error when the file cannot be opened or locked. The lock belongs to the handle, so a
// second holder within this process is turned away too.
Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Err{ErrorCode::IoError, os_error_text(static_cast<int>(::GetLastError()))};
  OVERLAPPED whole{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &whole)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(file);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return std::optional<FileLock>();
    return Err{ErrorCode::IoError, os_error_text(static_cast<int>(code))};
  }
  return std::optional<FileLock>(FileLock(reinterpret_cast<std::intptr_t>(file)));
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  // Asking for attributes alone gets past a holder that shares nothing, and
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened at all.
  HANDLE file = ::CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool ok = ::GetFileInformationByHandle(file, &info) &&
                  ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  // The identity and the size come as 32-bit halves. Each high half is widened before the shift,
  // or its bits would be lost: high 1 and low 5 make 4294967301.
  return FileStamp{(static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                   static_cast<std::int64_t>(basic.ChangeTime.QuadPart) * 100,
                   (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

// Windows says who may write through access lists, which the doctor does
// not read.
std::optional<WriteExposure> write_exposure(const std::filesystem::path&) { return std::nullopt; }

FileLock::~FileLock() {
  // -1 is what the move constructor leaves behind, so only the last owner unlocks and closes.
  if (handle_ == -1) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // Unlocked by hand before the close, because Windows may release a closed handle's locks only
  // some time later, and a waiter would stay blocked until then.
  OVERLAPPED whole{};
  ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(file);
}

std::int64_t current_process_id() { return ::GetCurrentProcessId(); }

bool process_alive(std::int64_t pid) {
  if (pid <= 0) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Being refused access proves that a process of that id exists; other failures count as not
  // alive.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // A process that has ended can still be opened while someone holds a handle to it, so opening it
  // is not enough and its exit code is asked for.
  const bool alive = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return alive;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const HANDLE file = ::CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Err{ErrorCode::IoError, os_error_text(static_cast<int>(::GetLastError()))};
  // The callers build the Err, GetLastError included, before this runs, so closing the handle
  // cannot disturb the code they report.
  const auto fail = [file](Err err) -> Result<std::string> {
    ::CloseHandle(file);
    return err;
  };
  // A pipe or a device reads without end: only a file on a disk is read.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(Err{ErrorCode::IoError, path.string() + " is not a regular file"});
  }
  const std::string too_large =
      path.string() + " holds more than " + std::to_string(max_bytes) + " bytes";
  std::string text;
  char buffer[64 * 1024];
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      return fail(Err{ErrorCode::IoError, os_error_text(static_cast<int>(::GetLastError()))});
    }
    if (got == 0) break;
    // Checked before the append, on what was really read, so a file growing meanwhile stays
    // bounded. With a limit of 100000, reads of 65536 and 34464 bytes pass; one byte more is
    // refused.
    if (text.size() + got > max_bytes) return fail(Err{ErrorCode::IoError, too_large});
    text.append(buffer, got);
  }
  ::CloseHandle(file);
  return text;
}

std::FILE* open_for_append(const std::filesystem::path& path) {
  return ::_wfopen(path.wstring().c_str(), L"abN");  // "N": not inherited by children
}

bool folder_writable(const std::filesystem::path& folder) {
  // A folder's read-only attribute is no refusal on Windows; its access rules are, and the one
  // sure answer is a file made and removed.
  const std::filesystem::path probe =
      folder / (L".orvanta-write-check-" + std::to_wstring(::GetCurrentProcessId()));
  // DELETE_ON_CLOSE makes the close remove the probe, and the system does the same if the process
  // dies in between. A missing folder fails here and so answers false.
  const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

Status start_on_its_own(const SpawnRequest& request) {
  Result<Spawned> started = spawn(request);
  if (!started) return Err{started.code(), request.program + ": " + started.error()};
  return ok_status();
}

namespace {

// The shell opens `target` as a double click would (Explorer for a folder,
// the default browser for a web address, or whatever the user made its
// handler), and returns once that has started: nothing here waits for it,
// holds a handle to it or ends it later. The shell's handlers may use COM,
// which it asks to be set up on the thread.
Status shell_open(const std::wstring& target) {
  // Also succeeds when the thread already had COM set up this way, and that too must be balanced
  // by CoUninitialize. It fails when the thread uses another threading model; the open is then
  // tried all the same and nothing is undone.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the start is finished before this returns, on a thread that
  // may end right after; FLAG_NO_UI: an error is answered, never a dialog.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool opened = ::ShellExecuteExW(&info) != FALSE;
  // Read before CoUninitialize, which may overwrite the thread's last error.
  const DWORD error = opened ? 0 : ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!opened) return Err{ErrorCode::OpenFailed, "ShellExecuteExW: " + os_error_text(static_cast<int>(error))};
  return ok_status();
}

}  // namespace

Status open_in_file_manager(const std::filesystem::path& folder) { return shell_open(folder.wstring()); }

Status open_in_browser(const std::string& address) { return shell_open(to_wide(address)); }

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Err{ErrorCode::IoError, os_error_text(ec.value())};
  // Beside the target, so the final move is a rename within one volume. Process and thread ids
  // keep writers at work at the same time apart, and CREATE_ALWAYS reuses what a killed one left.
  const std::wstring temp =
      path.wstring() + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
      std::to_wstring(::GetCurrentThreadId());
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Err{ErrorCode::IoError, os_error_text(static_cast<int>(::GetLastError()))};
  const auto fail = [&](DWORD code) -> Status {
    ::CloseHandle(file);
    ::DeleteFileW(temp.c_str());
    return Err{ErrorCode::IoError, os_error_text(static_cast<int>(code))};
  };
  for (std::size_t done = 0; done < bytes.size();) {
    // WriteFile takes a 32-bit count, so 2.5 GiB goes out as 1, 1 and 0.5 GiB. Empty `bytes` skip
    // the loop and leave an empty file.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
      return fail(::GetLastError());
    }
    done += written;
  }
  // Flushed before the rename, or a crash could leave the new name on a file whose content never
  // reached the disk.
  if (!::FlushFileBuffers(file)) return fail(::GetLastError());
  ::CloseHandle(file);
  // The handle has to be closed by now: it was opened sharing nothing, and Windows would refuse to
  // move the file.
  if (!::MoveFileExW(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Kept before DeleteFileW can replace it.
    const DWORD code = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return Err{ErrorCode::IoError, os_error_text(static_cast<int>(code))};
  }
  return ok_status();
}

}  // namespace orvanta::platform
