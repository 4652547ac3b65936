// GBK here is Windows code page 936 as GB18030 extends it:
//   0x00-0x7F          ASCII;
//   0x80               the euro sign, as code page 936 writes it (GB18030's 0xA2E3 also reads as
//                      the euro sign; the euro sign is always written as 0x80);
//   lead 0x81-0xFE, trail 0x40-0x7E / 0x80-0xFE: the two-byte characters;
//   0x81-0xFE 0x30-0x39 0x81-0xFE 0x30-0x39: GB18030's four-byte form of every other character,
//                      BMP ones through the table of runs, the others by the linear formula
//                      from 0x90308130.
// So every Unicode scalar value has a GBK form and a round trip gives back the same text.
//
// Bad input never stops a conversion:
//   GBK    a byte that starts no valid sequence (0xFF, a lead byte at the end, a lead byte
//          followed by a byte that is neither a trail byte nor a four-byte digit, or a broken
//          four-byte sequence) becomes one U+FFFD and the next byte is read afresh; a
//          well-formed four-byte sequence that names no character becomes one U+FFFD.
//   UTF-8  each maximal ill-formed subsequence (overlong forms, surrogates, values past
//          U+10FFFF, truncated sequences, stray continuation bytes) becomes one U+FFFD;
//   UTF-16 a lone surrogate becomes one U+FFFD.
// U+FFFD is written to GBK in its four-byte form, 0x84 0x31 0xA4 0x37.
//
// File-system names (FileNameToGbk, GbkToFileName) carry each byte that is not part of valid
// UTF-8 as one of 128 four-byte sequences that name no character, 0x85 0x30 0x81 0x30 onwards
// (linear index 50400 + byte - 0x80, inside the gap between GB18030's BMP and supplementary
// ranges). GbkToFileName gives that byte back; the other conversions read such a sequence as
// U+FFFD, like any four-byte sequence that names no character.
#include "base/encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "base/text.h"

namespace sb {
namespace {

#include "base/gb18030_table.inc"

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEuro = 0x20AC;
// The linear index of 0x90308130, the four-byte form of U+10000.
constexpr std::uint32_t kSupplementaryBase = 189000;
// The linear index of 0x85308130, the four-byte form of the raw byte 0x80 of a file name;
// bytes 0x81 to 0xFF follow it.
constexpr std::uint32_t kRawByteLinear = 50400;
static_assert(kRawByteLinear >= kFourByteBmpCount && kRawByteLinear + 128 <= kSupplementaryBase);
// Decoders emit a raw byte b of a file name as kRawByte + b, outside Unicode.
constexpr char32_t kRawByte = 0x110000;

using gbk::IsLead;
using gbk::IsTrail;

constexpr bool IsDigit(unsigned char b) {
  return b >= 0x30 && b <= 0x39;
}

char32_t FourByteToUnicode(std::uint32_t linear) {
  if (linear < kFourByteBmpCount) {
    // The last run that starts at or before `linear`.
    const auto* run =
        std::upper_bound(std::begin(kFourByteRuns), std::end(kFourByteRuns), linear,
                         [](std::uint32_t l, const FourByteRun& r) { return l < r.linear; }) -
        1;
    return run->unicode + (linear - run->linear);
  }
  if (linear >= kSupplementaryBase && linear - kSupplementaryBase < 0x100000) {
    return 0x10000 + (linear - kSupplementaryBase);
  }
  return kReplacement;
}

// Calls emit(code point) for each character of a GBK text; with kRawBytes, a file name's
// raw-byte sequence gives kRawByte + the byte.
template <bool kRawBytes = false, typename Emit>
void DecodeGbk(std::string_view gbk, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
  const size_t n = gbk.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      emit(b);
      ++i;
    } else if (b == 0x80) {
      emit(kEuro);
      ++i;
    } else if (!IsLead(b) || i + 1 == n) {
      emit(kReplacement);
      ++i;
    } else if (IsTrail(p[i + 1])) {
      const unsigned char t = p[i + 1];
      const char32_t c = kTwoByte[(b - 0x81) * 190 + (t < 0x80 ? t - 0x40 : t - 0x41)];
      emit(c != 0 ? c : kReplacement);
      i += 2;
    } else if (IsDigit(p[i + 1]) && i + 3 < n && IsLead(p[i + 2]) && IsDigit(p[i + 3])) {
      const std::uint32_t linear =
          (((b - 0x81) * 10u + (p[i + 1] - 0x30)) * 126u + (p[i + 2] - 0x81)) * 10u +
          (p[i + 3] - 0x30);
      if (kRawBytes && linear - kRawByteLinear < 128) {
        emit(kRawByte + 0x80 + (linear - kRawByteLinear));
      } else {
        emit(FourByteToUnicode(linear));
      }
      i += 4;
    } else {
      emit(kReplacement);
      ++i;
    }
  }
}

