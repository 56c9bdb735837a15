// The durable record of every task: a log of its lines and a record of what
// it was and how it ended, kept in the user's state folder so that they
// outlive the window and are shared by every process of the user.
//
// Layout of the folder: history.jsonl holds records, one JSON object per line,
// appended whole (a task's start, then its end; the later line of a record
// wins; a torn or damaged line is skipped); logs/<record id>.jsonl holds a
// task's lines, each a JSON string on a line of its own, after a JSON object
// {"stream", "time"} that says where and when the lines of one read came
// from (a log of many short lines stays small); logs/<record id>.idx holds,
// for every kIndexStep-th line, its number, its byte offset and that of the
// header in effect there, as fixed-width binary entries after a mark that
// says so (logs of older versions have them as text lines), so a deep page is
// found with one seek and read without the lines before it; history.lock is taken by every writer, so records never interleave and
// pruning never loses a record another process appends. A record is written
// before its log, so a log without a record is a leftover.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/common/task_id.hpp"

namespace orvanta {

// Retention: older records (and their logs) go first once either is passed;
// the newest record and those of running tasks are never removed. One log
// stops at kHistoryMaxBytes itself, with a last line saying what was left out.
// The file is rewritten only once it holds kHistoryPruneSlack records more
// than the count (the bytes have no slack), so a full history is not
// rewritten at the end of every task; no reader is shown more than the count.
inline constexpr std::size_t kHistoryMaxTasks = 200;
inline constexpr std::size_t kHistoryPruneSlack = kHistoryMaxTasks / 10;
inline constexpr std::uintmax_t kHistoryMaxBytes = 50u * 1024 * 1024;
// How long a writer waits for the folder's lock: another process (or a
// stuck one) may hold it without end, and a task never waits on it for
// longer; its record then goes unwritten and that is said.
inline constexpr std::chrono::milliseconds kHistoryLockWait{3000};
// One checkpoint of the line index per this many lines.
inline constexpr std::uint64_t kIndexStep = 1024;


// One task as the history keeps it. `ended_at`, `exit_code` are none while it
// runs (and for a cancelled task's code); `outcome` is "succeeded",
// "failed", "cancelled", "unverified", "running" or "interrupted";
// `log_complete` is none for records written before logs could be cut short;
// `from_version` and `to_version` are an update's verified versions before
// and after it, where they were read.
struct HistoryRecord {
  std::string record_id;
  TaskId task_id = 0;
  std::string tool_id;
  // "install", "uninstall", "update", "downgrade", "reinstall" or "rollback"
  std::string kind;
  std::optional<std::uint64_t> method_index;
  std::string script;
  std::string started_at;
  std::optional<std::string> ended_at;
  std::optional<std::int64_t> exit_code;
  std::string outcome;
  std::int64_t pid = 0;
  std::optional<bool> log_complete;
  std::optional<std::string> from_version;
  std::optional<std::string> to_version;
  // The task's verdict ("installed", …, "cancelled"; see tasks/verdict.hpp)
  // and what its output hinted at, once it has ended; none in older records.
  std::optional<std::string> verdict;
  std::vector<std::string> hints;
};

struct LogLine {
  std::string stream;  // "stdout", "stderr" or "system"
  std::string line;
  std::optional<std::string> time;
};

struct LogPage {
  std::vector<LogLine> lines;
  std::optional<std::size_t> next_offset;  // none after the last line
};

class History {
 public:
  // An empty folder turns the history off, with that as its reason. Every
  // wait for the folder's lock lasts at most `lock_wait`.
  explicit History(std::filesystem::path folder,
                   std::chrono::milliseconds lock_wait = kHistoryLockWait);
  ~History();

  // The open log and record of one running task.
  // Where the lines of a write start, from a writer that knows already: the
  // line index then costs nothing per line.
  struct LineMap {
    std::vector<std::uint32_t> line_starts;    // of each string line, in order
    std::vector<std::uint32_t> header_starts;  // of each header, in order
  };

  class TaskLog {
   public:
    // `file`: the open log, or null when it could not be opened (its record
    // then ends with "log_complete": false); `others`: the bytes of the
    // folder besides this log.
    TaskLog(History& history, HistoryRecord record, std::FILE* file, std::uintmax_t others);
    ~TaskLog();
    TaskLog(const TaskLog&) = delete;
    TaskLog& operator=(const TaskLog&) = delete;

    // Whole log lines, each write starting with a header; several threads
    // may write. A write that fails (no space, an I/O error) ends the log
    // there; one that would pass the cap is left out and counted.
    void write(std::string_view lines, const LineMap* map = nullptr);
    // A line of the application's own, past the cap.
    void note(const std::string& text);
    // Closes the log and appends the record's end, with "log_complete" and
    // the version the task left installed (of an update).
    void finish(std::optional<std::int32_t> exit_code, const char* outcome,
                std::optional<std::string> to_version = std::nullopt,
                std::optional<std::string> verdict = std::nullopt,
                std::vector<std::string> hints = {});

