// The window's controls, made from the window definition when they are first needed: what the
// first paint shows (the client area and the page shown first) at once, each other page when
// it is shown or one of its controls is asked for, and otherwise once the window has been
// painted, one page per turn of the event loop, so a click waiting meanwhile waits for one
// page at most.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "platform/qt/widget_factory.h"

class QListWidget;
class QSlider;
class QWidget;

namespace sb::qt {

class TabArea;

class WindowControls {
 public:
  // Controls are made on `window` (or on its tab control's pages) with their events going to
  // `forward`.
  WindowControls(QWidget* window, Forward forward);

  // Makes the tab control, the client area's controls and the page shown first.
  void MakeFirst();
  // Makes the controls of the client area (kClientArea) or of one page (1 to 6), once. Each
  // page keeps its controls in the definition's order, so the Tab key's order is the same
  // whenever the page is made.
  void Make(int container);
  void MakeAll();

  // The control of that name, made if need be; nullptr for unknown names and the kinds
  // that have no widget.
  QWidget* Find(std::string_view name);
  TabArea* Tabs() const { return tabs_; }
  QListWidget* List();                         // made if need be
  QSlider* Slider() const { return slider_; }  // nullptr until made

  // Runs `work` once the window has been painted for the first time (soon, if it already has
  // been), before the pages not yet made are made.
  void AfterFirstPaint(std::function<void()> work);
  // Called at the window's first paint event.
  void FirstPainted();

 private:
  void MakeControl(const ControlDef& def);
  void MakeNextPage();

  QWidget* window_;
  Forward forward_;
  TabArea* tabs_ = nullptr;
  QSlider* slider_ = nullptr;
  QListWidget* list_ = nullptr;
  std::map<std::string_view, QWidget*> controls_;
  std::array<bool, 7> made_{};  // the client area's controls (0) and each page's (1 to 6)
  bool painted_ = false;        // the first paint has been handed to the window system
  std::vector<std::function<void()>> afterFirstPaint_;
};

}  // namespace sb::qt
