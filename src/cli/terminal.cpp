#include "cli/terminal.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/text.hpp"
#include "cli/texts.hpp"

namespace orvanta::cli {
namespace {

void write_all(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader is gone; there is nobody left to tell
    p += n;
    left -= static_cast<std::size_t>(n);
  }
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
  t.is_tty = ::isatty(STDOUT_FILENO) == 1;
  const char* no_colour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  t.colour = t.is_tty && (no_colour == nullptr || *no_colour == '\0') &&
             !(term != nullptr && std::strcmp(term, "dumb") == 0);
  return t;
}

std::string Terminal::paint(std::string_view text, Colour c) const {
  if (!colour || c == Colour::None) return std::string(text);
  return std::string(escape(c)) + std::string(text) + "\033[0m";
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
      widths[i] = std::max(widths[i], display_width(row[i].text));
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      out += terminal.paint(row[i].text, row[i].colour);
      if (i + 1 < row.size()) out.append(widths[i] - display_width(row[i].text) + 2, ' ');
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
  if (!drawn_) return;
  write_out("\r\033[K");
  drawn_ = false;
}

void ProgressLine::stop() {
  clear();
  active_ = false;
}

void write_out(std::string_view text) { write_all(STDOUT_FILENO, text); }
void write_err(std::string_view text) { write_all(STDERR_FILENO, text); }

}  // namespace orvanta::cli
