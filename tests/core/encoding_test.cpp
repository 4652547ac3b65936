// GBK <-> UTF-8 / UTF-16 at the platform edge: known byte values, lossless round trips for
// every Unicode scalar value, and safe handling of broken input.
#include "base/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace {

using sb::GbkToUtf16;
using sb::GbkToUtf8;
using sb::Utf16ToGbk;
using sb::Utf8ToGbk;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string FromU8(std::u8string_view s) {
  return std::string(s.begin(), s.end());
}

// The GBK form of U+FFFD, written for every broken piece of input.
constexpr std::string_view kBad = "\x84\x31\xA4\x37";

TEST(Encoding, KnownTextsConvertBothWays) {
  struct Row {
    std::u8string_view utf8;
    std::u16string_view utf16;
    std::string_view gbk;
  };
  const Row rows[] = {
      {u8"", u"", ""},
      {u8"music.ini [x]=1\r\n", u"music.ini [x]=1\r\n", "music.ini [x]=1\r\n"},
      {u8"音乐", u"音乐", "\xD2\xF4\xC0\xD6"},                          // GB2312
      {u8"遊戲結束", u"遊戲結束", "\xDF\x5B\x91\xF2\xBD\x59\xCA\xF8"},  // GBK only
      {u8"é·—", u"é·—", "\xA8\xA6\xA1\xA4\xA1\xAA"},                    // two-byte symbols
      {u8"€", u"€", "\x80"},                                            // code page 936
      {u8"\u0080", u"\u0080", "\x81\x30\x81\x30"},                      // first four-byte
      {u8"한국어", u"한국어", "\x83\x36\x84\x33\x82\x37\xF4\x30\x83\x32\xEB\x35"},
      {u8"\uFFFF", u"\uFFFF", "\x84\x31\xA4\x39"},  // last of the BMP
      {u8"\uFFFD", u"\uFFFD", kBad},
      {u8"\uE5E5", u"\uE5E5", "\xA3\xA0"},  // private use
      {u8"😀", u"😀", "\x94\x39\xFC\x36"},    // U+1F600
      {u8"𠀀", u"𠀀", "\x95\x32\x82\x36"},  // U+20000
      {u8"\U0010FFFF", u"\U0010FFFF", "\xE3\x32\x9A\x35"},
      {u8"C:\\My Music\\音乐 1.mp3", u"C:\\My Music\\音乐 1.mp3",
       "C:\\My Music\\\xD2\xF4\xC0\xD6 1.mp3"},
      {std::u8string_view(u8"a\0b", 3), std::u16string_view(u"a\0b", 3),
       std::string_view("a\0b", 3)},
  };
  for (const Row& r : rows) {
    const std::string utf8 = FromU8(r.utf8);
    SCOPED_TRACE(utf8);
    EXPECT_EQ(Hex(Utf8ToGbk(utf8)), Hex(r.gbk));
    EXPECT_EQ(Hex(Utf16ToGbk(r.utf16)), Hex(r.gbk));
    EXPECT_EQ(GbkToUtf8(r.gbk), utf8);
    EXPECT_EQ(GbkToUtf16(r.gbk), r.utf16);
  }
}

TEST(Encoding, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::u16string u;
    if (c < 0x10000) {
      u = std::u16string(1, static_cast<char16_t>(c));
    } else {
      u = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
           static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    }
    const std::string gbk = Utf16ToGbk(u);
    const bool sizeOk =
        c < 0x80 ? gbk.size() == 1 : gbk.size() == 2 || gbk.size() == 4 || c == 0x20AC;
    const std::u16string back = GbkToUtf16(gbk);
    if (back != u || !sizeOk || (c != 0xFFFD && gbk == kBad)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(c) << " -> " << Hex(gbk);
      return;
    }
    // UTF-8 goes the same way as UTF-16.
    if ((c & 0xFFF) == 0x123 && Utf8ToGbk(GbkToUtf8(gbk)) != gbk) {
      ADD_FAILURE() << "UTF-8 U+" << std::hex << static_cast<unsigned long>(c);
      return;
    }
  }
}

