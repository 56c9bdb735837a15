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
    if (at == std::string_view::npos) {
      pieces.push_back(s.substr(start));
      return pieces;
    }
    pieces.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::string normalise(std::string_view piece, const PathRules& rules) {
  const std::string valid = utf8_lossy(piece);
  std::string_view t = trim_unicode_whitespace(valid);
  while (!t.empty() && t.back() == rules.trailing) t.remove_suffix(1);
  return rules.fold_case != nullptr ? rules.fold_case(t) : std::string(t);
}

}  // namespace

std::string merge_path(std::string_view existing, std::string_view user, const PathRules& rules) {
  std::set<std::string> known;
  for (std::string_view piece : split(existing, rules.separator)) {
    if (!piece.empty()) known.insert(normalise(piece, rules));
  }
  std::string merged(existing);
  for (std::string_view piece : split(user, rules.separator)) {
    if (piece.empty() || known.count(normalise(piece, rules)) != 0) continue;
    if (!merged.empty() && merged.back() != rules.separator) merged += rules.separator;
    merged += piece;
  }
  return merged;
}

}  // namespace orvanta::platform
