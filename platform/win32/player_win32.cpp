#include "platform/win32/audio/win32_player.h"
#include "platform/win32/player.h"

namespace sb::win32 {

std::unique_ptr<MediaPlayer> CreatePlayer() {
  return CreateWin32MediaPlayer();
}

}  // namespace sb::win32
