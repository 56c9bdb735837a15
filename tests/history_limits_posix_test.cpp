// The task history when things go wrong: a log that passes the cap, damaged
// lines, a reader of events that stalls, a full disk, leftover logs, deep
// pages of a long log.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "core/records/history.hpp"
#include "core/tasks/tasks.hpp"
#include "protocol/codec.hpp"
#include "protocol/events.hpp"
#include "headless_session.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::uintmax_t folder_bytes(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

json ended_record(const std::string& id, const std::string& started) {
  return {{"record_id", id},
          {"task_id", 1},
          {"tool_id", "opencode"},
          {"kind", "install"},
          {"method_index", 0},
          {"script", "true"},
          {"started_at", started},
          {"ended_at", started},
          {"exit_code", 0},
          {"outcome", "succeeded"},
          {"pid", 1}};
}

// A block of `count` log lines of `width` characters, as a stream writes it.
std::string log_block(std::size_t count, std::size_t width, const char* stream = "stdout") {
  std::string block =
      std::string("{\"stream\":\"") + stream + "\",\"time\":\"2026-12-16T00:00:00.000Z\"}\n";
  const std::string line = "\"" + std::string(width, 'x') + "\"\n";
  for (std::size_t i = 0; i < count; ++i) block += line;
  return block;
}

class HistoryLimits : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  fs::path folder = machine.home() / ".local/state/orvanta";

  json records() {
    History history(folder);
    const auto list = history.list(1000);
    EXPECT_TRUE(list) << list.error();
    return list ? to_json(list.value()) : json::array();
  }
};

// A log that passes 50 MB stops at the cap with a last line saying what was
// left out, older records make room while it runs, and the newest record
// (this one) is never pruned.
TEST_F(HistoryLimits, ALogPastTheCapStopsThereAndErasesNothingNewer) {
  fs::create_directories(folder / "logs");
  {
    std::ofstream list(folder / "history.jsonl");
    for (int i = 0; i < 3; ++i) {
      const std::string id = "old-" + std::to_string(i);
      list << ended_record(id, "2026-01-01T00:00:0" + std::to_string(i) + ".000Z").dump() << "\n";
      std::ofstream(folder / "logs" / (id + ".jsonl")) << log_block(1000, 1000);  // ~1 MB each
    }
  }
  History history(folder);
  auto log = history.begin(1, "claude-code", "install", 0, "yes");
  ASSERT_TRUE(log);
  const std::string block = log_block(1000, 1000);
  std::uintmax_t most = 0;
  for (int i = 0; i < 60; ++i) {  // 60 MB of output
    log->write(block);
    most = std::max(most, folder_bytes(folder));
  }
  // While it ran the folder kept near its cap (pruning runs every few MB).
  EXPECT_LE(most, kHistoryMaxBytes + (1u << 20));
  // Another task that ends meanwhile keeps its record, and so does this one.
  auto other = history.begin(2, "opencode", "install", 0, "true");
  ASSERT_TRUE(other);
  other->write(log_block(1, 10));
  other->finish(0, "succeeded");
  EXPECT_EQ(records().size(), 2u);
  log->finish(0, "succeeded");

  const json all = records();
  ASSERT_EQ(all.size(), 2u) << all.dump();
  EXPECT_EQ(all[0]["tool_id"], "opencode");
  EXPECT_EQ(all[1]["tool_id"], "claude-code");
  EXPECT_EQ(all[1]["log_complete"], false);
  EXPECT_EQ(all[0]["log_complete"], true);
  EXPECT_EQ(all[1]["outcome"], "succeeded");
  const std::string id = all[1]["record_id"];
  EXPECT_LE(fs::file_size(folder / "logs" / (id + ".jsonl")), kHistoryMaxBytes + 4096);
  // The last line says how much is missing.
  // About 52,000 lines fit: the last page holds the note.
  const auto page = history.read_log(id, 51500, 1000);
  ASSERT_TRUE(page);
  ASSERT_FALSE(page.value().next_offset);
  const json last = to_json(page.value())["lines"].back();
  EXPECT_EQ(last["stream"], "system");
  const std::string text = last["line"];
  EXPECT_EQ(text.rfind("The log reached its size limit of 50 MB: ", 0), 0u) << text;
  EXPECT_NE(text.find(" lines ("), std::string::npos) << text;
}

