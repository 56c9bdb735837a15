/*
 * Runs real shell scripts as install and uninstall tasks and checks the events they give off, from
 * the start event through the output lines to the one complete event. Tasks are started directly
 * with run_script or start_script_task, or by command through the harness, and their events are
 * read back from its recorder or from an emitter of the test's own. Tasks run in the background,
 * so a test waits for an event or calls wait_all before it judges the end. The cases cover line
 * cutting, event order, the start folder, cancelling, id numbering, the bound on running tasks,
 * and refused shells and event names.
 */
#include "core/tasks/tasks.hpp"
#include "protocol/events.hpp"

#include <signal.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

using nlohmann::json;
using test::Event;

class Tasks : public ::testing::Test {
 protected:
  // Declared before the harness, so the temporary HOME and the fixture PATH are in place when the
  // app is built, and stay until the harness has waited for its tasks and is destroyed.
  test::FakeMachine machine;
  test::Harness h;

  // Runs a script as task `id` of a made-up tool and waits for its end.
  std::vector<Event> run(const std::string& script, TaskId id = 1, const char* shell = "sh") {
    const Status s = run_script(h.shared_app(), "demo", shell, script, id, TaskKind::Install);
    EXPECT_TRUE(s) << s.error();
    // The wait goes by name and not by id: a second run in the same test would be satisfied by the
    // first one's complete event, so a test calls this once and uses another tool id for a further
    // task.
    EXPECT_TRUE(h.recorder().wait_for_event("install:complete:demo"));
    return h.recorder().events();
  }

  static std::vector<Event> named(const std::vector<Event>& events, const std::string& name) {
    std::vector<Event> out;
    for (const Event& e : events) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }
};

TEST_F(Tasks, OutputByteCasesAndExitCode) {
  const auto events = run(
      R"(printf 'a\r\n\r\nb\n'; printf '10%%\r20%%\r30%%\r\n' >&2; printf 'bad \377 byte\n'; printf 'no final LF'; exit 3)");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().name, "install:start:demo");
  EXPECT_EQ(events.front().payload.dump(), R"({"taskId":1,"toolId":"demo"})");
  // A CR directly before the LF belongs to the line end, while a lone CR stays in the text, so the
  // three progress redraws on stderr arrive as one line. The byte 0xFF (octal 377) is not valid
  // UTF-8 and becomes U+FFFD. The text after the last LF still counts as a line.
  EXPECT_EQ(test::output_lines(events, 1, "stdout"),
            (std::vector<std::string>{"a", "", "b", "bad \uFFFD byte", "no final LF"}));
  EXPECT_EQ(test::output_lines(events, 1, "stderr"), (std::vector<std::string>{"10%\r20%\r30%"}));
  EXPECT_EQ(events.back().name, "install:complete:demo");
  // The recorder has parsed the payload into nlohmann::json, which sorts object keys, so this dump
  // is alphabetical and does not show the order in which the members were sent. A script that
  // fails is not verified, hence the null.
  EXPECT_EQ(events.back().payload.dump(),
            R"({"copies_after":[],"copies_before":[],"exit_code":3,"hints":[],"kind":"install","outcome":"failed","success":false,"task_id":1,"tool_id":"demo","verified":null})");
}

TEST_F(Tasks, PayloadMembersInWireOrder) {
  std::vector<std::pair<std::string, std::string>> raw;
  std::mutex m;
  // Keeps the payloads as raw text, because parsing them as the recorder does would lose the
  // member order under test. Events can come from several threads, so the list is locked while it
  // grows.
  auto app = make_app([&](const std::string& name, const std::string& payload) {
    std::lock_guard lock(m);
    raw.emplace_back(name, payload);
  });
  ASSERT_TRUE(run_script(app, "demo", "sh", "echo hi", 7, TaskKind::Uninstall));
  // The checks below read `raw` without the lock, which relies on the task having ended here.
  app->tasks().wait_all();
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[0].first, "uninstall:start:demo");
  EXPECT_EQ(raw[0].second, R"({"taskId":7,"toolId":"demo"})");
  EXPECT_EQ(raw[1].first, "uninstall:output:demo");
  EXPECT_EQ(raw[1].second, R"({"tool_id":"demo","task_id":7,"line":"hi","stream":"stdout"})");
  EXPECT_EQ(raw[2].first, "uninstall:complete:demo");
  // "demo" is no catalog tool, so the check after exit 0 does not find it. For an uninstall that
  // is the wanted result: success is true although `verified` carries an error.
  EXPECT_EQ(raw[2].second, R"({"tool_id":"demo","task_id":7,"success":true,"exit_code":0,"verified":{"installed":false,"version":null,"error":"Tool not found","timed_out":false},"kind":"uninstall","outcome":"uninstalled","copies_before":[],"copies_after":[],"hints":[]})");
}

