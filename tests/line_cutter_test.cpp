/*
 * Feeds chunks of bytes through one LineCutter and compares the lines its callback receives with
 * the expected ones, both for whole inputs and for lines broken between reads.
 */
#include "core/common/line_cutter.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

std::vector<std::string> cut(const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  LineCutter cutter;
  const auto keep = [&](std::string_view l) { lines.emplace_back(l); };
  for (const std::string& c : chunks) cutter.feed(c, keep);
  // finish hands over a last line that has no newline, such as two in "one\ntwo".
  cutter.finish(keep);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineCutter, ByteCases) {
  EXPECT_EQ(cut({"a\r\n\r\nb\n"}), (Lines{"a", "", "b"}));
  // A carriage return is dropped just before a newline; elsewhere it stays in the line.
  EXPECT_EQ(cut({"10%\r20%\r30%\r\n"}), (Lines{"10%\r20%\r30%"}));
  EXPECT_EQ(cut({"one\ntwo"}), (Lines{"one", "two"}));
  EXPECT_EQ(cut({"end\n"}), (Lines{"end"}));
  EXPECT_EQ(cut({""}), Lines{});
  EXPECT_EQ(cut({"\n"}), (Lines{""}));
  EXPECT_EQ(cut({"tail\r"}), (Lines{"tail\r"}));
}

TEST(LineCutter, LinesSplitAcrossReads) {
  // The return ending "c\r" has to wait for the next chunk to show whether a newline follows.
  EXPECT_EQ(cut({"ab", "c\r", "\nd", "e\n", "", "f"}), (Lines{"abc", "de", "f"}));
  EXPECT_EQ(cut({"x\r", "\n"}), (Lines{"x"}));
}

}  // namespace
}  // namespace orvanta
