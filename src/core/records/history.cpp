#include "core/records/history.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <atomic>
#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "base/utc_time.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr const char* kRecordsFile = "history.jsonl";
constexpr const char* kLockFile = "history.lock";
constexpr const char* kLogsFolder = "logs";
// What a stream gathers while its pipe stays full before writing it out.
constexpr std::size_t kGatherLimit = 64 * 1024;
// How much a log grows between two looks at the folder once it is at its cap.
constexpr std::uint64_t kRoomStep = 256 * 1024;
// A line index starts with this mark, then holds one entry per kIndexStep
// lines: the line's number, its offset and that of its header, each eight
// bytes, least significant first. Entry k is that of line k * kIndexStep, so
// it is found with one seek. An index without the mark is of an older
// version: text lines of the same three numbers.
constexpr char kIndexMark[] = {'O', 'R', 'V', 'I', 'D', 'X', '\x01', '\n'};
constexpr std::uint64_t kIndexMarkSize = sizeof kIndexMark;
constexpr std::uint64_t kIndexEntrySize = 24;

std::int64_t milliseconds_of(std::chrono::system_clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && (a < 0)); }

// Record ids name files: only these characters, so an id from outside can
// never lead out of the logs folder.
bool is_record_id(const std::string& id) {
  if (id.empty() || id.size() > 80) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

fs::path log_path(const fs::path& folder, const std::string& record_id) {
  return folder / kLogsFolder / (record_id + ".jsonl");
}

fs::path index_path(const fs::path& folder, const std::string& record_id) {
  return folder / kLogsFolder / (record_id + ".idx");
}

// A record as it is written, every member of its type: anything else is a
// damaged line (a hand edit, another program), skipped like a torn one.
bool well_formed(ordered_json& record) {
  if (!record.is_object()) return false;
  const auto has = [&record](const char* name, bool (*ok)(const ordered_json&)) {
    const auto it = record.find(name);
    return it != record.end() && ok(*it);
  };
  const auto text = [](const ordered_json& v) { return v.is_string(); };
  const auto count = [](const ordered_json& v) { return v.is_number_unsigned(); };
  const auto integer = [](const ordered_json& v) { return v.is_number_integer(); };
  const auto count_or_null = [](const ordered_json& v) { return v.is_null() || v.is_number_unsigned(); };
  const auto integer_or_null = [](const ordered_json& v) { return v.is_null() || v.is_number_integer(); };
  const auto text_or_null = [](const ordered_json& v) { return v.is_null() || v.is_string(); };
  if (!(has("record_id", text) && is_record_id(record["record_id"].get<std::string>()) &&
        has("task_id", count) && has("tool_id", text) && has("kind", text) &&
        has("method_index", count_or_null) && has("script", text) && has("started_at", text) &&
        has("ended_at", text_or_null) && has("exit_code", integer_or_null) &&
        has("outcome", text) && has("pid", integer))) {
    return false;
  }
  // Records written before logs could be incomplete, or before updates said
  // their versions, do not say.
  const auto complete = record.find("log_complete");
  if (complete == record.end()) {
    record["log_complete"] = nullptr;
  } else if (!complete->is_boolean() && !complete->is_null()) {
    return false;
  }
  for (const char* name : {"from_version", "to_version", "verdict"}) {
    const auto version = record.find(name);
    if (version == record.end()) {
      record[name] = nullptr;
    } else if (!text_or_null(*version)) {
      return false;
    }
  }  // Hints are codes of their own: an older record has none, and a word
  // this version does not know is dropped rather than the record.
  const auto hints = record.find("hints");
  if (hints == record.end() || !hints->is_array()) {
    record["hints"] = ordered_json::array();
  } else {
    ordered_json kept = ordered_json::array();
    for (const ordered_json& h : *hints) {
      if (h.is_string()) kept.push_back(h);
    }
    record["hints"] = std::move(kept);
  }

  return true;
}

void report_damaged(const fs::path& file) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  std::fprintf(stderr, "orvanta: damaged lines of the task history in %s were skipped\n",
               file.string().c_str());
}

// The lines of a file from its last to its first, read in blocks from the
// end: a page of the newest records reads what it shows and a little more.
class LinesFromTheEnd {
 public:
  explicit LinesFromTheEnd(const fs::path& file) : in_(file, std::ios::binary | std::ios::ate) {
    if (in_) {
      const auto end = in_.tellg();
      at_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    } else {
      done_ = true;
    }
  }
  // The line before the one given last (without its LF); false once the
  // first line has been given.
  bool previous(std::string& line) {
    constexpr std::uint64_t kBlock = 64 * 1024;
    while (true) {
      const std::size_t lf = buffer_.rfind('\n');
      if (lf != std::string::npos) {
        line.assign(buffer_, lf + 1);
        buffer_.resize(lf);
        return true;
      }
      if (at_ == 0) {
        if (done_) return false;
        done_ = true;
        line = std::move(buffer_);
        buffer_.clear();
        return true;
      }
      const std::uint64_t n = std::min(at_, kBlock);
      at_ -= n;
      std::string block(static_cast<std::size_t>(n), '\0');
      in_.seekg(static_cast<std::streamoff>(at_));
      if (!in_.read(block.data(), static_cast<std::streamsize>(n))) {
        at_ = 0;  // a file cut short while read: what was read is all there is
        done_ = buffer_.empty();
        continue;
      }
      buffer_.insert(0, block);
    }
  }

