// The doctor's fixes as sh reads them: every word comes back as written.
#include <gtest/gtest.h>

#include "platform/fix_commands.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

// Each text makes a round trip through a real sh. printf %s adds no newline, so the output can be
// compared with the text directly. If the quoting let $HOME expand, `id` run or the blank split
// the path, the two would differ.
TEST(FixCommands, AShellWordReachesTheProgramAsWritten) {
  for (const std::string text : {"/home/First Last/.local/bin/codex", "/opt/it's/$HOME/`id`/x",
                                 "/tmp/a\\b;c&d|e>f*"}) {
    const std::string word = platform::shell_word(text);
    auto run = platform::run_captured(*platform::shell_request("sh", "printf %s " + word),
                                      test::kRunLimit);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run.value().out, text) << word;
  }
}

TEST(FixCommands, AreWrittenForShAndDebian) {
  EXPECT_EQ(platform::remove_file_command("/usr/local/bin/qwen"), "rm '/usr/local/bin/qwen'");
  EXPECT_EQ(platform::set_variable_command("DASHSCOPE_API_KEY"), "export DASHSCOPE_API_KEY=<your key>");
  EXPECT_EQ(platform::keep_to_user_command("/opt/x y", true), "chmod o-w '/opt/x y'");
  EXPECT_EQ(platform::install_prerequisite_command("Git"), "sudo apt-get install git");
  // "Git" has a command and "Rust" has none: nullopt, not an empty string, says that there is
  // nothing to offer.
  EXPECT_EQ(platform::install_prerequisite_command("Rust"), std::nullopt);
}

}  // namespace
}  // namespace orvanta
