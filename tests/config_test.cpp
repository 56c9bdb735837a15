/*
 * Checks how an API key is masked for display, and that a tool's configuration carries its key
 * variable and guide text.
 */
#include "core/catalog/config.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/app/app_handle.hpp"
#include "protocol/codec.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

struct MaskCase {
  std::string value;
  std::string masked;
};

TEST(MaskApiKey, CountsAndCutsByCharacter) {
  // Up to eight characters become one bullet each; from nine on, the first and last four stay
  // around an ellipsis. Characters are counted, not bytes: 密钥 is six bytes but gives two bullets.
  const MaskCase cases[] = {
      {"", ""},
      {"a", "•"},
      {"12345678", "••••••••"},
      {"123456789", "1234…6789"},
      {"sk-" + std::string(57, 'x'), "sk-x…xxxx"},
      {"密钥", "••"},
      {"密钥密钥密钥密钥", "••••••••"},
      {"密钥ab😀cdef钥", "密钥ab…def钥"},
      {"😀😁😂😃😄😅😆😇😈", "😀😁😂😃…😅😆😇😈"},
  };
  for (const MaskCase& c : cases) EXPECT_EQ(mask_api_key(c.value), c.masked) << c.value;
  EXPECT_EQ(mask_api_key(std::string(60, 'k')), "kkkk…kkkk");
}

TEST(Config, GuideAndVariable) {
  const auto config = get_config("qwen-code");
  ASSERT_TRUE(config);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(to_text(to_json(config.value())).rfind(R"({"apiKeyEnvVar":"DASHSCOPE_API_KEY","configGuide":")", 0),
            0u);
  const std::string& guide = config.value().config_guide;
  EXPECT_EQ(std::count(guide.begin(), guide.end(), '\n'), 7);
  EXPECT_NE(guide.find("\nWindows: C:\\Users\\<用户名>\\.qwen\\settings.json\n"), std::string::npos);
  EXPECT_EQ(config.value().tool_id, "qwen-code");
  EXPECT_EQ(get_config("Qwen-Code").error(), "Tool not found");
}

}  // namespace
}  // namespace orvanta