 private:
  std::ifstream in_;
  std::uint64_t at_ = 0;  // where the bytes in buffer_ start in the file
  std::string buffer_;    // bytes not given yet, up to the end of the next line to give
  bool done_ = false;
};

std::int64_t pid_of(const ordered_json& record) {
  const auto it = record.find("pid");
  return it != record.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::uintmax_t size_of(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// The id a record's line starts with (records are written with it first),
// read without parsing the line; nothing for a line that is no record.
std::optional<std::string_view> record_id_in(std::string_view line) {
  constexpr std::string_view kStart = "{\"record_id\":\"";
  if (line.substr(0, kStart.size()) != kStart) return std::nullopt;
  const std::size_t end = line.find('"', kStart.size());
  if (end == std::string_view::npos) return std::nullopt;
  return line.substr(kStart.size(), end - kStart.size());
}

// The list as written, one entry per record (its last line), oldest first.
// Pruning runs at the end of every task, so it reads the ids and the end
// marks out of the lines rather than building every record.
struct RawRecord {
  std::string id;
  std::string line;
};

std::vector<RawRecord> read_raw_records(const fs::path& file) {
  std::vector<RawRecord> records;
  std::map<std::string, std::size_t, std::less<>> index;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    const auto found = record_id_in(line);
    if (!found || line.back() != '}') continue;  // torn
    std::string id(*found);
    if (const auto it = index.find(id); it != index.end()) {
      records[it->second].line = std::move(line);
    } else {
      index.emplace(id, records.size());
      records.push_back(RawRecord{std::move(id), std::move(line)});
    }
  }
  return records;
}

// A record without an end whose process still runs.
bool still_running(const std::string& line) {
  if (line.find("\"ended_at\":null") == std::string::npos) return false;
  const ordered_json record = ordered_json::parse(line, nullptr, false);
  return record.is_object() && platform::process_alive(pid_of(record));
}

// The bytes of every log and index in the folder.
std::uintmax_t bytes_of_logs(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder / kLogsFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    bytes += size_of(it->path());
  }
  return bytes;
}

// Logs (and indexes) whose record is gone, an hour after they were last
// written: a process that died between writing a record and its log, or a
// prune that could not remove them. Younger ones may belong to a record
// being written right now by another process.
void remove_leftover_logs(const fs::path& folder, const std::set<std::string, std::less<>>& ids) {
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::error_code ec;
  for (fs::directory_iterator it(folder / kLogsFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != ".jsonl" && path.extension() != ".idx") continue;
    if (ids.count(path.stem().string()) != 0) continue;
    std::error_code time_ec;
    const auto written = fs::last_write_time(path, time_ec);
    if (time_ec || written > hour_ago) continue;
    fs::remove(path, time_ec);
  }
}

}  // namespace

struct History::Totals {
  bool known = false;
  std::uint64_t file_id = 0;     // of history.jsonl as it was read
  std::uintmax_t size = 0;       // its bytes, read or written here
  std::uintmax_t line_end = 0;   // where its last whole line ends (size, unless torn)
  std::set<std::string, std::less<>> ids;  // its records
  std::uintmax_t logs = 0;       // the bytes of the logs and indexes
  bool swept = false;            // leftover logs looked for in this process
};

History::History(fs::path folder, std::chrono::milliseconds lock_wait)
    : folder_(std::move(folder)), lock_wait_(lock_wait), totals_(std::make_unique<Totals>()) {
  if (folder_.empty()) problem_ = "No state folder is known on this system";
}

History::~History() = default;

namespace {

// Reads the ids of the lines of `file` from `from` to its end into `totals`;
// whether any was read.
bool read_ids(const fs::path& file, std::uintmax_t from, std::set<std::string, std::less<>>& ids,
              std::uintmax_t& line_end) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  bool any = false;
  line_end = from;
  for (std::string line; std::getline(in, line);) {
    if (in.eof()) break;  // no LF: a torn line, or one being written
    line_end += line.size() + 1;
    const auto id = record_id_in(line);
    if (!id || line.back() != '}') continue;
    ids.emplace(*id);
    any = true;
  }
  return any;
}

}  // namespace

