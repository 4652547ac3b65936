// The core's platform interfaces on Win32 calls: shell, files, file dialog, list box.
// Each only translates between the core's GBK texts and the wide Win32 calls.
#pragma once

#include <windows.h>

#include <string>

#include "base/files.h"
#include "base/shell.h"
#include "customlist/list_box.h"

namespace sb::win32 {

class Win32Shell : public Shell {
 public:
  // The sound root's folder number is the user's application data folder plus
  // "VornelSoundboard\"; every other number is no folder.
  std::string SpecialFolder(int folder) override;
  std::string ProgramDirectory() override;
  std::string_view PathSeparator() const override { return "\\"; }
  void OpenAddress(const std::string& address) override;
};

// Files through the wide Win32 calls. Update, for a file "<dir>\<name>": creates <dir> when
// missing; locks the hidden lock file "<dir>\.<name>.lock" with LockFileEx (never removed);
// deletes "sb~XXXX.tmp" files in <dir> (GetTempFileNameW's names with our prefix) that killed
// changes left; writes the new content to such a file, flushes it and moves it over the file.
// A read-only file or a folder is never replaced.
class Win32Files : public Files {
 public:
  ReadStatus ReadAll(const std::string& path, std::string& bytes) override;
  UpdateResult Update(const std::string& path, const Change& change) override;
};

class Win32FileDialog : public FileDialog {
 public:
  void SetOwner(HWND owner) { owner_ = owner; }
  void SetFilter(const std::string& filter) override;
  bool Open() override;
  std::string ChosenPath() override { return chosen_; }

 private:
  HWND owner_ = nullptr;
  std::wstring filter_;  // "description\0patterns\0...\0\0"
  std::string chosen_;
};

// The list box. A refill (remove all, then appends) runs with drawing switched off; the
// list is drawn once, when `notify` gets `refillDone` back from the message queue, that is
// after the handler that refilled it has returned.
class Win32ListBox : public ListBox {
 public:
  void Attach(HWND list, HWND notify, UINT refillDone);
  void RefillDone();  // called by the window on `refillDone`

  void RemoveAll() override;
  void Append(const std::string& item) override;
  int CurrentSelection() override;
  std::string ItemText(int index) override;

 private:
  HWND list_ = nullptr;
  HWND notify_ = nullptr;
  UINT refillDone_ = 0;
  bool redrawOff_ = false;
};

}  // namespace sb::win32
