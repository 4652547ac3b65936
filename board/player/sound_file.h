// Tells a WAV file from an MP3 file by its bytes, never by its name, and opens its decoder.
#pragma once

#include <functional>
#include <memory>

#include "board/player/audio_io.h"
#include "board/player/byte_reader.h"
#include "board/player/mp3_frames.h"

namespace sb {

// Builds the platform's MP3 decoder on a stream whose first frames have been found.
using Mp3DecoderMaker = std::function<std::unique_ptr<Decoder>(std::unique_ptr<Mp3FrameReader>)>;

// `reader` stands at the start of the file. A file that begins as a RIFF WAVE file goes to the
// portable WAV decoder. Any other file is taken for MP3 only when two consecutive frame headers
// show within the first megabyte past its tags (a codec would hunt through a large file of junk
// for tens of milliseconds per 32 KB; this turns such files away first), and then goes to
// `make_mp3`. nullptr when the file is neither, or its decoder cannot play it.
std::unique_ptr<Decoder> OpenSoundByContent(std::unique_ptr<ByteReader> reader,
                                            const Mp3DecoderMaker& make_mp3);

}  // namespace sb