// Only the lines others appended since the totals were last brought up are
// read, and only then are the logs looked at again (theirs grew); a file
// replaced by a prune elsewhere, or never read, is read whole.
void History::sync_totals() {
  Totals& t = *totals_;
  const fs::path file = folder_ / kRecordsFile;
  const std::optional<platform::FileStamp> stamp = platform::file_stamp(file);
  const std::uint64_t id = stamp ? stamp->id : 0;
  const std::uintmax_t size = stamp ? stamp->size : 0;
  if (t.known && id == t.file_id && size == t.size) return;
  if (!t.known || id != t.file_id || size < t.size) {
    t.ids.clear();
    if (stamp) (void)read_ids(file, 0, t.ids, t.line_end);
    else t.line_end = 0;
    t.logs = bytes_of_logs(folder_);
  } else if (read_ids(file, t.line_end, t.ids, t.line_end)) {
    t.logs = bytes_of_logs(folder_);
  }
  t.known = true;
  t.file_id = id;
  t.size = size;
}

std::optional<std::string> History::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

std::optional<std::string> History::ready() {
  if (auto why = problem()) return why;
  std::error_code ec;
  fs::create_directories(folder_ / kLogsFolder, ec);
  if (ec) {
    disable(ec.message());
    return problem();
  }
  return std::nullopt;
}

void History::disable(const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (problem_) return;
  problem_ = "The task history cannot be written in " + folder_.string() + ": " + reason;
  std::fprintf(stderr, "orvanta: %s; tasks run without it\n", problem_->c_str());
}

void History::report_unwritten(const HistoryRecord& record, const std::string& reason) {
  std::fprintf(stderr, "orvanta: the record of the %s of %s (%s) could not be written: %s\n",
               record.kind.c_str(), record.tool_id.c_str(),
               record.ended_at ? "its end" : "its start", reason.c_str());
}

std::shared_ptr<History::TaskLog> History::begin(TaskId task_id, const std::string& tool_id,
                                                 const char* kind,
                                                 std::optional<std::uint64_t> method_index,
                                                 const std::string& script,
                                                 std::optional<std::string> from_version) {
  if (ready()) return nullptr;
  const auto now = std::chrono::system_clock::now();
  std::string started = utc_timestamp(now);
  // Unique across processes and launches: task ids start at 1 in each.
  std::string id;
  for (char c : started) {
    if (c >= '0' && c <= '9') id += c;
  }
  id += "-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(task_id);

  HistoryRecord record;
  record.record_id = id;
  record.task_id = task_id;
  record.tool_id = tool_id;
  record.kind = kind;
  record.method_index = method_index;
  record.script = script;
  record.started_at = std::move(started);
  record.outcome = "running";
  record.pid = platform::current_process_id();
  record.log_complete = true;
  record.from_version = std::move(from_version);
  // The record first: a log is never left without one.
  std::uintmax_t others = 0;
  if (Status written = append_record(record, 0, &others); !written) {
    if (written.code() == ErrorCode::TimedOut) {
      report_unwritten(record, written.error());
    } else {
      disable(written.error());
    }
    return nullptr;
  }
  // A log that cannot be opened leaves the task recorded, its log incomplete.
  std::FILE* file = platform::open_for_append(log_path(folder_, id));
  return std::make_shared<TaskLog>(*this, std::move(record), file, others);
}

