// How the history is read back cheaply and still says what the files hold:
// deep pages through the binary line index (and the text index of older
// versions), the newest records read from the file's end, the limit's cap,
// and the running totals that decide when to prune.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "core/records/history.hpp"
#include "protocol/codec.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A record's line as the history writes it: its start (no end yet), or its end.
std::string record_line(const std::string& id, bool ended, std::int64_t pid = 1) {
  json r = {{"record_id", id},
            {"task_id", 1},
            {"tool_id", "opencode"},
            {"kind", "install"},
            {"method_index", 0},
            {"script", "true"},
            {"started_at", "2026-01-01T00:00:00.000Z"},
            {"ended_at", ended ? json("2026-01-01T00:00:01.000Z") : json(nullptr)},
            {"exit_code", ended ? json(0) : json(nullptr)},
            {"outcome", ended ? "succeeded" : "running"},
            {"pid", pid}};
  return r.dump() + "\n";
}

class HistoryReading : public ::testing::Test {
 protected:
  test::FakeMachine machine;
  fs::path folder = machine.home() / ".local/state/orvanta";

  void write_records(const std::string& text) {
    fs::create_directories(folder / "logs");
    std::ofstream(folder / "history.jsonl", std::ios::binary) << text;
  }
  // The distinct records history.jsonl holds, as written.
  std::set<std::string> ids_in_file() {
    std::set<std::string> ids;
    std::ifstream in(folder / "history.jsonl");
    for (std::string line; std::getline(in, line);) {
      const json r = json::parse(line, nullptr, false);
      if (r.is_object()) ids.insert(r["record_id"].get<std::string>());
    }
    return ids;
  }
};

// A log of many lines, in writes of varying size under changing streams, so
// that headers fall before, on and after the index's steps.
struct LongLog {
  std::string id;
  std::size_t lines = 0;
  std::vector<std::string> streams;  // of each line
};

LongLog write_long_log(History& history, std::size_t lines) {
  LongLog log;
  auto task = history.begin(1, "opencode", "install", 0, "true");
  EXPECT_TRUE(task);
  for (std::size_t write = 0; log.lines < lines; ++write) {
    const char* stream = write % 3 == 0 ? "stderr" : "stdout";
    std::string block = std::string("{\"stream\":\"") + stream +
                        "\",\"time\":\"2026-12-16T00:00:00.000Z\"}\n";
    for (std::size_t i = 0; i < 300 + write * 37 % 900 && log.lines < lines; ++i) {
      block += "\"line " + std::to_string(log.lines++) + "\"\n";
      log.streams.push_back(stream);
    }
    task->write(block);
  }
  task->finish(0, "succeeded");
  log.id = history.list(1).value()[0].record_id;
  return log;
}

struct Page {
  std::size_t offset, limit;
};

// Every line of the page is the one written at its place, with its stream;
// the page ends where the log does.
void expect_exact(History& history, const LongLog& log, const Page& p) {
  SCOPED_TRACE("offset " + std::to_string(p.offset) + " limit " + std::to_string(p.limit));
  const auto page = history.read_log(log.id, p.offset, p.limit);
  ASSERT_TRUE(page) << page.error();
  const std::size_t expected =
      p.offset >= log.lines ? 0 : std::min(p.limit, log.lines - p.offset);
  ASSERT_EQ(page.value().lines.size(), expected);
  for (std::size_t i = 0; i < expected; ++i) {
    EXPECT_EQ(page.value().lines[i].line, "line " + std::to_string(p.offset + i));
    EXPECT_EQ(page.value().lines[i].stream, log.streams[p.offset + i]) << p.offset + i;
  }
  if (p.offset + p.limit < log.lines) {
    EXPECT_EQ(page.value().next_offset, p.offset + p.limit);
  } else {
    EXPECT_FALSE(page.value().next_offset);
  }
}

constexpr std::size_t kLines = 7 * kIndexStep + 17;

const Page kPages[] = {
    {0, 1},
    {kIndexStep - 1, 2},           // across the first step
    {kIndexStep, 1},               // on a checkpoint
    {3 * kIndexStep + 5, 1000},
    {6 * kIndexStep + 1023, 3},    // the most lines after a checkpoint
    {kLines - 1, 10},              // the last page: one line
    {kLines - 10, 10},             // ends exactly at the last line
    {kLines, 10},                  // just past the end
    {1000000000, 5},               // far past it: beyond every entry of the index
};

TEST_F(HistoryReading, DeepPagesOfALongLogAreExactThroughTheIndex) {
  History history(folder);
  const LongLog log = write_long_log(history, kLines);
  const fs::path index = folder / "logs" / (log.id + ".idx");
  ASSERT_TRUE(fs::exists(index));
  for (const Page& p : kPages) expect_exact(history, log, p);
}

