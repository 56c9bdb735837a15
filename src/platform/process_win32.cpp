// Windows children: created suspended, put into a job object of their own and
// only then resumed, so that a cancel can end the shell together with every
// installer it started. The job is not set to kill on close: tasks go on
// running when the application exits.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <thread>

#include "base/messages.hpp"
#include "platform/process_win32.hpp"

namespace orvanta::platform {
namespace {

// Owns one kernel handle.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (valid()) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

std::intptr_t to_int(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }
HANDLE to_handle(std::intptr_t v) { return reinterpret_cast<HANDLE>(v); }
constexpr std::intptr_t kNone = -1;

void close_native(std::intptr_t& h) {
  if (h != kNone && h != 0) ::CloseHandle(to_handle(h));
  h = kNone;
}

int os_error() { return static_cast<int>(::GetLastError()); }

int system_terminate_job(void* job, unsigned code) { return ::TerminateJobObject(job, code); }
int system_terminate_process(void* process, unsigned code) {
  return ::TerminateProcess(process, code);
}
std::atomic<TerminateFunction> g_terminate_job{&system_terminate_job};
std::atomic<TerminateFunction> g_terminate_process{&system_terminate_process};

std::wstring ascii_lower(std::wstring_view text) {
  std::wstring lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c; });
  return lower;
}

bool ends_with_exe(std::wstring_view name) {
  return name.size() >= 4 && ascii_lower(name.substr(name.size() - 4)) == L".exe";
}

// The command interpreter, named with or without a folder and ".exe".
bool is_cmd(std::wstring_view program) {
  const std::size_t slash = program.find_last_of(L"\\/");
  const std::size_t start = slash == std::wstring_view::npos ? 0 : slash + 1;
  const std::wstring name = ascii_lower(program.substr(start));
  return name == L"cmd" || name == L"cmd.exe";
}

bool is_command_switch(std::string_view arg) {
  return arg == "/c" || arg == "/C" || arg == "/k" || arg == "/K";
}

// One argument as the C runtime's parser reads it back: a quote is written
// as \" with the backslashes before it doubled; an argument that is empty or
// holds a blank is enclosed in quotes, with the backslashes at its end doubled.
void append_argument(std::wstring& line, const std::wstring& arg) {
  const bool quote = arg.empty() || arg.find_first_of(L" \t") != std::wstring::npos;
  if (quote) line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') line.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    line += c;
  }
  if (quote) {
    line.append(backslashes, L'\\');
    line += L'"';
  }
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Folders of a PATH value, in order; empty pieces name no folder.
void append_path_folders(std::vector<std::wstring>& folders, std::wstring_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (end > start) folders.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
}

std::wstring module_folder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

template <class Getter>
std::wstring system_folder(Getter get) {
  std::wstring path(MAX_PATH, L'\0');
  UINT n = get(path.data(), static_cast<UINT>(path.size()));
  if (n > path.size()) {
    path.resize(n);
    n = get(path.data(), static_cast<UINT>(path.size()));
  }
  path.resize(n <= path.size() ? n : 0);
  return path;
}

std::wstring own_path_variable() {
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(L"PATH", value.data(), size);
  value.resize(n < size ? n : 0);
  return value;
}

// The environment ordered by name as Windows wants the block: the table
// already holds its names in that order, one entry per variable.
std::wstring environment_block(const Environment& env) {
  std::wstring block;
  for (const auto& [name, value] : env) {
    block += to_wide(name);
    block += L'=';
    block += to_wide(value);
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

struct PipeEnds {
  Handle read;
  Handle write;  // inheritable: given to the child
};

Result<PipeEnds> make_pipe() {
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, nullptr, 0)) return Err{ErrorCode::IoError, os_error_text(os_error())};
  PipeEnds ends{Handle(r), Handle(w)};
  if (!::SetHandleInformation(w, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return Err{ErrorCode::IoError, os_error_text(os_error())};
  }
  return ends;
}

// The attribute list that limits inheritance to the child's own three
// handles: without it every handle another task made inheritable for its own
// child at that moment would leak into this one and hold its pipes open.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      error_ = os_error();
      return;
    }
    initialised_ = true;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      error_ = os_error();
    }
  }
  ~InheritOnly() {
    if (initialised_) ::DeleteProcThreadAttributeList(list());
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }
  int error() const { return error_; }

 private:
  std::vector<HANDLE> handles_;  // the list points into this
  std::vector<char> storage_;
  bool initialised_ = false;
  int error_ = 0;
};

}  // namespace

