// Each tool's doctor on a machine of fixtures: copies of a command on the
// PATH (two of them, the older first; a dangling link; a file that cannot
// run), a Node.js too old for a tool, npm's global folder out of reach, and
// the methods that match how the running copy was installed.
#include "core/doctor/doctor.hpp"

#include <unistd.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "headless_session.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ~/.local/bin first on the PATH (where the vendors' scripts put their
// commands), npm's global folder ~/npm-global after it.
class Doctor : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  fs::path registry = machine.home() / "registry";
  fs::path prefix = machine.home() / "npm-global";
  fs::path local_bin = machine.home() / ".local/bin";
  test::ScopedEnv registry_env{"ORVANTA_FAKE_NPM_REGISTRY", registry.string()};
  test::ScopedEnv prefix_env{"ORVANTA_FAKE_NPM_PREFIX", prefix.string()};
  test::ScopedEnv path_env{"PATH", local_bin.string() + ":" + (prefix / "bin").string() + ":" +
                                       test::fixtures_dir().string() + "/bin:/usr/bin:/bin"};
  test::ScopedEnv key_env{"CLAUDE_API_KEY", std::nullopt};
  test::FakeRegistry server{registry};
  test::Harness h;

  void SetUp() override {
    fs::create_directories(registry);
    fs::create_directories(local_bin);
    fs::create_directories(prefix / "bin");
    test::publish_npm_package(registry, "@anthropic-ai/claude-code", "2.1.0", {{"2.0.14", 90}, {"2.1.0", 1}});
    test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.170.0", 60}, {"0.177.3", 2}});
    test::publish_npm_package(registry, "@qwen-code/qwen-code", "1.0.0", {{"1.0.0", 10}},
                              {{"1.0.0", ">=20"}});
  }

  void npm_install(const std::string& spec) {
    ASSERT_EQ(std::system(("npm install -g " + spec + " >/dev/null").c_str()), 0) << spec;
  }

  void vendor_copy(const std::string& name, const std::string& answer) {
    std::ofstream(local_bin / name) << "#!/bin/sh\necho '" << answer << "'\n";
    fs::permissions(local_bin / name, fs::perms::owner_all);
  }

  json diagnose(const std::string& tool) { return h.ok("diagnose_tool", {{"toolId", tool}}); }

  static const json* finding(const json& d, const std::string& code) {
    for (const json& f : d["findings"]) {
      if (f["code"] == code) return &f;
    }
    return nullptr;
  }
};

TEST_F(Doctor, TwoCopiesTheOlderFirstAndTheMethodsOfTheOneThatRuns) {
  vendor_copy("claude", "2.0.14 (Claude Code)");
  npm_install("@anthropic-ai/claude-code@2.1.0");
  const json d = diagnose("claude-code");
  const std::string npm_copy = (prefix / "bin/claude").string();
  const json expected_copies = {
      {{"path", (local_bin / "claude").string()},
       {"resolved", fs::canonical(local_bin / "claude").string()},
       {"version", "2.0.14"},
       {"source", "script"},
       {"runs", true},
       {"prefix", nullptr}},
      {{"path", npm_copy},
       {"resolved", fs::canonical(npm_copy).string()},
       {"version", "2.1.0"},
       {"source", "npm"},
       {"runs", false},
       {"prefix", fs::canonical(prefix).string()}},
  };
  EXPECT_EQ(d["copies"], expected_copies);
  const json* shadowed = finding(d, "shadowed_copy");
  ASSERT_NE(shadowed, nullptr) << d.dump();
  EXPECT_EQ((*shadowed)["severity"], "warning");
  // The older one runs: the fix takes it away, so that the newer runs.
  EXPECT_EQ((*shadowed)["fix"], "rm '" + (local_bin / "claude").string() + "'");
  EXPECT_EQ((*shadowed)["values"], (json{{"path", (local_bin / "claude").string()},
                                         {"version", "2.0.14"},
                                         {"other_path", npm_copy},
                                         {"other_version", "2.1.0"}}));
  EXPECT_EQ((*shadowed)["message"], (local_bin / "claude").string() + " (2.0.14) is found first; " +
                                        npm_copy + " (2.1.0) is not used");
  EXPECT_EQ(d["matching_methods"], (json{{"install", 0}, {"uninstall", 0}, {"update", "script"}}));
  // The key is looked at too; its value would never be shown.
  const json* key = finding(d, "api_key_missing");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ((*key)["severity"], "info");
  EXPECT_EQ((*key)["fix"], "export CLAUDE_API_KEY=<your key>");

  // Once the older copy is gone, the npm one runs and npm's methods match.
  fs::remove(local_bin / "claude");
  const json after = diagnose("claude-code");
  ASSERT_EQ(after["copies"].size(), 1u);
  EXPECT_EQ(after["copies"][0]["runs"], true);
  EXPECT_EQ(finding(after, "shadowed_copy"), nullptr);
  EXPECT_EQ(after["matching_methods"], (json{{"install", 1}, {"uninstall", 1}, {"update", "npm"}}));
}

