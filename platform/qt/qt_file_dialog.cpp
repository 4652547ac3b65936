#include "platform/qt/qt_file_dialog.h"

#include <QFileDialog>
#include <QString>

#include "base/encoding.h"
#include "customlist/file_filter.h"

namespace sb::qt {

QStringList NameFilters(const std::string& filter) {
  QStringList filters;
  for (const FileType& type : ParseFileFilter(filter)) {
    QStringList patterns;
    for (const std::string& p : type.patterns) patterns << QString::fromUtf8(GbkToUtf8(p));
    filters << QString::fromUtf8(GbkToUtf8(type.description)) + QStringLiteral(" (") +
                   patterns.join(u' ') + u')';
  }
  return filters;
}

bool QtFileDialog::Open() {
  chosen_.clear();
  QFileDialog dialog(parent_);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!filters_.isEmpty()) dialog.setNameFilters(filters_);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  chosen_ = Utf8ToGbk(files.first().toUtf8().toStdString());
  return true;
}

}  // namespace sb::qt
