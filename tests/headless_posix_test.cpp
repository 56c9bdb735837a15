// Drives the real orvanta-headless executable through its stdin and stdout.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "headless_session.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

using json = nlohmann::ordered_json;

using Session = test::HeadlessSession;
using test::run_headless;

TEST(Headless, AnswersTheInformationCommandsExactly) {
  // The adjacent literals join into one input with one request per line. The ids are a whole
  // number, a string and a fraction, and each must come back as it was sent, because reply() finds
  // an answer by comparing ids.
  const Session s = run_headless(
      R"({"id":1,"cmd":"get_app_info"})"
      "\n"
      R"({"id":"two","cmd":"get_os_type","args":{}})"
      "\n"
      R"({"id":3,"cmd":"get_config","args":{"toolId":"codex-cli"}})"
      "\n"
      R"({"id":4.5,"cmd":"get_all_tools"})"
      "\n");
  EXPECT_EQ(s.exit_code, 0);
  ASSERT_EQ(s.replies.size(), 4u);
  EXPECT_EQ(s.raw[0].rfind(R"({"id":1,"ok":{"name":"Orvanta","version":"0.2.0","copyright":)", 0), 0u);
  EXPECT_EQ(s.reply("two")["ok"], "linux");
  EXPECT_EQ(s.reply(3)["ok"]["configGuide"],
            "方式一：运行 `codex` 选择 \"Sign in with ChatGPT\" 进行浏览器登录。\n\n方式二：设置环境变量：\n"
            "export OPENAI_API_KEY=你的API密钥");
  EXPECT_EQ(s.reply(4.5)["ok"].size(), 5u);
}

TEST(Headless, RejectsBadRequestsAndGoesOn) {
  // Nine lines go in and eight replies come back: the empty line after id 2 is skipped without an
  // answer.
  const Session s = run_headless(
      "not json\n"
      "[1,2]\n"
      R"({"id":1})"
      "\n"
      R"({"id":2,"cmd":5})"
      "\n"
      "\n"
      R"({"id":3,"cmd":"get_Config","args":{"toolId":"opencode"}})"
      "\n"
      R"({"id":4,"cmd":"get_config"})"
      "\n"
      R"({"id":5,"cmd":"start_install","args":{"toolId":"opencode","methodIndex":1.5}})"
      "\n"
      R"({"id":6,"cmd":"get_api_key_status","args":{"toolId":"opencode"}})"
      "\n");
  EXPECT_EQ(s.exit_code, 0);
  ASSERT_EQ(s.replies.size(), 8u);
  // These are the lines that never became a request: text that is not JSON, an array, an object
  // without cmd, and a cmd that is a number. The reply's id is null even for the two lines that
  // carried id 1 and id 2.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.replies[i]["id"], nullptr);
    EXPECT_EQ(s.replies[i]["err"].get<std::string>().rfind("invalid request: ", 0), 0u);
    EXPECT_EQ(s.replies[i]["code"], "invalid_request");
  }
  // Command names are matched with their case, so get_Config is unknown although get_config
  // exists.
  EXPECT_EQ(s.reply(3)["err"], "Command get_Config not found");
  EXPECT_EQ(s.reply(3)["code"], "unknown_command");
  EXPECT_EQ(s.reply(4)["code"], "invalid_args");
  EXPECT_EQ(s.reply(5)["code"], "invalid_args");
  EXPECT_EQ(s.reply(4)["err"],
            "invalid args `toolId` for command `get_config`: command get_config missing required key toolId");
  // A methodIndex of 1.5 is refused while the arguments are read, before a task starts, which is
  // why the run ends with no events. Only the prefix is compared, so the rest of the message may
  // change.
  EXPECT_EQ(s.reply(5)["err"].get<std::string>().rfind(
                "invalid args `methodIndex` for command `start_install`: ", 0),
            0u);
  // The x delimiter is needed because the text itself holds a parenthesis followed by a quote,
  // which would end a plain raw string.
  EXPECT_EQ(s.reply(6)["ok"].dump(),
            R"x({"envVar":"多种 (取决于提供商)","masked":"","set":false,"toolId":"opencode"})x");
  EXPECT_TRUE(s.events.empty());
}

