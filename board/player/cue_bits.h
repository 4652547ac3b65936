// The cue word of an audio output: the window's thread sets a bit (and wakes the output's
// thread), the output's thread takes the bits it finds. Several cues between two wakes merge.
#pragma once

#include "board/player/audio_io.h"

namespace sb {

inline constexpr unsigned kCueRestart = 1;
inline constexpr unsigned kCueStop = 2;
inline constexpr unsigned kCueQuit = 4;  // the output is being destroyed: its thread ends

constexpr unsigned CueBit(AudioOutput::Cue cue) {
  return cue == AudioOutput::Cue::kRestart ? kCueRestart : kCueStop;
}

}  // namespace sb
