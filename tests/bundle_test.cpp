// The bundle reader against what a file may hold: each fault found with its
// reason and place, and what it accepts read back as it was written.
#include <gtest/gtest.h>

#include "core/bundles/bundle.hpp"

namespace orvanta {
namespace {

// A valid policy member without outer braces, to be spliced into a tool. Cases about another
// member use it so that their own fault is the one the reader meets.
const char* const kPolicy = R"("policy":{"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":0})";

// The raw string opens the tool's brace and the tail closes it, so members must come without
// braces of their own. The tool is the first in its list, which is why the places below begin with
// tools[0].
std::string with_tool(const std::string& members) { return R"({"schema":1,"tools":[{)" + members + "}]}"; }
// Both arguments are JSON text and go in as they are, so the caller brings the quotes. That lets a
// case pass something other than a string: tool("null") gives "version":null, and a source of "1"
// gives the number 1.
std::string tool(const std::string& version, const std::string& source = "\"npm\"") {
  return with_tool(R"("id":"codex-cli","version":)" + version + R"(,"source":)" + source + "," + kPolicy);
}

TEST(BundleReader, FindsEachFaultWithItsPlace) {
  struct Case {
    std::string text, reason, at;
  };
  // An empty place stands for a fault of the text as a whole, such as a top level that is no
  // object, or a repeated member. In the newline case the C++ text holds a backslash and an n,
  // which JSON turns into a real line break inside the version.
  const Case cases[] = {
      {tool("\"1.0.0; rm -rf ~\""), "not_a_version", "tools[0].version"},
      {tool("\"v1.0.0\""), "not_a_version", "tools[0].version"},
      {tool("\" 1.0.0\""), "not_a_version", "tools[0].version"},
      {tool("\"1.0.0\\n\""), "not_a_version", "tools[0].version"},
      {tool("\"1.0.0+evil\""), "not_a_version", "tools[0].version"},
      {tool("null"), "wrong_type", "tools[0].version"},
      {tool("[\"1.0.0\"]"), "wrong_type", "tools[0].version"},
      {tool("\"1.0.0\"", "\"curl\""), "unknown_source", "tools[0].source"},
      {tool("\"1.0.0\"", "1"), "wrong_type", "tools[0].source"},
      {with_tool(R"("id":"codex-cli","version":"1.0.0","source":"npm")"), "missing_member", "tools[0].policy"},
      {with_tool(R"("id":"codex-cli","version":"1.0.0","source":"npm","policy":{"skipVersion":"x","ignoreUpdates":false,"minReleaseAgeDays":0})"),
       "not_a_version", "tools[0].policy.skipVersion"},
      {with_tool(R"("id":"codex-cli","version":"1.0.0","source":"npm","policy":{"skipVersion":null,"ignoreUpdates":"no","minReleaseAgeDays":0})"),
       "wrong_type", "tools[0].policy.ignoreUpdates"},
      {with_tool(R"("id":"codex-cli","version":"1.0.0","source":"npm","policy":{"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":-1})"),
       "wrong_type", "tools[0].policy.minReleaseAgeDays"},
      {with_tool(R"("id":"codex-cli","version":"1.0.0","source":"npm","policy":{"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":1.5})"),
       "wrong_type", "tools[0].policy.minReleaseAgeDays"},
      {with_tool(R"("id":"codex-cli","version":"1.0.0","source":"npm","policy":{"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":99999999})"),
       "wrong_type", "tools[0].policy.minReleaseAgeDays"},
      {with_tool(R"("id":"CODEX-CLI","version":"1.0.0","source":"npm",)" + std::string(kPolicy)), "unknown_tool", "tools[0].id"},
      {R"({"schema":1,"tools":[],"history":[]})", "unknown_member", "history"},
      {R"({"schema":"1","tools":[]})", "wrong_type", "schema"},
      {R"({"schema":1,"tools":{}})", "wrong_type", "tools"},
      {R"({"schema":1})", "missing_member", "tools"},
      {R"({"schema":1,"schema":1,"tools":[]})", "duplicate_member", ""},
      {R"([])", "wrong_type", ""},
      {R"({"schema":1,"tools":[]} trailing)", "not_json", ""},
      {std::string(kBundleMaxBytes + 1, ' '), "too_large", ""},
  };
  for (const Case& c : cases) {
    const BundleRead read = read_bundle(c.text);
    // These two stop the test at once, because the lines after them dereference the fault.
    ASSERT_FALSE(read.bundle) << c.text;
    ASSERT_TRUE(read.fault) << c.text;
    EXPECT_EQ(read.fault->reason, c.reason) << c.text;
    EXPECT_EQ(read.fault->at, c.at) << c.text;
    EXPECT_FALSE(bundle_fault_message(*read.fault).empty());
  }
}

// Goes from struct to text, back to a struct and to text again. The two tools differ in each
// field, including a skipped version that is set in one and absent in the other.
TEST(BundleReader, ReadsBackWhatItWrites) {
  Bundle bundle;
  bundle.tools.push_back(BundleTool{"codex-cli", "0.175.0", CopySource::Npm, UpdatePolicy{"0.177.3", false, 7}});
  bundle.tools.push_back(BundleTool{"claude-code", "2.0.14-beta.1", CopySource::Script, UpdatePolicy{std::nullopt, true, 0}});
  const std::string text = bundle_text(bundle);
  const BundleRead read = read_bundle(text);
  ASSERT_TRUE(read.bundle) << (read.fault ? bundle_fault_message(*read.fault) : "");
  // Equal texts alone would miss a field that writer and reader both drop, so the checks below
  // also compare single fields with the values put in above.
  EXPECT_EQ(bundle_text(*read.bundle), text);
  EXPECT_EQ(read.bundle->tools[1].source, CopySource::Script);
  EXPECT_EQ(read.bundle->tools[0].policy.skip_version, "0.177.3");
  EXPECT_EQ(read.bundle->tools[0].policy.min_release_age_days, 7u);
  EXPECT_TRUE(read.bundle->tools[1].policy.ignore_updates);
}

}  // namespace
}  // namespace orvanta
