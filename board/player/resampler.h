// Converts a decoder's mono or stereo frames at its rate into stereo frames at the output's
// rate, by linear interpolation, a block at a time. Equal rates pass through unchanged.
#pragma once

#include <cstddef>

namespace sb {

class Resampler {
 public:
  Resampler(int in_rate, int channels, int out_rate);

  // The most frames Process can write for `in_frames` input frames.
  std::size_t MaxOutput(std::size_t in_frames) const;
  // Reads `in_frames` frames of `in` (interleaved, `channels` wide) and writes stereo frames
  // to `out`; returns how many.
  std::size_t Process(const float* in, std::size_t in_frames, float* out);

 private:
  int channels_;
  double step_;     // input frames per output frame
  double pos_ = 1;  // position of the next output frame; 0 is prev_, 1 the block's first frame
  float prev_[2] = {0, 0};
  bool same_rate_;
};

}  // namespace sb
