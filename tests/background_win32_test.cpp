// The daily check on Windows: a task of the Task Scheduler, turned on and off
// by orvanta-cli.exe's settings as the window turns it, run under Wine with
// its own Task Scheduler service.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support_win32.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

test::CliRun cli(const std::vector<std::string>& args) {
  platform::SpawnRequest r{test::native(ORVANTA_CLI), args, platform::build_environment()};
  auto captured = platform::run_captured(r, test::kRunLimit);
  if (!captured) throw std::runtime_error(captured.error());
  return {captured.value().exit_code, test::without_cr(captured.value().out), test::without_cr(captured.value().err)};
}

// Where the Task Scheduler keeps the task's definition: read here as the
// scheduler wrote it, not as orvanta-cli reads it back.
fs::path task_file() {
  wchar_t windows[MAX_PATH];
  ::GetWindowsDirectoryW(windows, MAX_PATH);
  return fs::path(windows) / L"system32" / L"tasks" / L"Orvanta" / L"Update check";
}

std::string utf8_of_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string raw = bytes.str();
  // Stored as UTF-16 with its byte order mark.
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
    std::string out;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
      if (raw[i + 1] == 0) out += raw[i];
    }
    return out;
  }
  return raw;
}

class ScheduledTask : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  test::ScopedEnv language{"LANGUAGE", "en"};

  // Windows runs the service from its start; a fresh Wine prefix does not,
  // and refuses a start while its service database is locked ("Service
  // database locked", which can last until its wineserver restarts): then
  // the test is skipped and says why.
  void SetUp() override {
    for (int attempt = 0; attempt < 5 && !scheduler_runs(); ++attempt) {
      (void)platform::run_captured(platform::command_request("net", {"start", "schedule"}), std::chrono::seconds(5));
      if (!scheduler_runs()) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (!scheduler_runs()) GTEST_SKIP() << "the Task Scheduler service of this Windows layer does not start";
  }

  static bool scheduler_runs() {
    auto query = platform::run_captured(platform::command_request("sc", {"query", "schedule"}), std::chrono::seconds(5));
    return query && query.value().out.find("RUNNING") != std::string::npos;
  }
};

TEST_F(ScheduledTask, TheSettingsSwitchCreatesAndRemovesTheTask) {
  const test::CliRun on = cli({"settings", "--background-checks", "on"});
  ASSERT_EQ(on.exit_code, 0) << on.out << on.err;
  EXPECT_THAT(on.out, HasSubstr("Background checks: on, daily"));
  // Wine's scheduler keeps a task's description and settings but writes
  // neither its triggers nor its program into the definition it stores, so
  // those two are not asserted here; on Windows they are the XML registered.
  const std::string task = utf8_of_file(task_file());
  EXPECT_THAT(task, HasSubstr("<Description>Checks whether the AI coding tools have updates</Description>"));
  EXPECT_THAT(task, HasSubstr("<StartWhenAvailable>true</StartWhenAvailable>"));
  EXPECT_THAT(cli({"settings"}).out, HasSubstr("Background checks: on, daily"));

  const test::CliRun off = cli({"--json", "settings", "--background-checks", "off"});
  ASSERT_EQ(off.exit_code, 0) << off.out << off.err;
  EXPECT_THAT(off.out, HasSubstr(R"("ok":{"enabled":false,"how":null,"daily_available":true)"));
  EXPECT_FALSE(fs::exists(task_file()));
  // Off twice is still off.
  EXPECT_EQ(cli({"settings", "--background-checks", "off"}).exit_code, 0);
}

}  // namespace
}  // namespace orvanta
