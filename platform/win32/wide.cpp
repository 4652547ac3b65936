#include "platform/win32/wide.h"

#include "base/encoding.h"

namespace sb::win32 {

// wchar_t is 16 bits wide on Windows, so UTF-16 texts share its layout.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Wide(std::string_view gbk) {
  std::u16string u = GbkToUtf16(gbk);
  return std::wstring(u.begin(), u.end());
}

std::string Narrow(std::wstring_view utf16) {
  std::u16string u(utf16.begin(), utf16.end());
  return Utf16ToGbk(u);
}

}  // namespace sb::win32
