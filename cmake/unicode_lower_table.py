#!/usr/bin/env python3
"""Writes src/platform/unicode_lower_win32.cpp: full Unicode lower-casing
for comparing Windows PATH entries, from the Unicode data of the Python that
runs it (the version is written into the file).

Usage: python3 cmake/unicode_lower_table.py > src/platform/unicode_lower_win32.cpp
"""
import sys
import unicodedata

MAX = 0x110000
SIGMA = 0x3A3


def lower_runs():
    """(first, last, delta, stride) runs of one-to-one mappings."""
    pairs = []
    for c in range(MAX):
        if 0xD800 <= c <= 0xDFFF or c == SIGMA:
            continue
        low = chr(c).lower()
        if len(low) == 1 and ord(low) != c:
            pairs.append((c, ord(low) - c))
    runs = []
    for c, delta in pairs:
        if runs:
            first, last, d, stride = runs[-1]
            if d == delta and stride in (0, c - last) and c - last in (1, 2):
                runs[-1] = (first, c, d, c - last)
                continue
        runs.append((c, c, delta, 0))
    return [(f, l, d, s or 1) for f, l, d, s in runs]


def multi_char():
    out = []
    for c in range(MAX):
        if 0xD800 <= c <= 0xDFFF or c == SIGMA:
            continue
        low = chr(c).lower()
        if len(low) > 1:
            out.append((c, low))
    return out


def ranges(pred):
    out = []
    for c in range(MAX):
        if 0xD800 <= c <= 0xDFFF or not pred(chr(c)):
            continue
        if out and out[-1][1] == c - 1:
            out[-1] = (out[-1][0], c)
        else:
            out.append((c, c))
    return out


def is_cased(ch):
    return ch.islower() or ch.isupper() or ch.istitle()


# Word_Break MidLetter, MidNumLet and Single_Quote, which Python does not expose.
MID_LETTER = {0x27, 0x2E, 0x3A, 0xB7, 0x387, 0x55F, 0x5F4, 0x2018, 0x2019, 0x2024, 0x2027,
              0xFE13, 0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A}


def is_case_ignorable(ch):
    return ord(ch) in MID_LETTER or unicodedata.category(ch) in ("Mn", "Me", "Cf", "Lm", "Sk")


CODE = r"""template <class Table>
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

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    out += c;
    i += n;
  }
  return out;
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
  const std::u32string text = decode(valid_utf8);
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
"""


def main():
    w = sys.stdout.write
    w("// Generated by cmake/unicode_lower_table.py from Unicode %s; do not edit.\n"
      % unicodedata.unidata_version)
    w('#include "platform/shell_env.hpp"\n\n')
    w("#include <cstdint>\n#include <iterator>\n#include <string>\n\n")
    w("namespace orvanta::platform {\nnamespace {\n\n")
    w("struct LowerRun {\n  char32_t first, last;\n  std::int32_t delta;\n  std::uint8_t stride;\n};\n\n")
    w("constexpr LowerRun kLower[] = {\n")
    for f, l, d, s in lower_runs():
        w("    {0x%X, 0x%X, %d, %d},\n" % (f, l, d, s))
    w("};\n\n")
    multi = multi_char()
    assert multi == [(0x130, "i\u0307")], multi
    w("struct Range {\n  char32_t first, last;\n};\n\n")
    for name, pred in (("kCased", is_cased), ("kCaseIgnorable", is_case_ignorable)):
        w("constexpr Range %s[] = {\n" % name)
        for f, l in ranges(pred):
            w("    {0x%X, 0x%X},\n" % (f, l))
        w("};\n\n")
    w(CODE)


if __name__ == "__main__":
    main()
