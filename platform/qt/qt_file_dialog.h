// The custom list's file-open dialog, Qt's own.
#pragma once

#include <QStringList>
#include <string>

#include "customlist/list_box.h"

class QWidget;

namespace sb::qt {

// Reads a filter "description|patterns|description|patterns..." (GBK) into Qt's name
// filters: each description with its ";"-separated patterns, "MP3/WAV (*.mp3 *.wav)".
// Empty pieces are skipped, so "MP3/WAV||*.mp3;*.wav" is one type. A description without
// patterns matches every file.
QStringList NameFilters(const std::string& filter);

class QtFileDialog : public FileDialog {
 public:
  explicit QtFileDialog(QWidget* parent) : parent_(parent) {}
  void SetFilter(const std::string& filter) override { filters_ = NameFilters(filter); }
  // Shows the modal dialog for one existing file.
  bool Open() override;
  // The confirmed file's full path, GBK.
  std::string ChosenPath() override { return chosen_; }

 private:
  QWidget* parent_;
  QStringList filters_;
  std::string chosen_;
};

}  // namespace sb::qt
