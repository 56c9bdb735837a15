// The Windows pieces of spawn, each proven on its own by the Windows suite.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace orvanta::platform {

// Text crosses the system boundary as UTF-16; whatever is ill-formed on the way
// in or out (an unpaired surrogate, say) becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view utf16);

// The command line CreateProcessW receives: the program in double quotes, then
// each argument after one space, escaped so that the standard parser hands the
// child exactly these arguments. cmd parses its line itself: what follows its
// /c (or /k) is written verbatim between one pair of quotes, which its /s
// takes off again, so a script reaches it exactly as written.
std::wstring command_line(const std::string& program, const std::vector<std::string>& args);

// The executable a bare program name starts: "<name>.exe" in the child's PATH,
// the application's folder, the system folder, the Windows folder, and last
// the application's own PATH. A name with a folder in it is taken as written.
std::optional<std::wstring> find_program(const std::string& program, const Environment& child_env);

// Stand-ins for TerminateJobObject and TerminateProcess, so tests can reach
// the answers that Wine never gives; nullptr puts the system's back.
using TerminateFunction = int (*)(void* handle, unsigned exit_code);
void set_terminate_functions_for_testing(TerminateFunction job, TerminateFunction process);

}  // namespace orvanta::platform
