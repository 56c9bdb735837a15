// The Windows process layer against real children under the system (Wine in
// CI): command-line quoting by round trip, program lookup, exit statuses, the
// two streams, handle inheritance, and the job that a cancel ends.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/tasks/state.hpp"
#include "platform/shell_env_win32.hpp"
#include "test_support_win32.hpp"

namespace orvanta {
namespace {

using nlohmann::json;
using platform::ChildProcess;
using platform::SpawnRequest;

// Put on the child's PATH, this folder lets requests name the helper plainly as orvtool.
std::string helper_dir() { return std::filesystem::path(test::orvtool_path()).parent_path().string(); }

// Throws because gtest's ASSERT macros can only leave a function that returns void; the exception
// fails the test with the error's text.
platform::Spawned spawn_ok(const SpawnRequest& r) {
  auto s = platform::spawn(r);
  if (!s) throw std::runtime_error("spawn failed: " + s.error());
  return std::move(s.value());
}

// Only a child that could not be run or captured throws. A nonzero exit code is an ordinary result
// and is left to the caller.
platform::Captured run_ok(const SpawnRequest& r) {
  auto c = platform::run_captured(r, test::kRunLimit);
  if (!c) throw std::runtime_error("run failed: " + c.error());
  return std::move(c.value());
}

SpawnRequest helper(std::vector<std::string> args) {
  return SpawnRequest{"orvtool", std::move(args), test::child_env_with(helper_dir())};
}

// Reads a pipe to its end.
std::string read_all(platform::Pipe& pipe) {
  std::string all;
  char buffer[4096];
  while (true) {
    // A read error ends the loop just as the end of the stream does; what came before it is
    // returned.
    auto n = pipe.read(buffer, sizeof buffer);
    if (!n || n.value() == 0) return all;
    all.append(buffer, n.value());
  }
}

struct QuotingCase {
  std::vector<std::string> args;
  std::wstring line;  // what follows "\"p\""
};

// Compared as text, with no child started. An argument is put in quotes only when it is empty or
// holds a space or tab. Backslashes are doubled only before a quote, including the closing one:
// the single backslash in a\"b becomes two, and a third escapes the quote itself.
TEST(CommandLine, QuotesAndEscapesAsTheStandardConventionWants) {
  const QuotingCase cases[] = {
      {{"plain"}, L" plain"},
      {{""}, L" \"\""},
      {{"two words"}, L" \"two words\""},
      {{"tab\there"}, L" \"tab\there\""},
      {{"say \"hi\""}, L" \"say \\\"hi\\\"\""},
      {{"a\\\"b"}, L" a\\\\\\\"b"},                       // a\"b: 1 backslash before a quote
      {{"C:\\dir\\"}, L" C:\\dir\\"},                     // unquoted: trailing \ stays single
      {{"C:\\my dir\\"}, L" \"C:\\my dir\\\\\""},         // quoted: trailing \ doubled
      {{"x y\\\\"}, L" \"x y\\\\\\\\\""},                 // two trailing become four
      {{"a\\\\b c"}, L" \"a\\\\b c\""},                   // inner backslashes stay
      {{"-c", "a", ""}, L" -c a \"\""},
  };
  for (const QuotingCase& c : cases) {
    EXPECT_EQ(platform::command_line("p", c.args), L"\"p\"" + c.line) << json(c.args).dump();
  }
}

// cmd does not know backslash escapes: with /s it strips the first and the last quote and takes
// the rest as it stands. Escaping the inner quotes of a script would therefore change what it
// runs.
TEST(CommandLine, CmdGetsWhatFollowsItsCSwitchVerbatimBetweenOnePairOfQuotes) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::wstring line;
  };
  const std::string uninstall = "npm uninstall -g x && rmdir /s /q \"%USERPROFILE%\\.qwen\" 2>nul";
  // The switch and the program are recognised in either case and with a full path, and several
  // arguments after /c are joined with spaces into one tail. An empty tail still gets its pair of
  // quotes, and without /c or /k nothing is added.
  const Case cases[] = {
      {"cmd", {"/d", "/s", "/c", uninstall},
       L"\"cmd\" /d /s /c \"npm uninstall -g x && rmdir /s /q \"%USERPROFILE%\\.qwen\" 2>nul\""},
      {"cmd", {"/d", "/s", "/c", "node", "--version"}, L"\"cmd\" /d /s /c \"node --version\""},
      {"CMD.EXE", {"/C", "a \"b\\\""}, L"\"CMD.EXE\" /C \"a \"b\\\"\""},
      {"C:\\Windows\\system32\\cmd.exe", {"/k", ""}, L"\"C:\\Windows\\system32\\cmd.exe\" /k \"\""},
      {"cmd", {"/d"}, L"\"cmd\" /d"},
      // Any other program parses with the C runtime: the standard escapes.
      {"cmdx", {"/c", "say \"hi\""}, L"\"cmdx\" /c \"say \\\"hi\\\"\""},
      {"mycmd.exe", {"/c", "a\"b"}, L"\"mycmd.exe\" /c a\\\"b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::command_line(c.program, c.args), c.line)
        << c.program << json(c.args).dump();
  }
}

TEST(CommandLine, EveryArgumentComesBackWhole) {
  // Several awkward arguments share one command line, so a wrong quote or backslash in one would
  // also shift or merge its neighbours.
  const std::vector<std::vector<std::string>> cases = {
      {"plain", "", "two words", "tab\there"},
      {"say \"hi\"", "a\\\"b", "\\\"", "\"\""},
      {"C:\\dir\\", "C:\\my dir\\", "x y\\\\", "a\\\\b c", "\\\\server\\share\\"},
      {"中文 ü", "emoji 🙂", "100%", "^&|<>"},
      {"-NoProfile", "-Command", "Write-Host 'a b'; exit 3"},
  };
  for (const auto& args : cases) {
    const platform::Captured c = run_ok(helper(args));
    // The helper answers with its whole argument list as JSON. Its first element is the name as
    // requested, not the path where the program was found.
    std::vector<std::string> expected{"orvtool"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(json::parse(c.out), json(expected)) << c.out;
  }
}

TEST(ShellTable, PwshAndCmdStartTheirShellWithTheScriptAsOneArgument) {
  test::TempDir dir;
  // Copies of the helper under the shells' names: the child's PATH is searched before the system
  // folder, so these are started and report how they were called.
  test::copy_orvtool(dir.path(), "powershell.exe");
  test::copy_orvtool(dir.path(), "cmd.exe");
  const std::string script = "Write-Output \"hi there\"; exit 0";
  struct Case {
    std::string shell;
    json argv;  // the stand-in for cmd answers with its whole command line
  };
  const Case cases[] = {
      {"pwsh", {"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script}},
      {"cmd", "\"cmd\" /d /s /c \"" + script + "\""},
  };
  for (const Case& c : cases) {
    std::optional<SpawnRequest> r = platform::shell_request(c.shell, script);
    ASSERT_TRUE(r) << c.shell;
    r->env = test::child_env_with(dir.path().string());
    EXPECT_EQ(json::parse(run_ok(*r).out), c.argv) << c.shell;
  }
  // Names are matched exactly, case included. The POSIX shells are refused here, and so is
  // "powershell", which is the program behind "pwsh" but not a name for it.
  for (const char* refused : {"bash", "sh", "Pwsh", "CMD", "powershell", ""}) {
    EXPECT_FALSE(platform::shell_request(refused, script)) << refused;
  }

  // A version probe goes through cmd as well, its program and argument joined in the one quoted
  // tail.
  SpawnRequest probe = platform::probe_request("node", "--version");
  probe.env = test::child_env_with(dir.path().string());
  EXPECT_EQ(json::parse(run_ok(probe).out), "\"cmd\" /d /s /c \"node --version\"");
}

TEST(ShellTable, TheRealCmdRunsTheScriptAsWritten) {
  // Set in the test's own environment, from where it reaches the child. The spaces in the value
  // show whether it is expanded inside and outside quotes without being changed.
  test::ScopedEnv value("ORVTEST_VALUE", "v a l");
  struct Case {
    std::string script;
    std::string out;
  };
  // echo prints quotes and double spaces as typed, so any requoting of the script would show. The
  // space before && belongs to the echo, hence "a&b " with a space at its end. The last script
  // begins with a quote, which survives only because the outer pair is the one stripped.
  const Case cases[] = {
      {"orvtool \"a b\" c", "[\"orvtool\",\"a b\",\"c\"]\n"},
      {"orvtool \"say \\\"hi\\\"\" \"C:\\my dir\\\\\"",
       "[\"orvtool\",\"say \\\"hi\\\"\",\"C:\\\\my dir\\\\\"]\n"},
      {"echo \"x  y\"", "\"x  y\"\n"},
      {"echo %ORVTEST_VALUE%& echo \"%ORVTEST_VALUE%\"", "v a l\n\"v a l\"\n"},
      {"if exist \"%SystemRoot%\" (echo there) else (echo missing)", "there\n"},
      {"echo a^&b && echo c", "a&b \nc\n"},
      {"\"orvtool\" exit 4 || echo failed", "failed\n"},
  };
  for (const Case& c : cases) {
    std::optional<SpawnRequest> r = platform::shell_request("cmd", c.script);
    ASSERT_TRUE(r);
    r->env = test::child_env_with(helper_dir());
    const platform::Captured run = run_ok(*r);
    EXPECT_EQ(test::without_cr(run.out), c.out) << c.script << "\n" << run.err;
  }
}

std::wstring system_dir() {
  wchar_t buf[MAX_PATH];
  // The call returns the length without the closing null, which is just the count the string
  // needs.
  return std::wstring(buf, ::GetSystemDirectoryW(buf, MAX_PATH));
}

std::wstring windows_dir() {
  wchar_t buf[MAX_PATH];
  return std::wstring(buf, ::GetWindowsDirectoryW(buf, MAX_PATH));
}

TEST(FindProgram, SearchesChildPathThenAppFolderSystemWindowsAndAppPath) {
  test::TempDir first, second, app_path;
  // The same name in both folders, so that only the order of the PATH decides which one is found.
  for (const auto* dir : {&first, &second}) test::copy_orvtool(dir->path(), "twice.exe");
  test::copy_orvtool(app_path.path(), "onlyhere.exe");
  // With cmd.exe in the app's PATH and in the second folder, the system's own copy must win over
  // the former and lose to the latter.
  test::copy_orvtool(app_path.path(), "cmd.exe");
  test::copy_orvtool(second.path(), "cmd.exe");
  const std::wstring w_first = first.path().wstring(), w_second = second.path().wstring();
  const std::wstring w_app_path = app_path.path().wstring();
  // The "hh" case proves something only while hh.exe is in the Windows folder and not in the
  // system folder, which is searched earlier.
  ASSERT_TRUE(std::filesystem::exists(windows_dir() + L"\\hh.exe"));
  ASSERT_FALSE(std::filesystem::exists(system_dir() + L"\\hh.exe"));

  // The test's own PATH is the last place searched. It is kept apart from the environments below,
  // which stand for the child's.
  test::ScopedEnv own_path("PATH", app_path.path().string());
  // Spelled "Path" here and "PATH" below: the variable must be found under either spelling.
  const platform::Environment both{{"Path", first.path().string() + ";" + second.path().string()}};
  const platform::Environment second_only{{"PATH", second.path().string() + "\\"}};
  // An empty child PATH leaves only the fixed folders and the app's own PATH.
  const platform::Environment none{{"PATH", ""}};
  struct Case {
    std::string program;
    platform::Environment env;
    std::optional<std::wstring> found;
  };
  const Case cases[] = {
      {"twice", both, w_first + L"\\twice.exe"},                 // child PATH, in its order
      {"twice.exe", both, w_first + L"\\twice.exe"},             // ".exe" not added twice
      {"twice", second_only, w_second + L"\\twice.exe"},         // trailing "\" in PATH
      {"cmd", second_only, w_second + L"\\cmd.exe"},             // child PATH before system
      {"orvtool", none, std::filesystem::path(test::orvtool_path()).wstring()},  // app folder
      {"cmd", none, system_dir() + L"\\cmd.exe"},                // system before app PATH
      {"hh", none, windows_dir() + L"\\hh.exe"},                 // Windows folder
      {"onlyhere", none, w_app_path + L"\\onlyhere.exe"},        // app PATH last
      {"nowhere-at-all", both, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = platform::find_program(c.program, c.env);
    ASSERT_EQ(found.has_value(), c.found.has_value()) << c.program;
    if (found) {
      // Compared as paths, so a doubled separator, as a PATH entry ending in a backslash could
      // give, is no difference.
      EXPECT_EQ(std::filesystem::path(*found), std::filesystem::path(*c.found)) << c.program;
    }
  }
  auto missing = platform::spawn(SpawnRequest{"nowhere-at-all", {}, both});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "program not found");
}

TEST(Spawn, ACreationFailureCarriesTheSystemTextAndCode) {
  test::TempDir dir;
  // The lookup finds this file by its .exe name, but it is no valid image, so it is the creation
  // of the process that fails.
  dir.write("notaprogram.exe", "this is text, not an executable\r\n");
  auto r = platform::spawn(SpawnRequest{"notaprogram", {}, test::child_env_with(dir.path().string())});
  ASSERT_FALSE(r);
  // Only the form is checked, since the system's wording may differ between systems and languages.
  EXPECT_NE(r.error().find(" (os error "), std::string::npos) << r.error();
  EXPECT_EQ(r.error().back(), ')');
}

TEST(OsErrorText, SystemTextWithoutLineEndsThenTheCode) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT}) {
    const std::string text = platform::os_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // System messages commonly end in a line break, at times with a space before it; neither may
    // be left in front of the suffix.
    EXPECT_NE(text[text.size() - suffix.size() - 1], ' ') << text;
  }
  // A code without a system message still gets a text, with the number in decimal in both places:
  // 0x3FFFFFF0 is 1073741808.
  EXPECT_EQ(platform::os_error_text(0x3FFFFFF0), "OS error 1073741808 (os error 1073741808)");
}

TEST(Utf16Boundary, ReplacesWhatIsIllFormed) {
  // wchar_t has 16 bits here, so a character beyond U+FFFF becomes a surrogate pair: one character
  // of four bytes turns into two units.
  EXPECT_EQ(platform::to_wide("a\xC3\xA9\xF0\x9F\x99\x82"), std::wstring(L"a\u00E9\xD83D\xDE42"));
  EXPECT_EQ(platform::from_wide(std::wstring(L"a\u00E9\xD83D\xDE42")), "a\xC3\xA9\xF0\x9F\x99\x82");
  // A surrogate without its partner becomes U+FFFD, in the middle as at the end. The literal is
  // split because the hex escape would otherwise take the b as another digit.
  EXPECT_EQ(platform::from_wide(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(platform::from_wide(std::wstring{L'a', wchar_t(0xDC00)}), "a\xEF\xBF\xBD");
  EXPECT_EQ(platform::to_wide("a\xFF" "b"), std::wstring(L"a\uFFFDb"));
}

// Windows keeps the status as an unsigned 32-bit number; the same bits are read as signed.
// 0xC0000005 is 3221225477, and less 4294967296 that gives -1073741819.
TEST(ChildProcess, ExitStatusesAreReadAsSigned32Bit) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"0", 0}, {"3", 3}, {"0xC0000005", -1073741819}, {"0xFFFFFFFF", -1}};
  for (const auto& [status, expected] : cases) {
    platform::Spawned s = spawn_ok(helper({"exit", status}));
    read_all(s.out);  // the end of the stream comes with the end of the child
    ChildProcess::Poll poll = s.process.try_wait();
    // The stream may close a moment before the process itself counts as ended, so Running can
    // still be the first answer.
    while (poll.state == ChildProcess::State::Running) {
      ::Sleep(10);
      poll = s.process.try_wait();
    }
    ASSERT_EQ(poll.state, ChildProcess::State::Exited) << status << poll.error;
    EXPECT_EQ(poll.exit_code, expected) << status;
    EXPECT_EQ(s.process.wait().value(), expected) << status;
  }
}

