// The media player the program plays through: the Windows one (ACM's MP3 codec and waveOut).
#pragma once

#include <memory>

#include "board/media_player.h"

namespace sb::win32 {

std::unique_ptr<MediaPlayer> CreatePlayer();

}  // namespace sb::win32
