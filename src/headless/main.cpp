// orvanta-headless: the command surface over JSON lines, for automation and
// for end-to-end tests of the back end without a window.
//
// In, one request per line:  {"id": <any>, "cmd": "<name>", "args": <any, absent means {}>}
// Out, one JSON value per line, each written whole:
//   {"id": <same>, "ok": <result>}  or  {"id": <same>, "err": "<message>"}
//   {"event": "<name>", "payload": <object>}
// At end of input it waits for every reply and for every task it started to
// end (complete or error emitted, output drained), then exits 0.
#include <signal.h>
#include <unistd.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "core/dispatch.hpp"
#include "core/wait_group.hpp"
#include "base/text.hpp"

namespace {

using nlohmann::json;
using orvanta::to_text;

// Whole lines only, from any thread.
class LineWriter {
 public:
  void write(std::string line) {
    line += '\n';
    std::lock_guard lock(mutex_);
    if (broken_) return;
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // the reader has gone; nothing to tell it any more
        broken_ = true;
        return;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;  // guarded by mutex_
};

bool is_blank(const std::string& s) { return s.find_first_not_of(" \t\r") == std::string::npos; }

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
  auto app = std::make_shared<orvanta::AppHandle>(
      [writer](const std::string& name, const std::string& payload) {
        std::string line = "{\"event\":";
        orvanta::append_json_string(line, name);
        line += ",\"payload\":";
        line += payload;
        line += '}';
        writer->write(std::move(line));
      });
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
        writer->write("{\"id\":null,\"err\":" + to_text(json("invalid request: " + reason)) + "}");
        continue;
      }
      const std::string id = to_text(request.contains("id") ? request["id"] : json(nullptr));
      json args = request.contains("args") ? std::move(request["args"]) : json::object();
      pending.add();
      dispatcher.dispatch(request["cmd"].get<std::string>(), std::move(args),
                          [writer, id, &pending](orvanta::Reply reply) {
                            writer->write("{\"id\":" + id +
                                          (reply ? ",\"ok\":" + reply.value()
                                                 : ",\"err\":" + to_text(json(reply.error()))) +
                                          "}");
                            pending.done();
                          });
    }
    pending.wait();
  }
  app->tasks().wait_all();
  return 0;
}
