// UTF-8 helpers shared by the catalog, the output readers and the inspection
// commands. Everything here works on bytes that claim to be UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// Replaces each ill-formed sequence by U+FFFD, one replacement per maximal
// ill-formed subpart (the practice Unicode recommends), so no valid byte is lost.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Number of Unicode scalar values; the input must be valid UTF-8.
std::size_t utf8_scalar_count(std::string_view valid);

// Byte offset of the scalar value with the given index (or size() past the end).
std::size_t utf8_offset_of(std::string_view valid, std::size_t scalar_index);

// The scalar values of valid UTF-8, and one scalar value appended as UTF-8.
std::u32string utf8_decode(std::string_view valid);
void append_utf8(std::string& out, char32_t c);

// Trims Unicode White_Space from both ends; the input must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view valid);

// `s` without the bytes of `leading` at its start and those of `trailing` at
// its end: the trim of text whose blanks are ASCII.
std::string_view trim_bytes(std::string_view s, std::string_view leading, std::string_view trailing);
inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";
// A line of a configuration file without the blanks around its text, nor the
// CR that a file written on Windows leaves at its end.
inline std::string_view trim_blanks(std::string_view s) { return trim_bytes(s, " \t", " \t\r"); }

// The text before the first LF, without one CR directly before that LF.
std::string_view first_line(std::string_view text);

// Appends `valid` as a JSON string literal, escaped as nlohmann::json writes
// it, for the few hot paths that build their JSON text by hand.
void append_json_string(std::string& out, std::string_view valid);
// The same for bytes of any kind, ill-formed UTF-8 replaced as utf8_lossy
// does. Built for a task's output: a line of printable ASCII costs one scan.
void append_json_text(std::string& out, std::string_view bytes);
// Whole lines, each ending with LF, written as append_json_text writes each
// line (without its LF and one CR directly before it), every literal
// followed by LF; where each of those LFs lands in `out` is pushed on
// `ends`. A block of plain ASCII lines costs one pass over its bytes rather
// than a call, a scan and a copy per line.
void append_json_lines(std::string& out, std::vector<std::uint32_t>& ends, std::string_view lines);

// The text of a string literal that the two above wrote, quotes included:
// what a reader of a task's lines shows. Escapes of any JSON form are read;
// a literal cut short gives what it held up to there.
std::string json_literal_text(std::string_view literal);

}  // namespace orvanta