namespace {

// The record as history.jsonl holds it, every member present (null when it
// has no value yet), in this order. The wire's record reads the same today;
// the file's form is kept here so that files written by older versions stay
// readable whatever the wire becomes.
std::string record_line(const HistoryRecord& r) {
  ordered_json record = ordered_json::object();
  record["record_id"] = r.record_id;
  record["task_id"] = r.task_id;
  record["tool_id"] = r.tool_id;
  record["kind"] = r.kind;
  record["method_index"] = r.method_index ? ordered_json(*r.method_index) : ordered_json(nullptr);
  record["script"] = r.script;
  record["started_at"] = r.started_at;
  record["ended_at"] = r.ended_at ? ordered_json(*r.ended_at) : ordered_json(nullptr);
  record["exit_code"] = r.exit_code ? ordered_json(*r.exit_code) : ordered_json(nullptr);
  record["outcome"] = r.outcome;
  record["pid"] = r.pid;
  record["log_complete"] = r.log_complete ? ordered_json(*r.log_complete) : ordered_json(nullptr);
  record["from_version"] = r.from_version ? ordered_json(*r.from_version) : ordered_json(nullptr);
  record["to_version"] = r.to_version ? ordered_json(*r.to_version) : ordered_json(nullptr);
  record["verdict"] = r.verdict ? ordered_json(*r.verdict) : ordered_json(nullptr);
  record["hints"] = r.hints;
  return record.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

Status History::append_record(const HistoryRecord& record, std::uintmax_t log_bytes,
                              std::uintmax_t* folder_bytes) {
  Result<platform::FileLock> lock = platform::FileLock::acquire(folder_ / kLockFile, lock_wait_);
  if (!lock) {
    return Err{
        lock.code() == ErrorCode::TimedOut ? ErrorCode::TimedOut : ErrorCode::HistoryUnavailable,
        lock.error()};
  }
  std::lock_guard totals_lock(totals_mutex_);
  Totals& t = *totals_;
  sync_totals();
  const fs::path path = folder_ / kRecordsFile;
  // The torn line stays torn (and is skipped); this record starts a line of its own.
  std::string line = t.line_end < t.size ? "\n" : "";
  line += record_line(record) + "\n";
  std::FILE* file = platform::open_for_append(path);
  if (file == nullptr) return Err{ErrorCode::HistoryUnavailable, std::strerror(errno)};
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
                       std::fflush(file) == 0;
  const int code = errno;
  std::fclose(file);
  if (!written) {
    t.known = false;  // what reached the file is not known
    return Err{ErrorCode::HistoryUnavailable, std::strerror(code)};
  }
  // What was just written is counted, never read back. A file that was
  // missing is one now, with an identity of its own.
  if (t.size == 0) {
    const auto stamp = platform::file_stamp(path);
    t.file_id = stamp ? stamp->id : 0;
  }
  t.size += line.size();
  t.line_end = t.size;
  t.ids.insert(record.record_id);
  t.logs += log_bytes;
  if (record.ended_at) {
    // Leftovers are looked for once in each process, and with every prune.
    if (!t.swept) {
      t.swept = true;
      remove_leftover_logs(folder_, t.ids);
    }
    if (t.ids.size() > kHistoryMaxTasks + kHistoryPruneSlack || t.size + t.logs > kHistoryMaxBytes) {
      prune(record.record_id);
      t.known = false;
    }
  }
  if (folder_bytes != nullptr) *folder_bytes = t.size + t.logs;
  return ok_status();
}

void History::prune(const std::string& keep_id) {
  const fs::path file = folder_ / kRecordsFile;
  std::vector<RawRecord> records = read_raw_records(file);
  {
    std::set<std::string, std::less<>> ids;
    for (const RawRecord& r : records) ids.insert(r.id);
    remove_leftover_logs(folder_, ids);
  }
  std::uintmax_t bytes = size_of(file);
  for (const RawRecord& r : records) {
    bytes += size_of(log_path(folder_, r.id)) + size_of(index_path(folder_, r.id));
  }
  std::size_t count = records.size();
  if (count <= kHistoryMaxTasks && bytes <= kHistoryMaxBytes) return;

  std::vector<bool> removed(records.size(), false);
  // The newest record stays whatever its size, and so does the one being
  // written: a task never erases itself.
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    if (count <= kHistoryMaxTasks && bytes <= kHistoryMaxBytes) break;
    if (records[i].id == keep_id) continue;
    // A task that still runs somewhere keeps its record and its open log.
    if (still_running(records[i].line)) continue;
    removed[i] = true;
    bytes -= std::min(bytes, size_of(log_path(folder_, records[i].id)) +
                                 size_of(index_path(folder_, records[i].id)));
    --count;
  }
  if (std::find(removed.begin(), removed.end(), true) == removed.end()) return;
  std::string kept;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!removed[i]) kept += records[i].line + "\n";
  }
  // Written whole and renamed: a reader sees the old list or the new one.
  if (!platform::write_file_atomically(file, kept)) return;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::error_code ec;
    if (!removed[i]) continue;
    fs::remove(log_path(folder_, records[i].id), ec);
    fs::remove(index_path(folder_, records[i].id), ec);
  }
}

std::uintmax_t History::make_room(const std::string& keep_id) {
  {
    Result<platform::FileLock> lock = platform::FileLock::acquire(folder_ / kLockFile, lock_wait_);
    if (lock) {
      prune(keep_id);
      std::lock_guard totals_lock(totals_mutex_);
      totals_->known = false;
    }
  }
  return bytes_besides(keep_id);
}

std::uintmax_t History::bytes_besides(const std::string& record_id) const {
  std::uintmax_t bytes = size_of(folder_ / kRecordsFile);
  const fs::path log = log_path(folder_, record_id), index = index_path(folder_, record_id);
  std::error_code ec;
  for (fs::directory_iterator it(folder_ / kLogsFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path() != log && it->path() != index) bytes += size_of(it->path());
  }
  return bytes;
}