// Lines of the wrong shape are skipped like torn ones: the readers (the
// window, orvanta-headless, orvanta-cli) answer with the good records.
TEST_F(HistoryLimits, DamagedLinesAreSkippedNeverACrash) {
  fs::create_directories(folder / "logs");
  {
    std::ofstream list(folder / "history.jsonl");
    json wrong_type = ended_record("wrong-type", "2026-01-01T00:00:00.000Z");
    wrong_type["started_at"] = 5;
    json missing = ended_record("missing", "2026-01-01T00:00:00.000Z");
    missing.erase("started_at");
    json bad_id = ended_record("../../etc", "2026-01-01T00:00:00.000Z");
    json bad_flag = ended_record("bad-flag", "2026-01-01T00:00:00.000Z");
    bad_flag["log_complete"] = "yes";
    json bad_version = ended_record("bad-version", "2026-01-01T00:00:00.000Z");
    bad_version["to_version"] = 2;
    for (const json& j : {wrong_type, missing, bad_id, bad_flag, bad_version}) list << j.dump() << "\n";
    list << ended_record("good", "2026-01-02T00:00:00.000Z").dump() << "\n";
    list << "[1,2,3]\n\"text\"\n";
  }
  const json all = records();
  ASSERT_EQ(all.size(), 1u) << all.dump();
  EXPECT_EQ(all[0]["record_id"], "good");
  // Written before logs, or updates, said so.
  for (const char* member : {"log_complete", "from_version", "to_version"}) {
    EXPECT_EQ(all[0][member], nullptr) << member;
  }

  const test::HeadlessRun run = test::run_headless_raw(R"({"id":1,"cmd":"get_history"})"
                                                       "\n");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("damaged lines of the task history"), std::string::npos) << run.err;
  platform::SpawnRequest cli{ORVANTA_CLI, {"history"}, platform::build_environment()};
  const auto listed = platform::run_captured(cli, test::kRunLimit);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed.value().exit_code, 0) << listed.value().err;
  EXPECT_NE(listed.value().out.find("good"), std::string::npos) << listed.value().out;
}

// Whoever reads the events may stall; the log is written from the pipes all
// the same, and the record is finished once they have reached their end.
TEST_F(HistoryLimits, AStalledReaderOfEventsCostsTheLogNoLine) {
  std::atomic<int> delivered{0};
  auto app = make_app(
      [&delivered](const std::string& name, const std::string&) {
        // The reader stalls once for longer than any drain of events waited.
        if (name.rfind("install:output:", 0) == 0 && ++delivered == 5)
          std::this_thread::sleep_for(4s);
      },
      folder);
  constexpr int kLines = 3000;
  const auto started = start_script_task(
      app, TaskKind::Install, "demo", "sh",
      "i=0; while [ $i -lt " + std::to_string(kLines) + " ]; do echo \"line $i\"; i=$((i+1)); done");
  ASSERT_TRUE(started) << started.error();
  app->tasks().wait_all();
  const auto list = app->history().list(10);
  ASSERT_TRUE(list);
  ASSERT_EQ(list.value().size(), 1u);
  EXPECT_EQ(list.value()[0].log_complete, true);
  const std::string id = list.value()[0].record_id;
  std::size_t lines = 0;
  for (std::size_t offset = 0;;) {
    const auto page = app->history().read_log(id, offset, 1000);
    ASSERT_TRUE(page);
    for (const LogLine& line : page.value().lines) {
      EXPECT_EQ(line.line, "line " + std::to_string(lines)) << lines;
      ++lines;
    }
    if (!page.value().next_offset) break;
    offset = *page.value().next_offset;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kLines));
  EXPECT_EQ(delivered.load(), kLines);
}

// On a full disk the record still ends, and says its log is incomplete;
// orvanta-cli's log says so and exits 1.
TEST_F(HistoryLimits, AFullDiskLeavesARecordThatSaysSo) {
  const fs::path small = machine.home() / "small";
  fs::create_directories(small);
  if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  test::ScopedEnv state("XDG_STATE_HOME", small.string());
  const test::HeadlessSession s = test::run_headless(
      R"({"id":1,"cmd":"start_install","args":{"toolId":"claude-code","methodIndex":0}})"
      "\n");
  (void)s;
  const fs::path state_folder = small / "orvanta";
  const json all = to_json(History(state_folder).list(10).value());
  ASSERT_GE(all.size(), 1u);
  // The fixture installer's output does not fit: write more to be sure.
  History history(state_folder);
  auto log = history.begin(2, "opencode", "install", 0, "yes");
  ASSERT_TRUE(log);
  for (int i = 0; i < 40; ++i) log->write(log_block(100, 100));
  log->finish(0, "succeeded");
  const json after = to_json(History(state_folder).list(10).value());
  ASSERT_EQ(after.size(), 2u) << after.dump();
  EXPECT_EQ(after[0]["tool_id"], "opencode");
  EXPECT_EQ(after[0]["outcome"], "succeeded");
  EXPECT_EQ(after[0]["log_complete"], false);

  platform::SpawnRequest cli{ORVANTA_CLI,
                             {"log", after[0]["record_id"].get<std::string>()},
                             platform::build_environment()};
  const auto printed = platform::run_captured(cli, test::kRunLimit);
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed.value().exit_code, 1);
  EXPECT_NE(printed.value().err.find("This log is incomplete"), std::string::npos)
      << printed.value().err;
}