// The text index an older version wrote beside `log_text`: every
// kIndexStep-th line's number, offset and the offset of its header.
std::string text_index_of(const std::string& log_text) {
  std::string index;
  std::uint64_t line = 0, header = 0;
  for (std::size_t at = 0; at < log_text.size(); at = log_text.find('\n', at) + 1) {
    if (log_text[at] == '{') header = at;
    if (log_text[at] != '"') continue;
    if (line % kIndexStep == 0) {
      index += std::to_string(line) + " " + std::to_string(at) + " " + std::to_string(header) + "\n";
    }
    ++line;
  }
  return index;
}

// A log of an older version has its index as text lines, and its deep pages
// read as before. An index that stops short (a writer that died mid-entry),
// one whose entries are out of place, one of another log, an empty one: the
// pages are still exact, read from where the index can be trusted or from
// the start.
TEST_F(HistoryReading, UnderAnyIndexTheDeepPagesAreExact) {
  History history(folder);
  const LongLog log = write_long_log(history, kLines);
  const fs::path index = folder / "logs" / (log.id + ".idx");
  const std::string good = slurp(index);
  const LongLog other = write_long_log(history, kLines / 2);
  const std::string others = slurp(folder / "logs" / (other.id + ".idx"));
  std::string swapped = good;
  // The second and third entries change places.
  std::swap_ranges(swapped.begin() + 8 + 24, swapped.begin() + 8 + 48, swapped.begin() + 8 + 48);
  const std::string text = text_index_of(slurp(folder / "logs" / (log.id + ".jsonl")));
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 8);  // lines 0, 1024, …, 7168
  const struct {
    const char* name;
    std::string index;
  } cases[] = {
      {"text lines of an older version", text},
      {"torn in its last entry", good.substr(0, good.size() - 5)},
      {"cut to its mark and half an entry", good.substr(0, 8 + 12)},
      {"entries out of place", swapped},
      {"of another log", others},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(index, std::ios::binary | std::ios::trunc) << c.index;
    for (const Page& p : kPages) expect_exact(history, log, p);
  }
}

