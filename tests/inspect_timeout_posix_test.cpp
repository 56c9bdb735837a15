// Tools whose --version never answers: every probe and verification is
// bounded, kills what it started, and never holds other commands back.
#include <future>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/inspect/inspect.hpp"
#include "protocol/codec.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

class HangingTools : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  test::TempDir bin;
  test::ScopedEnv path{"PATH", ""};
  std::filesystem::path pids = bin.path() / "pids";

  void SetUp() override {
    ::setenv("PATH", (bin.path().string() + ":" + (test::fixtures_dir() / "bin").string() +
                      ":/usr/bin:/bin").c_str(), 1);
  }
  // The body may record pids of processes it starts by appending to $PIDS.
  void tool(const std::string& name, const std::string& body) {
    bin.write(name, "#!/bin/sh\nPIDS='" + pids.string() + "'\n" + body + "\n", true);
  }
  std::vector<long> recorded_pids() const {
    std::ifstream in(pids);
    std::vector<long> out;
    for (long pid; in >> pid;) out.push_back(pid);
    return out;
  }
  void expect_nothing_left() const {
    const auto all = recorded_pids();
    EXPECT_FALSE(all.empty()) << "the fixture recorded no process";
    // A kill takes effect a moment after it is sent.
    for (long pid : all) {
      EXPECT_TRUE(test::process_ends(pid, std::chrono::seconds(2)))
          << "process " << pid << " was left running";
    }
  }
};

// The limit the hanging cases are given: long enough for a loaded machine to
// start a shell script and record its pid, short enough that no test waits
// out the real limit. A probe that ends by itself is given the real one.
constexpr std::chrono::milliseconds kLimit{1000};
constexpr auto kBound = kLimit + std::chrono::seconds(3);

TEST_F(HangingTools, EachShapeOfHangIsBoundedAndLeavesNothing) {
  const struct {
    const char* name;
    const char* body;
    bool timed_out;
    std::optional<std::string> version;
  } cases[] = {
      {"sleeps", "echo $$ >> \"$PIDS\"; exec sleep 60", true, std::nullopt},
      {"prints a version, then hangs with stdout open",
       "echo 1.0; echo $$ >> \"$PIDS\"; sleep 60; echo never", true, std::nullopt},
      {"leaves a background child holding the pipe",
       "sleep 60 & echo $! >> \"$PIDS\"; echo 3.0", false, "3.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pids);
    tool("qwen", c.body);
    const std::chrono::milliseconds limit = c.timed_out ? kLimit : kProbeTimeLimit;
    const auto start = Clock::now();
    const ordered_json r = to_json(verify_install("qwen-code", limit));
    const auto took = Clock::now() - start;
    EXPECT_LT(took, limit + std::chrono::seconds(3));
    if (!c.timed_out) {
      EXPECT_LT(took, limit) << "waited for the background child";
    }
    EXPECT_EQ(r["timed_out"], c.timed_out) << r.dump();
    EXPECT_EQ(r["installed"], !c.timed_out) << r.dump();
    if (c.timed_out) {
      EXPECT_EQ(r["error"], "Command did not answer within 1 s");
      EXPECT_EQ(r["version"], nullptr);
    } else {
      EXPECT_EQ(r["version"], *c.version);
    }
    expect_nothing_left();
  }
}

TEST_F(HangingTools, AllFiveHangingAnswerWithinOneLimitInCatalogOrder) {
  for (const char* name : {"claude", "codex", "qwen", "opencode", "hermes"}) {
    tool(name, "echo $$ >> \"$PIDS\"; exec sleep 60");
  }
  const auto start = Clock::now();
  const ordered_json all = to_json(verify_all_tools(kLimit));
  EXPECT_LT(Clock::now() - start, kBound);
  const char* order[] = {"claude-code", "codex-cli", "qwen-code", "opencode", "hermes-agent"};
  ASSERT_EQ(all.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(all[i][0], order[i]);
    EXPECT_EQ(all[i][1]["timed_out"], true);
  }
  expect_nothing_left();
}

TEST_F(HangingTools, AHangingProbeCountsAsNotFound) {
  tool("node", "echo $$ >> \"$PIDS\"; exec sleep 60");
  const ordered_json rows = to_json(check_prerequisites(kLimit));
  EXPECT_EQ(rows[0]["found"], nullptr);
  EXPECT_EQ(rows[0]["satisfied"], false);
  EXPECT_EQ(rows[2]["found"], "2.43.0");  // the fixture git still answers
  expect_nothing_left();
}

TEST_F(HangingTools, QuickCommandsAreAnsweredWhileAVerificationHangs) {
  tool("qwen", "echo $$ >> \"$PIDS\"; exec sleep 60");
  test::Harness h(kLimit);
  std::promise<Reply> verified;
  h.dispatch("verify_all_tools", [&verified](Reply r) { verified.set_value(std::move(r)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the hang has begun
  for (const char* quick : {"get_os_type", "get_all_tools", "get_app_info"}) {
    const auto start = Clock::now();
    EXPECT_TRUE(h.call(quick).ok()) << quick;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << quick << " waited behind the probe";
  }
  EXPECT_EQ(h.call("get_config", {{"toolId", "qwen-code"}}).ok(), true);
  const Reply all = verified.get_future().get();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(nlohmann::json::parse(all.value())[2][1]["timed_out"], true);
  expect_nothing_left();
}

}  // namespace
}  // namespace orvanta