TEST(Headless, AnIdThatIsNotAScalarIsRefusedAndTheHarnessGoesOn) {
  // A hundred thousand nested arrays could exhaust the stack of a reader that recurses per level.
  // The line must get the same refusal as the shallow ids, and the request after it shows that the
  // process is still alive.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Session s = run_headless(
      R"({"id":[1],"cmd":"get_os_type"})" "\n"
      R"({"id":{"a":1},"cmd":"get_os_type"})" "\n"
      R"({"id":true,"cmd":"get_os_type"})" "\n"
      R"({"id":)" + deep + R"(,"cmd":"get_os_type"})" "\n"
      R"({"id":"last","cmd":"get_os_type"})" "\n");
  EXPECT_EQ(s.exit_code, 0);
  ASSERT_EQ(s.replies.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.replies[i]["id"], nullptr);
    EXPECT_EQ(s.replies[i]["err"], "invalid request: id must be a string, a number or null");
  }
  EXPECT_EQ(s.replies[4]["id"], "last");
  EXPECT_EQ(s.replies[4]["ok"], "linux");
}

// Each run_headless call is a run of its own, so the install and the uninstall both get task id 1.
// What carries over from one step to the next is the state on the fake machine's disk.
TEST(Headless, WholeRoadOfAnInstallAndAnUninstall) {
  test::FakeMachine machine;
  const Session install = run_headless(
      R"({"id":1,"cmd":"start_install","args":{"toolId":"claude-code","methodIndex":0}})"
      "\n");
  EXPECT_EQ(install.exit_code, 0);
  EXPECT_EQ(install.reply(1)["ok"], 1);
  ASSERT_FALSE(install.events.empty());
  EXPECT_EQ(install.events.front()["event"], "install:start:claude-code");
  EXPECT_EQ(install.events.front()["payload"].dump(), R"({"taskId":1,"toolId":"claude-code"})");
  std::vector<std::string> out, err;
  // The lines are sorted by stream, so the order is checked within stdout and within stderr, but
  // not between the two.
  for (const json& p : install.named("install:output:claude-code")) {
    (p["stream"] == "stdout" ? out : err).push_back(p["line"]);
  }
  EXPECT_EQ(out, (std::vector<std::string>{
                     "Installing Claude Code...",
                     "Claude Code installed to " + (machine.home() / ".local/bin/claude").string()}));
  EXPECT_EQ(err, (std::vector<std::string>{"downloading 10%", "done"}));
  // The input ended right after the request, yet the complete event is there and comes last: the
  // harness lets a running task finish before it exits.
  EXPECT_EQ(install.events.back()["event"], "install:complete:claude-code");
  const std::string claude = (machine.home() / ".local/bin/claude").string();
  // Events are parsed as ordered_json, so dump() keeps the order in which the members were
  // written, and this comparison fixes that order as well as the values. copies_before is empty
  // and copies_after holds the one new program.
  EXPECT_EQ(install.events.back()["payload"].dump(),
            R"x({"tool_id":"claude-code","task_id":1,"success":true,"exit_code":0,"verified":{"installed":true,"version":"2.0.14 (Claude Code)","error":null,"timed_out":false},"kind":"install","outcome":"installed","copies_before":[],"copies_after":[{"path":")x" +
                claude + R"x(","resolved":")x" + claude +
                R"x(","version":"2.0.14","source":"script","runs":true,"prefix":null}],"hints":[]})x");

  // ~/.local/bin did not exist when the harness started; the child
  // environment picks it up, so the fresh install verifies at once.
  const Session verify = run_headless(R"({"id":1,"cmd":"verify_install","args":{"toolId":"claude-code"}})"
                                      "\n");
  EXPECT_EQ(verify.reply(1)["ok"].dump(),
            R"x({"installed":true,"version":"2.0.14 (Claude Code)","error":null,"timed_out":false})x");

  const Session uninstall = run_headless(
      R"({"id":1,"cmd":"start_uninstall","args":{"toolId":"claude-code","methodIndex":0}})"
      "\n");
  EXPECT_EQ(uninstall.reply(1)["ok"], 1);
  const auto lines = uninstall.named("uninstall:output:claude-code");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["line"], "已卸载 claude-code(已删除二进制和配置目录)");
  EXPECT_EQ(uninstall.events.back()["payload"]["exit_code"], 0);
  EXPECT_FALSE(std::filesystem::exists(machine.home() / ".claude"));

  const Session gone = run_headless(R"({"id":1,"cmd":"verify_install","args":{"toolId":"claude-code"}})"
                                    "\n");
  EXPECT_EQ(gone.reply(1)["ok"]["installed"], false);
}

