// What a child process promises on every OS, as one table: each case runs a
// script in this OS's shell (sh on POSIX, cmd on Windows, with the orvtool
// helper where cmd has no command of its own for the job) and expects the
// same outcome from both.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include "core/catalog/app_info.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

constexpr bool kWindows = kBuildOs == OsType::Windows;

struct Script {
  const char* posix;
  const char* windows;
  const char* mine() const { return kWindows ? windows : posix; }
};

enum class Step {
  RunToTheEnd,          // exit code and both streams
  TerminateTheTree,     // the script prints a grandchild's id, then waits on it
  StartTheProgramItself,  // the script is a program name, started directly
  FloodPastTheBound       // the script writes more than a capture keeps
};

struct Case {
  const char* what;
  Step step;
  Script script;
  std::int32_t exit_code = 0;
  std::string out = {};
  std::string err = {};
  std::string spawn_error = {};
};

platform::SpawnRequest in_shell(const Script& script) {
  std::optional<platform::SpawnRequest> r =
      platform::shell_request(kWindows ? "cmd" : "sh", script.mine());
  if (!r) throw std::runtime_error("this OS has no shell for the contract");
  r->env = test::helper_environment();
  return *r;
}

// Compares without printing a megabyte when they differ.
void expect_stream(const std::string& got, const std::string& expected, const char* stream) {
  EXPECT_TRUE(got == expected) << stream << ": " << got.size() << " bytes, starting \""
                               << got.substr(0, 80) << "\"; expected " << expected.size()
                               << " bytes, starting \"" << expected.substr(0, 80) << "\"";
}

void run_to_the_end(const Case& c) {
  const Result<platform::Captured> run =
      platform::run_captured(in_shell(c.script), test::kRunLimit, std::size_t{8} << 20);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run.value().exit_code, c.exit_code);
  expect_stream(test::without_cr(run.value().out), c.out, "stdout");
  expect_stream(test::without_cr(run.value().err), c.err, "stderr");
}

void terminate_the_tree(const Case& c) {
  Result<platform::Spawned> spawned = platform::spawn(in_shell(c.script));
  ASSERT_TRUE(spawned) << spawned.error();
  platform::Spawned& child = spawned.value();
  const std::int64_t grandchild = std::stoll(test::read_line(child.out));
  ASSERT_FALSE(test::process_ends(grandchild, std::chrono::milliseconds(0)));
  EXPECT_EQ(child.process.try_wait().state, platform::ChildProcess::State::Running);
  ASSERT_TRUE(child.process.terminate());
  ASSERT_TRUE(child.process.wait());
  EXPECT_TRUE(test::process_ends(grandchild, std::chrono::seconds(5)))
      << "the grandchild " << grandchild << " outlived the terminate";
}

void start_the_program_itself(const Case& c) {
  const platform::SpawnRequest request{c.script.mine(), {"--version"}, test::helper_environment()};
  const Result<platform::Spawned> spawned = platform::spawn(request);
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error(), c.spawn_error);
  const Result<platform::Captured> run = platform::run_captured(request, test::kRunLimit);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), c.spawn_error);
}

// Killed at the bound, with everything it started, long before its time
// limit; what it wrote up to there is kept, and not much more.
void flood_past_the_bound(const Case& c) {
  const auto started = std::chrono::steady_clock::now();
  const Result<platform::Captured> run =
      platform::run_captured(in_shell(c.script), test::kRunLimit, std::size_t{1} << 20);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run.value().too_large);
  EXPECT_FALSE(run.value().timed_out);
  const std::size_t kept = run.value().out.size() + run.value().err.size();
  EXPECT_GT(kept, std::size_t{1} << 20);
  EXPECT_LT(kept, std::size_t{2} << 20);
  EXPECT_LT(std::chrono::steady_clock::now() - started, test::kRunLimit / 2);
}

const std::string kMebibyte(1 << 20, 'x');

TEST(ProcessContract, HoldsOnEveryOs) {
  const Case cases[] = {
      {"exit code 0", Step::RunToTheEnd, {"exit 0", "exit 0"}, 0},
      {"exit code 3", Step::RunToTheEnd, {"exit 3", "exit 3"}, 3},
      {"the largest code POSIX carries", Step::RunToTheEnd, {"exit 255", "exit 255"}, 255},
      {"the two streams kept apart", Step::RunToTheEnd,
       {"echo out; echo err >&2; exit 5", "echo out& echo err>&2& exit 5"}, 5, "out\n", "err\n"},
      {"more than a pipe buffer on both streams at once", Step::RunToTheEnd,
       {"x() { head -c 1048576 /dev/zero | tr '\\0' x; }; x & x >&2; wait",
        "orvtool flood 1048576"},
       0, kMebibyte, kMebibyte},
      {"standard input is the null device", Step::RunToTheEnd,
       {"echo \"$(wc -c) bytes then end of input\"", "orvtool read-stdin"}, 0,
       "0 bytes then end of input\n"},
      {"terminate ends the grandchild too", Step::TerminateTheTree,
       {"sleep 300 & echo $!; wait", "orvtool pid-then-sleep 300000"}},
      {"an output without end", Step::FloodPastTheBound, {"yes", "orvtool flood 1073741824"}},
      {"a program on no folder of the PATH", Step::StartTheProgramItself,
       {"orvanta-no-such-program", "orvanta-no-such-program"}, 0, "", "", "program not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.script.mine());
    switch (c.step) {
      case Step::RunToTheEnd:
        run_to_the_end(c);
        break;
      case Step::TerminateTheTree:
        terminate_the_tree(c);
        break;
      case Step::StartTheProgramItself:
        start_the_program_itself(c);
        break;
      case Step::FloodPastTheBound:
        flood_past_the_bound(c);
        break;
    }
  }
}

}  // namespace
}  // namespace orvanta
