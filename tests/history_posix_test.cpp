// The task history through real orvanta-headless processes: what one
// process did, another reads.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/records/history.hpp"
#include "headless_session.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::run_headless;
using namespace std::chrono_literals;

std::string install(const char* tool, int id = 1) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":"start_install","args":{"toolId":")" + tool +
         R"(","methodIndex":0}})" + "\n";
}

json history(const std::string& args = "{}") {
  const test::HeadlessSession s =
      run_headless(R"({"id":1,"cmd":"get_history","args":)" + args + "}\n");
  return s.reply(1);
}

json log_of(const std::string& record_id, const std::string& more = "") {
  const test::HeadlessSession s = run_headless(
      R"({"id":1,"cmd":"read_task_log","args":{"recordId":")" + record_id + "\"" + more + "}}\n");
  return s.reply(1);
}

std::vector<std::string> lines_of(const json& log) {
  std::vector<std::string> out;
  for (const json& l : log["ok"]["lines"]) out.push_back(l["stream"].get<std::string>() + " " + l["line"].get<std::string>());
  return out;
}

class History : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  fs::path folder = machine.home() / ".local/state/orvanta";
};

TEST_F(History, TasksOfOneProcessAreReadByAnother) {
  run_headless(install("claude-code"));
  run_headless(install("codex-cli"));  // ends well and installs nothing
  {
    test::ScopedEnv fail("ORVANTA_FAKE_CURL_FAIL", "22");
    run_headless(install("opencode"));
  }
  run_headless(R"({"id":1,"cmd":"start_uninstall","args":{"toolId":"claude-code","methodIndex":0}})"
               "\n");

  const json answer = history();
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const json& records = answer["ok"];
  ASSERT_EQ(records.size(), 4u);
  // Newest first; every member as the page reads it.
  struct Expected {
    const char* tool;
    const char* kind;
    const char* outcome;
    json exit_code;
    json verdict;
    json to_version;
  };
  const Expected expected[] = {{"claude-code", "uninstall", "succeeded", 0, "uninstalled", nullptr},
                               {"opencode", "install", "failed", 22, "failed", nullptr},
                               {"codex-cli", "install", "unverified", 0, "not_found", nullptr},
                               {"claude-code", "install", "succeeded", 0, "installed", "2.0.14"}};
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < 4; ++i) {
    const json& r = records[i];
    std::vector<std::string> members;
    for (const auto& [name, v] : r.items()) members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"record_id", "task_id", "tool_id", "kind",
                                                 "method_index", "script", "started_at",
                                                 "ended_at", "exit_code", "outcome", "pid",
                                                 "log_complete", "from_version", "to_version",
                                                 "verdict", "hints"}));
    EXPECT_EQ(r["log_complete"], true) << i;
    // A first install comes from nothing; what runs after it is recorded.
    EXPECT_EQ(r["from_version"], nullptr) << i;
    EXPECT_EQ(r["to_version"], expected[i].to_version) << i;
    EXPECT_EQ(r["verdict"], expected[i].verdict) << i;
    EXPECT_EQ(r["hints"], json::array()) << i;
    EXPECT_EQ(r["tool_id"], expected[i].tool) << i;
    EXPECT_EQ(r["kind"], expected[i].kind) << i;
    EXPECT_EQ(r["outcome"], expected[i].outcome) << i;
    EXPECT_EQ(r["exit_code"], expected[i].exit_code) << i;
    EXPECT_EQ(r["method_index"], 0) << i;
    EXPECT_TRUE(std::regex_match(r["started_at"].get<std::string>(), time)) << r.dump();
    EXPECT_TRUE(std::regex_match(r["ended_at"].get<std::string>(), time)) << r.dump();
    EXPECT_LE(r["started_at"].get<std::string>(), r["ended_at"].get<std::string>());
    ids.insert(r["record_id"].get<std::string>());
  }
  // Task ids start at 1 in every process; record ids never repeat.
  for (const json& r : records) EXPECT_EQ(r["task_id"], 1);
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(records[3]["script"], "curl -fsSL https://claude.ai/install.sh | bash");
  EXPECT_EQ(history(R"({"limit":1})")["ok"].size(), 1u);

  // The install's lines, with their streams, in pages.
  const std::string install_id = records[3]["record_id"];
  const json whole = log_of(install_id);
  std::vector<std::string> got = lines_of(whole);
  std::vector<std::string> want{"stdout Installing Claude Code...", "stderr downloading 10%",
                                "stdout Claude Code installed to " +
                                    (machine.home() / ".local/bin/claude").string(),
                                "stderr done"};
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(whole["ok"]["next_offset"], nullptr);
  EXPECT_TRUE(std::regex_match(whole["ok"]["lines"][0]["time"].get<std::string>(), time));
  const json first = log_of(install_id, R"(,"limit":3)");
  EXPECT_EQ(first["ok"]["lines"].size(), 3u);
  EXPECT_EQ(first["ok"]["next_offset"], 3);
  const json rest = log_of(install_id, R"(,"offset":3,"limit":3)");
  EXPECT_EQ(rest["ok"]["lines"], json::array({whole["ok"]["lines"][3]}));
  EXPECT_EQ(rest["ok"]["next_offset"], nullptr);

  // Ids from outside never lead out of the logs folder.
  for (const char* bad : {"../history", "nope", "", "a/b"}) {
    EXPECT_EQ(log_of(bad)["err"], "Record not found") << bad;
  }
}

