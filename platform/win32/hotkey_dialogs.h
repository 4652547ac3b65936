// The hotkey dialogs of the Windows program: the sound buttons' right-click menu, the capture
// dialog that takes the next key combination, and the settings dialog (a tab a page, the
// hotkey page first) with the window's menu and system-menu item that open it. What is
// allowed, what moves and what is stored is the core's (hotkeys/hotkeys.h); these only ask and
// show.
#pragma once

#include <windows.h>

#include <span>
#include <string>

#include "hotkeys/hotkeys.h"

namespace sb {
class Room;
}  // namespace sb

namespace sb::win32 {

class MainWindow;
class Win32Hotkeys;

// A page of the settings dialog: a child dialog made from a template of resources.rc.
class SettingsPage {
 public:
  virtual ~SettingsPage() = default;
  // The tab's caption (GBK).
  virtual std::string Title() const = 0;
  // Makes the page's window, a child of `dialog` (the dialog places and shows it); it lives as
  // long as the dialog, and its messages go to OnMessage.
  HWND Create(HINSTANCE instance, HWND dialog);

 protected:
  // The page's dialog template (resource_ids.h).
  virtual int TemplateId() const = 0;
  // A message to the page's window, WM_INITDIALOG first; answered as a dialog procedure does.
  virtual INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp) = 0;

  HINSTANCE instance_ = nullptr;
  HWND page_ = nullptr;

 private:
  static INT_PTR CALLBACK Proc(HWND page, UINT msg, WPARAM wp, LPARAM lp);
};

// The settings dialog with these pages, until the user closes it.
void ShowSettings(HINSTANCE instance, HWND owner, std::span<SettingsPage* const> pages);

// The hotkey page: every key with its button's page and caption, its state and the command
// line that does the same; the stop action's key; what this desktop allows.
class HotkeyPage : public SettingsPage {
 public:
  explicit HotkeyPage(Hotkeys& hotkeys) : hotkeys_(hotkeys) {}
  std::string Title() const override;

 private:
  int TemplateId() const override;
  INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void Refresh();
  std::optional<HotkeyTarget> Selected() const;

  Hotkeys& hotkeys_;
  HWND list_ = nullptr;
};

// Asks for a key for the target (every key of ours let go meanwhile) and assigns it, asking
// before a key moves from another button; or clears the target's key.
void AssignKey(HINSTANCE instance, HWND owner, Hotkeys& hotkeys, HotkeyTarget target);

// The main window's part in the hotkeys: WM_HOTKEY and the release timer to the service, the
// right-click menus of the sound buttons and of the window's ground, and the system menu's
// settings item.
class HotkeyWindow {
 public:
  // `room`, when not null, adds its page to the settings dialog.
  HotkeyWindow(HINSTANCE instance, MainWindow& window, Hotkeys& hotkeys, Win32Hotkeys& service,
               Room* room);
  ~HotkeyWindow();
  HotkeyWindow(const HotkeyWindow&) = delete;
  HotkeyWindow& operator=(const HotkeyWindow&) = delete;
  // Adds the system menu's item and starts seeing the window's messages.
  void Attach();

 private:
  bool OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  bool ContextMenu(HWND control, LPARAM lp);
  void OpenSettings();

  HINSTANCE instance_;
  MainWindow& window_;
  Hotkeys& hotkeys_;
  Win32Hotkeys& service_;
  Room* room_;
};

}  // namespace sb::win32
