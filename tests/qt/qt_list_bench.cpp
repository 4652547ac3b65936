// How long the custom list takes to refill with 10,000 names: a click on "删除" with nothing
// selected reads music.ini and rebuilds the list, until the list has been drawn once.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/encoding.h"
#include "platform/posix/posix_files.h"
#include "platform/qt/board_window.h"
#include "tests/core/fakes.h"

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QByteArray ini = QByteArray::fromStdString(sb::Utf8ToGbk("[音乐]\r\n"));
  for (int i = 0; i < 10000; ++i) {
    ini += QByteArray::fromStdString(
               sb::Utf8ToGbk("音效" + std::to_string(i) + ".mp3=/home/u/音效/")) +
           QByteArray::number(i) + ".mp3\r\n";
  }
  QFile file(dir.filePath(QStringLiteral("music.ini")));
  if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size()) return 1;
  file.close();

  sb::testing::FakePlayer player;
  sb::testing::FakeShell shell;
  shell.programDirectory = dir.path().toStdString();
  sb::testing::FakeFileDialog dialog;
  sb::PosixFiles files;
  sb::qt::BoardWindow window({player, shell, files, &dialog});
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  auto* list = window.findChild<QListWidget*>(QStringLiteral("列表框1"));
  auto* remove = window.findChild<QPushButton*>(QStringLiteral("按钮9"));
  window.TabBar()->setCurrentIndex(5);  // the custom list page, so the list is drawn
  QCoreApplication::processEvents();

  std::vector<double> ms;
  for (int run = 0; run < 21; ++run) {
    QElapsedTimer timer;
    timer.start();
    remove->click();
    list->repaint();  // the one redraw, done now so it is measured
    QCoreApplication::processEvents();
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("refill of %d names, %zu runs: median %.2f ms, min %.2f ms, max %.2f ms\n",
              list->count(), ms.size(), ms[ms.size() / 2], ms.front(), ms.back());
  return 0;
}