// orvanta-headless with its stdin on a FIFO the test writes to.
class LiveHeadless {
 public:
  explicit LiveHeadless(const fs::path& fifo) {
    ::mkfifo(fifo.c_str(), 0600);
    platform::SpawnRequest r{"sh", {"-c", "exec \"$0\" < \"$1\"", ORVANTA_HEADLESS, fifo.string()},
                             platform::build_environment()};
    auto spawned = platform::spawn(r);
    if (!spawned) throw std::runtime_error(spawned.error());
    child_ = std::move(spawned.value());
    in_.open(fifo);
  }
  ~LiveHeadless() {
    (void)child_.process.terminate();
    (void)child_.process.wait();
  }
  void send(const std::string& line) { in_ << line << std::flush; }
  // Reads output until a line contains `text`.
  bool wait_for(const std::string& text) {
    for (std::string line = test::read_line(child_.out); !line.empty();
         line = test::read_line(child_.out)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::int64_t pid() const { return child_.process.id(); }
  // As kill -9 from a terminal: nothing of the process runs its end.
  void kill_hard() {
    ::kill(static_cast<pid_t>(pid()), SIGKILL);
    (void)child_.process.wait();
  }

 private:
  platform::Spawned child_;
  std::ofstream in_;
};

TEST_F(History, ARunningTaskAndOneWhoseProcessWasKilled) {
  const fs::path gate = machine.home() / "gate";
  test::ScopedEnv gated("ORVANTA_FAKE_INSTALL_GATE", gate.string());
  test::ScopedEnv say("ORVANTA_FAKE_INSTALL_SAY", "before the gate");
  LiveHeadless live(machine.home() / "in.fifo");
  live.send(install("claude-code"));
  ASSERT_TRUE(live.wait_for("before the gate"));
  // Lines reach the log as they come, not at the end.
  const auto wait_for_line = [&] {
    for (int i = 0; i < 100; ++i) {
      const json r = history();
      if (r["ok"].size() == 1 && !log_of(r["ok"][0]["record_id"])["ok"]["lines"].empty()) return r;
      std::this_thread::sleep_for(50ms);
    }
    return json();
  };
  const json running = wait_for_line();
  ASSERT_FALSE(running.is_null());
  EXPECT_EQ(running["ok"][0]["outcome"], "running");
  EXPECT_EQ(running["ok"][0]["ended_at"], nullptr);
  EXPECT_EQ(running["ok"][0]["pid"], live.pid());

  live.kill_hard();
  std::ofstream(gate).put('\n');  // lets the orphaned installer end

  const json after = history();
  ASSERT_EQ(after["ok"].size(), 1u);
  EXPECT_EQ(after["ok"][0]["outcome"], "interrupted");
  EXPECT_EQ(after["ok"][0]["ended_at"], nullptr);
  const auto lines = lines_of(log_of(after["ok"][0]["record_id"]));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "stdout before the gate"), lines.end());
}

