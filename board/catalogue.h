// The fixed catalogue of sound buttons on pages 1 to 5 and their pause buttons.
#pragma once

#include <span>
#include <string_view>

namespace sb {

struct SoundEntry {
  int page;                  // 1..5
  std::string_view control;  // control name in the window definition
  std::string_view caption;  // GBK
  int left, top, width, height;
  std::string_view file;  // GBK file name inside the sound folder
};

struct PauseButtonDef {
  int page;  // 1..5
  std::string_view control;
  int left, top, width, height;
};

inline constexpr int kCatalogueSize = 232;

std::span<const SoundEntry> Catalogue();         // page by page, rows top to bottom, left to right
std::span<const PauseButtonDef> PauseButtons();  // the "暂停" button of each of pages 1..5

// The folder of the sound files, inside the sound root.
inline constexpr std::string_view kSoundFolder = "yinxiao";
// Special-folder number whose directory holds the sound folder.
inline constexpr int kSoundRootFolder = 8;

}  // namespace sb
