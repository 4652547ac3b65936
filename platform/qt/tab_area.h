// The tab control: the tab strip at its top and six pages the size of the whole control, so
// that page controls are placed from the control's corner, tab strip included, and are cut
// off at its edges.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "app/window_definition.h"

class QTabBar;

namespace sb::qt {

class TabArea : public QWidget {
 public:
  // `beforeShow` is called with a page's number (1 to 6) each time that page is about to show.
  TabArea(QWidget* parent, const ControlDef& def, std::function<void(int page)> beforeShow);

  void ShowCurrent();
  QTabBar* Bar() const { return bar_; }
  QWidget* PageWidget(int page) const;  // nullptr for a page the definition does not have

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void Show(int index);

  QTabBar* bar_;
  std::function<void(int page)> beforeShow_;
  std::vector<QWidget*> pages_;
};

}  // namespace sb::qt
