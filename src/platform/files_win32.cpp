#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace orvanta::platform {

std::filesystem::path config_folder() {
  const DWORD size = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (size <= 1) return {};
  std::wstring value(size, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", value.data(), size);
  if (n == 0 || n >= size) return {};
  value.resize(n);
  return std::filesystem::path(value) / L"Orvanta";
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Err{os_error_text(ec.value())};
  const std::wstring temp =
      path.wstring() + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
      std::to_wstring(::GetCurrentThreadId());
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Err{os_error_text(static_cast<int>(::GetLastError()))};
  const auto fail = [&](DWORD code) -> Status {
    ::CloseHandle(file);
    ::DeleteFileW(temp.c_str());
    return Err{os_error_text(static_cast<int>(code))};
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
      return fail(::GetLastError());
    }
    done += written;
  }
  if (!::FlushFileBuffers(file)) return fail(::GetLastError());
  ::CloseHandle(file);
  if (!::MoveFileExW(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return Err{os_error_text(static_cast<int>(code))};
  }
  return ok_status();
}

}  // namespace orvanta::platform
