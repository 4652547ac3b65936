// The custom list's file-open dialog, Qt's own.
#pragma once

#include <QStringList>
#include <functional>
#include <string>

#include "customlist/list_box.h"

class QWidget;

namespace sb::qt {

// Reads a filter "description|patterns|description|patterns..." (GBK) into Qt's name
// filters: each description with its ";"-separated patterns, "MP3/WAV (*.mp3 *.wav)".
// Empty pieces are skipped, so "MP3/WAV||*.mp3;*.wav" is one type. A description without
// patterns matches every file.
QStringList NameFilters(const std::string& filter);

// The entries of `folder` that Qt's file dialog leaves out because their names are not UTF-8
// (Qt cannot name them, so it does not list them): its folders, and its files that match one
// of `patterns` ("*.mp3"), not those whose names begin with a dot. Each is given as its bytes
// read as GBK, the likeliest encoding of such a name, in the order of the names' bytes.
QStringList NamesTheDialogCannotShow(const QString& folder, const QStringList& patterns);

class QtFileDialog : public FileDialog {
 public:
  // `tell` shows a message (GBK) to the user.
  QtFileDialog(QWidget* parent, std::function<void(const std::string&)> tell)
      : parent_(parent), tell_(std::move(tell)) {}
  void SetFilter(const std::string& filter) override;
  // Shows the modal dialog for one existing file. A folder the dialog shows that holds folders
  // or sound files it cannot list, or that it cannot open as its name is not UTF-8, is told,
  // once per folder.
  bool Open() override;
  // The confirmed file's full path, GBK.
  std::string ChosenPath() override { return chosen_; }

 private:
  QWidget* parent_;
  std::function<void(const std::string&)> tell_;
  QStringList filters_;
  QStringList patterns_;
  std::string chosen_;
};

}  // namespace sb::qt
