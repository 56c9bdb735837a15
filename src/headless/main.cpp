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

#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/tasks/app_handle.hpp"
#include "protocol/dispatch.hpp"
#include "core/common/wait_group.hpp"

namespace {

using nlohmann::json;
using orvanta::to_text;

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

  void write(std::string line) {
    line += '\n';
    write_lines(std::move(line));
  }

  // Whole lines, each ending with LF, at once.
  void write_lines(std::string&& lines) {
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
      pending_ += lines;
    }
    if (idle_) ready_.notify_one();
  }

  // An empty buffer to fill for write_lines, with the room of one written
  // before: a stream of large blocks reuses its memory rather than faulting
  // fresh pages in for every block.
  std::string buffer() {
    std::lock_guard lock(mutex_);
    std::string b;
    b.swap(spare_);
    return b;
  }

 private:
  static constexpr std::size_t kBatchLimit = 1 << 20;

  void run() {
    std::string batch;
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
      if (!written) {
        broken_ = true;  // the reader has gone; nothing to tell it any more
        pending_.clear();
        room_.notify_all();
      }
    }
  }

  static bool write_all(const std::string& text) {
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
  std::string pending_;    // guarded by mutex_
  std::string spare_;      // guarded by mutex_: empty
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
  // A task's lines come in batches: written as one, with one hand-over.
  auto batches = [writer](const orvanta::EventBatch& batch) {
    std::string head = "{\"event\":";
    orvanta::append_json_string(head, batch.name);
    head += ",\"payload\":";
    head += batch.head;
    const std::string tail = batch.tail + "}\n";
    const orvanta::TaskLines& read = batch.lines;
    const std::size_t count = read.ends.size();
    std::string lines = writer->buffer();
    lines.reserve(read.lines.size() - count + count * (head.size() + tail.size()));
    read.for_each_line([&](std::string_view line) {
      lines += head;
      lines += line;
      lines += tail;
    });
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
