#include "core/updates/update_check.hpp"

#include "core/updates/install_source.hpp"
#include "core/updates/manifest.hpp"
#include "core/updates/version_list.hpp"

#include "base/error_code.hpp"
#include "base/utc_time.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <future>
#include <map>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A machine whose npm is the fixture, with a user prefix of ~/.local: npm's
// links land in ~/.local/bin beside those of the vendors' scripts.
class Updates : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  fs::path registry = machine.home() / "registry";
  fs::path npm_log = machine.home() / "npm.log";
  test::ScopedEnv registry_env{"ORVANTA_FAKE_NPM_REGISTRY", registry.string()};
  test::ScopedEnv prefix_env{"ORVANTA_FAKE_NPM_PREFIX", (machine.home() / ".local").string()};
  test::ScopedEnv log_env{"ORVANTA_FAKE_NPM_LOG", npm_log.string()};
  test::FakeRegistry server{registry};
  test::Harness h;

  void SetUp() override {
    fs::create_directories(registry);
    fs::create_directories(machine.home() / ".local" / "bin");
    // latest 2.1.0 is a day old; a pre-release is newer still.
    publish("@anthropic-ai/claude-code", "2.1.0",
            {{"2.0.14", 90}, {"2.0.20", 30}, {"2.1.0", 1}, {"2.2.0-beta.1", 0}});
    // Recent releases carry "+00:00" times, as the registry writes Codex's.
    publish("@openai/codex", "0.177.3",
            {{"0.170.0", 60}, {"0.175.0", 20}, {"0.177.3", 2}, {"0.178.0-alpha.1", 1}});
    publish("@qwen-code/qwen-code", "1.0.0", {{"1.0.0", 10}});
    // opencode-ai has no answer: npm's 404.
  }

  void publish(const std::string& package, const std::string& latest,
               const std::map<std::string, int>& versions_days_ago,
               const std::map<std::string, std::string>& engines = {}) {
    test::publish_npm_package(registry, package, latest, versions_days_ago, engines);
  }

  // Installs through the fixture npm, as a user would in a terminal.
  void npm_install(const std::string& spec) {
    ASSERT_EQ(std::system(("npm install -g " + spec + " >/dev/null").c_str()), 0) << spec;
  }

  // What the vendor's script leaves: a plain file in ~/.local/bin.
  void vendor_claude(const std::string& version) {
    std::ofstream(machine.home() / ".local/bin/claude")
        << "#!/bin/sh\necho \"" << version << " (Claude Code)\"\n";
    fs::permissions(machine.home() / ".local/bin/claude", fs::perms::owner_all);
  }

  // A git checkout of Hermes Agent with its command linked onto the PATH.
  void hermes_checkout() {
    const fs::path repo = machine.home() / "src/hermes-agent";
    fs::create_directories(repo / ".git");
    fs::create_directories(repo / "bin");
    std::ofstream(repo / "bin/hermes") << "#!/bin/sh\necho 'hermes 0.4.1'\n";
    fs::permissions(repo / "bin/hermes", fs::perms::owner_all);
    fs::create_symlink(repo / "bin/hermes", machine.home() / ".local/bin/hermes");
  }

  json check() { return h.ok("check_updates"); }

  // The payload of the tool's `nth` install:complete event (from 1), once it came.
  json completed(const std::string& tool, std::size_t nth) {
    const std::string name = "install:complete:" + tool;
    std::vector<json> ends;
    const bool came = h.recorder().wait_for([&](const std::vector<test::Event>& events) {
      ends.clear();
      for (const test::Event& e : events) {
        if (e.name == name) ends.push_back(e.payload);
      }
      return ends.size() >= nth;
    });
    return came ? ends[nth - 1] : json();
  }

  static json row(const json& list, const std::string& tool) {
    for (const json& r : list) {
      if (r["tool_id"] == tool) return r;
    }
    return nullptr;
  }
};

