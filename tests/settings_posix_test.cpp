// Settings changed by several processes of the user at once.
#include <fstream>

#include <gtest/gtest.h>

#include "core/records/settings.hpp"
#include "headless_session.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// Two orvanta-headless processes each change their own tool's policy many
// times: every change is kept, whoever wrote last.
TEST(Settings, TwoProcessesChangingPoliciesLoseNothing) {
  test::FakeMachine machine;
  constexpr int kChanges = 300;
  std::vector<platform::Spawned> writers;
  test::TempDir inputs;
  for (const char* tool : {"claude-code", "codex-cli"}) {
    std::string requests;
    for (int i = 1; i <= kChanges; ++i) {
      requests += R"({"id":)" + std::to_string(i) +
                  R"(,"cmd":"set_update_policy","args":{"toolId":")" + tool +
                  R"(","minReleaseAgeDays":)" + std::to_string(i) + "}}\n";
    }
    const auto in = inputs.write(std::string(tool) + ".jsonl", requests);
    platform::SpawnRequest r{
        "sh",
        {"-c", "exec \"$0\" < \"$1\" > /dev/null", ORVANTA_HEADLESS, in.string()},
        platform::build_environment()};
    auto spawned = platform::spawn(r);
    ASSERT_TRUE(spawned) << spawned.error();
    writers.push_back(std::move(spawned.value()));
  }
  for (platform::Spawned& w : writers) {
    const auto code = w.process.wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(code.value(), 0);
  }
  std::ifstream in(settings_file());
  const json stored = json::parse(in);
  EXPECT_EQ(stored["claude-code"]["minReleaseAgeDays"], kChanges) << stored.dump();
  EXPECT_EQ(stored["codex-cli"]["minReleaseAgeDays"], kChanges) << stored.dump();
}

}  // namespace
}  // namespace orvanta
