// The Linux program's sounds, found per file: a sound under the user's data folder that is
// not there is opened from the first system data folder that has it. So a user's own file
// replaces that one button's sound, and the other buttons keep the packaged demo sounds.
//
// The lookup is part of opening the file, and so runs where the player opens files (its opener
// threads), never on the window's thread: a folder that stalls holds up only that sound.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/player/audio_io.h"

namespace sb {

class DataDirsDecoders : public DecoderFactory {
 public:
  // `userFolder` and `systemFolders` are file-system names ending in "/" (xdg_dirs.h).
  DataDirsDecoders(std::unique_ptr<DecoderFactory> decoders, std::string userFolder,
                   std::vector<std::string> systemFolders);

  // A path below the user folder whose file does not exist is replaced by the same relative
  // path below the first system folder where that file exists; every other path, and one
  // that no folder has, is opened as it is.
  std::unique_ptr<Decoder> Open(const std::string& path) override;

  // The path that Open opens for `path` (GBK), looking at the disk.
  std::string Locate(const std::string& path) const;

 private:
  std::unique_ptr<DecoderFactory> decoders_;
  std::string userFolder_;
  std::vector<std::string> systemFolders_;
};

}  // namespace sb