// For each BMP code point, its one- or two-byte GBK form (a value below 0x100 is one byte,
// else lead << 8 | trail), or 0 when it takes four bytes. Built once from kTwoByte.
class EncodeTable {
 public:
  EncodeTable() : codes_(std::make_unique<std::uint16_t[]>(0x10000)) {
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const std::uint16_t c =
            kTwoByte[(lead - 0x81) * 190 + (trail < 0x80 ? trail - 0x40 : trail - 0x41)];
        if (c >= 0x80) codes_[c] = static_cast<std::uint16_t>(lead << 8 | trail);
      }
    }
    codes_[kEuro] = 0x80;
  }
  std::uint16_t operator[](char32_t c) const { return codes_[c]; }

 private:
  std::unique_ptr<std::uint16_t[]> codes_;
};

const EncodeTable& Encoder() {
  static const EncodeTable table;
  return table;
}

void AppendFourByte(std::uint32_t linear, std::string& out) {
  char bytes[4];
  bytes[3] = static_cast<char>(0x30 + linear % 10);
  linear /= 10;
  bytes[2] = static_cast<char>(0x81 + linear % 126);
  linear /= 126;
  bytes[1] = static_cast<char>(0x30 + linear % 10);
  bytes[0] = static_cast<char>(0x81 + linear / 10);
  out.append(bytes, 4);
}

// Appends the GBK form of a Unicode scalar value (anything else is written as U+FFFD).
void EncodeGbk(char32_t c, const EncodeTable& table, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c > 0xFFFF) {
    AppendFourByte(kSupplementaryBase + (c - 0x10000), out);
    return;
  }
  if (const std::uint16_t code = table[c]; code != 0) {
    if (code > 0xFF) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    return;
  }
  // The last run that starts at or before c; c lies inside it, since every code point
  // between two runs' starts that is outside the first run has a two-byte form.
  const auto* run =
      std::upper_bound(std::begin(kFourByteRuns), std::end(kFourByteRuns), c,
                       [](char32_t u, const FourByteRun& r) { return u < r.unicode; }) -
      1;
  AppendFourByte(run->linear + (c - run->unicode), out);
}

// Calls emit(code point) for each character of a UTF-8 text; with kRawBytes, each byte b of
// an ill-formed sequence gives kRawByte + b instead of one U+FFFD for the whole sequence.
template <bool kRawBytes = false, typename Emit>
void DecodeUtf8(std::string_view utf8, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      emit(b);
      ++i;
      continue;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      c = b & 0x07;
      if (b == 0xF0) lo = 0x90;  // no overlong forms
      if (b == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
      emit(kRawBytes ? kRawByte + b : kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j == n || p[j] < lo || p[j] > hi) {
        ok = false;
        break;
      }
      c = c << 6 | (p[j] & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    if (ok) {
      emit(c);
    } else if (kRawBytes) {
      for (size_t k = i; k < j; ++k) emit(kRawByte + p[k]);
    } else {
      emit(kReplacement);
    }
    i = j;  // past the sequence, or past its longest valid beginning
  }
}

template <typename Emit>
void DecodeUtf16(std::u16string_view utf16, Emit&& emit) {
  const size_t n = utf16.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = utf16[i];
    if (u < 0xD800 || u > 0xDFFF) {
      emit(u);
    } else if (u <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      emit(0x10000 + ((char32_t(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else {
      emit(kReplacement);
    }
  }
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 2);
  } else if (c < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                       static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {
        static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
        static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 4);
  }
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  DecodeGbk(gbk, [&out](char32_t c) { AppendUtf8(c, out); });
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  const EncodeTable& table = Encoder();
  std::string out;
  out.reserve(utf8.size());
  DecodeUtf8(utf8, [&](char32_t c) { EncodeGbk(c, table, out); });
  return out;
}

std::string FileNameToGbk(std::string_view name) {
  const EncodeTable& table = Encoder();
  std::string out;
  out.reserve(name.size());
  DecodeUtf8<true>(name, [&](char32_t c) {
    if (c >= kRawByte) {
      AppendFourByte(kRawByteLinear + (c - kRawByte - 0x80), out);
    } else {
      EncodeGbk(c, table, out);
    }
  });
  return out;
}

std::string GbkToFileName(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  DecodeGbk<true>(gbk, [&out](char32_t c) {
    if (c >= kRawByte) {
      out += static_cast<char>(c - kRawByte);
    } else {
      AppendUtf8(c, out);
    }
  });
  return out;
}

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string out;
  out.reserve(gbk.size());
  DecodeGbk(gbk, [&out](char32_t c) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  });
  return out;
}

std::string Utf16ToGbk(std::u16string_view utf16) {
  const EncodeTable& table = Encoder();
  std::string out;
  out.reserve(utf16.size() * 2);
  DecodeUtf16(utf16, [&](char32_t c) { EncodeGbk(c, table, out); });
  return out;
}

}  // namespace sb
