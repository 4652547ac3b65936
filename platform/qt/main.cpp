// The Linux program: one window, run until it is closed. No argument, setting or file is
// read at start-up and nothing is written at exit.
//
// Start-up puts the window on the screen first: the font configuration (the slowest part of
// the first text drawn) is loaded on a second thread while the toolkit starts, the window is
// sent to the window system before its controls are made, and the media player, with its
// sound server connection, is made once the window has been painted (or at the first click,
// whichever comes first).
#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QtGlobal>
#include <thread>

#include "board/player/deferred_player.h"
#include "platform/posix/data_dirs_decoders.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/xdg_dirs.h"
#include "platform/qt/board_window.h"
#include "platform/qt/qt_shell.h"

int main(int, char** argv) {
  std::thread fonts([] { FcInit(); });
  // Arguments change nothing, not even the toolkit's own options: only the name is passed on.
  int qtArgc = 1;
  // Under Wayland a window can neither place itself nor stay on top; through XWayland it
  // can, so X is used there unless the user chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  QApplication app(qtArgc, argv);
  QApplication::setFont(sb::qt::ProgramFont());
  fonts.join();

  // A sound missing from the user's folder is played from the packaged demo sounds.
  sb::DeferredPlayer player([] {
    return std::make_unique<sb::PlayerEngine>(
        std::make_unique<sb::DataDirsDecoders>(
            sb::CreateDecoderFactory(), sb::xdg::UserDataFolder(), sb::xdg::SystemDataFolders()),
        sb::CreateAudioOutput());
  });
  sb::qt::QtShell shell;
  sb::PosixFiles files;
  // Shown at once: the window system maps and frames it while its controls are made.
  sb::qt::BoardWindow window({.player = player, .shell = shell, .files = files},
                             sb::qt::Appear::AtOnce);
  window.AfterFirstPaint([&player] { player.Get(); });
  return QApplication::exec();
}
