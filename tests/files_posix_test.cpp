#include "platform/files.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

TEST(SettingsFolder, FromXdgConfigHomeElseHome) {
  const struct {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string folder;
  } cases[] = {
      {"/x/config", "/home/u", "/x/config/orvanta"},
      {"relative/config", "/home/u", "/home/u/.config/orvanta"},  // only an absolute one counts
      {"", "/home/u", "/home/u/.config/orvanta"},
      {std::nullopt, "/home/u", "/home/u/.config/orvanta"},
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::config_folder().string(), c.folder) << c.xdg.value_or("-");
  }
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNothingElse) {
  test::TempDir dir;
  const auto path = dir.path() / "a" / "b" / "settings.json";
  for (const std::string content : {"first, and longer than the second\n", "second\n", ""}) {
    ASSERT_TRUE(platform::write_file_atomically(path, content));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), content);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
  }
  // A folder where the file should be: the write fails with the system's text and
  // leaves no temporary file behind.
  const auto blocked = dir.path() / "blocked";
  std::filesystem::create_directories(blocked / "inside");
  const Status failed = platform::write_file_atomically(blocked, "x");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
}

}  // namespace
}  // namespace orvanta
