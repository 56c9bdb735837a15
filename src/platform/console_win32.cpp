// The Windows console: text is written to it as UTF-16 (WriteConsoleW, which
// shows every character whatever the console's code page), to a pipe or a
// file as the UTF-8 bytes given. Interrupts arrive as console control events
// on a thread the system starts for them.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>

#include "platform/console.hpp"
#include "platform/process.hpp"
#include "platform/process_win32.hpp"

namespace orvanta::platform {
namespace {

std::atomic<bool> g_interrupt{false};

// After a close, log-off or shutdown event the system ends the process once
// the handler returns (or after its own few seconds): the handler holds it
// while the main thread cancels the task and ends the process itself.
constexpr DWORD kHoldAfterClose = 10'000;

bool take_event(DWORD event, bool hold_after_close) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_interrupt = true;
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      g_interrupt = true;
      if (hold_after_close) ::Sleep(kHoldAfterClose);
      return true;
    default:
      return false;
  }
}

BOOL WINAPI on_control(DWORD event) { return take_event(event, true) ? TRUE : FALSE; }

HANDLE stream_handle(OutStream stream) {
  return ::GetStdHandle(stream == OutStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

}  // namespace

void prepare_console() {}  // a closed pipe is a failed write already

ConsoleKind detect_stdout() {
  const HANDLE out = stream_handle(OutStream::Out);
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) return {};
  // Consoles before Windows 10 refuse the mode: no colours there, rather
  // than escape sequences printed as text.
  const bool sequences =
      (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
      ::SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return ConsoleKind{true, sequences};
}

int write_stream(OutStream stream, std::string_view utf8) {
  const HANDLE handle = stream_handle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  if (is_console(handle)) {
    const std::wstring wide = to_wide(utf8);
    const wchar_t* p = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
      if (!::WriteConsoleW(handle, p, chunk, &written, nullptr)) return static_cast<int>(::GetLastError());
      if (written == 0) return ERROR_WRITE_FAULT;
      p += written;
      left -= written;
    }
    return 0;
  }
  const char* p = utf8.data();
  std::size_t left = utf8.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20));
    if (!::WriteFile(handle, p, chunk, &written, nullptr)) return static_cast<int>(::GetLastError());
    if (written == 0) return ERROR_WRITE_FAULT;
    p += written;
    left -= written;
  }
  return 0;
}

std::string write_error_text(int code) { return os_error_text(code); }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) ::LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(from_wide(wide[i]));
  ::LocalFree(wide);
  return args;
}

void block_interrupts() {}  // the system's own thread runs the handler

void install_interrupt_handler() {
  // A parent that started this process in a new group has Ctrl-C ignored
  // for it: take it again.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(on_control, TRUE);
}

bool take_interrupt() { return g_interrupt.exchange(false); }

bool interrupt_pending() { return g_interrupt.load(); }

bool deliver_interrupt_for_testing(unsigned event, bool hold_after_close) {
  return take_event(event, hold_after_close);
}

}  // namespace orvanta::platform
