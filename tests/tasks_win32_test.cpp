// The script runner and the inspection commands on Windows, through the real
// cmd and the fixture programs: events, output lines as the readers cut them,
// exit codes, cancel, and the shells that are refused.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/inspect/inspect.hpp"
#include "protocol/codec.hpp"
#include "core/tasks/tasks.hpp"
#include "test_support_win32.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// The helper and the fixture programs first on this process's PATH, so that
// every child built from its environment finds them.
class Tasks : public ::testing::Test {
 protected:
  static std::string base_path() {
    wchar_t system[MAX_PATH], windows[MAX_PATH];
    const UINT s = ::GetSystemDirectoryW(system, MAX_PATH);
    const UINT w = ::GetWindowsDirectoryW(windows, MAX_PATH);
    return std::filesystem::path(test::orvtool_path()).parent_path().string() + ";" +
           test::win_fixture_bin() + ";" +
           platform::from_wide(std::wstring(system, s) + L";" + std::wstring(windows, w));
  }

  test::FakeMachine machine_;
  test::ScopedEnv path_{"PATH", base_path()};
  test::Harness h_;

  Status run(const std::string& shell, const std::string& script, TaskId id) {
    return run_script(h_.shared_app(), "tool", shell, script, id, TaskKind::Install);
  }

  // The complete event of the task, once it has come.
  json complete(TaskId id) {
    const auto is_mine = [id](const test::Event& e) {
      return e.name == "install:complete:tool" && e.payload["task_id"] == id;
    };
    EXPECT_TRUE(h_.recorder().wait_for([&](const std::vector<test::Event>& events) {
      return std::any_of(events.begin(), events.end(), is_mine);
    })) << "no complete event for task " << id;
    for (const test::Event& e : h_.recorder().events()) {
      if (is_mine(e)) return e.payload;
    }
    return json();
  }
};

TEST_F(Tasks, CmdScriptsReportTheirExitCodes) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"orvtool exit 0xC0000005", -1073741819}};
  TaskId id = 0;
  for (const auto& [script, code] : cases) {
    ASSERT_TRUE(run("cmd", script, ++id)) << script;
    const json c = complete(id);
    // "tool" is no catalog tool: a task that exits 0 is checked and not found.
    const json verified = code == 0 ? json({{"installed", false}, {"version", nullptr},
                                            {"error", "Tool not found"}, {"timed_out", false}})
                                    : json(nullptr);
    // Success is the verdict's: a tool that is not found after an exit 0 has
    // not been installed.
    EXPECT_EQ(c, json({{"tool_id", "tool"}, {"task_id", id}, {"success", false},
                       {"exit_code", code}, {"verified", verified}, {"kind", "install"},
                       {"outcome", code == 0 ? "not_found" : "failed"}, {"copies_before", json::array()},
                       {"copies_after", json::array()}, {"hints", json::array()}}))
        << script;
  }
  const std::vector<test::Event> events = h_.recorder().events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "install:start:tool");
  EXPECT_EQ(events.front().payload, json({{"taskId", 1}, {"toolId", "tool"}}));
}

TEST_F(Tasks, OutputIsCutIntoLinesPerStream) {
  struct Case {
    std::string script;
    std::vector<std::string> out, err;
  };
  const Case cases[] = {
      {"orvtool hex 610d0a0d0a620a", {"a", "", "b"}, {}},                  // a CR LF CR LF b LF
      {"orvtool hex 3130250d3230250d3330250d0a", {"10%\r20%\r30%"}, {}},   // progress redraws
      {"orvtool hex 6c617374", {"last"}, {}},                              // no final LF
      {"orvtool hex 6f6b0a61ff620a6f6b0a", {"ok", "a\xEF\xBF\xBD" "b", "ok"}, {}},  // invalid byte
      {"orvtool say to-out to-err 0", {"to-out"}, {"to-err"}},
  };
  TaskId id = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(run("cmd", c.script, ++id)) << c.script;
    EXPECT_EQ(complete(id)["exit_code"], 0) << c.script;
    // The watcher lets the readers drain before it reports the end.
    EXPECT_EQ(test::output_lines(h_.recorder().events(), id, "stdout"), c.out) << c.script;
    EXPECT_EQ(test::output_lines(h_.recorder().events(), id, "stderr"), c.err) << c.script;
  }
}