struct ProcessAccess {
  static ChildProcess make(HANDLE process, HANDLE job) {
    ChildProcess child;
    child.process_ = to_int(process);
    child.group_ = job != nullptr ? to_int(job) : kNone;
    return child;
  }
  static HANDLE process(const ChildProcess& child) { return to_handle(child.process_); }
};

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string from_wide(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system's texts end with CR LF, which must not split the message.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'\t')) {
    text.pop_back();
  }
  const std::string number = std::to_string(code);
  if (text.empty()) return "OS error " + number + " (os error " + number + ")";
  return from_wide(text) + " (os error " + number + ")";
}

std::wstring command_line(const std::string& program, const std::vector<std::string>& args) {
  const std::wstring wide_program = to_wide(program);
  std::wstring line = L"\"" + wide_program + L"\"";
  // cmd reads its command line itself, not through the C runtime's parser: a
  // backslash escapes no quote there, so the script would see \" as written.
  // It takes everything after /c as the command and, with /s, drops that
  // command's first and last quote and runs what is between them verbatim.
  const bool cmd = is_cmd(wide_program);
  for (std::size_t i = 0; i < args.size(); ++i) {
    line += L' ';
    if (cmd && i > 0 && is_command_switch(args[i - 1])) {
      line += L'"';
      for (std::size_t j = i; j < args.size(); ++j) {
        if (j > i) line += L' ';
        line += to_wide(args[j]);
      }
      line += L'"';
      break;
    }
    append_argument(line, to_wide(args[i]));
  }
  return line;
}

std::optional<std::wstring> find_program(const std::string& program, const Environment& child_env) {
  std::wstring name = to_wide(program);
  if (!ends_with_exe(name)) name += L".exe";
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    if (is_file(name)) return name;
    return std::nullopt;
  }
  std::vector<std::wstring> folders;
  if (const auto path = child_env.find("PATH"); path != child_env.end()) {
    append_path_folders(folders, to_wide(path->second));
  }
  folders.push_back(module_folder());
  folders.push_back(system_folder(::GetSystemDirectoryW));
  folders.push_back(system_folder(::GetWindowsDirectoryW));
  append_path_folders(folders, own_path_variable());
  for (std::wstring folder : folders) {
    if (folder.empty()) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    std::wstring candidate = folder + name;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

void set_terminate_functions_for_testing(TerminateFunction job, TerminateFunction process) {
  g_terminate_job = job != nullptr ? job : &system_terminate_job;
  g_terminate_process = process != nullptr ? process : &system_terminate_process;
}

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

Result<std::size_t> Pipe::read(char* buffer, std::size_t size) {
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (::ReadFile(to_handle(handle_), buffer, want, &n, nullptr)) return static_cast<std::size_t>(n);
  const DWORD error = ::GetLastError();
  // Every holder of the write end has closed it: the end of the stream.
  if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
  return Err{ErrorCode::IoError, os_error_text(static_cast<int>(error))};
}

void Pipe::close() {
  if (handle_ != kInvalid) ::CloseHandle(to_handle(handle_));
  handle_ = kInvalid;
}

ChildProcess::~ChildProcess() {
  close_native(process_);
  close_native(group_);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(other.process_), group_(other.group_), exit_code_(other.exit_code_) {
  other.process_ = kNone;
  other.group_ = kNone;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    close_native(process_);
    close_native(group_);
    process_ = other.process_;
    group_ = other.group_;
    exit_code_ = other.exit_code_;
    other.process_ = kNone;
    other.group_ = kNone;
  }
  return *this;
}

std::int64_t ChildProcess::id() const {
  return process_ == kNone ? -1 : static_cast<std::int64_t>(::GetProcessId(to_handle(process_)));
}

ChildProcess::Poll ChildProcess::try_wait() {
  if (exit_code_) return Poll{State::Exited, *exit_code_, {}};
  switch (::WaitForSingleObject(to_handle(process_), 0)) {
    case WAIT_TIMEOUT:
      return Poll{State::Running, 0, {}};
    case WAIT_OBJECT_0: {
      DWORD code = 0;
      if (!::GetExitCodeProcess(to_handle(process_), &code)) {
        return Poll{State::Unreadable, 0, os_error_text(os_error())};
      }
      // The status is 32 bits read as signed: 0xC0000005 is -1073741819.
      exit_code_ = static_cast<std::int32_t>(code);
      return Poll{State::Exited, *exit_code_, {}};
    }
    default:
      return Poll{State::Unreadable, 0, os_error_text(os_error())};
  }
}

Status ChildProcess::terminate() {
  // Ending the job ends the installers the shell started as well.
  if (group_ != kNone && g_terminate_job.load()(to_handle(group_), 1)) return ok_status();
  if (g_terminate_process.load()(to_handle(process_), 1)) return ok_status();
  const int error = os_error();
  // Windows refuses to terminate a process that has already ended.
  if (error == ERROR_ACCESS_DENIED && try_wait().state != State::Unreadable) return ok_status();
  return Err{ErrorCode::IoError, os_error_text(error)};
}

Result<std::int32_t> ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (::WaitForSingleObject(to_handle(process_), INFINITE) == WAIT_FAILED) {
    return Err{ErrorCode::IoError, os_error_text(os_error())};
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(to_handle(process_), &code)) return Err{ErrorCode::IoError, os_error_text(os_error())};
  exit_code_ = static_cast<std::int32_t>(code);
  return *exit_code_;
}