// A script starts where a new terminal starts, in the home folder, whatever
// folder the app itself was started in; without a home folder, in the app's.
TEST_F(Tasks, ScriptsStartInTheHomeFolderWhereverTheAppWasStarted) {
  const test::TempDir elsewhere;
  const std::filesystem::path started_in = std::filesystem::current_path();
  // The fake machine made its home the working folder as well, so the app has to move away before
  // the two can be told apart. `pwd -P` prints a path with its links resolved, which is why the
  // expected paths go through canonical.
  std::filesystem::current_path(elsewhere.path());
  EXPECT_EQ(test::output_lines(run("pwd -P"), 1, "stdout"),
            std::vector<std::string>{std::filesystem::canonical(machine.home()).string()});
  {
    test::ScopedEnv gone("HOME", (machine.home() / "no-such-folder").string());
    const Status s = run_script(h.shared_app(), "other", "bash", "pwd -P", 2, TaskKind::Install);
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(h.recorder().wait_for_event("install:complete:other"));
    EXPECT_EQ(test::output_lines(h.recorder().events(), 2, "stdout"),
              std::vector<std::string>{std::filesystem::canonical(elsewhere.path()).string()});
  }
  std::filesystem::current_path(started_in);
}

TEST_F(Tasks, ExitBySignal) {
  const auto events = run("kill -KILL $$");
  // The shell kills itself, as $$ is its own pid, and so has no exit status. The signal is
  // reported the way shells do it, as 128 plus its number: 128 + 9 = 137 for SIGKILL.
  EXPECT_EQ(events.back().payload["exit_code"], 128 + SIGKILL);
  EXPECT_EQ(events.back().payload["success"], false);
}

TEST_F(Tasks, CompleteComesAfterEveryLineOfTheTask) {
  const auto events = run("i=0; while [ $i -lt 3000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done");
  // The script writes to both streams in turn, so complete has to wait for two readers; a line
  // still on its way in either one would show as a count below 3000.
  EXPECT_EQ(test::output_lines(events, 1, "stdout").size(), 3000u);
  EXPECT_EQ(test::output_lines(events, 1, "stderr").size(), 3000u);
  EXPECT_EQ(test::output_lines(events, 1, "stdout").back(), "out2999");
  EXPECT_EQ(events.back().name, "install:complete:demo");
}

TEST_F(Tasks, CompleteWaitsForReadersHeldBackByASlowConsumer) {
  // Every output event takes a moment to hand over, as with a host whose
  // reader lags: the readers need well over the idle bound in all, but never
  // stop making progress, so complete must still come last.
  std::vector<std::string> names;
  std::mutex m;
  auto app = make_app([&](const std::string& name, const std::string&) {
    if (name.find(":output:") != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::microseconds(1500));
    }
    std::lock_guard lock(m);
    names.push_back(name);
  });
  // At 1.5 ms or more for each of the 2000 lines, handing them over one after another takes at
  // least 3 seconds, long after seq itself has finished writing.
  ASSERT_TRUE(run_script(app, "demo", "sh", "seq 1 2000", 1, TaskKind::Install));
  app->tasks().wait_all();
  // One start event, 2000 output lines and one complete event.
  ASSERT_EQ(names.size(), 2002u);
  EXPECT_EQ(names.back(), "install:complete:demo");
}