TEST_F(Tasks, PwshStartsPowershellWithTheScriptAsTheFifthArgument) {
  test::TempDir shells;
  test::copy_orvtool(shells.path(), "powershell.exe");
  test::ScopedEnv path("PATH", shells.path().string() + ";" + base_path());
  ASSERT_TRUE(run("pwsh", "Write-Output hi", 1));
  EXPECT_EQ(complete(1)["exit_code"], 0);
  const auto lines = test::output_lines(h_.recorder().events(), 1, "stdout");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0]),
            json({"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                  "Write-Output hi"}));
}

TEST_F(Tasks, UnsupportedShellsAreRefusedWithAnErrorEventOnly) {
  TaskId id = 0;
  for (const std::string shell : {"bash", "sh", "Pwsh", ""}) {
    const Status r = run(shell, "echo hi", ++id);
    const std::string message = "Unsupported shell '" + shell + "' for OS Windows";
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), message);
    const std::vector<test::Event> events = h_.recorder().events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(id));
    EXPECT_EQ(events.back().name, "install:error:tool");
    EXPECT_EQ(events.back().payload,
              json({{"tool_id", "tool"}, {"task_id", id}, {"message", message}}));
  }
}

TEST_F(Tasks, CancelReportsTheTaskAsCancelled) {
  ASSERT_TRUE(run("cmd", "orvtool pid-then-sleep 30000", 1));
  ASSERT_TRUE(h_.recorder().wait_for([](const std::vector<test::Event>& events) {
    return !test::output_lines(events, 1, "stdout").empty();
  }));
  EXPECT_TRUE(cancel_install(h_.app().install_state(), 1));
  EXPECT_EQ(complete(1), json({{"tool_id", "tool"}, {"task_id", 1}, {"success", false},
                               {"exit_code", nullptr}, {"verified", nullptr}, {"kind", "install"},
                               {"outcome", "cancelled"}, {"copies_before", json::array()},
                               {"copies_after", json::array()}, {"hints", json::array()}}));
  EXPECT_EQ(cancel_install(h_.app().install_state(), 1).error(), "No running install found");
}

TEST_F(Tasks, ProbeAndVerifyGoThroughCmd) {
  EXPECT_EQ(probe_version("node", "--version"), "20.11.0");
  EXPECT_EQ(probe_version("python3", "--version"), std::nullopt);  // unknown to cmd
  EXPECT_EQ(probe_version("python", "--version"), "3.12.1");
  EXPECT_EQ(probe_version("git", "version"), "2.43.0.windows.1");

  const json rows = to_json(check_prerequisites());
  ASSERT_EQ(rows.size(), 3u);
  for (const json& row : rows) EXPECT_EQ(row["satisfied"], true) << row.dump();

  const json all = to_json(verify_all_tools());
  ASSERT_EQ(all.size(), 5u);
  for (const json& pair : all) {
    const json& result = pair[1];
    if (pair[0] == "opencode") {  // the one tool with a fixture program
      EXPECT_EQ(result, json({{"installed", true}, {"version", "opencode 0.3.1"}, {"error", nullptr},
                              {"timed_out", false}}));
      continue;
    }
    EXPECT_EQ(result["installed"], false) << pair.dump();
    EXPECT_EQ(result["version"], nullptr) << pair.dump();
    // cmd's own complaint, in whatever words this system uses.
    const std::string error = result["error"];
    EXPECT_EQ(error.rfind("exit=", 0), 0u) << error;
    EXPECT_NE(error, "exit=0") << error;
    EXPECT_NE(error.find(" | stderr: "), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace orvanta
