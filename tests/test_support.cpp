// The parts of the test fixtures that are the same on every OS: recording
// events and calling the dispatcher synchronously.
#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

#include "test_support.hpp"

namespace orvanta::test {

// The emitter shares ownership of the recorded state, so it stays usable even when it outlives the
// Recorder. A payload that is not valid JSON makes parse throw in the thread that emits it.
AppHandle::Emitter Recorder::emitter() {
  return [shared = shared_](const std::string& name, const std::string& payload) {
    std::lock_guard lock(shared->mutex);
    shared->events.push_back(Event{name, nlohmann::json::parse(payload)});
    shared->changed.notify_all();
  };
}

// Returns a copy made under the lock, so a test can go through it while tasks still emit.
std::vector<Event> Recorder::events() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->events;
}

bool Recorder::wait_for(const std::function<bool(const std::vector<Event>&)>& done,
                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->mutex);
  // `done` is checked before the first wait, so events already recorded count. It runs with the
  // mutex held and must look only at the list it is given: calling events() from inside would lock
  // the same mutex twice.
  return shared_->changed.wait_for(lock, timeout, [&] { return done(shared_->events); });
}

bool Recorder::wait_for_event(const std::string& name, std::chrono::milliseconds timeout) const {
  return wait_for(
      [&](const std::vector<Event>& events) {
        for (const Event& e : events) {
          if (e.name == name) return true;
        }
        return false;
      },
      timeout);
}

Harness::Harness()
    : app_(make_app(recorder_.emitter())),
      dispatcher_(std::make_unique<Dispatcher>(app_)) {}

Harness::~Harness() {
  // The dispatcher goes first, so that no further command can come in through it while the running
  // tasks are waited for.
  dispatcher_.reset();
  app_->tasks().wait_all();
}

Reply Harness::call(const std::string& name, nlohmann::json args) {
  std::promise<Reply> promise;
  auto future = promise.get_future();
  // The callback refers to a promise on this stack, which lives on because get() blocks until the
  // reply is there. A command that never replies would therefore hang the test here.
  dispatcher_->dispatch(name, std::move(args), [&promise](Reply r) { promise.set_value(r); });
  return future.get();
}

void Harness::dispatch(const std::string& name, ReplyFn reply, nlohmann::json args) {
  dispatcher_->dispatch(name, std::move(args), std::move(reply));
}

nlohmann::json Harness::ok(const std::string& name, nlohmann::json args) {
  const Reply r = call(name, std::move(args));
  if (!r.ok()) throw std::runtime_error(name + " failed: " + text_of(r));
  return nlohmann::json::parse(text_of(r));
}

nlohmann::json hand_written_catalog() {
  std::ifstream in(fixtures_dir() / "catalog.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

std::string read_line(platform::Pipe& pipe) {
  std::string line;
  char c = 0;
  while (true) {
    const Result<std::size_t> n = pipe.read(&c, 1);
    // A read error and the end of the stream end the line just as LF does, so an empty result may
    // also be an empty line. Reading single bytes leaves the following lines in the pipe.
    if (!n || n.value() == 0 || c == '\n') return line;
    if (c != '\r') line += c;
  }
}

std::string without_cr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final LF adds no empty line: "a\nb\n" and "a\nb" both give two lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> output_lines(const std::vector<Event>& events, std::uint64_t task,
                                      const std::string& stream) {
  std::vector<std::string> lines;
  for (const Event& e : events) {
    // The name is checked first because other payloads differ: a start event has "taskId" and no
    // "task_id", and a const json must not be indexed with a missing key.
    if (e.name.find(":output:") == std::string::npos) continue;
    if (e.payload["task_id"] == task && e.payload["stream"] == stream) {
      lines.push_back(e.payload["line"].get<std::string>());
    }
  }
  return lines;
}

}  // namespace orvanta::test
