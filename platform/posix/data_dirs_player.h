// The Linux program's sounds, found per file: a sound under the user's data folder that is
// not there is played from the first system data folder that has it. So a user's own file
// replaces that one button's sound, and the other buttons keep the packaged demo sounds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board/media_player.h"

namespace sb {

class DataDirsPlayer : public MediaPlayer {
 public:
  // `userFolder` and `systemFolders` are file-system names ending in "/" (xdg_dirs.h).
  DataDirsPlayer(MediaPlayer& player, std::string userFolder,
                 std::vector<std::string> systemFolders);

  // A path below the user folder whose file does not exist is replaced by the same relative
  // path below the first system folder where that file exists; every other path, and one
  // that no folder has, goes to the player as it is.
  void Open(const std::string& path) override;
  void Play(int from, std::optional<int> to) override { player_.Play(from, to); }
  void Pause() override { player_.Pause(); }
  void SetVolume(int left, int right) override { player_.SetVolume(left, right); }

 private:
  MediaPlayer& player_;
  std::string userFolder_;
  std::vector<std::string> systemFolders_;
};

}  // namespace sb
