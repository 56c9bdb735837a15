// Arbitrary bytes, fed in arbitrary pieces, through the output-line cutter.
// The cutter may drop only each LF and one CR directly before it: joined
// back, the lines give the input exactly. The UTF-8 repair then always
// yields valid text and leaves valid text alone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/line_cutter.hpp"
#include "base/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;  // how the pipe happens to split the stream
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> lines;
  orvanta::LineCutter cutter;
  const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
  for (std::size_t at = 0; at < bytes.size(); at += piece) cutter.feed(bytes.substr(at, piece), keep);
  cutter.finish(keep);

  // The reference: every LF ends a line that loses one CR before the LF.
  std::vector<std::string> expected;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    std::string line(bytes.substr(start, i - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    expected.push_back(std::move(line));
    start = i + 1;
  }
  if (start < bytes.size()) expected.emplace_back(bytes.substr(start));
  if (lines != expected) __builtin_trap();

  for (const std::string& line : lines) {
    const std::string repaired = orvanta::utf8_lossy(line);
    if (!orvanta::is_valid_utf8(repaired)) __builtin_trap();
    if (orvanta::is_valid_utf8(line) && repaired != line) __builtin_trap();
    std::string json;
    orvanta::append_json_string(json, repaired);
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') __builtin_trap();
  }
  return 0;
}
