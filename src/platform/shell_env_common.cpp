/*
 * Combines and compares PATH lists. Both public functions split a list at the separator and look
 * each piece up in a set of normalised keys, but write the piece out in its original spelling.
 */
#include <set>
#include <vector>

#include "base/text.hpp"
#include "platform/shell_env.hpp"

namespace orvanta::platform {
namespace {

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    // The remainder counts as a piece, so "a:" split at ':' gives "a" and an empty piece, which
    // callers skip.
    if (at == std::string_view::npos) {
      pieces.push_back(s.substr(start));
      return pieces;
    }
    pieces.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// Builds a key for comparison only: with '/' as trailing, "/usr/bin//" and "/usr/bin" match.
std::string normalise(std::string_view piece, const PathRules& rules) {
  // The view t points into this copy, which must outlive it.
  const std::string valid = utf8_lossy(piece);
  std::string_view t = trim_unicode_whitespace(valid);
  while (!t.empty() && t.back() == rules.trailing) t.remove_suffix(1);
  return rules.fold_case != nullptr ? rules.fold_case(t) : std::string(t);
}

std::set<std::string> known_entries(std::string_view path, const PathRules& rules) {
  std::set<std::string> known;
  for (std::string_view piece : split(path, rules.separator)) {
    if (!piece.empty()) known.insert(normalise(piece, rules));
  }
  return known;
}

}  // namespace

std::string merge_path(std::string_view existing, std::string_view user, const PathRules& rules) {
  const std::set<std::string> known = known_entries(existing, rules);
  std::string merged(existing);
  for (std::string_view piece : split(user, rules.separator)) {
    if (piece.empty() || known.count(normalise(piece, rules)) != 0) continue;
    // "/a:" plus "/b" gives "/a:/b", without a doubled separator.
    if (!merged.empty() && merged.back() != rules.separator) merged += rules.separator;
    merged += piece;
  }
  return merged;
}

std::string path_entries_not_in(std::string_view path, std::string_view base,
                                const PathRules& rules) {
  std::set<std::string> known = known_entries(base, rules);
  std::string added;
  for (std::string_view piece : split(path, rules.separator)) {
    // The insert both tests and records, so a repeat within path is dropped too.
    if (piece.empty() || !known.insert(normalise(piece, rules)).second) continue;
    if (!added.empty()) added += rules.separator;
    added += piece;
  }
  return added;
}

}  // namespace orvanta::platform
