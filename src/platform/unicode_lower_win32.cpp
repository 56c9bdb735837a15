// Full Unicode lower-casing, for comparing Windows PATH entries the way the
// user expects ("C:\Users\ÄBC" and "c:\users\äbc" are one folder). The
// tables come from tools/unicode/unicode_lower_table.py.
#include <cstdint>
#include <iterator>
#include <string>

#include "base/text.hpp"
#include "platform/shell_env_win32.hpp"

namespace orvanta::platform {
namespace {

#include "platform/unicode_lower_tables_win32.inc"

template <class Table>
const auto* find_in(const Table& table, char32_t c) {
  std::size_t lo = 0, hi = std::size(table);
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (table[mid].last < c) {
      lo = mid + 1;
    } else if (table[mid].first > c) {
      hi = mid;
    } else {
      return &table[mid];
    }
  }
  return static_cast<decltype(&table[0])>(nullptr);
}

bool is_cased(char32_t c) { return find_in(kCased, c) != nullptr; }
bool is_case_ignorable(char32_t c) { return find_in(kCaseIgnorable, c) != nullptr; }

char32_t lower_one(char32_t c) {
  const LowerRun* run = find_in(kLower, c);
  if (run == nullptr || (c - run->first) % run->stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

// A capital sigma ends a word when a cased letter comes before it and none
// after it, case-ignorable characters (apostrophes, marks) not counting.
bool is_final_sigma(const std::u32string& text, std::size_t at) {
  std::size_t i = at;
  bool cased_before = false;
  while (i > 0) {
    const char32_t c = text[--i];
    if (is_case_ignorable(c)) continue;
    cased_before = is_cased(c);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t j = at + 1; j < text.size(); ++j) {
    if (is_case_ignorable(text[j])) continue;
    return !is_cased(text[j]);
  }
  return true;
}

}  // namespace

std::string unicode_lower(std::string_view valid_utf8) {
  const std::u32string text = utf8_decode(valid_utf8);
  std::string out;
  out.reserve(valid_utf8.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == 0x130) {  // capital I with dot: a small i and the combining dot
      out += 'i';
      append_utf8(out, 0x307);
    } else if (c == 0x3A3) {
      append_utf8(out, is_final_sigma(text, i) ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, lower_one(c));
    }
  }
  return out;
}

}  // namespace orvanta::platform
