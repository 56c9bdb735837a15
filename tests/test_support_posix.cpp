// The fixtures of test_support.hpp for POSIX: temporary folders, variables of
// this process, and the fake machine's HOME, working folder and PATH.
#include "test_support.hpp"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

namespace orvanta::test {

// mkdtemp creates the folder and writes its unique name over the six X's in the string it is
// given, so the pattern must be writable and path_ is set only after the call.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of a destructor; the error is
// dropped.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& content,
                                     bool executable) const {
  // `relative` may name subfolders, and an output stream creates none, hence the
  // create_directories call first.
  const auto file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the content has left
  // its buffer before the mode changes or a caller runs the file.
  std::ofstream(file, std::ios::binary) << content;
  if (executable) {
    std::filesystem::permissions(file, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  }
  return file;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // returned. An unset variable leaves old_ empty, which the destructor tells apart from one set
  // to "". Guards on the same name must end in reverse order to restore the first value.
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

platform::Environment helper_environment() { return platform::build_environment(); }

namespace {

// State letter of a process from /proc, or 0 when it no longer exists.
char proc_state(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The command name stands in parentheses and may itself hold spaces or ")", so the last ")" is
  // the one that ends it. In "42 (a) b) S 1" the state is two characters past the ")" after b: S.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

}  // namespace

bool process_ends(std::int64_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const char state = proc_state(pid);
    // A zombie has finished but keeps its /proc entry until its parent reaps it, so it counts as
    // ended.
    if (state == 0 || state == 'Z') return true;
    // Checked after the state, so even a zero timeout gets one look at the process.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

FakeMachine::FakeMachine()
    : old_cwd_(std::filesystem::current_path()),
      home_env_("HOME", home_.path().string()),
      xdg_env_("XDG_CONFIG_HOME", (home_.path() / ".config").string()),
      state_env_("XDG_STATE_HOME", (home_.path() / ".local/state").string()),
      path_env_("PATH", (fixtures_dir() / "bin").string() + ":/usr/bin:/bin") {
  std::filesystem::current_path(home_.path());
}

// This body runs before the members are destroyed, so the process has left the temporary home by
// the time that folder is removed and the variables are restored.
FakeMachine::~FakeMachine() { std::filesystem::current_path(old_cwd_); }

namespace {

// The registry writes older times with milliseconds and "Z", recent ones
// with "+00:00" and no fraction; both shapes reach the reader here.
std::string days_ago(int days) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                             std::chrono::hours(24 * days));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  // 30 days still gives the "+00:00" shape, 31 the ".000Z" one. The longer text has 25 characters,
  // which fits the buffer with its terminator.
  std::strftime(text, sizeof text, days > 30 ? "%Y-%m-%dT%H:%M:%S.000Z" : "%Y-%m-%dT%H:%M:%S+00:00",
                &tm);
  return text;
}

}  // namespace

void publish_npm_package(const std::filesystem::path& registry, const std::string& package,
                         const std::string& latest,
                         const std::map<std::string, int>& versions_days_ago,
                         const std::map<std::string, std::string>& engines_node) {
  nlohmann::json answer;
  answer["_id"] = package;
  answer["name"] = package;
  answer["dist-tags"] = {{"latest", latest}};
  answer["time"] = {{"created", days_ago(400)}, {"modified", days_ago(0)}};
  // Set explicitly so that a package with no versions still has an empty object here.
  answer["versions"] = nlohmann::json::object();
  for (const auto& [version, days] : versions_days_ago) {
    answer["time"][version] = days_ago(days);
    nlohmann::json manifest = {{"name", package}, {"version", version}};
    // Only versions listed in versions_days_ago get a manifest; an engines_node entry for another
    // version has no effect.
    if (const auto e = engines_node.find(version); e != engines_node.end()) {
      manifest["engines"] = {{"node", e->second}};
    }
    answer["versions"][version] = std::move(manifest);
  }
  std::string file = package;
  for (char& c : file) {
    // A slash would name a subfolder: "@openai/codex" is stored as "@openai_codex.json".
    // Publishing the same package again replaces its whole answer.
    if (c == '/') c = '_';
  }
  std::filesystem::create_directories(registry);
  std::ofstream(registry / (file + ".json")) << answer.dump(2);
}

FakeRegistry::FakeRegistry(std::filesystem::path folder, bool as_default)
    : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  platform::SpawnRequest r{"/usr/bin/python3", {(fixtures_dir() / "registry.py").string(), folder_.string()},
                           platform::build_environment()};
  auto spawned = platform::spawn(r);
  if (!spawned) throw std::runtime_error("registry fixture: " + spawned.error());
  process_ = std::move(spawned.value().process);
  out_ = std::move(spawned.value().out);
  // The script reports its port on its first output line; waiting for it here means url_ is
  // complete when the constructor returns.
  const std::string port = read_line(out_);
  if (port.empty()) throw std::runtime_error("registry fixture: no port");
  url_ = "http://127.0.0.1:" + port + "/";
  // A registry that is not the default leaves the variables alone, so it can run beside the
  // default one and is reached only through its url().
  if (!as_default) return;
  url_env_ = std::make_unique<ScopedEnv>("ORVANTA_FAKE_NPM_REGISTRY_URL", url_);
  folder_env_ = std::make_unique<ScopedEnv>("ORVANTA_FAKE_NPM_REGISTRY", folder_.string());
}

FakeRegistry::~FakeRegistry() {
  (void)process_.terminate();
  (void)process_.wait();
}

LockHolder::LockHolder(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  // The lock is held by another process, which opens the file for appending so its content
  // survives. "held" is printed only once flock has returned, and flushed because output to a pipe
  // is buffered. The sleep bounds how long a forgotten holder keeps the lock.
  const char* holder =
      "import fcntl, sys, time\n"
      "f = open(sys.argv[1], 'a')\n"
      "fcntl.flock(f, fcntl.LOCK_EX)\n"
      "print('held', flush=True)\n"
      "time.sleep(120)\n";
  auto spawned = platform::spawn(platform::SpawnRequest{
      "/usr/bin/python3", {"-c", holder, file.string()}, platform::build_environment()});
  if (!spawned) throw std::runtime_error("lock holder: " + spawned.error());
  process_ = std::move(spawned.value().process);
  out_ = std::move(spawned.value().out);
  if (read_line(out_) != "held") throw std::runtime_error("lock holder: the lock was not taken");
}

LockHolder::~LockHolder() {
  (void)process_.terminate();
  (void)process_.wait();
}

std::vector<std::string> FakeRegistry::requests() const {
  // Read afresh on each call; with no log file yet the list is empty.
  std::ifstream in(folder_ / ".requests");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

HeadlessRun run_headless_raw(const std::string& input) {
  TempDir dir;
  const auto in = dir.write("in.jsonl", input);
  // The program and the input file reach sh as $0 and $1, so their paths need no escaping inside
  // the script. exec replaces the shell, so the exit code is the program's own.
  platform::SpawnRequest r{"sh", {"-c", "exec \"$0\" < \"$1\"", ORVANTA_HEADLESS, in.string()}, {}};
  r.env = platform::build_environment();
  auto run = platform::run_captured(r, kRunLimit);
  // Only a run that could not be completed throws; a non-zero exit code is returned for the test
  // to judge.
  if (!run) throw std::runtime_error(run.error());
  return {run.value().exit_code, run.value().out, run.value().err};
}

}  // namespace orvanta::test
