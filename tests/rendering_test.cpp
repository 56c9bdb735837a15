/*
 * Checks that the choices made for the web engine, tile painting on the CPU and interpreted
 * scripts, reach the process's own environment while the environment built for child tasks still
 * shows the user's value. Each case puts the user's value in place with a ScopedEnv, calls the
 * function under test, then compares getenv with build_environment. The ScopedEnv has to come
 * before the call, because the call leaves a value the user has set alone.
 */
#include "shell/rendering.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/shell_env.hpp"
#include "test_support.hpp"

namespace orvanta::shell {
namespace {

std::optional<std::string> own_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::optional<std::string> childrens_value(const char* name) {
  const platform::Environment env = platform::build_environment();
  const auto it = env.find(name);
  return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// What the engine is told stays with this process: a task started from the
// window has the environment it would have had from a terminal.
TEST(WebEngineChoices, TilesOnTheCpuOnlyWithoutARenderNodeAndNeverOverTheUsersChoice) {
  constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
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
    // The pattern passed below is renderD*, so this file alone counts as a render node; card0 is
    // there in every case and must not match.
    if (c.render_node) dri.write("renderD128", "");
    dri.write("card0", "");
    const test::ScopedEnv env(kVariable, c.user_value);
    choose_tile_painting((dri.path() / "renderD*").c_str());
    EXPECT_EQ(own_value(kVariable), c.expected);
    // With no GPU and no user value the process now reads "1", yet a child must get no value at
    // all.
    EXPECT_EQ(childrens_value(kVariable), c.user_value);
  }
}

TEST(WebEngineChoices, ScriptsAreInterpretedUnlessTheUserChoseTheJit) {
  constexpr const char* kVariable = "JSC_useJIT";
  for (const std::optional<std::string>& user_value : {std::optional<std::string>(), std::optional<std::string>("1")}) {
    SCOPED_TRACE(user_value.value_or("unset"));
    const test::ScopedEnv env(kVariable, user_value);
    interpret_scripts();
    EXPECT_EQ(own_value(kVariable), user_value.value_or("0"));
    EXPECT_EQ(childrens_value(kVariable), user_value);
  }
}

}  // namespace
}  // namespace orvanta::shell
