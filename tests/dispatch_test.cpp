/*
 * Sends commands by name with JSON arguments and pins down what comes back: the exact error texts
 * and codes, which integers pass as an index, and that a refused call uses up no task id. Most
 * tests go through test::Harness, whose call returns the Reply, failed or not, and whose ok hands
 * back the JSON result. The last two build a Dispatcher of their own, because the thread and the
 * order of its callbacks are what they check.
 */
#include "protocol/dispatch.hpp"

#include <future>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// One refused call and its answer. Text and code are compared whole, so a single changed space or
// quote in a message fails its row.
struct SurfaceCase {
  const char* command;
  const char* args;  // JSON text
  const char* expected;
  const char* code;
};

TEST(Dispatch, SurfaceErrorTextsAndCodes) {
  // The rows also fix the order of the checks: start_uninstall with the unknown tool nope and
  // methodIndex -1 complains of the index, so arguments are read before the tool is looked up.
  // Names match by exact case: Get_App_Info, toolid, Claude-Code and EN are refused. An array in
  // place of the object counts as lacking the key, while null is a wrong type, not a missing key.
  // An unknown command is quoted as sent, which is why the one ending in a space has two spaces
  // before "not found".
  const SurfaceCase cases[] = {
      {"Get_App_Info", "{}", "Command Get_App_Info not found", "unknown_command"},
      {"get_app_info ", "{}", "Command get_app_info  not found", "unknown_command"},
      {"", "{}", "Command  not found", "unknown_command"},
      {"get_config", "{}",
       "invalid args `toolId` for command `get_config`: command get_config missing required key "
       "toolId", "invalid_args"},
      {"get_config", "[]",
       "invalid args `toolId` for command `get_config`: command get_config missing required key "
       "toolId", "invalid_args"},
      {"get_config", R"({"toolid":"opencode"})",
       "invalid args `toolId` for command `get_config`: command get_config missing required key "
       "toolId", "invalid_args"},
      {"get_api_key_status", R"({"toolId":null})",
       "invalid args `toolId` for command `get_api_key_status`: invalid type: null, expected a "
       "string", "invalid_args"},
      {"verify_install", R"({"toolId":7})",
       "invalid args `toolId` for command `verify_install`: invalid type: integer `7`, expected a "
       "string", "invalid_args"},
      {"start_install", R"({"methodIndex":0})",
       "invalid args `toolId` for command `start_install`: command start_install missing required "
       "key toolId", "invalid_args"},
      {"start_install", R"({"toolId":"opencode"})",
       "invalid args `methodIndex` for command `start_install`: command start_install missing "
       "required key methodIndex", "invalid_args"},
      {"start_uninstall", R"({"toolId":"nope","methodIndex":-1})",
       "invalid args `methodIndex` for command `start_uninstall`: invalid value: integer `-1`, "
       "expected a non-negative integer", "invalid_args"},
      {"start_update", "{}",
       "invalid args `toolId` for command `start_update`: command start_update missing required "
       "key toolId", "invalid_args"},
      {"start_update", R"({"toolId":false})",
       "invalid args `toolId` for command `start_update`: invalid type: boolean `false`, expected "
       "a string", "invalid_args"},
      {"start_update", R"({"toolId":"nope"})", "Tool not found", "tool_not_found"},
      {"start_update", R"({"toolId":"nope","version":"1.0.0"})", "Tool not found", "tool_not_found"},
      {"list_versions", "{}",
       "invalid args `toolId` for command `list_versions`: command list_versions missing required "
       "key toolId", "invalid_args"},
      {"start_rollback", R"({"toolId":3})",
       "invalid args `toolId` for command `start_rollback`: invalid type: integer `3`, expected a "
       "string", "invalid_args"},
      {"start_rollback", R"({"toolId":"nope"})", "Tool not found", "tool_not_found"},
      {"diagnose_tool", "{}",
       "invalid args `toolId` for command `diagnose_tool`: command diagnose_tool missing required "
       "key toolId", "invalid_args"},
      {"diagnose_tool", R"({"toolId":"Codex-CLI"})", "Tool not found", "tool_not_found"},
      {"get_history", R"({"limit":"10"})",
       "invalid args `limit` for command `get_history`: invalid type: string \"10\", expected a "
       "non-negative integer", "invalid_args"},
      {"read_task_log", R"({"offset":0})",
       "invalid args `recordId` for command `read_task_log`: command read_task_log missing "
       "required key recordId", "invalid_args"},
      {"read_task_log", R"({"recordId":"x","limit":-5})",
       "invalid args `limit` for command `read_task_log`: invalid value: integer `-5`, expected a "
       "non-negative integer", "invalid_args"},
      {"cancel_install", "{}",
       "invalid args `taskId` for command `cancel_install`: command cancel_install missing "
       "required key taskId", "invalid_args"},
      {"cancel_install", R"({"taskId":99})", "No running install found", "no_running_task"},
      {"get_config", R"({"toolId":"Claude-Code"})", "Tool not found", "tool_not_found"},
      {"start_install", R"({"toolId":"nope","methodIndex":0})", "Tool not found", "tool_not_found"},
      // One vendor and one npm method per OS: index 2 is the first past the end.
      {"start_install", R"({"toolId":"opencode","methodIndex":2})",
       "Install method not found for this OS", "method_not_found"},
      {"start_uninstall", R"({"toolId":"opencode","methodIndex":2})",
       "Uninstall method not found for this OS", "method_not_found"},
      {"get_all_tools", R"({"lang":"fr"})",
       "invalid args `lang` for command `get_all_tools`: unknown variant \"fr\", expected `zh` or "
       "`en`", "invalid_args"},
      {"get_app_info", R"({"lang":1})",
       "invalid args `lang` for command `get_app_info`: invalid type: integer `1`, expected a "
       "string", "invalid_args"},
      {"get_config", R"({"toolId":"opencode","lang":"EN"})",
       "invalid args `lang` for command `get_config`: unknown variant \"EN\", expected `zh` or "
       "`en`", "invalid_args"},
      {"get_api_key_status", R"({"toolId":"nope","lang":"en"})", "Tool not found", "tool_not_found"},
      {"set_settings", "{}",
       "invalid args `language` for command `set_settings`: command set_settings missing required "
       "key language", "invalid_args"},
      {"set_settings", R"({"language":"zh-CN"})",
       "invalid args `language` for command `set_settings`: unknown variant \"zh-CN\", expected "
       "`zh` or `en`", "invalid_args"},
      {"set_settings", R"({"language":true})",
       "invalid args `language` for command `set_settings`: invalid type: boolean `true`, "
       "expected a string", "invalid_args"},
  };
  // One harness serves all rows, so the look at its events after the loop covers every call.
  test::Harness h;
  for (const SurfaceCase& c : cases) {
    const Reply r = h.call(c.command, json::parse(c.args));
    EXPECT_FALSE(r.ok()) << c.command << " " << c.args;
    EXPECT_EQ(text_of(r), c.expected) << c.command << " " << c.args;
    // EXPECT_FALSE does not stop the loop, so a call that wrongly succeeded gets here too; the
    // code is asked only of a failed reply.
    if (!r.ok()) {
      EXPECT_EQ(code_name(r.code()), c.code) << c.command << " " << c.args;
    }
  }
  EXPECT_TRUE(h.recorder().events().empty());
}