// The data loss this mends: an npm-installed Codex CLI whose first uninstall
// method deletes ~/.codex and leaves the tool.
TEST_F(Doctor, AnNpmInstalledToolMatchesNpmsUninstallNotTheFolderRemoval) {
  npm_install("@openai/codex@0.170.0");
  const json d = diagnose("codex-cli");
  EXPECT_EQ(d["matching_methods"]["uninstall"], 1);
  const json tools = h.ok("get_all_tools");
  for (const json& tool : tools) {
    if (tool["id"] != "codex-cli") continue;
    std::vector<json> linux_methods;
    for (const json& m : tool["uninstall_commands"]) {
      if (m["os"] == "linux") linux_methods.push_back(m);
    }
    EXPECT_EQ(linux_methods.at(1)["script"], "npm uninstall -g @openai/codex");
  }
  EXPECT_TRUE(d["findings"].empty() || finding(d, "broken_copy") == nullptr) << d.dump();
}

TEST_F(Doctor, BrokenCopiesAreErrorsWithTheirMend) {
  // A link left behind by a removed install, and npm's link to a binary a
  // cancelled download cut short.
  fs::create_symlink(machine.home() / "gone/codex", local_bin / "codex");
  npm_install("@anthropic-ai/claude-code@2.1.0");
  const fs::path binary = fs::canonical(prefix / "bin/claude");
  std::ofstream(binary, std::ios::binary | std::ios::trunc) << std::string("\x7f" "ELF\x02\x01\x01", 7);
  struct Case {
    const char* tool;
    std::string path;
    const char* why;
    std::string fix;
    json resolved;
  };
  const Case cases[] = {
      {"codex-cli", (local_bin / "codex").string(), "dangling", "rm '" + (local_bin / "codex").string() + "'",
       nullptr},
      {"claude-code", (prefix / "bin/claude").string(), "cannot_run", "npm install -g @anthropic-ai/claude-code",
       binary.string()},
  };
  for (const Case& c : cases) {
    const json d = diagnose(c.tool);
    ASSERT_EQ(d["copies"].size(), 1u) << d.dump();
    EXPECT_EQ(d["copies"][0]["resolved"], c.resolved) << c.tool;
    EXPECT_EQ(d["copies"][0]["version"], nullptr) << c.tool;
    const json* broken = finding(d, "broken_copy");
    ASSERT_NE(broken, nullptr) << d.dump();
    EXPECT_EQ((*broken)["severity"], "error");
    EXPECT_EQ((*broken)["values"], (json{{"path", c.path}, {"why", c.why}})) << c.tool;
    EXPECT_EQ((*broken)["fix"], c.fix) << c.tool;
  }
}