TEST(ChildProcess, TestWithoutBlockingThenTerminateWithExitCodeOne) {
  platform::Spawned s = spawn_ok(helper({"pid-then-sleep", "60000"}));
  const std::string pid = test::read_line(s.out);
  // The helper prints its own id. That it equals the child's shows that no shell stands between
  // them.
  EXPECT_EQ(std::to_string(s.process.id()), pid);
  EXPECT_EQ(s.process.try_wait().state, ChildProcess::State::Running);
  ASSERT_TRUE(s.process.terminate());
  EXPECT_EQ(s.process.wait().value(), 1);
  EXPECT_TRUE(s.process.terminate()) << "an ended child counts as terminated";
}

TEST(ChildProcess, ReleasingItLeavesTheChildRunning) {
  HANDLE child = nullptr;
  {
    platform::Spawned s = spawn_ok(helper({"pid-then-sleep", "30000"}));
    const DWORD pid = std::stoul(test::read_line(s.out));
    // Opened while the child surely lives, for it has just printed its id. The handle keeps
    // meaning this process after the release, and the right to terminate is needed to clean up, as
    // nothing else ends the child early.
    child = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    ASSERT_NE(child, nullptr);
  }  // process, job and pipes released here
  // Half a second for a kill on release (a job set to kill on close) to land.
  EXPECT_EQ(::WaitForSingleObject(child, 500), static_cast<DWORD>(WAIT_TIMEOUT));
  ::TerminateProcess(child, 1);
  ::CloseHandle(child);
}

