// The Windows pieces of the desktop notice, proven on their own by the Windows suite.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta::platform {

// The class of the notice's message-only window, and the id of its icon in
// the notification area: what the shell's messages about the notice name.
inline constexpr const wchar_t* kNoticeWindowClass = L"OrvantaDesktopNotice";
inline constexpr unsigned kNoticeIconId = 1;
// The message the shell sends the window about the icon and its balloon.
inline constexpr unsigned kNoticeCallbackMessage = 0x8000 + 1;  // WM_APP + 1

// A notice's text as a fixed field of the notification area takes it: UTF-16,
// at most `capacity` units with the terminating zero, cut (with an ellipsis)
// between characters, never inside a surrogate pair.
std::wstring notice_field(std::string_view utf8, std::size_t capacity);

}  // namespace orvanta::platform
