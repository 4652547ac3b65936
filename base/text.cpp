#include "base/text.h"

#include <climits>

namespace sb {
namespace gbk {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    const size_t n = CharLength(a, i);
    if (n != CharLength(b, i)) return false;
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (FoldAscii(static_cast<unsigned char>(a[i])) !=
               FoldAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    i += n;
  }
  return true;
}

size_t FindLastChar(std::string_view t, char c) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < t.size(); i += CharLength(t, i)) {
    if (t[i] == c) found = i;
  }
  return found;
}

}  // namespace gbk

namespace text {
namespace {

// Positions are returned as int: an occurrence that begins past INT_MAX cannot be named and
// counts as not found (FindLast then reports the last one that can be named).
constexpr size_t kLastNameable = static_cast<size_t>(INT_MAX) - 1;  // 0-based

int Position(size_t index) {
  return index == std::string_view::npos || index > kLastNameable ? -1
                                                                  : static_cast<int>(index) + 1;
}

}  // namespace

// The empty text occurs everywhere: FindLast gives length + 1 for it (just past the end, where
// the last empty occurrence begins). No handler searches for it.
int FindLast(std::string_view t, std::string_view s) {
  return Position(t.rfind(s, kLastNameable));
}

std::string Right(std::string_view t, long long n) {
  if (n <= 0) return {};
  if (static_cast<unsigned long long>(n) >= t.size()) return std::string(t);
  return std::string(t.substr(t.size() - static_cast<size_t>(n)));
}

}  // namespace text
}  // namespace sb
