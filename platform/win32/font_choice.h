// The fonts of the window: the face asked for, or the first fallback face that the system has
// and that holds every character of the texts drawn with it.
#pragma once

#include <windows.h>

#include <string>

#include "app/window_definition.h"

namespace sb::win32 {

// Every character of the window's texts: its captions, labels and tab captions.
std::wstring WindowTexts();

// Creates the font `font` describes, in the first face of font.face, FallbackFaces() and then
// the system's faces for the character set that holds every character of `texts`; when none
// does, in font.face as asked.
HFONT CreateFontFor(const FontDef& font, const std::wstring& texts);

}  // namespace sb::win32