// What the complete event says of each Linux install method when the
// download fails, and when the installer ends well but installs nothing.
TEST(Headless, OutcomesOfTheCatalogsInstallsAreChecked) {
  const struct {
    const char* tool;
    const char* curl_fail;  // knob of the fixture curl, "" for a working download
    // An exit code for the fake curl to fail with, as text.
    std::optional<int> exit_code;
    std::optional<bool> installed;  // nullopt: no check (the task did not exit 0)
    const char* outcome;
    // curl's code 6 means that the host name could not be resolved, which earns the
    // vendor_unreachable hint. Code 22 is an HTTP error, so a server did answer, and no hint is
    // expected.
    std::vector<std::string> hints;
  } cases[] = {
      // bash pipelines fail with curl's own code.
      {"claude-code", "6", 6, std::nullopt, "failed", {"vendor_unreachable"}},
      {"claude-code", "22", 22, std::nullopt, "failed", {}},
      {"opencode", "6", 6, std::nullopt, "failed", {"vendor_unreachable"}},
      // `| sh` too.
      {"codex-cli", "6", 6, std::nullopt, "failed", {"vendor_unreachable"}},
      {"codex-cli", "22", 22, std::nullopt, "failed", {}},
      // bash -c "$(curl …)" runs an empty script and exits 0: the check tells.
      {"qwen-code", "6", 0, false, "not_found", {"vendor_unreachable"}},
      // Installers that exit 0 but put no program anywhere.
      {"opencode", "", 0, false, "not_found", {}},
      {"codex-cli", "", 0, false, "not_found", {}},
      {"claude-code", "", 0, true, "installed", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " curl_fail=" + c.curl_fail);
    // A new machine for each row keeps a program installed by one row from being found by the
    // next.
    test::FakeMachine machine;
    // The row's "" becomes nullopt, so a working download is not mistaken for a knob set to an
    // empty value.
    test::ScopedEnv fail("ORVANTA_FAKE_CURL_FAIL", *c.curl_fail ? std::optional<std::string>(c.curl_fail)
                                                                : std::nullopt);
    const Session s = run_headless(std::string(R"({"id":1,"cmd":"start_install","args":{"toolId":")") +
                                   c.tool + R"(","methodIndex":0}})" "\n");
    const auto complete = s.named(std::string("install:complete:") + c.tool);
    ASSERT_EQ(complete.size(), 1u);
    // The optional is read unchecked, so every row has to give an exit code.
    EXPECT_EQ(complete[0]["exit_code"], *c.exit_code);
    EXPECT_EQ(complete[0]["outcome"], c.outcome);
    // Success follows the outcome and not the exit code: qwen-code with curl code 6 exits 0, is
    // not found afterwards, and so counts as a failure.
    EXPECT_EQ(complete[0]["success"], std::string(c.outcome) == "installed");
    EXPECT_EQ(complete[0]["hints"], json(c.hints));
    // With no check made, verified is null and has no members to look at, so the row ends here.
    if (!c.installed) {
      EXPECT_EQ(complete[0]["verified"], nullptr);
      continue;
    }
    const auto& verified = complete[0]["verified"];
    EXPECT_EQ(verified["installed"], *c.installed) << verified.dump();
    EXPECT_EQ(verified["timed_out"], false);
    if (*c.installed) {
      EXPECT_EQ(verified["version"], "2.0.14 (Claude Code)");
    } else {
      EXPECT_EQ(verified["error"], "Command failed: program not found");
    }
  }
}

TEST(Headless, FailingScriptReportsItsCode) {
  test::FakeMachine machine;
  test::TempDir bin;
  bin.write("npm", "#!/bin/sh\necho 'npm ERR! not installed' >&2\nexit 1\n", true);
  // The scratch folder leads PATH so that this npm is found before one in /usr/bin. The system
  // folders stay for the shell and its tools.
  test::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  const Session s = run_headless(
      R"({"id":1,"cmd":"start_uninstall","args":{"toolId":"qwen-code","methodIndex":0}})"
      "\n");
  // The reply carries only the task id and is positive even though the script fails; the failure
  // is told by the complete event.
  EXPECT_EQ(s.reply(1)["ok"], 1);
  const auto complete = s.named("uninstall:complete:qwen-code");
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0]["success"], false);
  EXPECT_EQ(complete[0]["exit_code"], 1);
  const auto lines = s.named("uninstall:output:qwen-code");
  ASSERT_EQ(lines.size(), 1u);
  // The script wrote to stderr alone, so its single line must arrive marked with that stream.
  EXPECT_EQ(lines[0].dump(),
            R"({"tool_id":"qwen-code","task_id":1,"line":"npm ERR! not installed","stream":"stderr"})");
}

}  // namespace
}  // namespace orvanta
