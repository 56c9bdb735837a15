/*
 * Registers, removes and reports one Task Scheduler task that runs the command-line program beside
 * this executable. Reading and changing both open COM, connect to the scheduler and hold its
 * interfaces in Ref objects, declared after the ComScope so that they are released before COM
 * closes. The task is defined by one XML text, and reading searches the registered XML for its
 * logon trigger to tell "at_login" from "daily". A change ends by reading the state again and
 * comparing it with what was asked.
 */
#include <taskschd.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include <chrono>
#include <string>

#include "platform/background_checks.hpp"
#include "platform/process.hpp"

namespace orvanta::platform {
namespace {

// The task's folder and name in the Task Scheduler's library.
constexpr const wchar_t* kFolder = L"\\Orvanta";
constexpr const wchar_t* kTaskName = L"Update check";

// The scheduler's own codes have no system text.
std::string hresult_text(HRESULT hr) {
  if (hr == SCHED_E_SERVICE_NOT_RUNNING) return "the Task Scheduler service is not running";
  // A Win32 error wrapped in an HRESULT keeps its code in the low 16 bits: 0x80070005 gives 5,
  // access denied.
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return os_error_text(HRESULT_CODE(hr));
  char code[32];
  std::snprintf(code, sizeof code, "error 0x%08lX", static_cast<unsigned long>(hr));
  return code;
}

// COM on this thread for as long as it lives; a thread that already has it
// in another model keeps it.
struct ComScope {
  HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComScope() {
    // S_FALSE, for a thread already in this model, counts as success and needs its own
    // CoUninitialize. A refused change of model took no reference, so there is nothing to give
    // back.
    if (SUCCEEDED(hr)) ::CoUninitialize();
  }
};

// Owns one COM reference. Copying is deleted because two owners would release it twice. Pass &p as
// an output only while p is null: a pointer already there would be overwritten without its
// Release.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p != nullptr) p->Release();
  }
  T* operator->() const { return p; }
};

// Used as a temporary inside a call, the string lives until the whole call expression ends, so the
// scheduler can read b throughout.
struct Bstr {
  BSTR b;
  explicit Bstr(const std::wstring& text) : b(::SysAllocString(text.c_str())) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(b); }
};

VARIANT empty_variant() {
  VARIANT v;
  ::VariantInit(&v);
  return v;
}

// The Task Scheduler of this user's session.
Status connect(Ref<ITaskService>& service) {
  HRESULT hr = ::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskService, reinterpret_cast<void**>(&service.p));
  if (FAILED(hr))
    return Err{ErrorCode::NoScheduler, "The task scheduler cannot be reached: " + hresult_text(hr)};
  // Four empty variants mean the local machine and the current user's own credentials.
  hr = service->Connect(empty_variant(), empty_variant(), empty_variant(), empty_variant());
  if (FAILED(hr))
    return Err{ErrorCode::NoScheduler, "The task scheduler cannot be reached: " + hresult_text(hr)};
  return ok_status();
}

