#include "platform/qt/qt_file_dialog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSet>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "base/encoding.h"
#include "customlist/file_filter.h"

namespace sb::qt {
namespace {

QString FromGbk(const std::string& gbk) {
  return QString::fromUtf8(GbkToUtf8(gbk));
}

// How many of the names the dialog cannot show a message lists.
constexpr qsizetype kNamesTold = 8;

// What the user is told of a folder that holds names the dialog cannot show, in GBK.
std::string CannotShowMessage(const QString& folder, const QStringList& names) {
  QStringList listed = names.mid(0, kNamesTold);
  if (names.size() > kNamesTold) listed << QStringLiteral("……");
  const QString text = QStringLiteral(
                           "文件夹 %1 中有 %2 个文件或文件夹的名称不是 UTF-8 编码，"
                           "文件对话框无法显示和打开它们：\n%3\n"
                           "请先把它们改为 UTF-8 名称，再添加其中的声音。")
                           .arg(QDir::toNativeSeparators(folder))
                           .arg(names.size())
                           .arg(listed.join(u'\n'));
  return Utf8ToGbk(text.toUtf8().toStdString());
}

// What the user is told of a folder the dialog shows, in GBK; empty when all is well. Qt names
// a folder whose name is not UTF-8 with U+FFFD in place of the bytes it cannot read, a name
// that names nothing: the dialog starts in such a folder when it was the working folder or the
// last one shown, and shows it empty.
std::string WhatTheDialogCannotShow(const QString& folder, const QStringList& patterns) {
  if (folder.contains(QChar::ReplacementCharacter) && !QFileInfo(folder).isDir()) {
    const QString text = QStringLiteral(
                             "文件对话框无法打开文件夹 %1：它或它所在的文件夹的名称不是 UTF-8 "
                             "编码（无法读出的字节显示为 \uFFFD）。\n"
                             "请先把它改为 UTF-8 名称，再添加其中的声音。")
                             .arg(QDir::toNativeSeparators(folder));
    return Utf8ToGbk(text.toUtf8().toStdString());
  }
  const QStringList names = NamesTheDialogCannotShow(folder, patterns);
  return names.isEmpty() ? std::string() : CannotShowMessage(folder, names);
}

}  // namespace

QStringList NameFilters(const std::string& filter) {
  QStringList filters;
  for (const FileType& type : ParseFileFilter(filter)) {
    QStringList patterns;
    for (const std::string& p : type.patterns) patterns << FromGbk(p);
    filters << FromGbk(type.description) + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return filters;
}

QStringList NamesTheDialogCannotShow(const QString& folder, const QStringList& patterns) {
  const QByteArray path = QFile::encodeName(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.constData()), closedir);
  if (dir == nullptr) return {};
  std::vector<QByteArray> hidden;
  while (const dirent* entry = readdir(dir.get())) {
    const QByteArray name(entry->d_name);
    if (name.startsWith('.')) continue;
    // Qt lists a name only if it is UTF-8; a name that is not does not survive a round trip.
    const QString decoded = QString::fromUtf8(name);
    if (decoded.toUtf8() == name) continue;
    struct stat st {};
    const bool folderEntry = stat((path + '/' + name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    if (folderEntry || QDir::match(patterns, decoded)) hidden.push_back(name);
  }
  std::sort(hidden.begin(), hidden.end());
  QStringList names;
  for (const QByteArray& name : hidden) names << FromGbk(name.toStdString());
  return names;
}

void QtFileDialog::SetFilter(const std::string& filter) {
  filters_ = NameFilters(filter);
  patterns_.clear();
  for (const FileType& type : ParseFileFilter(filter)) {
    for (const std::string& p : type.patterns) patterns_ << FromGbk(p);
  }
}

bool QtFileDialog::Open() {
  chosen_.clear();
  QFileDialog dialog(parent_);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!filters_.isEmpty()) dialog.setNameFilters(filters_);

  // Each folder the dialog shows is looked at once it has finished entering it, and told about
  // from the dialog's own event loop, never from inside its change of folder. Its list's model
  // says every change of folder (typed, chosen, or back and forth); it is made with the
  // dialog's widgets, as the dialog shows.
  QSet<QString> looked;
  const auto look = [this, &dialog, &looked](const QString& folder) {
    if (folder.isEmpty() || looked.contains(folder)) return;
    looked.insert(folder);
    QTimer::singleShot(0, &dialog, [this, folder, patterns = patterns_] {
      const std::string message = WhatTheDialogCannotShow(folder, patterns);
      if (!message.empty() && tell_) tell_(message);
    });
  };
  QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, look);
  QTimer::singleShot(0, &dialog, [&dialog, look] {
    if (auto* model = dialog.findChild<QFileSystemModel*>()) {
      QObject::connect(model, &QFileSystemModel::rootPathChanged, &dialog, look);
    }
    look(dialog.directory().absolutePath());
  });

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  chosen_ = FileNameToGbk(QFile::encodeName(files.first()).toStdString());
  return true;
}

}  // namespace sb::qt
