#include "page/assets.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvanta::page {
namespace {

TEST(Assets, LookupFallsBackToTheDocument) {
  const struct {
    const char* request;
    const char* served;
  } cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/index", "index.html"},                  // path + ".html"
      {"/assets/icons/opencode.svg", "assets/icons/opencode.svg"},
      {"/assets/icons/opencode.svg/", "assets/icons/opencode.svg"},  // one trailing "/" dropped
      {"/assets/icons/open%63ode.svg", "assets/icons/opencode.svg"},  // percent-decoded
      {"/assets/icons/hermes-agent.png", "assets/icons/hermes-agent.png"},
      {"/some/unknown/route", "index.html"},
      {"/assets/icons/opencode.svg//", "index.html"},  // only one "/" is dropped
      {"/%2e%2e/%2e%2e/etc/passwd", "index.html"},     // never anything outside the table
  };
  for (const auto& c : cases) {
    const auto asset = lookup_asset(c.request);
    ASSERT_TRUE(asset) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
  }
}

TEST(Assets, MimeTypes) {
  EXPECT_EQ(lookup_asset("/")->mime, "text/html; charset=utf-8");
  EXPECT_EQ(lookup_asset("/assets/icons/qwen-code.svg")->mime, "image/svg+xml");
  EXPECT_EQ(lookup_asset("/assets/icons/hermes-agent.png")->mime, "image/png");
  EXPECT_EQ(mime_type_for("a/index-0123456789.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("index-0123456789.css"), "text/css; charset=utf-8");
  const auto png = lookup_asset("/assets/icons/hermes-agent.png");
  EXPECT_EQ(png->bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// The page's modules and its style are served under content-hashed names: the
// document names the entry and the style, and every import of a served module
// names another served module, so the page never asks for a name the table
// lacks, nor for a plain name a stale cache could answer.
TEST(Assets, ModulesAndStyleCarryContentHashedNamesTheirImportersReferTo) {
  const std::string html = lookup_asset("/index.html")->bytes;
  std::smatch js;
  ASSERT_TRUE(std::regex_search(html, js, std::regex(R"(assets/main-([0-9a-f]{10})\.js)")));
  EXPECT_EQ(html.find("assets/main.js"), std::string::npos);
  // Every stylesheet the document links, the base one first, by its hashed name only.
  const std::regex linked(R"re(<link rel="stylesheet" href="([^"]+)">)re");
  std::vector<std::string> styles;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), linked); it != std::sregex_iterator(); ++it) {
    styles.push_back((*it)[1].str());
  }
  ASSERT_FALSE(styles.empty());
  EXPECT_TRUE(std::regex_match(styles.front(), std::regex(R"(assets/index-[0-9a-f]{10}\.css)"))) << styles.front();
  for (const std::string& style : styles) {
    EXPECT_TRUE(std::regex_match(style, std::regex(R"(assets/(?:[a-z]+/)*[a-z_]+-[0-9a-f]{10}\.css)"))) << style;
    const auto served = lookup_asset("/" + style);
    ASSERT_TRUE(served) << style;
    EXPECT_EQ(served->path, style);
    EXPECT_EQ(served->mime, "text/css; charset=utf-8");
  }
  // The plain names are not served; they fall back to the document.
  EXPECT_EQ(lookup_asset("/assets/main.js")->path, "index.html");
  EXPECT_EQ(lookup_asset("/assets/store.js")->path, "index.html");

  // Imports where statements start: a text such as 'choose from' is none.
  const std::regex imported(
      R"re((?:^\s*(?:import|export)\b[^;'"]*?\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)'([^']+)')re",
      std::regex::ECMAScript | std::regex::multiline);
  const std::regex hashed(R"(\.{1,2}/(?:[a-z_]+/)*[a-z_]+-[0-9a-f]{10}\.js)");
  std::vector<std::string> pending{js.str(0)};
  std::set<std::string> served;
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    if (!served.insert(path).second) continue;
    const auto module = lookup_asset("/" + path);
    ASSERT_TRUE(module) << path;
    ASSERT_EQ(module->path, path) << "not served";
    EXPECT_EQ(module->mime, "text/javascript; charset=utf-8");
    const std::string& text = module->bytes;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), imported); it != std::sregex_iterator(); ++it) {
      const std::string specifier = (*it)[1].str();
      ASSERT_TRUE(std::regex_match(specifier, hashed)) << path << " imports " << specifier;
      pending.push_back(
          (std::filesystem::path(path).parent_path() / specifier).lexically_normal().generic_string());
    }
  }
  // What loads only on demand is reachable too: the development back end, the dialogs.
  for (const char* expected : {"assets/dev_backend-", "assets/dialogs/history-", "assets/store-"}) {
    EXPECT_TRUE(std::any_of(served.begin(), served.end(),
                            [&](const std::string& p) { return p.rfind(expected, 0) == 0; }))
        << expected;
  }
}

TEST(Assets, PercentDecoding) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%E4%B8%AD"), "中");
  EXPECT_EQ(percent_decode("bad%2"), "bad%2");
  EXPECT_EQ(percent_decode("bad%zz"), "bad%zz");
  EXPECT_EQ(percent_decode("%"), "%");
}

}  // namespace
}  // namespace orvanta::page
