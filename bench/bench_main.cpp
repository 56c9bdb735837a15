// Benchmarks of the task and inspection paths. Every figure is a ratio
// against a floor measured in the same run on the same machine, so the
// numbers compare across machines; absolute times are printed for context.
//
//   orvanta_bench [--short]
#include <sys/resource.h>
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

#include "core/app/app_handle.hpp"
#include "core/catalog/app_info.hpp"
#include "core/catalog/catalog.hpp"
#include "core/records/history.hpp"
#include "core/inspect/inspect.hpp"
#include "protocol/codec.hpp"
#include "core/tasks/tasks.hpp"
#include "protocol/events.hpp"
#include "core/updates/update_check.hpp"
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

// `rounds` runs of each, interleaved so both see the same machine: the
// subject's and the floor's medians, and the ratios of each round's pair.
struct Compared {
  double subject = 0, floor = 0;
  std::vector<double> ratios;  // subject over floor, round by round, sorted
};

Compared compare(int rounds, const Timed& subject, const Timed& floor) {
  std::vector<double> a, b;
  Compared c;
  for (int i = 0; i < rounds; ++i) {
    b.push_back(floor());
    a.push_back(subject());
    c.ratios.push_back(a.back() / b.back());
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::sort(c.ratios.begin(), c.ratios.end());
  c.subject = a[a.size() / 2];
  c.floor = b[b.size() / 2];
  return c;
}

// The ratio of the medians, which the goal is held against, and the spread
// of the rounds' own ratios (min / median / max).
void report(const char* name, const Compared& t, double goal) {
  const double ratio = t.subject / t.floor;
  std::printf("%-18s ratio %.2f (goal <= %.2f%s)  rounds %.2f / %.2f / %.2f  subject %.2f ms, floor %.2f ms\n",
              name, ratio, goal, ratio <= goal ? "" : ", MISSED", t.ratios.front(),
              t.ratios[t.ratios.size() / 2], t.ratios.back(), t.subject * 1e3, t.floor * 1e3);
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
        for (const auto& [id, verified] : result) all_installed &= verified.installed;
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

// One task printing `lines` numbered lines; the seconds until the last one
// arrived as an event. `history`: where its log goes, or "" for none.
double stream_once(long lines, const std::filesystem::path& history, bool& all_in_order) {
  const std::string script = "seq 1 " + std::to_string(lines);
  const auto start = Clock::now();
  std::mutex m;
  std::condition_variable cv;
  long seen = 0;
  bool in_order = true, complete = false;
  auto app = make_app(
      [&](const std::string& name, const std::string& p) {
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
      },
      history);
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
}

bool bench_streaming(int rounds, long lines) {
  const std::string script = "seq 1 " + std::to_string(lines);
  bool all_in_order = true;
  auto t = compare(
      rounds, [&] { return stream_once(lines, "", all_in_order); },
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
  report("streaming", t, 2.0);
  std::printf("streaming          %ld lines per run, every line delivered in order: %s\n", lines,
              all_in_order ? "yes" : "NO");
  // The same run with every line also written to the task's log.
  const std::filesystem::path history = std::filesystem::temp_directory_path() /
                                        ("orvanta-bench-history-" + std::to_string(::getpid()));
  // Two runs of about 20 ms each: more of them, for a median the machine's
  // noise does not decide.
  auto logged = compare(
      rounds * 3, [&] { return stream_once(lines, history, all_in_order); },
      [&] { return stream_once(lines, "", all_in_order); });
  report("streaming + log", logged, 1.15);
  std::filesystem::remove_all(history);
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
  report("login environment", t, 1.2);
  if (!all_read) std::printf("login environment: a reading failed\n");
  return all_read;
}

// CPU seconds of this process and of its children that have been waited for.
double cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

// The update check of all five tools against one `npm view` of one package,
// with a fixture npm whose start costs CPU as Node.js's does (about a tenth
// of a second) and the registry fixture on 127.0.0.1 serving real answers.
// The check reads npm's configuration from its files and asks the registry
// directly, so it starts no Node.js program at all.
bool bench_update_check(int rounds) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                     ("orvanta-bench-home-" + std::to_string(::getpid()));
  const std::filesystem::path registry = home / "registry";
  std::filesystem::create_directories(registry);
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ORVANTA_FIXTURES) + "/registry-answers")) {
    std::filesystem::copy_file(entry.path(), registry / entry.path().filename());
  }
  // npm as Node.js's installers leave it: its package under the prefix, its
  // command and Node.js in the prefix's bin folder, global installs there.
  const std::filesystem::path prefix = home / "node";
  const std::filesystem::path npm_package = prefix / "lib/node_modules/npm";
  std::filesystem::create_directories(npm_package / "bin");
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::copy_file(std::string(ORVANTA_FIXTURES) + "/bin/npm", npm_package / "bin/npm-cli.js");
  std::FILE* manifest = std::fopen((npm_package / "package.json").c_str(), "w");
  std::fputs(R"({"name":"npm","version":"10.9.2"})", manifest);
  std::fclose(manifest);
  std::filesystem::create_symlink("../lib/node_modules/npm/bin/npm-cli.js", prefix / "bin/npm");
  // A copy: npm's default prefix is found from where Node.js really is.
  std::filesystem::copy_file(std::string(ORVANTA_FIXTURES) + "/bin/node", prefix / "bin/node");
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  const std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  ::setenv("PATH", (prefix.string() + "/bin:" + std::string(ORVANTA_FIXTURES) + "/bin:" + old_path).c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("ORVANTA_FAKE_NPM_REGISTRY", registry.c_str(), 1);
  ::setenv("ORVANTA_FAKE_NPM_PREFIX", prefix.c_str(), 1);
  ::setenv("ORVANTA_FAKE_STARTUP_LOOPS", "150000", 1);

  bool ok = true;
  platform::SpawnRequest server{"/usr/bin/python3",
                                {std::string(ORVANTA_FIXTURES) + "/registry.py", registry.string()},
                                platform::build_environment()};
  auto spawned = platform::spawn(server);
  if (!spawned) {
    std::printf("check_updates: the registry fixture did not start: %s\n", spawned.error().c_str());
    return false;
  }
  std::string port;
  char c;
  while (true) {
    auto n = spawned.value().out.read(&c, 1);
    if (!n || n.value() == 0 || c == '\n') break;
    port += c;
  }
  ::setenv("ORVANTA_FAKE_NPM_REGISTRY_URL", ("http://127.0.0.1:" + port + "/").c_str(), 1);
  {
    std::FILE* npmrc = std::fopen((home / ".npmrc").c_str(), "w");
    std::fprintf(npmrc, "registry=http://127.0.0.1:%s/\n", port.c_str());
    std::fclose(npmrc);
  }
  // Codex installed with npm (its version in its manifest), Claude Code by
  // the vendor's script, a native program that answers at once.
  ok &= std::system("npm install -g @openai/codex@0.170.0 >/dev/null") == 0;
  std::filesystem::create_directories(home / ".local/bin");
  {
    std::FILE* f = std::fopen((home / ".local/bin/claude").c_str(), "w");
    std::fputs("#!/bin/sh\necho '2.1.88 (Claude Code)'\n", f);
    std::fclose(f);
    std::filesystem::permissions(home / ".local/bin/claude", std::filesystem::perms::owner_all);
  }

  std::vector<double> cpu_subject, cpu_floor;
  const auto with_cpu = [](std::vector<double>& into, std::function<void()> f) {
    return [&into, f] {
      const double cpu = cpu_seconds();
      const auto start = Clock::now();
      f();
      const double wall = seconds_since(start);
      into.push_back(cpu_seconds() - cpu);
      return wall;
    };
  };
  auto t = compare(
      rounds,
      with_cpu(cpu_subject, [&] {
        for (const auto& row : check_updates()) {
          ok &= row.latest.has_value() || row.tool_id == "hermes-agent";
        }
      }),
      with_cpu(cpu_floor, [&] {
        const auto run = platform::run_captured(
            platform::command_request("npm", {"view", "@openai/codex", "dist-tags", "time", "--json"}),
            kUpdateCheckTimeLimit);
        ok &= run && run.value().exit_code == 0;
      }));
  // The issue's goal: the registry asked without waiting for a Node.js start
  // of its own, so the whole check costs at most half of one `npm view`.
  report("check_updates", t, 0.5);
  Compared cpu;
  for (std::size_t i = 0; i < cpu_subject.size(); ++i) cpu.ratios.push_back(cpu_subject[i] / cpu_floor[i]);
  std::sort(cpu.ratios.begin(), cpu.ratios.end());
  std::sort(cpu_subject.begin(), cpu_subject.end());
  std::sort(cpu_floor.begin(), cpu_floor.end());
  cpu.subject = cpu_subject[cpu_subject.size() / 2];
  cpu.floor = cpu_floor[cpu_floor.size() / 2];
  report("check_updates cpu", cpu, 1.5);

  (void)spawned.value().process.terminate();
  (void)spawned.value().process.wait();
  for (const char* name : {"ORVANTA_FAKE_NPM_REGISTRY", "ORVANTA_FAKE_NPM_REGISTRY_URL",
                           "ORVANTA_FAKE_NPM_PREFIX", "ORVANTA_FAKE_STARTUP_LOOPS"}) {
    ::unsetenv(name);
  }
  ::setenv("PATH", old_path.c_str(), 1);
  ::setenv("HOME", old_home.c_str(), 1);
  std::filesystem::remove_all(home);
  if (!ok) std::printf("check_updates: a registry query failed\n");
  return ok;
}