TEST(Dispatch, IndexArgumentsAcceptOnlyNonNegativeIntegers) {
  const char* prefix = "invalid args `taskId` for command `cancel_install`: ";
  // 1e2 and 2.0 are whole numbers in value, but the JSON parser reads them as floating point, and
  // that type is refused. 18446744073709551616 is 2^64, one more than 64 unsigned bits hold, so it
  // is parsed as floating point too.
  const char* rejected[] = {"-1", "1.5", "1e2", "\"0\"", "null", "true", "[0]", "{}",
                            "18446744073709551616", "2.0"};
  test::Harness h;
  for (const char* value : rejected) {
    // The value is spliced in as raw JSON, so the entry with its own quotes becomes
    // {"taskId":"0"}, a string, and not the number 0.
    const Reply r = h.call("cancel_install", json::parse(std::string(R"({"taskId":)") + value + "}"));
    EXPECT_FALSE(r.ok()) << value;
    // rfind from position 0 finds the prefix only at the very start. The rest of the text differs
    // with the type of the value and is left open here.
    EXPECT_EQ(text_of(r).rfind(prefix, 0), 0u) << value << " -> " << text_of(r);
  }
  // Integers that fit are read and reach the command body.
  for (const char* value : {"0", "18446744073709551615"}) {
    // 18446744073709551615 is 2^64 - 1, the largest that fits. The reply is still an error, but
    // one about running installs, which shows that the argument itself was accepted.
    const Reply r = h.call("cancel_install", json::parse(std::string(R"({"taskId":)") + value + "}"));
    EXPECT_EQ(text_of(r), "No running install found") << value;
  }
}

