#include "base/text.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace orvanta {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at s[i], or 0 together with the
// number of bytes that make up the maximal ill-formed subpart.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b == 0xE0) {
    len = 3, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    len = 3;
  } else if (b == 0xED) {
    len = 3, hi = 0x9F;
  } else if (b == 0xF0) {
    len = 4, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    len = 4;
  } else if (b == 0xF4) {
    len = 4, hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) {
      *bad = k;
      return 0;
    }
  }
  return len;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t* len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n && i + k < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  *len = n;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(bytes, i, &bad);
    if (len == 0) {
      out += kReplacement;
      i += bad;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Most output is ASCII: eight bytes at a time until a byte is not.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = sequence_length(bytes, i, &bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::size_t utf8_scalar_count(std::string_view valid) {
  std::size_t n = 0;
  for (unsigned char c : valid) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::size_t utf8_offset_of(std::string_view valid, std::size_t scalar_index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if ((static_cast<unsigned char>(valid[i]) & 0xC0) != 0x80) {
      if (seen == scalar_index) return i;
      ++seen;
    }
  }
  return valid.size();
}

std::u32string utf8_decode(std::string_view valid) {
  std::u32string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    std::size_t len = 0;
    out += decode_at(valid, i, &len);
    i += len;
  }
  return out;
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

std::string_view trim_bytes(std::string_view s, std::string_view leading, std::string_view trailing) {
  const std::size_t begin = s.find_first_not_of(leading);
  if (begin == std::string_view::npos) return s.substr(s.size());
  s.remove_prefix(begin);
  return s.substr(0, s.find_last_not_of(trailing) + 1);
}

std::string_view trim_unicode_whitespace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(s, begin, &len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    if (!is_white_space(decode_at(s, start, &len))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string_view first_line(std::string_view text) {
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return text;
  std::string_view line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void append_json_string(std::string& out, std::string_view valid) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(valid.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(valid.data() + run, valid.size() - run);
  out += '"';
}

void append_json_text(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  if (i == bytes.size()) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size() + 2);
    char* p = out.data() + at;
    *p = '"';
    std::memcpy(p + 1, bytes.data(), bytes.size());
    p[bytes.size() + 1] = '"';
  } else if (is_valid_utf8(bytes.substr(i))) {
    append_json_string(out, bytes);
  } else {
    append_json_string(out, utf8_lossy(bytes));
  }
}

namespace {

// Bytes a JSON string literal holds as they are: printable ASCII but for the
// quote and the backslash.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

}  // namespace

namespace {

// A mark in the top bit of each byte of `word` that a JSON string literal
// cannot hold as it is (below 0x20, beyond ASCII, '"', '\\'). Borrows run
// only towards later bytes, so the lowest mark is exact; those above it may
// not be.
std::uint64_t special_bytes(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHigh;
  return control | (word & kHigh) | zero_byte(word ^ ('"' * kOnes)) |
         zero_byte(word ^ ('\\' * kOnes));
}

}  // namespace

void append_json_lines(std::string& out, std::vector<std::uint32_t>& ends, std::string_view lines) {
  const std::size_t n = lines.size();
  const char* const in = lines.data();
  // The plain run below looks for no end: the LF that closes the block stops it.
  const bool closed = n > 0 && in[n - 1] == '\n';
  // A plain line of L bytes and its LF become L + 3 bytes; a word copied
  // whole may write 8 bytes beyond what it keeps.
  const auto room_for = [n](std::size_t from) { return n - from + n / 4 + 64; };
  std::size_t used = out.size();
  out.resize(used + room_for(0));
  std::string escaped;  // a line written the long way
  std::size_t i = 0;
  while (i < n) {
    char* p = out.data() + used;
    while (closed && i < n) {
      // Two bytes more than the rest of the block at every line, and a word.
      if (static_cast<std::size_t>(out.data() + out.size() - p) < n - i + 2 + 8) {
        used = static_cast<std::size_t>(p - out.data());
        out.resize(used + room_for(i));
        p = out.data() + used;
      }
      char* const line_out = p;
      *p++ = '"';
      std::size_t j = i;
      // Eight bytes at a time while they are plain, then to the first that
      // is not: the LF at the latest.
      while (true) {
        if (std::endian::native == std::endian::little && j + 8 <= n) {
          std::uint64_t word;
          std::memcpy(&word, in + j, sizeof word);
          const std::uint64_t marks = special_bytes(word);
          std::memcpy(p, &word, sizeof word);
          if (marks == 0) {
            p += 8;
            j += 8;
            continue;
          }
          const auto plain = static_cast<std::size_t>(std::countr_zero(marks) / 8);
          p += plain;
          j += plain;
          break;
        }
        while (kPlain.plain[static_cast<unsigned char>(in[j])]) *p++ = in[j++];
        break;
      }
      if (in[j] == '\n') {
        *p++ = '"';
        ends.push_back(static_cast<std::uint32_t>(p - out.data()));
        *p++ = '\n';
        i = j + 1;
        continue;
      }
      // A byte to escape, a CR or a byte beyond ASCII: this line the long way.
      p = line_out;
      break;
    }
    used = static_cast<std::size_t>(p - out.data());
    if (i == n) break;
    const auto* lf = static_cast<const char*>(std::memchr(in + i, '\n', n - i));
    const std::size_t end = lf != nullptr ? static_cast<std::size_t>(lf - in) : n;
    std::string_view line(in + i, end - i);
    if (lf != nullptr && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    escaped.clear();
    append_json_text(escaped, line);
    i = end + 1;
    const std::size_t need = escaped.size() + 1 + (i < n ? room_for(i) : 0);
    if (out.size() - used < need) out.resize(used + need);
    std::memcpy(out.data() + used, escaped.data(), escaped.size());
    used += escaped.size();
    ends.push_back(static_cast<std::uint32_t>(used));
    out[used++] = '\n';
  }
  out.resize(used);
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "\uXXXX" at `at` (just after the "u"), or -1.
long hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int d = hex_digit(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

std::string json_literal_text(std::string_view literal) {
  std::string out;
  if (literal.empty() || literal.front() != '"') return out;
  std::size_t i = 1;
  while (i < literal.size() && literal[i] != '"') {
    const std::size_t plain = literal.find_first_of("\"\\", i);
    const std::size_t end = plain == std::string_view::npos ? literal.size() : plain;
    out.append(literal.data() + i, end - i);
    i = end;
    if (i >= literal.size() || literal[i] == '"') break;
    if (i + 1 >= literal.size()) break;  // a lone backslash at the end
    const char e = literal[i + 1];
    i += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        long unit = hex4(literal, i);
        if (unit < 0) return out;
        i += 4;
        char32_t c = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < literal.size() && literal[i] == '\\' &&
            literal[i + 1] == 'u') {
          const long low = hex4(literal, i + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                (static_cast<char32_t>(low) - 0xDC00);
            i += 6;
          }
        }
        // A lone surrogate has no UTF-8 form.
        append_utf8(out, c >= 0xD800 && c <= 0xDFFF ? U'\uFFFD' : c);
        break;
      }
      default: out += e;  // '"', '\\', '/'
    }
  }
  return out;
}

}  // namespace orvanta
