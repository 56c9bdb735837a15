// Which language the system asks for, and the two languages of the catalog
// and of the settings.
#include "core/catalog/language.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "core/catalog/catalog.hpp"
#include "protocol/codec.hpp"
#include "core/records/settings.hpp"
#include "platform/user_language.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// The settings file as it is stored.
json stored_settings() {
  // Exceptions are off in this parse, so a missing or malformed file yields a discarded value
  // instead of throwing inside the helper.
  std::ifstream in(settings_file());
  return json::parse(in, nullptr, false);
}

// Counts U+3000 to U+9FFF, which takes in CJK punctuation and kana besides the ideographs, and
// U+FF00 to U+FFEF, the full-width forms. A translated text that kept nothing but a full-width
// colon (U+FF1A) or an ideographic full stop (U+3002) is therefore still caught.
bool has_cjk(const std::string& text) {
  for (char32_t c : utf8_decode(text)) {
    if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
  }
  return false;
}

// The language part has to be exactly zh in either case, ended by the end of the tag or by a
// separator such as _, -, @ or a dot. So zh@pinyin is Chinese, while zhx and zu_ZA fall to
// English, as does an empty tag.
TEST(Language, TagsChooseChineseOnlyForZh) {
  const std::pair<const char*, Language> cases[] = {
      {"zh_CN.UTF-8", Language::Zh}, {"zh_TW", Language::Zh},  {"zh-Hans", Language::Zh},
      {"zh", Language::Zh},          {"ZH_cn.utf8", Language::Zh}, {"zh@pinyin", Language::Zh},
      {"en_US.UTF-8", Language::En}, {"C", Language::En},      {"POSIX", Language::En},
      {"", Language::En},            {"de_DE", Language::En},  {"zu_ZA", Language::En},
      {"zhx", Language::En},
  };
  for (const auto& [tag, language] : cases) {
    EXPECT_EQ(language_of_tag(tag), language) << tag;
  }
}

// The variables rank LANGUAGE, LC_ALL, LC_MESSAGES, LANG, and an empty string counts as not set.
// In the fourth case LANGUAGE is empty, so LC_ALL's en_GB.UTF-8 is the answer although both
// variables after it name Chinese.
TEST(Language, TheFirstVariableSetWins) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* tag;
  };
  const Case cases[] = {
      {"zh_CN:en_US", "en_US.UTF-8", "", "C", "zh_CN"},  // LANGUAGE's first entry
      {":zh_CN:en_US", "en_US.UTF-8", "", "C", "zh_CN"},  // an empty entry is skipped
      {"::", "en_GB.UTF-8", "", "zh_CN.UTF-8", "en_GB.UTF-8"},  // and a list of none is unset
      {"", "en_GB.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", "en_GB.UTF-8"},
      {"", "", "zh_TW.UTF-8", "en_US.UTF-8", "zh_TW.UTF-8"},
      {"", "", "", "zh_CN.UTF-8", "zh_CN.UTF-8"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    // The four guards are declared inside the loop body, so their lifetime is one case and the
    // next one sets its own values.
    test::ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lc_all),
        m("LC_MESSAGES", c.lc_messages), l("LANG", c.lang);
    EXPECT_EQ(platform::user_language_tag(), c.tag) << c.language << "|" << c.lc_all;
  }
}

TEST(Language, TheEnglishCatalogHasNoChineseButItsScripts) {
  const ToolCatalog zh = build_catalog(Language::Zh);
  const ToolCatalog en = build_catalog(Language::En);
  // The loop below pairs the two catalogs by index, so a difference in length has to stop the test
  // before zh[i] is read.
  ASSERT_EQ(zh.size(), en.size());
  for (std::size_t i = 0; i < en.size(); ++i) {
    const ToolInfo& e = en[i];
    const ToolInfo& z = zh[i];
    EXPECT_EQ(e.id, z.id);
    for (const std::string* text : {&e.description, &e.config_guide, &e.api_key_env_var}) {
      EXPECT_FALSE(has_cjk(*text)) << e.id << ": " << *text;
      EXPECT_FALSE(text->empty()) << e.id;
    }
    // Both command lists go through the same checks. Comparing the pointer with the address of
    // e.install_commands tells which list this round has, so that the matching Chinese list is
    // taken.
    for (const auto* methods : {&e.install_commands, &e.uninstall_commands}) {
      const auto& zh_methods = methods == &e.install_commands ? z.install_commands : z.uninstall_commands;
      ASSERT_EQ(methods->size(), zh_methods.size()) << e.id;
      for (std::size_t m = 0; m < methods->size(); ++m) {
        EXPECT_FALSE(has_cjk((*methods)[m].description)) << e.id << ": " << (*methods)[m].description;
        // What runs is the same whatever the language.
        EXPECT_EQ((*methods)[m].script, zh_methods[m].script);
        EXPECT_EQ((*methods)[m].shell, zh_methods[m].shell);
      }
    }
    for (const Prerequisite& p : e.prerequisites) EXPECT_FALSE(has_cjk(p.name)) << e.id;
  }
  // The Chinese catalog is the one every caller had before.
  EXPECT_EQ(to_json(get_all_tools()), to_json(get_all_tools(Language::Zh)));
  // A control for the checks above: if has_cjk found nothing in Chinese text either, the English
  // catalog would pass them without proving anything.
  EXPECT_TRUE(has_cjk(zh[0].description));
}