TEST(UpdateSources, FromThePathOfTheCommandAndWhereItLeads) {
  test::TempDir t;
  const fs::path home = t.path() / "home";
  fs::create_directories(home / "src/hermes-agent/.git");
  fs::create_directories(home / ".local/bin");
  const std::vector<std::string> claude{"~/.local/bin/claude", "~/.claude"};
  const std::vector<std::string> codex{"~/.codex"};
  // A link the vendor's script put on the PATH, leading into its own folder.
  fs::create_directories(home / ".codex/bin");
  fs::create_symlink(home / ".codex/bin/codex", home / ".local/bin/codex-link");
  struct Case {
    const char* path;      // as found on the PATH, below the temporary folder
    const char* resolved;  // where it leads
    const char* package;
    std::vector<std::string> places;
    const char* expected;
  };
  const Case cases[] = {
      // npm's package folder, under any prefix: the user prefix ~/.local
      // shares its bin folder with the vendors' scripts, and a second prefix
      // (nvm's, say) is npm's as much as npm's configured one.
      {"home/.local/bin/codex", "home/.local/lib/node_modules/@openai/codex/bin/codex.js", "@openai/codex", claude, "npm"},
      {"home/.nvm/versions/node/v20/bin/opencode", "home/.nvm/versions/node/v20/lib/node_modules/opencode-ai/bin/opencode", "opencode-ai", {}, "npm"},
      // Another package's folder is not this tool's.
      {"home/.local/bin/codex", "home/.local/lib/node_modules/@other/codex/bin/codex.js", "@openai/codex", {}, "unknown"},
      {"home/.local/bin/claude", "home/.local/bin/claude", "@anthropic-ai/claude-code", claude, "script"},
      {"home/.local/bin/claude", "home/.local/share/claude/versions/2.0.14", "@anthropic-ai/claude-code", claude, "script"},
      // A codex binary copied by hand into ~/.local/bin is no script's: the
      // script puts its files under ~/.codex.
      {"home/.local/bin/codex", "home/.local/bin/codex", "@openai/codex", codex, "unknown"},
      {"home/.local/bin/codex-link", "home/.codex/bin/codex", "@openai/codex", codex, "script"},
      {"home/.opencode/bin/opencode", "home/.opencode/bin/opencode", "opencode-ai", {"~/.opencode"}, "script"},
      {"home/src/hermes-agent/bin/hermes", "home/src/hermes-agent/bin/hermes", "", {}, "git"},
      // Look-alike folders are other folders.
      {"home/.local-old/bin/claude", "home/.local-old/bin/claude", "@anthropic-ai/claude-code", claude, "unknown"},
      {"home/.npm-global/bin/x", "home/.npm-global/lib/node_modules_old/x", "x", {}, "unknown"},
      {"opt/codex/codex", "opt/codex/codex", "@openai/codex", claude, "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(install_source(t.path() / c.path, t.path() / c.resolved, c.package, home, c.places), c.expected)
        << c.path << " -> " << c.resolved;
  }
}

TEST_F(Updates, EveryToolInCatalogOrderWithItsSourceAndOffer) {
  npm_install("@openai/codex@0.170.0");
  vendor_claude("2.0.14");
  hermes_checkout();
  const json expected = json::parse(R"([
    {"tool_id":"claude-code","installed_version":"2.0.14","source":"script",
     "latest_version":"2.1.0","offered_version":"2.1.0","update_available":true,"error":null,
     "error_code":null,"held_back":null,"rollback_version":null},
    {"tool_id":"codex-cli","installed_version":"0.170.0","source":"npm",
     "latest_version":"0.177.3","offered_version":"0.177.3","update_available":true,"error":null,
     "error_code":null,"held_back":null,"rollback_version":null},
    {"tool_id":"qwen-code","installed_version":null,"source":null,
     "latest_version":"1.0.0","offered_version":null,"update_available":false,"error":null,
     "error_code":null,"held_back":null,"rollback_version":null},
    {"tool_id":"opencode","installed_version":null,"source":null,
     "latest_version":null,"offered_version":null,"update_available":false,
     "error":"The package registry does not have this package","error_code":"registry_failed","held_back":null,"rollback_version":null},
    {"tool_id":"hermes-agent","installed_version":"0.4.1","source":"git",
     "latest_version":null,"offered_version":null,"update_available":false,
     "error":"No update source for this tool","error_code":"source_not_updatable","held_back":null,"rollback_version":null}])");
  const Reply r = h.call("check_updates");
  ASSERT_TRUE(r) << r.error();
  json rows = json::parse(r.value());
  // When each version was published, in days before now as the fixture registry wrote them (null:
  // no such version, or none the registry lists); the members come last, after the rest.
  const std::map<std::string, std::array<std::optional<int>, 3>> released = {
      {"claude-code", {90, 1, 1}},  // installed through the script, listed by the registry all the same
      {"codex-cli", {60, 2, 2}},
      {"qwen-code", {std::nullopt, 10, std::nullopt}},
      {"opencode", {std::nullopt, std::nullopt, std::nullopt}},
      {"hermes-agent", {std::nullopt, std::nullopt, std::nullopt}},
  };
  const auto now = std::chrono::system_clock::now();
  for (json& row : rows) {
    const auto& days = released.at(row["tool_id"].get<std::string>());
    const char* members[] = {"installed_released_at", "latest_released_at", "offered_released_at"};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(row["tool_id"].get<std::string>() + " " + members[k]);
      ASSERT_TRUE(row.contains(members[k]));
      if (!days[k]) {
        EXPECT_TRUE(row[members[k]].is_null()) << row[members[k]];
      } else {
        const std::string text = row[members[k]].get<std::string>();
        EXPECT_EQ(text.back(), 'Z') << text;
        const auto at = read_utc_time(text);
        ASSERT_TRUE(at) << text;
        const auto off = now - std::chrono::hours(24 * *days[k]) - *at;
        EXPECT_LT(std::chrono::abs(off), std::chrono::minutes(10)) << text;
      }
      row.erase(members[k]);
    }
  }
  EXPECT_EQ(rows, expected);
  // The members in the order the page reads them.
  EXPECT_EQ(r.value().find(R"({"tool_id":"claude-code","installed_version":"2.0.14","source")"),
            1u);
  // npm's installed version came from its manifest: Codex was never started.
  // One npm start for the configuration, one GET per package.
  const std::string calls = read_file(npm_log);
  EXPECT_NE(calls.find("config ls -l --json\n"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("view"), std::string::npos) << calls;
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(Updates, PoliciesDecideTheOffer) {
  npm_install("@openai/codex@0.170.0");
  vendor_claude("2.0.14");
  struct Case {
    const char* tool;
    const char* policy;
    json offered;
    json error;
    json held;  // {"version", "reason"} of held_back, or null
  };
  const Case cases[] = {
      {"codex-cli", R"({})", "0.177.3", nullptr, nullptr},
      // npm installs any version: the cooldown offers the newest old enough.
      {"codex-cli",
       R"({"minReleaseAgeDays":7})",
       "0.175.0",
       nullptr,
       {{"version", "0.177.3"}, {"reason", "min_release_age"}}},
      {"codex-cli",
       R"({"minReleaseAgeDays":90})",
       nullptr,
       nullptr,
       {{"version", "0.177.3"}, {"reason", "min_release_age"}}},
      {"codex-cli",
       R"({"skipVersion":"0.177.3"})",
       "0.175.0",
       nullptr,
       {{"version", "0.177.3"}, {"reason", "skipped"}}},
      {"codex-cli",
       R"({"skipVersion":"v0.177.3"})",
       "0.175.0",
       nullptr,
       {{"version", "0.177.3"}, {"reason", "skipped"}}},
      // A skipped version older than the offer holds nothing back.
      {"codex-cli", R"({"skipVersion":"0.175.0"})", "0.177.3", nullptr, nullptr},
      {"codex-cli",
       R"({"ignoreUpdates":true,"skipVersion":"9.9.9"})",
       nullptr,
       nullptr,
       {{"version", "0.177.3"}, {"reason", "ignored"}}},
      {"claude-code", R"({})", "2.1.0", nullptr, nullptr},
      // The vendor's script installs only the newest: an older offer is held back.
      {"claude-code",
       R"({"minReleaseAgeDays":7})",
       nullptr,
       "Held back by the update policy: the vendor's script installs only the newest version "
       "(2.1.0)",
       {{"version", "2.1.0"}, {"reason", "min_release_age"}}},
      {"claude-code",
       R"({"skipVersion":"2.1.0"})",
       nullptr,
       "Held back by the update policy: the vendor's script installs only the newest version "
       "(2.1.0)",
       {{"version", "2.1.0"}, {"reason", "skipped"}}},
  };
  for (const Case& c : cases) {
    json change =
        json::parse(R"({"skipVersion":null,"ignoreUpdates":false,"minReleaseAgeDays":0})");
    change.update(json::parse(c.policy));
    change["toolId"] = c.tool;
    h.ok("set_update_policy", change);
    const json got = row(check(), c.tool);
    EXPECT_EQ(got["offered_version"], c.offered) << c.tool << " " << c.policy;
    EXPECT_EQ(got["update_available"], !c.offered.is_null()) << c.tool << " " << c.policy;
    EXPECT_EQ(got["error"], c.error) << c.tool << " " << c.policy;
    json held = got["held_back"];
    if (held.is_object()) {
      // When the cooldown ends: the release's time plus the policy's days.
      EXPECT_EQ(held["until"].is_string(), held["reason"] == "min_release_age") << held;
      held.erase("until");
    }
    EXPECT_EQ(held, c.held) << c.tool << " " << c.policy;
  }
}

TEST_F(Updates, TheCooldownSaysUntilWhen) {
  npm_install("@openai/codex@0.170.0");
  h.ok("set_update_policy", {{"toolId", "codex-cli"}, {"minReleaseAgeDays", 7}});
  const json held = row(check(), "codex-cli")["held_back"];
  ASSERT_TRUE(held.is_object()) << held;
  // 0.177.3 was published 2 days ago: 5 days to go, written as the history writes times.
  const auto until = read_utc_time(held["until"].get<std::string>());
  ASSERT_TRUE(until) << held;
  const auto left =
      std::chrono::duration_cast<std::chrono::hours>(*until - std::chrono::system_clock::now());
  EXPECT_NEAR(left.count(), 5 * 24, 1) << held;
  EXPECT_EQ(held["until"].get<std::string>().size(),
            std::string("2026-12-18T09:30:00.000Z").size());
}

// A release whose engines.node this machine's Node.js does not satisfy is held
// back; the newest one it satisfies is offered instead.
TEST_F(Updates, TheEngineOfNodeDecides) {
  publish("@qwen-code/qwen-code", "0.24.4",
          {{"0.15.10", 200}, {"0.21.10", 120}, {"0.24.0", 90}, {"0.24.4", 80}},
          {{"0.15.10", ">=20.0.0"},
           {"0.21.10", ">=20.0.0"},
           {"0.24.0", ">=22.0.0"},
           {"0.24.4", ">=22.0.0"}});
  npm_install("@qwen-code/qwen-code@0.15.10");
  struct Case {
    const char* node;
    json offered;
    json held;
  };
  const Case cases[] = {
      {"v20.20.2", "0.21.10", {{"version", "0.24.4"}, {"reason", "engine"}, {"until", nullptr}}},
      {"v22.1.0", "0.24.4", nullptr},
      {"v18.19.0", nullptr, {{"version", "0.24.4"}, {"reason", "engine"}, {"until", nullptr}}},
  };
  for (const Case& c : cases) {
    test::ScopedEnv node("ORVANTA_FAKE_NODE_VERSION", c.node);
    const json got = row(check(), "qwen-code");
    EXPECT_EQ(got["offered_version"], c.offered) << c.node;
    EXPECT_EQ(got["held_back"], c.held) << c.node;
  }
}

TEST_F(Updates, RegistryFailuresAreReportedAndNothingWaitsPastTheLimit) {
  npm_install("@openai/codex@0.170.0");
  test::TempDir empty_bin;
  std::ofstream(registry / "@qwen-code_qwen-code.json") << "{\"dist-tags\": {\"latest\": ";
  std::ofstream(registry / "opencode-ai.endless");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::vector<std::pair<std::string, std::string>> knobs;  // files of the registry fixture
    const char* tool;
    const char* error;
    // 64 MB of an endless answer take longer than a second in a sanitizer build.
    std::chrono::milliseconds limit = 1s;
  };
  const Case cases[] = {
      {"npm missing", {{"PATH", empty_bin.path().string()}}, {}, "codex-cli", "npm was not found"},
      {"npm hangs",
       {{"ORVANTA_FAKE_NPM_HANG", "1"}},
       {},
       "codex-cli",
       "npm did not answer within 1 s"},
      {"no such package", {}, {}, "claude-code", "The package registry does not have this package"},
      {"offline",
       {{"ORVANTA_FAKE_NPM_REGISTRY_URL", "http://127.0.0.1:9/"}},
       {},
       "codex-cli",
       "The package registry could not be reached (offline?)"},
      {"malformed JSON", {}, {}, "qwen-code", "The package registry gave a malformed answer"},
      {"a registry that does not answer",
       {},
       {{".delay", "30"}},
       "codex-cli",
       "The package registry did not answer within 1 s"},
      {"a token the registry wants",
       {},
       {{".token", "s3cret"}},
       "codex-cli",
       "The package registry answered with HTTP status 401"},
      {"an answer without end", {}, {}, "opencode", "The package registry's answer is too large",
       std::chrono::minutes(1)},
  };
  fs::remove(registry / "@anthropic-ai_claude-code.json");
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    for (const auto& [name, value] : c.env)
      env.push_back(std::make_unique<test::ScopedEnv>(name, value));
    for (const auto& [file, text] : c.knobs) std::ofstream(registry / file) << text;
    const auto started = std::chrono::steady_clock::now();
    const UpdateCheck got = check_tool_updates({c.tool}, c.limit).front();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.what;
    ASSERT_TRUE(got.error) << c.what;
    EXPECT_EQ(got.error->message, c.error) << c.what;
    EXPECT_FALSE(got.offered) << c.what;
    EXPECT_FALSE(got.latest) << c.what;
    // What npm installed is read from its folder, whatever the registry or npm says.
    if (std::string(c.tool) == "codex-cli" && !c.env.empty() && c.env.front().first != "PATH") {
      ASSERT_TRUE(got.installed_version) << c.what;
      EXPECT_EQ(version_text(*got.installed_version), "0.170.0") << c.what;
      EXPECT_EQ(got.source, std::optional<std::string>("npm")) << c.what;
    }
    for (const auto& [file, text] : c.knobs) fs::remove(registry / file);
  }
}