// "." on the PATH names the folder tasks and probes start in, the home
// folder, wherever the app was started: the doctor lists and asks the copy
// that a task would run, and its fix names that copy by its whole path.
TEST_F(Doctor, ARelativePathEntryIsTheHomeFoldersAndFixesAreAbsolute) {
  test::TempDir elsewhere;
  std::ofstream(elsewhere.path() / "claude") << "#!/bin/sh\necho '9.9.9 (Claude Code)'\n";
  fs::permissions(elsewhere.path() / "claude", fs::perms::owner_all);
  std::ofstream(machine.home() / "claude") << "#!/bin/sh\necho '2.0.1 (Claude Code)'\n";
  fs::permissions(machine.home() / "claude", fs::perms::owner_all);
  vendor_copy("claude", "2.0.14 (Claude Code)");
  const fs::path started_in = fs::current_path();
  fs::current_path(elsewhere.path());
  test::ScopedEnv dot_first("PATH", ".:" + std::string(std::getenv("PATH")));
  const json d = diagnose("claude-code");
  const json verified = h.ok("verify_install", {{"toolId", "claude-code"}});
  fs::current_path(started_in);
  ASSERT_EQ(d["copies"].size(), 2u) << d.dump();
  EXPECT_EQ(d["copies"][0]["path"], (machine.home() / "claude").string());
  EXPECT_EQ(d["copies"][0]["version"], "2.0.1");
  EXPECT_EQ(d["copies"][0]["runs"], true);
  EXPECT_EQ(verified["version"], "2.0.1 (Claude Code)");
  const json* shadowed = finding(d, "shadowed_copy");
  ASSERT_NE(shadowed, nullptr) << d.dump();
  EXPECT_EQ((*shadowed)["fix"], "rm '" + (machine.home() / "claude").string() + "'");
}

// A copy that runs from a file or folder others may rewrite runs their code
// next time: said, with the command that closes it.
TEST_F(Doctor, ACopyOthersMayRewriteIsFlagged) {
  vendor_copy("claude", "2.0.14 (Claude Code)");
  EXPECT_EQ(finding(diagnose("claude-code"), "unsafe_copy"), nullptr);
  struct Case {
    fs::path place;
    fs::perms perms;
  };
  const Case cases[] = {
      {local_bin / "claude", fs::perms::owner_all | fs::perms::others_write},
      {local_bin, fs::perms::owner_all | fs::perms::others_all},
  };
  for (const Case& c : cases) {
    const fs::perms before = fs::status(c.place).permissions();
    fs::permissions(c.place, c.perms);
    const json d = diagnose("claude-code");
    fs::permissions(c.place, before);
    const json* unsafe = finding(d, "unsafe_copy");
    ASSERT_NE(unsafe, nullptr) << c.place << d.dump();
    EXPECT_EQ((*unsafe)["severity"], "warning");
    EXPECT_EQ((*unsafe)["values"]["place"], c.place.string());
    EXPECT_EQ((*unsafe)["values"]["why"], "anyone_writes");
    EXPECT_EQ((*unsafe)["fix"], "chmod o-w '" + c.place.string() + "'");
  }
  // A folder everyone writes to but whose sticky bit keeps files their
  // owners' (as /tmp) is no such place.
  fs::permissions(local_bin, fs::perms::owner_all | fs::perms::others_all | fs::perms::sticky_bit);
  const json sticky = diagnose("claude-code");
  fs::permissions(local_bin, fs::perms::owner_all);
  EXPECT_EQ(finding(sticky, "unsafe_copy"), nullptr) << sticky.dump();
}

