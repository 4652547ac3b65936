// A streaming decoder of RIFF WAVE files: integer PCM of 8, 16, 24 and 32 bits and IEEE
// float of 32 and 64 bits (plain or WAVE_FORMAT_EXTENSIBLE), mono or stereo, any rate from
// 1 kHz to 384 kHz. Sizes in the header are not trusted: a data chunk that claims more than the
// file holds (or 0, or 0xFFFFFFFF as streaming writers leave it) is read to the end of the file.
#pragma once

#include <memory>
#include <string_view>

#include "board/player/audio_io.h"
#include "board/player/byte_reader.h"

namespace sb {

// True when `head` (the file's first 12 bytes or more) starts a RIFF WAVE file.
bool LooksLikeWav(std::string_view head);

// Reads the header from `reader`; nullptr when it is not a WAV file this decoder plays.
std::unique_ptr<Decoder> OpenWavDecoder(std::unique_ptr<ByteReader> reader);

}  // namespace sb
