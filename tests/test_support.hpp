// Small fixtures shared by the suites: temporary folders, environment
// overrides, a synchronous way to call the dispatcher, and an event recorder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/tasks/app_handle.hpp"
#include "protocol/dispatch.hpp"
#include "platform/process.hpp"

namespace orvanta {

// The answer's text: the JSON of a result, or the message of a refusal.
inline const std::string& text_of(const Reply& r) { return r ? r.value() : r.error(); }

}  // namespace orvanta

namespace orvanta::test {

// The bound of a child run by a test: a hang fails the test instead of the suite.
inline constexpr std::chrono::milliseconds kRunLimit = std::chrono::minutes(2);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& relative, const std::string& content,
                              bool executable = false) const;

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) a variable of this process until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary HOME, also the working folder, and the fixture programs first
// on PATH, for real runs of the catalog's scripts without network.
class FakeMachine {
 public:
  FakeMachine();
  ~FakeMachine();
  const std::filesystem::path& home() const { return home_.path(); }

 private:
  std::filesystem::path old_cwd_;
  TempDir home_;
  ScopedEnv home_env_;
  ScopedEnv xdg_env_;
  ScopedEnv state_env_;
  ScopedEnv path_env_;
};

std::filesystem::path fixtures_dir();

// The package document the registry fixture serves from `registry` (and the
// fixture npm installs from): its `latest` tag, each version published the
// given number of days ago, and the `engines.node` of those that declare one.
void publish_npm_package(const std::filesystem::path& registry, const std::string& package,
                         const std::string& latest,
                         const std::map<std::string, int>& versions_days_ago,
                         const std::map<std::string, std::string>& engines_node = {});

// The registry fixture (fixtures/registry.py) on 127.0.0.1, serving `folder`,
// for as long as this lives. As the default (`as_default`), the fixture npm
// reports it as the registry when the user's npmrc names none and installs
// from its folder.
class FakeRegistry {
 public:
  explicit FakeRegistry(std::filesystem::path folder, bool as_default = true);
  ~FakeRegistry();
  FakeRegistry(const FakeRegistry&) = delete;
  FakeRegistry& operator=(const FakeRegistry&) = delete;
  const std::string& url() const { return url_; }
  // "<path> <Authorization or ->" of each request so far.
  std::vector<std::string> requests() const;

 private:
  std::filesystem::path folder_;
  platform::ChildProcess process_;
  platform::Pipe out_;
  std::string url_;
  std::unique_ptr<ScopedEnv> url_env_, folder_env_;
};

// A second process that holds the lock of `file` (as platform::FileLock
// takes it) from construction until destroyed.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& file);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  platform::ChildProcess process_;
  platform::Pipe out_;
};

// The environment of a child of this process, with the suite's helper
// programs on its PATH (orvtool on Windows; POSIX has what it needs).
platform::Environment helper_environment();

// One line a child wrote, without its line end; empty at the end of the stream.
std::string read_line(platform::Pipe& pipe);

// Output without the CRs of Windows line ends.
std::string without_cr(std::string text);

// The lines of a text, without their line ends.
std::vector<std::string> text_lines(const std::string& text);

// One run of orvanta-cli: its exit status and what it wrote on each stream.
struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Whether the process `pid` is gone (or left only for its parent to collect)
// within `timeout`.
bool process_ends(std::int64_t pid, std::chrono::milliseconds timeout);

struct Event {
  std::string name;
  nlohmann::json payload;
};

// Records every event, in emission order, and lets a test wait for one.
class Recorder {
 public:
  AppHandle::Emitter emitter();
  std::vector<Event> events() const;
  // Waits until `done` holds for the recorded events; false on timeout.
  bool wait_for(const std::function<bool(const std::vector<Event>&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool wait_for_event(const std::string& name,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Event> events;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// One application with its dispatcher, called synchronously.
class Harness {
 public:
  Harness();
  ~Harness();
  Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object());
  nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object());
  // Hands the call in and returns at once; `reply` gets the answer later.
  void dispatch(const std::string& name, ReplyFn reply,
                nlohmann::json args = nlohmann::json::object());
  const Recorder& recorder() const { return recorder_; }
  AppHandle& app() { return *app_; }
  std::shared_ptr<AppHandle> shared_app() { return app_; }

 private:
  Recorder recorder_;
  std::shared_ptr<AppHandle> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Runs orvanta-headless (POSIX) over `input` in the environment of a child of
// this process; its exit code and what it wrote on stdout.
struct HeadlessRun {
  int exit_code;
  std::string out;
  std::string err;
};
HeadlessRun run_headless_raw(const std::string& input);

// tests/fixtures/catalog.json, written by hand from the published catalog
// texts and not produced by the code under test.
nlohmann::json hand_written_catalog();

// Lines of the output events of one task and stream, in order.
std::vector<std::string> output_lines(const std::vector<Event>& events, std::uint64_t task,
                                      const std::string& stream);

}  // namespace orvanta::test
