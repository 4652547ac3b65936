// Prints where the Qt window draws each tab of its tab control, as "page x y" lines: the
// centre of the tab relative to the tab control's top-left corner. The end-to-end test clicks
// there; the other controls' places come from the layout dump.
#include <QApplication>
#include <QTabBar>
#include <cstdio>

#include "platform/posix/posix_files.h"
#include "platform/qt/board_window.h"
#include "tests/core/fakes.h"

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setFont(sb::qt::ProgramFont());
  sb::testing::FakePlayer player;
  sb::testing::FakeShell shell;
  sb::PosixFiles files;
  sb::qt::BoardWindow window({player, shell, files});
  const QTabBar* bar = window.TabBar();
  for (int i = 0; i < bar->count(); ++i) {
    const QPoint centre = bar->mapTo(bar->parentWidget(), bar->tabRect(i).center());
    std::printf("%d %d %d\n", i + 1, centre.x(), centre.y());
  }
  return 0;
}
