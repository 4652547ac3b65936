// The sound catalogue's figures and layout, checked on the table as the program uses it. The
// entries per page, their page order and the renamed files are checked where the table is
// written, at compile time.
#include "board/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sb {
namespace {

constexpr int kTabWidth = 512;
constexpr int kTabHeight = 315;
constexpr int kRowTops[] = {32, 72, 112, 152, 192, 232, 272};

struct Box {
  std::string label;
  int left, top, width, height;
  int right() const { return left + width; }
  int bottom() const { return top + height; }
};

bool Overlap(const Box& a, const Box& b) {
  return a.left < b.right() && b.left < a.right() && a.top < b.bottom() && b.top < a.bottom();
}

// Every button of a page: its sound entries in catalogue order, then its pause button.
std::vector<Box> ButtonsOn(int page) {
  std::vector<Box> boxes;
  for (const SoundEntry& e : Catalogue()) {
    if (e.page == page) {
      boxes.push_back({std::string(e.caption), e.left, e.top, e.width, e.height});
    }
  }
  for (const PauseButtonDef& p : PauseButtons()) {
    if (p.page == page) boxes.push_back({"pause", p.left, p.top, p.width, p.height});
  }
  return boxes;
}

std::vector<const SoundEntry*> Find(int page, std::string_view caption) {
  std::vector<const SoundEntry*> found;
  for (const SoundEntry& e : Catalogue()) {
    if (e.page == page && e.caption == caption) found.push_back(&e);
  }
  return found;
}

TEST(CatalogueFigures, SharedFilesAndCaptions) {
  std::map<std::string_view, int> byFile, byCaption;
  for (const SoundEntry& e : Catalogue()) {
    ++byFile[e.file];
    ++byCaption[e.caption];
  }
  auto countWith = [](const std::map<std::string_view, int>& m, int n) {
    return std::count_if(m.begin(), m.end(), [n](const auto& kv) { return kv.second == n; });
  };
  EXPECT_EQ(byFile.size(), 215u);
  EXPECT_EQ(countWith(byFile, 2), 17);
  EXPECT_EQ(countWith(byFile, 1), 215 - 17) << "no file is played by more than two entries";
  EXPECT_EQ(countWith(byCaption, 2), 14);
  EXPECT_EQ(countWith(byCaption, 1) + 2 * countWith(byCaption, 2), kCatalogueSize)
      << "no caption stands on more than two buttons";
}

TEST(CatalogueFigures, TextLengthsInBytes) {
  for (const SoundEntry& e : Catalogue()) {
    SCOPED_TRACE(std::string(e.control));
    EXPECT_GE(e.caption.size(), 4u);
    EXPECT_LE(e.caption.size(), 14u);
    EXPECT_GE(e.file.size(), 8u);
    EXPECT_LE(e.file.size(), 25u);
    EXPECT_TRUE(e.file.ends_with(".mp3"));
    EXPECT_LE(std::string(kSoundFolder).size() + 1 + e.file.size(), 33u);
    // Narrow texts are compiled to GBK: every byte of a caption is either ASCII or part of a
    // two-byte character with a lead byte of 0x81..0xFE.
    for (std::size_t i = 0; i < e.caption.size(); ++i) {
      const auto b = static_cast<unsigned char>(e.caption[i]);
      if (b >= 0x80) {
        EXPECT_GE(b, 0x81);
        EXPECT_LT(i + 1, e.caption.size());
        ++i;
      }
    }
  }
}

TEST(CatalogueLayout, NoTwoButtonsOfAPageOverlap) {
  for (int page = 1; page <= 5; ++page) {
    SCOPED_TRACE(page);
    const auto boxes = ButtonsOn(page);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        EXPECT_FALSE(Overlap(boxes[i], boxes[j])) << boxes[i].label << " / " << boxes[j].label;
      }
    }
  }
}

TEST(CatalogueLayout, EveryButtonOnARowTopAndInsideTheTabControl) {
  int rightmost = 0, lowest = 0;
  for (int page = 1; page <= 5; ++page) {
    for (const Box& b : ButtonsOn(page)) {
      SCOPED_TRACE(::testing::Message() << "page " << page << " " << b.label);
      EXPECT_NE(std::find(std::begin(kRowTops), std::end(kRowTops), b.top), std::end(kRowTops));
      EXPECT_EQ(b.height, 32);
      EXPECT_GE(b.left, 0);
      EXPECT_LE(b.right(), kTabWidth);
      EXPECT_LE(b.bottom(), kTabHeight);
      rightmost = std::max(rightmost, b.right());
      lowest = std::max(lowest, b.bottom());
    }
  }
  EXPECT_EQ(rightmost, 507);
  EXPECT_EQ(lowest, 304);
}

