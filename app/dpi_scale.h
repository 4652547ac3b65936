// The window definition's places, sizes and font heights are in units of a 96-DPI screen (a
// pixel at 100 %). A platform that draws the window at another DPI scales each of them on its
// own with ScaleToDpi, so that every control keeps its place relative to the others.
#pragma once

#include "app/window_definition.h"

namespace sb {

inline constexpr int kDefinitionDpi = 96;

// value * dpi / 96 rounded to the nearest integer, halves away from zero: what Windows'
// MulDiv(value, dpi, 96) gives, so that both platforms round alike. At 96 DPI every value is
// its own.
constexpr int ScaleToDpi(int value, int dpi) {
  const long long product = static_cast<long long>(value) * dpi;
  const long long half = kDefinitionDpi / 2;
  return static_cast<int>(product < 0 ? -((-product + half) / kDefinitionDpi)
                                      : (product + half) / kDefinitionDpi);
}

struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The control's place in its container and its size, in pixels at `dpi`; for the window its
// outer place and size, frame and caption included.
PixelRect ScaledRect(const ControlDef& control, int dpi);

// The font at `dpi`: the same face, weight, style and character set, its height scaled.
FontDef ScaledFont(const FontDef& font, int dpi);

}  // namespace sb
