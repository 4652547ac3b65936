// The Linux media player: the portable engine with libmpg123 / WAV decoding and one PulseAudio
// connection that is opened once. Its stream is written on each play, corked when a sound has
// ended and, after a second of quiet, let go until the next play.
#pragma once

#include <memory>

#include "board/media_player.h"
#include "board/player/audio_io.h"

namespace sb {

std::unique_ptr<MediaPlayer> CreateLinuxMediaPlayer();

// The parts, for tests and the benchmark.
// Opens MP3 (libmpg123) and WAV files; paths are GBK and converted to UTF-8 here.
std::unique_ptr<DecoderFactory> CreateLinuxDecoderFactory();
// Connects to the PulseAudio server (waiting up to about a second for it); without a server the
// output stays silent and the player still works.
std::unique_ptr<AudioOutput> CreatePulseOutput();

}  // namespace sb
