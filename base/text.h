// GBK byte texts: what a character is, and the text operations of the handlers. Positions are
// 1-based and count bytes; a search that finds nothing yields -1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sb {

namespace gbk {

// A double-byte character is a lead byte 0x81-0xFE followed by a trail byte 0x40-0x7E or
// 0x80-0xFE; every other byte stands for itself.
constexpr bool IsLead(unsigned char c) {
  return c >= 0x81 && c <= 0xFE;
}
constexpr bool IsTrail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}
constexpr unsigned char FoldAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Length in bytes of the character that begins at `at` (1 or 2).
inline std::size_t CharLength(std::string_view t, std::size_t at) {
  return IsLead(static_cast<unsigned char>(t[at])) && at + 1 < t.size() &&
                 IsTrail(static_cast<unsigned char>(t[at + 1]))
             ? 2
             : 1;
}

// True when a and b hold the same characters, ASCII letters compared without case.
bool EqualNoCase(std::string_view a, std::string_view b);

// The 0-based index of the last single-byte character c in t (never the trail byte of a
// double-byte character); npos when there is none.
std::size_t FindLastChar(std::string_view t, char c);

}  // namespace gbk

namespace text {

// The 1-based position of the last occurrence of s in t; -1 when there is none.
int FindLast(std::string_view t, std::string_view s);
// The last n bytes; all of t when n >= its length; empty when n <= 0.
std::string Right(std::string_view t, long long n);

}  // namespace text

}  // namespace sb
