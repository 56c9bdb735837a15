// orvanta-cli as a person and a script meet it: real processes of the built
// command, the fixture tools on PATH, and a pseudo-terminal where a terminal
// makes the difference (colours, progress, Ctrl-C).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/catalog/catalog.hpp"
#include "core/catalog/language.hpp"
#include "platform/shell_env.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

using test::CliRun;
using test::text_lines;

// A machine with the fixtures, in English unless a test says otherwise.
class Cli : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  test::ScopedEnv language{"LANGUAGE", std::nullopt};
  test::ScopedEnv all{"LC_ALL", std::nullopt};
  test::ScopedEnv messages{"LC_MESSAGES", std::nullopt};
  test::ScopedEnv lang{"LANG", "C.UTF-8"};
  test::ScopedEnv colour{"NO_COLOR", std::nullopt};
  test::ScopedEnv term{"TERM", "xterm-256color"};

  // With pipes for its output: not a terminal.
  static CliRun run(const std::vector<std::string>& args) {
    platform::SpawnRequest r{ORVANTA_CLI, args, {}};
    r.env = platform::build_environment();
    auto captured = platform::run_captured(r, 120s);
    if (!captured) throw std::runtime_error(captured.error());
    return {captured.value().exit_code, captured.value().out, captured.value().err};
  }

  // How a person stops a task: Ctrl-C, or the terminal goes away (an SSH
  // connection drops).
  enum class Interrupt { CtrlC, HangUp };

  // On a pseudo-terminal, as from a person's shell: what the screen got
  // (both streams), and the exit status. Once the screen shows `interrupt_at`,
  // Ctrl-C is typed or the terminal is hung up.
  static CliRun run_on_terminal(const std::vector<std::string>& args,
                                const std::string& interrupt_at = {},
                                Interrupt how = Interrupt::CtrlC) {
    std::vector<std::string> env_text;
    for (const auto& [k, v] : platform::build_environment()) env_text.push_back(k + "=" + v);
    std::vector<char*> argv{const_cast<char*>(ORVANTA_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int master = -1;
    winsize size{40, 120, 0, 0};
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    CliRun run;
    bool interrupted = interrupt_at.empty();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO: the terminal's last user has gone
      run.out.append(buffer, static_cast<std::size_t>(n));
      if (!interrupted && run.out.find(interrupt_at) != std::string::npos) {
        interrupted = true;
        if (how == Interrupt::HangUp) {
          ::close(master);  // the kernel hangs the terminal up: SIGHUP to the command
          master = -1;
          break;
        }
        const char ctrl_c = '\x03';
        if (::write(master, &ctrl_c, 1) != 1) throw std::runtime_error("write to the terminal failed");
      }
    }
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);  // a command that never ends fails the test, not the run
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (master >= 0) ::close(master);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
  }

  json history() {
    const CliRun r = run({"--json", "history"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(text_lines(r.out).at(0))["ok"];
  }
};

const std::regex kColour("\x1b\\[[0-9;]*m");

TEST_F(Cli, ExitStatusesSayWhatHappened) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;  // on either stream
  };
  const Case cases[] = {
      {{"install", "claude-code"}, 0, "Claude Code 2.0.14 (Claude Code) is installed"},
      {{"verify", "claude-code"}, 0, "Claude Code: installed, 2.0.14 (Claude Code)"},
      // The vendor's script exits 0 but leaves no codex command behind.
      {{"install", "codex-cli"}, 1, "The script ended with exit code 0, but codex was not found"},
      {{"verify", "codex-cli"}, 1, "Codex CLI: not installed"},
      {{"install", "nope"}, 3, "Unknown tool: nope (known tools: claude-code, codex-cli"},
      {{"install", "claude-code", "--method", "9"}, 3,
       "Claude Code has no install method 9 on this system (it has 2)"},
      {{"uninstall", "claude-code", "--method", "0"}, 3, "no uninstall method 0"},
      {{"update", "nope"}, 3, "Unknown tool: nope"},
      {{"show", "nope"}, 3, "Unknown tool: nope"},
      {{"show"}, 2, "tool is required"},
      {{"install", "claude-code", "--method", "one"}, 2, "--method"},
      {{"install"}, 2, "tool is required"},
      {{"install", "claude-code", "--frobnicate"}, 2, "--frobnicate"},
      {{}, 2, "A subcommand is required"},
      {{"update"}, 2, "Name a tool to update, or use --all"},
      {{"update", "--all", "claude-code"}, 2, "not both"},
      {{"log", "20260101000000000-1-1"}, 1, "Record not found"},
      {{"uninstall", "claude-code"}, 0, "Claude Code is uninstalled"},
      {{"settings", "--language", "fr"}, 2, "--language"},
      {{"policy", "nope"}, 3, "Unknown tool: nope"},
      {{"policy", "codex-cli", "--min-age-days", "-1"}, 2, "--min-age-days"},
      {{"policy", "codex-cli", "--ignore-updates", "maybe"}, 2, "--ignore-updates"},
      {{"policy", "codex-cli", "--skip-version", "1.0.0", "--clear-skip"}, 2, "not both"},
      {{"install", "codex-cli", "--method", "2", "--version", "0.170.0"}, 2, "not both"},
      {{"versions"}, 2, "tool is required"},
      {{"versions", "nope"}, 3, "Unknown tool: nope"},
      {{"rollback", "nope"}, 3, "Unknown tool: nope"},
      {{"rollback", "claude-code"}, 1, "Claude Code failed: No update to roll back for this tool"},
      {{"--version"}, 0, "orvanta-cli 0.2.0"},
      {{"install", "--help"}, 0, "--method"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    const std::string where = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << where << "\n" << r.out << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says)) << where;
  }
}