TEST_F(Updates, AnUpdateRunsAsAnInstallAndIsChecked) {
  npm_install("@openai/codex@0.170.0");
  const Reply started = h.call("start_update", {{"toolId", "codex-cli"}});
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(h.recorder().wait_for_event("install:complete:codex-cli"));
  const auto events = h.recorder().events();
  EXPECT_EQ(events.front().name, "install:start:codex-cli");
  json payload = events.back().payload;
  // The copy that ran before and the one after: the same npm copy, moved up.
  EXPECT_EQ(payload["copies_before"][0]["version"], "0.170.0");
  EXPECT_EQ(payload["copies_after"][0]["version"], "0.177.3");
  EXPECT_EQ(payload["copies_after"][0]["source"], "npm");
  for (const char* member : {"copies_before", "copies_after"}) payload.erase(member);
  EXPECT_EQ(payload,
            json::parse(R"({"tool_id":"codex-cli","task_id":1,"success":true,"exit_code":0,
              "verified":{"installed":true,"version":"codex-cli 0.177.3","error":null,
                          "timed_out":false},"expected_version":"0.177.3","kind":"update",
              "outcome":"updated","hints":[]})"));
  EXPECT_NE(read_file(npm_log).find("install -g @openai/codex@0.177.3\n"), std::string::npos);
  const json after = row(check(), "codex-cli");
  EXPECT_EQ(after["installed_version"], "0.177.3");
  EXPECT_EQ(after["update_available"], false);
  EXPECT_EQ(text_of(h.call("start_update", {{"toolId", "codex-cli"}})),
            "No update offered for this tool");
}

