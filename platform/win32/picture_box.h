// A picture box: draws one image of the program's resources at its natural size from the
// box's top-left corner, cut off at the box's edges; the rest shows the window's background.
#pragma once

#include <windows.h>

namespace sb::win32 {

inline constexpr wchar_t kPictureBoxClass[] = L"VornelPictureBox";

// Registers the window class. Create a box with CreateWindowExW(kPictureBoxClass, ...) and
// the image's RCDATA resource number as lpParam (0: no image). The resource is decoded by
// the system (JPEG or BMP).
bool RegisterPictureBox(HINSTANCE instance);

}  // namespace sb::win32
