// The Linux program: one window, run until it is closed. No argument, setting or file is
// read at start-up and nothing is written at exit.
#include <QApplication>

#include "board/player/backend.h"
#include "platform/posix/data_dirs_player.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/xdg_dirs.h"
#include "platform/qt/board_window.h"
#include "platform/qt/qt_shell.h"

int main(int, char** argv) {
  // Arguments change nothing, not even the toolkit's own options: only the name is passed on.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setFont(sb::qt::ProgramFont());

  const auto output = sb::CreateMediaPlayer();
  // A sound missing from the user's folder is played from the packaged demo sounds.
  sb::DataDirsPlayer player(*output, sb::xdg::UserDataFolder(), sb::xdg::SystemDataFolders());
  sb::qt::QtShell shell;
  sb::PosixFiles files;
  sb::qt::BoardWindow window({.player = player, .shell = shell, .files = files});
  window.show();
  return QApplication::exec();
}