Result<Spawned> spawn(const SpawnRequest& request) {
  const std::optional<std::wstring> path = find_program(request.program, request.env);
  if (!path) return Err{ErrorCode::ProgramNotFound, msg::kProgramNotFound};

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!null_in.valid()) return Err{ErrorCode::IoError, os_error_text(os_error())};
  auto out = make_pipe();
  if (!out) return out.err();
  auto err = make_pipe();
  if (!err) return err.err();

  InheritOnly inherit({null_in.get(), out.value().write.get(), err.value().write.get()});
  if (inherit.error() != 0) return Err{ErrorCode::IoError, os_error_text(inherit.error())};

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in.get();
  startup.StartupInfo.hStdOutput = out.value().write.get();
  startup.StartupInfo.hStdError = err.value().write.get();
  startup.lpAttributeList = inherit.list();

  std::wstring line = command_line(request.program, request.args);
  std::wstring block = environment_block(request.env);
  PROCESS_INFORMATION info{};
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                      EXTENDED_STARTUPINFO_PRESENT;
  const std::wstring folder = request.folder ? request.folder->wstring() : std::wstring();
  if (!::CreateProcessW(path->c_str(), line.data(), nullptr, nullptr, TRUE, flags, block.data(),
                        request.folder ? folder.c_str() : nullptr, &startup.StartupInfo, &info)) {
    return Err{ErrorCode::IoError, os_error_text(os_error())};
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);

  // Without a job (one cannot be made, or the system refuses a nested job)
  // the task still runs; a cancel then ends the shell alone.
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (job.valid() && !::AssignProcessToJobObject(job.get(), process.get())) job.reset();
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const int error = os_error();
    ::TerminateProcess(process.get(), 1);
    return Err{ErrorCode::IoError, os_error_text(error)};
  }
  // The child holds its own copies of the write ends from here on; ours must
  // go, or the readers would never see the end of the streams.
  out.value().write.reset();
  err.value().write.reset();
  return Spawned{ProcessAccess::make(process.release(), job.valid() ? job.release() : nullptr),
                 Pipe(to_int(out.value().read.release())),
                 Pipe(to_int(err.value().read.release()))};
}

