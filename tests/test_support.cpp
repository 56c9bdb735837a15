#include "test_support.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <stdexcept>

namespace orvanta::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& content,
                                     bool executable) const {
  const auto file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  if (executable) {
    std::filesystem::permissions(file, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  }
  return file;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::filesystem::path fixtures_dir() { return ORVANTA_FIXTURES; }

FakeMachine::FakeMachine()
    : old_cwd_(std::filesystem::current_path()),
      home_env_("HOME", home_.path().string()),
      xdg_env_("XDG_CONFIG_HOME", (home_.path() / ".config").string()),
      path_env_("PATH", (fixtures_dir() / "bin").string() + ":/usr/bin:/bin") {
  std::filesystem::current_path(home_.path());
}

FakeMachine::~FakeMachine() { std::filesystem::current_path(old_cwd_); }

AppHandle::Emitter Recorder::emitter() {
  return [shared = shared_](const std::string& name, const std::string& payload) {
    std::lock_guard lock(shared->mutex);
    shared->events.push_back(Event{name, nlohmann::json::parse(payload)});
    shared->changed.notify_all();
  };
}

std::vector<Event> Recorder::events() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->events;
}

bool Recorder::wait_for(const std::function<bool(const std::vector<Event>&)>& done,
                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->mutex);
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
    : app_(std::make_shared<AppHandle>(recorder_.emitter())),
      dispatcher_(std::make_unique<Dispatcher>(app_)) {}

Harness::~Harness() {
  dispatcher_.reset();
  app_->task_threads().wait_idle();
}

Reply Harness::call(const std::string& name, nlohmann::json args) {
  std::promise<Reply> promise;
  auto future = promise.get_future();
  dispatcher_->dispatch(name, std::move(args), [&promise](Reply r) { promise.set_value(r); });
  return future.get();
}

nlohmann::json Harness::ok(const std::string& name, nlohmann::json args) {
  const Reply r = call(name, std::move(args));
  if (!r.ok) throw std::runtime_error(name + " failed: " + r.text);
  return nlohmann::json::parse(r.text);
}

std::vector<std::string> output_lines(const std::vector<Event>& events, std::uint64_t task,
                                      const std::string& stream) {
  std::vector<std::string> lines;
  for (const Event& e : events) {
    if (e.name.find(":output:") == std::string::npos) continue;
    if (e.payload["task_id"] == task && e.payload["stream"] == stream) {
      lines.push_back(e.payload["line"].get<std::string>());
    }
  }
  return lines;
}

}  // namespace orvanta::test
