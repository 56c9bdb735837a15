// The API-key status against the POSIX user environment store.
#include "core/catalog/config.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "protocol/codec.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

class KeyStatus : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  // A failed lookup is reported here and gives a null JSON value, so value() is never called on an
  // error.
  json status(const std::string& tool) {
    auto r = get_api_key_status(tool);
    EXPECT_TRUE(r) << r.error();
    return r ? to_json(r.value()) : json();
  }
};

TEST_F(KeyStatus, AbsentPresentAndEmpty) {
  {
    test::ScopedEnv unset("OPENAI_API_KEY", std::nullopt);
    EXPECT_EQ(to_text(status("codex-cli")),
              R"({"envVar":"OPENAI_API_KEY","masked":"","set":false,"toolId":"codex-cli"})");
  }
  {
    // A variable that is set but empty counts as set; its mask is empty just as for an unset one,
    // so only "set" tells the two apart.
    test::ScopedEnv empty("OPENAI_API_KEY", "");
    EXPECT_EQ(status("codex-cli")["set"], true);
    EXPECT_EQ(status("codex-cli")["masked"], "");
  }
  {
    test::ScopedEnv key("OPENAI_API_KEY", "sk-proj-0123456789abcdef");
    const std::string text = to_text(status("codex-cli"));
    EXPECT_EQ(text, R"({"envVar":"OPENAI_API_KEY","masked":"sk-p…cdef","set":true,"toolId":"codex-cli"})");
    EXPECT_EQ(text.find("0123456789"), std::string::npos);
  }
  EXPECT_EQ(get_api_key_status("nope").error(), "Tool not found");
}

TEST_F(KeyStatus, SeesAKeyStoredInTheUserEnvironmentAfterStart) {
  test::ScopedEnv unset("HERMES_API_KEY", std::nullopt);
  // This first lookup must come before the file exists: a store read once and kept would then
  // still answer false below.
  EXPECT_EQ(status("hermes-agent")["set"], false);
  const auto conf = machine.home() / ".config" / "environment.d";
  std::filesystem::create_directories(conf);
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before the next lookup.
  std::ofstream(conf / "50-hermes.conf") << "# my keys\nHERMES_API_KEY=hk-written-after-start\n";
  const json after = status("hermes-agent");
  EXPECT_EQ(after["set"], true);
  EXPECT_EQ(after["masked"], "hk-w…tart");
}

TEST_F(KeyStatus, OpenCodeDisplayTextIsLookedUpAsAName) {
  // The raw string needs the x delimiter because the display text ends in a parenthesis followed
  // by a quote, which would close a plain one.
  EXPECT_EQ(to_text(status("opencode")),
            R"x({"envVar":"多种 (取决于提供商)","masked":"","set":false,"toolId":"opencode"})x");
}

}  // namespace
}  // namespace orvanta
