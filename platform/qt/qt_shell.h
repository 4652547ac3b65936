// The shell as the Linux program sees it: its folders after the XDG base directory rules,
// and addresses opened by the desktop's default handler.
#pragma once

#include <string>
#include <string_view>

#include "base/shell.h"

namespace sb::qt {

// Folders come from the environment as bytes and reach the core through FileNameToGbk, so
// a folder whose name is not valid UTF-8 (GBK bytes, say) keeps naming the same folder.
class QtShell : public Shell {
 public:
  // Folder 8 is the user's data folder for the program, "$XDG_DATA_HOME/vornel-soundboard/"
  // (by default "~/.local/share/vornel-soundboard/"), which holds the sound folder; others
  // are empty. Sounds missing there are found in the system's data folders by the player
  // (platform/posix/data_dirs_decoders.h).
  std::string SpecialFolder(int folder) override;
  // The folder of music.ini: "$XDG_CONFIG_HOME/vornel-soundboard" (by default
  // "~/.config/vornel-soundboard"), created by the first add. An installed program's own
  // directory is not writable, so music.ini cannot live beside it on Linux.
  std::string ProgramDirectory() override;
  std::string_view PathSeparator() const override { return "/"; }
  // Hands the address to the desktop (QDesktopServices), never to a command line.
  void OpenAddress(const std::string& address) override;
};

}  // namespace sb::qt
