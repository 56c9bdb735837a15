#include "platform/desktop_notice_win32.hpp"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "platform/console.hpp"
#include "platform/desktop_notice.hpp"
#include "platform/process.hpp"
#include "platform/process_win32.hpp"

namespace orvanta::platform {

std::wstring notice_field(std::string_view utf8, std::size_t capacity) {
  std::wstring text = to_wide(utf8);
  if (capacity == 0) return {};
  if (text.size() < capacity) return text;
  std::size_t keep = capacity >= 2 ? capacity - 2 : 0;  // room for the ellipsis and the zero
  // A high surrogate left at the end would be half a character.
  if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  text.resize(keep);
  if (capacity >= 2) text += L'\x2026';
  return text;
}

namespace {

// How long a notice nobody waits for keeps its icon: removing the icon takes
// its balloon (and on Windows 10 its entry in the notification centre) along.
constexpr std::chrono::seconds kUnawaitedLinger{30};

// What the window learnt from the shell while the check waits.
struct Answer {
  bool decided = false;
  bool chosen = false;
};

LRESULT CALLBACK notice_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kNoticeCallbackMessage) {
    auto* answer = reinterpret_cast<Answer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Version 4 of the notification area puts the event in the low word and
    // the icon's id in the high one; older versions send the event alone.
    const UINT event = LOWORD(lparam);
    if (answer != nullptr) {
      if (event == NIN_BALLOONUSERCLICK) {
        answer->decided = true;
        answer->chosen = true;
      } else if (event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONHIDE) {
        answer->decided = true;
      }
    }
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

std::string last_error_text() {
  return os_error_text(static_cast<int>(::GetLastError()));
}

// The executable's own icon (its resources' first icon group), else the
// system's icon for an application.
HICON program_icon(bool& owned) {
  HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                               IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                               ::GetSystemMetrics(SM_CYSMICON), 0));
  owned = icon != nullptr;
  return icon != nullptr ? icon : ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
}

class NotificationAreaService final : public NoticeService {
 public:
  NotificationAreaService(HWND window, HICON icon, bool icon_owned)
      : window_(window), icon_(icon), icon_owned_(icon_owned) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&answer_));
  }
  ~NotificationAreaService() override {
    if (added_ && !awaited_)
      wait_for_default_action(0, kUnawaitedLinger, [] { return interrupt_pending(); });
    // The notification area keeps an icon whose window is gone until the
    // pointer passes over it: removed here, whatever happened before.
    if (added_) {
      NOTIFYICONDATAW data = base();
      ::Shell_NotifyIconW(NIM_DELETE, &data);
    }
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
    if (icon_owned_) ::DestroyIcon(icon_);
  }

  Result<std::uint32_t> show(const DesktopNotice& notice) override {
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    data.uCallbackMessage = kNoticeCallbackMessage;
    data.hIcon = icon_;
    copy_field(data.szTip, notice_field(notice.summary, std::size(data.szTip)));
    copy_field(data.szInfoTitle, notice_field(notice.summary, std::size(data.szInfoTitle)));
    copy_field(data.szInfo, notice_field(notice.body, std::size(data.szInfo)));
    data.dwInfoFlags = NIIF_USER;
    data.hBalloonIcon = icon_;
    // A balloon whose icon already stands is shown by a modification.
    const DWORD verb = added_ ? NIM_MODIFY : NIM_ADD;
    ::SetLastError(0);
    if (!::Shell_NotifyIconW(verb, &data)) {
      const DWORD code = ::GetLastError();
      return Err{ErrorCode::NotifyFailed,
                 "The notification area did not take the notice: " +
                     (code != 0 ? os_error_text(static_cast<int>(code))
                                : std::string("no notification area answered"))};
    }
    if (!added_) {
      added_ = true;
      data.uVersion = NOTIFYICON_VERSION_4;
      ::Shell_NotifyIconW(NIM_SETVERSION, &data);  // older shells keep their own, which we read too
    }
    answer_ = Answer{};
    awaited_ = false;
    return ++shown_;
  }

  // The balloon is itself the action: a click on it is the default action.
  bool offers_actions() override { return true; }

  bool wait_for_default_action(std::uint32_t, std::chrono::milliseconds limit,
                               const std::function<bool()>& stop) override {
    const ULONGLONG until =
        ::GetTickCount64() + static_cast<ULONGLONG>(std::max<std::int64_t>(limit.count(), 0));
    while (!answer_.decided && !stop()) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= until) break;
      // Wakes a few times a second to ask `stop`.
      const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(until - now, 250));
      ::MsgWaitForMultipleObjectsEx(0, nullptr, slice, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
    const bool chosen = answer_.decided && answer_.chosen;
    answer_ = Answer{};
    awaited_ = true;
    return chosen;
  }

 private:
  NOTIFYICONDATAW base() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = kNoticeIconId;
    return data;
  }

  template <std::size_t N>
  static void copy_field(wchar_t (&field)[N], const std::wstring& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::wmemcpy(field, text.data(), n);
    field[n] = L'\0';
  }

  HWND window_;
  HICON icon_;
  bool icon_owned_;
  bool added_ = false;
  bool awaited_ = false;  // the last notice shown was waited for
  std::uint32_t shown_ = 0;
  Answer answer_;
};

}  // namespace

// The notice lives in the notification area through a message-only window
// of this process: the shell tells that window what the user did with it.
Result<std::unique_ptr<NoticeService>> NoticeService::connect() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = notice_window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kNoticeWindowClass;
  if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Err{ErrorCode::NotifyFailed,
               "The desktop notice has no window of its own: " + last_error_text()};
  }
  HWND window = ::CreateWindowExW(0, kNoticeWindowClass, L"Orvanta", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, instance, nullptr);
  if (window == nullptr) {
    return Err{ErrorCode::NotifyFailed,
               "The desktop notice has no window of its own: " + last_error_text()};
  }
  bool owned = false;
  HICON icon = program_icon(owned);
  return std::unique_ptr<NoticeService>(new NotificationAreaService(window, icon, owned));
}

}  // namespace orvanta::platform