TEST(Encoding, EveryGbkSequenceReadsAsOneCharacterAndIsWrittenBack) {
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string u = GbkToUtf16(gbk);
      ASSERT_EQ(u.size(), 1u) << Hex(gbk);
      ASSERT_NE(u[0], 0xFFFD) << Hex(gbk);
      // GB18030's 0xA2E3 is read as the euro sign, which is written the code page 936 way.
      ASSERT_EQ(Hex(Utf16ToGbk(u)), gbk == "\xA2\xE3" ? "80" : Hex(gbk));
    }
  }
  // The four-byte forms of the BMP: 0x81308130 .. 0x8431A439.
  int count = 0;
  for (int b1 = 0x81; b1 <= 0x84; ++b1) {
    for (int b2 = 0x30; b2 <= 0x39; ++b2) {
      for (int b3 = 0x81; b3 <= 0xFE; ++b3) {
        for (int b4 = 0x30; b4 <= 0x39; ++b4) {
          const std::string gbk{static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3),
                                static_cast<char>(b4)};
          const std::u16string u = GbkToUtf16(gbk);
          ASSERT_EQ(u.size(), 1u) << Hex(gbk);
          if (gbk > "\x84\x31\xA4\x39") {
            EXPECT_EQ(u[0], 0xFFFD) << Hex(gbk);  // past the BMP's four-byte forms
          } else {
            ++count;
            ASSERT_EQ(Hex(Utf16ToGbk(u)), Hex(gbk));
          }
        }
      }
    }
  }
  EXPECT_EQ(count, 39420);
}

TEST(Encoding, BrokenGbkBecomesReplacementCharacters) {
  struct Row {
    std::string_view gbk;
    std::u8string_view utf8;
  };
  const Row rows[] = {
      {"\x81", u8"\uFFFD"},  // a lead byte at the end
      {"a\xD2", u8"a\uFFFD"},
      {"\xD2 b", u8"\uFFFD b"},  // a bad trail byte is read afresh
      {"\xD2\x7F", u8"\uFFFD\x7F"},
      {"\xD2\xFF\xC0\xD6", u8"\uFFFD\uFFFD乐"},
      {"\xFF", u8"\uFFFD"},
      {"\x81\x30", u8"\uFFFD0"},  // a cut four-byte sequence
      {"\x81\x30\x81", u8"\uFFFD0\uFFFD"},
      {"\x81\x30\x20\x30", u8"\uFFFD0 0"},
      {"\x84\x31\xA5\x30", u8"\uFFFD"},  // well formed, but no character
      {"\x85\x30\x81\x30", u8"\uFFFD"},
      {"\xE3\x32\x9A\x36", u8"\uFFFD"},  // past U+10FFFF
      {"\xFE\x39\xFE\x39", u8"\uFFFD"},
      {"\xA2\xE3", u8"€"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Hex(r.gbk));
    EXPECT_EQ(GbkToUtf8(r.gbk), FromU8(r.utf8));
  }
}

TEST(Encoding, BrokenUtf8AndUtf16BecomeReplacementCharacters) {
  const std::string bad(kBad);
  struct Row {
    std::string_view utf8;
    std::string gbk;
  };
  const Row rows[] = {
      {"\x80", bad},            // a stray continuation byte
      {"\xC0\xAF", bad + bad},  // an overlong "/"
      {"\xE0\x80\xAF", bad + bad + bad},
      {"\xED\xA0\x80", bad + bad + bad},            // an encoded surrogate
      {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", bad + bad + bad + bad + bad},
      {"a\xE4\xB8"
       "b",
       "a" + bad + "b"},  // a cut sequence counts once
      {"\xF0\x9F\x98", bad},
      {"\xE4\xB8\xE4\xB8\x90", bad + "\xD8\xA4"},  // U+4E10 after a cut sequence
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Hex(r.utf8));
    EXPECT_EQ(Hex(Utf8ToGbk(r.utf8)), Hex(r.gbk));
  }
  EXPECT_EQ(Hex(Utf16ToGbk(u"\xD800")), Hex(bad));  // a lone high surrogate
  EXPECT_EQ(Hex(Utf16ToGbk(u"\xDC00"
                           "a")),
            Hex(bad + "a"));  // a lone low surrogate
  EXPECT_EQ(Hex(Utf16ToGbk(u"\xD83D\xD83D\xDE00")), Hex(bad + "\x94\x39\xFC\x36"));
}