namespace {

// A record that well_formed() accepted.
HistoryRecord typed_record(const ordered_json& r) {
  HistoryRecord record;
  record.record_id = r["record_id"].get<std::string>();
  record.task_id = r["task_id"].get<TaskId>();
  record.tool_id = r["tool_id"].get<std::string>();
  record.kind = r["kind"].get<std::string>();
  if (!r["method_index"].is_null()) record.method_index = r["method_index"].get<std::uint64_t>();
  record.script = r["script"].get<std::string>();
  record.started_at = r["started_at"].get<std::string>();
  if (!r["ended_at"].is_null()) record.ended_at = r["ended_at"].get<std::string>();
  if (!r["exit_code"].is_null()) record.exit_code = r["exit_code"].get<std::int64_t>();
  record.outcome = r["outcome"].get<std::string>();
  record.pid = r["pid"].get<std::int64_t>();
  if (r["log_complete"].is_boolean()) record.log_complete = r["log_complete"].get<bool>();
  if (r["from_version"].is_string()) record.from_version = r["from_version"].get<std::string>();
  if (r["to_version"].is_string()) record.to_version = r["to_version"].get<std::string>();
  if (r["verdict"].is_string()) record.verdict = r["verdict"].get<std::string>();
  for (const ordered_json& h : r["hints"]) record.hints.push_back(h.get<std::string>());
  return record;
}

}  // namespace

Result<std::vector<HistoryRecord>> History::list(std::size_t limit) {
  if (const auto why = ready()) return Err{ErrorCode::HistoryUnavailable, *why};
  limit = std::min(limit, kHistoryMaxTasks);
  // A record's place is that of its first line, and its last line wins. A
  // record's start is written under the lock as the task starts, so its
  // place in the file is its order; its start time is not (a hand edit, a
  // clock that jumped would keep a record "newest" for ever). Read from the
  // end, a record is placed once its start line is met (begin() writes it
  // first, once); one whose start is not met yet may still be newer than a
  // placed one, so the reading stops only when the newest `limit` placed
  // ones are newer than every record not placed.
  struct Found {
    ordered_json record;        // its last good line
    std::size_t first = 0;      // its first line met so far, counted from the end
    bool placed = false;        // its start line met
  };
  std::vector<Found> found;
  std::map<std::string, std::size_t, std::less<>> by_id;
  const fs::path file = folder_ / kRecordsFile;
  LinesFromTheEnd lines(file);
  const auto page_known = [&] {
    std::vector<std::size_t> placed;
    std::size_t unplaced_newest = static_cast<std::size_t>(-1);
    for (const Found& f : found) {
      if (f.placed) placed.push_back(f.first);
      else unplaced_newest = std::min(unplaced_newest, f.first);
    }
    if (placed.size() < limit) return false;
    if (limit == 0) return true;
    std::nth_element(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(limit - 1),
                     placed.end());
    return placed[limit - 1] < unplaced_newest;
  };
  std::size_t count = 0;
  for (std::string line; lines.previous(line); ++count) {
    const auto id = record_id_in(line);
    if (!id && (line.empty() || line.back() != '}')) continue;  // a torn line or none
    ordered_json record = ordered_json::parse(line, nullptr, false);
    if (!well_formed(record)) {
      // The torn last line of a writer that died is expected; anything else is said.
      if (!line.empty() && line.back() == '}') report_damaged(file);
      continue;
    }
    const std::string& record_id = record["record_id"].get_ref<const std::string&>();
    const bool start = record["ended_at"].is_null();
    auto it = by_id.find(record_id);
    if (it == by_id.end()) {
      it = by_id.emplace(record_id, found.size()).first;
      found.push_back(Found{std::move(record), count, start});
    } else {
      found[it->second].first = count;
      found[it->second].placed |= start;
    }
    if (start && page_known()) break;
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.first < b.first; });
  if (found.size() > limit) found.resize(limit);
  std::vector<HistoryRecord> newest_first;
  newest_first.reserve(found.size());
  for (const Found& f : found) {
    HistoryRecord record = typed_record(f.record);
    if (!record.ended_at) {
      record.outcome = platform::process_alive(record.pid) ? "running" : "interrupted";
    }
    newest_first.push_back(std::move(record));
  }
  return newest_first;
}

namespace {

struct Checkpoint {
  std::uint64_t line = 0, offset = 0, header = 0;
};

std::uint64_t little_endian(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int byte = 7; byte >= 0; --byte) value = (value << 8) | bytes[byte];
  return value;
}

// The index of an older version: text lines, read through up to `offset`.
std::optional<Checkpoint> text_checkpoint_before(std::ifstream& in, std::size_t offset) {
  std::optional<Checkpoint> best;
  Checkpoint c;
  while (in >> c.line >> c.offset >> c.header) {
    if (c.line > offset) break;
    best = c;
  }
  return best;
}

