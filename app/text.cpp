#include "app/text.h"

#include <climits>

namespace sb::text {
namespace {

// Positions are returned as int: an occurrence that begins past INT_MAX cannot be named and
// counts as not found (FindLast then reports the last one that can be named).
constexpr size_t kLastNameable = static_cast<size_t>(INT_MAX) - 1;  // 0-based

int Position(size_t index) {
  return index == std::string_view::npos || index > kLastNameable ? -1
                                                                  : static_cast<int>(index) + 1;
}

}  // namespace

// The empty text occurs everywhere: Find gives 1 and FindLast gives length + 1 (just past the
// end, where the last empty occurrence begins). No handler searches for it.
int Find(std::string_view t, std::string_view s) {
  return Position(t.find(s));
}

int FindLast(std::string_view t, std::string_view s) {
  return Position(t.rfind(s, kLastNameable));
}

std::string Left(std::string_view t, long long n) {
  if (n <= 0) return {};
  if (static_cast<unsigned long long>(n) >= t.size()) return std::string(t);
  return std::string(t.substr(0, static_cast<size_t>(n)));
}

std::string Right(std::string_view t, long long n) {
  if (n <= 0) return {};
  if (static_cast<unsigned long long>(n) >= t.size()) return std::string(t);
  return std::string(t.substr(t.size() - static_cast<size_t>(n)));
}

// The pieces are views into t. Occurrences do not overlap: after one is found the search goes
// on behind it. An empty t gives one empty piece, and a t that ends in s an empty last piece.
std::vector<std::string_view> Split(std::string_view t, std::string_view s) {
  if (s.empty()) return {t};
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t at = t.find(s); at != std::string_view::npos; at = t.find(s, start)) {
    pieces.push_back(t.substr(start, at - start));
    start = at + s.size();
  }
  pieces.push_back(t.substr(start));
  return pieces;
}

}  // namespace sb::text
