// The doctor's fixes as cmd reads them: every word reaches the program as
// written, blanks, "&", parentheses and "%NAME%" included.
#include <gtest/gtest.h>

#include "platform/fix_commands.hpp"
#include "test_support_win32.hpp"

namespace orvanta {
namespace {

TEST(FixCommands, AShellWordReachesTheProgramAsWritten) {
  test::FakeMachine machine;  // PATH is set, so "%PATH%" would expand
  // The last path ends in a backslash. Under the usual Windows argument rules, a lone backslash
  // before a closing quote escapes the quote, so plain quoting would spoil that word.
  for (const std::string text : {"C:\\Users\\First Last\\AppData\\Roaming\\npm\\codex.cmd",
                                 "C:\\Tools & More (x86)\\a^b", "C:\\100%PATH%done\\%x%%",
                                 "C:\\Program Files\\"}) {
    const std::string word = platform::shell_word(text);
    auto run = platform::run_captured(
        *platform::shell_request("cmd", "\"" + test::orvtool_path() + "\" " + word), test::kRunLimit);
    ASSERT_TRUE(run) << run.error();
    // Parsing with exceptions off turns output that is not JSON into a discarded value. The
    // is_array check then fails and shows the word and the raw output.
    const nlohmann::json argv = nlohmann::json::parse(test::without_cr(run.value().out), nullptr, false);
    // argv[0] is the program, so a size of 2 proves that the blanks did not split the word.
    ASSERT_TRUE(argv.is_array() && argv.size() == 2) << word << ": " << run.value().out;
    EXPECT_EQ(argv[1], text) << word;
  }
}

TEST(FixCommands, AreWrittenForCmdAndWinget) {
  EXPECT_EQ(platform::remove_file_command("C:\\Users\\First Last\\.local\\bin\\claude.exe"),
            "del \"C:\\Users\\First Last\\.local\\bin\\claude.exe\"");
  EXPECT_EQ(platform::set_variable_command("DASHSCOPE_API_KEY"), "setx DASHSCOPE_API_KEY \"<your key>\"");
  // The same call gives a chmod line in the sh tests; here it has no command, and nullopt says so.
  EXPECT_EQ(platform::keep_to_user_command("C:\\x", true), std::nullopt);
  EXPECT_EQ(platform::user_npm_prefix_command(), std::nullopt);
  EXPECT_EQ(platform::install_prerequisite_command("Node.js"), "winget install OpenJS.NodeJS.LTS");
  EXPECT_EQ(platform::install_prerequisite_command("Rust"), std::nullopt);
}

}  // namespace
}  // namespace orvanta
