// The command surface: the names, their arguments, and where they run. What
// each command takes and answers, and every event and error code, is written
// in contract.md beside this file; a test holds the two equal.
// No command runs on the caller's thread: the quick synchronous ones run one
// at a time, in order of arrival, on one serial worker; the probes and
// verifications (which run other programs) on a small pool of their own, so a
// hanging tool never holds a quick command back; the task commands on another. The caller (the window's main thread, or the harness)
// only hands calls in and answers out.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/backend.hpp"
#include "core/common/work_queue.hpp"
#include "protocol/codec.hpp"
#include "protocol/events.hpp"

namespace orvanta {

// A command's answer: compact JSON text when ok, else the failure's code
// and plain message.
using Reply = Result<std::string>;

// A typed answer as its reply: the codec's JSON of the value, or the
// failure with its code.
template <class T>
Reply to_reply(const T& v) {
  if constexpr (std::is_arithmetic_v<T>) {
    return Reply(to_text(nlohmann::json(v)));
  } else if constexpr (std::is_same_v<T, nlohmann::json> ||
                       std::is_same_v<T, nlohmann::ordered_json>) {
    return Reply(to_text(v));
  } else {
    return Reply(to_text(to_json(v)));
  }
}
template <class T>
Reply to_reply(const Result<T>& r) {
  return r ? to_reply(r.value()) : Reply(r.err());
}

// The lines orvanta-headless writes, without their newline: an answer to the
// request of id `id_text` (JSON text), and an event.
std::string reply_line(const std::string& id_text, const Reply& reply);
std::string event_line(const std::string& name, const std::string& payload);

// Every command's name, in the table's order (see contract.md).
std::vector<std::string> command_names();

// Called exactly once per dispatched call, from any thread.
using ReplyFn = std::function<void(Reply)>;

class Dispatcher {
 public:
  // The probes it answers are bounded by `probe_limit`.
  explicit Dispatcher(std::shared_ptr<AppHandle> app,
                      std::chrono::milliseconds probe_limit = kProbeTimeLimit);
  // Finishes every call already taken, then stops its workers. Tasks that are
  // still running keep their own threads.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void dispatch(const std::string& name, nlohmann::json args, ReplyFn reply);

 private:
  Backend backend_;
  WorkQueue serial_{1};
  WorkQueue probes_{4};
  WorkQueue tasks_{4};
};

}  // namespace orvanta
