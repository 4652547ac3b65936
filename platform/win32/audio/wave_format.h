// The sample formats of the audio engine's streams: which kind a WAVEFORMATEX describes, and its
// frames read as the player's stereo floats.
#pragma once

#include <windows.h>
// windows.h first
#include <mmreg.h>

#include <cstddef>

namespace sb {

enum class SampleKind { kFloat32, kInt16, kInt24, kInt32, kOther };

SampleKind KindOf(const WAVEFORMATEX& f);

// Whether an engine's mix format is one the program reads and writes: a known sample kind, at
// least one channel, 8 kHz to 384 kHz, whole frames.
bool UsableMixFormat(const WAVEFORMATEX& f);

// Reads `frames` frames of `channels` channels of `kind` as stereo floats: a single channel goes
// to both sides, the first two of more channels are kept.
void ToStereoFloat(const BYTE* in, std::size_t frames, SampleKind kind, int channels, float* out);

}  // namespace sb
