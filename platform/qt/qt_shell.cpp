#include "platform/qt/qt_shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>

#include "base/encoding.h"
#include "board/catalogue.h"

namespace sb::qt {
namespace {

std::string LocalToGbk(const QString& path) {
  return Utf8ToGbk(path.toUtf8().toStdString());
}

}  // namespace

std::string SoundRootDirectory() {
  // The XDG base directory rules: a relative XDG_DATA_HOME is ignored.
  QString base = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
    const QString home = QFile::decodeName(qgetenv("HOME"));
    if (home.isEmpty()) return {};
    base = home + QStringLiteral("/.local/share");
  }
  while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
  if (base == u'/') base.clear();
  return (base + QStringLiteral("/vornel-soundboard/")).toUtf8().toStdString();
}

std::string QtShell::SpecialFolder(int folder) {
  if (folder != kSoundRootFolder) return {};
  return Utf8ToGbk(SoundRootDirectory());
}

std::string QtShell::ProgramDirectory() {
  return LocalToGbk(QCoreApplication::applicationDirPath());
}

void QtShell::OpenAddress(const std::string& address) {
  // The addresses are complete ASCII texts; StrictMode refuses anything malformed rather
  // than guessing at it.
  const QUrl url(QString::fromUtf8(GbkToUtf8(address)), QUrl::StrictMode);
  if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
}

}  // namespace sb::qt