TEST_F(Updates, AScriptInstalledToolUpdatesThroughTheVendorsScript) {
  vendor_claude("2.0.14");
  const Reply started = h.call("start_update", {{"toolId", "claude-code"}});
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(h.recorder().wait_for_event("install:complete:claude-code"));
  EXPECT_EQ(test::output_lines(h.recorder().events(), 1, "stdout").front(),
            "Installing Claude Code...");
  EXPECT_EQ(read_file(npm_log).find("install -g @anthropic-ai"), std::string::npos);
}

TEST_F(Updates, AnUnwritableGlobalFolderFailsWithNpmsOwnWords) {
  npm_install("@openai/codex@0.170.0");
  test::ScopedEnv eacces("ORVANTA_FAKE_NPM_EACCES", "1");
  ASSERT_TRUE(h.call("start_update", {{"toolId", "codex-cli"}}));
  ASSERT_TRUE(h.recorder().wait_for_event("install:complete:codex-cli"));
  const json complete = h.recorder().events().back().payload;
  EXPECT_EQ(complete["success"], false);
  EXPECT_EQ(complete["exit_code"], 243);
  EXPECT_EQ(complete["verified"], nullptr);
  const auto err = test::output_lines(h.recorder().events(), 1, "stderr");
  EXPECT_NE(std::find(err.begin(), err.end(), "npm ERR! code EACCES"), err.end());
  EXPECT_EQ(row(check(), "codex-cli")["installed_version"], "0.170.0");
}

TEST_F(Updates, RefusalsSayWhy) {
  hermes_checkout();
  // Codex found somewhere neither npm nor its script puts it.
  fs::create_directories(machine.home() / "opt");
  std::ofstream(machine.home() / "opt/codex") << "#!/bin/sh\necho 'codex-cli 0.1.0'\n";
  fs::permissions(machine.home() / "opt/codex", fs::perms::owner_all);
  fs::create_symlink(machine.home() / "opt/codex", machine.home() / ".local/bin/codex");
  const std::pair<const char*, const char*> cases[] = {
      {"nope", "Tool not found"},
      {"hermes-agent", "This tool's source cannot be updated here"},
      {"codex-cli", "This tool's source cannot be updated here"},
      {"qwen-code", "No update offered for this tool"},  // not installed
  };
  for (const auto& [tool, message] : cases) {
    EXPECT_EQ(text_of(h.call("start_update", {{"toolId", tool}})), message) << tool;
  }
  EXPECT_TRUE(h.recorder().events().empty());
  EXPECT_EQ(row(check(), "codex-cli")["error"], "This tool's source cannot be updated here");
}

