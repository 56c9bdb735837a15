// A stand-in child for the Windows tests. With one of its verbs first it does
// that; with anything else (as when it is copied as powershell.exe) it prints
// the arguments it received, program name included, as one JSON array on
// standard output: the other end of the command-line round trip. Copied as
// cmd.exe it prints its command line as one JSON string instead, since cmd
// takes its line as one text and parses it itself. Copied as curl.exe it is a
// curl without network: it says the host of its last argument could not be
// resolved and ends with curl's exit code 6 (a program, not a command script,
// so that cmd's "&&" stops after it under Wine as on Windows).
//
//   orvtool exit CODE            ends with CODE (decimal, or hex with 0x)
//   orvtool say OUT ERR CODE     OUT and ERR as lines on the two streams, then CODE
//   orvtool flood BYTES          BYTES bytes on each stream, interleaved
//   orvtool hex HEX              the bytes HEX stands for, on standard output
//   orvtool pid-then-sleep MS    its process id as one line, then sleeps MS ms
//   orvtool read-stdin           reads standard input to its end, says how much came
//   orvtool env                  its environment block's entries, in block order, as JSON
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::string utf8(const wchar_t* w) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void put(DWORD stream, const std::string& bytes) {
  const HANDLE h = ::GetStdHandle(stream);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!::WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr)) {
      return;
    }
    done += n;
  }
}

unsigned long number(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 0); }

// Whether this copy runs under that file name.
bool named(const wchar_t* file) {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, n);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  return ::CompareStringOrdinal(name.c_str(), -1, file, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

int main() {
  if (named(L"cmd.exe")) {
    put(STD_OUTPUT_HANDLE, nlohmann::json(utf8(::GetCommandLineW())).dump() + "\n");
    return 0;
  }
  int argc = 0;
  wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(utf8(wargv[i]));
  ::LocalFree(wargv);

  if (named(L"curl.exe")) {
    put(STD_ERROR_HANDLE, "curl: (6) Could not resolve host: " + argv.back() + "\n");
    return 6;
  }
  const std::string verb = argv.size() > 1 ? argv[1] : "";
  if (verb == "exit" && argv.size() == 3) ::ExitProcess(number(argv[2]));
  if (verb == "say" && argv.size() == 5) {
    put(STD_OUTPUT_HANDLE, argv[2] + "\n");
    put(STD_ERROR_HANDLE, argv[3] + "\n");
    ::ExitProcess(number(argv[4]));
  }
  if (verb == "flood" && argv.size() == 3) {
    const std::string chunk(4096, 'x');
    for (unsigned long left = number(argv[2]); left > 0;) {
      const std::size_t n = left < chunk.size() ? left : chunk.size();
      put(STD_OUTPUT_HANDLE, chunk.substr(0, n));
      put(STD_ERROR_HANDLE, chunk.substr(0, n));
      left -= n;
    }
    return 0;
  }
  if (verb == "hex" && argv.size() == 3) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < argv[2].size(); i += 2) {
      bytes += static_cast<char>(std::strtoul(argv[2].substr(i, 2).c_str(), nullptr, 16));
    }
    put(STD_OUTPUT_HANDLE, bytes);
    return 0;
  }
  if (verb == "pid-then-sleep" && argv.size() == 3) {
    put(STD_OUTPUT_HANDLE, std::to_string(::GetCurrentProcessId()) + "\n");
    ::Sleep(number(argv[2]));
    return 0;
  }
  if (verb == "read-stdin") {
    char buffer[4096];
    DWORD n = 0;
    unsigned long total = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
      total += n;
    }
    put(STD_OUTPUT_HANDLE, std::to_string(total) + " bytes then end of input\n");
    return 0;
  }
  if (verb == "env") {
    nlohmann::json entries = nlohmann::json::array();
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) entries.push_back(utf8(p));
    ::FreeEnvironmentStringsW(block);
    put(STD_OUTPUT_HANDLE, entries.dump() + "\n");
    return 0;
  }
  put(STD_OUTPUT_HANDLE, nlohmann::json(argv).dump() + "\n");
  return 0;
}