TEST_F(History, TwoProcessesWritingAtOnceLoseAndMixNothing) {
  // One task a tool at a time: each process installs tools of its own.
  const char* const mine[] = {"claude-code", "codex-cli"};
  const char* const theirs[] = {"opencode", "qwen-code"};
  constexpr int kTasks = 2;
  test::ScopedEnv lines("ORVANTA_FAKE_INSTALL_LINES", "300");
  std::string input, other_input;
  for (int i = 0; i < kTasks; ++i) {
    input += install(mine[i], i + 1);
    other_input += install(theirs[i], i + 1);
  }
  std::thread other([&] { run_headless(other_input); });
  run_headless(input);
  other.join();

  std::ifstream records(folder / "history.jsonl");
  for (std::string line; std::getline(records, line);) {
    EXPECT_TRUE(json::accept(line)) << line;
  }
  const json all = history(R"({"limit":100})")["ok"];
  ASSERT_EQ(all.size(), 2u * kTasks);
  std::set<std::int64_t> pids;
  for (const json& r : all) {
    // Ended and whole.
    EXPECT_EQ(r["exit_code"], 0);
    EXPECT_TRUE(r["ended_at"].is_string());
    pids.insert(r["pid"].get<std::int64_t>());
    const json log = log_of(r["record_id"], R"(,"limit":10000)")["ok"]["lines"];
    std::vector<std::string> numbers;
    for (const json& l : log) {
      const std::string text = l["line"];
      if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) numbers.push_back(text);
    }
    ASSERT_EQ(numbers.size(), 300u);
    EXPECT_EQ(numbers.front(), "1");
    EXPECT_EQ(numbers.back(), "300");
  }
  EXPECT_EQ(pids.size(), 2u);
}

TEST_F(History, OldestTasksGoFirstPastTheCountOrTheSize) {
  fs::create_directories(folder / "logs");
  // 205 ended records, then a torn line of a writer that died mid-record.
  {
    std::ofstream records(folder / "history.jsonl");
    for (int i = 0; i < 205; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "old-%03d", i);
      json r = {{"record_id", id}, {"task_id", 1}, {"tool_id", "opencode"}, {"kind", "install"},
                {"method_index", 0}, {"script", "true"},
                {"started_at", "2026-01-01T00:00:00.000Z"},
                {"ended_at", "2026-01-01T00:00:01.000Z"}, {"exit_code", 0},
                {"outcome", "succeeded"}, {"pid", 1}};
      records << r.dump() << "\n";
      std::ofstream(folder / "logs" / (std::string(id) + ".jsonl")) << "{}\n";
    }
    records << R"({"record_id":"torn","task_id":)";
  }
  // old-010's log is a large one (sparse: big on paper only).
  fs::resize_file(folder / "logs/old-010.jsonl", kHistoryMaxBytes);

  run_headless(install("claude-code"));
  const json all = history(R"({"limit":1000})")["ok"];
  ASSERT_EQ(all.size(), kHistoryMaxTasks - 5u);  // the 11 oldest went, old-010 with them
  EXPECT_EQ(all[0]["tool_id"], "claude-code");
  // Equal start times: later in the file is newer.
  EXPECT_EQ(all[1]["record_id"], "old-204");
  EXPECT_EQ(all.back()["record_id"], "old-011");
  EXPECT_FALSE(fs::exists(folder / "logs/old-000.jsonl"));
  EXPECT_FALSE(fs::exists(folder / "logs/old-010.jsonl"));
  EXPECT_TRUE(fs::exists(folder / "logs/old-011.jsonl"));
}

// A start in the future (a hand edit, a clock that jumped) makes no record
// newer than those after it in the file, nor the target of a roll back.
TEST_F(History, RecordsAreOrderedByTheirPlaceInTheFile) {
  fs::create_directories(folder / "logs");
  {
    std::ofstream records(folder / "history.jsonl");
    const auto record = [](const char* id, const char* started, const char* from, const char* to) {
      return std::string(R"({"record_id":")") + id +
             R"(","task_id":1,"tool_id":"codex-cli","kind":"update","method_index":null,)"
             R"("script":"npm install -g @openai/codex","started_at":")" +
             started + R"(","ended_at":")" + started +
             R"(","exit_code":0,"outcome":"succeeded","pid":1,)"
             R"("log_complete":true,"from_version":")" +
             from + R"(","to_version":")" + to + "\"}\n";
    };
    records << record("future", "2999-01-01T00:00:00Z", "0.1.0", "0.2.0")
            << record("later", "2020-01-01T00:00:00Z", "0.2.0", "0.3.0");
  }
  const json listed = history();
  ASSERT_EQ(listed["ok"].size(), 2u) << listed.dump();
  EXPECT_EQ(listed["ok"][0]["record_id"], "later");
  EXPECT_EQ(listed["ok"][1]["record_id"], "future");
  // Still so once a task appends its own record after them.
  run_headless(install("claude-code"));
  const json after = history();
  ASSERT_EQ(after["ok"].size(), 3u);
  EXPECT_EQ(after["ok"][0]["tool_id"], "claude-code");
  EXPECT_EQ(after["ok"][1]["record_id"], "later");
}

