#include "shell/assets.hpp"

#include <regex>

#include <gtest/gtest.h>

namespace orvanta::shell {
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

TEST(Assets, ScriptAndStyleCarryContentHashedNamesTheDocumentRefersTo) {
  const std::string html = lookup_asset("/index.html")->bytes;
  std::smatch js, css;
  ASSERT_TRUE(std::regex_search(html, js, std::regex(R"(assets/index-([0-9a-f]{10})\.js)")));
  ASSERT_TRUE(std::regex_search(html, css, std::regex(R"(assets/index-([0-9a-f]{10})\.css)")));
  EXPECT_EQ(html.find("assets/index.js"), std::string::npos);
  EXPECT_EQ(html.find("assets/index.css"), std::string::npos);
  const auto script = lookup_asset("/" + js.str(0));
  ASSERT_TRUE(script);
  EXPECT_EQ(script->path, js.str(0));
  EXPECT_EQ(script->mime, "text/javascript; charset=utf-8");
  EXPECT_FALSE(script->bytes.empty());
  EXPECT_EQ(lookup_asset("/" + css.str(0))->path, css.str(0));
  // The plain names are not served; they fall back to the document.
  EXPECT_EQ(lookup_asset("/assets/index.js")->path, "index.html");
  EXPECT_EQ(kEmbeddedFileCount, 8u);
}

TEST(Assets, PercentDecoding) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%E4%B8%AD"), "中");
  EXPECT_EQ(percent_decode("bad%2"), "bad%2");
  EXPECT_EQ(percent_decode("bad%zz"), "bad%zz");
  EXPECT_EQ(percent_decode("%"), "%");
}

}  // namespace
}  // namespace orvanta::shell
