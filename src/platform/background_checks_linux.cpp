/*
 * Switches the background update check on or off and reports which way it runs: a systemd user
 * timer for the daily check, or a desktop autostart entry for the one at login. Nothing is
 * remembered here; the state is read each time from systemctl and from the entry's presence on
 * disk. A change first asks for the timer's state, then acts, then reads everything again and
 * succeeds only if that reading agrees.
 */
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "platform/background_checks.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace orvanta::platform {
namespace {

// Installed in the orvanta-cli package's user units; off until turned on.
constexpr const char* kTimer = "orvanta-check.timer";
constexpr std::chrono::seconds kSystemctlLimit{30};
constexpr const char* kNoUserSystemd =
    "No user systemd is running here: the daily check cannot be scheduled";

// Trailing line ends and spaces go first, or output ending in a newline would give an empty last
// line. "a\nb\n" gives "b"; blank output gives an empty string, which timer_state relies on.
std::string last_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  const std::size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

Result<Captured> systemctl(std::vector<std::string> args) {
  // Put ahead of the verb so that the user's own manager is asked, not the system-wide one.
  args.insert(args.begin(), "--user");
  return run_captured(command_request("systemctl", std::move(args)), kSystemctlLimit);
}

std::filesystem::path autostart_entry() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and HOME is used instead. With neither usable the path
  // is empty, which callers must test before touching the disk.
  if (xdg != nullptr && xdg[0] == '/')
    return std::filesystem::path(xdg) / "autostart" / "orvanta-check.desktop";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::filesystem::path(home) / ".config" / "autostart" / "orvanta-check.desktop";
}

// A value of the desktop entry's Exec key: quoted, with the characters the
// format reserves inside quotes escaped, so a folder's name is never read
// as more arguments or a field code.
std::string exec_argument(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // A "$" is written with two backslashes before it: the entry's string format reduces them to
    // one, and that one escapes the "$" inside the quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// `reason` is filled exactly when `available` is false, and `enabled` can be true only when
// `available` is.
struct TimerState {
  bool available = false;
  bool enabled = false;
  std::string reason;
};

TimerState timer_state() {
  const Result<Captured> asked = systemctl({"is-enabled", kTimer});
  if (!asked)
    return {false, false,
            asked.code() == ErrorCode::ProgramNotFound ? kNoUserSystemd
                                                       : "systemctl: " + asked.error()};
  // The printed word decides, not the exit code, because is-enabled exits non-zero for a disabled
  // timer. "disabled" therefore means available but off.
  const std::string state = last_line(asked.value().out);
  // is-enabled names a state whenever the manager knows the unit; without a
  // manager, or without the unit, it names none.
  if (state.empty()) {
    const std::string why = last_line(asked.value().err);
    if (why.find("No such file") != std::string::npos ||
        why.find("not found") != std::string::npos) {
      return {false, false,
              "The daily check's timer is not installed: install the orvanta-cli package"};
    }
    return {false, false, kNoUserSystemd};
  }
  return {true, state == "enabled", ""};
}

// A systemctl change that ran and said yes, or why not.
Status changed_by(const Result<Captured>& ran) {
  if (!ran) return Err{ErrorCode::ScheduleFailed, "systemctl: " + ran.error()};
  if (ran.value().exit_code == 0) return ok_status();
  return Err{ErrorCode::ScheduleFailed, "systemctl failed with exit code " +
                                            std::to_string(ran.value().exit_code) + ": " +
                                            last_line(ran.value().err)};
}

// Exec receives the program path as found now, so if orvanta-cli moves later the entry has to be
// written again.
Status write_autostart(const std::filesystem::path& entry) {
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Orvanta update check\n"
      "Name[zh_CN]=Orvanta 更新检查\n"
      "Comment=Checks once at login whether the AI coding tools have updates\n"
      "Comment[zh_CN]=登录时检查一次 AI 编程工具是否有更新\n"
      "Exec=" +
      exec_argument(check_program().string()) +
      " check --notify --apply\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-Delay=60\n";
  const Status written = write_file_atomically(entry, text);
  if (!written)
    return Err{ErrorCode::ScheduleFailed,
               "The autostart entry could not be written: " + written.error()};
  return ok_status();
}

}  // namespace

std::filesystem::path check_program() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The copy beside this executable is preferred, so both come from the same installation. The
  // bare name is the last resort and leaves the search to whoever runs it.
  if (!ec) {
    const std::filesystem::path beside = self.parent_path() / "orvanta-cli";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  if (auto found = locate_command("orvanta-cli", build_environment())) return *found;
  return "orvanta-cli";
}

BackgroundChecks read_background_checks() {
  const TimerState timer = timer_state();
  BackgroundChecks state;
  state.daily_available = timer.available;
  state.unavailable_reason = timer.reason;
  std::error_code ec;
  const std::filesystem::path entry = autostart_entry();
  // A failed existence test counts as no entry, since `ec` keeps it from throwing.
  const bool at_login = !entry.empty() && std::filesystem::exists(entry, ec);
  state.enabled = timer.enabled || at_login;
  // When both ways are on, "daily" is reported.
  state.how = timer.enabled ? "daily" : at_login ? "at_login" : "";
  return state;
}

Result<BackgroundChecks> change_background_checks(bool on, bool at_login) {
  const TimerState timer = timer_state();
  const std::filesystem::path entry = autostart_entry();
  std::error_code ec;
  if (on && at_login) {
    if (entry.empty())
      return Err{ErrorCode::ScheduleFailed,
                 "The autostart entry could not be written: no home folder"};
    // The timer is left as it was, which is why the check at the end also accepts "daily" for this
    // request.
    if (Status written = write_autostart(entry); !written) return written.err();
  } else if (on) {
    if (!timer.available) return Err{ErrorCode::NoScheduler, timer.reason};
    // `--now` starts the timer at once as well as enabling it for later sessions. The login entry
    // is removed only after this succeeds, so a refusal leaves an existing login check in place.
    if (Status enabled = changed_by(systemctl({"enable", "--now", kTimer})); !enabled)
      return enabled.err();
    // One way at a time: the daily check covers the login one.
    if (!entry.empty()) std::filesystem::remove(entry, ec);
  } else {
    // Without a usable timer there is nothing to disable, and trying would fail before the login
    // entry could be removed.
    if (timer.available) {
      if (Status disabled = changed_by(systemctl({"disable", "--now", kTimer})); !disabled)
        return disabled.err();
    }
    // remove returns false without an error when the entry was already absent, so turning the
    // checks off twice succeeds.
    if (!entry.empty() && !std::filesystem::remove(entry, ec) && ec) {
      return Err{ErrorCode::ScheduleFailed,
                 "The autostart entry could not be removed: " + ec.message()};
    }
  }
  BackgroundChecks now = read_background_checks();
  const bool expected = on && at_login ? now.how == "at_login" || now.how == "daily"
                        : on           ? now.how == "daily"
                                       : !now.enabled;
  if (!expected) {
    return Err{ErrorCode::ScheduleFailed,
               on ? "systemctl reported success, but the daily check's timer is still not enabled"
                  : "systemctl reported success, but the daily check's timer is still enabled"};
  }
  return now;
}

}  // namespace orvanta::platform
