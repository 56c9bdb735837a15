// orvanta-headless: the command surface over JSON lines, for automation and
// for end-to-end tests of the back end without a window.
//
// In, one request per line:  {"id": <any>, "cmd": "<name>", "args": <any, absent means {}>}
// Out, one JSON value per line, each written whole:
//   {"id": <same>, "ok": <result>}  or  {"id": <same>, "err": "<message>", "code": "<code>"}
//   {"event": "<name>", "payload": <object>}
// At end of input it waits for every reply and for every task it started to
// end (complete or error emitted, output drained), then exits 0. Every
// command, event and code is in src/protocol/contract.md.
#include <signal.h>
#include <unistd.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/app/app_handle.hpp"
#include "protocol/dispatch.hpp"
#include "core/common/wait_group.hpp"

namespace {

using nlohmann::json;
using orvanta::to_text;

// A growing block of bytes whose new room is not cleared before it is
// written: a batch of events is written into it once, and a block of lines
// costs its bytes, not a clearing and then its bytes.
class Bytes {
 public:
  // Where `n` more bytes, not yet written, start.
  char* extend(std::size_t n) {
    if (n > capacity_ - size_) {
      const std::size_t capacity = std::max(size_ + n, 2 * capacity_);
      auto grown = std::make_unique_for_overwrite<char[]>(capacity);
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = capacity;
    }
    char* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  void append(std::string_view s) {
    if (!s.empty()) std::memcpy(extend(s.size()), s.data(), s.size());
  }
  // Gives back the last `n` bytes.
  void shrink_by(std::size_t n) { size_ -= n; }
  void clear() { size_ = 0; }
  void swap(Bytes& other) noexcept {
    data_.swap(other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  const char* data() const { return data_.get(); }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Whole lines from any thread, written by one thread of its own in batches:
// a burst of events costs one write per batch rather than one per line, and
// a line waits no longer than that thread's next wake-up. Once the reader of
// standard output has gone, lines are dropped and the process runs on: its
// tasks end and are recorded as they would have.
class LineWriter {
 public:
  LineWriter() : thread_([this] { run(); }) {}
  ~LineWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    thread_.join();  // after writing what was given
  }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void write(const std::string& line) {
    Bytes b = buffer();
    char* p = b.extend(line.size() + 1);
    std::memcpy(p, line.data(), line.size());
    p[line.size()] = '\n';
    write_lines(std::move(b));
  }

  // Whole lines, each ending with LF, at once.
  void write_lines(Bytes&& lines) {
    std::unique_lock lock(mutex_);
    // A reader that keeps up never waits here; one that does not holds the
    // writers back rather than this process's memory growing.
    room_.wait(lock, [this] { return pending_.size() < kBatchLimit || broken_; });
    if (broken_) return;
    if (pending_.empty()) {
      pending_.swap(lines);  // a block of a task's lines is not copied again
      lines.clear();
      if (lines.capacity() > spare_.capacity()) spare_.swap(lines);
    } else {
      pending_.append(std::string_view(lines.data(), lines.size()));
      lines.clear();
      if (lines.capacity() > spare_.capacity()) spare_.swap(lines);
    }
    if (idle_) ready_.notify_one();
  }

  // An empty buffer to fill for write_lines, with the room of one written
  // before: a stream of large blocks reuses its memory rather than faulting
  // fresh pages in for every block.
  Bytes buffer() {
    std::lock_guard lock(mutex_);
    Bytes b;
    b.swap(spare_);
    return b;
  }

 private:
  static constexpr std::size_t kBatchLimit = 1 << 20;

  void run() {
    Bytes batch;
    std::unique_lock lock(mutex_);
    while (true) {
      idle_ = true;
      ready_.wait(lock, [this] { return !pending_.empty() || stopping_; });
      idle_ = false;
      if (pending_.empty()) return;
      batch.swap(pending_);
      lock.unlock();
      room_.notify_all();
      const bool written = write_all(batch);
      batch.clear();
      lock.lock();
      // The written block's room goes back for the next one to be filled.
      if (batch.capacity() > spare_.capacity()) spare_.swap(batch);
      if (!written) {
        broken_ = true;  // the reader has gone; nothing to tell it any more
        pending_.clear();
        room_.notify_all();
      }
    }
  }

  static bool write_all(const Bytes& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

  std::mutex mutex_;
  std::condition_variable ready_, room_;
  Bytes pending_;          // guarded by mutex_
  Bytes spare_;            // guarded by mutex_: empty
  bool stopping_ = false;  // guarded by mutex_
  bool broken_ = false;    // guarded by mutex_
  bool idle_ = false;      // guarded by mutex_: the thread waits for lines
  std::thread thread_;     // last: it uses the members above
};

bool is_blank(const std::string& s) {
  return s.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

int main() {
#if defined(SIGPIPE)
  ::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(_WIN32)
  // Byte for byte: the C runtime would otherwise write CR LF for every LF.
  ::_setmode(STDOUT_FILENO, _O_BINARY);
#endif
  auto writer = std::make_shared<LineWriter>();
  // A task's lines come in batches: written as one, with one hand-over,
  // straight into the block the writer takes. Between two lines' texts
  // stands the same envelope, the end of one event and the start of the
  // next, so each line costs two copies.
  auto batches = [writer](const orvanta::EventBatch& batch) {
    const orvanta::TaskLines& read = batch.lines;
    const std::size_t count = read.ends.size();
    if (count == 0) return;
    std::string between = batch.tail + "}\n";
    const std::size_t tail_size = between.size();
    between += "{\"event\":";
    orvanta::append_json_string(between, batch.name);
    between += ",\"payload\":";
    between += batch.head;
    const std::size_t head_size = between.size() - tail_size;
    const std::string_view head = std::string_view(between).substr(tail_size);
    const std::size_t texts = read.lines.size() - count;  // without their LFs
    Bytes lines = writer->buffer();
    char* p = lines.extend(head_size + texts + count * between.size());
    std::memcpy(p, head.data(), head_size);
    p += head_size;
    const char* in = read.lines.data();
    std::size_t start = 0;
    for (const std::uint32_t end : read.ends) {
      std::memcpy(p, in + start, end - start);
      p += end - start;
      std::memcpy(p, between.data(), between.size());
      p += between.size();
      start = end + 1;
    }
    lines.shrink_by(head_size);  // the last line's envelope ends with no next head
    writer->write_lines(std::move(lines));
  };
  auto app = orvanta::make_app(
      [writer](const std::string& name, const std::string& payload) {
        writer->write(orvanta::event_line(name, payload));
      },
      std::nullopt, batches);
  app->refresh_user_environment_in_background();
  orvanta::WaitGroup pending;
  {
    orvanta::Dispatcher dispatcher(app);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (is_blank(line)) continue;
      json request = json::parse(line, nullptr, false);
      std::string reason;
      if (request.is_discarded()) {
        reason = "not valid JSON";
      } else if (!request.is_object()) {
        reason = "not a JSON object";
      } else if (!request.contains("cmd") || !request["cmd"].is_string()) {
        reason = "missing string member cmd";
      } else if (request.contains("id") && !request["id"].is_string() &&
                 !request["id"].is_number() && !request["id"].is_null()) {
        // An id is echoed in the reply; one nested deep enough would take the
        // writer's recursion down with it.
        reason = "id must be a string, a number or null";
      }
      if (!reason.empty()) {
        writer->write("{\"id\":null,\"err\":" + to_text(json("invalid request: " + reason)) +
                      ",\"code\":\"invalid_request\"}");
        continue;
      }
      const std::string id = to_text(request.contains("id") ? request["id"] : json(nullptr));
      json args = request.contains("args") ? std::move(request["args"]) : json::object();
      pending.add();
      dispatcher.dispatch(request["cmd"].get<std::string>(), std::move(args),
                          [writer, id, &pending](orvanta::Reply reply) {
                            writer->write(orvanta::reply_line(id, reply));
                            pending.done();
                          });
    }
    pending.wait();
  }
  app->tasks().wait_all();
  app.reset();     // no event can come after this
  writer.reset();  // writes what is left, then its thread ends
  return 0;
}
