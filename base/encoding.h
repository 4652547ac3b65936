// Conversions at the platform edge between the program's GBK texts and UTF-8 / UTF-16.
// Characters that GBK cannot hold are carried as GB18030 four-byte sequences, so no
// character is ever lost and a round trip gives back the same text.
#pragma once

#include <string>
#include <string_view>

namespace sb {

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);
// A file-system name (bytes, normally UTF-8, as Linux holds them) and its GBK text. Valid
// UTF-8 is converted like Utf8ToGbk; a byte that is not part of valid UTF-8 is carried as a
// reserved four-byte sequence that names no character, which GbkToFileName turns back into
// that byte. So GbkToFileName(FileNameToGbk(name)) == name for every name, and a folder whose
// name is, say, GBK bytes keeps naming the same folder after a round through the core.
std::string FileNameToGbk(std::string_view name);
std::string GbkToFileName(std::string_view gbk);

std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view utf16);

}  // namespace sb
