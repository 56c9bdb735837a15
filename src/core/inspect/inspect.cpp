/*
 * Runs outside programs under a time limit and turns what they print, and how they end, into
 * versions, prerequisite rows and install verdicts. Two paths start from one bounded run:
 * probe_version reduces the output to a bare version or nothing, while judge_verification keeps
 * the reason for a failure. The prerequisite and environment checks use the first path, one probe
 * after another; verify_install uses the second for a catalog tool. verify_all_tools runs that
 * verification for the whole catalog on threads, with a mutex and a condition variable deciding
 * when the next may start.
 */
#include "core/inspect/inspect.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/catalog/app_info.hpp"
#include "core/catalog/catalog.hpp"
#include "base/messages.hpp"
#include "base/text.hpp"

namespace orvanta {
namespace {

Result<platform::Captured> run_version_command(const std::string& program,
                                               const std::string& argument,
                                               std::chrono::milliseconds limit) {
  return platform::run_captured(platform::probe_request(program, argument), limit);
}

// "5 s", or "0.5 s" for a limit shorter than a second.
std::string limit_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  std::string tenths = std::to_string(ms / 100);
  // Pads to two digits so that one is left before the point: 500 ms gives "5", then "05", then
  // "0.5 s". 1500 ms gives "15" and "1.5 s"; hundredths are cut off, not rounded.
  if (tenths.size() < 2) tenths.insert(0, 2 - tenths.size(), '0');
  return tenths.substr(0, tenths.size() - 1) + "." + tenths.back() + " s";
}

// Without `c` in the text, find gives npos and the whole text comes back, so "18" reads the same
// as "18.2.0" cut at its dot.
std::string_view before(std::string_view text, char c) { return text.substr(0, text.find(c)); }

struct Versions {
  std::optional<std::string> node, python, git;
};

// Strictly one probe after another, python only when python3 gave nothing.
Versions probe_all(std::chrono::milliseconds limit) {
  Versions v;
  v.node = probe_version("node", "--version", limit);
  v.python = probe_version("python3", "--version", limit);
  if (!v.python) v.python = probe_version("python", "--version", limit);
  v.git = probe_version("git", "version", limit);
  return v;
}

Verification verify_result(bool installed, const std::optional<std::string>& version,
                           const std::optional<std::string>& error, bool timed_out = false) {
  return Verification{installed, version, error, timed_out, false};
}

}  // namespace

// Only the first line counts, and the first matching form wins: "v20.1.0" gives "20.1.0", "Python
// 3.11.4" gives "3.11.4", "git version 2.43.0" gives "2.43.0", and other text is returned whole.
// The views point into `decoded`, so the result is copied into a string before that goes away.
std::optional<std::string> normalize_version_output(std::string_view stdout_bytes) {
  if (stdout_bytes.empty()) return std::nullopt;
  const std::string decoded = utf8_lossy(stdout_bytes);
  const std::string_view line = trim_unicode_whitespace(first_line(decoded));
  const auto non_empty = [](std::string_view s) -> std::optional<std::string> {
    if (s.empty()) return std::nullopt;
    return std::string(s);
  };
  if (!line.empty() && line.front() == 'v') return non_empty(line.substr(1));
  if (line.size() >= 7 && line.substr(0, 7) == "Python ") return non_empty(line.substr(7));
  if (const std::size_t at = line.find("version "); at != std::string_view::npos) {
    return non_empty(trim_unicode_whitespace(line.substr(at + 8)));
  }
  return non_empty(line);
}

std::optional<std::string> probe_version(const std::string& program, const std::string& argument,
                                         std::chrono::milliseconds limit) {
  const Result<platform::Captured> run = run_version_command(program, argument, limit);
  // The exit code plays no part here, unlike in judge_verification: what was printed decides.
  if (!run || run.value().timed_out || run.value().too_large) return std::nullopt;
  return normalize_version_output(run.value().out);
}

std::uint64_t read_version_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With n =
    // 1844674407370955161 a digit 5 still fits, reaching the 64-bit maximum, while a 6 gives 0.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

bool node_satisfied(const std::optional<std::string>& version) {
  return version && read_version_number(before(*version, '.')) >= 18;
}

// Compares numbers, not text, so "3.10" passes 3.9. A higher major passes whatever its minor, and
// an equal major with no dot fails: "4" passes 3.9, "3" does not.
bool major_minor_satisfied(const std::optional<std::string>& version, std::uint64_t major,
                           std::uint64_t minor) {
  if (!version) return false;
  const std::string_view v = *version;
  const std::size_t dot = v.find('.');
  const std::uint64_t first = read_version_number(v.substr(0, dot));
  if (first != major) return first > major;
  if (dot == std::string_view::npos) return false;
  return read_version_number(before(v.substr(dot + 1), '.')) >= minor;
}

std::vector<PrerequisiteCheck> check_prerequisites(std::chrono::milliseconds limit) {
  const Versions v = probe_all(limit);
  // The required text is only for display; the numbers passed beside it decide, so the two must be
  // changed together.
  return {
      {"Node.js", "18+", v.node, node_satisfied(v.node)},
      {"Python", "3.9+", v.python, major_minor_satisfied(v.python, 3, 9)},
      {"Git", "2.30+", v.git, major_minor_satisfied(v.git, 2, 30)},
  };
}

