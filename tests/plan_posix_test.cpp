// Tasks against the copies a machine really has: a second npm prefix first
// on the PATH, a command copied there by hand, a vendor script whose
// download fails and exits 0, an update whose copy sits in another prefix.
// Each task's plan is read first and held against what the task then did.
#include "core/updates/plan.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "headless_session.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Copies : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  fs::path registry = machine.home() / "registry";
  // npm's own prefix, and a second one (as nvm's beside the system's npm).
  fs::path npm_own = machine.home() / ".npm-global";
  fs::path second = machine.home() / ".nvm/versions/node/v20.11.0";
  test::ScopedEnv registry_env{"ORVANTA_FAKE_NPM_REGISTRY", registry.string()};
  test::ScopedEnv prefix_env{"ORVANTA_FAKE_NPM_PREFIX", npm_own.string()};
  test::FakeRegistry server{registry};
  std::unique_ptr<test::ScopedEnv> path_env;
  test::Harness h;

  void SetUp() override {
    fs::create_directories(registry);
    fs::create_directories(second / "bin");
    fs::create_directories(npm_own / "bin");
    test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.170.0", 60}, {"0.177.3", 2}});
    test::publish_npm_package(registry, "opencode-ai", "1.18.30", {{"1.18.29", 30}, {"1.18.30", 2}});
    test::publish_npm_package(registry, "@qwen-code/qwen-code", "0.15.10", {{"0.15.10", 30}});
    // The second prefix is first on the PATH; npm's own comes after.
    path_env = std::make_unique<test::ScopedEnv>(
        "PATH", (second / "bin").string() + ":" + (npm_own / "bin").string() + ":" + std::getenv("PATH"));
  }

  void npm_install(const std::string& spec, const fs::path& prefix) {
    const std::string command = "npm install -g --prefix '" + prefix.string() + "' " + spec + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << spec;
  }

  json plan(const std::string& tool, const char* kind, std::optional<int> method = std::nullopt) {
    json args{{"toolId", tool}, {"kind", kind}};
    if (method) args["methodIndex"] = *method;
    return h.ok("plan_task", args);
  }

  // Starts the command and waits for the task's end.
  json run(const std::string& command, const json& args, const std::string& event) {
    const Reply started = h.call(command, args);
    EXPECT_TRUE(started) << started.error();
    if (!started) return json();
    EXPECT_TRUE(h.recorder().wait_for_event(event));
    for (const test::Event& e : h.recorder().events()) {
      if (e.name == event) return e.payload;
    }
    return json();
  }
};

// Codex CLI installed with npm under a second prefix, first on the PATH: it
// is npm's (with that prefix), and the uninstall without a chosen method is
// npm's, run against that prefix, so the settings stay.
TEST_F(Copies, AnNpmCopyUnderASecondPrefixIsRemovedByNpmAndTheSettingsStay) {
  npm_install("@openai/codex@0.170.0", second);
  fs::create_directories(machine.home() / ".codex");
  std::ofstream(machine.home() / ".codex/config.toml") << "model = \"x\"\n";
  std::ofstream(machine.home() / ".codex/auth.json") << "{}\n";

  const json d = h.ok("diagnose_tool", {{"toolId", "codex-cli"}});
  ASSERT_EQ(d["copies"].size(), 1u) << d.dump();
  EXPECT_EQ(d["copies"][0]["source"], "npm");
  EXPECT_EQ(d["copies"][0]["prefix"], fs::canonical(second).string());

  const json p = plan("codex-cli", "uninstall");
  const auto npm = npm_method("codex-cli", false, kBuildOs);
  EXPECT_EQ(p["method_index"], *npm);
  EXPECT_EQ(p["env"], json({{"npm_config_prefix", fs::canonical(second).string()}}));
  EXPECT_EQ(p["acts_on"]["path"], (second / "bin/codex").string());
  EXPECT_EQ(p["warnings"], json::array());
  EXPECT_EQ(p["expected"], "uninstalled");

  // The settings-deleting method, chosen, says that the copy that runs stays.
  const json folder = plan("codex-cli", "uninstall", 0);
  ASSERT_EQ(folder["warnings"].size(), 2u) << folder.dump();
  EXPECT_EQ(folder["warnings"][0]["code"], "other_copy");
  EXPECT_EQ(folder["warnings"][0]["method_index"], *npm);
  EXPECT_EQ(folder["warnings"][1]["code"], "settings_deleted");
  EXPECT_EQ(folder["expected"], "hidden");

  const json end = run("start_uninstall", {{"toolId", "codex-cli"}, {"methodIndex", *npm}},
                       "uninstall:complete:codex-cli");
  EXPECT_EQ(end["outcome"], p["expected"]);
  EXPECT_EQ(end["success"], true);
  EXPECT_FALSE(fs::exists(second / "bin/codex"));
  EXPECT_TRUE(fs::exists(machine.home() / ".codex/config.toml"));
  EXPECT_TRUE(fs::exists(machine.home() / ".codex/auth.json"));
}