// Rows 1..fullRows of a page are full grid rows: seven 64 x 32 buttons, one in each column.
// The rows below hold six buttons (the last row's sixth is the pause button) of 56 to 96
// pixels each.
TEST(CatalogueLayout, FullGridRowsAndBottomRows) {
  const int fullRows[] = {5, 6, 4, 6, 6};
  for (int page = 1; page <= 5; ++page) {
    const auto boxes = ButtonsOn(page);
    for (int row = 1; row <= 7; ++row) {
      SCOPED_TRACE(::testing::Message() << "page " << page << " row " << row);
      std::vector<Box> inRow;
      for (const Box& b : boxes) {
        if (b.top == kRowTops[row - 1]) inRow.push_back(b);
      }
      std::sort(inRow.begin(), inRow.end(),
                [](const Box& a, const Box& b) { return a.left < b.left; });
      if (row <= fullRows[page - 1]) {
        ASSERT_EQ(inRow.size(), 7u);
        for (int c = 1; c <= 7; ++c) {
          EXPECT_EQ(inRow[c - 1].left, 8 + 72 * (c - 1)) << inRow[c - 1].label;
          EXPECT_EQ(inRow[c - 1].width, 64) << inRow[c - 1].label;
        }
      } else {
        ASSERT_EQ(inRow.size(), 6u);
        for (const Box& b : inRow) {
          EXPECT_GE(b.width, 56) << b.label;
          EXPECT_LE(b.width, 96) << b.label;
        }
      }
    }
  }
}

TEST(CatalogueLayout, LongCaptionsStandOnWideButtons) {
  for (const SoundEntry& e : Catalogue()) {
    if (e.caption.size() >= 10) {
      EXPECT_NE(e.width, 64) << e.caption;
    }
  }
}

// Pages 1 to 5 in order each end with their pause button: it stands right of every other
// button of the last row.
TEST(CatalogueLayout, PauseButtonEndsTheLastRowOfEachPage) {
  const auto pauses = PauseButtons();
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    const PauseButtonDef& p = pauses[i];
    SCOPED_TRACE(std::string(p.control));
    EXPECT_EQ(p.page, int(i) + 1);
    EXPECT_EQ(p.top, kRowTops[6]);
    for (const SoundEntry& e : Catalogue()) {
      if (e.page == p.page && e.top == p.top) {
        EXPECT_LE(e.left + e.width, p.left) << e.caption;
      }
    }
  }
}

TEST(CatalogueNames, UniqueButtonNamesOfTheDocumentedForm) {
  std::set<std::string_view> seen;
  const std::string_view reserved[] = {"按钮_播放51", "按钮_播放85"};  // the pin buttons
  for (const PauseButtonDef& p : PauseButtons()) {
    EXPECT_TRUE(seen.insert(p.control).second) << p.control;
  }
  for (const SoundEntry& e : Catalogue()) {
    SCOPED_TRACE(std::string(e.caption));
    EXPECT_TRUE(seen.insert(e.control).second) << e.control;
    EXPECT_EQ(std::count(std::begin(reserved), std::end(reserved), e.control), 0);
    constexpr std::string_view kPrefix = "按钮_播放";
    ASSERT_TRUE(e.control.starts_with(kPrefix));
    const std::string_view number = e.control.substr(kPrefix.size());
    EXPECT_TRUE(
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // Only page 4's "手枪声音" carries the bare prefix.
    EXPECT_EQ(number.empty(), e.page == 4 && e.caption == "手枪声音");
  }
}

// Entries whose file differs from their caption, or shares a caption or a file with another.
TEST(CatalogueSpotCases, FilesOfNamedEntries) {
  struct Row {
    int page, top;
    std::string_view caption;
    std::string_view file;
  };
  const Row rows[] = {
      {1, 152, "大气开场", "大气开场.mp3"},
      {1, 192, "大气开场", "气势片头.mp3"},
      {5, 192, "大气片头", "气势片头.mp3"},
      {5, 72, "倒水", "到水.mp3"},
      {2, 192, "汽车发动", "汽发动车.mp3"},
      {5, 192, "汽发动车", "汽发动车.mp3"},
      {1, 272, "Crazy Frog特效", "Crazy Frog - 特效音效.mp3"},
      {1, 32, "鬼叫声女", "鬼叫声(女).mp3"},
      {4, 32, "小孩叫声", "小孩叫声.mp3"},
      {4, 232, "小孩叫声", "小孩叫声.mp3"},
      // Characters outside GB2312 but inside GBK, byte for byte.
      {3, 192, "\xDF\x5B\x91\xF2\xBD\x59\xCA\xF8", "\xDF\x5B\x91\xF2\xBD\x59\xCA\xF8.mp3"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "page " << r.page << " top " << r.top);
    const SoundEntry* hit = nullptr;
    for (const SoundEntry* e : Find(r.page, r.caption)) {
      if (e->top == r.top) hit = e;
    }
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->file, r.file);
  }
  // The literal of the source file compiles to those very bytes.
  EXPECT_EQ(std::string_view("遊戲結束.mp3"), "\xDF\x5B\x91\xF2\xBD\x59\xCA\xF8.mp3");
}

}  // namespace
}  // namespace sb