// The last checkpoint of the log's index at or before line `offset`, when
// the index has one that the log bears out.
std::optional<Checkpoint> checkpoint_before(const fs::path& index, std::ifstream& log,
                                            std::size_t offset) {
  std::ifstream in(index, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0);
  char mark[kIndexMarkSize] = {};
  std::optional<Checkpoint> best;
  if (size >= kIndexMarkSize && in.read(mark, kIndexMarkSize) &&
      std::memcmp(mark, kIndexMark, kIndexMarkSize) == 0) {
    // One seek to the entry, or to the last whole one of an index that
    // stops short (a writer that died, a disk that filled).
    const std::uint64_t entries = (size - kIndexMarkSize) / kIndexEntrySize;
    if (entries == 0) return std::nullopt;
    const std::uint64_t k = std::min<std::uint64_t>(offset / kIndexStep, entries - 1);
    unsigned char entry[kIndexEntrySize];
    in.seekg(static_cast<std::streamoff>(kIndexMarkSize + k * kIndexEntrySize));
    if (!in.read(reinterpret_cast<char*>(entry), kIndexEntrySize)) return std::nullopt;
    const Checkpoint c{little_endian(entry), little_endian(entry + 8), little_endian(entry + 16)};
    // An entry out of its place is of no index this version wrote.
    if (c.line != k * kIndexStep) return std::nullopt;
    best = c;
  } else {
    in.clear();
    in.seekg(0);
    best = text_checkpoint_before(in, offset);
  }
  if (!best || best->header > best->offset) return std::nullopt;
  // An index torn or left from elsewhere would place the page wrongly: the
  // two offsets must start a header and a line.
  const auto starts_with = [&log](std::uint64_t at, char c) {
    log.clear();
    log.seekg(static_cast<std::streamoff>(at));
    const bool ok = log.get() == c;
    if (at > 0) {
      log.seekg(static_cast<std::streamoff>(at - 1));
      return ok && log.get() == '\n';
    }
    return ok;
  };
  if (!starts_with(best->header, '{') || !starts_with(best->offset, '"')) return std::nullopt;
  return best;
}

// The lines of a log from an offset on, read in blocks and cut with memchr:
// lines before a page are only counted, never copied.
class LogLines {
 public:
  LogLines(std::ifstream& in, std::uint64_t from) : in_(in) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(from));
  }
  // The next whole line, without its LF; a last line without one is given
  // too (it is torn, and its reader tells).
  bool next(std::string_view& line) {
    while (true) {
      const char* start = buffer_.data() + at_;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', buffer_.size() - at_));
      if (lf != nullptr) {
        line = std::string_view(start, static_cast<std::size_t>(lf - start));
        at_ += line.size() + 1;
        return true;
      }
      if (eof_) {
        if (at_ == buffer_.size()) return false;
        line = std::string_view(start, buffer_.size() - at_);
        at_ = buffer_.size();
        return true;
      }
      buffer_.erase(0, at_);
      at_ = 0;
      const std::size_t kept = buffer_.size();
      buffer_.resize(kept + kBlock);
      in_.read(buffer_.data() + kept, static_cast<std::streamsize>(kBlock));
      buffer_.resize(kept + static_cast<std::size_t>(in_.gcount()));
      if (!in_) eof_ = true;
    }
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::ifstream& in_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool eof_ = false;
};

}  // namespace

Result<LogPage> History::read_log(const std::string& record_id, std::size_t offset,
                                  std::size_t limit) {
  if (const auto why = ready()) return Err{ErrorCode::HistoryUnavailable, *why};
  if (!is_record_id(record_id)) return Err{ErrorCode::RecordNotFound, msg::kRecordNotFound};
  std::ifstream in(log_path(folder_, record_id), std::ios::binary);
  if (!in) return Err{ErrorCode::RecordNotFound, msg::kRecordNotFound};
  LogPage page;
  std::size_t index = 0;
  bool more = false;
  std::string stream = "stdout";
  std::optional<std::string> time;
  // The last header met is read only once a line of the page needs it: the
  // lines skipped before the page may each have had one.
  std::string header;
  bool header_unread = false;
  const auto take_header = [&] {
    header_unread = false;
    const ordered_json value = ordered_json::parse(header, nullptr, false);
    if (!value.is_object()) return;
    const auto s = value.find("stream"), t = value.find("time");
    stream = s != value.end() && s->is_string() ? s->get<std::string>() : "stdout";
    time = t != value.end() && t->is_string() ? std::optional(t->get<std::string>()) : std::nullopt;
  };
  // A deep page starts at the checkpoint before it, under the header in
  // effect there, instead of at the first line.
  std::uint64_t from = 0;
  if (const auto start = checkpoint_before(index_path(folder_, record_id), in, offset)) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(start->header));
    std::getline(in, header);
    header_unread = true;
    from = start->offset;
    index = start->line;
  }
  LogLines lines(in, from);
  for (std::string_view text; lines.next(text);) {
    if (!text.empty() && text.front() == '{') {  // where and when the next lines came from
      header.assign(text);
      header_unread = true;
      continue;
    }
    // Lines before the page are only counted; a torn last line ends no line.
    if (text.empty() || text.front() != '"' || text.back() != '"') continue;
    if (index < offset) {
      ++index;
      continue;
    }
    ordered_json value = ordered_json::parse(text, nullptr, false);
    if (!value.is_string()) continue;  // the torn last line of a writer that died
    ++index;
    if (page.lines.size() == limit) {
      more = true;
      break;
    }
    if (header_unread) take_header();
    page.lines.push_back(LogLine{stream, value.get<std::string>(), time});
  }
  if (more) page.next_offset = offset + limit;
  return page;
}