// The first call measures and the second fills. The length is passed explicitly, so no terminating
// zero is counted: the two bytes of "é" give n = 1. Empty text gives n = 0 and an empty result.
std::wstring wide(const std::string& utf8) {
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Lets a path stand inside an XML element: the ampersand in C:\R&D would otherwise begin an entity
// and make the task's definition malformed.
std::string xml_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Daily, caught up when the machine was off at its time (as systemd's
// Persistent=), an hour's random delay, only while the user is logged on, so
// the notice reaches their desktop.
std::string task_xml(bool at_login) {
  // The logon trigger waits one minute after logon. For the daily one the start boundary sets the
  // time of day, noon local time, so with the random delay a run falls between 12:00 and 13:00.
  const std::string trigger =
      at_login ? "<LogonTrigger><Enabled>true</Enabled><Delay>PT1M</Delay></LogonTrigger>"
               : "<CalendarTrigger><StartBoundary>2026-01-01T12:00:00</"
                 "StartBoundary><Enabled>true</Enabled>"
                 "<RandomDelay>PT1H</RandomDelay><ScheduleByDay><DaysInterval>1</DaysInterval></"
                 "ScheduleByDay>"
                 "</CalendarTrigger>";
  // The Context of the actions must equal the id of the principal, here "Author", or the command
  // is not tied to the logon type and run level given there. A run that lasts over two hours is
  // stopped.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
         "<RegistrationInfo><Description>Checks whether the AI coding tools have "
         "updates</Description>"
         "</RegistrationInfo><Triggers>" +
         trigger +
         "</Triggers>"
         "<Principals><Principal id=\"Author\"><LogonType>InteractiveToken</LogonType>"
         "<RunLevel>LeastPrivilege</RunLevel></Principal></Principals>"
         "<Settings><StartWhenAvailable>true</StartWhenAvailable>"
         "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"
         "<ExecutionTimeLimit>PT2H</ExecutionTimeLimit><Enabled>true</Enabled></Settings>"
         "<Actions Context=\"Author\"><Exec><Command>" +
         xml_text(check_program().string()) +
         "</Command><Arguments>check --notify --apply</Arguments></Exec></Actions></Task>\r\n";
}

}  // namespace

// A truncated path returns the buffer's full size, so n equal to the size means try again with
// double the room. A path of 300 characters fills the first 260, then fits in 520 and is cut to
// 300.
std::filesystem::path check_program() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // Without the executable's own path there is no folder to start from, so the bare file name is
    // returned.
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
  ComScope com;
  Ref<ITaskService> service;
  if (Status connected = connect(service); !connected) {
    state.unavailable_reason = connected.error();
    return state;
  }
  state.daily_available = true;
  Ref<ITaskFolder> folder;
  Ref<IRegisteredTask> task;
  // The order matters: folder is null when GetFolder fails, and the short circuit keeps GetTask
  // from being called through it. A missing folder or task leaves enabled as it was, with the
  // scheduler still marked available.
  if (FAILED(service->GetFolder(Bstr(kFolder).b, &folder.p)) ||
      FAILED(folder->GetTask(Bstr(kTaskName).b, &task.p))) {
    return state;
  }
  state.enabled = true;
  BSTR xml = nullptr;
  // XML that cannot be read counts as "daily". The pointer starts null, so freeing it is valid on
  // that path too.
  const bool at_login = SUCCEEDED(task->get_Xml(&xml)) && xml != nullptr &&
                        std::wcsstr(xml, L"LogonTrigger") != nullptr;
  ::SysFreeString(xml);
  state.how = at_login ? "at_login" : "daily";
  return state;
}

Result<BackgroundChecks> change_background_checks(bool on, bool at_login) {
  {
    // The inner block releases the interfaces and COM before the state is read back through a
    // connection of its own.
    ComScope com;
    Ref<ITaskService> service;
    if (Status connected = connect(service); !connected) return connected.err();
    Ref<ITaskFolder> root;
    HRESULT hr = service->GetFolder(Bstr(L"\\").b, &root.p);
    if (FAILED(hr))
      return Err{ErrorCode::ScheduleFailed,
                 "The task scheduler's library cannot be read: " + hresult_text(hr)};
    Ref<ITaskFolder> folder;
    if (on) {
      if (FAILED(service->GetFolder(Bstr(kFolder).b, &folder.p))) {
        hr = root->CreateFolder(Bstr(kFolder).b, empty_variant(), &folder.p);
        if (FAILED(hr))
          return Err{ErrorCode::ScheduleFailed,
                     "The scheduled task could not be created: " + hresult_text(hr)};
      }
      Ref<IRegisteredTask> task;
      // Create-or-update replaces an existing task of this name, so switching between daily and
      // logon needs no deletion first.
      hr = folder->RegisterTask(Bstr(kTaskName).b, Bstr(wide(task_xml(at_login))).b,
                                TASK_CREATE_OR_UPDATE, empty_variant(), empty_variant(),
                                TASK_LOGON_INTERACTIVE_TOKEN, empty_variant(), &task.p);
      if (FAILED(hr))
        return Err{ErrorCode::ScheduleFailed,
                   "The scheduled task could not be created: " + hresult_text(hr)};
    } else if (SUCCEEDED(service->GetFolder(Bstr(kFolder).b, &folder.p))) {
      hr = folder->DeleteTask(Bstr(kTaskName).b, 0);
      // A task that is already gone is the wanted result, so turning off twice succeeds. A missing
      // folder skips the deletion altogether, and an emptied folder is left in place.
      if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        return Err{ErrorCode::ScheduleFailed,
                   "The scheduled task could not be removed: " + hresult_text(hr)};
      }
    }
  }
  BackgroundChecks now = read_background_checks();
  // The trigger is compared only when turning on: asking for logon and reading back "daily" is a
  // failure, while after turning off only enabled counts.
  if (now.enabled != on || (on && now.how != (at_login ? "at_login" : "daily"))) {
    return Err{ErrorCode::ScheduleFailed,
               on ? "The task scheduler accepted the task, but it is not scheduled"
                  : "The task scheduler removed the task, but it is still scheduled"};
  }
  return now;
}

}  // namespace orvanta::platform
