// Benchmarks of the task and inspection paths. Every figure is a ratio
// against a floor measured in the same run on the same machine, so the
// numbers compare across machines; absolute times are printed for context.
//
//   orvanta_bench [--short]
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/catalog.hpp"
#include "core/inspect.hpp"
#include "core/tasks.hpp"
#include "core/update_check.hpp"
#include "platform/login_shell_posix.hpp"
#include "platform/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvanta;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each function times the part that counts and returns its seconds.
using Timed = std::function<double()>;

Timed whole(std::function<void()> f) {
  return [f] {
    const auto start = Clock::now();
    f();
    return seconds_since(start);
  };
}

// Median of `rounds` runs of each, interleaved so both see the same machine.
std::pair<double, double> compare(int rounds, const Timed& subject, const Timed& floor) {
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    b.push_back(floor());
    a.push_back(subject());
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[a.size() / 2], b[b.size() / 2]};
}

void report(const char* name, std::pair<double, double> t, double goal) {
  const double ratio = t.first / t.second;
  std::printf("%-18s ratio %.2f (goal <= %.1f)  subject %.2f ms, floor %.2f ms\n", name, ratio,
              goal, t.first * 1e3, t.second * 1e3);
}

// A folder where every tool's program is /bin/echo, which answers
// "--version" at once with exit code 0.
struct ToolFolder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("orvanta-bench-" + std::to_string(::getpid()));
  ToolFolder() {
    std::filesystem::create_directories(dir);
    for (const ToolInfo& tool : build_catalog()) {
      std::filesystem::create_symlink("/bin/echo", dir / tool.cli_binary);
    }
  }
  ~ToolFolder() { std::filesystem::remove_all(dir); }
};

bool bench_verify(int rounds) {
  ToolFolder tools;
  const std::string path = tools.dir.string() + ":" + (getenv("PATH") ? getenv("PATH") : "");
  ::setenv("PATH", path.c_str(), 1);
  bool all_installed = true;
  const std::size_t count = build_catalog().size();
  auto t = compare(
      rounds,
      whole([&] {
        const auto result = verify_all_tools();
        for (const auto& pair : result) all_installed &= pair[1]["installed"].get<bool>();
      }),
      whole([&] {
        platform::SpawnRequest request{"/bin/true", {"--version"}, {}};
        request.env = platform::build_environment();
        for (std::size_t i = 0; i < count; ++i) {
          auto spawned = platform::spawn(request);
          if (!spawned) std::abort();
          (void)spawned.value().process.wait();
        }
      }));
  report("verify_all_tools", t, 1.3);
  // The five run side by side: when none hangs, the whole answer should cost
  // little more than a single probe (two cores share five short processes).
  auto one = compare(
      rounds, whole([&] { (void)verify_all_tools(); }),
      whole([&] {
        const auto r = platform::run_captured(platform::probe_request("/bin/true", "--version"),
                                              kProbeTimeLimit);
        if (!r) std::abort();
      }));
  report("verify_all vs one", one, 3.0);
  if (!all_installed) std::printf("verify_all_tools: a tool was not found installed\n");
  return all_installed;
}

