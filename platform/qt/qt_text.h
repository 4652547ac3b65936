// The program's GBK texts as Qt's strings and back, at the edge of the Qt layer.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "base/encoding.h"

namespace sb::qt {

inline QString Ui(std::string_view gbk) {
  return QString::fromUtf8(GbkToUtf8(gbk));
}

inline std::string Gbk(const QString& text) {
  return Utf8ToGbk(text.toUtf8().toStdString());
}

}  // namespace sb::qt
