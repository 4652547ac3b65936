// The shell as the Linux program sees it: the sound root under the user's data directory,
// the executable's directory, and addresses opened by the desktop's default handler.
#pragma once

#include <string>
#include <string_view>

#include "base/shell.h"

namespace sb::qt {

class QtShell : public Shell {
 public:
  // Folder 8 is "$XDG_DATA_HOME/vornel-soundboard/" (by default
  // "~/.local/share/vornel-soundboard/"), which holds the sound folder; others are empty.
  std::string SpecialFolder(int folder) override;
  // The directory of the running executable, without a trailing "/".
  std::string ProgramDirectory() override;
  std::string_view PathSeparator() const override { return "/"; }
  // Hands the address to the desktop (QDesktopServices), never to a command line.
  void OpenAddress(const std::string& address) override;
};

// The directory that folder 8 denotes, as a local path (UTF-8) ending in "/". Empty when
// neither XDG_DATA_HOME (absolute) nor HOME is set.
std::string SoundRootDirectory();

}  // namespace sb::qt
