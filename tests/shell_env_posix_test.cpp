// The user's stored environment on POSIX: the environment.d folder.
#include "platform/shell_env.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta::platform {
namespace {

// GoogleTest builds a new fixture for each test, so files written by one test are not seen by the
// next. The machine is set up before the test body runs, and HOME is its home folder by then.
class UserEnvironment : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  std::filesystem::path conf_dir() const { return machine.home() / ".config" / "environment.d"; }
  // The folder is made on the first write, so a test that writes nothing runs without it. The
  // stream is a temporary that closes at the end of its statement, so the text is in the file
  // before build_environment reads it.
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(conf_dir());
    std::ofstream(conf_dir() / name) << text;
  }
};

TEST_F(UserEnvironment, ReadsFilesInNameOrderAndSkipsMalformedLines) {
  test::ScopedEnv base("ORVANTA_BASE", "/opt/base");
  // Written before 10-first.conf, so that "second" can win by name order but not by order of
  // creation.
  write("20-second.conf", "ORVANTA_A=second\n");
  write("10-first.conf",
        "# comment\n"
        "\n"
        "ORVANTA_A=first\n"
        "this line has no equals sign\n"
        "1BAD=skipped\n"
        "ORVANTA_B = spaced \n"
        "ORVANTA_C=\"quoted value\"\n"
        "ORVANTA_D=${ORVANTA_BASE}/bin:$ORVANTA_BASE/lib:$NOT_SET_ANYWHERE:$:${broken\n"
        "ORVANTA_E=$ORVANTA_A\n"
        "ORVANTA_F=line with CR\r\n");
  write("30-ignored.txt", "ORVANTA_A=not a conf file\n");
  const Environment env = build_environment();
  EXPECT_EQ(env.at("ORVANTA_A"), "second");
  EXPECT_EQ(env.at("ORVANTA_B"), "spaced");
  EXPECT_EQ(env.at("ORVANTA_C"), "quoted value");
  // Both spellings of the reference give /opt/base and the unset name gives nothing, which leaves
  // "::". A lone "$" and an unclosed "${" stay as written.
  EXPECT_EQ(env.at("ORVANTA_D"), "/opt/base/bin:/opt/base/lib::$:${broken");
  // Expansion reads the process environment, not what the files set.
  EXPECT_EQ(env.at("ORVANTA_E"), "");
  EXPECT_EQ(env.at("ORVANTA_F"), "line with CR");
  EXPECT_EQ(env.count("1BAD"), 0u);
}

TEST_F(UserEnvironment, UserPathIsMergedAndLocalBinAppended) {
  const std::string process_path = ::getenv("PATH");
  // $PATH brings back entries already known, which are dropped. /usr/bin/ is dropped as well once
  // its slash is ignored, so the expected value relies on the process PATH listing /usr/bin.
  write("60-path.conf", "PATH=/opt/tool/bin:$PATH:/usr/bin/\n");
  std::filesystem::create_directories(machine.home() / ".local" / "bin");
  const Environment env = build_environment();
  EXPECT_EQ(env.at("PATH"),
            process_path + ":/opt/tool/bin:" + (machine.home() / ".local/bin").string());
}

TEST_F(UserEnvironment, ReadAfreshOnEveryCall) {
  // This first call matters: a table cached here would lack the variable below.
  EXPECT_EQ(build_environment().count("ORVANTA_LATE"), 0u);
  write("99-late.conf", "ORVANTA_LATE=yes\n");
  EXPECT_EQ(build_environment().at("ORVANTA_LATE"), "yes");
}

TEST_F(UserEnvironment, NoPathAnywhereGivesOnlyTheUserEntries) {
  test::ScopedEnv no_path("PATH", std::nullopt);
  write("60-path.conf", "PATH=/x:/y\n");
  EXPECT_EQ(build_environment().at("PATH"), "/x:/y");
}

TEST_F(UserEnvironment, MissingStoreLeavesTheProcessEnvironment) {
  const Environment env = build_environment();
  EXPECT_EQ(env.at("HOME"), machine.home().string());
  EXPECT_EQ(env.at("PATH"), ::getenv("PATH"));
}

}  // namespace
}  // namespace orvanta::platform