// Leaving lang out has to give the same answer as zh, so callers that don't send it see no change.
// With en, the replies are searched as whole JSON texts, which also covers fields that no check
// names.
TEST(Language, CommandsAnswerInTheLanguageAskedAndAsBeforeWithout) {
  test::FakeMachine machine;
  test::Harness h;
  EXPECT_EQ(h.ok("get_all_tools"), h.ok("get_all_tools", {{"lang", "zh"}}));
  json en = h.ok("get_all_tools", {{"lang", "en"}});
  // The index relies on the catalog's order: a tool inserted before the fourth one makes this line
  // fail although the translation is right.
  EXPECT_EQ(en[3]["api_key_env_var"], "Several (depends on the provider)");
  // Scripts stay as they are (some echo Chinese); everything else is English.
  for (json& tool : en) {
    for (const char* list : {"install_commands", "uninstall_commands"}) {
      for (json& method : tool[list]) method.erase("script");
    }
  }
  EXPECT_FALSE(has_cjk(en.dump())) << en.dump();
  EXPECT_EQ(h.ok("get_config", {{"toolId", "codex-cli"}}),
            h.ok("get_config", {{"toolId", "codex-cli"}, {"lang", "zh"}}));
  EXPECT_FALSE(has_cjk(h.ok("get_config", {{"toolId", "qwen-code"}, {"lang", "en"}}).dump()));
  EXPECT_FALSE(has_cjk(h.ok("get_api_key_status", {{"toolId", "opencode"}, {"lang", "en"}}).dump()));
  EXPECT_FALSE(has_cjk(h.ok("get_app_info", {{"lang", "en"}}).dump()));
  EXPECT_TRUE(has_cjk(h.ok("get_app_info").dump()));
}

TEST(Settings, TheChosenLanguageIsKeptBesideThePolicies) {
  test::FakeMachine machine;
  // The three variables that outrank LANG are removed, so the system language is Chinese whatever
  // the machine running the test has set.
  test::ScopedEnv language("LANGUAGE", std::nullopt), all("LC_ALL", std::nullopt),
      messages("LC_MESSAGES", std::nullopt), lang("LANG", "zh_CN.UTF-8");
  test::Harness h;
  // Comparing text works because nlohmann::json keeps object keys sorted, so language comes before
  // system_language. The null means that no choice is stored.
  EXPECT_EQ(h.ok("get_settings").dump(), R"({"language":null,"system_language":"zh"})");
  ASSERT_TRUE(h.call("set_update_policy", {{"toolId", "codex-cli"}, {"ignoreUpdates", true}}));

  EXPECT_EQ(h.ok("set_settings", {{"language", "en"}}).dump(),
            R"({"language":"en","system_language":"zh"})");
  EXPECT_EQ(h.ok("get_settings")["language"], "en");
  // The stored choice goes before the system's language, which is still zh here.
  EXPECT_EQ(effective_language(), Language::En);
  // One file holds both, and neither change lost the other.
  EXPECT_EQ(h.ok("get_update_policy", {{"toolId", "codex-cli"}})["ignoreUpdates"], true);
  EXPECT_EQ(stored_settings()["language"], "en");
  // Whoever shows the page hears of the change.
  ASSERT_TRUE(h.recorder().wait_for_event("settings:changed"));

  // Null withdraws the choice: the key leaves the file rather than being stored as null, and the
  // effective language is the system's zh again. The policy set earlier has to survive this
  // removal too.
  EXPECT_EQ(h.ok("set_settings", {{"language", nullptr}}).dump(),
            R"({"language":null,"system_language":"zh"})");
  EXPECT_FALSE(stored_settings().contains("language"));
  EXPECT_EQ(effective_language(), Language::Zh);
  EXPECT_EQ(h.ok("get_update_policy", {{"toolId", "codex-cli"}})["ignoreUpdates"], true);
}

}  // namespace
}  // namespace orvanta
