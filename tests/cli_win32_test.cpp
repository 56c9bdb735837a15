// orvanta-cli.exe as a Windows user and a script meet it: real processes of
// the built command under the Windows layer, the fixture programs (command
// scripts) on PATH, the settings and the history in %APPDATA% and
// %LOCALAPPDATA% of a temporary profile.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "headless_session.hpp"
#include "platform/console.hpp"
#include "test_support_win32.hpp"

namespace orvanta {
namespace {

std::string cli_path() { return test::native(ORVANTA_CLI); }

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// What orvanta-headless.exe writes for `input`, given it through cmd from a
// file as a shell would.
std::string run_headless_exe(const std::string& input) {
  test::TempDir dir;
  const auto in = dir.write("in.jsonl", input);
  auto run = platform::run_captured(
      *platform::shell_request("cmd", test::headless_path() + " < " + in.string()), test::kRunLimit);
  if (!run) throw std::runtime_error(run.error());
  return run.value().out;
}

// A profile of its own: the fixture programs first on PATH, the settings and
// the history in its folders, English.
class CliExe : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  test::ScopedEnv roaming{"APPDATA", machine.home().string() + "\\AppData\\Roaming"};
  test::ScopedEnv language{"LANGUAGE", "en"};
  test::ScopedEnv colour{"NO_COLOR", std::nullopt};

  // With pipes for its output, as configuration management runs it.
  static test::CliRun run(const std::vector<std::string>& args) {
    platform::SpawnRequest r{cli_path(), args, platform::build_environment()};
    auto captured = platform::run_captured(r, test::kRunLimit);
    if (!captured) throw std::runtime_error(captured.error());
    return {captured.value().exit_code, test::without_cr(captured.value().out),
            test::without_cr(captured.value().err)};
  }

  // A folder with a curl that cannot reach any host, as on a machine whose
  // network blocks the vendor's.
  fs::path offline_curl() {
    const fs::path bin = machine.home() / "offline";
    fs::create_directories(bin);
    test::copy_orvtool(bin, "curl.exe");
    return bin;
  }

  // PATH with `first` before the fixture programs and the system's.
  static std::string path_with(const fs::path& first) {
    return first.string() + ";" + test::win_fixture_bin() + ";" + test::system_path();
  }
};

TEST_F(CliExe, EveryCommandEndsWithItsStatusAndJsonPrintsOnlyJsonLines) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;  // on either stream, without --json
    bool json = true;  // also run with --json: the same status, only JSON lines on stdout
  };
  const Case cases[] = {
      {{"list"}, 0, "OpenCode"},
      {{"show", "qwen-code"}, 0, "install-qwen.bat --source bailian"},
      {{"show", "nope"}, 3, "Unknown tool: nope"},
      {{"install", "nope"}, 3, "Unknown tool: nope (known tools: claude-code, codex-cli"},
      {{"install", "qwen-code", "--method", "9"}, 3, "has no install method 9 on this system"},
      {{"install", "qwen-code", "--dry-run"}, 0, "Nothing was changed (--dry-run)."},
      // No method of this system removes a copy that is not there.
      {{"uninstall", "qwen-code"}, 2, "choose one with --method"},
      {{"uninstall", "qwen-code", "--method", "0"}, 3, "no uninstall method 0"},
      {{"update", "nope"}, 3, "Unknown tool: nope"},
      {{"rollback", "qwen-code"}, 1, "No update to roll back for this tool"},
      {{"verify", "opencode"}, 0, "OpenCode: installed, opencode 0.3.1"},
      {{"verify", "claude-code"}, 1, "Claude Code: not installed"},
      {{"doctor"}, 0, "Git      needs 2.30+  2.43.0.windows.1  ok"},
      {{"doctor", "qwen-code"}, 0, "DASHSCOPE_API_KEY is not set"},
      {{"history"}, 0, "No tasks recorded yet."},
      {{"log", "last"}, 1, "No tasks recorded yet."},
      {{"log", "20260101000000000-1-1"}, 1, "Record not found"},
      {{"policy", "qwen-code", "--min-age-days", "7"}, 0, "Minimum release age: 7 days"},
      {{"policy", "nope"}, 3, "Unknown tool: nope"},
      {{"settings", "--language", "en"}, 0, "Language of the window: en"},
      {{"settings", "--language", "fr"}, 2, "--language", false},
      {{"update"}, 2, "Name a tool to update, or use --all", false},
      {{}, 2, "A subcommand is required", false},
      {{"--version"}, 0, "orvanta-cli 0.2.0", false},
      {{"install", "--help"}, 0, "--method", false},
  };
  for (const Case& c : cases) {
    const std::string where = ::testing::PrintToString(c.args);
    const test::CliRun r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << where << "\n" << r.out << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says)) << where;
    if (!c.json) continue;
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::CliRun j = run(args);
    EXPECT_EQ(j.exit_code, c.exit_code) << "--json " << where << "\n" << j.out << j.err;
    for (const std::string& line : test::text_lines(j.out)) {
      EXPECT_TRUE(json::parse(line, nullptr, false).is_object()) << where << ": " << line;
    }
  }
  // What was set is the window's and the harness's too.
  const test::HeadlessSession s = test::HeadlessSession::parse(
      0, run_headless_exe(R"({"id":1,"cmd":"get_update_policy","args":{"toolId":"qwen-code"}})" "\n"));
  EXPECT_EQ(s.reply(1)["ok"]["minReleaseAgeDays"], 7) << s.reply(1).dump();
}

