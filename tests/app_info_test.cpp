/*
 * Sends get_app_info and get_os_type through the test harness and compares the raw JSON text of
 * the replies, so member order and encoding count as well as values.
 */
#include "core/catalog/app_info.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

TEST(AppInfo, MembersInDeclarationOrderAndStable) {
  test::Harness h;
  const Reply first = h.call("get_app_info");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(text_of(first).rfind(R"({"name":"Orvanta","version":"0.2.0","copyright":")", 0), 0u);
  EXPECT_NE(text_of(first).find(
                R"(","license":"MIT License","description":"一键安装 5 款主流 AI 编码 CLI 工具的桌面应用"})"),
            std::string::npos);
  EXPECT_NE(text_of(first).find("©"), std::string::npos) << "non-ASCII must be written as UTF-8";
  EXPECT_EQ(text_of(h.call("get_app_info")), text_of(first));
}

TEST(AppInfo, OsTypeIsTheBuildsOwn) {
  test::Harness h;
  const Reply r = h.call("get_os_type");
  ASSERT_TRUE(r.ok());
#ifdef _WIN32
  EXPECT_EQ(text_of(r), R"("windows")");
#else
  EXPECT_EQ(text_of(r), R"("linux")");
#endif
  // The Macos names are checked directly, since neither build above reports them.
  EXPECT_STREQ(os_message_name(OsType::Macos), "Macos");
  EXPECT_STREQ(os_json_text(OsType::Macos), "macos");
}

}  // namespace
}  // namespace orvanta
