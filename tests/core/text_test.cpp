// The byte-wise text operations the handlers build on: 1-based positions, -1 for "not found".
#include "app/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using sb::text::Find;
using sb::text::FindLast;
using sb::text::Left;
using sb::text::Right;
using sb::text::Split;

TEST(TextFind, FirstAndLastOccurrence) {
  struct Row {
    std::string_view t, s;
    int first, last;
  };
  const Row rows[] = {
      {"abc", "x", -1, -1},
      {"", "=", -1, -1},
      {"a", "ab", -1, -1},  // longer than t
      {"name=path", "=", 5, 5},
      {"a=b=c", "=", 2, 4},
      {"=x", "=", 1, 1},
      {"x=", "=", 2, 2},
      {"C:\\Music\\Pop\\song.mp3", "\\", 3, 13},
      {"song.mp3", "\\", -1, -1},
      {"dir\\", "\\", 4, 4},
      {"aaa", "aa", 1, 2},  // overlapping occurrences
      {"x\r\ny\r\n", "\r\n", 2, 5},
      {std::string_view("a\0b\0", 4), std::string_view("\0", 1), 2, 4},  // zero bytes are bytes
      // Byte-wise: the second byte of a double-byte character counts (0x95 0x5C is one GBK
      // character whose trail byte is "\").
      {"\x95\x5C"
       "a",
       "\\", 2, 2},
      {"abc", "", 1, 4},  // the empty text: first at 1, last just past the end
      {"", "", 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << '"' << r.t << "\" / \"" << r.s << '"');
    EXPECT_EQ(Find(r.t, r.s), r.first);
    EXPECT_EQ(FindLast(r.t, r.s), r.last);
  }
}

TEST(TextLeftRight, CountsBytesAndClamps) {
  struct Row {
    std::string_view t;
    long long n;
    std::string_view left, right;
  };
  const Row rows[] = {
      {"abcdef", 0, "", ""},
      {"abcdef", -1, "", ""},
      {"abcdef", 2, "ab", "ef"},
      {"abcdef", 6, "abcdef", "abcdef"},
      {"abcdef", 7, "abcdef", "abcdef"},  // the name of a path without "\" (count = L + 1)
      {"abcdef", 1LL << 40, "abcdef", "abcdef"},
      {"", 0, "", ""},
      {"", 3, "", ""},
      {"\xD2\xF4\xC0\xD6", 3, "\xD2\xF4\xC0", "\xF4\xC0\xD6"},  // may cut a character in two
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << '"' << r.t << "\" n=" << r.n);
    EXPECT_EQ(Left(r.t, r.n), r.left);
    EXPECT_EQ(Right(r.t, r.n), r.right);
  }
}

TEST(TextSplit, PiecesBetweenOccurrences) {
  using Pieces = std::vector<std::string_view>;
  struct Row {
    std::string_view t, s;
    Pieces pieces;
  };
  const Row rows[] = {
      {"[a]\r\nx=1\r\ny=2", "\r\n", {"[a]", "x=1", "y=2"}},
      {"[a]\r\nx=1\r\n", "\r\n", {"[a]", "x=1", ""}},  // a trailing separator: empty last piece
      {"x=1\ny=2\n", "\r\n", {"x=1\ny=2\n"}},          // bare line feeds do not separate
      {"a\r\n\r\nb", "\r\n", {"a", "", "b"}},
      {"\r\n", "\r\n", {"", ""}},
      {"a\r\r\nb", "\r\n", {"a\r", "b"}},
      {"", "\r\n", {""}},
      {"abc", "", {"abc"}},
      {"aaaa", "aa", {"", "", ""}},  // occurrences do not overlap
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << '"' << r.t << '"');
    EXPECT_EQ(Split(r.t, r.s), r.pieces);
  }
}

TEST(TextSplit, PiecesViewTheGivenText) {
  const std::string t = "k=v\r\nz";
  const auto pieces = Split(t, "\r\n");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].data(), t.data());
  EXPECT_EQ(pieces[1].data(), t.data() + 5);
}

}  // namespace