// A codex binary copied by hand into ~/.local/bin is no script's: no
// uninstall method removes it, so none is taken for the user, and the one
// that deletes ~/.codex is never taken.
TEST_F(Copies, ACommandCopiedByHandIsNobodysAndNoMethodIsTakenForIt) {
  const fs::path bin = machine.home() / ".local/bin";
  fs::create_directories(bin);
  std::ofstream(bin / "codex") << "#!/bin/sh\necho 'codex-cli 0.170.0'\n";
  fs::permissions(bin / "codex", fs::perms::owner_all);
  fs::create_directories(machine.home() / ".codex");
  std::ofstream(machine.home() / ".codex/config.toml") << "model = \"x\"\n";

  const json d = h.ok("diagnose_tool", {{"toolId", "codex-cli"}});
  ASSERT_EQ(d["copies"].size(), 1u) << d.dump();
  EXPECT_EQ(d["copies"][0]["source"], "unknown");
  const Reply refused = h.call("plan_task", {{"toolId", "codex-cli"}, {"kind", "uninstall"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(code_name(refused.code()), "no_matching_method");
  EXPECT_EQ(refused.error(), "No uninstall method removes the copy that runs");
  EXPECT_TRUE(fs::exists(machine.home() / ".codex/config.toml"));
}

// Qwen Code's vendor script is `bash -c "$(curl …)"`: with the download
// failing bash runs nothing and exits 0. With an npm copy there already the
// copy that runs is the same file at the same version: unchanged, and the
// output says the vendor's host could not be reached.
TEST_F(Copies, AVendorScriptThatDownloadedNothingLeavesTheToolUnchanged) {
  npm_install("@qwen-code/qwen-code@0.15.10", npm_own);
  test::ScopedEnv fail("ORVANTA_FAKE_CURL_FAIL", "6");
  const json p = plan("qwen-code", "install", 0);
  EXPECT_EQ(p["kind"], "reinstall");
  ASSERT_EQ(p["warnings"].size(), 1u) << p.dump();
  EXPECT_EQ(p["warnings"][0]["code"], "other_copy");
  const json end = run("start_install", {{"toolId", "qwen-code"}, {"methodIndex", 0}},
                       "install:complete:qwen-code");
  EXPECT_EQ(end["exit_code"], 0);
  EXPECT_EQ(end["outcome"], "unchanged");
  EXPECT_EQ(end["success"], false);
  EXPECT_EQ(end["hints"], json({"vendor_unreachable"}));
  const json history = h.ok("get_history");
  EXPECT_EQ(history[0]["outcome"], "unverified");
  EXPECT_EQ(history[0]["verdict"], "unchanged");
  EXPECT_EQ(history[0]["hints"], json({"vendor_unreachable"}));
}

// OpenCode's copy that runs sits in the second prefix: its update installs
// there (npm's prefix in the task's environment), not into npm's own where it
// would be hidden.
TEST_F(Copies, AnUpdateReachesTheCopyThatRunsInItsOwnPrefix) {
  npm_install("opencode-ai@1.18.29", second);
  const json p = plan("opencode", "update");
  EXPECT_EQ(p["version"], "1.18.30");
  EXPECT_EQ(p["script"], "npm install -g opencode-ai@1.18.30");
  EXPECT_EQ(p["env"]["npm_config_prefix"], fs::canonical(second).string());
  EXPECT_EQ(p["expected"], "updated");
  const json end = run("start_update", {{"toolId", "opencode"}}, "install:complete:opencode");
  EXPECT_EQ(end["outcome"], p["expected"]);
  EXPECT_EQ(end["copies_after"].size(), 1u) << end.dump();
  EXPECT_EQ(end["copies_after"][0]["version"], "1.18.30");
  EXPECT_FALSE(fs::exists(npm_own / "bin/opencode"));
  // Nothing is offered again.
  const Reply again = h.call("start_update", {{"toolId", "opencode"}});
  EXPECT_EQ(code_name(again.code()), "no_update_offered");
  const json history = h.ok("get_history");
  EXPECT_EQ(history[0]["from_version"], "1.18.29");
  EXPECT_EQ(history[0]["to_version"], "1.18.30");
}

// One task per tool, across the processes of the user: a second one, here or
// in orvanta-headless, is refused until the first has ended.
TEST_F(Copies, ASecondTaskForABusyToolIsRefusedInEveryProcess) {
  const fs::path gate = machine.home() / "gate";
  test::ScopedEnv hold("ORVANTA_FAKE_INSTALL_GATE", gate.string());
  const json install{{"toolId", "claude-code"}, {"methodIndex", 0}};
  const Reply first = h.call("start_install", install);
  ASSERT_TRUE(first) << first.error();
  const Reply here = h.call("start_install", install);
  EXPECT_EQ(code_name(here.code()), "tool_busy");
  EXPECT_EQ(here.error(), "A task for this tool is already running");
  EXPECT_EQ(code_name(h.call("start_uninstall", install).code()), "tool_busy");
  const test::HeadlessSession other = test::run_headless(
      R"({"id":1,"cmd":"start_install","args":{"toolId":"claude-code","methodIndex":0}})"
      "\n");
  EXPECT_EQ(other.reply(1)["code"], "tool_busy") << other.reply(1).dump();
  // Another tool is free meanwhile.
  EXPECT_TRUE(h.call("plan_task", {{"toolId", "opencode"}, {"kind", "install"}}));
  std::ofstream(gate).put('\n');
  ASSERT_TRUE(h.recorder().wait_for_event("install:complete:claude-code"));
  // Free once its end is told.
  const Reply next = h.call("start_install", install);
  EXPECT_TRUE(next) << next.error();
  ASSERT_TRUE(h.recorder().wait_for([](const std::vector<test::Event>& events) {
    int ends = 0;
    for (const test::Event& e : events) ends += e.name == "install:complete:claude-code";
    return ends == 2;
  }));
}

}  // namespace
}  // namespace orvanta