// Random bytes: nothing crashes, and whatever a conversion yields converts back and forth
// without further change.
TEST(Encoding, RandomInputSettlesAfterOneConversion) {
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> len(0, 40), byte(0, 255);
  for (int i = 0; i < 20000; ++i) {
    std::string in;
    for (int n = len(rng); n > 0; --n) in += static_cast<char>(byte(rng));
    std::u16string in16(in.size() / 2, u'\0');
    for (size_t k = 0; k < in16.size(); ++k)
      in16[k] = static_cast<char16_t>((in[2 * k] & 0xFF) << 8 | (in[2 * k + 1] & 0xFF));

    const std::string utf8 = GbkToUtf8(in);
    ASSERT_EQ(GbkToUtf8(Utf8ToGbk(utf8)), utf8) << Hex(in);
    const std::string gbk = Utf8ToGbk(in);
    ASSERT_EQ(Utf8ToGbk(GbkToUtf8(gbk)), gbk) << Hex(in);
    ASSERT_EQ(Utf16ToGbk(GbkToUtf16(gbk)), gbk) << Hex(in);
    const std::string gbk16 = Utf16ToGbk(in16);
    ASSERT_EQ(Utf16ToGbk(GbkToUtf16(gbk16)), gbk16) << Hex(in);
  }
}

// File-system names are bytes: valid UTF-8 converts as text does, every other byte travels
// as a reserved four-byte sequence, and any name comes back byte for byte. Display
// conversions show such a byte as U+FFFD.
TEST(Encoding, FileNamesOfAnyBytesComeBackUnchanged) {
  struct Row {
    std::string name, gbk;
  };
  const Row rows[] = {
      {"/home/u/\xE9\x9F\xB3\xE4\xB9\x90", "/home/u/\xD2\xF4\xC0\xD6"},  // UTF-8 音乐
      {"\xD2\xF4\xC0\xD6", "\x85\x30\x89\x32\x85\x30\x8C\x36\x85\x30\x87\x34\x85\x30\x89\x36"},
      {"\x80", "\x85\x30\x81\x30"},
      {"\xFF", "\x85\x30\x8D\x37"},
      {"a\xE9\x9F", "a\x85\x30\x8B\x35\x85\x30\x84\x31"},                    // UTF-8 cut short
      {"\xED\xA0\x80", "\x85\x30\x8B\x39\x85\x30\x84\x32\x85\x30\x81\x30"},  // a surrogate
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Hex(r.name));
    EXPECT_EQ(Hex(sb::FileNameToGbk(r.name)), Hex(r.gbk));
    EXPECT_EQ(Hex(sb::GbkToFileName(r.gbk)), Hex(r.name));
  }
  EXPECT_EQ(GbkToUtf8(sb::FileNameToGbk("a\xFF")), "a\xEF\xBF\xBD");

  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> len(0, 40), byte(0, 255);
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    for (int n = len(rng); n > 0; --n) name += static_cast<char>(byte(rng));
    ASSERT_EQ(Hex(sb::GbkToFileName(sb::FileNameToGbk(name))), Hex(name));
    ASSERT_EQ(sb::FileNameToGbk(GbkToUtf8(name)), Utf8ToGbk(GbkToUtf8(name))) << Hex(name);
  }
}

}  // namespace
