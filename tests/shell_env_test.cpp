#include "platform/shell_env.hpp"

#include <gtest/gtest.h>

namespace orvanta::platform {
namespace {

constexpr PathRules kPosix{':', '/', nullptr};

struct MergeCase {
  const char* existing;
  const char* user;
  const char* merged;
};

TEST(MergePath, Cases) {
  const MergeCase cases[] = {
      {"/a:/b", "/b/:/c", "/a:/b:/c"},          // known entry with a trailing "/"
      {"/a:/b", " /b :/c", "/a:/b:/c"},         // white space around a known entry
      {"/a:/b:", "/c", "/a:/b:/c"},             // no second ":" after a trailing one
      {"", "/x:/y", "/x:/y"},                   // no PATH at all: no leading ":"
      {"/a", "::/c::/d:", "/a:/c:/d"},          // empty pieces skipped
      {"/a", "/new:/new", "/a:/new:/new"},      // new entry listed twice is appended twice
      {"/a", "", "/a"},                         // empty user value
      {"/a", ":::", "/a"},                      // only separators
      {"", "", ""},                             // nothing on either side
      {"/A", "/a", "/A:/a"},                    // no case folding here
      {"/a//", "/a", "/a//"},                   // every trailing "/" removed before comparing
      {"/a:/b", "/c/ ", "/a:/b:/c/ "},          // appended as written, not normalised
  };
  for (const MergeCase& c : cases) {
    EXPECT_EQ(merge_path(c.existing, c.user, kPosix), c.merged)
        << "existing=" << c.existing << " user=" << c.user;
  }
}

std::string fold_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(MergePath, WindowsRulesFoldCaseAndBackslashes) {
  const PathRules windows{';', '\\', fold_ascii};
  EXPECT_EQ(merge_path("C:\\A;C:\\B", "c:\\b\\;C:\\C", windows), "C:\\A;C:\\B;C:\\C");
}

}  // namespace
}  // namespace orvanta::platform