TEST(Spawn, TheChildGetsOneEntryPerVariableInTheOrderWindowsWants) {
  platform::Environment env = test::child_env_with(helper_dir());
  env["orvtest_b"] = "2";
  env["ORVTEST__"] = "3";
  env["ORVTEST_A"] = "1";
  // The entry keeps the spelling given first and takes the value given last: orvtest_b=two.
  env["Orvtest_b"] = "two";  // the same variable as orvtest_b
  const json block = json::parse(run_ok(SpawnRequest{"orvtool", {"env"}, env}).out);
  std::vector<std::string> ours;
  for (const std::string entry : block) {
    // The child's block also holds the variables it needs to run; only the test's own are
    // compared, whatever the case of their names.
    if (platform::unicode_lower(entry).rfind("orvtest", 0) == 0) ours.push_back(entry);
  }
  // Upper-cased, "_" comes after the letters; neither byte order nor
  // lower-casing would put these three so.
  EXPECT_EQ(ours, (std::vector<std::string>{"ORVTEST_A=1", "orvtest_b=two", "ORVTEST__=3"}));
}

TEST(Spawn, NoOtherInheritableHandleReachesTheChild) {
  // A pipe whose write end is inheritable, as another task's would be while
  // its child is being created.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  platform::Pipe other(reinterpret_cast<std::intptr_t>(read_end));

  // Created while the write end is still open and inheritable, the one moment at which it could be
  // passed on. Closing it earlier would leave nothing to test.
  platform::Spawned s = spawn_ok(helper({"pid-then-sleep", "30000"}));
  ::CloseHandle(write_end);
  char c = 0;
  // Had the child inherited the write end, this read would last as long as it.
  EXPECT_EQ(other.read(&c, 1).value(), 0u);
  // The child is still running, so the end of the stream above did not come from its exit.
  EXPECT_EQ(s.process.try_wait().state, ChildProcess::State::Running);
  ASSERT_TRUE(s.process.terminate());
  (void)s.process.wait();
}