// npm exits 0 but the old version stays (a shadowing copy, a cache that
// would not refresh): the task ran, the update did not happen.
TEST_F(Updates, AnUpdateThatLeavesTheOldVersionIsUnverified) {
  npm_install("@openai/codex@0.170.0");
  test::ScopedEnv noop("ORVANTA_FAKE_NPM_NOOP", "1");
  ASSERT_TRUE(h.call("start_update", {{"toolId", "codex-cli"}}));
  ASSERT_TRUE(h.recorder().wait_for_event("install:complete:codex-cli"));
  const json complete = h.recorder().events().back().payload;
  // The script exited 0; the copy that runs is the same file as before.
  EXPECT_EQ(complete["exit_code"], 0);
  EXPECT_EQ(complete["success"], false);
  EXPECT_EQ(complete["outcome"], "unchanged");
  EXPECT_EQ(complete["verified"]["version"], "codex-cli 0.170.0");
  EXPECT_EQ(complete["expected_version"], "0.177.3");
  // "expected_version" follows "verified".
  EXPECT_EQ(h.recorder().events().back().payload.dump().find("\"expected_version\""),
            complete.dump().find("\"expected_version\""));
  const json history = h.ok("get_history");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["outcome"], "unverified");
  EXPECT_EQ(history[0]["kind"], "update");
}

// A probe that cannot finish says so on the row; it never reads as a tool
// that is not there.
TEST_F(Updates, AProbeThatCannotFinishIsAReasonNotAnAbsence) {
  const fs::path bin = machine.home() / ".local/bin";
  std::ofstream(bin / "claude") << "#!/bin/sh\nexec yes '2.0.14 (Claude Code)'\n";
  std::ofstream(bin / "opencode") << "#!/bin/sh\nexec sleep 60\n";
  for (const char* name : {"claude", "opencode"}) fs::permissions(bin / name, fs::perms::owner_all);
  // A check given a second bounds its probes by it, so the hang costs one.
  const json rows = json::parse(to_text(to_json(check_updates(1s))));
  EXPECT_EQ(row(rows, "claude-code")["error"], "Command wrote more than 1 MB of output");
  EXPECT_EQ(row(rows, "opencode")["error"], "Command did not answer within 1 s");
  for (const char* tool : {"claude-code", "opencode"}) {
    EXPECT_EQ(row(rows, tool)["installed_version"], nullptr) << tool;
    EXPECT_EQ(row(rows, tool)["update_available"], false) << tool;
  }
}

// The registry's token is read from the npmrc files npm reads, with ${VAR}
// expanded, and sent to that registry only; a scope's registry is asked for
// that scope's packages.
TEST_F(Updates, CredentialsAndScopesComeFromTheUsersNpmrc) {
  npm_install("@openai/codex@0.170.0");
  const fs::path scoped_folder = machine.home() / "scoped";
  test::FakeRegistry scoped(scoped_folder, false);
  test::publish_npm_package(scoped_folder, "@openai/codex", "0.180.0",
                            {{"0.170.0", 60}, {"0.180.0", 3}});
  std::ofstream(registry / ".token") << "s3cret";
  const std::string host = server.url().substr(std::string("http:").size());
  std::ofstream(machine.home() / ".npmrc") << "; the user's own\n"
                                           << host << ":_authToken=${ORVANTA_TEST_TOKEN}\n"
                                           << "@openai:registry=" << scoped.url() << "\n";
  test::ScopedEnv token("ORVANTA_TEST_TOKEN", "s3cret");
  const json rows = check();
  EXPECT_EQ(row(rows, "claude-code")["latest_version"], "2.1.0") << row(rows, "claude-code");
  EXPECT_EQ(row(rows, "codex-cli")["offered_version"], "0.180.0") << row(rows, "codex-cli");
  for (const std::string& line : server.requests()) {
    EXPECT_EQ(line.substr(line.find(' ') + 1), "Bearer s3cret") << line;
  }
  const auto asked = scoped.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "/@openai%2fcodex -");  // the other host's token stays home
}

// An npm laid out as its installers leave it (its package under the prefix,
// Node.js beside its command): the check reads npm's files and starts no npm,
// unless a file holds what only npm can settle.
TEST_F(Updates, NpmsFilesAreReadAndNpmAskedOnlyWhereTheyCannotBe) {
  const fs::path prefix = machine.home() / ".local";
  const fs::path package = prefix / "lib/node_modules/npm";
  fs::create_directories(package / "bin");
  fs::copy_file(test::fixtures_dir() / "bin/npm", package / "bin/npm-cli.js");
  std::ofstream(package / "package.json") << R"({"name":"npm","version":"10.9.2"})";
  fs::create_symlink("../lib/node_modules/npm/bin/npm-cli.js", prefix / "bin/npm");
  // A copy, as Node.js's own program is: npm's default prefix is found from
  // where it really is.
  fs::copy_file(test::fixtures_dir() / "bin/node", prefix / "bin/node");
  test::ScopedEnv path("PATH", (prefix / "bin").string() + ":" + std::getenv("PATH"));
  npm_install("@openai/codex@0.170.0");
  vendor_claude("2.0.14");
  // The mirror comes from the global file under the prefix, a scope from the
  // user's file.
  const fs::path scoped_folder = machine.home() / "scoped";
  test::FakeRegistry scoped(scoped_folder, false);
  test::publish_npm_package(scoped_folder, "@openai/codex", "0.180.0",
                            {{"0.170.0", 60}, {"0.180.0", 3}});
  fs::create_directories(prefix / "etc");
  std::ofstream(prefix / "etc/npmrc") << "registry=" << server.url() << "\n";
  std::ofstream(machine.home() / ".npmrc") << "@openai:registry = \"" << scoped.url() << "\"\n";
  fs::remove(npm_log);
  json rows = check();
  EXPECT_EQ(row(rows, "claude-code")["latest_version"], "2.1.0") << row(rows, "claude-code");
  EXPECT_EQ(row(rows, "codex-cli")["offered_version"], "0.180.0") << row(rows, "codex-cli");
  EXPECT_FALSE(fs::exists(npm_log)) << read_file(npm_log);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(scoped.requests().size(), 1u);

  // A variable npm versions read differently: npm says what it means.
  std::ofstream(machine.home() / ".npmrc") << "registry=" << server.url()
                                           << "\nstrict-ssl=${ORVANTA_NOT_SET}\n";
  rows = check();
  EXPECT_EQ(row(rows, "codex-cli")["offered_version"], "0.177.3") << row(rows, "codex-cli");
  EXPECT_NE(read_file(npm_log).find("config ls -l --json\n"), std::string::npos);
}