TEST_F(Tasks, UnsupportedShellsAreRefusedWithTheLinuxName) {
  TaskId id = 1;
  // "Bash" is in the list because shell names are matched with their case: "bash" is accepted,
  // "Bash" is not.
  for (const char* shell : {"pwsh", "cmd", "Bash", ""}) {
    const Status s = run_script(h.shared_app(), "demo", shell, "echo hi", id, TaskKind::Install);
    const std::string expected = std::string("Unsupported shell '") + shell + "' for OS Linux";
    EXPECT_EQ(s.error(), expected);
    EXPECT_EQ(s.code(), ErrorCode::UnsupportedShell);
    const auto events = h.recorder().events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "install:error:demo");
    EXPECT_EQ(events.back().payload["message"], expected);
    EXPECT_EQ(events.back().payload["task_id"], id);
    ++id;
  }
  // A refused shell yields its error event alone; a start event would promise a complete event
  // that never comes.
  EXPECT_TRUE(named(h.recorder().events(), "install:start:demo").empty());
}

TEST_F(Tasks, CancelStopsTheWholeInstallAndReportsNullExitCode) {
  // The shell prints the pid of its background sleep and then "started", so two lines mean that
  // both processes exist. `wait` keeps the shell itself alive until the cancel.
  ASSERT_TRUE(run_script(h.shared_app(), "demo", "sh",
                         "sleep 300 & echo $!; echo started; wait", 1, TaskKind::Install));
  ASSERT_TRUE(h.recorder().wait_for([](const std::vector<Event>& e) {
    return test::output_lines(e, 1, "stdout").size() == 2;
  }));
  const long background = std::stol(test::output_lines(h.recorder().events(), 1, "stdout")[0]);
  EXPECT_EQ(text_of(h.call("cancel_install", json{{"taskId", 1}})), "null");
  // Sent before the complete event is awaited: the first cancel has already taken the task out of
  // the state by the time it replies.
  EXPECT_EQ(text_of(h.call("cancel_install", json{{"taskId", 1}})), "No running install found");
  ASSERT_TRUE(h.recorder().wait_for_event("install:complete:demo"));
  const auto complete = named(h.recorder().events(), "install:complete:demo");
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].payload.dump(),
            R"({"copies_after":[],"copies_before":[],"exit_code":null,"hints":[],"kind":"install","outcome":"cancelled","success":false,"task_id":1,"tool_id":"demo","verified":null})");
  // The installer the shell started is gone too (at most a zombie awaiting its reaper).
  std::string stat;
  for (int i = 0; i < 100; ++i) {
    std::ifstream in("/proc/" + std::to_string(background) + "/stat");
    std::getline(in, stat);
    // In this file the state letter follows the command name in parentheses, so ") Z" marks a
    // zombie.
    if (stat.empty() || stat.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
}

TEST_F(Tasks, CancelRacingNaturalExitGivesExactlyOneOutcome) {
  for (TaskId id = 1; id <= 12; ++id) {
    ASSERT_TRUE(run_script(h.shared_app(), "race", "sh", "exit 0", id, TaskKind::Uninstall));
    // The pause grows from 15 ms to 180 ms over the rounds, to place the cancel before, around and
    // after the end of the script. Neither result of the cancel is wrong in itself; it only has to
    // agree with the event.
    std::this_thread::sleep_for(std::chrono::milliseconds(15 * id));
    const Reply cancel = h.call("cancel_install", json{{"taskId", id}});
    ASSERT_TRUE(h.recorder().wait_for([id](const std::vector<Event>& events) {
      for (const Event& e : events) {
        if (e.name == "uninstall:complete:race" && e.payload["task_id"] == id) return true;
      }
      return false;
    }));
    // Once the task has ended nothing more of it can come: no second outcome
    // is missed by counting now.
    h.app().tasks().wait_all();
    std::vector<Event> completes;
    for (const Event& e : named(h.recorder().events(), "uninstall:complete:race")) {
      if (e.payload["task_id"] == id) completes.push_back(e);
    }
    ASSERT_EQ(completes.size(), 1u) << "task " << id;
    // Whichever side takes the task out of the state first decides. A cancel that succeeds gives a
    // null exit code even if the script had already exited with 0, while a refused one means that
    // the natural end was collected and reported.
    if (cancel.ok()) {
      EXPECT_EQ(completes[0].payload["exit_code"], nullptr);
    } else {
      EXPECT_EQ(text_of(cancel), "No running install found");
      EXPECT_EQ(completes[0].payload["exit_code"], 0);
    }
  }
}

TEST_F(Tasks, TaskIdsAcrossInstallFailedStartAndUninstall) {
  EXPECT_EQ(h.ok("start_install", json{{"toolId", "hermes-agent"}, {"methodIndex", 0}}), 1);
  // Ended before the PATH is emptied: its end reads the user's environment
  // again, which would otherwise race the start below.
  ASSERT_TRUE(h.recorder().wait_for_event("install:complete:hermes-agent"));
  {
    // No bash anywhere on the child's PATH: the start fails after drawing id 2.
    test::TempDir empty;
    test::ScopedEnv path("PATH", empty.path().string());
    const Reply r = h.call("start_install", json{{"toolId", "claude-code"}, {"methodIndex", 0}});
    EXPECT_EQ(text_of(r), "Failed to spawn bash: program not found");
    EXPECT_EQ(r.code(), ErrorCode::ProgramNotFound);
    EXPECT_TRUE(h.recorder().wait_for_event("install:error:claude-code"));
    const auto errors = named(h.recorder().events(), "install:error:claude-code");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload.dump(),
              R"({"message":"Failed to spawn bash: program not found","task_id":2,"tool_id":"claude-code"})");
    EXPECT_TRUE(named(h.recorder().events(), "install:start:claude-code").empty());
  }
  // The failed start has used up id 2, so this task gets 3. PATH was restored at the end of the
  // block above, which lets the shell be found again.
  EXPECT_EQ(h.ok("start_uninstall", json{{"toolId", "opencode"}, {"methodIndex", 0}}), 3);
  ASSERT_TRUE(h.recorder().wait_for_event("uninstall:complete:opencode"));
  const auto start = named(h.recorder().events(), "uninstall:start:opencode");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].payload["taskId"], 3);
}