TEST(Dispatch, ArgumentFailuresDrawNoTaskId) {
  // Declared before the harness, so it is in place when the harness is built and is destroyed
  // after it.
  test::FakeMachine machine;
  test::Harness h;
  EXPECT_FALSE(h.call("start_install", json::parse(R"({"toolId":"hermes-agent","methodIndex":"0"})")).ok());
  EXPECT_FALSE(h.call("start_install", json::parse(R"({"toolId":"hermes-agent","methodIndex":1})")).ok());
  EXPECT_FALSE(h.call("start_install", json::parse(R"({"toolId":"hermes","methodIndex":0})")).ok());
  // The first task of this harness gets id 1. Had one of the three refused calls above drawn a
  // number, this would be 2 or more.
  EXPECT_EQ(h.ok("start_uninstall", json::parse(R"({"toolId":"hermes-agent","methodIndex":0})")), 1);
}

TEST(Dispatch, ExtraMembersAreIgnored) {
  test::Harness h;
  // The unknown member comes first, so reading must go by key and not stop at what it does not
  // know.
  const json config = h.ok("get_config", json::parse(R"({"extra":1,"toolId":"opencode"})"));
  EXPECT_EQ(config["toolId"], "opencode");
  // Commands without arguments ignore whatever is sent.
  EXPECT_EQ(h.ok("get_os_type", json::parse("[1,2]")), "linux");
}

TEST(Dispatch, SynchronousCommandsNeverRunOnTheCallersThread) {
  auto app = make_app(nullptr);
  Dispatcher dispatcher(app);
  const auto caller = std::this_thread::get_id();
  // Carries the thread id out of the callback, so what is compared is the thread that delivers the
  // reply.
  std::promise<std::thread::id> ran_on;
  dispatcher.dispatch("get_os_type", json::object(),
                      [&](Reply) { ran_on.set_value(std::this_thread::get_id()); });
  // get() waits until the callback has run; a reply that never came would hang the test here.
  EXPECT_NE(ran_on.get_future().get(), caller);
}

TEST(Dispatch, SynchronousCommandsAnswerInOrderOfArrival) {
  auto app = make_app(nullptr);
  // Both are declared outside the block below, since callbacks may use them until the dispatcher
  // is destroyed.
  std::mutex m;
  std::vector<int> order;
  {
    // The block ends the dispatcher before order is read. The test counts on its destructor
    // leaving no callback outstanding, which is why the comparison below takes no lock.
    Dispatcher dispatcher(app);
    for (int i = 0; i < 20; ++i) {
      // Two commands take turns, so that order has to hold between different commands and not just
      // among equal ones.
      const char* cmd = i % 2 == 0 ? "get_all_tools" : "get_os_type";
      // i is captured by value, as each callback must report the number its own call was sent
      // with.
      dispatcher.dispatch(cmd, json::object(), [&, i](Reply) {
        std::lock_guard lock(m);
        order.push_back(i);
      });
    }
  }
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  // Comparing whole vectors catches a lost or doubled reply as well as a swapped pair.
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace orvanta