Result<Captured> run_captured(const SpawnRequest& request, std::chrono::milliseconds limit,
                              std::size_t max_output) {
  auto spawned = spawn(request);
  if (!spawned) return spawned.err();
  Spawned& s = spawned.value();
  Captured captured{0, {}, {}, false, false};
  // Both readers count into one total; the first to pass the bound ends the
  // child's job, which ends the other reader's stream too.
  std::atomic<std::size_t> total{0};
  std::atomic<bool> too_large{false};
  ChildProcess& child = s.process;
  const auto drain = [&total, &too_large, &child, max_output](Pipe& pipe, std::string& sink) {
    char buffer[8192];
    while (true) {
      auto n = pipe.read(buffer, sizeof buffer);
      if (!n || n.value() == 0) break;
      if (too_large.load()) continue;  // read on to the end, keep nothing more
      sink.append(buffer, n.value());
      if (total.fetch_add(n.value()) + n.value() > max_output) {
        too_large.store(true);
        (void)child.terminate();
      }
    }
    pipe.close();
  };
  // Anonymous pipes cannot be waited on together, and reading one to its end
  // first would deadlock on a child that fills the other: one thread each.
  std::thread out_reader(drain, std::ref(s.out), std::ref(captured.out));
  std::thread err_reader(drain, std::ref(s.err), std::ref(captured.err));
  const DWORD ms = static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1));
  captured.timed_out = ::WaitForSingleObject(ProcessAccess::process(s.process), ms) == WAIT_TIMEOUT;
  captured.too_large = too_large.load();
  if (captured.too_large) captured.timed_out = false;
  // Ending the job ends whatever the child left running (which would hold the
  // pipes open), so the readers reach the end of what was written.
  (void)s.process.terminate();
  out_reader.join();
  err_reader.join();
  auto code = s.process.wait();
  if (!code) return code.err();
  captured.exit_code = code.value();
  return captured;
}

std::optional<SpawnRequest> shell_request(const std::string& shell, const std::string& script) {
  if (shell == "pwsh") {
    return SpawnRequest{"powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script},
                        build_environment()};
  }
  // /d: no AutoRun command of the user's registry runs before the script.
  if (shell == "cmd") return SpawnRequest{"cmd", {"/d", "/s", "/c", script}, build_environment()};
  return std::nullopt;
}

SpawnRequest probe_request(const std::string& program, const std::string& argument) {
  return command_request(program, {argument});
}

// Under cmd, so that the shims npm writes (name.cmd) run as they do in a
// terminal.
SpawnRequest command_request(const std::string& program, std::vector<std::string> arguments) {
  std::vector<std::string> args{"/d", "/s", "/c", program};
  for (std::string& a : arguments) args.push_back(std::move(a));
  return SpawnRequest{"cmd", std::move(args), build_environment()};
}

std::vector<std::filesystem::path> command_files(const std::string& name, const Environment& env) {
  std::vector<std::wstring> folders;
  if (const auto path = env.find("PATH"); path != env.end()) {
    append_path_folders(folders, to_wide(path->second));
  }
  std::vector<std::wstring> extensions;
  const auto pathext = env.find("PATHEXT");
  append_path_folders(extensions, to_wide(pathext != env.end() ? pathext->second
                                                               : ".COM;.EXE;.BAT;.CMD"));
  std::vector<std::filesystem::path> found;
  for (std::wstring folder : folders) {
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    for (const std::wstring& extension : extensions) {
      const std::filesystem::path candidate(folder + to_wide(name) + extension);
      if (!is_file(candidate.wstring())) continue;
      if (std::find(found.begin(), found.end(), candidate) == found.end()) found.push_back(candidate);
    }
  }
  return found;
}

std::optional<std::filesystem::path> locate_command(const std::string& name,
                                                    const Environment& env) {
  const std::vector<std::filesystem::path> files = command_files(name, env);
  if (files.empty()) return std::nullopt;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(files.front(), error);
  return error ? files.front() : resolved;
}

}  // namespace orvanta::platform