// A page deep in a long log against the first page of the same log: the line
// index finds where a page starts with one seek, so the deep page costs what
// the first does however long the log. The deep page is the index's worst:
// the last line of a step, the most lines to skip after the checkpoint.
bool bench_deep_log_page(int rounds, std::size_t lines) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("orvanta-bench-history-" + std::to_string(::getpid()));
  bool ok = true;
  std::string id;
  {
    History history(folder);
    auto log = history.begin(1, "opencode", "install", 0, "true");
    if (!log) return false;
    std::string block;
    for (std::size_t written = 0; written < lines;) {
      block = "{\"stream\":\"stdout\",\"time\":\"2026-12-16T00:00:00.000Z\"}\n";
      for (int i = 0; i < 4096 && written < lines; ++i, ++written) {
        block += "\"line " + std::to_string(written) + "\"\n";
      }
      log->write(block);
    }
    log->finish(0, "succeeded");
    id = history.list(1).value()[0].record_id;
  }
  History history(folder);
  const std::size_t deep = (lines - 2000) / kIndexStep * kIndexStep + kIndexStep - 1;
  auto t = compare(
      rounds, whole([&] {
        const auto page = history.read_log(id, deep, 1000);
        ok &= page && page.value().lines.size() == 1000 &&
              page.value().lines[0].line == "line " + std::to_string(deep);
      }),
      whole([&] { ok &= history.read_log(id, 0, 1000).ok(); }));
  const std::string name = "read_task_log " + std::to_string(lines / 1000) + "k";
  report(name.c_str(), t, 1.2);
  std::filesystem::remove_all(folder);
  if (!ok) std::printf("read_task_log deep: a page was not what was written\n");
  return ok;
}

