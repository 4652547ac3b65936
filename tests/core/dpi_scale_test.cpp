// The window definition at other DPIs than 96: the rounding of single values, the rectangles
// and fonts of sample controls, and what must hold for every control at every common DPI.
#include "app/dpi_scale.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace sb {
namespace {

// 100 %, 125 %, 150 %, 175 %, 200 %, 250 % and 300 %.
constexpr int kDpis[] = {96, 120, 144, 168, 192, 240, 288};

const ControlDef& Get(std::string_view name) {
  const ControlDef* c = FindControl(name);
  if (c == nullptr) throw std::runtime_error("no control " + std::string(name));
  return *c;
}

TEST(DpiScale, RoundsToNearestHalvesAwayFromZero) {
  struct Case {
    int value, dpi, expected;
  };
  const Case cases[] = {
      {532, 144, 798},   {556, 144, 834},         {532, 192, 1064},  {556, 192, 1112},
      {-142, 144, -213}, {-142, 120, -178},       {-142, 168, -249}, {12, 120, 15},
      {2, 120, 3},       {-2, 120, -3},           {6, 120, 8},       {7, 168, 12},
      {1, 144, 2},       {-1, 144, -2},           {1, 120, 1},       {0, 192, 0},
      {16, 144, 24},     {450, 144, 675},         {7, 144, 11},      {493, 120, 616},
      {-7, 96, -7},      {2147483, 192, 4294966},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleToDpi(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi << " DPI";
  }
}

TEST(DpiScale, RectanglesAndFontsOfSampleControls) {
  struct Case {
    std::string_view name;
    int dpi;
    PixelRect expected;
  };
  const Case cases[] = {
      {"MainWindow", 144, {75, 75, 798, 834}},  {"MainWindow", 192, {100, 100, 1064, 1112}},
      {"MainWindow", 120, {63, 63, 665, 695}},  {"图片框2", 144, {-213, 0, 1008, 180}},
      {"图片框3", 120, {314, 616, 93, 28}},     {"按钮24", 144, {11, 675, 180, 48}},
      {"标签1", 192, {612, 908, 64, 48}},       {"滑块条1", 168, {602, 779, 308, 70}},
      {"高级选择夹1", 144, {8, 180, 768, 473}}, {"列表框1", 144, {24, 84, 600, 375}},
      {"透明标签1", 120, {160, 40, 240, 30}},   {"按钮15", 192, {464, 752, 128, 48}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledRect(Get(c.name), c.dpi), c.expected) << c.name << " at " << c.dpi;
  }

  struct FontCase {
    const FontDef* font;
    int dpi, height;
  };
  const FontDef& ui = Get("MainWindow").font;
  const FontDef& tab = Get("高级选择夹1").tabFont;
  const FontDef& list = Get("列表框1").listBox.font;
  const FontCase fonts[] = {
      {&ui, 96, 12},   {&ui, 120, 15},   {&ui, 144, 18},   {&ui, 192, 24},   {&tab, 168, 21},
      {&list, 96, 16}, {&list, 120, 20}, {&list, 144, 24}, {&list, 192, 32},
  };
  for (const FontCase& f : fonts) {
    const FontDef scaled = ScaledFont(*f.font, f.dpi);
    EXPECT_EQ(scaled.height, f.height) << f.font->face << " at " << f.dpi;
    // Only the height changes.
    EXPECT_EQ(scaled.face, f.font->face);
    EXPECT_EQ(scaled.weight, f.font->weight);
    EXPECT_EQ(scaled.charset, f.font->charset);
    EXPECT_EQ(scaled.italic || scaled.underline || scaled.strikeOut,
              f.font->italic || f.font->underline || f.font->strikeOut);
  }
}

TEST(DpiScale, At96DpiEveryRectangleAndFontIsTheDefinitions) {
  for (const ControlDef& c : WindowDefinition()) {
    EXPECT_EQ(ScaledRect(c, 96), (PixelRect{c.left, c.top, c.width, c.height})) << c.name;
    for (const FontDef* f : {&c.font, &c.tabFont, &c.listBox.font}) {
      EXPECT_EQ(ScaledFont(*f, 96).height, f->height) << c.name;
    }
  }
}

// Controls side by side or one above the other at 96 DPI stay so at every DPI: an edge moves
// past its neighbour's by at most the one pixel of rounding.
TEST(DpiScale, ControlsKeepTheirPlacesRelativeToEachOther) {
  const auto defs = WindowDefinition();
  for (int dpi : kDpis) {
    for (const ControlDef& a : defs) {
      for (const ControlDef& b : defs) {
        if (&a == &b || a.kind == Kind::Window || b.kind == Kind::Window ||
            a.container != b.container || !a.visible || !b.visible) {
          continue;
        }
        const PixelRect sa = ScaledRect(a, dpi), sb = ScaledRect(b, dpi);
        if (a.left + a.width <= b.left) {
          EXPECT_LE(sa.left + sa.width, sb.left + 1)
              << a.name << " left of " << b.name << " at " << dpi;
        }
        if (a.top + a.height <= b.top) {
          EXPECT_LE(sa.top + sa.height, sb.top + 1)
              << a.name << " above " << b.name << " at " << dpi;
        }
      }
    }
  }
}

// The captions fit their controls at every DPI by the measure the definition is made with:
// Chinese characters as wide as the font's height, ASCII characters half that.
TEST(DpiScale, CaptionsFitTheirControlsAtEveryDpi) {
  const FontDef& font = WindowDefinition()[0].font;
  for (int dpi : kDpis) {
    const int perByte = ScaledFont(font, dpi).height / 2;
    for (const ControlDef& c : WindowDefinition()) {
      if (c.kind == Kind::PushButton || c.kind == Kind::Label || c.kind == Kind::TransparentLabel) {
        EXPECT_LE(int(c.text.size()) * perByte, ScaledRect(c, dpi).width)
            << c.name << " at " << dpi;
      }
    }
  }
}

}  // namespace
}  // namespace sb
