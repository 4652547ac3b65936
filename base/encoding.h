// Conversions at the platform edge between the program's GBK texts and UTF-8 / UTF-16.
// Characters that GBK cannot hold are carried as GB18030 four-byte sequences, so no
// character is ever lost and a round trip gives back the same text.
#pragma once

#include <string>
#include <string_view>

namespace sb {

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);
std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view utf16);

}  // namespace sb
