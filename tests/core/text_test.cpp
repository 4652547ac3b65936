// The byte-wise text operations the handlers build on: 1-based positions, -1 for "not found".
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using sb::text::FindLast;
using sb::text::Right;

TEST(TextFindLast, LastOccurrence) {
  struct Row {
    std::string_view t, s;
    int last;
  };
  const Row rows[] = {
      {"abc", "x", -1},
      {"", "=", -1},
      {"a", "ab", -1},  // longer than t
      {"name=path", "=", 5},
      {"a=b=c", "=", 4},
      {"=x", "=", 1},
      {"x=", "=", 2},
      {"C:\\Music\\Pop\\song.mp3", "\\", 13},
      {"song.mp3", "\\", -1},
      {"dir\\", "\\", 4},
      {"aaa", "aa", 2},  // overlapping occurrences
      {"x\r\ny\r\n", "\r\n", 5},
      {std::string_view("a\0b\0", 4), std::string_view("\0", 1), 4},  // zero bytes are bytes
      // Byte-wise: the second byte of a double-byte character counts (0x95 0x5C is one GBK
      // character whose trail byte is "\").
      {"\x95\x5C"
       "a",
       "\\", 2},
      {"abc", "", 4},  // the empty text: just past the end
      {"", "", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << '"' << r.t << "\" / \"" << r.s << '"');
    EXPECT_EQ(FindLast(r.t, r.s), r.last);
  }
}

TEST(TextRight, CountsBytesAndClamps) {
  struct Row {
    std::string_view t;
    long long n;
    std::string_view right;
  };
  const Row rows[] = {
      {"abcdef", 0, ""},
      {"abcdef", -1, ""},
      {"abcdef", 2, "ef"},
      {"abcdef", 6, "abcdef"},
      {"abcdef", 7, "abcdef"},  // the name of a path without "\" (count = L + 1)
      {"abcdef", 1LL << 40, "abcdef"},
      {"", 0, ""},
      {"", 3, ""},
      {"\xD2\xF4\xC0\xD6", 3, "\xF4\xC0\xD6"},  // may cut a character in two
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << '"' << r.t << "\" n=" << r.n);
    EXPECT_EQ(Right(r.t, r.n), r.right);
  }
}

TEST(GbkText, HelpersRespectTrailBytes) {
  EXPECT_TRUE(sb::gbk::EqualNoCase("Song.MP3", "sONG.mp3"));
  EXPECT_FALSE(sb::gbk::EqualNoCase("\x81\x41", "\x81\x61"));
  EXPECT_TRUE(sb::gbk::EqualNoCase("\x81", "\x81"));
  EXPECT_FALSE(sb::gbk::EqualNoCase("ab", "abc"));
  EXPECT_EQ(sb::gbk::FindLastChar("C:\\a\\荺", '\\'), 4u);
  EXPECT_EQ(sb::gbk::FindLastChar("荺", '\\'), std::string_view::npos);
  EXPECT_EQ(sb::gbk::FindLastChar("a\\\x81", '\\'), 1u);
  // 0x7F is no trail byte, so "\x81\x7F" is two characters; a "\\" (0x5C) after a lead byte is
  // the trail of one character.
  EXPECT_EQ(sb::gbk::CharLength("\x81\x7F", 0), 1u);
  EXPECT_EQ(sb::gbk::FindLastChar("\x81\\", '\\'), std::string_view::npos);
}

}  // namespace