// A record of history.jsonl as the history writes it: its start, or its end.
std::string record_line(std::size_t n, bool ended) {
  const std::string id = "20261216000000000-1-" + std::to_string(n);
  return "{\"record_id\":\"" + id + "\",\"task_id\":" + std::to_string(n) +
         ",\"tool_id\":\"opencode\",\"kind\":\"install\",\"method_index\":0,"
         "\"script\":\"curl -fsSL https://opencode.ai/install | bash\","
         "\"started_at\":\"2026-12-16T00:00:00.000Z\",\"ended_at\":" +
         (ended ? "\"2026-12-16T00:00:09.000Z\"" : "null") + ",\"exit_code\":" +
         (ended ? "0" : "null") + ",\"outcome\":\"" + (ended ? "succeeded" : "running") +
         "\",\"pid\":1,\"log_complete\":true,\"from_version\":null,\"to_version\":" +
         (ended ? "\"1.2.3\"" : "null") + ",\"verdict\":" + (ended ? "\"installed\"" : "null") +
         ",\"hints\":[]}\n";
}

// A history folder of `count` ended records, each with a log of `log_lines`.
void fill_history(const std::filesystem::path& folder, std::size_t count, std::size_t log_lines) {
  std::filesystem::create_directories(folder / "logs");
  std::string records;
  for (std::size_t n = 0; n < count; ++n) {
    records += record_line(n, false);
    records += record_line(n, true);
    if (log_lines == 0) continue;
    std::string log = "{\"stream\":\"stdout\",\"time\":\"2026-12-16T00:00:00.000Z\"}\n";
    for (std::size_t i = 0; i < log_lines; ++i) log += "\"line " + std::to_string(i) + "\"\n";
    std::FILE* f = std::fopen(
        (folder / "logs" / ("20261216000000000-1-" + std::to_string(n) + ".jsonl")).c_str(), "w");
    std::fwrite(log.data(), 1, log.size(), f);
    std::fclose(f);
  }
  std::FILE* f = std::fopen((folder / "history.jsonl").c_str(), "w");
  std::fwrite(records.data(), 1, records.size(), f);
  std::fclose(f);
}

