// The Windows media player: the portable engine with the OS's own MP3 codec (ACM) and the
// portable WAV decoder, played through one waveOut device that is opened once and kept open.
// Only OS libraries are used (winmm, msacm32); no MCI command is ever built from a path.
#pragma once

#include <memory>

#include "board/media_player.h"
#include "board/player/audio_io.h"

namespace sb {

std::unique_ptr<MediaPlayer> CreateWin32MediaPlayer();

// The parts, for checks under wine.
// Opens MP3 (ACM) and WAV files; paths are GBK and converted to UTF-16 here.
std::unique_ptr<DecoderFactory> CreateWin32DecoderFactory();
// Opens the default waveOut device; without one the output stays silent and the player works.
std::unique_ptr<AudioOutput> CreateWaveOutOutput();

}  // namespace sb
