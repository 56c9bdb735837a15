// Settings changed by several processes of the user at once.
#include <fstream>

#include <gtest/gtest.h>

#include "core/records/settings.hpp"
#include "headless_session.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// Two orvanta-headless processes each change their own tool's policy many
// times: every change is kept, whoever wrote last.
TEST(Settings, TwoProcessesChangingPoliciesLoseNothing) {
  test::FakeMachine machine;
  constexpr int kChanges = 300;
  std::vector<platform::Spawned> writers;
  test::TempDir inputs;
  for (const char* tool : {"claude-code", "codex-cli"}) {
    std::string requests;
    for (int i = 1; i <= kChanges; ++i) {
      requests += R"({"id":)" + std::to_string(i) +
                  R"(,"cmd":"set_update_policy","args":{"toolId":")" + tool +
                  R"(","minReleaseAgeDays":)" + std::to_string(i) + "}}\n";
    }
    const auto in = inputs.write(std::string(tool) + ".jsonl", requests);
    platform::SpawnRequest r{
        "sh",
        {"-c", "exec \"$0\" < \"$1\" > /dev/null", ORVANTA_HEADLESS, in.string()},
        platform::build_environment()};
    auto spawned = platform::spawn(r);
    ASSERT_TRUE(spawned) << spawned.error();
    writers.push_back(std::move(spawned.value()));
  }
  for (platform::Spawned& w : writers) {
    const auto code = w.process.wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(code.value(), 0);
  }
  std::ifstream in(settings_file());
  const json stored = json::parse(in);
  EXPECT_EQ(stored["claude-code"]["minReleaseAgeDays"], kChanges) << stored.dump();
  EXPECT_EQ(stored["codex-cli"]["minReleaseAgeDays"], kChanges) << stored.dump();
}

// A settings file kept elsewhere and linked into the settings folder (as a
// dotfiles repository does): a change goes to the file it leads to, and the
// link stays a link.
TEST(Settings, AChangeIsWrittenThroughALinkToItsTarget) {
  test::FakeMachine machine;
  test::TempDir dotfiles;
  const auto target = dotfiles.write("orvanta/settings.json", R"({"language":"zh"})");
  const auto link = settings_file();
  std::filesystem::create_directories(link.parent_path());
  // Relative, as `ln -s` writes it from a dotfiles checkout: through two links.
  std::filesystem::create_symlink(target, dotfiles.path() / "middle.json");
  std::filesystem::create_symlink(dotfiles.path() / "middle.json", link);
  EXPECT_EQ(chosen_language(), Language::Zh);
  ASSERT_TRUE(set_settings(Language::En));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(dotfiles.path() / "middle.json"));
  std::ifstream in(target);
  EXPECT_EQ(json::parse(in)["language"], "en");
  EXPECT_EQ(chosen_language(), Language::En);
  // Nothing else is left beside the target or the link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace orvanta
