// The update policies through the command surface, against a scratch
// settings folder.
#include "core/updates/updates.hpp"

#include "core/records/settings.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// Opened in binary so that the contents compare byte for byte, as the row of bytes FF FE needs. A
// file that can't be opened gives an empty string rather than an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lists one level of the folder, sorted because directory iteration has no set order. The
// error_code forms keep a missing folder from throwing: it simply gives an empty list, and an
// error on the way ends the list early.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The test framework builds this fixture anew for each test, so no test sees another's settings.
// The member order matters: both variables are set from the path of the scratch folder, which must
// therefore be declared first, and being destroyed in reverse order they go before it does.
class UpdatePolicies : public ::testing::Test {
 protected:
  test::TempDir settings;
  // Whichever of the two this system reads.
  test::ScopedEnv xdg{"XDG_CONFIG_HOME", settings.path().string()};
  test::ScopedEnv appdata{"APPDATA", settings.path().string()};
  // Asked of the platform code rather than spelled out here, so the tests hold whichever of the
  // two variables is read.
  std::filesystem::path folder() const { return platform::config_folder(); }
};

// Pins the nesting: exactly one folder between the settings folder and the file. The emptiness
// check is an ASSERT because comparing the parents of an empty path would say nothing useful.
TEST_F(UpdatePolicies, TheFolderIsTheApplicationsOwnInsideTheSettingsFolder) {
  ASSERT_FALSE(folder().empty());
  EXPECT_EQ(folder().parent_path(), settings.path());
  EXPECT_EQ(settings_file().parent_path(), folder());
}

// The steps depend on their order, since each answer includes what earlier steps set for the same
// tool. For claude-code the skipped version is set, survives the change to 7 days, and is then
// cleared by null while the 7 days stay. The codex-cli step in between starts from the defaults,
// which shows that tools don't share a policy.
TEST_F(UpdatePolicies, ChangesKeepWhatTheyDoNotNameAndLastAcrossApplications) {
  const struct {
    const char* tool;
    // A key left out keeps its value, while a null skipVersion clears it. An empty object changes
    // nothing and answers with the current policy.
    const char* change;  // the args besides toolId
    const char* answer;
  } steps[] = {
      {"claude-code", "{}", R"({"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":0,"autoUpdate":false})"},
      {"claude-code", R"({"skipVersion":"2.1.400"})",
       R"({"skipVersion":"2.1.400","ignoreUpdates":false,"minReleaseAgeDays":0,"autoUpdate":false})"},
      {"claude-code", R"({"minReleaseAgeDays":7})",
       R"({"skipVersion":"2.1.400","ignoreUpdates":false,"minReleaseAgeDays":7,"autoUpdate":false})"},
      {"codex-cli", R"({"ignoreUpdates":true,"minReleaseAgeDays":0})",
       R"({"skipVersion":null,"ignoreUpdates":true,"minReleaseAgeDays":0,"autoUpdate":false})"},
      {"claude-code", R"({"skipVersion":null,"ignoreUpdates":true})",
       R"({"skipVersion":null,"ignoreUpdates":true,"minReleaseAgeDays":7,"autoUpdate":false})"},
      {"hermes-agent", R"({"minReleaseAgeDays":18446744073709551615})",
       R"({"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":18446744073709551615,"autoUpdate":false})"},
      {"qwen-code", R"({"autoUpdate":true,"minReleaseAgeDays":3})",
       R"({"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":3,"autoUpdate":true})"},
  };
  {
    // The inner scope destroys this application before the next one is made, so the later reads
    // can't be served from its memory.
    test::Harness h;
    for (const auto& s : steps) {
      json args = json::parse(s.change);
      args["toolId"] = s.tool;
      const Reply r = h.call("set_update_policy", args);
      // Stops at the first refusal, because the answers of later steps build on this one.
      ASSERT_TRUE(r.ok()) << text_of(r);
      // Compared as text, not as parsed JSON, so the order of the keys and the spelling of the
      // numbers are pinned too. The hermes-agent step uses 18446744073709551615, the largest
      // unsigned 64-bit value, which would lose digits if it passed through a double.
      EXPECT_EQ(text_of(r), s.answer) << s.tool << " " << s.change;
    }
  }
  // Read back by a new application from the file alone.
  test::Harness h;
  // The state each tool was left in by its last step above. For claude-code that is the fifth
  // step, not the third.
  const struct {
    const char* tool;
    const char* answer;
  } stored[] = {
      {"claude-code", R"({"skipVersion":null,"ignoreUpdates":true,"minReleaseAgeDays":7,"autoUpdate":false})"},
      {"codex-cli", R"({"skipVersion":null,"ignoreUpdates":true,"minReleaseAgeDays":0,"autoUpdate":false})"},
      {"qwen-code", R"({"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":3,"autoUpdate":true})"},
      {"hermes-agent",
       R"({"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":18446744073709551615,"autoUpdate":false})"},
  };
  for (const auto& s : stored) {
    const Reply r = h.call("get_update_policy", {{"toolId", s.tool}});
    EXPECT_EQ(text_of(r), s.answer) << s.tool;
  }
  // Only the file itself and its lock: every temporary file was renamed into it.
  const std::string name = settings_file().filename().string();
  // The whole listing is compared, so any stray file fails the test. The plain name sorts before
  // the one with the suffix because it is a prefix of it.
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{name, name + ".lock"}));
}