Status History::open_folder() {
  if (const auto why = ready()) return Err{ErrorCode::HistoryUnavailable, *why};
  return platform::open_in_file_manager(folder_);
}

Result<std::string> History::folder_path() {
  if (const auto why = ready()) return Err{ErrorCode::HistoryUnavailable, *why};
  return folder_.string();
}

History::TaskLog::TaskLog(History& history, HistoryRecord record, std::FILE* file,
                          std::uintmax_t others)
    : history_(history),
      id_(record.record_id),
      record_(std::move(record)),
      file_(file),
      failed_(file == nullptr),
      others_(others) {}

History::TaskLog::~TaskLog() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  if (index_ != nullptr) std::fclose(index_);
}

void History::TaskLog::write(std::string_view lines, const LineMap* map) {
  bool grown = false;
  {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr || lines.empty()) return;
    if (left_out_bytes_ > 0 || bytes_ + lines.size() > kHistoryMaxBytes) {
      // Past the cap: counted, and said in the log's last line. The folder
      // makes room for the log at its cap once.
      grown = left_out_bytes_ == 0;
      left_out_bytes_ += lines.size();
      if (map != nullptr) {
        left_out_lines_ += map->line_starts.size();
      } else {
        for (std::size_t at = 0; at < lines.size();) {
          if (lines[at] == '"') ++left_out_lines_;
          const std::size_t end = lines.find('\n', at);
          if (end == std::string_view::npos) break;
          at = end + 1;
        }
      }
    } else {
      write_locked(lines, map);
      // The folder keeps its cap while the task runs: older records make
      // room once this log and the rest would pass it (looked at again
      // every so often, since what cannot be removed stays).
      if (others_ + bytes_ > kHistoryMaxBytes && bytes_ >= room_made_at_ + kRoomStep) {
        room_made_at_ = bytes_;
        grown = true;
      }
    }
  }
  if (grown) {
    const std::uintmax_t others = history_.make_room(id_);
    std::lock_guard lock(mutex_);
    others_ = others;
  }
}

void History::TaskLog::write_locked(std::string_view lines, const LineMap* map) {
  if (file_ == nullptr) return;
  index_locked(lines, map);
  if (std::fwrite(lines.data(), 1, lines.size(), file_) != lines.size() ||
      std::fflush(file_) != 0) {
    // No space, an I/O error: what follows a gap would be read as if nothing
    // were missing, so the log ends here and its record says so.
    failed_ = true;
    std::fclose(file_);
    file_ = nullptr;
    return;
  }
  bytes_ += lines.size();
}

// Checkpoints of the lines this write adds, at the offsets they will have.
void History::TaskLog::index_locked(std::string_view lines, const LineMap* map) {
  std::string checkpoints;
  const auto checkpoint = [&](std::uint64_t line, std::uint64_t offset, std::uint64_t header) {
    for (const std::uint64_t value : {line, offset, header}) {
      for (int byte = 0; byte < 8; ++byte) {
        checkpoints += static_cast<char>((value >> (8 * byte)) & 0xff);
      }
    }
  };
  if (map != nullptr) {
    const auto& starts = map->line_starts;
    const auto& headers = map->header_starts;
    std::size_t h = 0;
    for (std::size_t i = (kIndexStep - lines_ % kIndexStep) % kIndexStep; i < starts.size();
         i += kIndexStep) {
      while (h < headers.size() && headers[h] < starts[i]) header_at_ = bytes_ + headers[h++];
      checkpoint(lines_ + i, bytes_ + starts[i], header_at_);
    }
    if (!headers.empty()) header_at_ = bytes_ + headers.back();
    lines_ += starts.size();
  } else {
    for (std::size_t at = 0; at < lines.size();) {
      const std::uint64_t offset = bytes_ + at;
      if (lines[at] == '{') {
        header_at_ = offset;
      } else if (lines[at] == '"') {
        if (lines_ % kIndexStep == 0) checkpoint(lines_, offset, header_at_);
        ++lines_;
      }
      const std::size_t end = lines.find('\n', at);
      if (end == std::string_view::npos) break;
      at = end + 1;
    }
  }
  if (checkpoints.empty()) return;
  if (index_ == nullptr) {
    // The first checkpoint is that of line 0: the index starts here.
    index_ = platform::open_for_append(index_path(history_.folder(), id_));
    if (index_ != nullptr) checkpoints.insert(0, kIndexMark, kIndexMarkSize);
  }
  // Without its index a log is still read whole, only more slowly.
  if (index_ != nullptr) {
    (void)std::fwrite(checkpoints.data(), 1, checkpoints.size(), index_);
    (void)std::fflush(index_);
  }
}

