// Finds the frames of an MPEG audio layer III stream (MPEG-1, 2 and 2.5, CBR or VBR), skipping
// ID3v2 tags at the front, ID3v1 / APE tags and junk between frames. Used where the platform
// decodes one frame at a time (the Windows ACM codec) and needs the frames cut out for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "board/player/byte_reader.h"

namespace sb {

struct Mp3Header {
  int version = 0;  // 10 for MPEG-1, 20 for MPEG-2, 25 for MPEG-2.5
  int bitrate_kbps = 0;
  int rate = 0;
  int channels = 0;
  int frame_bytes = 0;
  int samples_per_frame = 0;
};

// Decodes a 4-byte frame header; nullopt unless it is a layer III header with a known bitrate
// and rate (free-format streams are not played).
std::optional<Mp3Header> ParseMp3Header(const unsigned char* bytes);

class Mp3FrameReader {
 public:
  // Reads the front of the stream and locks on to the first frame whose header is confirmed by
  // the next frame's. Returns nullptr when no such frame is found within the first megabyte past
  // the tags.
  static std::unique_ptr<Mp3FrameReader> Open(std::unique_ptr<ByteReader> reader);

  const Mp3Header& First() const { return first_; }
  // Samples the encoder put before the sound, from a LAME / Info header at the front (that
  // header frame itself is skipped, not returned: it decodes to silence). A decoder that does not
  // trim them itself should drop these plus its own delay (529 samples for layer III).
  std::optional<int> EncoderDelay() const { return encoder_delay_; }
  // The next whole frame (header included); false at the end of the stream.
  bool Next(std::vector<unsigned char>& frame);

 private:
  explicit Mp3FrameReader(std::unique_ptr<ByteReader> reader) : reader_(std::move(reader)) {}
  bool Fill(std::size_t want);  // makes at least `want` bytes available from pos_
  bool Matches(const Mp3Header& h) const;
  // Scans from pos_ for a frame header consistent with first_; at most `limit` bytes.
  bool Sync(std::size_t limit, bool confirm);

  std::unique_ptr<ByteReader> reader_;
  std::vector<unsigned char> buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool locked_ = false;
  void SkipInfoFrame();

  Mp3Header first_;
  std::optional<int> encoder_delay_;
};

}  // namespace sb
