// The program's GBK texts as the wide strings of the Win32 calls, and back.
#pragma once

#include <string>
#include <string_view>

namespace sb::win32 {

std::wstring Wide(std::string_view gbk);
std::string Narrow(std::wstring_view utf16);

}  // namespace sb::win32