// With both CPUs held by busy loops and every program starting as slowly as
// Node.js does, the check answers as it does on an idle machine.
TEST_F(Updates, ABusyMachineGetsTheSameAnswers) {
  publish("@qwen-code/qwen-code", "1.0.0", {{"0.9.0", 40}, {"1.0.0", 10}});
  publish("opencode-ai", "1.19.5", {{"1.14.48", 50}, {"1.19.5", 20}});
  npm_install("@openai/codex@0.170.0");
  npm_install("@qwen-code/qwen-code@0.9.0");
  npm_install("opencode-ai@1.14.48");
  // Claude Code from the vendor's script, with Node.js's start-up cost.
  std::ofstream(machine.home() / ".local/bin/claude")
      << "#!/bin/sh\ni=0\nwhile [ $i -lt 200000 ]; do i=$((i + 1)); done\n"
      << "echo '2.0.14 (Claude Code)'\n";
  fs::permissions(machine.home() / ".local/bin/claude", fs::perms::owner_all);
  test::ScopedEnv slow_npm("ORVANTA_FAKE_STARTUP_LOOPS", "200000");
  const json idle = check();
  for (const char* tool : {"claude-code", "codex-cli", "qwen-code", "opencode"}) {
    EXPECT_TRUE(row(idle, tool)["update_available"].get<bool>()) << row(idle, tool);
  }
  std::vector<platform::Spawned> loops;
  for (int i = 0; i < 2; ++i) {
    auto busy =
        platform::spawn({"sh", {"-c", "while :; do :; done"}, platform::build_environment()});
    ASSERT_TRUE(busy) << busy.error();
    loops.push_back(std::move(busy.value()));
  }
  const json busy = check();
  for (platform::Spawned& loop : loops) {
    (void)loop.process.terminate();
    (void)loop.process.wait();
  }
  EXPECT_EQ(busy, idle);
}

// Versions to choose from, a chosen version, and going back.

TEST_F(Updates, TheVersionListIsNewestFirstAndSaysWhatEachIs) {
  // The fixture's Node.js is 20.11.0: the alpha needs a newer one.
  publish("@openai/codex", "0.177.3",
          {{"0.170.0", 60}, {"0.175.0", 20}, {"0.177.3", 2}, {"0.178.0-alpha.1", 1}},
          {{"0.178.0-alpha.1", ">=22"}, {"0.177.3", ">=16"}});
  npm_install("@openai/codex@0.175.0");
  const json listed = h.ok("list_versions", {{"toolId", "codex-cli"}});
  struct Expected {
    const char* version;
    int days_ago;
    bool prerelease, installed, engine_ok;
    json engines;
  };
  const Expected expected[] = {{"0.178.0-alpha.1", 1, true, false, false, ">=22"},
                               {"0.177.3", 2, false, false, true, ">=16"},
                               {"0.175.0", 20, false, true, true, nullptr},
                               {"0.170.0", 60, false, false, true, nullptr}};
  ASSERT_EQ(listed.size(), std::size(expected)) << listed.dump();
  const auto now = std::chrono::system_clock::now();
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const json& v = listed[i];
    const Expected& e = expected[i];
    EXPECT_EQ(v["version"], e.version) << i;
    EXPECT_EQ(v["prerelease"], e.prerelease) << e.version;
    EXPECT_EQ(v["installed"], e.installed) << e.version;
    EXPECT_EQ(v["engine_ok"], e.engine_ok) << e.version;
    EXPECT_EQ(v["engines_node"], e.engines) << e.version;
    // Written in UTC with "Z" whichever way the registry wrote it.
    const std::string at = v["published_at"];
    EXPECT_EQ(at.back(), 'Z') << at;
    const auto published = read_utc_time(at);
    ASSERT_TRUE(published) << at;
    const auto days = std::chrono::duration_cast<std::chrono::hours>(now - *published).count() / 24;
    EXPECT_EQ(days, e.days_ago) << e.version;
  }

  // A long history is listed whole, in version order: the oldest versions can be chosen too.
  std::map<std::string, int> many;
  for (int i = 0; i < 1500; ++i) many["1.0." + std::to_string(i)] = 1500 - i;
  publish("@qwen-code/qwen-code", "1.0.1499", many);
  const json qwen = h.ok("list_versions", {{"toolId", "qwen-code"}});
  ASSERT_EQ(qwen.size(), 1500u);
  EXPECT_EQ(qwen.front()["version"], "1.0.1499");
  EXPECT_EQ(qwen.back()["version"], "1.0.0");

  struct Refused {
    const char* tool;
    const char* code;
    const char* message;
  };
  const Refused refused[] = {
      {"hermes-agent", "no_version_list", "No version list for this tool"},
      {"opencode", "registry_failed", "The package registry does not have this package"},
      {"nope", "tool_not_found", "Tool not found"},
  };
  for (const Refused& r : refused) {
    const Reply reply = h.call("list_versions", {{"toolId", r.tool}});
    ASSERT_FALSE(reply) << r.tool;
    EXPECT_EQ(reply.error(), r.message) << r.tool;
    EXPECT_EQ(code_name(reply.code()), r.code) << r.tool;
  }
}

