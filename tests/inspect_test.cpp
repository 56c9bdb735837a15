/*
 * Checks how a program's raw output becomes a version, a prerequisite verdict or an install
 * result. The first tests feed literal strings and exit codes straight to the parsing and judging
 * functions; the RealPrograms tests run shell scripts found through PATH and follow the same path
 * from end to end. Most results are compared as serialized JSON, so field order and the difference
 * between null and an empty string are part of what is checked.
 */
#include "core/inspect/inspect.hpp"
#include "protocol/codec.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Only the first line counts, so a version on the second line gives nothing. One lowercase "v" is
// dropped ("vv2" gives "v2"), while "V1.0" and "python 3.1" stay whole because prefixes match by
// case. Trimming comes before the prefix match: "Python\n" has no space left after the word and is
// returned as it is. An invalid byte becomes U+FFFD, which then keeps the "v" behind it from being
// a prefix.
TEST(Probe, Normalisation) {
  const struct {
    const char* out;
    std::optional<std::string> version;
  } cases[] = {
      {"v20.11.0\n", "20.11.0"},
      {"v18.19.0\r\n", "18.19.0"},
      {"Python 3.12.1\n", "3.12.1"},
      {"git version 2.43.0.windows.1\n", "2.43.0.windows.1"},
      {"1.2.3", "1.2.3"},
      {"  v1.0  \n", "1.0"},
      {"v\n", std::nullopt},
      {"\nv20.0.0\n", std::nullopt},
      {"", std::nullopt},
      {"   \n", std::nullopt},
      {"Python\n", "Python"},
      {"python 3.1\n", "python 3.1"},
      {"tool version   \n", "tool version"},
      {"my version  9.9 beta\nmore\n", "9.9 beta"},
      {"V1.0", "V1.0"},
      {"vv2", "v2"},
      {"\xFFv1", "\uFFFDv1"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_version_output(c.out), c.version) << c.out;
}

TEST(Prerequisites, VersionVerdicts) {
  EXPECT_TRUE(node_satisfied("20.11.0"));
  EXPECT_TRUE(node_satisfied("18"));
  EXPECT_TRUE(node_satisfied("+18.0"));
  EXPECT_FALSE(node_satisfied("16.20.2"));
  EXPECT_FALSE(node_satisfied("x18"));
  EXPECT_FALSE(node_satisfied(std::nullopt));
  // Each version is tried against 3.9 and 2.30, part by part as numbers: "2.3" fails 2.30 because
  // 3 is below 30, while "2.030" passes. A missing minor part counts as 0, so "3" fails 3.9 but
  // passes 2.30 on its major part alone. An unreadable part is also 0, which fails "2.30rc1".
  const struct {
    const char* version;
    bool python, git;
  } cases[] = {
      {"3.12.1", true, true},   {"3.8.10", false, true}, {"4.0", true, true},
      {"3.9", true, true},      {"3", false, true},      {"2.43.0.windows.1", false, true},
      {"2.29.2", false, false}, {"2.30", false, true},   {"2.3", false, false},
      {"2.030", false, true},   {"2.30rc1", false, false}, {"", false, false},
      {"99999999999999999999.1", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(major_minor_satisfied(c.version, 3, 9), c.python) << "python " << c.version;
    EXPECT_EQ(major_minor_satisfied(c.version, 2, 30), c.git) << "git " << c.version;
  }
  EXPECT_FALSE(major_minor_satisfied(std::nullopt, 2, 30));
  // The largest unsigned 64-bit value is still read; one more overflows and gives 0 rather than
  // wrapping or clamping.
  EXPECT_EQ(read_version_number("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(read_version_number("18446744073709551616"), 0u);
  // One leading plus is allowed, then digits to the very end: a trailing space or a second sign
  // makes the whole text 0.
  for (const char* zero : {"", "+", "-", "-1", "1 ", "+-1"}) EXPECT_EQ(read_version_number(zero), 0u);
}

// Wraps the values as a command that did run and exit; a command that could not start is an Err
// instead and is built by hand in the test below.
ordered_json judge(int code, std::string out, std::string err) {
  return to_json(judge_verification(Result<platform::Captured>(platform::Captured{code, out, err})));
}

TEST(Verify, Judgement) {
  EXPECT_EQ(judge(0, "2.0.14 (Claude Code)\n", "").dump(),
            R"x({"installed":true,"version":"2.0.14 (Claude Code)","error":null,"timed_out":false})x");
  // Exit code 0 alone decides that the tool is installed. The version comes from stdout only, so
  // empty stdout gives null even with a version on stderr, whereas an empty first line gives an
  // empty string.
  EXPECT_EQ(judge(0, "", "v1.0\n").dump(), R"({"installed":true,"version":null,"error":null,"timed_out":false})");
  EXPECT_EQ(judge(0, "\n1.0\n", "").dump(), R"({"installed":true,"version":"","error":null,"timed_out":false})");
  EXPECT_EQ(judge(0, "v1.0\r\nmore", "").dump(),
            R"({"installed":true,"version":"v1.0","error":null,"timed_out":false})");
  EXPECT_EQ(judge(1, "", "").dump(), R"({"installed":false,"version":null,"error":"exit=1","timed_out":false})");
  EXPECT_EQ(judge(-1073741819, "", "").dump(),
            R"({"installed":false,"version":null,"error":"exit=-1073741819","timed_out":false})");
  // Both streams are trimmed at their ends but keep inner line breaks, and stderr is put before
  // stdout. A stream with only white space is left out, as the next case shows.
  EXPECT_EQ(judge(2, " partial \n", "\n error one\nerror two \n").dump(),
            R"({"installed":false,"version":null,"error":"exit=2 | stderr: error one\nerror two | stdout: partial","timed_out":false})");
  EXPECT_EQ(judge(3, "out", "  \n").dump(),
            R"({"installed":false,"version":null,"error":"exit=3 | stdout: out","timed_out":false})");
  EXPECT_EQ(to_json(judge_verification(Result<platform::Captured>(Err{ErrorCode::ProgramNotFound, "program not found"}))).dump(),
            R"({"installed":false,"version":null,"error":"Command failed: program not found","timed_out":false})");
}

class RealPrograms : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  test::TempDir bin;
  // A script written here hides a fixture program of the same name, since this folder is searched
  // first.
  void tool(const std::string& name, const std::string& body) {
    bin.write(name, "#!/bin/sh\n" + body + "\n", true);
  }
  // Puts the folder of this test's programs first on the child's PATH.
  test::ScopedEnv path{"PATH", ""};
  // Runs after the members are constructed, so this value replaces the empty PATH set by the
  // member above.
  void SetUp() override {
    ::setenv("PATH", (bin.path().string() + ":" + (test::fixtures_dir() / "bin").string() +
                      ":/usr/bin:/bin").c_str(), 1);
  }
};

TEST_F(RealPrograms, PrerequisitesFromFixtures) {
  EXPECT_EQ(to_json(check_prerequisites()).dump(),
            R"([{"name":"Node.js","required":"18+","found":"20.11.0","satisfied":true},)"
            R"({"name":"Python","required":"3.9+","found":"3.12.1","satisfied":true},)"
            R"({"name":"Git","required":"2.30+","found":"2.43.0","satisfied":true}])");
  EXPECT_EQ(to_json(get_env_info()).dump(),
            R"({"os_type":"linux","node_version":"20.11.0","python_version":"3.12.1","git_version":"2.43.0"})");
}

// The fallback depends on python3 giving no version, not on the version being too old: 3.8.10 from
// python is reported as found and still fails 3.9.
TEST_F(RealPrograms, PythonFallsBackWhenPython3GivesNothing) {
  tool("python3", "echo 'Python 3.11.0' >&2");  // version on stderr only counts as nothing
  tool("python", "echo 'Python 3.8.10'");
  tool("node", "echo v16.20.2; exit 1");          // a version with a failure status still counts
  tool("git", "echo; echo 'git version 2.45.0'");  // first line empty: nothing
  const ordered_json rows = to_json(check_prerequisites());
  EXPECT_EQ(rows[0]["found"], "16.20.2");
  EXPECT_EQ(rows[0]["satisfied"], false);
  EXPECT_EQ(rows[1]["found"], "3.8.10");
  EXPECT_EQ(rows[1]["satisfied"], false);
  EXPECT_EQ(rows[2]["found"], nullptr);
  EXPECT_EQ(rows[2]["satisfied"], false);
}

// Unlike the prerequisite probes, verification keeps the whole first line as the version, so
// "(Claude Code)" stays. Each tool ends differently, and one failing leaves the results of the
// others unchanged.
TEST_F(RealPrograms, VerifyRunsTheToolsOwnProgram) {
  tool("claude", "echo '2.0.14 (Claude Code)'");
  tool("codex", "echo 'codex-cli 0.46.0' >&2");
  tool("qwen", "echo; echo 0.1.0");
  tool("opencode", "exit 4");
  tool("hermes", "printf 'Traceback:\\n  boom\\n' >&2; echo partial; exit 1");
  const ordered_json all = to_json(verify_all_tools());
  EXPECT_EQ(all.dump(),
            R"x([["claude-code",{"installed":true,"version":"2.0.14 (Claude Code)","error":null,"timed_out":false}],)x"
            R"(["codex-cli",{"installed":true,"version":null,"error":null,"timed_out":false}],)"
            R"(["qwen-code",{"installed":true,"version":"","error":null,"timed_out":false}],)"
            R"(["opencode",{"installed":false,"version":null,"error":"exit=4","timed_out":false}],)"
            R"(["hermes-agent",{"installed":false,"version":null,"error":"exit=1 | stderr: Traceback:\n  boom | stdout: partial","timed_out":false}]])");
  // Tool ids match by case, so this one is unknown although a working claude script is on PATH.
  EXPECT_EQ(to_json(verify_install("Claude-Code")).dump(),
            R"({"installed":false,"version":null,"error":"Tool not found","timed_out":false})");
}

// With no script written for it, opencode cannot be started, and that comes back as an ordinary
// result with an error. Missing programs do not shorten the full list either: it keeps its five
// rows, with hermes-agent last.
TEST_F(RealPrograms, VerifyOfAMissingProgram) {
  EXPECT_EQ(to_json(verify_install("opencode")).dump(),
            R"({"installed":false,"version":null,"error":"Command failed: program not found","timed_out":false})");
  const ordered_json all = to_json(verify_all_tools());
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[4][0], "hermes-agent");
}

}  // namespace
}  // namespace orvanta