// Read from the end, records are still ordered by their first line and
// hold their last one; torn and damaged lines are skipped wherever they are.
TEST_F(HistoryReading, RecordsReadFromTheEndAreThoseOfTheWholeFile) {
  const std::int64_t me = ::getpid();
  const auto start = [me](const char* id) { return record_line(id, false, me); };
  const auto end = [](const char* id) { return record_line(id, true); };
  const struct {
    const char* name;
    std::string file;
    std::size_t limit;
    std::vector<std::string> ids;       // newest first
    std::vector<std::string> outcomes;
  } cases[] = {
      {"one after the other", start("a") + end("a") + start("b") + end("b"), 50, {"b", "a"},
       {"succeeded", "succeeded"}},
      {"side by side, the first ending last", start("a") + start("b") + end("b") + end("a"), 50,
       {"b", "a"}, {"succeeded", "succeeded"}},
      {"side by side, the limit taking the newest",
       start("a") + start("b") + end("b") + end("a"), 1, {"b"}, {"succeeded"}},
      {"one still running", start("a") + end("a") + start("b"), 50, {"b", "a"},
       {"running", "succeeded"}},
      {"ends alone, as older files have them", end("x") + end("y"), 1, {"y"}, {"succeeded"}},
      // An end without its start is placed by that line, even when a
      // record begun before it ends after it.
      {"an end without a start between a start and its end",
       start("p") + end("q") + end("p"), 1, {"q"}, {"succeeded"}},
      {"torn lines between records",
       start("a") + "{\"record_id\":\"b\",\"task_id\":\n" + end("a") + start("c") +
           record_line("c", true).substr(0, 40) + "\n" + start("d") + end("d") +
           "{\"record_id\":\"e\"",
       50, {"d", "c", "a"}, {"succeeded", "running", "succeeded"}},
      {"a damaged later line loses to the good one before it",
       start("a") + end("a") + "{\"record_id\":\"a\",\"task_id\":\"one\"}\n", 50, {"a"},
       {"succeeded"}},
      {"no file's end of line", start("a") + end("a").substr(0, end("a").size() - 1), 50, {"a"},
       {"succeeded"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_records(c.file);
    History history(folder);
    const auto list = history.list(c.limit);
    ASSERT_TRUE(list) << list.error();
    std::vector<std::string> ids, outcomes;
    for (const HistoryRecord& r : list.value()) {
      ids.push_back(r.record_id);
      outcomes.push_back(r.outcome);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(outcomes, c.outcomes);
  }
}

// However many records the file holds and whatever limit is asked, no more
// than the retention count is read back: the newest ones.
TEST_F(HistoryReading, TheLimitIsCappedAtTheRetentionCount) {
  std::string file;
  constexpr std::size_t kRecords = kHistoryMaxTasks + 50;
  for (std::size_t i = 0; i < kRecords; ++i) {
    const std::string id = "rec-" + std::to_string(i);
    file += record_line(id, false) + record_line(id, true);
  }
  write_records(file);
  History history(folder);
  for (const std::size_t limit : {kHistoryMaxTasks, kHistoryMaxTasks + 1, std::size_t{100000}}) {
    SCOPED_TRACE(limit);
    const auto list = history.list(limit);
    ASSERT_TRUE(list);
    ASSERT_EQ(list.value().size(), kHistoryMaxTasks);
    EXPECT_EQ(list.value().front().record_id, "rec-" + std::to_string(kRecords - 1));
    EXPECT_EQ(list.value().back().record_id, "rec-" + std::to_string(kRecords - kHistoryMaxTasks));
  }
  EXPECT_EQ(history.list(7).value().size(), 7u);
}

// Past the count and its slack, a task's end prunes down to the count: the
// newest record and a running one stay, the oldest finished ones go with
// their logs. Within the slack nothing is rewritten.
TEST_F(HistoryReading, PruningKeepsTheNewestAndTheRunning) {
  const std::int64_t me = ::getpid();
  std::string file = record_line("rec-0", false, me);  // the oldest, still running here
  for (std::size_t i = 1; i + 1 < kHistoryMaxTasks + kHistoryPruneSlack; ++i) {
    const std::string id = "rec-" + std::to_string(i);
    file += record_line(id, false) + record_line(id, true);
  }
  write_records(file);
  for (const char* id : {"rec-0", "rec-1", "rec-30"}) {
    std::ofstream(folder / "logs" / (std::string(id) + ".jsonl")) << "{}\n";
  }
  History history(folder);
  auto within = history.begin(1, "opencode", "install", 0, "true");
  ASSERT_TRUE(within);
  within->finish(0, "succeeded");
  // kHistoryMaxTasks + kHistoryPruneSlack records: at the slack, not past it.
  EXPECT_EQ(ids_in_file().size(), kHistoryMaxTasks + kHistoryPruneSlack);
  EXPECT_EQ(history.list(1000).value().size(), kHistoryMaxTasks);

  auto past = history.begin(2, "opencode", "install", 0, "true");
  ASSERT_TRUE(past);
  past->finish(0, "succeeded");
  const std::set<std::string> kept = ids_in_file();
  EXPECT_EQ(kept.size(), kHistoryMaxTasks);
  const auto newest = history.list(2).value();
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].task_id, 2u);
  EXPECT_EQ(newest[1].task_id, 1u);
  EXPECT_EQ(kept.count(newest[0].record_id), 1u);
  EXPECT_EQ(kept.count("rec-0"), 1u) << "a running task's record was pruned";
  EXPECT_TRUE(fs::exists(folder / "logs/rec-0.jsonl"));
  // The oldest finished ones went, with their logs: one more than the slack.
  EXPECT_EQ(kept.count("rec-1"), 0u);
  EXPECT_FALSE(fs::exists(folder / "logs/rec-1.jsonl"));
  EXPECT_EQ(kept.count(std::string("rec-") + std::to_string(kHistoryPruneSlack + 1)), 0u);
  EXPECT_EQ(kept.count(std::string("rec-") + std::to_string(kHistoryPruneSlack + 2)), 1u);
  EXPECT_TRUE(fs::exists(folder / "logs/rec-30.jsonl"));
}

// The running totals see what others wrote since: records another process
// appended count towards the limit at this process's next task end, and so
// does the log of theirs that passes the cap.
TEST_F(HistoryReading, WhatAnotherProcessAppendedCountsAtTheNextEnd) {
  std::string file;
  for (std::size_t i = 0; i < kHistoryMaxTasks + kHistoryPruneSlack - 5; ++i) {
    const std::string id = "rec-" + std::to_string(i);
    file += record_line(id, false) + record_line(id, true);
  }
  write_records(file);
  History mine(folder);
  auto first = mine.begin(1, "opencode", "install", 0, "true");
  ASSERT_TRUE(first);
  first->finish(0, "succeeded");
  ASSERT_EQ(ids_in_file().size(), kHistoryMaxTasks + kHistoryPruneSlack - 4);
  {
    History theirs(folder);  // as another process
    for (TaskId t = 1; t <= 4; ++t) {
      auto task = theirs.begin(t, "codex-cli", "install", 0, "true");
      ASSERT_TRUE(task);
      task->finish(0, "succeeded");
    }
  }
  ASSERT_EQ(ids_in_file().size(), kHistoryMaxTasks + kHistoryPruneSlack);
  auto second = mine.begin(2, "opencode", "install", 0, "true");
  ASSERT_TRUE(second);
  second->finish(0, "succeeded");
  EXPECT_EQ(ids_in_file().size(), kHistoryMaxTasks);

  // Another process's record with a log at the cap, appended by hand.
  {
    std::ofstream(folder / "history.jsonl", std::ios::app) << record_line("big", true);
    std::ofstream(folder / "logs/big.jsonl") << "{}\n";
    fs::resize_file(folder / "logs/big.jsonl", kHistoryMaxBytes);
  }
  auto third = mine.begin(3, "opencode", "install", 0, "true");
  ASSERT_TRUE(third);
  third->finish(0, "succeeded");
  EXPECT_FALSE(fs::exists(folder / "logs/big.jsonl"));
  EXPECT_EQ(ids_in_file().count("big"), 0u);
  EXPECT_EQ(mine.list(1).value()[0].task_id, 3u);
}

}  // namespace
}  // namespace orvanta