EnvInfo get_env_info(std::chrono::milliseconds limit) {
  const Versions v = probe_all(limit);
  return EnvInfo{kBuildOs, v.node, v.python, v.git};
}

// The order of the tests matters: a run that failed, timed out or flooded is settled before its
// exit code and output are read. On success the version is the trimmed first line as printed, not
// normalised, and a silent exit 0 counts as installed with no version.
Verification judge_verification(const Result<platform::Captured>& run,
                                std::chrono::milliseconds limit) {
  if (!run) return verify_result(false, std::nullopt, msg::kCommandFailed + run.error());
  const platform::Captured& c = run.value();
  if (c.timed_out) {
    return verify_result(false, std::nullopt,
                         msg::kCommandTimedOut + limit_text(limit),
                         true);
  }
  // Whatever such a program printed first is no answer to trust.
  if (c.too_large) {
    Verification flooded = verify_result(false, std::nullopt, std::string(msg::kCommandOutputTooLarge));
    flooded.output_too_large = true;
    return flooded;
  }
  const std::string out = utf8_lossy(c.out);
  if (c.exit_code != 0) {
    std::string error = "exit=" + std::to_string(c.exit_code);
    const std::string err = utf8_lossy(c.err);
    if (const std::string_view t = trim_unicode_whitespace(err); !t.empty()) {
      error += " | stderr: " + std::string(t);
    }
    if (const std::string_view t = trim_unicode_whitespace(out); !t.empty()) {
      error += " | stdout: " + std::string(t);
    }
    return verify_result(false, std::nullopt, error);
  }
  if (out.empty()) return verify_result(true, std::nullopt, std::nullopt);
  return verify_result(true, std::string(trim_unicode_whitespace(first_line(out))), std::nullopt);
}

Verification verify_install(const std::string& tool_id, std::chrono::milliseconds limit) {
  std::string binary, flag;
  {
    const ToolCatalog& catalog = tool_catalog();
    const ToolInfo* tool = find_tool(catalog, tool_id);
    if (tool == nullptr) return verify_result(false, std::nullopt, std::string(msg::kToolNotFound));
    binary = tool->cli_binary;
    flag = tool->version_flag;
  }
  return judge_verification(run_version_command(binary, flag, limit), limit);
}

namespace {

// A probe still unanswered after this long is waiting (on a network, a lock,
// a hang), not working, and gives its place to the next one.
constexpr std::chrono::milliseconds kWorkingGrace{1000};

// Runs the jobs side by side, at most one per core (two at least) working at
// a time: the tools' --version are mostly Node.js starts, and five of them on
// a two-core machine only slow each other down. A job past kWorkingGrace no
// longer counts, so a hanging tool holds the others back by the grace alone
// and every answer still comes within about one time limit.
void run_bounded_by_cores(const std::vector<std::function<void()>>& jobs) {
  // hardware_concurrency may return 0 when the count is unknown; the minimum of two covers that as
  // well.
  const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
  using Clock = std::chrono::steady_clock;
  std::mutex m;
  std::condition_variable changed;
  std::vector<Clock::time_point> started(jobs.size());
  std::vector<bool> done(jobs.size(), false);
  std::vector<std::thread> threads;
  // With the room reserved, emplace_back never has to move threads already running, and what it
  // can throw comes from starting the new one.
  threads.reserve(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    {
      std::unique_lock lock(m);
      while (true) {
        const auto now = Clock::now();
        std::size_t working = 0;
        auto next_free = Clock::time_point::max();
        for (std::size_t j = 0; j < i; ++j) {
          // Every job before i has its start time by now, as jobs are started in order.
          if (done[j] || now - started[j] >= kWorkingGrace) continue;
          ++working;
          next_free = std::min(next_free, started[j] + kWorkingGrace);
        }
        if (working < cores) break;
        // Wakes when a job finishes or the oldest working one outlives its grace, then counts
        // again. With two cores and jobs started at 0 and 100 ms, the third starts at 1000 ms at
        // the latest. At least two jobs are working here, so next_free is a real time.
        changed.wait_until(lock, next_free);
      }
      started[i] = Clock::now();
    }
    const auto run = [&, i] {
      jobs[i]();
      // The lock also protects neighbouring entries, because vector<bool> packs several flags into
      // one word. It is taken only after the job, so jobs overlap.
      std::lock_guard lock(m);
      done[i] = true;
      changed.notify_all();
    };
    try {
      threads.emplace_back(run);
    } catch (const std::system_error&) {
      // The starting block has released the mutex by now; held here, it would deadlock with the
      // lock inside run.
      run();  // no thread to be had: it runs here
    }
  }
  // The threads use this function's locals by reference, so all must end before it returns.
  for (std::thread& t : threads) t.join();
}

}  // namespace

std::vector<std::pair<std::string, Verification>> verify_all_tools(
    std::chrono::milliseconds limit) {
  const ToolCatalog& catalog = tool_catalog();
  // Sized up front and never grown, so each job can write its own slot without a lock and the
  // order stays the catalog's.
  std::vector<std::pair<std::string, Verification>> results(catalog.size());
  // One hanging tool must not hold the others back: the answer comes within
  // about one time limit.
  std::vector<std::function<void()>> jobs;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    results[i].first = catalog[i].id;
    jobs.emplace_back(
        [&results, i, limit] { results[i].second = verify_install(results[i].first, limit); });
  }
  run_bounded_by_cores(jobs);
  return results;
}

}  // namespace orvanta