// get_history's default page of a long history against the same call on a
// short one: read from the end, it stops at its limit whatever came before.
bool bench_get_history(int rounds) {
  const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                     ("orvanta-bench-records-" + std::to_string(::getpid()));
  fill_history(base / "long", 10000, 0);
  fill_history(base / "page", 50, 0);
  fill_history(base / "short", 5, 0);
  History long_history(base / "long"), page_history(base / "page"), short_history(base / "short");
  bool ok = true;
  // One call takes a fraction of a millisecond: each timing holds several.
  const auto calls = [&ok](History& history, std::size_t expected) {
    return whole([&ok, &history, expected] {
      for (int i = 0; i < 20; ++i) {
        const auto list = history.list(50);
        ok &= list && list.value().size() == expected;
      }
    });
  };
  report("get_history 10k/5", compare(rounds, calls(long_history, 50), calls(short_history, 5)),
         1.2);
  report("get_history 10k/50", compare(rounds, calls(long_history, 50), calls(page_history, 50)),
         1.2);
  std::filesystem::remove_all(base);
  if (!ok) std::printf("get_history: a page was not what was written\n");
  return ok;
}

// Tasks of one application, one after another, from their start to their
// complete event, with the history on over a full history (the retention
// count of earlier tasks, each with its log) and off: what the history costs
// a task at its start and its end, its log included.
bool bench_history_on_off(int rounds, long lines) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("orvanta-bench-full-" + std::to_string(::getpid()));
  fill_history(folder, kHistoryMaxTasks, 200);
  // Each task's end reads the login shell's environment again: the same on
  // both sides, and with bash's start (a third of a second) it would hide
  // what the history costs. A shell that starts at once.
  const std::string old_shell = getenv("SHELL") ? getenv("SHELL") : "";
  ::setenv("SHELL", "/bin/sh", 1);
  struct Runner {
    std::mutex m;
    std::condition_variable cv;
    bool complete = false;
    std::shared_ptr<AppHandle> app;
    TaskId next = 1;
    double once(const std::string& script) {
      {
        std::lock_guard lock(m);
        complete = false;
      }
      const auto start = Clock::now();
      if (!run_script(app, "bench", "sh", script, next++, TaskKind::Install)) std::abort();
      double elapsed;
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return complete; });
        elapsed = seconds_since(start);
      }
      app->tasks().wait_all();
      return elapsed;
    }
  };
  Runner on, off;
  for (Runner* r : {&on, &off}) {
    r->app = make_app(
        [r](const std::string& name, const std::string&) {
          if (name.rfind("install:complete:", 0) != 0) return;
          std::lock_guard lock(r->m);
          r->complete = true;
          r->cv.notify_all();
        },
        r == &on ? folder : std::filesystem::path());
  }
  const std::string script = "seq 1 " + std::to_string(lines);
  report("history on/off",
         compare(rounds, [&] { return on.once(script); }, [&] { return off.once(script); }), 1.05);
  bool ok = true;
  const auto kept = on.app->history().list(kHistoryMaxTasks);
  ok &= kept && kept.value().size() == kHistoryMaxTasks && kept.value()[0].tool_id == "bench" &&
        kept.value()[0].ended_at.has_value();
  on.app.reset();
  off.app.reset();
  std::filesystem::remove_all(folder);
  ::setenv("SHELL", old_shell.c_str(), 1);
  if (!ok) std::printf("history on/off: the history does not hold the newest tasks\n");
  return ok;
}