TEST(Cancel, EndsTheShellAndWhatItStartedSoBothStreamsEnd) {
  InstallState state;
  // The child is cmd and the helper its grandchild, so the id printed is not that of the process
  // the task holds.
  SpawnRequest r{"cmd", {"/c", "orvtool pid-then-sleep 30000"}, test::child_env_with(helper_dir())};
  platform::Spawned s = spawn_ok(r);
  const DWORD grandchild_pid = std::stoul(test::read_line(s.out));
  // Opened before the cancel: the handle keeps the ended process and its exit code readable, and
  // its id from being given to another.
  HANDLE grandchild = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                    grandchild_pid);
  ASSERT_NE(grandchild, nullptr);
  // Only the process moves into the table; the two pipes stay with s and can still be read after
  // the cancel.
  state.register_task(1, std::move(s.process));
  ASSERT_TRUE(state.cancel_task(1));

  // Both streams end although the grandchild had been told to sleep on: the
  // job took it down with the shell.
  read_all(s.out);
  read_all(s.err);
  EXPECT_EQ(::WaitForSingleObject(grandchild, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(::GetExitCodeProcess(grandchild, &code));
  EXPECT_EQ(code, 1u) << "ended by the cancel, not by itself";
  ::CloseHandle(grandchild);
  // A cancelled task has left the table, so there is nothing to poll.
  EXPECT_FALSE(state.poll_task(1));
}

// Termination answers that Wine never gives (it lets an ended process be
// terminated), fed in through the seam.
struct Refusal {
  // FALSE sends the cancel on to terminating the process alone.
  BOOL job_result;
  DWORD process_error;  // 0: process termination succeeds
  std::string expected_error;  // empty: the cancel succeeds
  // How often the process itself must be terminated: 0 when the job did it, otherwise exactly
  // once.
  int process_calls;
};
// Global because the seam takes plain function pointers, which cannot carry a case with them.
Refusal g_refusal;
int g_process_calls = 0;

// The error is set even when the job call succeeds, so code that read it without looking at the
// result first would fail the first case.
int fake_terminate_job(void*, unsigned) {
  ::SetLastError(ERROR_INVALID_HANDLE);
  return g_refusal.job_result;
}
int fake_terminate_process(void*, unsigned code) {
  EXPECT_EQ(code, 1u);
  ++g_process_calls;
  if (g_refusal.process_error == 0) return TRUE;
  ::SetLastError(g_refusal.process_error);
  return FALSE;
}

// Access denied is what Windows answers when the process has already ended, so it counts as
// success. Other errors must reach the caller with the system's text, even though this child has
// ended too.
TEST(Cancel, TerminationRefusedForAnEndedProcessCountsAsSuccess) {
  const Refusal cases[] = {
      {TRUE, ERROR_INVALID_HANDLE, "", 0},  // the job ended everything
      {FALSE, 0, "", 1},                    // no job to end: the process is ended
      {FALSE, ERROR_ACCESS_DENIED, "", 1},  // already ended
      {FALSE, ERROR_INVALID_HANDLE,
       "Failed to kill process: " + platform::os_error_text(ERROR_INVALID_HANDLE), 1},
      {FALSE, ERROR_NOT_ENOUGH_MEMORY,
       "Failed to kill process: " + platform::os_error_text(ERROR_NOT_ENOUGH_MEMORY), 1},
  };
  for (const Refusal& c : cases) {
    InstallState state;
    platform::Spawned s = spawn_ok(helper({"exit", "0"}));
    // The cases need a child that is really over, since the fakes end nothing and a refused one
    // must still be collected below.
    ASSERT_EQ(s.process.wait().value(), 0);  // ended; the table has not collected it
    state.register_task(7, std::move(s.process));
    g_refusal = c;
    g_process_calls = 0;
    platform::set_terminate_functions_for_testing(&fake_terminate_job, &fake_terminate_process);
    const Status cancelled = state.cancel_task(7);
    // Taken out before the first assertion that can leave the test, so that no later test meets
    // the fakes.
    platform::set_terminate_functions_for_testing(nullptr, nullptr);
    if (c.expected_error.empty()) {
      EXPECT_TRUE(cancelled) << cancelled.error();
    } else {
      ASSERT_FALSE(cancelled);
      EXPECT_EQ(cancelled.error(), c.expected_error);
    }
    EXPECT_EQ(g_process_calls, c.process_calls);
    if (c.expected_error.empty()) {
      EXPECT_FALSE(state.poll_task(7)) << "removed once cancelled";
    } else {
      // A refused kill leaves the child in the table, so its watcher still
      // collects it and reports how it really ended.
      const auto poll = state.poll_task(7);
      // The first poll that sees the exit hands over the result and removes the task; the second
      // therefore finds none.
      ASSERT_TRUE(poll);
      EXPECT_EQ(poll->state, platform::ChildProcess::State::Exited);
      EXPECT_FALSE(state.poll_task(7));
    }
  }
}

}  // namespace
}  // namespace orvanta
