// The settings dialog's room page on Windows: every sound also to a room output the user picks,
// their microphone mixed into it, the room level, and a line that tells how the room's devices
// are doing. Each change goes to the core's Room at once; a timer reads the state and the
// devices again while the page is open.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/hotkey_dialogs.h"
#include "room/room.h"

namespace sb::win32 {

class RoomPage : public SettingsPage {
 public:
  explicit RoomPage(Room& room) : room_(room) {}
  std::string Title() const override;

 private:
  // A combo box's items: the system's names (ids) and the names shown.
  struct Choices {
    std::vector<std::string> ids;
    std::vector<std::string> names;
    bool operator==(const Choices&) const = default;
  };

  int TemplateId() const override;
  INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void Refresh(bool devices);
  void Fill(int control, Choices& shown, Choices wanted, int chosen);
  void Take();

  Room& room_;
  Choices outputs_;
  Choices microphones_;
  unsigned ticks_ = 0;
  bool refreshing_ = false;
};

}  // namespace sb::win32
