// The desktop notice on Windows: an icon of the check's own window in the
// notification area, whose balloon the user clicks or lets go. Under Wine the
// notification area is explorer's; the shell's answers are posted to the
// window here as the shell posts them.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/desktop_notice.hpp"
#include "platform/desktop_notice_win32.hpp"

namespace orvanta::platform {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST(DesktopNoticeField, ConvertsAndCutsBetweenCharacters) {
  const std::wstring ellipsis(1, L'\x2026');
  struct Case {
    const char* what;
    std::string utf8;
    std::size_t capacity;
    std::wstring wide;
  };
  const Case cases[] = {
      {"fits", "claude-code 2.1.0", 64, L"claude-code 2.1.0"},
      {"Chinese", "\xE6\x9C\x89\xE6\x9B\xB4\xE6\x96\xB0", 64, L"\x6709\x66F4\x65B0"},
      {"exactly the capacity with the zero", "abc", 4, L"abc"},
      {"one unit too long", "abcd", 4, L"ab" + ellipsis},
      // U+1F600 is two UTF-16 units: cut before it, never between them.
      {"a surrogate pair at the cut", "ab\U0001F600cd", 5, L"ab" + ellipsis},
      {"a surrogate pair kept whole", "ab\U0001F600cd", 6, L"ab\xD83D\xDE00" + ellipsis},
      {"ill-formed UTF-8", "a\xFFz", 8, L"a\xFFFDz"},
  };
  for (const Case& c : cases) {
    const std::wstring got = notice_field(c.utf8, c.capacity);
    EXPECT_EQ(got, c.wide) << c.what;
    EXPECT_LT(got.size(), c.capacity) << c.what;
  }
}

bool tray_running() {
  return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

// The suite's own run has no display, so no notification area: the notice
// fails in the system's words and the check says notify_failed.
TEST(DesktopNoticeWithoutTray, FailsWithTheSystemsWords) {
  if (tray_running() || std::getenv("DISPLAY") != nullptr)
    GTEST_SKIP() << "this desktop has a notification area";
  auto service = NoticeService::connect();
  ASSERT_TRUE(service) << service.error();
  const Result<std::uint32_t> shown = service.value()->show({"Updates", "a 1 -> 2", "Open"});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.err().code, ErrorCode::NotifyFailed);
  EXPECT_THAT(shown.error(), HasSubstr("The notification area did not take the notice: "));
}

// These run where tests/windows/run.sh gives Wine a desktop with explorer's
// notification area (ORVANTA_NOTICE_TRAY set), and are skipped elsewhere.
class DesktopNoticeTray : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ORVANTA_NOTICE_TRAY") == nullptr)
      GTEST_SKIP() << "no notification area here (tests/windows/run.sh provides one)";
    for (int i = 0; i < 100 && !tray_running(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(tray_running()) << "explorer's notification area did not come up";
  }

  static HWND notice_window() {
    return ::FindWindowExW(HWND_MESSAGE, nullptr, kNoticeWindowClass, nullptr);
  }

  // Whether the notification area holds the window's icon: only an icon it
  // holds can be modified.
  static bool icon_held(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kNoticeIconId;
    data.uFlags = NIF_TIP;
    return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  }
};

// A notice nobody waits for (what --apply says it changed) keeps its icon,
// and so its balloon, until the balloon ends; then the icon goes.
TEST_F(DesktopNoticeTray, IconStandsUntilTheBalloonEndsAndIsRemovedAfterwards) {
  auto service = NoticeService::connect();
  ASSERT_TRUE(service) << service.error();
  HWND window = notice_window();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(icon_held(window));
  const Result<std::uint32_t> shown = service.value()->show(
      {"\xE6\x9C\x89\xE6\x9B\xB4\xE6\x96\xB0: opencode 1.2.0", "opencode 1.1.0 -> 1.2.0", "Open"});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(service.value()->offers_actions());
  EXPECT_TRUE(icon_held(window));
  bool held_while_closing = false;
  std::thread shell([window, &held_while_closing] {
    std::this_thread::sleep_for(500ms);
    held_while_closing = icon_held(window);
    ::PostMessageW(window, kNoticeCallbackMessage, 0, MAKELPARAM(NIN_BALLOONHIDE, kNoticeIconId));
  });
  const auto started = std::chrono::steady_clock::now();
  service.value().reset();
  shell.join();
  EXPECT_TRUE(held_while_closing);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the balloon's end did not end it";
  EXPECT_FALSE(icon_held(window));
  EXPECT_EQ(notice_window(), nullptr);
}

TEST_F(DesktopNoticeTray, TheShellsAnswerEndsTheWait) {
  struct Case {
    const char* what;
    UINT event;
    bool chosen;
  };
  const Case cases[] = {
      {"clicked", NIN_BALLOONUSERCLICK, true},
      {"timed out", NIN_BALLOONTIMEOUT, false},
      {"closed", NIN_BALLOONHIDE, false},
  };
  for (const Case& c : cases) {
    auto service = NoticeService::connect();
    ASSERT_TRUE(service) << service.error();
    const Result<std::uint32_t> shown = service.value()->show({"Updates", "a 1 -> 2", "Open"});
    ASSERT_TRUE(shown) << shown.error();
    HWND window = notice_window();
    ASSERT_NE(window, nullptr);
    // From another thread, as the shell's message comes from another process;
    // first a message for the icon that ends nothing (the pointer over it),
    // then the answer, laid out as version 4 of the notification area lays it.
    std::thread shell([window, &c] {
      std::this_thread::sleep_for(200ms);
      ::PostMessageW(window, kNoticeCallbackMessage, 0, MAKELPARAM(WM_MOUSEMOVE, kNoticeIconId));
      ::PostMessageW(window, kNoticeCallbackMessage, 0, MAKELPARAM(c.event, kNoticeIconId));
    });
    const auto started = std::chrono::steady_clock::now();
    const bool chosen =
        service.value()->wait_for_default_action(shown.value(), 60s, [] { return false; });
    shell.join();
    EXPECT_EQ(chosen, c.chosen) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.what << ": the limit ended it";
  }
}

TEST_F(DesktopNoticeTray, LimitAndStopEndTheWaitUnchosen) {
  auto service = NoticeService::connect();
  ASSERT_TRUE(service) << service.error();
  const Result<std::uint32_t> shown = service.value()->show({"Updates", "a 1 -> 2", "Open"});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_FALSE(
      service.value()->wait_for_default_action(shown.value(), 300ms, [] { return false; }));
  int asked = 0;
  EXPECT_FALSE(service.value()->wait_for_default_action(shown.value(), 60s,
                                                        [&asked] { return ++asked > 2; }));
}

}  // namespace
}  // namespace orvanta::platform