TEST_F(Updates, AChosenVersionInstallsWhateverThePolicySays) {
  // Not installed: an install of that version, checked for it.
  ASSERT_TRUE(h.call("start_update", {{"toolId", "codex-cli"}, {"version", "0.175.0"}}));
  json end = completed("codex-cli", 1);
  EXPECT_EQ(end["verified"]["version"], "codex-cli 0.175.0");
  EXPECT_EQ(end["expected_version"], "0.175.0");
  EXPECT_NE(read_file(npm_log).find("install -g @openai/codex@0.175.0\n"), std::string::npos);

  // An older one, skipped and with updates ignored: the user's explicit choice.
  ASSERT_TRUE(h.call("set_update_policy", {{"toolId", "codex-cli"},
                                           {"skipVersion", "0.170.0"},
                                           {"ignoreUpdates", true}}));
  ASSERT_TRUE(h.call("start_update", {{"toolId", "codex-cli"}, {"version", "0.170.0"}}));
  end = completed("codex-cli", 2);
  EXPECT_EQ(end["verified"]["version"], "codex-cli 0.170.0");
  EXPECT_EQ(end["expected_version"], "0.170.0");

  EXPECT_EQ(end["outcome"], "downgraded");
  EXPECT_EQ(end["kind"], "downgrade");

  const json history = h.ok("get_history");
  ASSERT_EQ(history.size(), 2u);
  // A move down is a downgrade, not an update.
  EXPECT_EQ(history[0]["kind"], "downgrade");
  EXPECT_EQ(history[0]["verdict"], "downgraded");
  EXPECT_EQ(history[0]["outcome"], "succeeded");
  EXPECT_EQ(history[0]["from_version"], "0.175.0");
  EXPECT_EQ(history[0]["to_version"], "0.170.0");
  EXPECT_EQ(history[0]["method_index"], 1);  // the catalog's npm method
  EXPECT_EQ(history[1]["kind"], "install");
  EXPECT_EQ(history[1]["outcome"], "succeeded");
  EXPECT_EQ(history[1]["from_version"], nullptr);
}

TEST_F(Updates, AChosenVersionIsRefusedWithItsReason) {
  publish("@openai/codex", "0.177.3", {{"0.170.0", 60}, {"0.177.3", 2}, {"0.178.0-alpha.1", 1}},
          {{"0.178.0-alpha.1", ">=22"}});
  vendor_claude("2.0.14");
  struct Case {
    const char* tool;
    json version;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"codex-cli", "9.9.9", "version_not_found", "Version not found for this tool"},
      {"codex-cli", "latest", "version_not_found", "Version not found for this tool"},
      // npm would install a second copy beside the vendor's, which stays first.
      {"claude-code", "2.0.20", "source_not_updatable", "This tool's source cannot be updated here"},
      {"hermes-agent", "0.4.1", "no_version_list", "No version list for this tool"},
      {"nope", "1.0.0", "tool_not_found", "Tool not found"},
      {"codex-cli", 3, "invalid_args",
       "invalid args `version` for command `start_update`: invalid type: integer `3`, expected a string"},
  };
  for (const Case& c : cases) {
    const Reply reply = h.call("start_update", {{"toolId", c.tool}, {"version", c.version}});
    ASSERT_FALSE(reply) << c.tool << " " << c.version;
    EXPECT_EQ(reply.error(), c.message) << c.version;
    EXPECT_EQ(code_name(reply.code()), c.code) << c.version;
  }
  EXPECT_TRUE(h.recorder().events().empty());
  EXPECT_EQ(read_file(npm_log).find("install -g"), std::string::npos);
}

// A version this machine's Node.js cannot run is the user's to choose: the
// plan says so, with the version that would run; without a choice, npm's
// method installs the newest that runs here.
TEST_F(Updates, AVersionTooNewForThisNodeIsWarnedOfAndAvoidedUnlessChosen) {
  publish("@openai/codex", "0.178.0", {{"0.170.0", 60}, {"0.177.3", 2}, {"0.178.0", 1}},
          {{"0.178.0", ">=22.0.0"}});
  const auto index = npm_method("codex-cli", true, kBuildOs);
  ASSERT_TRUE(index);
  const json plan = h.ok("plan_task", {{"toolId", "codex-cli"}, {"kind", "install"}, {"methodIndex", *index}});
  EXPECT_EQ(plan["version"], "0.177.3");
  EXPECT_EQ(plan["script"], "npm install -g @openai/codex@0.177.3");
  ASSERT_EQ(plan["warnings"].size(), 1u) << plan.dump();
  EXPECT_EQ(plan["warnings"][0]["code"], "engine_too_old");
  EXPECT_EQ(plan["warnings"][0]["message"],
            "0.178.0 needs Node.js >=22.0.0 and this machine has 20.11.0: installing 0.177.3, the newest that runs here");
  EXPECT_EQ(plan["warnings"][0]["version"], "0.177.3");
  ASSERT_TRUE(h.call("start_install", {{"toolId", "codex-cli"}, {"methodIndex", *index}}));
  json end = completed("codex-cli", 1);
  EXPECT_EQ(end["outcome"], "installed");
  EXPECT_EQ(end["copies_after"][0]["version"], "0.177.3");

  // Chosen, it is installed as chosen, with the same warning.
  const json chosen = h.ok("plan_task", {{"toolId", "codex-cli"}, {"kind", "update"}, {"version", "0.178.0"}});
  EXPECT_EQ(chosen["kind"], "update");
  ASSERT_EQ(chosen["warnings"].size(), 1u) << chosen.dump();
  EXPECT_EQ(chosen["warnings"][0]["values"]["required"], ">=22.0.0");
  EXPECT_EQ(chosen["warnings"][0]["values"]["chosen"], "");
  ASSERT_TRUE(h.call("start_update", {{"toolId", "codex-cli"}, {"version", "0.178.0"}}));
  end = completed("codex-cli", 2);
  EXPECT_EQ(end["outcome"], "updated");
  EXPECT_EQ(end["copies_after"][0]["version"], "0.178.0");
}