bool bench_streaming(int rounds, long lines) {
  const std::string script = "seq 1 " + std::to_string(lines);
  bool all_in_order = true;
  auto t = compare(
      rounds,
      [&] {
        const auto start = Clock::now();
        std::mutex m;
        std::condition_variable cv;
        long seen = 0;
        bool in_order = true, complete = false;
        auto app = std::make_shared<AppHandle>([&](const std::string& name, const std::string& p) {
          std::lock_guard lock(m);
          if (name.rfind("install:output:", 0) == 0) {
            ++seen;
            // The payload ends with ..."line":"<n>","stream":"stdout"}.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, seen).ptr;
            const std::string_view n(digits, end - digits);
            const std::size_t at = p.size() - 20 - n.size();
            in_order &= p.compare(at, n.size(), n) == 0;
          } else if (name.rfind("install:complete:", 0) == 0) {
            complete = true;
          }
          if (seen == lines) cv.notify_all();
        });
        if (!run_script(app, "bench", "sh", script, 1, TaskKind::Install)) std::abort();
        double elapsed = 0;
        {
          std::unique_lock lock(m);
          cv.wait(lock, [&] { return seen == lines; });
          elapsed = seconds_since(start);
        }
        // The complete event follows within one poll interval; it must come,
        // but the poll's sleep is not part of the streaming figure.
        app->tasks().wait_all();
        all_in_order &= in_order && complete && seen == lines;
        return elapsed;
      },
      whole([&] {
        platform::SpawnRequest request{"sh", {"-c", script}, {}};
        request.env = platform::build_environment();
        auto spawned = platform::spawn(request);
        if (!spawned) std::abort();
        char buffer[8192];
        long count = 0;
        while (true) {
          auto n = spawned.value().out.read(buffer, sizeof buffer);
          if (!n || n.value() == 0) break;
          for (const char* p = buffer; (p = static_cast<const char*>(
                                            std::memchr(p, '\n', buffer + n.value() - p)));
               ++p) {
            ++count;
          }
        }
        (void)spawned.value().process.wait();
        if (count != lines) std::abort();
      }));
  report("streaming", t, 3.0);
  std::printf("streaming          %ld lines per run, every line delivered in order: %s\n", lines,
              all_in_order ? "yes" : "NO");
  return all_in_order;
}

}  // namespace

// Reading the login shell's environment against the bare cost of starting
// that shell as an interactive login shell that does nothing.
bool bench_login_shell(int rounds) {
  const platform::Environment env = platform::read_process_environment();
  bool all_read = true;
  auto t = compare(
      rounds,
      whole([&] {
        std::string why;
        all_read &= platform::read_login_environment("bash", env, platform::kLoginShellTimeLimit,
                                                     &why)
                        .has_value();
      }),
      whole([&] {
        platform::SpawnRequest request{"bash", {"-lic", "true"}, env, true};
        if (!platform::run_captured(request, platform::kLoginShellTimeLimit)) std::abort();
      }));
  report("login environment", t, 1.5);
  if (!all_read) std::printf("login environment: a reading failed\n");
  return all_read;
}

// The update check asks the registry about four packages and reads the npm
// prefix and five versions besides; all of that at once should cost little
// more than one registry answer, here one that takes 300 ms.
bool bench_update_check(int rounds) {
  const std::filesystem::path registry = std::filesystem::temp_directory_path() /
                                         ("orvanta-bench-registry-" + std::to_string(::getpid()));
  std::filesystem::create_directories(registry);
  for (const ToolInfo& tool : build_catalog()) {
    std::string package = update_feed(tool.id).npm_package;
    if (package.empty()) continue;
    std::replace(package.begin(), package.end(), '/', '_');
    std::FILE* f = std::fopen((registry / (package + ".json")).c_str(), "w");
    std::fputs(R"({"dist-tags":{"latest":"1.0.0"},"time":{"1.0.0":"2025-01-01T00:00:00.000Z"}})", f);
    std::fclose(f);
  }
  const std::string path = std::string(ORVANTA_FIXTURES "/bin:") + getenv("PATH");
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("ORVANTA_FAKE_NPM_REGISTRY", registry.c_str(), 1);
  ::setenv("ORVANTA_FAKE_NPM_DELAY", "0.3", 1);
  bool all_answered = true;
  auto t = compare(
      rounds,
      whole([&] {
        for (const auto& row : check_updates()) all_answered &= !row["latest_version"].is_null() ||
                                                                 row["tool_id"] == "hermes-agent";
      }),
      whole([&] { all_answered &= query_package(update_feed("codex-cli").npm_package,
                                                 kUpdateCheckTimeLimit).ok(); }));
  report("check_updates", t, 1.5);
  ::unsetenv("ORVANTA_FAKE_NPM_DELAY");
  ::unsetenv("ORVANTA_FAKE_NPM_REGISTRY");
  std::filesystem::remove_all(registry);
  if (!all_answered) std::printf("check_updates: a registry query failed\n");
  return all_answered;
}

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
  bool ok = bench_verify(quick ? 3 : 21);
  ok &= bench_streaming(quick ? 1 : 5, quick ? 20000 : 200000);
  ok &= bench_login_shell(quick ? 3 : 21);
  ok &= bench_update_check(quick ? 3 : 11);
  return ok ? 0 : 1;
}
