#include "platform/qt/qt_shell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "base/encoding.h"
#include "board/catalogue.h"
#include "platform/posix/xdg_dirs.h"

namespace sb::qt {

std::string QtShell::SpecialFolder(int folder) {
  if (folder != kSoundRootFolder) return {};
  return FileNameToGbk(xdg::UserDataFolder());
}

std::string QtShell::ProgramDirectory() {
  return FileNameToGbk(xdg::ConfigFolder());
}

void QtShell::OpenAddress(const std::string& address) {
  // The addresses are complete ASCII texts; StrictMode refuses anything malformed rather
  // than guessing at it.
  const QUrl url(QString::fromUtf8(GbkToUtf8(address)), QUrl::StrictMode);
  if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
}

}  // namespace sb::qt