TEST_F(Tasks, RunningTasksAreBounded) {
  test::ScopedEnv pause("ORVANTA_FAKE_INSTALL_SLEEP", "60");
  const json install{{"toolId", "claude-code"}, {"methodIndex", 0}};
  std::vector<TaskId> ids;
  // One task a tool: the places are filled by tools of their own.
  for (std::size_t i = 0; i + 1 < kMaxRunningTasks; ++i) {
    const Result<TaskId> r =
        start_script_task(h.shared_app(), TaskKind::Install, "demo-" + std::to_string(i), "sh", "sleep 60");
    ASSERT_TRUE(r) << i << ": " << r.error();
    ids.push_back(r.value());
  }
  {
    const Reply r = h.call("start_install", install);
    ASSERT_TRUE(r.ok()) << text_of(r);
    ids.push_back(json::parse(r.value()).get<TaskId>());
  }
  // Neither this tool nor the one below has a task running, so it is the bound that refuses them
  // and not the limit of one task a tool.
  const Reply refused = h.call("start_install", json{{"toolId", "codex-cli"}, {"methodIndex", 0}});
  EXPECT_EQ(text_of(refused), "Too many running tasks");
  EXPECT_EQ(refused.code(), ErrorCode::TooManyTasks);
  EXPECT_EQ(text_of(h.call("start_uninstall", json{{"toolId", "hermes-agent"}, {"methodIndex", 0}})),
            "Too many running tasks");
  // A place comes free with the end of a task.
  ASSERT_TRUE(h.call("cancel_install", json{{"taskId", ids.front()}}).ok());
  ids.erase(ids.begin());
  // Starts right after the cancel has replied, without waiting for a complete event: the place
  // must be free by then.
  const Result<TaskId> again = start_script_task(h.shared_app(), TaskKind::Install, "demo-again", "sh", "sleep 60");
  ASSERT_TRUE(again) << again.error();
  ids.push_back(again.value());
  // Without these cancels the harness would wait in its destructor until the sleeps run out. The
  // id cancelled above was taken off the list, since cancelling it again would be refused.
  for (TaskId id : ids) EXPECT_TRUE(h.call("cancel_install", json{{"taskId", id}}).ok()) << id;
}

TEST_F(Tasks, InvalidEventNamesAreNotDelivered) {
  const Status s = run_script(h.shared_app(), "bad id\"<x>", "sh", "echo hi", 1, TaskKind::Install);
  EXPECT_TRUE(s);
  // There is no event to wait for, as even the complete event is dropped, so only wait_all can
  // tell that the task is over.
  h.app().tasks().wait_all();
  EXPECT_TRUE(h.recorder().events().empty());
}

}  // namespace
}  // namespace orvanta