TEST_F(Doctor, ANodeTooOldForTheToolAndItsPackage) {
  test::ScopedEnv old_node("ORVANTA_FAKE_NODE_VERSION", "v18.19.0");
  npm_install("@qwen-code/qwen-code@1.0.0");
  const json d = diagnose("qwen-code");
  const json expected = {
      {{"name", "Node.js"}, {"required", "20+"}, {"found", "18.19.0"}, {"ok", false}},
      {{"name", "Node.js"}, {"required", ">=20"}, {"found", "18.19.0"}, {"ok", false}},
  };
  EXPECT_EQ(d["prerequisites"], expected);
  std::vector<json> too_old;
  for (const json& f : d["findings"]) {
    if (f["code"] == "prerequisite_too_old") too_old.push_back(f);
  }
  ASSERT_EQ(too_old.size(), 2u) << d.dump();
  EXPECT_EQ(too_old[0]["severity"], "error");
  EXPECT_EQ(too_old[0]["values"], (json{{"name", "Node.js"}, {"required", "20+"}, {"found", "18.19.0"}}));
  EXPECT_EQ(too_old[0]["message"], "Node.js 18.19.0 is older than the 20+ Qwen Code needs");

  test::ScopedEnv new_node("ORVANTA_FAKE_NODE_VERSION", "v22.3.0");
  const json fine = diagnose("qwen-code");
  for (const json& row : fine["prerequisites"]) EXPECT_EQ(row["ok"], true) << row;
  EXPECT_EQ(finding(fine, "prerequisite_too_old"), nullptr);
}

// npm's global folder that this user cannot write (Debian's own npm under
// /usr for a user). Root writes anywhere, so a root run asks as nobody.
TEST_F(Doctor, AnNpmFolderThisUserCannotWriteIsAWarning) {
  const fs::path shared = "/tmp/orvanta-doctor-" + std::to_string(::getpid());
  fs::create_directories(shared / "npm/lib/node_modules");
  fs::permissions(shared, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  fs::permissions(shared / "npm/lib/node_modules", fs::perms::owner_all | fs::perms::group_read |
                                                       fs::perms::group_exec | fs::perms::others_read |
                                                       fs::perms::others_exec);
  if (::geteuid() != 0) {
    fs::permissions(shared / "npm/lib/node_modules", fs::perms::owner_write, fs::perm_options::remove);
  }
  test::ScopedEnv npm_prefix("ORVANTA_FAKE_NPM_PREFIX", (shared / "npm").string());
  test::ScopedEnv home("HOME", shared.string());
  const test::TempDir input;
  const fs::path in =
      input.write("in.jsonl", R"({"id":1,"cmd":"diagnose_tool","args":{"toolId":"codex-cli"}})" "\n");
  // The harness reads its requests from standard input, given here through a shell.
  platform::SpawnRequest shell{"sh", {"-c", "exec \"$@\" < '" + in.string() + "'", "sh"},
                               platform::build_environment()};
  if (::geteuid() == 0) {
    for (const char* a : {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}) shell.args.emplace_back(a);
  }
  shell.args.emplace_back(ORVANTA_HEADLESS);
  const auto run = platform::run_captured(shell, std::chrono::seconds(60));
  fs::remove_all(shared);
  ASSERT_TRUE(run) << run.error();
  const test::HeadlessSession s = test::HeadlessSession::parse(run.value().exit_code, run.value().out);
  const json d = s.reply(1)["ok"];
  const json* unwritable = finding(d, "npm_prefix_not_writable");
  ASSERT_NE(unwritable, nullptr) << run.value().out << run.value().err;
  EXPECT_EQ((*unwritable)["severity"], "warning");
  EXPECT_EQ((*unwritable)["values"]["prefix"], (shared / "npm/lib/node_modules").string());
  EXPECT_EQ((*unwritable)["fix"], "npm config set prefix ~/.local");

  // The folder of a user's own prefix is theirs to write.
  EXPECT_EQ(finding(diagnose("codex-cli"), "npm_prefix_not_writable"), nullptr);
}

TEST_F(Doctor, NothingInstalledMatchesNothingAndAnUnknownToolIsRefused) {
  const json d = diagnose("opencode");
  EXPECT_TRUE(d["copies"].empty());
  EXPECT_EQ(d["matching_methods"], (json{{"install", nullptr}, {"uninstall", nullptr}, {"update", nullptr}}));
  const Reply unknown = h.call("diagnose_tool", {{"toolId", "nope"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Tool not found");
}

}  // namespace
}  // namespace orvanta
