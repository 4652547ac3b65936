// The custom list page: add through the file dialog, delete the selected entry, play the
// double-clicked entry. Each action reads or changes music.ini on the page's worker, then
// rebuilds the list (or plays) on the window's thread; a change that failed is told in a
// message box and leaves the list as it was.
#pragma once

#include <functional>
#include <string>

#include "customlist/store.h"

namespace sb {

class FileDialog;
class ListBox;
class ListWorker;
class MainWindowOps;
class MediaPlayer;

// The file dialog's filter: one type, "MP3/WAV", with the patterns *.mp3 and *.wav.
inline constexpr const char* kCustomListFilter = "MP3/WAV||*.mp3;*.wav";

// What the page's handlers work with; all but the store outlive the work they queue.
struct ListPage {
  CustomListStore store;
  ListBox& list;
  ListWorker& worker;
  MainWindowOps& window;
};

void AddCustomFile(FileDialog& dialog, const ListPage& page);
void DeleteSelectedEntry(const ListPage& page);
// Plays the selected entry once its path is read, if `stillWanted` (asked on the window's
// thread then) agrees: no other sound was chosen meanwhile, and it is not too late.
void PlaySelectedEntry(const ListPage& page, MediaPlayer& player,
                       std::function<bool()> stillWanted);

// The message that tells how an add (`adding`) or a delete of the list in `file` failed.
std::string ListChangeMessage(bool adding, ListChange change, const std::string& file);

}  // namespace sb
