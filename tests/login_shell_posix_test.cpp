// The environment a new terminal would have: the user's login shell is run
// as a terminal runs it, its variables reach the children, and anything that
// goes wrong leaves the environment as it was.
#include "platform/login_shell_posix.hpp"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/inspect/inspect.hpp"
#include "protocol/codec.hpp"
#include "core/tasks/tasks.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

using Clock = std::chrono::steady_clock;
using platform::Environment;

// A login value replaces the one the app has, except that PATH is merged and the shell's own
// bookkeeping variables are ignored. In the PATH case /usr/bin/ adds nothing, because it names the
// same directory as /usr/bin despite its trailing slash; the two new directories follow in the
// login shell's order.
TEST(LoginEnvironment, OverlayKeepsThePathOfTheAppFirst) {
  const struct {
    const char* what;
    Environment env, login, expected;
  } cases[] = {
      {"new and changed variables take the login shell's value",
       {{"A", "1"}, {"B", "2"}},
       {{"B", "20"}, {"C", "3"}},
       {{"A", "1"}, {"B", "20"}, {"C", "3"}}},
      {"PATH: own entries first, then the login shell's new ones in order",
       {{"PATH", "/fixtures/bin:/usr/bin"}},
       {{"PATH", "/usr/local/bin:/usr/bin/:/home/u/.opencode/bin"}},
       {{"PATH", "/fixtures/bin:/usr/bin:/usr/local/bin:/home/u/.opencode/bin"}}},
      {"the shell's bookkeeping is left out",
       {{"PWD", "/app"}},
       {{"_", "/usr/bin/env"}, {"SHLVL", "2"}, {"PWD", "/home/u"}, {"OLDPWD", "/"}},
       {{"PWD", "/app"}}},
  };
  for (const auto& c : cases) {
    // The overlay changes its first argument in place, so it works on a copy of the table's
    // constant entry.
    Environment env = c.env;
    platform::overlay_login_environment(env, c.login);
    EXPECT_EQ(env, c.expected) << c.what;
  }
}

// Members are initialised in the order they are declared, and home is taken from machine, so
// machine has to stay above it.
class LoginShell : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  std::filesystem::path home = machine.home();
  test::ScopedEnv shell{"SHELL", "/bin/bash"};

  void write(const std::string& relative, const std::string& text) {
    const auto file = home / relative;
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before a shell reads it. An existing file is replaced, not appended to.
    std::ofstream(file) << text;
  }
  // A fixture opencode in ~/.opencode/bin, where its installer puts it.
  void install_opencode() {
    write(".opencode/bin/opencode", "#!/bin/sh\necho 0.15.2\n");
    std::filesystem::permissions(home / ".opencode/bin/opencode",
                                 std::filesystem::perms::owner_all);
  }
  std::optional<Environment> read(const std::string& shell, std::string* why,
                                  std::chrono::milliseconds limit = platform::kLoginShellTimeLimit) {
    // The shell starts from the environment this process has now, including what the fixture's
    // guards have set. On failure the result is empty and why holds the reason.
    return platform::read_login_environment(shell, platform::read_process_environment(), limit, why);
  }
};

// The rc files of each shell that put ~/.opencode/bin on PATH, as installers do.
TEST_F(LoginShell, EachShellsRcFilesPutTheToolOnPath) {
  const struct {
    const char* shell;
    const char* file;
    const char* text;
  } cases[] = {
      // Debian's own ~/.profile reads ~/.bashrc for bash.
      {"/bin/bash", ".bashrc", "export PATH=\"$HOME/.opencode/bin:$PATH\"\nexport FROM_RC=/bin/bash\n"},
      {"/bin/sh", ".profile", "PATH=\"$HOME/.opencode/bin:$PATH\"; export FROM_RC=/bin/sh\n"},
      {"/usr/bin/zsh", ".zshrc", "export PATH=\"$HOME/.opencode/bin:$PATH\"\nexport FROM_RC=/usr/bin/zsh\n"},
      {"/usr/bin/fish", ".config/fish/config.fish",
       "set -gx PATH $HOME/.opencode/bin $PATH\nset -gx FROM_RC /usr/bin/fish\n"},
  };
  install_opencode();
  const std::string debian_profile =
      "if [ -n \"$BASH_VERSION\" ] && [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    // A shell that is not there counts as a failure rather than a skip, but the loop goes on so
    // that the others are still tried.
    if (!std::filesystem::exists(c.shell)) {
      ADD_FAILURE() << c.shell << " is not installed (scripts/deps.sh installs it)";
      continue;
    }
    write(".profile", debian_profile);
    // For /bin/sh the file under test is .profile itself, so the Debian text is put in front of
    // the case's text instead of being lost to it. The write before this one resets .profile for
    // each case.
    write(c.file, std::string(c.file) == ".profile" ? debian_profile + c.text : c.text);
    std::string why;
    const auto env = read(c.shell, &why);
    ASSERT_TRUE(env) << why;
    EXPECT_EQ(env->at("FROM_RC"), c.shell);
    EXPECT_NE(env->at("PATH").find((home / ".opencode/bin").string()), std::string::npos);
    // Taken away so that the next shell cannot pick up this case's settings.
    std::filesystem::remove(home / c.file);
  }
}

