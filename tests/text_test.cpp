#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"中文 ok", "中文 ok"},
      {"a\xFF" "b", "a\uFFFDb"},
      {"\xC3", "\uFFFD"},                       // truncated at the end
      {"\xE4\xB8" "x", "\uFFFDx"},              // truncated three-byte sequence is one subpart
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},   // surrogate: each byte stands alone
      {"\xF0\x9F\x98\x80", "😀"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xC0\xAF", "\uFFFD\uFFFD"},             // overlong
      {"\x80\x80", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
  }
  EXPECT_FALSE(is_valid_utf8("a\xFF"));
}

// A task's output line as JSON text: printable ASCII takes a shortcut, and
// must come out as the long way writes it; ill-formed bytes past the first
// eight (where the word-at-a-time check hands over) are still found.
TEST(Utf8Lossy, JsonTextOfAnyBytesIsTheEscapedLossyText) {
  const struct {
    std::string in, json;
  } cases[] = {
      {"", R"("")"},
      {"plain line 1", R"("plain line 1")"},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"tab\tand\x1b[2J", R"("tab\tand\u001b[2J")"},
      {"12345678中文", R"("12345678中文")"},
      {"12345678\xFF", "\"12345678\uFFFD\""},
      {"1234567812345678\xE4\xB8", "\"1234567812345678\uFFFD\""},
      {"\x7f del", "\"\x7f del\""},
  };
  for (const auto& c : cases) {
    std::string out = "[";
    append_json_text(out, c.in);
    EXPECT_EQ(out, "[" + c.json) << c.in;
    std::string long_way = "[";
    append_json_string(long_way, utf8_lossy(c.in));
    EXPECT_EQ(out, long_way) << c.in;
  }
  EXPECT_FALSE(is_valid_utf8("12345678\xFF"));
  EXPECT_FALSE(is_valid_utf8("1234567812345678\xC3"));
  EXPECT_TRUE(is_valid_utf8("1234567812345678\xC3\xA9"));
}

// A block of whole lines comes out as each of its lines would one by one,
// cut as a task's reader cuts them (one CR before each LF dropped, any other
// kept): the plain lines by the shortcut, the others the long way, in any
// mix, with every LF where `ends` says.
TEST(Utf8Lossy, JsonLinesOfABlockAreItsLinesOneByOne) {
  const std::string blocks[] = {
      "",
      "\n",
      "1\n2\n3\n",
      "\n\n\n",
      "plain\r\nsay \"hi\"\n\x1b[2Jclear\nprogress 10%\rprogress 20%\n",
      "中文\nok\n\xFF\xFE\nback to plain\n\r\n\r\r\n",
      "tab\tx\n" + std::string(200, '"') + "\n" + std::string(300, '\x01') + "\nend\n",
      "last line without LF",
      "1\n2\nhalf",
      // Around the eight-byte words the shortcut reads.
      "abcdefgh\nabcdefghijklmnop\n0123456789abcdef\"x\n0123456\\\nabcdefg\xC3\xA9tail\n",
      "1234567\r\n12345678\x1f\n" + std::string(64, 'x') + "\n" + std::string(63, 'y') + "\x7f\n",
  };
  for (const std::string& block : blocks) {
    std::string expected = "[";
    std::vector<std::uint32_t> expected_ends;
    std::size_t start = 0;
    while (start < block.size()) {
      std::size_t lf = block.find('\n', start);
      const bool closed = lf != std::string::npos;
      if (!closed) lf = block.size();
      std::string_view line(block.data() + start, lf - start);
      if (closed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      append_json_text(expected, line);
      expected_ends.push_back(static_cast<std::uint32_t>(expected.size()));
      expected += '\n';
      start = lf + 1;
    }
    std::string out = "[";
    std::vector<std::uint32_t> ends;
    append_json_lines(out, ends, block);
    EXPECT_EQ(out, expected) << block;
    EXPECT_EQ(ends, expected_ends) << block;
  }
}

// What a terminal shows of a task's line is what the task wrote: the
// literal the core escaped reads back to the lossy text, and escapes the
// core never writes (a surrogate pair, "\/") still read as JSON means them.
TEST(Utf8Lossy, JsonLiteralsReadBackToTheirText) {
  for (const std::string in : {"", "plain", "say \"hi\" \\ \b\f\n\r\t", "\x01\x1b]0;x\x07\x7f",
                               "中文 😀", "a\xFF" "b"}) {
    std::string literal;
    append_json_text(literal, in);
    EXPECT_EQ(json_literal_text(literal), utf8_lossy(in)) << in;
  }
  const struct {
    const char* literal;
    std::string text;
  } cases[] = {
      {R"("\ud83d\ude00 \/ \u00e9")", "😀 / é"},
      {R"("lone \ud83d end")", "lone \uFFFD end"},
      {R"("cut \u00")", "cut "},
      {R"("cut short)", "cut short"},
      {R"(not a literal)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_literal_text(c.literal), c.text) << c.literal;
}

TEST(Text, DecodeAndEncodeScalarValues) {
  const std::string text = "a\u00E9\u4E2D\U0001F600";  // one to four bytes each
  EXPECT_EQ(utf8_decode(text), (std::u32string{U'a', U'\u00E9', U'\u4E2D', U'\U0001F600'}));
  std::string back;
  for (char32_t c : utf8_decode(text)) append_utf8(back, c);
  EXPECT_EQ(back, text);
}

// The trim of ASCII blanks takes its two sets apart: a configuration line
// keeps a CR at its start, which only its end can carry from a Windows file.
TEST(Text, TrimBytesTakesEachEndsOwnSet) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"  KEY = v \t\r", "KEY = v"},
      {"\rKEY\r", "\rKEY"},
      {" \t \r", ""},
      {"", ""},
      {"\r\r", ""},
      {"a", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_blanks(c.text), c.want) << c.text;
  EXPECT_EQ(trim_bytes("\f\v 1.x \n", kAsciiSpace, kAsciiSpace), "1.x");
  EXPECT_EQ(trim_bytes(" \n ", kAsciiSpace, kAsciiSpace), "");
}

TEST(Text, TrimUnicodeWhitespaceAndFirstLine) {
  EXPECT_EQ(trim_unicode_whitespace("\u3000 \t v1 \u00A0\n"), "v1");
  EXPECT_EQ(trim_unicode_whitespace("  "), "");
  EXPECT_EQ(trim_unicode_whitespace("中"), "中");
  EXPECT_EQ(first_line("a\r\nb"), "a");
  EXPECT_EQ(first_line("a\r\r\nb"), "a\r");
  EXPECT_EQ(first_line("only"), "only");
}

}  // namespace
}  // namespace orvanta
