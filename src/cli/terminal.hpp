// What a person at a terminal sees: colours only where they can be seen and
// are wanted, columns aligned by how wide the characters are on screen, and
// one progress line that redraws itself in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::cli {

enum class Colour { None, Green, Red, Yellow, Dim, Bold };

struct Terminal {
  bool is_tty = false;  // standard output is a terminal that takes ANSI sequences: progress and colour may be shown
  bool colour = false;  // ... and NO_COLOR is not set, and TERM is not "dumb"

  static Terminal detect();

  std::string paint(std::string_view text, Colour colour) const;
};

// Text from outside (a tool's output, npm's words, history values) as it may
// reach a terminal: every control character but tab is made visible ("^[",
// "^?", "<U+009B>"), so no escape sequence can set the title, write the
// clipboard or clear the screen. With `keep_sgr`, colour sequences
// (ESC [ digits and ";" m) pass, followed by a reset at the end when any did;
// with `keep_newlines`, LF passes too.
std::string visible(std::string_view text, bool keep_sgr = false, bool keep_newlines = false);

// Columns the text takes on a terminal: East Asian wide and full-width
// characters take two, combining marks none. Invalid UTF-8 is counted as
// its replacement characters.
std::size_t display_width(std::string_view text);

// Rows of cells, each column as wide as its widest cell; every cell may carry
// its colour. The last column is not padded.
struct Cell {
  std::string text;
  Colour colour = Colour::None;
};
std::string format_table(const std::vector<std::vector<Cell>>& rows, const Terminal& terminal);

// A spinner, a label and the elapsed seconds on the terminal's last line.
// Nothing is drawn unless standard output is a terminal.
class ProgressLine {
 public:
  explicit ProgressLine(const Terminal& terminal) : terminal_(terminal) {}
  void start(std::string label);
  void redraw();  // called often: moves the spinner on
  void clear();   // before printing a line of output, and at the end
  void stop();

 private:
  const Terminal& terminal_;
  std::string label_;
  std::chrono::steady_clock::time_point started_;
  std::size_t frame_ = 0;
  bool active_ = false;
  bool drawn_ = false;
};

// Writes all of it to standard output and flushes. A write that fails
// (no space, a closed pipe, a closed descriptor) is kept: output_failed()
// then says why, and nothing more is written there.
void write_out(std::string_view text);
void write_err(std::string_view text);
// The system's words for the first failed write to standard output, if any.
std::optional<std::string> output_failed();

}  // namespace orvanta::cli
