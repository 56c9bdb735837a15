#include "core/catalog.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

TEST(Catalog, WireFormMatchesTheHandWrittenCatalogByteForByte) {
  // Parsing into sorted objects and writing compactly gives the exact text
  // the page must receive.
  EXPECT_EQ(to_text(get_all_tools()), to_text(test::hand_written_catalog()));
}

TEST(Catalog, MembersAreWrittenInAscendingNameOrder) {
  const std::string text = to_text(get_all_tools());
  EXPECT_EQ(text.rfind(
                R"([{"api_key_env_var":"CLAUDE_API_KEY","cli_binary":"claude","config_guide":)", 0),
            0u);
  EXPECT_NE(text.find(R"x("id":"claude-code","install_commands":[{"description":"官方安装脚本 (macOS)","os":"macos","script":)x"),
            std::string::npos);
  EXPECT_NE(text.find(R"("prerequisites":[{"min_version":"3.9","name":"Python"},)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("prerequisites":[],"uninstall_commands":)"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(Catalog, EveryCallBuildsTheSameFreshCatalog) {
  ToolCatalog a = build_catalog();
  a[0].name = "changed";
  EXPECT_EQ(build_catalog()[0].name, "Claude Code");
  EXPECT_EQ(to_text(get_all_tools()), to_text(get_all_tools()));
}

TEST(Catalog, FindToolIsExactAndCaseSensitive) {
  const ToolCatalog catalog = build_catalog();
  ASSERT_NE(find_tool(catalog, "opencode"), nullptr);
  EXPECT_EQ(find_tool(catalog, "opencode")->name, "OpenCode");
  for (const char* miss : {"OpenCode", "opencode ", " opencode", "", "open"}) {
    EXPECT_EQ(find_tool(catalog, miss), nullptr) << miss;
  }
}

TEST(Catalog, EachOsHasExactlyOneMethodPerListInCatalogOrder) {
  for (const ToolInfo& tool : build_catalog()) {
    for (const auto* list : {&tool.install_commands, &tool.uninstall_commands}) {
      ASSERT_EQ(list->size(), 3u) << tool.id;
      EXPECT_EQ((*list)[0].os, OsType::Macos);
      EXPECT_EQ((*list)[1].os, OsType::Linux);
      EXPECT_EQ((*list)[2].os, OsType::Windows);
      for (OsType os : {OsType::Macos, OsType::Linux, OsType::Windows}) {
        const auto kept = methods_for_os(*list, os);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].os, os);
      }
    }
  }
}

TEST(Catalog, LinuxSelectionPicksTheLinuxScripts) {
  const ToolCatalog catalog = build_catalog();
  const auto claude = methods_for_os(find_tool(catalog, "claude-code")->install_commands,
                                     OsType::Linux);
  EXPECT_EQ(claude[0].description, "官方安装脚本 (Linux/WSL)");
  EXPECT_EQ(claude[0].script, "curl -fsSL https://claude.ai/install.sh | bash");
  const auto qwen = methods_for_os(find_tool(catalog, "qwen-code")->install_commands,
                                   OsType::Windows);
  EXPECT_EQ(qwen[0].shell, "cmd");
  EXPECT_EQ(qwen[0].description, "CMD 安装脚本 (需管理员)");
}

TEST(Catalog, OsMembersMatchTheBuildOsTextForItsOwnMethodsOnly) {
  const json tools = get_all_tools();
  int own = 0;
  for (const json& tool : tools) {
    for (const char* list : {"install_commands", "uninstall_commands"}) {
      for (const json& m : tool[list]) {
        ASSERT_TRUE(m["os"].is_string());
        if (m["os"] == os_json_text(get_os_type())) ++own;
      }
    }
  }
  EXPECT_EQ(own, 10);
}

}  // namespace
}  // namespace orvanta