// The output imitates what a parser might take for variables: A=B as a line, and X and Y ended by
// NUL bytes. GREETING holds a newline and has to come back whole, so a newline cannot be what
// separates one variable from the next.
TEST_F(LoginShell, WhatTheRcFilesPrintNeverReachesTheParse) {
  write(".bash_profile",
        "echo 'Welcome!'; echo 'A=B'; printf 'X\\0Y\\0' ; echo oops >&2\n"
        "export GREETING='two\nlines'\n");
  std::string why;
  const auto env = read("/bin/bash", &why);
  ASSERT_TRUE(env) << why;
  EXPECT_EQ(env->at("GREETING"), "two\nlines");
  EXPECT_EQ(env->count("A"), 0u);
  EXPECT_EQ(env->count("X"), 0u);
}

// The reasons are compared word for word. A path that does not exist and a bare name that is not
// found are told apart, and so are a shell that exits with 3 and one that exits with 0 but prints
// no environment.
TEST_F(LoginShell, FailuresLeaveNothingBehindAndSayWhy) {
  test::TempDir bin;
  const auto garbage = bin.write("garbage-shell", "#!/bin/sh\necho no environment here\n", true);
  const auto failing = bin.write("failing-shell", "#!/bin/sh\nexit 3\n", true);
  const struct {
    std::string shell;
    std::string why;
  } cases[] = {
      {"/nonexistent/shell", "No such file or directory (os error 2)"},
      {"no-such-shell", "program not found"},
      {failing.string(), "it exited with code 3"},
      {garbage.string(), "its output held no environment"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(read(c.shell, &why)) << c.shell;
    EXPECT_EQ(why, c.why) << c.shell;
  }
}

// The script records two process ids: $! is the background sleep and $$ the shell itself. The
// second sleep then holds the shell in the foreground past the limit.
TEST_F(LoginShell, AnRcThatHangsIsCutOffWithItsWholeSession) {
  const auto pids = home / "pids";
  // The sleep runs as a job of its own (set -m moves it to another process
  // group), which only ending the session reaches.
  write(".bash_profile", "set -m\nsleep 60 &\necho $! >> '" + pids.string() +
                             "'\necho $$ >> '" + pids.string() + "'\nsleep 60\n");
  std::string why;
  const auto start = Clock::now();
  EXPECT_FALSE(read("/bin/bash", &why, std::chrono::seconds(1)));
  // The limit is 1 s; the margin up to 4 s allows for a slow machine and is still far below the 60
  // s of the sleeps.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(why, "it did not finish within 1 s");
  std::ifstream in(pids);
  int seen = 0;
  for (long pid; in >> pid; ++seen) {
    EXPECT_TRUE(test::process_ends(pid, std::chrono::seconds(2))) << pid;
  }
  // Without this count, an empty or missing pids file would let the loop above pass without
  // checking a process.
  EXPECT_EQ(seen, 2);
}

TEST_F(LoginShell, AToolInstalledByATaskIsFoundRightAfterIt) {
  write(".profile", ". \"$HOME/.bashrc\"\n");
  write(".bashrc", "# the user's own\n");
  // Reads the environment before the tool exists, so the check after the task can succeed only if
  // the new PATH entry was picked up in between.
  platform::refresh_user_environment();
  EXPECT_EQ(to_json(verify_install("opencode"))["installed"], false);
  test::Harness h;
  // The export line is in single quotes, so $HOME and $PATH go into .bashrc unexpanded and are
  // resolved when a login shell reads it. Nothing in this test refreshes the environment again
  // after the script.
  ASSERT_TRUE(run_script(h.shared_app(), "opencode", "bash",
                         "mkdir -p ~/.opencode/bin && printf '#!/bin/sh\\necho 0.15.2\\n' > "
                         "~/.opencode/bin/opencode && chmod +x ~/.opencode/bin/opencode && "
                         "echo 'export PATH=$HOME/.opencode/bin:$PATH' >> ~/.bashrc",
                         1, TaskKind::Install));
  // The script's effects are looked at after this event, since the task may still be running when
  // run_script returns.
  ASSERT_TRUE(h.recorder().wait_for_event("install:complete:opencode"));
  const auto verified = to_json(verify_install("opencode"));
  EXPECT_EQ(verified["installed"], true) << verified.dump();
  EXPECT_EQ(verified["version"], "0.15.2");
}

}  // namespace
}  // namespace orvanta