TEST_F(Cli, AFailingInstallStreamsItsOutputAndFails) {
  test::ScopedEnv offline("ORVANTA_FAKE_CURL_FAIL", "6");
  const CliRun r = run({"install", "claude-code"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("stderr: curl: (6) Could not resolve host"));
  EXPECT_THAT(r.err, HasSubstr("Claude Code failed: the script ended with exit code 6"));
  EXPECT_EQ(history()[0]["outcome"], "failed");
}

TEST_F(Cli, JsonModePrintsTheHarnessLinesAndNothingElse) {
  const CliRun r = run({"install", "claude-code", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> names;
  std::vector<json> replies;
  for (const std::string& line : text_lines(r.out)) {
    const json value = json::parse(line, nullptr, false);
    ASSERT_TRUE(value.is_object()) << line;
    if (value.contains("event")) {
      names.push_back(value["event"]);
      ASSERT_TRUE(value["payload"].is_object()) << line;
    } else {
      replies.push_back(value);
    }
  }
  // The plan it asked for, then the task that runs it.
  ASSERT_EQ(replies.size(), 2u) << r.out;
  EXPECT_EQ(replies[0]["id"], 1);
  EXPECT_EQ(replies[0]["ok"]["kind"], "install");
  EXPECT_EQ(replies[0]["ok"]["expected"], "installed");
  EXPECT_EQ(replies[1]["id"], 2);
  EXPECT_EQ(replies[1]["ok"], 1);  // the task's id
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "install:start:claude-code");
  EXPECT_EQ(names.back(), "install:complete:claude-code");
  const json complete = json::parse(text_lines(r.out).back());
  EXPECT_EQ(complete["payload"]["success"], true);
  EXPECT_EQ(complete["payload"]["verified"]["installed"], true);
  EXPECT_EQ(complete["payload"]["outcome"], "installed");

  // A failure in --json mode: the same status, the reason on stderr.
  const CliRun missing = run({"--json", "verify", "qwen-code"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(json::parse(text_lines(missing.out).at(0))["ok"]["installed"], false);
}

TEST_F(Cli, ColoursOnlyOnATerminalAndNeverWithNoColor) {
  const CliRun terminal = run_on_terminal({"list"});
  EXPECT_EQ(terminal.exit_code, 0) << terminal.out;
  EXPECT_TRUE(std::regex_search(terminal.out, kColour)) << terminal.out;

  const CliRun piped = run({"list"});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_THAT(piped.out, HasSubstr("claude-code   Claude Code   not installed"));
  EXPECT_THAT(piped.out, Not(HasSubstr("\x1b")));

  test::ScopedEnv no_colour("NO_COLOR", "1");
  const CliRun plain = run_on_terminal({"install", "claude-code"});
  EXPECT_EQ(plain.exit_code, 0) << plain.out;
  EXPECT_FALSE(std::regex_search(plain.out, kColour)) << plain.out;
  EXPECT_THAT(plain.out, HasSubstr("Claude Code 2.0.14 (Claude Code) is installed"));
}

TEST_F(Cli, ProgressIsDrawnOnATerminalOnly) {
  test::ScopedEnv pause("ORVANTA_FAKE_INSTALL_SLEEP", "1");
  const CliRun terminal = run_on_terminal({"install", "claude-code"});
  EXPECT_EQ(terminal.exit_code, 0) << terminal.out;
  EXPECT_THAT(terminal.out, HasSubstr("\r\x1b[K"));
  EXPECT_TRUE(std::regex_search(terminal.out, std::regex(R"(Installing Claude Code.*  (\x1b\[2m)?[0-9]+ s)")))
      << terminal.out;

  const CliRun piped = run({"uninstall", "claude-code"});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_THAT(piped.out, Not(HasSubstr("\r")));
}

// Every live process that carries `mark` in its environment, but this one.
std::vector<pid_t> marked_processes(const std::string& mark) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    const std::string environ((std::istreambuf_iterator<char>(in)), {});
    if (environ.find(mark) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// The processes that carry `mark` in their environment once they have had
// five seconds to end.
std::vector<pid_t> processes_left(const std::string& mark) {
  std::vector<pid_t> left = marked_processes(mark);
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    left = marked_processes(mark);
  }
  return left;
}

TEST_F(Cli, CtrlCCancelsTheInstallersWholeGroup) {
  const std::string mark = "ORVANTA_TEST_MARK=ctrl-c-" + std::to_string(::getpid());
  test::ScopedEnv marked("ORVANTA_TEST_MARK", mark.substr(mark.find('=') + 1));
  test::ScopedEnv pause("ORVANTA_FAKE_INSTALL_SLEEP", "60");
  const CliRun r = run_on_terminal({"install", "claude-code"}, "Installing Claude Code...");
  EXPECT_EQ(r.exit_code, 130) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Interrupted: cancelling the task and every process it started"));
  EXPECT_THAT(r.out, HasSubstr("Cancelled."));
  // The installer's sleep ran in the task's group: nothing of it is left.
  const std::vector<pid_t> left = processes_left(mark);
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the install are still running";
  EXPECT_EQ(history()[0]["outcome"], "cancelled");
}

// An SSH connection that drops: the installer runs in a group of its own, so
// the hang-up reaches only orvanta-cli, which must not leave it running with
// its record saying nothing of how it ended.
TEST_F(Cli, AHangUpCancelsTheTaskLikeCtrlC) {
  const std::string mark = "ORVANTA_TEST_MARK=hang-up-" + std::to_string(::getpid());
  test::ScopedEnv marked("ORVANTA_TEST_MARK", mark.substr(mark.find('=') + 1));
  test::ScopedEnv pause("ORVANTA_FAKE_INSTALL_SLEEP", "60");
  const CliRun r = run_on_terminal({"install", "claude-code"}, "Installing Claude Code...",
                                   Interrupt::HangUp);
  EXPECT_EQ(r.exit_code, 130) << r.out;
  const std::vector<pid_t> left = processes_left(mark);
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the install are still running";
  EXPECT_EQ(history()[0]["outcome"], "cancelled");
}

// Another process holds the history's lock (stuck, say): the task's start
// waits on it no longer than its bound, and SIGTERM meanwhile still ends
// orvanta-cli at once, its installer with it.
TEST_F(Cli, ASignalEndsATaskWhoseHistoryLockIsHeld) {
  test::LockHolder holder(machine.home() / ".local/state/orvanta/history.lock");
  const std::string mark = "ORVANTA_TEST_MARK=held-lock-" + std::to_string(::getpid());
  test::ScopedEnv marked("ORVANTA_TEST_MARK", mark.substr(mark.find('=') + 1));
  test::ScopedEnv pause("ORVANTA_FAKE_INSTALL_SLEEP", "60");
  auto cli = platform::spawn(platform::SpawnRequest{
      ORVANTA_CLI, {"install", "claude-code"}, platform::build_environment()});
  ASSERT_TRUE(cli) << cli.error();
  // The installer (the fixture's sleep) runs while its start waits for the lock.
  const auto installer_runs = [&] {
    for (const pid_t pid : marked_processes(mark)) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "sleep") return true;
    }
    return false;
  };
  for (int i = 0; i < 250 && !installer_runs(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(installer_runs());
  ::kill(static_cast<pid_t>(cli.value().process.id()), SIGTERM);
  const bool ended = test::process_ends(cli.value().process.id(), 2s);
  if (!ended) (void)cli.value().process.terminate();
  const auto code = cli.value().process.wait();
  EXPECT_TRUE(ended) << "orvanta-cli did not end within 2 s of SIGTERM";
  ASSERT_TRUE(code);
  EXPECT_EQ(code.value(), 130);
  const std::vector<pid_t> left = processes_left(mark);
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the install are still running";
}

TEST_F(Cli, DoctorFailsOnAnUnmetPrerequisite) {
  const CliRun fine = run({"doctor"});
  EXPECT_EQ(fine.exit_code, 0) << fine.out << fine.err;
  EXPECT_THAT(fine.out, HasSubstr("CLAUDE_API_KEY"));

  test::ScopedEnv old_node("ORVANTA_FAKE_NODE_VERSION", "v16.20.0");
  test::ScopedEnv key("CLAUDE_API_KEY", "sk-ant-abcdefghijklmnop1234");
  const CliRun old = run({"doctor"});
  EXPECT_EQ(old.exit_code, 1);
  EXPECT_TRUE(std::regex_search(old.out, std::regex(R"(Node\.js +needs 18\+ +16\.20\.0 +too old)")))
      << old.out;
  // The key is shown masked, never whole.
  EXPECT_THAT(old.out, Not(HasSubstr("sk-ant-abcdefghijklmnop1234")));
  EXPECT_TRUE(std::regex_search(old.out, std::regex(R"(CLAUDE_API_KEY +set \(sk-a.*1234\))")))
      << old.out;
}

TEST_F(Cli, UpdateAllRunsEachOfferAndFailsWhenOneFails) {
  const fs::path registry = machine.home() / "registry";
  test::FakeRegistry server(registry);
  test::ScopedEnv prefix_env("ORVANTA_FAKE_NPM_PREFIX", (machine.home() / ".local").string());
  test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.170.0", 60}, {"0.177.3", 2}});
  test::publish_npm_package(registry, "@qwen-code/qwen-code", "1.1.0", {{"1.0.0", 30}, {"1.1.0", 3}});
  for (const char* spec : {"@openai/codex@0.170.0", "@qwen-code/qwen-code@1.0.0"}) {
    ASSERT_EQ(std::system(("npm install -g " + std::string(spec) + " >/dev/null").c_str()), 0);
  }

  // The version column holds versions, not the tool's whole answer.
  const CliRun listed = run({"list"});
  EXPECT_TRUE(std::regex_search(listed.out, std::regex(R"(codex-cli +Codex CLI +installed +0\.170\.0 +0\.177\.3)")))
      << listed.out;
  EXPECT_THAT(listed.out, Not(HasSubstr("codex-cli 0.170.0")));
  {
    // Offline, "-" (no update offered) would be a claim nobody checked.
    test::ScopedEnv offline("ORVANTA_FAKE_NPM_REGISTRY_URL", "http://127.0.0.1:9/");
    const CliRun unchecked = run({"list"});
    EXPECT_EQ(unchecked.exit_code, 0);
    EXPECT_TRUE(std::regex_search(unchecked.out, std::regex(R"(codex-cli +Codex CLI +installed +0\.170\.0 +\?)")))
        << unchecked.out;
    EXPECT_TRUE(std::regex_search(unchecked.out, std::regex(R"(claude-code +Claude Code +not installed +- +-)")))
        << unchecked.out;
    EXPECT_THAT(unchecked.err, HasSubstr("Codex CLI: could not be checked: The package registry could not be reached"));
  }

  {
    test::ScopedEnv eacces("ORVANTA_FAKE_NPM_EACCES", "1");
    const CliRun failed = run({"update", "--all"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_THAT(failed.out, HasSubstr("Updating Codex CLI from 0.170.0 to 0.177.3"));
    EXPECT_THAT(failed.out, HasSubstr("Updating Qwen Code from 1.0.0 to 1.1.0"));
    EXPECT_THAT(failed.out, HasSubstr("Updated: 0. Failed: 2."));
    // The window's hint for npm's EACCES, in the terminal too.
    EXPECT_THAT(failed.err, HasSubstr("Hint: npm's global install folder is not writable (EACCES)"));
  }
  {
    // npm exits 0 and leaves 0.170.0 as it was: that is no update.
    test::ScopedEnv noop("ORVANTA_FAKE_NPM_NOOP", "1");
    const CliRun stale = run({"update", "codex-cli"});
    EXPECT_EQ(stale.exit_code, 1) << stale.out << stale.err;
    EXPECT_THAT(stale.err, HasSubstr("Codex CLI unchanged: the copy that runs is the same file at 0.170.0"));
    EXPECT_THAT(stale.err, HasSubstr("orvanta-cli doctor codex-cli"));
    const CliRun history = run({"history"});
    EXPECT_TRUE(std::regex_search(history.out, std::regex(R"(Codex CLI +update +0\.170\.0 → 0\.170\.0 +unchanged)")))
        << history.out;
  }
  const CliRun one = run({"update", "codex-cli"});
  EXPECT_EQ(one.exit_code, 0) << one.out << one.err;
  EXPECT_THAT(one.out, HasSubstr("Codex CLI updated to 0.177.3"));
  // The history and the log say what the update moved from and to.
  EXPECT_TRUE(std::regex_search(run({"history"}).out,
                                std::regex(R"(Codex CLI +update +0\.170\.0 → 0\.177\.3 +updated )")));
  const CliRun log = run({"log", "last"});
  EXPECT_EQ(log.exit_code, 0) << log.err;
  EXPECT_THAT(log.out, HasSubstr("Task: update Codex CLI\n"));
  EXPECT_THAT(log.out, HasSubstr("  Versions:   0.170.0 → 0.177.3\n"));
  EXPECT_THAT(log.out, HasSubstr("  Outcome:    updated\n"));
  const CliRun again = run({"update", "codex-cli"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("Codex CLI is up to date (0.177.3)"));
  const CliRun rest = run({"update", "--all"});
  EXPECT_EQ(rest.exit_code, 0) << rest.out << rest.err;
  EXPECT_THAT(rest.out, HasSubstr("Updated: 1. Failed: 0."));
}

TEST_F(Cli, AChosenVersionAndARollBack) {
  const fs::path registry = machine.home() / "registry";
  test::FakeRegistry server(registry);
  test::ScopedEnv prefix_env("ORVANTA_FAKE_NPM_PREFIX", (machine.home() / ".local").string());
  test::publish_npm_package(registry, "@openai/codex", "0.177.3",
                            {{"0.170.0", 60}, {"0.175.0", 20}, {"0.177.3", 2}, {"0.178.0-alpha.1", 1}},
                            {{"0.178.0-alpha.1", ">=22"}});

  const CliRun fresh = run({"install", "codex-cli", "--version", "0.175.0"});
  EXPECT_EQ(fresh.exit_code, 0) << fresh.out << fresh.err;
  EXPECT_THAT(fresh.out, HasSubstr("Installing Codex CLI 0.175.0 with npm"));
  EXPECT_THAT(fresh.out, HasSubstr("Codex CLI codex-cli 0.175.0 is installed"));

  const CliRun listed = run({"versions", "codex-cli"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  const std::vector<std::string> lines = text_lines(listed.out);
  ASSERT_EQ(lines.size(), 5u) << listed.out;
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(0\.178\.0-alpha\.1 +\d{4}-\d\d-\d\d +pre-release, needs Node\.js >=22 *)")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(0\.177\.3 +\d{4}-\d\d-\d\d *)"))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(0\.175\.0 +\d{4}-\d\d-\d\d +installed *)"))) << lines[3];

  // A refusal comes from the plan, before anything announces the task; in
  // Chinese worded from its code.
  struct Refused {
    const char* lang;
    std::vector<std::string> args;
    int exit_code;
    const char* says;
    const char* never;
  };
  const Refused refused[] = {
      {"C.UTF-8", {"install", "codex-cli", "--version", "9.9.9"}, 3,
       "Codex CLI failed: Version not found for this tool", "Installing"},
      {"C.UTF-8", {"rollback", "codex-cli"}, 1, "Codex CLI failed: No update to roll back for this tool", "Rolling"},
      {"zh_CN.UTF-8", {"install", "codex-cli", "--version", "9.9.9"}, 3, "Codex CLI 失败：此工具没有该版本", "正在"},
      {"zh_CN.UTF-8", {"rollback", "codex-cli"}, 1, "Codex CLI 失败：此工具没有可以回滚的更新", "正在"},
  };
  for (const Refused& r : refused) {
    test::ScopedEnv language_env("LANG", r.lang);
    const CliRun run_ = run(r.args);
    const std::string where = r.lang + (" " + ::testing::PrintToString(r.args));
    EXPECT_EQ(run_.exit_code, r.exit_code) << where << run_.err;
    EXPECT_THAT(run_.err, HasSubstr(r.says)) << where;
    EXPECT_THAT(run_.out + run_.err, Not(HasSubstr(r.never))) << where << run_.out;
  }

  const CliRun updated = run({"update", "codex-cli"});
  ASSERT_EQ(updated.exit_code, 0) << updated.out << updated.err;
  const CliRun back = run({"rollback", "codex-cli"});
  EXPECT_EQ(back.exit_code, 0) << back.out << back.err;
  EXPECT_THAT(back.out, HasSubstr("Rolling Codex CLI back to 0.175.0"));
  EXPECT_THAT(back.out, HasSubstr("Codex CLI rolled back to 0.175.0"));
  EXPECT_THAT(back.out, HasSubstr("Codex CLI 0.177.3 will not be offered again until you clear it: "
                                  "orvanta-cli policy codex-cli --clear-skip"));
  const CliRun policy = run({"policy", "codex-cli"});
  EXPECT_THAT(policy.out, HasSubstr("Skipped version: 0.177.3"));

  // The versions mark the one that runs and the one skipped; the list holds
  // the skipped one back, and a release too young for the policy, saying why.
  struct Held {
    const char* lang;
    std::vector<std::string> policy;  // changed first, when given
    const char* installed_mark;
    const char* skipped_mark;  // none once the skip is cleared
    const char* cell;
    const char* note;
  };
  const Held held[] = {
      {"C.UTF-8", {}, "installed", "skipped", "0.177.3 held back", "Codex CLI: 0.177.3 is skipped by its update policy\n"},
      {"zh_CN.UTF-8", {}, "已安装", "已跳过", "0.177.3（暂缓）", "Codex CLI：0.177.3 已按更新策略跳过\n"},
      {"C.UTF-8", {"--clear-skip", "--min-age-days", "7"}, "installed", nullptr, "0.177.3 held back",
       "Codex CLI: 0.177.3 is held back by the minimum release age until 20"},
      {"zh_CN.UTF-8", {}, "已安装", nullptr, "0.177.3（暂缓）", "Codex CLI：0.177.3 因最短发布天数暂缓，直到 20"},
  };
  for (const Held& h : held) {
    test::ScopedEnv language_env("LANG", h.lang);
    std::vector<std::string> change{"policy", "codex-cli"};
    change.insert(change.end(), h.policy.begin(), h.policy.end());
    if (!h.policy.empty()) {
      ASSERT_EQ(run(change).exit_code, 0);
    }
    const std::string where = h.lang + (" " + ::testing::PrintToString(h.policy));
    const std::vector<std::string> rows = text_lines(run({"versions", "codex-cli"}).out);
    ASSERT_EQ(rows.size(), 5u) << where;
    EXPECT_TRUE(std::regex_match(rows[3], std::regex(std::string(R"(0\.175\.0 +\d{4}-\d\d-\d\d +)") + h.installed_mark + " *")))
        << where << rows[3];
    EXPECT_TRUE(std::regex_match(rows[2], std::regex(std::string(R"(0\.177\.3 +\d{4}-\d\d-\d\d *)") +
                                                     (h.skipped_mark ? h.skipped_mark + std::string(" *") : ""))))
        << where << rows[2];
    const CliRun listed_now = run({"list"});
    EXPECT_EQ(listed_now.exit_code, 0) << where << listed_now.err;
    const std::vector<std::string> table = text_lines(listed_now.out);
    const auto row = std::find_if(table.begin(), table.end(),
                                  [](const std::string& l) { return l.rfind("codex-cli ", 0) == 0; });
    ASSERT_NE(row, table.end()) << where << listed_now.out;
    EXPECT_TRUE(std::regex_search(*row, std::regex(" 0\\.175\\.0 +"))) << where << *row;
    EXPECT_THAT(*row, ::testing::EndsWith(h.cell)) << where;
    EXPECT_THAT(listed_now.out, HasSubstr(h.note)) << where << listed_now.out;
  }

  test::ScopedEnv chinese("LANG", "zh_CN.UTF-8");
  const CliRun none = run({"versions", "hermes-agent"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_THAT(none.err, HasSubstr("此工具没有版本列表"));
}

// Typed in another folder, Hermes Agent's script clones into the home folder,
// where its own HERMES_HOME=$HOME/hermes-agent expects the clone; on Debian's
// system Python its pip refuses, and the hint says what to do instead.
TEST_F(Cli, TasksRunInTheHomeFolderAndPipsRefusalGetsAHint) {
  const test::TempDir elsewhere;
  const auto install_from = [&](const fs::path& folder) {
    platform::SpawnRequest r{ORVANTA_CLI, {"install", "hermes-agent"}, platform::build_environment()};
    r.folder = folder;
    auto captured = platform::run_captured(r, 120s);
    if (!captured) throw std::runtime_error(captured.error());
    return CliRun{captured.value().exit_code, captured.value().out, captured.value().err};
  };
  const CliRun plain = install_from(elsewhere.path());
  EXPECT_TRUE(fs::exists(machine.home() / "hermes-agent" / "requirements.txt")) << plain.out << plain.err;
  EXPECT_FALSE(fs::exists(elsewhere.path() / "hermes-agent"));
  EXPECT_THAT(plain.err, Not(HasSubstr("externally-managed")));

  fs::remove_all(machine.home() / "hermes-agent");
  test::ScopedEnv managed("ORVANTA_FAKE_PIP_EXTERNALLY_MANAGED", "1");
  const CliRun refused = install_from(elsewhere.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.out, HasSubstr("stderr: error: externally-managed-environment"));
  EXPECT_THAT(refused.err, HasSubstr("Hint: this Python's environment is managed by the system "
                                     "(externally-managed-environment), so pip will not install into it. "
                                     "Install into a virtual environment (python3 -m venv) or use pipx."));
  fs::remove_all(machine.home() / "hermes-agent");
  test::ScopedEnv chinese("LANG", "zh_CN.UTF-8");
  EXPECT_THAT(install_from(elsewhere.path()).err,
              HasSubstr("提示: Python 环境由系统管理 (externally-managed-environment)，pip 不能直接安装。"));
}

TEST_F(Cli, ALogFolderThatCannotBeShownIsNamed) {
  test::TempDir bin;
  bin.write("xdg-open", "#!/bin/sh\nexit 3\n", true);
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  const std::string folder = (machine.home() / ".local/state/orvanta").string();
  const CliRun failed = run({"history", "--open-folder"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_THAT(failed.err, HasSubstr("xdg-open failed with exit code 3\nThe log folder is " + folder + "\n"));
  bin.write("xdg-open", "#!/bin/sh\nexit 0\n", true);
  const CliRun opened = run({"history", "--open-folder"});
  EXPECT_EQ(opened.exit_code, 0) << opened.err;
  EXPECT_THAT(opened.out, HasSubstr("The log folder is open: " + folder));
}

// The doctor of one tool, and an uninstall that takes the method matching how
// the running copy was installed: an npm-installed Codex CLI keeps ~/.codex.
TEST_F(Cli, TheDoctorOfOneToolAndAnUninstallThatMatchesIt) {
  const fs::path registry = machine.home() / "registry";
  test::FakeRegistry server(registry);
  const fs::path prefix = machine.home() / "npm-global";
  test::ScopedEnv prefix_env("ORVANTA_FAKE_NPM_PREFIX", prefix.string());
  fs::create_directories(machine.home() / ".local/bin");
  fs::create_directories(prefix / "bin");
  test::ScopedEnv path("PATH", (machine.home() / ".local/bin").string() + ":" + (prefix / "bin").string() + ":" +
                                   std::getenv("PATH"));
  test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.170.0", 60}, {"0.177.3", 2}});
  ASSERT_EQ(std::system("npm install -g @openai/codex@0.177.3 >/dev/null"), 0);
  // An older copy put there by hand, first on the PATH: no method's own place.
  std::ofstream(machine.home() / ".local/bin/codex") << "#!/bin/sh\necho 'codex-cli 0.170.0'\n";
  fs::permissions(machine.home() / ".local/bin/codex", fs::perms::owner_all);
  const std::string script_copy = (machine.home() / ".local/bin/codex").string();

  const CliRun doctor = run({"doctor", "codex-cli"});
  EXPECT_EQ(doctor.exit_code, 0) << doctor.out << doctor.err;  // a warning is no failure
  EXPECT_TRUE(std::regex_search(doctor.out, std::regex("▶ " + script_copy + " +0\\.170\\.0 +unknown +runs")))
      << doctor.out;
  EXPECT_THAT(doctor.out, HasSubstr("warning  " + script_copy + " (0.170.0) is found first; " +
                                    (prefix / "bin/codex").string() + " (0.177.3) is not used\n"
                                    "    fix: rm '" + script_copy + "'"));
  const CliRun summary = run({"doctor"});
  EXPECT_THAT(summary.out, HasSubstr("Codex CLI: 1 warning, 1 note (orvanta-cli doctor codex-cli)"));
  {
    test::ScopedEnv chinese("LANG", "zh_CN.UTF-8");
    const CliRun zh = run({"doctor", "codex-cli"});
    EXPECT_THAT(zh.out, HasSubstr("警告  先找到的是 " + script_copy + "（0.170.0），"));
    EXPECT_THAT(zh.out, HasSubstr("修复：rm '" + script_copy + "'"));
  }

  // The npm copy alone: npm's own uninstall, and the settings stay.
  fs::remove(script_copy);
  fs::create_directories(machine.home() / ".codex");
  std::ofstream(machine.home() / ".codex/config.toml") << "model = \"x\"\n";
  const CliRun removed = run({"uninstall", "codex-cli"});
  EXPECT_EQ(removed.exit_code, 0) << removed.out << removed.err;
  EXPECT_THAT(removed.out, HasSubstr("Codex CLI: uninstall method 2 (Global npm uninstall) removes the copy "
                                     "that runs (" + (prefix / "bin/codex").string() + ", npm)"));
  EXPECT_TRUE(fs::exists(machine.home() / ".codex/config.toml"));
  EXPECT_FALSE(fs::exists(prefix / "bin/codex"));

  // Nothing runs: nothing tells which method, so none is guessed.
  const CliRun nothing = run({"uninstall", "codex-cli"});
  EXPECT_EQ(nothing.exit_code, 2);
  EXPECT_THAT(nothing.err, HasSubstr("No uninstall method of Codex CLI removes the copy that runs here; "
                                     "choose one with --method:\n  1  Remove the ~/.codex install and settings folder\n"
                                     "  2  Global npm uninstall\n"));

  // A copy that cannot run is an error: the doctor fails.
  ASSERT_EQ(std::system("npm install -g @openai/codex@0.177.3 >/dev/null"), 0);
  std::ofstream(fs::canonical(prefix / "bin/codex"), std::ios::trunc) << std::string("\x7f" "ELF\x02", 5);
  const CliRun broken = run({"doctor", "codex-cli"});
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_THAT(broken.out, HasSubstr("error  " + (prefix / "bin/codex").string() + " cannot run\n"
                                    "    fix: npm install -g @openai/codex"));
}

// The doctor's summary counts only the kinds it found, each in its own word:
// one of a kind is singular in English, and Chinese counts them all alike.
TEST_F(Cli, TheDoctorsSummaryCountsEachKindInItsWord) {
  const fs::path registry = machine.home() / "registry";
  test::FakeRegistry server(registry);
  const fs::path prefix = machine.home() / "npm-global";
  test::ScopedEnv prefix_env("ORVANTA_FAKE_NPM_PREFIX", prefix.string());
  const fs::path first = machine.home() / ".local/bin", second = machine.home() / "bin2";
  for (const fs::path& dir : {first, second, prefix / "bin"}) fs::create_directories(dir);
  test::ScopedEnv path("PATH", first.string() + ":" + second.string() + ":" + (prefix / "bin").string() + ":" +
                                   std::getenv("PATH"));
  test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.177.3", 2}});
  ASSERT_EQ(std::system("npm install -g @openai/codex@0.177.3 >/dev/null"), 0);
  const std::string works = "#!/bin/sh\necho 'codex-cli 0.170.0'\n";
  const std::string broken("\x7f" "ELF\x02", 5);
  struct Case {
    std::vector<std::pair<fs::path, std::string>> by_hand;  // copies ahead of npm's, with their content
    bool key;
    const char* en;
    const char* zh;
  };
  const Case cases[] = {
      {{{first, works}}, false, "Codex CLI: 1 warning, 1 note (orvanta-cli doctor codex-cli)\n",
       "Codex CLI：1 个警告，1 个提示（orvanta-cli doctor codex-cli）\n"},
      {{{first, works}, {second, works}}, false, "Codex CLI: 2 warnings, 1 note (", "Codex CLI：2 个警告，1 个提示（"},
      {{{first, works}}, true, "Codex CLI: 1 warning (orvanta-cli", "Codex CLI：1 个警告（orvanta-cli"},
      {{{first, broken}}, true, "Codex CLI: 1 error (orvanta-cli", "Codex CLI：1 个错误（orvanta-cli"},
      {{}, true, "Codex CLI: no problems found\n", "Codex CLI：没有发现问题\n"},
  };
  for (const Case& c : cases) {
    for (const fs::path& dir : {first, second}) fs::remove(dir / "codex");
    for (const auto& [dir, content] : c.by_hand) {
      std::ofstream(dir / "codex") << content;
      fs::permissions(dir / "codex", fs::perms::owner_all);
    }
    test::ScopedEnv key("OPENAI_API_KEY", c.key ? std::optional<std::string>("sk-test-0123456789abcdef") : std::nullopt);
    const CliRun en = run({"doctor"});
    EXPECT_THAT(en.out, HasSubstr(c.en)) << en.out;
    test::ScopedEnv chinese("LANG", "zh_CN.UTF-8");
    const CliRun zh = run({"doctor"});
    EXPECT_THAT(zh.out, HasSubstr(c.zh)) << zh.out;
  }
}

// The copies a task meets on machines as users have them: npm under a prefix
// of its own (nvm's, say) first on the PATH, a binary copied in by hand.
class CliCopies : public Cli {
 protected:
  const fs::path registry = machine.home() / "registry";
  test::FakeRegistry server{registry};
  // npm's own prefix, and another one that a terminal finds first.
  test::ScopedEnv own_prefix{"ORVANTA_FAKE_NPM_PREFIX", (machine.home() / ".npm-global").string()};
  const fs::path second = machine.home() / "nvm";
  const fs::path by_hand = machine.home() / ".local/bin";
  test::ScopedEnv path{"PATH", (second / "bin").string() + ":" + by_hand.string() + ":" + std::getenv("PATH")};
  const fs::path npm_log = machine.home() / "npm.log";
  test::ScopedEnv log{"ORVANTA_FAKE_NPM_LOG", npm_log.string()};
  const fs::path settings = machine.home() / ".codex/config.toml";

  CliCopies() {
    fs::create_directories(second / "bin");
    fs::create_directories(by_hand);
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "model = \"x\"\n";
  }

  // Into the second prefix, as npm does there; then the log starts afresh.
  void npm_install_second(const std::string& spec) {
    const std::string command = "npm_config_prefix='" + second.string() + "' npm install -g " + spec + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::remove(npm_log);
  }

  std::string npm_calls() const {
    std::ifstream in(npm_log);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

// An uninstall without --method takes only a method that removes the copy
// that runs, and never one that deletes the settings while that copy stays.
TEST_F(CliCopies, AnUninstallWithoutAMethodRemovesTheCopyThatRunsOrRefuses) {
  test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.177.3", 2}});
  struct Case {
    const char* what;
    bool npm_copy;  // else a binary copied into ~/.local/bin by hand
    int exit_code;
    const char* says;
    bool copy_left;
  };
  const Case cases[] = {
      {"an npm copy under a second prefix", true, 0, "Codex CLI is uninstalled", false},
      {"a binary copied by hand", false, 2,
       "No uninstall method of Codex CLI removes the copy that runs here; choose one with --method:\n"
       "  1  Remove the ~/.codex install and settings folder\n  2  Global npm uninstall\n",
       true},
  };
  for (const Case& c : cases) {
    fs::path copy = by_hand / "codex";
    if (c.npm_copy) {
      npm_install_second("@openai/codex@0.177.3");
      copy = second / "bin/codex";
    } else {
      std::ofstream(copy) << "#!/bin/sh\necho 'codex-cli 0.170.0'\n";
      fs::permissions(copy, fs::perms::owner_all);
    }
    const CliRun r = run({"uninstall", "codex-cli"});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says)) << c.what;
    EXPECT_EQ(fs::exists(copy), c.copy_left) << c.what;
    EXPECT_TRUE(fs::exists(settings)) << c.what;
    // npm removed the copy in its own prefix, told where by the task.
    EXPECT_EQ(npm_calls(), c.npm_copy ? "uninstall -g @openai/codex\n" : "") << c.what;
    fs::remove(copy);
    fs::remove(npm_log);
  }
}

// The vendor's script is bash -c "$(curl …)": with the download failing,
// bash runs nothing and exits 0. The copy npm put there still runs as it did.
TEST_F(CliCopies, AVendorScriptThatDownloadedNothingLeavesTheToolUnchanged) {
  test::publish_npm_package(registry, "@qwen-code/qwen-code", "0.15.10", {{"0.15.10", 5}});
  npm_install_second("@qwen-code/qwen-code@0.15.10");
  test::ScopedEnv offline("ORVANTA_FAKE_CURL_FAIL", "6");
  const CliRun r = run({"install", "qwen-code"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("stderr: curl: (6) Could not resolve host"));
  EXPECT_THAT(r.err, HasSubstr("Warning: the method works on a script copy; the copy that runs is " +
                               (second / "bin/qwen").string() + " (npm); use --method 2"));
  EXPECT_THAT(r.err, HasSubstr("Qwen Code unchanged: the copy that runs is the same file at 0.15.10"));
  EXPECT_THAT(r.err, HasSubstr("orvanta-cli doctor qwen-code"));
  EXPECT_THAT(r.err, HasSubstr("Hint: the vendor's download host could not be reached; npm's method installs "
                               "from npm's registry instead: orvanta-cli install qwen-code --method 2"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("is installed")));
  const json record = history()[0];
  EXPECT_EQ(record["verdict"], "unchanged");
  EXPECT_EQ(record["hints"], json::array({"vendor_unreachable"}));

  test::ScopedEnv chinese("LANG", "zh_CN.UTF-8");
  const CliRun zh = run({"install", "qwen-code"});
  EXPECT_EQ(zh.exit_code, 1);
  EXPECT_THAT(zh.err, HasSubstr("Qwen Code 未改变：正在运行的副本仍是同一个文件，版本 0.15.10"));
  EXPECT_THAT(zh.err, HasSubstr("提示: 无法连接厂商的下载服务器；npm 方法改从 npm 仓库安装：orvanta-cli install qwen-code --method 2"));
}

// What a dry run prints is the plan the task would run, and nothing changes:
// npm is asked about versions and its prefix, never to install or remove.
TEST_F(CliCopies, ADryRunPrintsThePlanAndChangesNothing) {
  test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.170.0", 60}, {"0.175.0", 20}, {"0.177.3", 2}});
  npm_install_second("@openai/codex@0.170.0");
  // An update to roll back: from 0.170.0 to 0.175.0, in the second prefix.
  const CliRun chosen = run({"install", "codex-cli", "--version", "0.175.0"});
  ASSERT_EQ(chosen.exit_code, 0) << chosen.out << chosen.err;
  EXPECT_THAT(chosen.out, HasSubstr("Codex CLI updated to 0.175.0"));
  const std::string copy = (second / "bin/codex").string();
  const std::size_t records = history().size();
  fs::remove(npm_log);

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;
  };
  const std::string runs = "Runs now:    " + copy + " (npm, 0.175.0)";
  const std::string sets = "Sets:        npm_config_prefix=" + second.string();
  const Case cases[] = {
      {{"install", "codex-cli", "--method", "2"},
       {"Plan: update Codex CLI", runs, "Version:     0.177.3", "Method:      2 (Global npm install)",
        "npm install -g @openai/codex@latest", sets, "Expected:    updated"}},
      {{"install", "codex-cli", "--version", "0.170.0"},
       {"Plan: downgrade Codex CLI", "npm install -g @openai/codex@0.170.0", sets, "Expected:    downgraded"}},
      {{"update", "codex-cli"}, {"Plan: update Codex CLI", "npm install -g @openai/codex@0.177.3", sets}},
      {{"update", "--all"}, {"Plan: update Codex CLI", "npm install -g @openai/codex@0.177.3", sets}},
      {{"uninstall", "codex-cli"},
       {"Plan: uninstall Codex CLI", runs, "Acts on:     " + copy + " (npm)", "npm uninstall -g @openai/codex",
        sets, "Expected:    uninstalled"}},
      {{"rollback", "codex-cli"},
       {"Plan: rollback Codex CLI", "Version:     0.170.0", sets, "Expected:    rolled back"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--dry-run");
    const std::string where = ::testing::PrintToString(args);
    const CliRun r = run(args);
    EXPECT_EQ(r.exit_code, 0) << where << "\n" << r.out << r.err;
    for (const std::string& line : c.says) EXPECT_THAT(r.out, HasSubstr(line)) << where;
    EXPECT_THAT(r.out, HasSubstr("Nothing was changed (--dry-run)."));

    // --json: the plan as orvanta-headless answers plan_task, and no task.
    args.insert(args.begin(), "--json");
    const CliRun j = run(args);
    EXPECT_EQ(j.exit_code, 0) << where << j.err;
    bool planned = false;
    for (const std::string& line : text_lines(j.out)) {
      const json value = json::parse(line);
      EXPECT_FALSE(value.contains("event")) << line;
      if (value.contains("ok") && value["ok"].is_object() && value["ok"].contains("expected")) {
        planned = true;
        EXPECT_EQ(value["ok"]["env"]["npm_config_prefix"], second.string()) << line;
        EXPECT_EQ(value["ok"]["running"]["path"], copy) << line;
      }
    }
    EXPECT_TRUE(planned) << where << j.out;
  }
  for (const std::string& call : text_lines(npm_calls())) {
    EXPECT_THAT(call, Not(::testing::StartsWith("install"))) << call;
    EXPECT_THAT(call, Not(::testing::StartsWith("uninstall"))) << call;
  }
  EXPECT_EQ(history().size(), records);
  EXPECT_THAT(run({"verify", "codex-cli"}).out, HasSubstr("codex-cli 0.175.0"));
}

// On a Node.js older than the newest version needs, a plain npm install
// takes the newest that runs here and says so; a chosen version is installed
// as chosen, with the same warning.
TEST_F(CliCopies, AnInstallOnAnOldNodeSaysWhatItInstalls) {
  test::publish_npm_package(registry, "@qwen-code/qwen-code", "0.24.4", {{"0.15.10", 30}, {"0.24.4", 2}},
                            {{"0.24.4", ">=22.0.0"}});
  test::ScopedEnv node("ORVANTA_FAKE_NODE_VERSION", "v20.20.2");
  test::ScopedEnv prefix("ORVANTA_FAKE_NPM_PREFIX", second.string());  // on the PATH
  const char* warning = "Warning: 0.24.4 needs Node.js >=22.0.0 and this machine has 20.20.2";
  const struct {
    std::vector<std::string> args;
    std::string says;
    const char* version;
  } cases[] = {
      {{"install", "qwen-code", "--method", "2"},
       std::string(warning) + ": installing 0.15.10, the newest that runs here", "0.15.10"},
      {{"install", "qwen-code", "--version", "0.24.4"}, std::string(warning) + "\n", "0.24.4"},
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    const std::string where = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_code, 0) << where << "\n" << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << where;
    EXPECT_THAT(run({"verify", "qwen-code"}).out, HasSubstr(c.version)) << where;
  }
}

// Each verdict worded in the task's own kind, and the status that follows
// from the verdict alone.
TEST_F(CliCopies, EachOutcomeIsWordedFromTheVerdict) {
  test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.170.0", 60}, {"0.177.3", 2}});
  const fs::path own = machine.home() / ".npm-global";
  test::ScopedEnv path_after("PATH", by_hand.string() + ":" + (own / "bin").string() + ":" + std::getenv("PATH"));
  const fs::path hand_copy = by_hand / "codex";
  std::ofstream(hand_copy) << "#!/bin/sh\necho 'codex-cli 0.170.0'\n";
  fs::permissions(hand_copy, fs::perms::owner_all);
  struct Case {
    std::vector<std::string> args;
    bool hand_copy_first;  // the copy by hand runs before npm's own prefix
    int exit_code;
    std::string says;
    const char* verdict;
  };
  const Case cases[] = {
      {{"install", "codex-cli", "--method", "2"}, true, 1,
       "Codex CLI: a copy was put in place, but " + hand_copy.string() + " (0.170.0) still runs first", "hidden"},
      {{"install", "codex-cli", "--version", "0.170.0"}, false, 0, "Codex CLI downgraded to 0.170.0", "downgraded"},
      {{"install", "codex-cli", "--version", "0.170.0"}, false, 0, "Codex CLI reinstalled at 0.170.0", "reinstalled"},
      {{"update", "codex-cli"}, false, 0, "Codex CLI updated to 0.177.3", "updated"},
  };
  for (const Case& c : cases) {
    if (!c.hand_copy_first) fs::remove(hand_copy);
    const CliRun r = run(c.args);
    const std::string where = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << where << "\n" << r.out << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says)) << where;
    EXPECT_EQ(history()[0]["verdict"], c.verdict) << where;
    // Only what changed nothing that runs points to the doctor.
    EXPECT_EQ(r.err.find("orvanta-cli doctor codex-cli") != std::string::npos, c.exit_code != 0) << where;
  }
}

// One task per tool at a time: a second one is refused while the first runs.
TEST_F(Cli, ASecondTaskForABusyToolIsRefused) {
  const fs::path gate = machine.home() / "gate";
  test::ScopedEnv gated("ORVANTA_FAKE_INSTALL_GATE", gate.string());
  CliRun first;
  std::thread running([&first] { first = run({"install", "claude-code"}); });
  bool started = false;
  for (int i = 0; i < 600 && !started; ++i) {
    const json records = history();
    started = !records.empty() && records[0]["outcome"] == "running";
    if (!started) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(started) << "the first install never started";
  const struct {
    const char* lang;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"C.UTF-8", {"install", "claude-code"}, "Claude Code failed: A task for this tool is already running"},
      {"C.UTF-8", {"uninstall", "claude-code", "--method", "1"}, "A task for this tool is already running"},
      {"zh_CN.UTF-8", {"install", "claude-code"}, "Claude Code 失败：此工具已有任务在运行"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv language_env("LANG", c.lang);
    const CliRun second = run(c.args);
    EXPECT_EQ(second.exit_code, 1) << second.out << second.err;
    EXPECT_THAT(second.err, HasSubstr(c.says));
  }
  std::ofstream(gate) << "";
  running.join();
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_THAT(first.out, HasSubstr("Claude Code 2.0.14 (Claude Code) is installed"));
}

// A tool whose probe cannot finish (here one that floods its output) was not
// checked: `list` must not call it "not installed", and says why.
TEST_F(Cli, AToolThatCouldNotBeCheckedIsNotCalledAbsent) {
  const fs::path bin = machine.home() / ".local/bin";
  fs::create_directories(bin);
  std::ofstream(bin / "claude") << "#!/bin/sh\nexec yes '2.1.0 (Claude Code)'\n";
  fs::permissions(bin / "claude", fs::perms::owner_all);
  const CliRun listed = run({"list"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_TRUE(std::regex_search(listed.out, std::regex(R"(claude-code +Claude Code +not checked +- )")))
      << listed.out;
  EXPECT_THAT(listed.err, HasSubstr("Claude Code: could not be checked: Command wrote more than 1 MB of output"));
}

// What a terminal user reads before choosing --method is the script the task
// then runs, as its record in the history keeps it.
TEST_F(Cli, ShowPrintsTheScriptThatInstallRuns) {
  const CliRun shown = run({"show", "claude-code"});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("Uninstall method 1 (bash): "));
  const std::vector<std::string> lines = text_lines(shown.out);
  for (int number : {1, 2}) {
    const std::string heading = "Install method " + std::to_string(number) + " (bash): ";
    auto line = std::find_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(heading, 0) == 0; });
    ASSERT_NE(line, lines.end()) << shown.out;
    std::string script;
    for (++line; line != lines.end() && line->rfind("    ", 0) == 0; ++line) {
      script += (script.empty() ? "" : "\n") + line->substr(4);
    }
    const CliRun installed = run({"install", "claude-code", "--method", std::to_string(number)});
    EXPECT_EQ(history()[0]["script"], script) << installed.out << installed.err;
  }
  // Scripts read the window's own record of the tool.
  const CliRun json_mode = run({"--json", "show", "claude-code"});
  const json tools = json::parse(text_lines(json_mode.out).at(0))["ok"];
  ASSERT_TRUE(tools.is_array());
  EXPECT_EQ(tools.at(0)["id"], "claude-code");
  // In the terminal's language (English here), as the text view prints it.
  EXPECT_EQ(tools.at(0)["description"], find_tool(build_catalog(Language::En), "claude-code")->description);
  EXPECT_THAT(shown.out, HasSubstr(find_tool(build_catalog(Language::En), "claude-code")->description));
}

TEST_F(Cli, SettingsAndPoliciesAreTheWindowsOwn) {
  EXPECT_THAT(run({"settings"}).out, HasSubstr("Language of the window: follows the system (en)"));
  const CliRun set = run({"settings", "--language", "zh"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_THAT(set.out, HasSubstr("Language of the window: zh"));
  const CliRun json_mode = run({"--json", "settings"});
  EXPECT_EQ(json::parse(text_lines(json_mode.out).at(0))["ok"]["language"], "zh");
  EXPECT_THAT(run({"settings", "--language", "system"}).out, HasSubstr("follows the system"));

  const CliRun policy =
      run({"policy", "codex-cli", "--skip-version", "0.177.3", "--min-age-days", "7"});
  EXPECT_EQ(policy.exit_code, 0) << policy.err;
  EXPECT_THAT(policy.out, HasSubstr("Skipped version: 0.177.3"));
  EXPECT_THAT(policy.out, HasSubstr("Minimum release age: 7 days"));
  // A later change keeps what it does not name.
  const CliRun ignored = run({"policy", "codex-cli", "--ignore-updates", "true", "--clear-skip"});
  EXPECT_THAT(ignored.out, HasSubstr("Skipped version: none"));
  EXPECT_THAT(ignored.out, HasSubstr("Updates ignored: yes"));
  EXPECT_THAT(ignored.out, HasSubstr("Minimum release age: 7 days"));
  const CliRun shown = run({"--json", "policy", "codex-cli"});
  EXPECT_EQ(json::parse(text_lines(shown.out).at(0))["ok"],
            json::parse(R"({"skipVersion":null,"ignoreUpdates":true,"minReleaseAgeDays":7})"));
}

// Columns line up on screen when Chinese characters take two columns each.
std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xE0 ? 2 : 1;  // the table's wide characters are all three bytes long
  }
  return n;
}

TEST_F(Cli, SpeaksChineseUnderAChineseLanguage) {
  test::ScopedEnv chinese("LANG", "zh_CN.UTF-8");
  const CliRun r = run({"list"});
  EXPECT_EQ(r.exit_code, 0);
  const auto rows = text_lines(r.out);
  ASSERT_GE(rows.size(), 6u) << r.out;
  EXPECT_EQ(rows[0].rfind("工具", 0), 0u) << rows[0];
  EXPECT_THAT(rows[1], HasSubstr("未安装"));
  // The version column starts at the same screen column in every row.
  const auto version_column = [](const std::string& row, const std::string& cell) {
    return columns(row.substr(0, row.find(cell)));
  };
  const std::size_t header = version_column(rows[0], "版本");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(version_column(rows[i], " -  ") + 1, header) << rows[i];
  }
  const CliRun unknown = run({"install", "nope"});
  EXPECT_THAT(unknown.err, HasSubstr("未知工具：nope"));
  // A failure of the back end is worded from its code, not passed on in English.
  const CliRun missing = run({"log", "20260101000000000-1-1"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("未找到该记录"));
  EXPECT_THAT(missing.err, Not(HasSubstr("Record not found")));
  // --json keeps the message as the wire has it, with its code beside it.
  const CliRun as_json = run({"log", "20260101000000000-1-1", "--json"});
  EXPECT_THAT(as_json.out, HasSubstr(R"("err":"Record not found","code":"record_not_found"})"));
}

// What tools and installers print reaches the terminal with its control
// characters made visible: no title, clipboard or screen is touched, and the
// table stays aligned. --json keeps the text as it is, escaped as JSON.
TEST_F(Cli, OutsideTextReachesTheTerminalOnlyAsText) {
  const fs::path bin = machine.home() / ".local/bin";
  fs::create_directories(bin);
  std::ofstream(bin / "claude")
      << "#!/bin/sh\nprintf '\\033]0;pwned\\007\\033]52;c;ZXZpbA==\\007\\033[2J2.0.14 (Claude Code)\\n'\n";
  fs::permissions(bin / "claude", fs::perms::owner_all);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"verify", "claude-code"}}) {
    const CliRun piped = run(args);
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_THAT(piped.out, Not(HasSubstr("\x1b"))) << args[0];
    EXPECT_THAT(piped.out, Not(HasSubstr("\x07"))) << args[0];
    EXPECT_THAT(piped.out, HasSubstr("^[]0;pwned^G^[]52;c;ZXZpbA==^G^[[2J2.0.14 (Claude Code)"))
        << args[0];
  }
  // Every row keeps its columns: the update column starts where the header's does.
  const auto rows = text_lines(run({"list"}).out);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(columns(rows[1].substr(0, rows[1].rfind("  ") + 2)),
            columns(rows[0].substr(0, rows[0].find("UPDATE"))))
      << rows[1];
  const CliRun json_mode = run({"--json", "verify", "claude-code"});
  EXPECT_THAT(json_mode.out, HasSubstr(R"(\u001b]0;pwned\u0007)"));

  // An installer's colours pass on a terminal that shows colours; nothing else does.
  test::ScopedEnv say("ORVANTA_FAKE_INSTALL_SAY",
                      "\x1b[31mred\x1b[0m \x1b]0;title\x07 \x1bP+q\x1b\\ done");
  const CliRun coloured = run_on_terminal({"install", "claude-code"});
  EXPECT_THAT(coloured.out, HasSubstr("\x1b[31mred\x1b[0m ^[]0;title^G ^[P+q^[\\ done\x1b[0m"));
  const CliRun piped_install = run({"install", "claude-code"});
  EXPECT_THAT(piped_install.out, HasSubstr("^[[31mred^[[0m ^[]0;title^G ^[P+q^[\\ done\n"));
}

// An answer nobody could read is a failure: no space, a closed descriptor.
TEST_F(Cli, AFailedWriteToStandardOutputIsAFailure) {
  const struct {
    const char* what;
    const char* redirect;
    const char* args;
  } cases[] = {
      {"a full disk", "> /dev/full", "list"},
      {"a full disk, JSON", "> /dev/full", "--json list"},
      {"a closed descriptor", ">&-", "list"},
      {"a full disk during a task", "> /dev/full", "install claude-code"},
  };
  for (const auto& c : cases) {
    platform::SpawnRequest r{"sh", {"-c", std::string("exec \"$0\" ") + c.args + " " + c.redirect,
                                    ORVANTA_CLI}, platform::build_environment()};
    const auto run = platform::run_captured(r, 120s);
    ASSERT_TRUE(run) << c.what;
    EXPECT_EQ(run.value().exit_code, 1) << c.what << ": " << run.value().err;
    EXPECT_THAT(run.value().err, HasSubstr("Could not write to standard output: ")) << c.what;
  }
}

// A cancelled task's log says so rather than nothing.
TEST_F(Cli, TheLogOfACancelledTaskSaysSo) {
  test::ScopedEnv slow("ORVANTA_FAKE_INSTALL_SLEEP", "30");
  const CliRun r = run_on_terminal({"install", "claude-code"}, "Installing Claude Code...");
  EXPECT_EQ(r.exit_code, 130) << r.out;
  const CliRun history = run({"--json", "history"});
  const json records = json::parse(text_lines(history.out).at(0))["ok"];
  ASSERT_FALSE(records.empty());
  const CliRun log = run({"log", records[0]["record_id"].get<std::string>()});
  EXPECT_EQ(log.exit_code, 0) << log.err;
  EXPECT_THAT(log.out, HasSubstr("Installing Claude Code..."));
  EXPECT_THAT(log.err, HasSubstr("The task was cancelled; its log holds 1 line\n"));
  EXPECT_THAT(log.out, HasSubstr("  Exit code:  -\n  Outcome:    cancelled\n"));
}

// `log` takes the newest record as "last", and any start of an id that is
// the start of no other; it begins with what ran and how it ended. A start
// several ids share is a usage error that lists them, as an uninstall that
// cannot choose lists the methods; one that starts none is an unknown record.
TEST_F(Cli, ALogIsNamedByLastOrTheStartOfItsIdAndSaysWhatRan) {
  ASSERT_EQ(run({"install", "claude-code"}).exit_code, 0);
  ASSERT_EQ(run({"uninstall", "claude-code", "--method", "1"}).exit_code, 0);
  const json records = history();
  ASSERT_EQ(records.size(), 2u);
  const std::string newest = records[0]["record_id"], older = records[1]["record_id"];
  std::size_t shared = 0;
  while (shared < newest.size() && newest[shared] == older[shared]) ++shared;
  ASSERT_LT(shared, older.size());
  const std::string unique = older.substr(0, shared + 1), common = older.substr(0, shared);
  std::string script_lines;
  for (const std::string& line : text_lines(records[1]["script"].get<std::string>())) script_lines += "      " + line + "\n";

  struct Case {
    const char* lang;
    std::string asked;
    int exit_code;
    std::vector<std::string> out, err, never;
  };
  const Case cases[] = {
      // An uninstall moves no version.
      {"C.UTF-8", "last", 0,
       {"Task: uninstall Claude Code\n  Record:     " + newest + "\n  Method:     1 (", "  Exit code:  0\n",
        "  Outcome:    uninstalled\nOutput:\n"}, {}, {"Versions:"}},
      {"C.UTF-8", unique, 0,
       {"Task: install Claude Code\n  Record:     " + older + "\n  Method:     1 (",
        "  Script:\n" + script_lines + "  Started:    ", " UTC\n  Duration:   ", "  Outcome:    installed\n",
        "  Versions:   - → 2.0.14\nOutput:\n"}, {}, {}},
      {"C.UTF-8", common, 2, {},
       {common + " is the start of 2 records; give more of the id:\n", "  " + newest + "  ", "  " + older + "  "}, {}},
      {"C.UTF-8", "1999", 1, {}, {"Record not found"}, {}},
      {"zh_CN.UTF-8", "last", 0,
       {"任务：卸载 Claude Code\n  记录：      " + newest, "  退出码：    0\n", "  结果：      已卸载\n输出：\n"}, {}, {}},
      {"zh_CN.UTF-8", unique, 0, {"任务：安装 Claude Code\n", "  版本变化：  - → 2.0.14\n"}, {}, {}},
      {"zh_CN.UTF-8", common, 2, {}, {common + " 是 2 条记录 ID 的开头；请再多给出几位：\n"}, {}},
  };
  for (const Case& c : cases) {
    test::ScopedEnv language_env("LANG", c.lang);
    const CliRun r = run({"log", c.asked});
    const std::string where = c.lang + (" log " + c.asked);
    EXPECT_EQ(r.exit_code, c.exit_code) << where << "\n" << r.out << r.err;
    for (const std::string& text : c.out) EXPECT_THAT(r.out, HasSubstr(text)) << where;
    for (const std::string& text : c.err) EXPECT_THAT(r.err, HasSubstr(text)) << where;
    for (const std::string& text : c.never) EXPECT_THAT(r.out, Not(HasSubstr(text))) << where;
    if (c.exit_code != 0) {
      EXPECT_EQ(r.out, "") << where;
    }
  }
  // The header is the record's, and the installer's own lines follow it.
  const CliRun whole = run({"log", older});
  EXPECT_LT(whole.out.find("Output:\n"), whole.out.find("Installing Claude Code...")) << whole.out;
}

// The help's own frame speaks the terminal's language too.
TEST_F(Cli, HelpIsChineseUnderAChineseLanguage) {
  test::ScopedEnv chinese("LANG", "zh_CN.UTF-8");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"install", "--help"}}) {
    const CliRun help = run(args);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_THAT(help.out, HasSubstr("用法")) << help.out;
    EXPECT_THAT(help.out, HasSubstr("选项")) << help.out;
    EXPECT_THAT(help.out, Not(HasSubstr("Usage"))) << help.out;
    EXPECT_THAT(help.out, Not(HasSubstr("Options:"))) << help.out;
  }
}

// Each command's help says what its defaults are, as the man page does: an
// install takes the first method, an uninstall the one that removes the
// copy that runs.
TEST_F(Cli, HelpSaysHowEachDefaultIsChosen) {
  const struct {
    const char* lang;
    std::vector<std::string> args;
    std::vector<std::string> says;
    const char* never;
  } cases[] = {
      {"C.UTF-8", {"install", "--help"}, {"(default: the first for this system)"}, "removes the copy that runs"},
      {"C.UTF-8", {"uninstall", "--help"},
       {"(default: the method that removes the copy that runs, npm's in that copy's prefix for an npm copy; ",
        "when none does, the methods are listed and the exit status is 2)"},
       "the first for this system"},
      {"C.UTF-8", {"log", "--help"}, {"the start of exactly one, or last for the newest"}, "Record id, as listed"},
      {"zh_CN.UTF-8", {"install", "--help"}, {"（默认：本系统的第一个方法）"}, "移除正在运行的副本"},
      {"zh_CN.UTF-8", {"uninstall", "--help"},
       {"（默认：能移除正在运行的副本的方法，", "没有这样的方法时列出所有方法，退出码为 2）"}, "本系统的第一个方法"},
      {"zh_CN.UTF-8", {"log", "--help"}, {"或只属于一条记录的 ID 开头，或 last（最新的一条）"}, "Record"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv language_env("LANG", c.lang);
    const CliRun help = run(c.args);
    const std::string where = c.lang + (" " + ::testing::PrintToString(c.args));
    EXPECT_EQ(help.exit_code, 0) << where;
    for (const std::string& text : c.says) EXPECT_THAT(help.out, HasSubstr(text)) << where << help.out;
    EXPECT_THAT(help.out, Not(HasSubstr(c.never))) << where;
  }
}

// orvanta-headless writes its lines in batches, not one system call each.
TEST(Headless, EventsAreWrittenInBatches) {
  test::FakeMachine machine;
  // LeakSanitizer cannot run under ptrace; a sanitizer build checks leaks elsewhere.
  test::ScopedEnv no_leak_check("ASAN_OPTIONS", "detect_leaks=0");
  test::ScopedEnv lines("ORVANTA_FAKE_INSTALL_LINES", "20000");
  test::TempDir dir;
  const auto in = dir.write(
      "in.jsonl", R"({"id":1,"cmd":"start_install","args":{"toolId":"claude-code","methodIndex":0}})" "\n");
  const fs::path trace = dir.path() / "trace";
  platform::SpawnRequest r{"strace", {"-f", "-e", "trace=write", "-o", trace.string(), "sh", "-c",
                                      "exec \"$0\" < \"$1\" > /dev/null", ORVANTA_HEADLESS, in.string()},
                           platform::build_environment()};
  const auto run = platform::run_captured(r, 120s);
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run.value().exit_code, 0) << run.value().err;
  std::ifstream traced(trace);
  std::size_t to_stdout = 0;
  for (std::string line; std::getline(traced, line);) {
    if (line.find("write(1, ") != std::string::npos) ++to_stdout;
  }
  EXPECT_GT(to_stdout, 0u);
  EXPECT_LT(to_stdout, 2000u) << "writes to stdout for 20,000 lines";
}

// The login shell's environment costs one program after the shell: its own
// printf, then env in its place.
TEST(LoginShellRead, StartsOneProgramAfterTheShell) {
  test::FakeMachine machine;
  // LeakSanitizer cannot run under ptrace; a sanitizer build checks leaks elsewhere.
  test::ScopedEnv no_leak_check("ASAN_OPTIONS", "detect_leaks=0");
  test::TempDir dir;
  const fs::path trace = dir.path() / "trace";
  test::ScopedEnv shell("SHELL", "/bin/bash");
  platform::SpawnRequest r{"strace", {"-f", "-e", "trace=execve", "-o", trace.string(), ORVANTA_CLI,
                                      "settings"},
                           platform::build_environment()};
  const auto run = platform::run_captured(r, 120s);
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run.value().exit_code, 0) << run.value().err;
  std::ifstream traced(trace);
  std::vector<std::string> programs;
  for (std::string line; std::getline(traced, line);) {
    const std::size_t at = line.find("execve(\"");
    if (at == std::string::npos || line.find("= -1") != std::string::npos) continue;
    programs.push_back(line.substr(at + 8, line.find('"', at + 8) - at - 8));
  }
  EXPECT_EQ(std::count(programs.begin(), programs.end(), "/usr/bin/printf"), 0) << programs.size();
  EXPECT_EQ(std::count(programs.begin(), programs.end(), "/usr/bin/env"), 1);
}

}  // namespace
}  // namespace orvanta