// Logs without a record are leftovers once they are an hour old.
TEST_F(HistoryLimits, LeftoverLogsGoWithTheNextPrune) {
  fs::create_directories(folder / "logs");
  const fs::path old_log = folder / "logs/lost-1.jsonl", old_index = folder / "logs/lost-1.idx";
  const fs::path young = folder / "logs/lost-2.jsonl";
  for (const fs::path& p : {old_log, old_index, young}) std::ofstream(p) << "{}\n";
  for (const fs::path& p : {old_log, old_index}) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - 2h);
  }
  History history(folder);
  auto log = history.begin(1, "opencode", "install", 0, "true");
  ASSERT_TRUE(log);
  log->finish(0, "succeeded");
  EXPECT_FALSE(fs::exists(old_log));
  EXPECT_FALSE(fs::exists(old_index));
  EXPECT_TRUE(fs::exists(young));
}

// A deep page is read from the index's checkpoint before it, and says the
// same as a reading of the whole log; pages keep counting lines.
TEST_F(HistoryLimits, DeepPagesReadThroughTheIndexSayWhatTheWholeLogSays) {
  History history(folder);
  auto log = history.begin(1, "opencode", "install", 0, "true");
  ASSERT_TRUE(log);
  // Streams and times change within index steps.
  for (int i = 0; i < 12; ++i) {
    log->write(log_block(700 + i, 20, i % 3 == 0 ? "stderr" : "stdout"));
  }
  log->finish(0, "succeeded");
  const std::string id = records()[0]["record_id"];
  const fs::path index = folder / "logs" / (id + ".idx");
  ASSERT_TRUE(fs::exists(index));
  struct Page {
    std::size_t offset, limit;
  };
  const Page pages[] = {{0, 1000},    {1023, 3},    {1024, 5},   {4100, 1000},
                        {8000, 1000}, {8500, 1000}, {999999, 10}};
  std::vector<json> indexed;
  for (const Page& p : pages) {
    indexed.push_back(to_json(history.read_log(id, p.offset, p.limit).value()));
  }
  fs::rename(index, index.string() + ".aside");
  for (std::size_t i = 0; i < std::size(pages); ++i) {
    EXPECT_EQ(indexed[i], to_json(history.read_log(id, pages[i].offset, pages[i].limit).value()))
        << pages[i].offset;
  }
  EXPECT_EQ(indexed[3]["next_offset"], 5100);
  EXPECT_EQ(indexed.back()["lines"].size(), 0u);
  // An index that does not match its log is not trusted.
  std::ofstream(index) << "0 0 0\n1024 5 3\n";
  EXPECT_EQ(to_json(history.read_log(id, 4100, 1000).value()), indexed[3]);
}

// A task's readers tell the index where their lines start rather than have
// it find them: the checkpoints must be the ones a walk of the same log
// finds, through both streams, reads that end mid-line and reads that end
// no line at all.
TEST_F(HistoryLimits, ATasksIndexIsTheOneAWalkOfItsLogFinds) {
  auto app = make_app(nullptr, folder);
  const auto started = start_script_task(
      app, TaskKind::Install, "demo", "sh",
      "i=0; while [ $i -lt 3000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done;"
      " printf 'half'; sleep 0.2; printf ' a line\\n'; printf 'no end'; sleep 0.2; seq 1 30000");
  ASSERT_TRUE(started) << started.error();
  app->tasks().wait_all();
  const std::string id = app->history().list(1).value()[0].record_id;
  const auto slurp = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string log_text = slurp(folder / "logs" / (id + ".jsonl"));
  const std::string told = slurp(folder / "logs" / (id + ".idx"));
  // More than 30 checkpoints: entries of 24 bytes after the index's 8-byte mark.
  ASSERT_GT(told.size(), 8u + 30 * 24);

  const fs::path other = machine.home() / "walked";
  History walked(other);
  auto log = walked.begin(1, "demo", "install", 0, "true");
  ASSERT_TRUE(log);
  log->write(log_text);
  log->finish(0, "succeeded");
  const std::string walked_id = walked.list(1).value()[0].record_id;
  EXPECT_EQ(told, slurp(other / "logs" / (walked_id + ".idx")));

  // And the pages it gives are those of the whole log.
  const auto page = app->history().read_log(id, 35990, 20);
  ASSERT_TRUE(page);
  fs::rename(folder / "logs" / (id + ".idx"), folder / "aside.idx");
  EXPECT_EQ(to_json(page.value()), to_json(app->history().read_log(id, 35990, 20).value()));
  EXPECT_EQ(page.value().lines[10].line, "30000");  // 6,000 + "half a line" + 29,999
}

TEST_F(HistoryLimits, APageOfNoLinesIsRefused) {
  test::Harness h;
  EXPECT_EQ(text_of(h.call("read_task_log", {{"recordId", "x"}, {"limit", 0}})),
            "invalid args `limit` for command `read_task_log`: invalid value: integer `0`, "
            "expected at least 1");
}

}  // namespace
}  // namespace orvanta
