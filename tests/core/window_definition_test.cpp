// The window definition: its entries, their order, and the settings of each kind.
#include "app/window_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "board/catalogue.h"
#include "links/links.h"

namespace sb {
namespace {

bool Overlap(const ControlDef& a, const ControlDef& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

std::vector<const ControlDef*> ControlsIn(int container) {
  std::vector<const ControlDef*> found;
  for (const ControlDef& c : WindowDefinition()) {
    if (c.kind != Kind::Window && c.container == container) found.push_back(&c);
  }
  return found;
}

const ControlDef& Get(std::string_view name) {
  const ControlDef* c = FindControl(name);
  if (c == nullptr) throw std::runtime_error("no control " + std::string(name));
  return *c;
}

TEST(WindowDefinition, TheWindowComesFirst) {
  const auto defs = WindowDefinition();
  const ControlDef& w = defs[0];
  EXPECT_EQ(w.name, "MainWindow");
  EXPECT_EQ(w.kind, Kind::Window);
  EXPECT_EQ(w.text, "Vornel音频 MC 主持人辅助音效软件");
  EXPECT_EQ(w.left, 50);
  EXPECT_EQ(w.top, 50);
  EXPECT_EQ(w.width, 532);
  EXPECT_EQ(w.height, 556);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.events.Empty());
  EXPECT_EQ(std::count_if(defs.begin(), defs.end(),
                          [](const ControlDef& c) { return c.kind == Kind::Window; }),
            1);
}

TEST(WindowDefinition, NamesAreUniqueAndFound) {
  std::set<std::string_view> names;
  for (const ControlDef& c : WindowDefinition()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_EQ(FindControl(c.name), &c) << c.name;
  }
  EXPECT_EQ(FindControl("按钮_播放999"), nullptr);
  EXPECT_EQ(FindControl(""), nullptr);
}

// Push buttons are 按钮 or 按钮_播放 followed by a number; page 4's "手枪声音" alone is the
// bare 按钮_播放.
TEST(WindowDefinition, ButtonNames) {
  for (const ControlDef& c : WindowDefinition()) {
    if (c.kind != Kind::PushButton) continue;
    SCOPED_TRACE(std::string(c.name));
    std::string_view rest = c.name;
    if (rest.starts_with("按钮_播放")) {
      rest.remove_prefix(std::string_view("按钮_播放").size());
      EXPECT_EQ(rest.empty(), c.container == 4 && c.text == "手枪声音");
    } else {
      ASSERT_TRUE(rest.starts_with("按钮"));
      rest.remove_prefix(std::string_view("按钮").size());
      EXPECT_FALSE(rest.empty());
    }
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](char d) { return d >= '0' && d <= '9'; }));
  }
}

// The window, its 11 controls, the tab control, then the pages in order; each sound page is
// its catalogue entries followed by its pause button.
TEST(WindowDefinition, OrderAndPageContents) {
  const auto defs = WindowDefinition();
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(defs[i].container, kClientArea) << defs[i].name;
  EXPECT_EQ(defs[12].name, "高级选择夹1");

  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 6u);
  std::size_t next = 13;
  std::size_t entry = 0;
  const auto catalogue = Catalogue();
  for (int page = 1; page <= 6; ++page) {
    SCOPED_TRACE(page);
    const auto controls = ControlsIn(page);
    ASSERT_EQ(int(controls.size()), pages[page - 1].controlCount);
    for (const ControlDef* c : controls) EXPECT_EQ(c, &defs[next++]) << "pages are contiguous";
    if (page == 6) break;
    for (std::size_t k = 0; k + 1 < controls.size(); ++k, ++entry) {
      const ControlDef& c = *controls[k];
      const SoundEntry& e = catalogue[entry];
      EXPECT_EQ(c.name, e.control);
      EXPECT_EQ(e.page, page);
      EXPECT_EQ(c.text, e.caption);
      EXPECT_EQ(c.soundFile, e.file);
      EXPECT_EQ(c.left, e.left);
      EXPECT_EQ(c.top, e.top);
      EXPECT_EQ(c.width, e.width);
      EXPECT_EQ(c.height, e.height);
    }
    const ControlDef& pause = *controls.back();
    const PauseButtonDef& p = PauseButtons()[std::size_t(page - 1)];
    EXPECT_EQ(pause.name, p.control);
    EXPECT_EQ(pause.text, "暂停");
    EXPECT_TRUE(pause.soundFile.empty());
    EXPECT_EQ(pause.left, p.left);
    EXPECT_EQ(pause.width, p.width);
  }
  EXPECT_EQ(entry, catalogue.size());
  EXPECT_EQ(next, defs.size());
}