// Another process holding the history's lock (stuck, or a long prune) holds
// no task back past the wait's bound; the record goes unwritten that time
// only, and the next one is written once the lock is free.
TEST_F(History, AHeldLockIsWaitedForWithinItsBound) {
  orvanta::History kept(folder, 200ms);
  {
    test::LockHolder holder(folder / "history.lock");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(kept.begin(1, "claude-code", "install", 0, "true"), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
    EXPECT_TRUE(kept.list(10).value().empty());
  }
  const auto log = kept.begin(2, "claude-code", "install", 0, "true");
  ASSERT_NE(log, nullptr);
  log->finish(0, "succeeded");
  const auto records = kept.list(10);
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records.value().size(), 1u);
  EXPECT_EQ(records.value()[0].task_id, 2u);
  EXPECT_EQ(records.value()[0].outcome, "succeeded");

  // The end of a record begun while the lock was free waits no longer either.
  const auto second = kept.begin(3, "codex-cli", "install", 0, "true");
  ASSERT_NE(second, nullptr);
  {
    test::LockHolder holder(folder / "history.lock");
    second->finish(0, "succeeded");
  }
  const auto unended = kept.list(10);
  ASSERT_TRUE(unended);
  EXPECT_EQ(unended.value()[0].task_id, 3u);
  EXPECT_FALSE(unended.value()[0].ended_at);
}

TEST_F(History, TheFolderOpensInTheFileManager) {
  test::TempDir bin;
  bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/opened\"\n", true);
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  const test::HeadlessSession s = run_headless(R"({"id":1,"cmd":"open_log_folder"})" "\n");
  EXPECT_EQ(s.reply(1)["ok"], nullptr);
  std::ifstream opened(machine.home() / "opened");
  std::string line;
  std::getline(opened, line);
  EXPECT_EQ(line, folder.string());
  EXPECT_TRUE(fs::is_directory(folder));

  // No file manager answers (xdg-open's 3 on a machine without one): the
  // failure, and where the folder is for a user who goes there by hand.
  bin.write("xdg-open", "#!/bin/sh\nexit 3\n", true);
  const test::HeadlessSession failed = run_headless(
      R"({"id":1,"cmd":"open_log_folder"})" "\n" R"({"id":2,"cmd":"get_log_folder"})" "\n");
  EXPECT_EQ(failed.reply(1)["err"], "xdg-open failed with exit code 3");
  EXPECT_EQ(failed.reply(1)["code"], "open_failed");
  EXPECT_EQ(failed.reply(2)["ok"], folder.string());
}

TEST_F(History, AnUnwritableStateFolderStopsNoTask) {
  const fs::path not_a_folder = machine.home() / "state-file";
  std::ofstream(not_a_folder) << "x";
  test::ScopedEnv state("XDG_STATE_HOME", not_a_folder.string());
  const test::HeadlessRun run = test::run_headless_raw(
      install("claude-code", 1) + install("codex-cli", 2) +
      R"({"id":3,"cmd":"get_history"})" "\n" R"({"id":4,"cmd":"open_log_folder"})" "\n");
  const test::HeadlessSession s = test::HeadlessSession::parse(run.exit_code, run.out);
  EXPECT_EQ(s.named("install:complete:claude-code").at(0)["success"], true);
  EXPECT_EQ(s.named("install:complete:codex-cli").size(), 1u);
  const std::string reason = s.reply(3)["err"];
  EXPECT_NE(reason.find(not_a_folder.string()), std::string::npos) << reason;
  EXPECT_EQ(s.reply(4)["err"], reason);
  const test::HeadlessSession where = run_headless(R"({"id":5,"cmd":"get_log_folder"})" "\n");
  EXPECT_EQ(where.reply(5)["err"], reason);
  EXPECT_EQ(where.reply(5)["code"], "history_unavailable");
  // Said once, however many tasks ran.
  std::size_t said = 0;
  for (std::size_t at = run.err.find("task history"); at != std::string::npos;
       at = run.err.find("task history", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << run.err;
}

}  // namespace
}  // namespace orvanta
