/*
 * Prepares text for a terminal and writes it out. Text from outside goes through visible(), which
 * format_table() applies to each cell before it measures, colours and pads it. ProgressLine
 * redraws by erasing the line the cursor is on, so clear() has to come before other output or that
 * output lands behind the spinner. Writes to standard output share one atomic error code: after
 * the first failure write_out() does nothing more, and output_failed() reports that code.
 */
#include "cli/terminal.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.hpp"
#include "cli/texts.hpp"
#include "platform/console.hpp"

namespace orvanta::cli {
namespace {

// The system's error code of the first failed write to standard output, 0
// while none failed.
std::atomic<int> stdout_error{0};

// Called for control characters only, so the longest result is eight characters such as
// "<U+009B>", which fits `hex` with its end. Adding 0x40 gives the usual caret form: 0x1B becomes
// "^[" and 0x0A becomes "^J".
void append_visible(std::string& out, char32_t c) {
  if (c < 0x20) {
    out += '^';
    out += static_cast<char>(c + 0x40);
  } else if (c == 0x7F) {
    out += "^?";
  } else {
    char hex[12];
    std::snprintf(hex, sizeof hex, "<U+%04X>", static_cast<unsigned>(c));
    out += hex;
  }
}

// Length of an SGR sequence at the start of `text` (ESC [ digits and ";" m), or 0.
std::size_t sgr_length(std::u32string_view text) {
  if (text.size() < 3 || text[0] != 0x1B || text[1] != '[') return 0;
  // The bound of 64 keeps a long run of digits without an "m" from being scanned to its end at
  // every ESC. "ESC [ 3 1 m" returns 5.
  for (std::size_t i = 2; i < text.size() && i < 64; ++i) {
    if (text[i] == 'm') return i + 1;
    if (!((text[i] >= '0' && text[i] <= '9') || text[i] == ';')) return 0;
  }
  return 0;
}

bool wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

bool zero_width(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || c == 0x200B || c == 0x200D ||
         (c >= 0xFE00 && c <= 0xFE0F);
}

const char* escape(Colour colour) {
  switch (colour) {
    case Colour::Green:
      return "\033[32m";
    case Colour::Red:
      return "\033[31m";
    case Colour::Yellow:
      return "\033[33m";
    case Colour::Dim:
      return "\033[2m";
    case Colour::Bold:
      return "\033[1m";
    case Colour::None:
      break;
  }
  return "";
}

constexpr const char* kSpinner[] = {"|", "/", "-", "\\"};

}  // namespace

Terminal Terminal::detect() {
  Terminal t;
  const platform::ConsoleKind kind = platform::detect_stdout();
  t.is_tty = kind.terminal;
  const char* no_colour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // An empty NO_COLOR counts as not set.
  t.colour = kind.sequences && (no_colour == nullptr || *no_colour == '\0') &&
             !(term != nullptr && std::strcmp(term, "dumb") == 0);
  return t;
}

std::string Terminal::paint(std::string_view text, Colour c) const {
  if (!colour || c == Colour::None) return std::string(text);
  return std::string(escape(c)) + std::string(text) + "\033[0m";
}

std::string visible(std::string_view text, bool keep_sgr, bool keep_newlines) {
  // A shortcut for the common case. "é" (C3 A9) passes here, while "©" (C2 A9) takes the long way
  // and comes out unchanged, since only U+0080 to U+009F are controls.
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F || u == 0xC2;  // 0xC2 leads U+0080..U+00BF
  });
  if (plain) return std::string(text);
  const std::u32string decoded = utf8_decode(is_valid_utf8(text) ? std::string(text) : utf8_lossy(text));
  const std::u32string_view all(decoded);
  std::string out;
  bool coloured = false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const char32_t c = all[i];
    if (keep_sgr && c == 0x1B) {
      if (const std::size_t n = sgr_length(all.substr(i))) {
        for (std::size_t k = 0; k < n; ++k) append_utf8(out, all[i + k]);
        coloured = true;
        // The loop's own ++i takes the last step past the sequence.
        i += n - 1;
        continue;
      }
    }
    const bool control = (c < 0x20 && c != '\t' && !(keep_newlines && c == '\n')) || c == 0x7F ||
                         (c >= 0x80 && c <= 0x9F);
    if (control) {
      append_visible(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  // Without this reset a colour the text left open would run on into whatever is printed next.
  if (coloured) out += "\033[0m";
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  const std::string valid = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
  for (char32_t c : utf8_decode(valid)) {
    if (zero_width(c)) continue;
    width += wide(c) ? 2 : 1;
  }
  return width;
}

std::string format_table(const std::vector<std::vector<Cell>>& rows, const Terminal& terminal) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Measured on the visible() form, because that is what gets printed: an ESC takes two
      // columns as "^[".
      widths[i] = std::max(widths[i], display_width(visible(row[i].text)));
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string text = visible(row[i].text);
      out += terminal.paint(text, row[i].colour);
      // Padding is counted from the unpainted text, as colour sequences take no columns. In a
      // column 11 wide, "npm" gets 11 - 3 + 2 = 10 spaces.
      if (i + 1 < row.size()) out.append(widths[i] - display_width(text) + 2, ' ');
    }
    out += '\n';
  }
  return out;
}

void ProgressLine::start(std::string label) {
  label_ = std::move(label);
  started_ = std::chrono::steady_clock::now();
  active_ = terminal_.is_tty;
  redraw();
}

void ProgressLine::redraw() {
  // Once stop() has run, or when standard output is no terminal, this draws nothing, so callers
  // need not check.
  if (!active_) return;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_)
          .count();
  std::string line = "\r\033[K";
  line += terminal_.paint(kSpinner[frame_++ % 4], Colour::Bold);
  line += ' ' + label_ + "  ";
  line += terminal_.paint(say(Text::Elapsed, {std::to_string(seconds)}), Colour::Dim);
  write_out(line);
  drawn_ = true;
}

void ProgressLine::clear() {
  // Leaves `active_` alone, so the next redraw() brings the line back below the output printed in
  // between.
  if (!drawn_) return;
  write_out("\r\033[K");
  drawn_ = false;
}

void ProgressLine::stop() {
  clear();
  active_ = false;
}

void write_out(std::string_view text) {
  if (stdout_error.load() != 0) return;
  if (const int error = platform::write_stream(platform::OutStream::Out, text); error != 0) {
    int none = 0;
    // Stores the code only while it is still 0, so when two threads fail at once the later one
    // does not replace the first.
    stdout_error.compare_exchange_strong(none, error);
  }
}

std::optional<std::string> output_failed() {
  const int error = stdout_error.load();
  if (error == 0) return std::nullopt;
  return platform::write_error_text(error);
}
void write_err(std::string_view text) { (void)platform::write_stream(platform::OutStream::Err, text); }

}  // namespace orvanta::cli