TEST(WindowDefinition, ClientAreaLayout) {
  const auto controls = ControlsIn(kClientArea);
  ASSERT_EQ(controls.size(), 12u);  // 11 controls and the tab control
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const ControlDef& a = *controls[i];
      const ControlDef& b = *controls[j];
      if (a.visible && b.visible) {
        EXPECT_FALSE(Overlap(a, b)) << a.name << " / " << b.name;
      }
    }
  }
  const ControlDef& banner = Get("图片框2");
  const ControlDef& tab = Get("高级选择夹1");
  EXPECT_EQ(banner.top + banner.height, 120);
  EXPECT_EQ(tab.top, 120);
  EXPECT_EQ(banner.left, -142);
  EXPECT_EQ(tab.width, 512);
  EXPECT_EQ(tab.height, 315);
  // Every control but the banner is seen whole in a client area of 520 x 519.
  for (const ControlDef* c : controls) {
    if (!c->visible || c == &banner) continue;
    EXPECT_GE(c->left, 0) << c->name;
    EXPECT_LE(c->left + c->width, 520) << c->name;
    EXPECT_LE(c->top + c->height, 519) << c->name;
  }
  EXPECT_EQ(Get("滑块条1").left + Get("滑块条1").width, 520);
  EXPECT_EQ(Get("按钮_播放85").top + Get("按钮_播放85").height, 519);
}

// Page 6: nothing overlaps, and its second row of buttons lies wholly below the tab control.
TEST(WindowDefinition, CustomPageLayout) {
  const auto controls = ControlsIn(6);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      EXPECT_FALSE(Overlap(*controls[i], *controls[j]))
          << controls[i]->name << " / " << controls[j]->name;
    }
  }
  const int tabHeight = Get("高级选择夹1").height;
  for (const ControlDef* c : controls) {
    const bool hidden = c->name == "按钮14" || c->name == "按钮15" || c->name == "按钮16";
    EXPECT_EQ(c->top >= tabHeight, hidden) << c->name;
    if (!hidden) {
      EXPECT_LE(c->top + c->height, tabHeight) << c->name;
    }
  }
}

// The two non-visual components are the only invisible entries and have no place.
TEST(WindowDefinition, NonVisualComponents) {
  for (const ControlDef& c : WindowDefinition()) {
    const bool component = c.kind == Kind::MediaPlayer || c.kind == Kind::FileDialog;
    EXPECT_EQ(c.visible, !component) << c.name;
    if (!component) continue;
    EXPECT_EQ(c.container, kClientArea);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.height, 0);
    EXPECT_TRUE(c.events.Empty());
    EXPECT_TRUE(c.text.empty());
  }
  EXPECT_EQ(Get("媒体播放1").kind, Kind::MediaPlayer);
  EXPECT_EQ(Get("通用对话框1").kind, Kind::FileDialog);
}

TEST(WindowDefinition, TabStopsCursorsAndEventsByKind) {
  std::set<std::string_view> hand;
  int buttons = 0;
  for (const ControlDef& c : WindowDefinition()) {
    SCOPED_TRACE(std::string(c.name));
    const bool focusable =
        c.kind == Kind::PushButton || c.kind == Kind::ListBox || c.kind == Kind::Slider;
    EXPECT_EQ(c.tabStop, focusable);
    if (c.cursor == Cursor::Hand) hand.insert(c.name);
    EXPECT_EQ(c.image != Image::None, c.kind == Kind::PictureBox);
    switch (c.kind) {
      case Kind::PushButton:
        ++buttons;
        EXPECT_FALSE(c.text.empty());
        EXPECT_TRUE(c.events.Has(Event::Click));
        EXPECT_FALSE(c.events.Has(Event::MouseDown) || c.events.Has(Event::MouseUp));
        EXPECT_EQ(!c.soundFile.empty(), c.container >= 1 && c.container <= 5 && c.text != "暂停");
        break;
      case Kind::PictureBox:
        EXPECT_TRUE(c.events.Has(Event::MouseDown));
        EXPECT_TRUE(c.text.empty());
        break;
      default:
        EXPECT_TRUE(c.soundFile.empty());
        break;
    }
  }
  EXPECT_EQ(buttons, 247);
  EXPECT_EQ(hand, (std::set<std::string_view>{"图片框2", "图片框3", "标签2"}));
  EXPECT_EQ(Get("图片框2").image, Image::Banner);
  EXPECT_EQ(Get("图片框3").image, Image::Badge);
  EXPECT_TRUE(Get("标签2").events.Has(Event::MouseUp));
  EXPECT_TRUE(Get("标签1").events.Empty());
  EXPECT_TRUE(Get("透明标签1").events.Empty());
  EXPECT_EQ(Get("透明标签1").kind, Kind::TransparentLabel);
  EXPECT_TRUE(Get("高级选择夹1").events.Empty());
}