void History::TaskLog::note(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  std::string lines = "{\"stream\":\"system\",\"time\":\"" +
                      utc_timestamp(std::chrono::system_clock::now()) + "\"}\n";
  append_json_string(lines, text);
  lines += '\n';
  write_locked(lines, nullptr);
}

History::StreamLog::StreamLog(std::shared_ptr<TaskLog> log, const char* stream)
    : log_(std::move(log)), stream_(stream) {}

void History::StreamLog::start_read() {
  const std::int64_t ms = milliseconds_of(std::chrono::system_clock::now());
  const std::int64_t second = floor_div(ms, 1000);
  if (second != second_) {
    second_ = second;
    second_text_ = utc_second_text(second);
  }
  if (!lines_since_header_ && !map_.header_starts.empty()) {
    pending_.resize(header_at_);  // a read that ended no line
    map_.header_starts.pop_back();
  }
  header_at_ = pending_.size();
  map_.header_starts.push_back(static_cast<std::uint32_t>(header_at_));
  pending_ += "{\"stream\":\"";
  pending_ += stream_;
  pending_ += "\",\"time\":\"";
  pending_ += second_text_;
  append_utc_millis(pending_, ms);
  pending_ += "\"}\n";
  lines_since_header_ = false;
}

void History::StreamLog::add_lines(std::string_view json_strings,
                                   const std::vector<std::uint32_t>& ends) {
  if (json_strings.empty()) return;
  const auto base = static_cast<std::uint32_t>(pending_.size());
  map_.line_starts.push_back(base);
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) map_.line_starts.push_back(base + ends[i] + 1);
  pending_ += json_strings;
  lines_since_header_ = true;
}

void History::StreamLog::flush(bool now) {
  if (!now && pending_.size() < kGatherLimit) return;
  if (!lines_since_header_) {
    // The last header waits for its lines; what came before it is written.
    if (!map_.header_starts.empty()) map_.header_starts.pop_back();
    if (log_) log_->write(std::string_view(pending_).substr(0, header_at_), &map_);
    pending_.erase(0, header_at_);
  } else {
    if (log_) log_->write(pending_, &map_);
    // A stream's last line may end without a new read: it keeps its header.
    pending_.erase(0, header_at_);
    const std::size_t header_end = pending_.find('\n') + 1;
    pending_.resize(header_end);
    lines_since_header_ = false;
  }
  header_at_ = 0;
  map_.line_starts.clear();
  map_.header_starts.clear();
  if (!pending_.empty()) map_.header_starts.push_back(0);
}

void History::TaskLog::finish(std::optional<std::int32_t> exit_code, const char* outcome,
                              std::optional<std::string> to_version,
                              std::optional<std::string> verdict, std::vector<std::string> hints) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    open_ = false;
  }
  bool complete;
  {
    std::unique_lock lock(mutex_);
    const bool capped = left_out_bytes_ > 0;
    if (capped) {
      const std::string text = std::string(msg::kLogCapped) + std::to_string(left_out_lines_) +
                               " lines (" + std::to_string(left_out_bytes_) +
                               " bytes) were left out";
      lock.unlock();
      note(text);
      lock.lock();
    }
    complete = !failed_ && !capped;
    if (file_ != nullptr) {
      // A close that fails may have lost what was buffered.
      if (std::fclose(file_) != 0) complete = false;
      file_ = nullptr;
    }
    if (index_ != nullptr) std::fclose(index_);
    index_ = nullptr;
  }
  record_.ended_at = utc_timestamp(std::chrono::system_clock::now());
  record_.exit_code = exit_code;
  record_.outcome = outcome;
  record_.log_complete = complete;
  record_.to_version = std::move(to_version);
  record_.verdict = std::move(verdict);
  record_.hints = std::move(hints);
  // Its log's bytes, as the folder's totals count them (the index: a mark
  // and one entry per step of lines).
  const std::uintmax_t log_bytes =
      bytes_ + (lines_ > 0 ? kIndexMarkSize + (lines_ + kIndexStep - 1) / kIndexStep * kIndexEntrySize : 0);
  if (Status written = history_.append_record(record_, log_bytes); !written) {
    if (written.code() == ErrorCode::TimedOut) {
      report_unwritten(record_, written.error());
    } else {
      history_.disable(written.error());
    }
  }
}

}  // namespace orvanta