   private:
    void write_locked(std::string_view lines, const LineMap* map);
    void index_locked(std::string_view lines, const LineMap* map);

    History& history_;
    const std::string id_;
    HistoryRecord record_;
    std::mutex mutex_;
    // All guarded by mutex_.
    std::FILE* file_;                // null once finished or failed
    std::FILE* index_ = nullptr;     // the line index, opened with the first checkpoint
    bool failed_ = false;            // a write failed: the log ends early
    bool open_ = true;               // not finished yet
    std::uint64_t bytes_ = 0;        // written to the log
    std::uint64_t lines_ = 0;        // log lines written
    std::uint64_t header_at_ = 0;    // offset of the last header written
    std::uint64_t left_out_lines_ = 0, left_out_bytes_ = 0;  // past the cap
    std::uintmax_t others_;          // the folder's bytes besides this log, last looked at
    std::uint64_t room_made_at_ = 0; // the log's size when room was last made
  };

  // The lines of one stream of a task: one timestamp for all the lines a
  // read of its pipe brought, and one write for many reads while output
  // pours in, so logging costs little beside the events. A process killed
  // mid-task loses only lines gathered and not yet written.
  class StreamLog {
   public:
    StreamLog(std::shared_ptr<TaskLog> log, const char* stream);
    // The lines that follow arrived now.
    void start_read();
    // Lines, each already written as a JSON string literal and followed by
    // LF; `ends` holds where each LF is.
    void add_lines(std::string_view json_strings, const std::vector<std::uint32_t>& ends);
    // Writes what was gathered: `now`, or once much has gathered. A reader
    // writes now whenever its pipe had no more to give, so lines wait only
    // while more are pouring in.
    void flush(bool now);

   private:
    std::shared_ptr<TaskLog> log_;
    const char* stream_;
    std::string pending_;          // headers and lines of reads not yet written
    std::size_t header_at_ = 0;    // where the last read's header starts
    bool lines_since_header_ = false;
    LineMap map_;                  // of pending_
    std::int64_t second_ = -1;
    std::string second_text_;
  };

  // Starts the record of a task; nullptr when the history is off, cannot
  // be written, or its lock stayed taken (the task runs all the same, and a
  // record that could not be written is said on stderr).
  std::shared_ptr<TaskLog> begin(TaskId task_id, const std::string& tool_id, const char* kind,
                                 std::optional<std::uint64_t> method_index,
                                 const std::string& script,
                                 std::optional<std::string> from_version = std::nullopt);

  // Records, newest first, at most `limit` and never more than
  // kHistoryMaxTasks; the reason when the history is off. Read from the
  // file's end, stopping once the page is known.
  Result<std::vector<HistoryRecord>> list(std::size_t limit);
  // A page of a task's log: `limit` lines from line `offset` on.
  Result<LogPage> read_log(const std::string& record_id, std::size_t offset, std::size_t limit);
  // Creates the folder when needed and shows it in the file manager.
  Status open_folder();
  // Where the folder is, for a user who goes there by hand; the reason when
  // the history is off.
  Result<std::string> folder_path();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  // Appends under the lock; `log_bytes`: what the record's log (and its
  // index) came to, for the running totals. `folder_bytes`, when given, is
  // set to the folder's bytes as the totals know them.
  Status append_record(const HistoryRecord& record, std::uintmax_t log_bytes = 0,
                       std::uintmax_t* folder_bytes = nullptr);
  // With the lock held. Never removes the newest record, one of a running
  // task, or `keep_id` (the record being written).
  void prune(const std::string& keep_id);
  // Prunes under the lock: a running task's log has grown. The folder's
  // bytes besides that log afterwards.
  std::uintmax_t make_room(const std::string& keep_id);
  std::uintmax_t bytes_besides(const std::string& record_id) const;
  void disable(const std::string& reason);
  // A record that could not be written this time (the lock stayed taken):
  // said, and the history stays on for the next one.
  static void report_unwritten(const HistoryRecord& record, const std::string& reason);
  // Creates the folder when needed; the reason the history is off, if it is.
  std::optional<std::string> ready();
  std::optional<std::string> problem() const;

  const std::filesystem::path folder_;
  const std::chrono::milliseconds lock_wait_;
  mutable std::mutex mutex_;
  std::optional<std::string> problem_;  // guarded by mutex_
  // What the folder holds as this process last knew it (records and bytes),
  // kept up with what it appends itself, so a task's end reads only the
  // lines others appended since. Guarded by totals_mutex_, taken with the
  // folder's lock held.
  struct Totals;
  // With the folder's lock and totals_mutex_ held: brings the totals up to
  // what the folder holds now.
  void sync_totals();
  std::mutex totals_mutex_;
  std::unique_ptr<Totals> totals_;
};

}  // namespace orvanta