// A control has an event exactly when the wiring table binds it: no handler is lost and no
// platform layer forwards an event that nothing handles.
TEST(WindowDefinition, EventsMatchTheWiringTable) {
  std::set<std::pair<std::string_view, Event>> wired;
  for (const Binding& b : WiringTable()) {
    ASSERT_NE(FindControl(b.control), nullptr) << b.control;
    EXPECT_TRUE(FindControl(b.control)->events.Has(b.event)) << b.control;
    wired.insert({b.control, b.event});
  }
  const Event all[] = {Event::Click, Event::DoubleClick, Event::PositionChanged, Event::MouseDown,
                       Event::MouseUp};
  for (const ControlDef& c : WindowDefinition()) {
    for (Event e : all) {
      if (c.events.Has(e)) {
        EXPECT_TRUE(wired.count({c.name, e})) << c.name << " " << EventName(e);
      }
    }
  }
}

// Texts are GBK. In the window's font, whose Chinese characters are as wide as its height
// and its ASCII characters half that (half the height per byte), every caption of a button
// and a label fits its control; in the tab strip's font, the six tab captions fit side by side.
TEST(WindowDefinition, TextsFitTheirControlsInTheWindowsFont) {
  const FontDef& font = WindowDefinition()[0].font;
  ASSERT_GT(font.height, 0);
  const int perByte = font.height / 2;
  for (const ControlDef& c : WindowDefinition()) {
    if (c.kind == Kind::PushButton || c.kind == Kind::Label || c.kind == Kind::TransparentLabel) {
      EXPECT_LE(int(c.text.size()) * perByte, c.width) << c.name;
    }
  }
  const ControlDef& tab = Get("高级选择夹1");
  int tabs = 0;
  for (const PageDef& p : Pages()) tabs += int(p.caption.size()) * (tab.tabFont.height / 2);
  EXPECT_LE(tabs, tab.width);
  EXPECT_EQ(Get("标签2").text, links::ShopLabelText());
  EXPECT_TRUE(Get("标签2").text.ends_with(links::kShop));
  EXPECT_EQ(Get("按钮24").text, "创新声卡KX驱动下载");
  EXPECT_EQ(Get("按钮4").text, "VornelQuilvo电音软件下载");
  EXPECT_EQ(Get("按钮_播放85").text, "置顶");
  EXPECT_EQ(Get("按钮_播放51").text, "取消置顶");
}

// The fonts and colours that the two programs draw with: the only place they are written
// besides the definition itself, so that an accidental edit shows.
TEST(WindowDefinition, FontsAndColours) {
  const FontDef& ui = WindowDefinition()[0].font;
  EXPECT_TRUE(ui.face.empty());
  EXPECT_EQ(ui.height, 12);
  EXPECT_EQ(ui.weight, 400);
  EXPECT_EQ(ui.charset, kGb2312Charset);
  const Rgb label = Get("透明标签1").textColor;
  EXPECT_EQ((std::array{label.r, label.g, label.b}), (std::array<std::uint8_t, 3>{0, 0, 0}));

  const ControlDef& list = Get("列表框1");
  EXPECT_TRUE(list.events.Has(Event::DoubleClick));
  EXPECT_FALSE(list.events.Has(Event::Click));
  const ListBoxDef& l = list.listBox;
  EXPECT_EQ(l.font.face, "宋体");
  EXPECT_EQ(l.font.height, 16);
  EXPECT_EQ(l.font.weight, 400);
  EXPECT_FALSE(l.font.italic || l.font.underline || l.font.strikeOut);
  EXPECT_EQ(l.font.charset, 134);
  EXPECT_EQ((std::array{l.text.r, l.text.g, l.text.b}), (std::array<std::uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ((std::array{l.background.r, l.background.g, l.background.b}),
            (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_TRUE(l.singleSelection);

  const FontDef& f = Get("高级选择夹1").tabFont;
  EXPECT_TRUE(f.face.empty());
  EXPECT_EQ(f.height, 12);
  EXPECT_EQ(f.weight, 400);
  EXPECT_FALSE(f.italic || f.underline || f.strikeOut);
  EXPECT_EQ(f.charset, kGb2312Charset);
}

}  // namespace
}  // namespace sb
