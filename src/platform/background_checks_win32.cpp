#include <windows.h>

#include <chrono>
#include <string>

#include "platform/background_checks.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace orvanta::platform {
namespace {

constexpr const char* kTask = "Orvanta\\Update check";
constexpr std::chrono::seconds kSchtasksLimit{30};

std::string last_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const std::size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

Result<Captured> schtasks(std::vector<std::string> args) {
  return run_captured(command_request("schtasks", std::move(args)), kSchtasksLimit);
}

std::string xml_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Daily, caught up when the machine was off at its time (as systemd's
// Persistent=), an hour's random delay, only while the user is logged on, so
// the notice reaches their desktop.
std::string task_xml(bool at_login) {
  const std::string trigger =
      at_login ? "<LogonTrigger><Enabled>true</Enabled><Delay>PT1M</Delay></LogonTrigger>"
               : "<CalendarTrigger><StartBoundary>2026-01-01T12:00:00</StartBoundary><Enabled>true</Enabled>"
                 "<RandomDelay>PT1H</RandomDelay><ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>"
                 "</CalendarTrigger>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
         "<RegistrationInfo><Description>Checks whether the AI coding tools have updates</Description>"
         "</RegistrationInfo><Triggers>" + trigger + "</Triggers>"
         "<Principals><Principal id=\"Author\"><LogonType>InteractiveToken</LogonType>"
         "<RunLevel>LeastPrivilege</RunLevel></Principal></Principals>"
         "<Settings><StartWhenAvailable>true</StartWhenAvailable>"
         "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"
         "<ExecutionTimeLimit>PT2H</ExecutionTimeLimit><Enabled>true</Enabled></Settings>"
         "<Actions Context=\"Author\"><Exec><Command>" + xml_text(check_program().string()) +
         "</Command><Arguments>check --notify --apply</Arguments></Exec></Actions></Task>\r\n";
}

Status failed_with(const Captured& c) {
  return Err{ErrorCode::ScheduleFailed, "schtasks failed with exit code " + std::to_string(c.exit_code) + ": " +
                                            last_line(c.err.empty() ? c.out : c.err)};
}

}  // namespace

std::filesystem::path check_program() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "orvanta-cli.exe";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path() / L"orvanta-cli.exe";
}

BackgroundChecks read_background_checks() {
  BackgroundChecks state;
  const Result<Captured> asked = schtasks({"/Query", "/TN", kTask, "/XML"});
  if (!asked) {
    state.unavailable_reason = "The task scheduler cannot be reached: " + asked.error();
    return state;
  }
  state.daily_available = true;
  if (asked.value().exit_code != 0) return state;
  state.enabled = true;
  state.how = asked.value().out.find("LogonTrigger") != std::string::npos ? "at_login" : "daily";
  return state;
}

Result<BackgroundChecks> change_background_checks(bool on, bool at_login) {
  const BackgroundChecks before = read_background_checks();
  if (!before.daily_available) return Err{ErrorCode::NoScheduler, before.unavailable_reason};
  if (on) {
    const std::filesystem::path file =
        state_folder() / (std::string("update-check-task-") + std::to_string(::GetCurrentProcessId()) + ".xml");
    if (Status written = write_file_atomically(file, task_xml(at_login)); !written) {
      return Err{ErrorCode::ScheduleFailed, written.error()};
    }
    const Result<Captured> made = schtasks({"/Create", "/F", "/TN", kTask, "/XML", file.string()});
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (!made) return Err{ErrorCode::ScheduleFailed, "schtasks: " + made.error()};
    if (made.value().exit_code != 0) return failed_with(made.value()).err();
  } else if (before.enabled) {
    const Result<Captured> removed = schtasks({"/Delete", "/F", "/TN", kTask});
    if (!removed) return Err{ErrorCode::ScheduleFailed, "schtasks: " + removed.error()};
    if (removed.value().exit_code != 0) return failed_with(removed.value()).err();
  }
  BackgroundChecks now = read_background_checks();
  if (now.enabled != on) {
    return Err{ErrorCode::ScheduleFailed, on ? "schtasks reported success, but the task is not scheduled"
                                             : "schtasks reported success, but the task is still scheduled"};
  }
  return now;
}

}  // namespace orvanta::platform
