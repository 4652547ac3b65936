// How the program's windows can be found from outside (the test driver, accessibility
// tools): window classes and control numbers. Free of Win32 headers.
#pragma once

namespace sb::win32 {

inline constexpr wchar_t kMainWindowClass[] = L"VornelSoundboardWindow";
inline constexpr wchar_t kPageClass[] = L"VornelTabPage";

// A control's number is kFirstControlId plus its index in WindowDefinition(); a page
// window's number is its page number (1 to 6).
inline constexpr int kFirstControlId = 100;

}  // namespace sb::win32
