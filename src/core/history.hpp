// The durable record of every task: a log of its lines and a record of what
// it was and how it ended, kept in the user's state folder so that they
// outlive the window and are shared by every process of the user.
//
// Layout of the folder: history.jsonl holds records, one JSON object per line,
// appended whole (a task's start, then its end; the later line of a record
// wins, and a torn last line is skipped); logs/<record id>.jsonl holds a task's
// lines, each a JSON string on a line of its own, after a JSON object
// {"stream", "time"} that says where and when the lines of one read came
// from (a log of many short lines stays small); history.lock is taken by
// every writer, so records never interleave and pruning never loses a record
// another process appends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/state.hpp"

namespace orvanta {

// Retention: older records (and their logs) go first once either is passed.
inline constexpr std::size_t kHistoryMaxTasks = 200;
inline constexpr std::uintmax_t kHistoryMaxBytes = 50u * 1024 * 1024;


class History {
 public:
  // An empty folder turns the history off, with that as its reason.
  explicit History(std::filesystem::path folder);

  // The open log and record of one running task.
  class TaskLog {
   public:
    TaskLog(History& history, nlohmann::ordered_json record, std::FILE* file);
    ~TaskLog();
    TaskLog(const TaskLog&) = delete;
    TaskLog& operator=(const TaskLog&) = delete;

    // Whole log lines; several threads may write.
    void write(std::string_view lines);
    // Closes the log and appends the record's end.
    void finish(std::optional<std::int32_t> exit_code, const char* outcome);

   private:
    History& history_;
    nlohmann::ordered_json record_;
    std::mutex mutex_;
    std::FILE* file_;  // guarded by mutex_; null once finished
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
    // One line, already written as a JSON string literal.
    void add(std::string_view json_string);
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
    std::int64_t second_ = -1;
    std::string second_text_;
  };

  // Starts the record of a task; nullptr when the history is off or cannot
  // be written (the task runs all the same).
  std::shared_ptr<TaskLog> begin(TaskId task_id, const std::string& tool_id, const char* kind,
                                 std::optional<std::uint64_t> method_index,
                                 const std::string& script);

  // Records, newest first; the reason when the history is off.
  Result<nlohmann::ordered_json> list(std::size_t limit);
  // {"lines": [{"stream", "line", "time"}…], "next_offset": n or null}.
  Result<nlohmann::ordered_json> read_log(const std::string& record_id, std::size_t offset,
                                          std::size_t limit);
  // Creates the folder when needed and shows it in the file manager.
  Status open_folder();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  Status append_record(const nlohmann::ordered_json& record);
  void prune();  // with the lock held
  void disable(const std::string& reason);
  // Creates the folder when needed; the reason the history is off, if it is.
  std::optional<std::string> ready();
  std::optional<std::string> problem() const;

  const std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::optional<std::string> problem_;  // guarded by mutex_
};

}  // namespace orvanta
