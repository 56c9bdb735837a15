// The terminal a command-line program talks to: what its standard output is
// (a terminal, or a pipe or file), how text reaches it, and the interrupts a
// person sends from it. POSIX terminals take UTF-8 bytes and signals; the
// Windows console takes UTF-16 through WriteConsoleW and sends console
// control events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta::platform {

enum class OutStream { Out, Err };

struct ConsoleKind {
  bool terminal = false;  // a terminal (POSIX tty, Windows console), not a pipe or a file
  // ... that interprets ANSI colour and cursor sequences (every POSIX
  // terminal; a Windows console once virtual-terminal processing is on)
  bool sequences = false;
};

// Before anything is written: on POSIX a reader that went away makes a write
// fail (which the program reports) instead of ending the process with SIGPIPE.
void prepare_console();

// What standard output is. On Windows this turns the console's
// virtual-terminal processing on where the console has it.
ConsoleKind detect_stdout();

// Writes all of the UTF-8 text: to a Windows console as UTF-16, elsewhere as
// the bytes given. 0, or the system's error code of the write that failed.
int write_stream(OutStream stream, std::string_view utf8);

// The system's words for an error code write_stream answered.
std::string write_error_text(int code);

// The program's arguments as UTF-8 (on Windows read from the wide command
// line, so that no argument passes through the ANSI code page).
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Interrupts from the terminal: SIGINT, SIGTERM and SIGHUP on POSIX (a
// closed pipe is an error of the write, never a signal); Ctrl-C, Ctrl-Break,
// closing the console window, logging off and shutting down on Windows.
// The handler only notes the interrupt; the program looks at
// take_interrupt() and ends itself. Threads started between
// block_interrupts() and install_interrupt_handler() never take one (POSIX
// delivers a signal to any thread that does not block it).
void block_interrupts();
void install_interrupt_handler();
// Whether an interrupt came since the last call, and forgets it.
bool take_interrupt();
// Whether one came and was not yet taken.
bool interrupt_pending();

// For the tests of the handler: what the system would call with `event`
// (CTRL_C_EVENT and the others on Windows, a signal number on POSIX). True
// when the handler took it. On Windows a close, log-off or shutdown event
// holds the caller (the system's thread) until the program has ended, which
// `hold_after_close` false leaves out.
bool deliver_interrupt_for_testing(unsigned event, bool hold_after_close);

}  // namespace orvanta::platform
