// The custom list's store: entries (a file's name and its full path) in the section "音乐" of
// music.ini in the folder the shell gives as `ProgramDirectory`. Nothing is kept in memory:
// every operation reads the file afresh, and an add or a remove changes it in one piece
// under the file's lock (`Files::Update`), so two copies of the program never lose an entry.
// When the shell knows no such folder, nothing is read or written. The operations touch the
// disk and may wait on it: the list page runs them on its worker (list_worker.h), never on the
// window's thread; the shell's ProgramDirectory and PathSeparator are safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/shell.h"
#include "customlist/list_box.h"

namespace sb {

// The store's section, "音乐" in GBK (written as bytes so that any compiler gets them right).
inline constexpr std::string_view kCustomListSection = "\xD2\xF4\xC0\xD6";
inline constexpr std::string_view kCustomListFileName = "music.ini";

// How an add or a remove went.
enum class ListChange {
  Done,         // stored, or there was nothing to change
  NoFolder,     // the shell knows no folder for music.ini
  NotStorable,  // the path holds "\r", "\n" or a zero byte, which a line of the file cannot
  Busy,         // another program held the file's lock for longer than the wait
  Unreadable,   // music.ini exists but cannot be read: it is left alone
  Failed,       // the folder or the file could not be written
};

class CustomListStore {
 public:
  CustomListStore(Shell& shell, Files& files);

  // Stores the path under its name (`CustomEntryName`), replacing the path stored before.
  ListChange AddCustomEntry(const std::string& path);
  // Removes the entry of the name; nothing else changes, and nothing when it is not there.
  ListChange RemoveCustomEntry(const std::string& name);
  // The path stored under the name; the empty text when there is none.
  std::string ReadCustomEntry(const std::string& name);
  // Every name found in the file, in file order; none when it is missing or unreadable.
  std::vector<std::string> ReadCustomListNames();
  // Empties the list, then appends every name found in the file, in file order.
  void ReloadCustomList(ListBox& list);
  // Empties the list, then appends `names` in order.
  static void ShowCustomListNames(ListBox& list, const std::vector<std::string>& names);

  // The bytes after the path's last separator: the whole path when it holds none, the
  // empty text when it ends in one. A separator byte that is the second byte of a GBK
  // character does not count.
  std::string CustomEntryName(const std::string& path) const;
  // The program's directory, the separator and "music.ini"; empty when the shell gives no
  // directory (never a "music.ini" at the file-system root).
  std::string CustomListPath() const;

 private:
  Shell& shell_;
  Files& files_;
};

}  // namespace sb