TEST_F(CliExe, AWindowsMethodThatCannotDownloadFailsAndIsRecorded) {
  test::ScopedEnv path("PATH", path_with(offline_curl()));
  const test::CliRun r = run({"install", "qwen-code"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("stderr: curl: (6) Could not resolve host: "
                               "https://qwen-code-assets.oss-cn-hangzhou.aliyuncs.com"));
  EXPECT_THAT(r.err, HasSubstr("Qwen Code failed: the script ended with exit code 6"));

  const test::CliRun history = run({"--json", "history"});
  ASSERT_EQ(history.exit_code, 0) << history.err;
  const json records = json::parse(test::text_lines(history.out).at(0))["ok"];
  ASSERT_EQ(records.size(), 1u) << history.out;
  EXPECT_EQ(records[0]["tool_id"], "qwen-code");
  EXPECT_EQ(records[0]["outcome"], "failed");
  EXPECT_EQ(records[0]["exit_code"], 6);
  const test::CliRun log = run({"log", "last"});
  EXPECT_EQ(log.exit_code, 0) << log.err;
  EXPECT_THAT(log.out, HasSubstr("curl: (6) Could not resolve host"));
}

TEST_F(CliExe, TheHistoryIsSharedWithTheHeadlessExe) {
  // A task the harness runs (the fixture curl hands over an installer that
  // installs nothing) ...
  const test::HeadlessSession task = test::HeadlessSession::parse(
      0, run_headless_exe(
             R"({"id":1,"cmd":"start_install","args":{"toolId":"qwen-code","methodIndex":0}})" "\n"));
  ASSERT_EQ(task.reply(1)["ok"], 1) << task.reply(1).dump();
  // ... is in orvanta-cli's history, with its log ...
  const test::CliRun history = run({"history"});
  EXPECT_EQ(history.exit_code, 0) << history.err;
  EXPECT_THAT(history.out, HasSubstr("Qwen Code"));
  const test::CliRun log = run({"log", "last"});
  EXPECT_THAT(log.out, HasSubstr("qwen installer args: --source bailian")) << log.out << log.err;
  // ... and orvanta-cli's own task is in the harness's, after it.
  ASSERT_EQ(run({"install", "qwen-code"}).exit_code, 1);
  const test::HeadlessSession later =
      test::HeadlessSession::parse(0, run_headless_exe(R"({"id":1,"cmd":"get_history"})" "\n"));
  const json records = later.reply(1)["ok"];
  ASSERT_EQ(records.size(), 2u) << later.reply(1).dump();
  for (const json& record : records) EXPECT_EQ(record["tool_id"], "qwen-code");
  EXPECT_NE(records[0]["record_id"], records[1]["record_id"]);
}

TEST_F(CliExe, TheLogFolderIsHandedToTheShell) {
  const test::CliRun r = run({"history", "--open-folder"});
  // Wine's shell opens it with its own explorer.exe, as Windows' does.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("The log folder is open: " + machine.home().string() +
                               "\\AppData\\Local\\Orvanta"));
}

