/*
 * Checks the tool catalog as data: its JSON text, the order and wording of its install and
 * uninstall methods, and the tables that sit beside it. Some tests build a fresh catalog and walk
 * it per tool, per direction and per OS, while others take the shared one that exists once per
 * language. The side tables are matched to the methods by position, so a method added, removed or
 * moved in the catalog needs the same change in the facts. Scripts are compared as text and are
 * not run here.
 */
#include "core/catalog/catalog.hpp"
#include "protocol/codec.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

TEST(Catalog, WireFormMatchesTheHandWrittenCatalogByteForByte) {
  // Parsing into sorted objects and writing compactly gives the exact text
  // the page must receive.
  EXPECT_EQ(to_text(to_json(get_all_tools())), to_text(test::hand_written_catalog()));
}

// Looks at fragments of the text in which neighbouring members show the order, for example
// api_key_env_var before cli_binary before config_guide.
TEST(Catalog, MembersAreWrittenInAscendingNameOrder) {
  const std::string text = to_text(to_json(get_all_tools()));
  // Searching backwards from position 0 can match at the start only, so a result of 0 means the
  // text begins with this fragment.
  EXPECT_EQ(text.rfind(
                R"([{"api_key_env_var":"CLAUDE_API_KEY","cli_binary":"claude","config_guide":)", 0),
            0u);
  // The x in the delimiter is needed: the description ends in a parenthesis followed by a quote,
  // which would close a plain raw string too early.
  EXPECT_NE(text.find(R"x("id":"claude-code","install_commands":[{"description":"官方安装脚本 (macOS)","os":"macos","script":)x"),
            std::string::npos);
  EXPECT_NE(text.find(R"("prerequisites":[{"min_version":"3.9","name":"Python"},)"),
            std::string::npos);
  // A tool without prerequisites still writes the member, as an empty list.
  EXPECT_NE(text.find(R"("prerequisites":[],"uninstall_commands":)"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(Catalog, EveryCallBuildsTheSameFreshCatalog) {
  // Changing one built catalog must leave the next one as it was, which fails if build_catalog
  // hands out shared state.
  ToolCatalog a = build_catalog();
  a[0].name = "changed";
  EXPECT_EQ(build_catalog()[0].name, "Claude Code");
  EXPECT_EQ(to_text(to_json(get_all_tools())), to_text(to_json(get_all_tools())));
}

TEST(Catalog, TheProgramsCatalogIsOneObjectPerLanguageThatCopiesCannotChange) {
  // First reached from several threads at once: each must get the same
  // object, whole, and no thread may see the other language's.
  std::vector<const ToolCatalog*> seen(8);
  {
    // The vector has its full size before the threads start, and each thread writes its own
    // element, so no lock is needed.
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // The index is captured by value because the loop goes on changing it while the threads run.
      // Odd indexes ask for English and even ones for Chinese, so both languages are first reached
      // under contention.
      threads.emplace_back([&seen, i] { seen[i] = &tool_catalog(i % 2 ? Language::En : Language::Zh); });
    }
    // Joining comes before the reads below, which makes the threads' writes visible here.
    for (std::thread& t : threads) t.join();
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Compares addresses, not contents: two equal catalogs in different places would fail.
    EXPECT_EQ(seen[i], i % 2 ? &tool_catalog(Language::En) : &tool_catalog(Language::Zh)) << i;
  }
  EXPECT_NE(&tool_catalog(Language::En), &tool_catalog(Language::Zh));
  for (const Language language : {Language::Zh, Language::En}) {
    EXPECT_EQ(to_text(to_json(tool_catalog(language))), to_text(to_json(build_catalog(language))));
    // get_all_tools gives a copy to change, and the shared catalog must still hold the old name
    // afterwards.
    ToolCatalog copy = get_all_tools(language);
    copy[0].name = "changed";
    EXPECT_EQ(tool_catalog(language)[0].name, "Claude Code");
  }
}

TEST(Catalog, FindToolIsExactAndCaseSensitive) {
  const ToolCatalog catalog = build_catalog();
  ASSERT_NE(find_tool(catalog, "opencode"), nullptr);
  EXPECT_EQ(find_tool(catalog, "opencode")->name, "OpenCode");
  // Misses by case, by a space behind or before, by being empty and by being a mere prefix, so
  // neither trimming nor partial matching can slip in.
  for (const char* miss : {"OpenCode", "opencode ", " opencode", "", "open"}) {
    EXPECT_EQ(find_tool(catalog, miss), nullptr) << miss;
  }
}

TEST(Catalog, VendorMethodsComeFirstAndNpmMethodsFollowPerOs) {
  // An npm method is appended behind each OS's vendor method, so every
  // methodIndex that existed before still names the vendor method.
  struct Case {
    const char* tool;
    const char* package;  // nullptr: no npm methods
  };
  // The size check below ties this table to the catalog: a tool added there fails the test until
  // it has a row here.
  const Case cases[] = {{"claude-code", "@anthropic-ai/claude-code"},
                        {"codex-cli", "@openai/codex"},
                        {"qwen-code", "@qwen-code/qwen-code"},
                        {"opencode", "opencode-ai"},
                        {"hermes-agent", nullptr}};
  const ToolCatalog catalog = build_catalog();
  ASSERT_EQ(catalog.size(), std::size(cases));
  for (const Case& c : cases) {
    const ToolInfo* tool = find_tool(catalog, c.tool);
    ASSERT_NE(tool, nullptr) << c.tool;
    // A tool with a package has a vendor and an npm method for each OS, the others just the
    // vendor's. So claude-code has 6 entries per list and hermes-agent 3.
    const std::size_t per_os = c.package != nullptr ? 2 : 1;
    for (const bool install : {true, false}) {
      const auto& list = install ? tool->install_commands : tool->uninstall_commands;
      ASSERT_EQ(list.size(), 3 * per_os) << c.tool;
      for (OsType os : {OsType::Macos, OsType::Linux, OsType::Windows}) {
        const auto kept = methods_for_os(list, os);
        ASSERT_EQ(kept.size(), per_os) << c.tool;
        // The vendor's method must be first within its OS. The npm descriptions serve as the mark
        // by which the two are told apart.
        EXPECT_NE(kept[0].description, install ? "npm 全局安装" : "npm 全局卸载") << c.tool;
        // Without a package there is one method per OS, and kept[1] below would be out of range.
        if (c.package == nullptr) continue;
        const std::string package = c.package;
        EXPECT_EQ(kept[1].description, install ? "npm 全局安装" : "npm 全局卸载") << c.tool;
        EXPECT_EQ(kept[1].script, install ? "npm install -g " + package + "@latest"
                                          : "npm uninstall -g " + package)
            << c.tool;
        EXPECT_EQ(kept[1].shell, os == OsType::Windows ? "cmd" : "bash") << c.tool;
      }
      // The first three entries are one per OS in this order. As kept[0] is the vendor's for each
      // OS, the npm methods can start at index 3 at the earliest.
      EXPECT_EQ(list[0].os, OsType::Macos);
      EXPECT_EQ(list[1].os, OsType::Linux);
      EXPECT_EQ(list[2].os, OsType::Windows);
    }
  }
}

TEST(Catalog, LinuxSelectionPicksTheLinuxScripts) {
  const ToolCatalog catalog = build_catalog();
  // Index 0 is the vendor's method, as the test above requires of each tool.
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
  const json tools = to_json(get_all_tools());
  // Counts the methods whose OS text is that of the system this test was built for. The expected
  // 18 holds on each of the three systems, because the lists have the same number of methods for
  // each.
  int own = 0;
  for (const json& tool : tools) {
    for (const char* list : {"install_commands", "uninstall_commands"}) {
      for (const json& m : tool[list]) {
        ASSERT_TRUE(m["os"].is_string());
        if (m["os"] == os_json_text(get_os_type())) ++own;
      }
    }
  }
  // One vendor method per list for each tool, plus two npm methods for four of them.
  EXPECT_EQ(own, 5 * 2 + 4 * 2);
}

TEST(Catalog, EachMethodSaysHowItWorksAndNpmsMethodIsFoundByThat) {
  // The facts are a second table beside the methods: they must name the
  // same methods in the same places, and say what the scripts do.
  const ToolCatalog catalog = build_catalog();
  for (const ToolInfo& tool : catalog) {
    // The package name comes from the update feed and not from the catalog, so the two sources are
    // held against each other. It is empty for a tool without an npm package.
    const std::string package = update_feed(tool.id).npm_package;
    for (const bool install : {true, false}) {
      for (OsType os : {OsType::Macos, OsType::Linux, OsType::Windows}) {
        const auto methods =
            methods_for_os(install ? tool.install_commands : tool.uninstall_commands, os);
        const auto facts = method_facts(tool.id, install, os);
        // Equal sizes must be certain before the loop uses one index for both lists.
        ASSERT_EQ(facts.size(), methods.size()) << tool.id;
        for (std::size_t i = 0; i < methods.size(); ++i) {
          const std::string& script = methods[i].script;
          const bool runs_npm = script.rfind(install ? "npm install -g " : "npm uninstall -g ", 0) == 0;
          // Compares both ways: a fact that says npm for another script fails, and so does an npm
          // script whose fact says something else.
          EXPECT_EQ(facts[i].source == MethodSource::Npm, runs_npm) << tool.id << " " << i;
          // The three spellings are those of a POSIX shell, PowerShell and cmd. A script that
          // deletes a folder in yet another way needs its pattern added here, or its fact will
          // seem wrong.
          const bool deletes_folder = script.find("rm -rf ~/.") != std::string::npos ||
                                      script.find("Remove-Item -Recurse -Force \"$env:USERPROFILE") != std::string::npos ||
                                      script.find("rmdir /s") != std::string::npos;
          EXPECT_EQ(facts[i].removes_settings, deletes_folder) << tool.id << " " << i;
        }
        // Yields an index into the methods for this OS, not into the tool's whole list, so it is
        // used on methods below.
        const auto npm = npm_method(tool.id, install, os);
        if (package.empty()) {
          EXPECT_FALSE(npm) << tool.id;
          continue;
        }
        ASSERT_TRUE(npm) << tool.id;
        EXPECT_EQ(methods[*npm].script, install ? "npm install -g " + package + "@latest"
                                                : "npm uninstall -g " + package)
            << tool.id;
      }
    }
  }
  // An unknown tool gives an empty list and no failure.
  EXPECT_TRUE(method_facts("no-such-tool", true, OsType::Linux).empty());
}

// Where the vendor's script puts a tool's files is where that tool's script
// uninstall removes them: the table beside the catalog names exactly the
// places the scripts name, as each OS writes a place in its shell.
TEST(Catalog, TheScriptsPlacesAreThoseItsUninstallRemoves) {
  const OsType systems[] = {OsType::Linux, OsType::Macos, OsType::Windows};
  // The loop keeps the temporary catalog alive until it ends, so the references to its tools stay
  // valid.
  for (const ToolInfo& tool : build_catalog()) {
    for (const OsType os : systems) {
      const auto methods = methods_for_os(tool.uninstall_commands, os);
      const auto facts = method_facts(tool.id, false, os);
      const auto install_facts = method_facts(tool.id, true, os);
      const bool has_script_install = std::any_of(install_facts.begin(), install_facts.end(),
                                                  [](const MethodFacts& f) { return f.source == MethodSource::Script; });
      // Gathers the uninstall scripts whose fact says Script. An npm uninstall is left out, since
      // it does not show where a vendor script put its files.
      std::string removed;
      for (std::size_t i = 0; i < methods.size(); ++i) {
        if (facts[i].source == MethodSource::Script) removed += methods[i].script + "\n";
      }
      // Places are expected only when the tool has a script install and a script uninstall on this
      // OS. With either one absent the list must be empty.
      const std::vector<std::string> places = script_places(tool.id, os);
      // A script install whose uninstall is the script's knows its places.
      EXPECT_EQ(!places.empty(), has_script_install && !removed.empty()) << tool.id << " " << os_json_text(os);
      // Taken by value because the Windows branch rewrites it.
      for (std::string place : places) {
        if (os == OsType::Windows && place.rfind("~/", 0) == 0) {
          // The table writes home as ~/ while PowerShell scripts use the profile variable. A place
          // ~/.a/b becomes $env:USERPROFILE\.a\b: substr(2) drops the first two characters, then
          // the remaining slashes are turned.
          place = "$env:USERPROFILE\\" + place.substr(2);
          std::replace(place.begin(), place.end(), '/', '\\');
        }
        EXPECT_NE(removed.find(place), std::string::npos) << tool.id << " " << place << " in " << removed;
      }
    }
  }
}

}  // namespace
}  // namespace orvanta
