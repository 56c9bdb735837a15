#include "platform/login_shell_posix.hpp"

#include <pwd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/process.hpp"

namespace orvanta::platform {
namespace {

using namespace std::string_view_literals;
constexpr std::string_view kBegin = "\0ORVANTA-ENV-BEGIN\0"sv;

// The same text for sh, bash, zsh and fish: each has printf built in, which
// reads \0 in its format itself (single quotes keep it from every shell's
// own escapes), and env takes the shell's place, so the reading costs one
// program after the shell. What the shell's start-up printed comes before
// the mark; env ends every entry with \0, so an entry cut short shows.
constexpr const char* kPrintEnvironment = "printf '\\0ORVANTA-ENV-BEGIN\\0'; exec /usr/bin/env -0";

std::string lookup(const Environment& env, const char* name) {
  const auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

std::optional<Environment> parse(std::string_view out, std::string* why) {
  const std::size_t begin = out.find(kBegin);
  if (begin == std::string_view::npos || out.back() != '\0') {
    *why = "its output held no environment";
    return std::nullopt;
  }
  std::string_view body = out.substr(begin + kBegin.size());
  Environment env;
  while (!body.empty()) {
    const std::size_t nul = body.find('\0');
    const std::string_view entry = body.substr(0, nul);
    const std::size_t eq = entry.find('=');
    if (eq != std::string_view::npos && eq > 0) {
      env.insert_or_assign(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    if (nul == std::string_view::npos) break;
    body.remove_prefix(nul + 1);
  }
  if (env.empty()) {
    *why = "its environment was empty";
    return std::nullopt;
  }
  return env;
}

// One reading at a time; calls that arrive while one runs wait for the next,
// which starts after them and serves them all.
class Refresher {
 public:
  void refresh() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++wanted_;
    while (done_ < ticket) {
      if (running_) {
        changed_.wait(lock);
        continue;
      }
      running_ = true;
      const std::uint64_t serving = wanted_;
      lock.unlock();
      std::optional<Environment> env = read_now();
      lock.lock();
      if (env) latest_ = std::move(env);
      done_ = serving;
      running_ = false;
      changed_.notify_all();
    }
  }

  std::optional<Environment> latest() {
    std::lock_guard lock(mutex_);
    return latest_;
  }

 private:
  static std::optional<Environment> read_now() {
    const Environment process_env = read_process_environment();
    const std::string shell = login_shell(process_env);
    std::string why;
    auto env = read_login_environment(shell, process_env, kLoginShellTimeLimit, &why);
    if (!env) {
      std::fprintf(stderr, "orvanta: the environment of the login shell %s was not read (%s); "
                           "using the environment the app was started with\n",
                   shell.c_str(), why.c_str());
      return env;
    }
    // Only what the login shell set or changed is kept: a variable it merely
    // inherited would otherwise hold its value of the time of reading over a
    // newer one of this process.
    Environment changes;
    for (auto& [name, value] : *env) {
      const auto before = process_env.find(name);
      if (name == "PATH") {
        std::string added = path_entries_not_in(value, lookup(process_env, "PATH"), kPosixPathRules);
        if (!added.empty()) {
          changes[name] = std::move(added);
        }
      } else if (before == process_env.end() || before->second != value) {
        changes[name] = std::move(value);
      }
    }
    return changes;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t wanted_ = 0, done_ = 0;  // guarded by mutex_
  bool running_ = false;                 // guarded by mutex_
  std::optional<Environment> latest_;    // guarded by mutex_
};

Refresher& refresher() {
  static Refresher* r = new Refresher;  // used by task threads until the process ends
  return *r;
}

}  // namespace

std::string login_shell(const Environment& process_env) {
  if (std::string shell = lookup(process_env, "SHELL"); !shell.empty()) return shell;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_shell != nullptr &&
                                                  pw->pw_shell[0] != '\0') {
    return pw->pw_shell;
  }
  return "bash";
}

std::optional<Environment> read_login_environment(const std::string& shell,
                                                  const Environment& process_env,
                                                  std::chrono::milliseconds limit,
                                                  std::string* why) {
  SpawnRequest request{shell, {"-l", "-i", "-c", kPrintEnvironment}, process_env, true};
  Result<Captured> run = run_captured(request, limit);
  if (!run) {
    *why = run.error();
    return std::nullopt;
  }
  const Captured& c = run.value();
  if (c.timed_out) {
    *why = "it did not finish within " + std::to_string(limit.count() / 1000) + " s";
    return std::nullopt;
  }
  if (c.exit_code != 0) {
    *why = "it exited with code " + std::to_string(c.exit_code);
    return std::nullopt;
  }
  return parse(c.out, why);
}

void overlay_login_environment(Environment& env, const Environment& login) {
  for (const auto& [name, value] : login) {
    if (name == "_" || name == "SHLVL" || name == "PWD" || name == "OLDPWD") continue;
    if (name == "PATH") {
      env["PATH"] = merge_path(lookup(env, "PATH"), value, kPosixPathRules);
    } else {
      env[name] = value;
    }
  }
}

std::optional<Environment> latest_login_environment() { return refresher().latest(); }

void refresh_user_environment() { refresher().refresh(); }

}  // namespace orvanta::platform
