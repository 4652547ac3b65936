// The Linux media player: the portable engine with libmpg123 / WAV decoding and one PulseAudio
// connection, made in the background and made again whenever the server went away. Its stream
// is written on each play and corked when a sound has ended.
#pragma once

#include <memory>

#include "board/media_player.h"
#include "board/player/audio_io.h"

namespace sb {

std::unique_ptr<MediaPlayer> CreateLinuxMediaPlayer();

// The parts, for tests and the benchmark.
// Opens MP3 (libmpg123) and WAV files; paths are GBK and converted to UTF-8 here.
std::unique_ptr<DecoderFactory> CreateLinuxDecoderFactory();
// Returns at once and connects to the PulseAudio server in the background. Without a server the
// output is silent and the player still works; a server that comes (back) later is used from
// the next play on.
std::unique_ptr<AudioOutput> CreatePulseOutput();

}  // namespace sb