// orvanta-headless end to end (its start included): an install whose script
// writes `lines` lines, every event written to /dev/null, against the same
// script's lines read through a pipe by nothing but a counter. Its writes are batched and each
// line's envelope is two copies, so the events should cost at most twice the lines themselves.
bool bench_headless_lines(int rounds, long lines) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                     ("orvanta-bench-headless-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  platform::Environment env = platform::build_environment();
  env["HOME"] = home.string();
  env["XDG_STATE_HOME"] = (home / "state").string();
  env["XDG_CONFIG_HOME"] = (home / "config").string();
  env["PATH"] = std::string(ORVANTA_FIXTURES) + "/bin:" + env["PATH"];
  env["ORVANTA_FAKE_INSTALL_LINES"] = std::to_string(lines);
  bool ok = true;
  const std::string request =
      R"({"id":1,"cmd":"start_install","args":{"toolId":"claude-code","methodIndex":0}})";
  auto t = compare(
      rounds, whole([&] {
        platform::SpawnRequest r{"sh", {"-c", "printf '%s\\n' \"$1\" | \"$0\" > /dev/null",
                                        ORVANTA_HEADLESS, request}, env};
        const auto run = platform::run_captured(r, std::chrono::minutes(5));
        ok &= run && run.value().exit_code == 0;
      }),
      whole([&] {
        // The install's own script, as the task runs it, read by a counter.
        const ToolCatalog catalog = build_catalog();
        const std::string script =
            methods_for_os(find_tool(catalog, "claude-code")->install_commands, kBuildOs)
                .front()
                .script;
        platform::SpawnRequest r{"bash", {"-o", "pipefail", "-c", script}, env};
        auto spawned = platform::spawn(r);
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
        ok &= count >= lines;  // the installer says a word or two besides
      }));
  report("headless lines", t, 2.0);
  std::filesystem::remove_all(home);
  if (!ok) std::printf("headless lines: a run failed\n");
  return ok;
}

int main(int argc, char** argv) {
  // orvanta_bench [--short] [NAME...]: the benchmarks named (verify,
  // streaming, login, updates, log, headless), or all of them.
  bool quick = false;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0) {
      quick = true;
    } else {
      only.emplace_back(argv[i]);
    }
  }
  const auto wanted = [&](const char* name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  };
  bool ok = true;
  if (wanted("verify")) ok &= bench_verify(quick ? 3 : 21);
  // The short form streams as many lines as the long one: with a tenth of them, what a task's
  // log costs once (opening its record) made up a fifth of the logged run's figure.
  if (wanted("streaming")) ok &= bench_streaming(quick ? 3 : 5, 200000);
  if (wanted("login")) ok &= bench_login_shell(quick ? 7 : 21);
  if (wanted("updates")) ok &= bench_update_check(quick ? 3 : 11);
  if (wanted("history")) ok &= bench_history_on_off(quick ? 11 : 41, 2000);
  if (wanted("history")) ok &= bench_get_history(quick ? 11 : 31);
  // A short log in the short form; two lengths in the long one, to show the
  // deep page stays flat as the log grows.
  if (wanted("log")) {
    for (const std::size_t lines : quick ? std::vector<std::size_t>{500000}
                                         : std::vector<std::size_t>{2000000, 4000000}) {
      ok &= bench_deep_log_page(quick ? 7 : 21, lines);
    }
  }
  if (wanted("headless")) ok &= bench_headless_lines(quick ? 3 : 7, 2000000);
  return ok ? 0 : 1;
}