// A started orvanta-cli.exe with its own handles: standard output on a pipe
// whose read end the test holds (or closes), in a process group of its own
// on this process's console.
struct Started {
  PROCESS_INFORMATION info{};
  platform::Pipe out;
  ~Started() {
    if (info.hProcess != nullptr) {
      ::TerminateProcess(info.hProcess, 99);
      ::CloseHandle(info.hProcess);
      ::CloseHandle(info.hThread);
    }
  }
  DWORD wait() {
    ::WaitForSingleObject(info.hProcess, 60'000);
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    return code;
  }
};

std::unique_ptr<Started> start_cli(const std::vector<std::string>& args, bool close_reader) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe");
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  auto started = std::make_unique<Started>();
  started->out = platform::Pipe(reinterpret_cast<std::intptr_t>(read));
  if (close_reader) started->out.close();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = platform::command_line(cli_path(), args);
  const std::wstring program = platform::to_wide(cli_path());
  const BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                   nullptr, &si, &started->info);
  ::CloseHandle(write);
  if (!ok) throw std::runtime_error("CreateProcessW: " + std::to_string(::GetLastError()));
  return started;
}

TEST_F(CliExe, AWriteToAReaderThatWentAwayEndsWithOne) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"--json", "list"}}) {
    const auto started = start_cli(args, true);
    EXPECT_EQ(started->wait(), 1u) << ::testing::PrintToString(args);
  }
}

TEST_F(CliExe, CtrlBreakCancelsTheTaskWithEveryProcessItStarted) {
  // A download that hangs, saying its process id first.
  const fs::path bin = machine.home() / "slow";
  fs::create_directories(bin);
  std::ofstream(bin / "curl.cmd") << "@\"" << test::orvtool_path() << "\" pid-then-sleep 60000\r\n";
  test::ScopedEnv path("PATH", path_with(bin));
  // The signal travels over a console the test and orvanta-cli share.
  if (::GetConsoleWindow() == nullptr) ::AllocConsole();
  const auto started = start_cli({"install", "qwen-code"}, false);
  std::string pid_line;
  for (std::string line; (line = test::read_line(started->out)) != "";) {
    line = test::without_cr(line);
    if (!line.empty() && std::all_of(line.begin(), line.end(), ::isdigit)) {
      pid_line = line;
      break;
    }
  }
  ASSERT_FALSE(pid_line.empty()) << "the download never started";
  if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, started->info.dwProcessId)) {
    const DWORD error = ::GetLastError();
    if (HANDLE download = ::OpenProcess(PROCESS_TERMINATE, FALSE, std::stoul(pid_line))) {
      ::TerminateProcess(download, 1);
      ::CloseHandle(download);
    }
    GTEST_SKIP() << "this system sends no console control event (error " << error
                 << "); the handler's own test covers it";
  }
  EXPECT_EQ(started->wait(), 130u);
  EXPECT_TRUE(test::process_ends(std::stoll(pid_line), 20s)) << "the download still runs";
  const test::CliRun history = run({"--json", "history"});
  const json records = json::parse(test::text_lines(history.out).at(0))["ok"];
  ASSERT_EQ(records.size(), 1u) << history.out;
  EXPECT_EQ(records[0]["outcome"], "cancelled");
}

// What the console's control handler takes: every event that means "stop",
// each noted once for the program to act on.
TEST(ConsoleHandler, TakesCtrlCCtrlBreakAndTheConsoleClosingAsAnInterrupt) {
  const struct {
    DWORD event;
    bool taken;
  } cases[] = {
      {CTRL_C_EVENT, true},      {CTRL_BREAK_EVENT, true},    {CTRL_CLOSE_EVENT, true},
      {CTRL_LOGOFF_EVENT, true}, {CTRL_SHUTDOWN_EVENT, true}, {7, false},
  };
  (void)platform::take_interrupt();
  for (const auto& c : cases) {
    EXPECT_EQ(platform::deliver_interrupt_for_testing(c.event, false), c.taken) << c.event;
    EXPECT_EQ(platform::interrupt_pending(), c.taken) << c.event;
    EXPECT_EQ(platform::take_interrupt(), c.taken) << c.event;
    EXPECT_FALSE(platform::take_interrupt()) << "taken once: " << c.event;
  }
}

// The console takes UTF-16; a pipe gets the UTF-8 bytes as given.
TEST(ConsoleOutput, APipeGetsTheUtf8BytesAsGiven) {
  const test::CliRun r = [] {
    test::ScopedEnv language("LANGUAGE", "zh_CN");
    platform::SpawnRequest req{cli_path(), {"list"}, platform::build_environment()};
    auto captured = platform::run_captured(req, test::kRunLimit);
    if (!captured) throw std::runtime_error(captured.error());
    return test::CliRun{captured.value().exit_code, captured.value().out, captured.value().err};
  }();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("未安装"));
}

}  // namespace
}  // namespace orvanta
