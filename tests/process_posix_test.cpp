/*
 * Runs real sh children and checks what the POSIX process layer makes of them: exit codes, the
 * environment and descriptors they receive, program lookup, process groups, termination and
 * reaping. Tests that need only the result send a script through run, which captures it under a
 * time limit; those that watch a child while it lives call spawn and read its pipes themselves. In
 * those the order counts: ids are read before the terminate, and wait comes before the checks that
 * nothing is left. Groups and descriptors are read from /proc.
 */
#include "platform/process.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta::platform {
namespace {

SpawnRequest sh(const std::string& script) {
  return SpawnRequest{"sh", {"-c", script}, build_environment()};
}

// A child that could not be run is reported here and comes back as exit code -1 with empty
// streams, so the caller's own check fails too.
Captured run(const std::string& script) {
  auto c = run_captured(sh(script), orvanta::test::kRunLimit);
  EXPECT_TRUE(c) << c.error();
  return c ? c.value() : Captured{-1, {}, {}};
}

// The iterator's own descriptor is counted as well, equally in each call, so only the difference
// between two counts means anything.
int open_fd_count() {
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
       it != std::filesystem::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

// $$ is the shell's own id, so the signal ends the very child that is waited on: 137 for signal 9,
// 143 for signal 15.
TEST(Process, ExitBySignalIs128PlusTheSignal) {
  EXPECT_EQ(run("kill -9 $$").exit_code, 128 + 9);
  EXPECT_EQ(run("kill -TERM $$").exit_code, 128 + 15);
}

TEST(Process, ChildGetsExactlyTheGivenEnvironmentAndNoOtherDescriptor) {
  SpawnRequest r{"sh", {"-c", "env; ls /proc/self/fd"}, {{"PATH", "/usr/bin:/bin"}, {"ONLY", "1"}}};
  auto c = run_captured(r, orvanta::test::kRunLimit);
  ASSERT_TRUE(c) << c.error();
  EXPECT_NE(c.value().out.find("ONLY=1\n"), std::string::npos);
  EXPECT_EQ(c.value().out.find("HOME="), std::string::npos);
  // ls sees its own stdio and the descriptor of the folder it lists, nothing else.
  const std::string fds = c.value().out.substr(c.value().out.rfind("PATH="));
  EXPECT_NE(fds.find("\n0\n1\n2\n3\n"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("\n4\n"), std::string::npos) << fds;
}

TEST(Process, ProgramIsFoundOnTheChildsPathOnly) {
  test::TempDir dir;
  dir.write("bin/only-here", "#!/bin/sh\necho found-it\n", true);
  // A folder that does not exist and an empty entry stand before the right one; neither may end
  // the search.
  SpawnRequest r{"only-here", {}, {{"PATH", "/nonexistent::" + (dir.path() / "bin").string()}}};
  auto c = run_captured(r, orvanta::test::kRunLimit);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c.value().out, "found-it\n");

  r.env["PATH"] = "/usr/bin:/bin";
  EXPECT_EQ(run_captured(r, orvanta::test::kRunLimit).error(), "program not found");
  r.env.erase("PATH");
  EXPECT_EQ(spawn(r).error(), "program not found");
}

TEST(Process, SpawnErrorsCarryTheSystemText) {
  test::TempDir dir;
  dir.write("bin/not-exec", "#!/bin/sh\necho no\n", true);
  // The file exists and may be executed, only its interpreter is missing: the failure comes from
  // the exec, so the text is the system's and not "program not found".
  dir.write("bin/bad-interp", "#!/nonexistent/shell\n", true);
  SpawnRequest r{(dir.path() / "bin/bad-interp").string(), {}, {{"PATH", "/usr/bin"}}};
  EXPECT_EQ(spawn(r).error(), "No such file or directory (os error 2)");
  const int before = open_fd_count();
  for (int i = 0; i < 50; ++i) (void)spawn(r);
  EXPECT_EQ(open_fd_count(), before) << "descriptors leaked on the error path";
}

TEST(Process, ChildRunsInItsOwnProcessGroup) {
  // Field 5 of stat is the process group. Splitting at spaces works because the command name in
  // field 2, (sh), has none.
  const Captured c = run("cut -d' ' -f5 /proc/$$/stat; echo $$");
  std::istringstream lines(c.out);
  std::string pgid, pid;
  lines >> pgid >> pid;
  EXPECT_EQ(pgid, pid);
  EXPECT_NE(std::to_string(::getpgrp()), pgid);
}

TEST(Process, TerminateEndsTheShellAndEverythingItStarted) {
  auto s = spawn(sh("sleep 300 & echo $!; sleep 300 & echo $!; wait"));
  ASSERT_TRUE(s) << s.error();
  Spawned& child = s.value();
  std::string out;
  char buf[256];
  // One read may bring only part of the two lines. Once both are there, both sleeps are known to
  // have been started.
  while (std::count(out.begin(), out.end(), '\n') < 2) {
    auto n = child.out.read(buf, sizeof buf);
    ASSERT_TRUE(n && n.value() > 0);
    out.append(buf, n.value());
  }
  std::istringstream pids(out);
  long a = 0, b = 0;
  pids >> a >> b;
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(child.process.try_wait().state, ChildProcess::State::Running);
  ASSERT_TRUE(child.process.terminate());
  auto code = child.process.wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(code.value(), 128 + SIGKILL);
  // Orphans are reaped by init; give it a moment, then none may still run.
  for (long pid : {a, b}) EXPECT_TRUE(test::process_ends(pid, std::chrono::seconds(2))) << pid;
  // Both pipes reach their end once every holder is gone.
  while (true) {
    auto n = child.out.read(buf, sizeof buf);
    ASSERT_TRUE(n);
    if (n.value() == 0) break;
  }
  // A reaped child is never signalled again: its id may belong to another process.
  EXPECT_TRUE(child.process.terminate());
}

TEST(Process, TryWaitReapsOnceAndKeepsTheCode) {
  auto s = spawn(sh("exit 7"));
  ASSERT_TRUE(s);
  ChildProcess& p = s.value().process;
  ChildProcess::Poll poll{ChildProcess::State::Running, 0, {}};
  // At most 500 polls of 10 ms, about five seconds: a child that never ends fails the assertion
  // below instead of hanging the test.
  for (int i = 0; i < 500 && poll.state == ChildProcess::State::Running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    poll = p.try_wait();
  }
  ASSERT_EQ(poll.state, ChildProcess::State::Exited);
  EXPECT_EQ(poll.exit_code, 7);
  // The system hands out an exit status once, so this answer and the next must come from the code
  // kept by the first.
  EXPECT_EQ(p.try_wait().exit_code, 7);
  EXPECT_EQ(p.wait().value(), 7);
  // Reaped, not left a zombie: its id names no process any more.
  EXPECT_EQ(::kill(static_cast<pid_t>(p.id()), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, OsErrorText) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(1), "Operation not permitted (os error 1)");
}

TEST(Process, ShellTable) {
  ASSERT_TRUE(shell_request("bash", "echo hi"));
  EXPECT_EQ(shell_request("bash", "echo hi")->program, "bash");
  // A failing stage fails the pipeline in either shell, with its own code.
  const struct {
    // In "true | (exit 22) | cat" the last stage succeeds, yet 22 is expected. In "false | true;
    // echo next" the failed pipeline does not stop the script, and echo's 0 is the result.
    const char* script;
    int code;
  } pipelines[] = {{"(exit 6) | cat", 6}, {"true | (exit 22) | cat", 22}, {"echo a | cat", 0},
                   {"false | true; echo next", 0}};
  for (const char* shell : {"bash", "sh"}) {
    for (const auto& p : pipelines) {
      const auto run = run_captured(*shell_request(shell, p.script), orvanta::test::kRunLimit);
      ASSERT_TRUE(run) << run.error();
      EXPECT_EQ(run.value().exit_code, p.code) << shell << ": " << p.script;
    }
  }
  for (const char* refused : {"pwsh", "cmd", "Bash", "", "zsh"}) {
    EXPECT_FALSE(shell_request(refused, "x")) << refused;
  }
}

}  // namespace
}  // namespace orvanta::platform
