// A picture box: draws one image of the program's resources at its natural size from the
// box's top-left corner, cut off at the box's edges; the rest shows the window's background.
// The natural size is that at 96 DPI: at another DPI the image is drawn scaled, filtered.
#pragma once

#include <windows.h>

#include <initializer_list>

namespace sb::win32 {

inline constexpr wchar_t kPictureBoxClass[] = L"VornelPictureBox";

// Registers the window class. Create a box with CreateWindowExW(kPictureBoxClass, ...) and
// the image's RCDATA resource number as lpParam (0: no image). The resource is decoded by
// the system (JPEG or BMP).
bool RegisterPictureBox(HINSTANCE instance);

// Decodes these RCDATA images on a thread of its own, so that the window's thread need not
// wait for the decoder (and its DLLs). A box whose image is still being decoded shows the
// background and is drawn again when the image is ready; a box whose image was not asked for
// here decodes it itself when it is made.
void DecodePicturesAhead(HINSTANCE instance, std::initializer_list<int> ids);

}  // namespace sb::win32