TEST_F(Updates, ARollBackReturnsToTheOldVersionAndSkipsTheOneItLeft) {
  npm_install("@openai/codex@0.170.0");
  const Reply none = h.call("start_rollback", {{"toolId", "codex-cli"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No update to roll back for this tool");
  EXPECT_EQ(code_name(none.code()), "no_rollback");
  EXPECT_EQ(row(check(), "codex-cli")["rollback_version"], nullptr);

  ASSERT_TRUE(h.call("start_update", {{"toolId", "codex-cli"}}));
  ASSERT_TRUE(h.recorder().wait_for_event("install:complete:codex-cli"));
  EXPECT_EQ(row(check(), "codex-cli")["rollback_version"], "0.170.0");

  ASSERT_TRUE(h.call("start_rollback", {{"toolId", "codex-cli"}}));
  const json end = completed("codex-cli", 2);
  EXPECT_EQ(end["verified"]["version"], "codex-cli 0.170.0");
  EXPECT_EQ(end["expected_version"], "0.170.0");
  // Set before the end is told: whoever reads the policy on it finds it.
  EXPECT_EQ(h.ok("get_update_policy", {{"toolId", "codex-cli"}})["skipVersion"], "0.177.3");
  const json after = row(check(), "codex-cli");
  EXPECT_EQ(after["installed_version"], "0.170.0");
  EXPECT_EQ(after["offered_version"], "0.175.0");
  EXPECT_EQ(after["held_back"]["version"], "0.177.3");
  EXPECT_EQ(after["held_back"]["reason"], "skipped");
  EXPECT_EQ(end["outcome"], "rolled_back");
  const json history = h.ok("get_history");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["kind"], "rollback");
  EXPECT_EQ(history[0]["from_version"], "0.177.3");
  EXPECT_EQ(history[0]["to_version"], "0.170.0");
  EXPECT_EQ(history[1]["from_version"], "0.170.0");
  EXPECT_EQ(history[1]["to_version"], "0.177.3");
  // The roll back is the last update now: undoing it goes forward again.
  EXPECT_EQ(after["rollback_version"], "0.177.3");
}

TEST_F(Updates, ARollBackThatDoesNotTakeSkipsNothing) {
  npm_install("@openai/codex@0.170.0");
  ASSERT_TRUE(h.call("start_update", {{"toolId", "codex-cli"}}));
  ASSERT_TRUE(h.recorder().wait_for_event("install:complete:codex-cli"));
  test::ScopedEnv noop("ORVANTA_FAKE_NPM_NOOP", "1");
  ASSERT_TRUE(h.call("start_rollback", {{"toolId", "codex-cli"}}));
  ASSERT_FALSE(completed("codex-cli", 2).is_null());
  EXPECT_EQ(h.ok("get_history")[0]["outcome"], "unverified");
  EXPECT_EQ(h.ok("get_update_policy", {{"toolId", "codex-cli"}})["skipVersion"], nullptr);
  // Uninstalled since: nothing to roll back.
  ASSERT_EQ(std::system("npm uninstall -g @openai/codex >/dev/null"), 0);
  const Reply gone = h.call("start_rollback", {{"toolId", "codex-cli"}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(code_name(gone.code()), "no_rollback");
  EXPECT_EQ(row(check(), "codex-cli")["rollback_version"], nullptr);
}

// A package.json or an npmrc that is a FIFO (or another file nobody writes
// to end) reads as missing, at once: the check never waits on it. Should a
// read wait after all, the FIFO is given a writer that ends it and the test
// fails instead of hanging.
TEST(UpdateCheck, AFifoWhereAFileShouldBeHoldsNothingBack) {
  test::TempDir dir;
  const auto manifest = dir.path() / "lib/node_modules/@openai/codex/package.json";
  std::filesystem::create_directories(manifest.parent_path());
  const auto npmrc = dir.path() / ".npmrc";
  ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(npmrc.c_str(), 0600), 0);
  const auto unblock = [](const std::filesystem::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  };
  auto version = std::async(std::launch::async,
                            [&] { return read_manifest_version(manifest, "@openai/codex"); });
  if (version.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the package.json FIFO held the read";
    unblock(manifest);
  }
  EXPECT_FALSE(version.get());
  auto auth = std::async(std::launch::async, [&] {
    return registry_authorization({npmrc}, "http://127.0.0.1:9/", platform::Environment{});
  });
  if (auth.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the npmrc FIFO held the read";
    unblock(npmrc);
  }
  EXPECT_FALSE(auth.get());
}

}  // namespace
}  // namespace orvanta