// The messages are compared in full, so a change of wording fails here. Two rows are easy to
// misread: tool ids are matched with their case, so "Claude-Code" is not found, and null is
// refused for ignoreUpdates although skipVersion accepts it.
TEST_F(UpdatePolicies, RefusalsUseTheSurfacesWording) {
  const struct {
    const char* command;
    const char* args;
    const char* expected;
  } cases[] = {
      {"get_update_policy", "{}",
       "invalid args `toolId` for command `get_update_policy`: command get_update_policy missing "
       "required key toolId"},
      {"get_update_policy", R"({"toolId":"nope"})", "Tool not found"},
      {"set_update_policy", R"({"toolId":"Claude-Code","ignoreUpdates":true})", "Tool not found"},
      {"set_update_policy", R"({"toolId":5})",
       "invalid args `toolId` for command `set_update_policy`: invalid type: integer `5`, "
       "expected a string"},
      {"set_update_policy", R"({"toolId":"opencode","skipVersion":1})",
       "invalid args `skipVersion` for command `set_update_policy`: invalid type: integer `1`, "
       "expected a string"},
      {"set_update_policy", R"({"toolId":"opencode","ignoreUpdates":"yes"})",
       "invalid args `ignoreUpdates` for command `set_update_policy`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"set_update_policy", R"({"toolId":"opencode","ignoreUpdates":null})",
       "invalid args `ignoreUpdates` for command `set_update_policy`: invalid type: null, "
       "expected a boolean"},
      {"set_update_policy", R"({"toolId":"opencode","autoUpdate":"on"})",
       "invalid args `autoUpdate` for command `set_update_policy`: invalid type: string "
       "\"on\", expected a boolean"},
      {"set_update_policy", R"({"toolId":"opencode","minReleaseAgeDays":-1})",
       "invalid args `minReleaseAgeDays` for command `set_update_policy`: invalid value: "
       "integer `-1`, expected a non-negative integer"},
      {"set_update_policy", R"({"toolId":"opencode","minReleaseAgeDays":1.5})",
       "invalid args `minReleaseAgeDays` for command `set_update_policy`: invalid type: "
       "floating point `1.5`, expected a non-negative integer"},
      // A wrong member refuses the whole change, even after a good one.
      {"set_update_policy", R"({"toolId":"opencode","ignoreUpdates":true,"minReleaseAgeDays":"7"})",
       "invalid args `minReleaseAgeDays` for command `set_update_policy`: invalid type: string "
       "\"7\", expected a non-negative integer"},
  };
  test::Harness h;
  for (const auto& c : cases) {
    const Reply r = h.call(c.command, json::parse(c.args));
    EXPECT_FALSE(r.ok()) << c.command << " " << c.args;
    EXPECT_EQ(text_of(r), c.expected) << c.command << " " << c.args;
  }
  // None of the refused changes may leave a settings file behind. This is what proves the last
  // row: its valid ignoreUpdates was not stored before the wrong minReleaseAgeDays was refused.
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

// Three ways to be unreadable: JSON cut off in the middle of a word, valid JSON whose top level is
// an array instead of an object, and bytes that are not UTF-8.
TEST_F(UpdatePolicies, AnUnreadableFileIsMovedAsideOnceAndDefaultsAreUsed) {
  const std::string garbage = "{\"claude-code\": {\"ignoreUpdates\": tru";
  for (const std::string& content : {garbage, std::string("[1, 2]"), std::string("\xff\xfe")}) {
    // The file is written directly, before an application has had a chance to create the folder.
    std::filesystem::create_directories(folder());
    { std::ofstream(settings_file(), std::ios::binary) << content; }
    // Made after the file is in place, and anew for each content, so that each round begins with
    // an application that has not read any settings yet.
    test::Harness h;
    ::testing::internal::CaptureStderr();
    const std::string first = text_of(h.call("get_update_policy", {{"toolId", "claude-code"}}));
    // The second read finds the file already gone. It must give the same defaults without moving
    // or reporting anything again.
    const std::string second = text_of(h.call("get_update_policy", {{"toolId", "claude-code"}}));
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string defaults = R"({"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":0,"autoUpdate":false})";
    EXPECT_EQ(first, defaults);
    EXPECT_EQ(second, defaults);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    const auto names = names_in(folder());
    // Exactly one entry: the file was renamed, not copied, and reading left no lock file. An
    // ASSERT, since names[0] is used below.
    ASSERT_EQ(names.size(), 1u) << content;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // What follows the prefix is left open.
    EXPECT_EQ(names[0].rfind(settings_file().filename().string() + ".unreadable-", 0), 0u);
    EXPECT_EQ(read_file(folder() / names[0]), content);
    EXPECT_NE(said.find("moved to"), std::string::npos) << said;
    // The first and last occurrence are at the same place, so the move was reported once for the
    // two reads.
    EXPECT_EQ(said.find("moved to"), said.rfind("moved to")) << said;
    // A change afterwards starts from the defaults and leaves the set-aside file alone.
    EXPECT_EQ(text_of(h.call("set_update_policy", {{"toolId", "claude-code"}, {"minReleaseAgeDays", 3}})),
              R"({"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":3,"autoUpdate":false})");
    EXPECT_EQ(read_file(folder() / names[0]), content);
    // Clears the set-aside file and whatever the change wrote, or the count of one entry would
    // fail in the next round.
    std::filesystem::remove_all(folder());
  }
}

// A hand-edited value of the wrong type never reads as the default that
// offers more: it holds updates back, and it stays as written until the user
// sets that member.
TEST_F(UpdatePolicies, AValueOfTheWrongTypeHoldsUpdatesBackAndStaysAsWritten) {
  // 7.0 is a whole number and reads as 7. "7" and -3 can't be used as days, and falling back to 0
  // alone would drop the waiting time, so the policy reads as ignoring updates. A wrong
  // skipVersion does the same, whereas a wrong autoUpdate just reads as false, already the
  // cautious value.
  const struct {
    const char* stored;  // the tool's member as written by hand
    const char* read;    // the policy as read
  } cases[] = {
      {R"({"minReleaseAgeDays": 7.0})",
       R"({"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":7,"autoUpdate":false})"},
      {R"({"minReleaseAgeDays": "7"})",
       R"({"skipVersion":null,"ignoreUpdates":true,"minReleaseAgeDays":0,"autoUpdate":false})"},
      {R"({"minReleaseAgeDays": -3})",
       R"({"skipVersion":null,"ignoreUpdates":true,"minReleaseAgeDays":0,"autoUpdate":false})"},
      {R"({"ignoreUpdates": "yes"})",
       R"({"skipVersion":null,"ignoreUpdates":true,"minReleaseAgeDays":0,"autoUpdate":false})"},
      // Installing unasked is never what a wrong value means.
      {R"({"autoUpdate": "yes"})", R"({"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":0,"autoUpdate":false})"},
      {R"({"skipVersion": 2})", R"({"skipVersion":null,"ignoreUpdates":true,"minReleaseAgeDays":0,"autoUpdate":false})"},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(folder());
    const json written = {{"codex-cli", json::parse(c.stored)}};
    { std::ofstream(settings_file()) << written.dump(); }
    test::Harness h;
    EXPECT_EQ(text_of(h.call("get_update_policy", {{"toolId", "codex-cli"}})), c.read) << c.stored;
    // Setting another member keeps this one as it was written.
    ASSERT_TRUE(h.call("set_update_policy", {{"toolId", "codex-cli"}, {"skipVersion", "9.9.9"}}));
    // Read from the file and not through the command, which would answer with the policy as
    // interpreted: for "7" it gives 0 days, while the file must still hold the string.
    const json stored = json::parse(read_file(settings_file()))["codex-cli"];
    const json as_written = json::parse(c.stored);
    for (const auto& [key, value] : as_written.items()) {
      // The change above replaced this member, so in the row that stores the number 2 it is no
      // longer as written; it is checked on its own below.
      if (key != "skipVersion") {
        EXPECT_EQ(stored[key], value) << c.stored;
      }
    }
    EXPECT_EQ(stored["skipVersion"], "9.9.9");
    std::filesystem::remove_all(folder());
  }
}

}  // namespace
}  // namespace orvanta
