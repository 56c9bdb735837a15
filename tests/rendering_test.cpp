#include "shell/rendering.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta::shell {
namespace {

constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

TEST(TilePainting, OnTheCpuOnlyWithoutARenderNodeAndNeverOverTheUsersChoice) {
  struct Case {
    const char* name;
    bool render_node;
    std::optional<std::string> user_value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no GPU", false, std::nullopt, "1"},
      {"a GPU", true, std::nullopt, std::nullopt},
      {"no GPU, the user wants GL painting", false, "0", "0"},
      {"a GPU, the user wants CPU painting", true, "1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dri;
    if (c.render_node) dri.write("renderD128", "");
    dri.write("card0", "");
    const test::ScopedEnv env(kVariable, c.user_value);
    choose_tile_painting((dri.path() / "renderD*").c_str());
    const char* value = std::getenv(kVariable);
    EXPECT_EQ(value == nullptr ? std::nullopt : std::optional<std::string>(value), c.expected);
  }
}

}  // namespace
}  // namespace orvanta::shell
