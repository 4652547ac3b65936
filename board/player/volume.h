// The player's volume scale.
//
// A level runs from -1 to 99: the volume slider's position minus one. Level -1 (slider 0) is
// silence, level 99 (slider 100) is full scale, and until the first SetVolume the level is full.
// Levels outside -1..99 are clamped.
//
// We hear loudness by ratios, so the curve is even in decibels: with x = level + 1 (the slider's
// position, 0 to 100) every step from 10 to 100 changes the gain by the same 0.5 dB,
//
//     gain = 10^(-50 dB * (100 - x) / 100 / 20)      for 10 <= x <= 100  (0 dB to -45 dB)
//
// and below 10 the gain falls in a straight line from -45 dB to true silence at x = 0, where a
// decibel scale alone never reaches zero. Half-way (x = 50) is -25 dB, about a sixth as loud.
#pragma once

#include <cmath>

namespace sb {

inline constexpr int kSilentLevel = -1;
inline constexpr int kFullLevel = 99;
inline constexpr double kVolumeRangeDb = 50.0;

inline float LevelToGain(int level) {
  if (level <= kSilentLevel) return 0.0f;
  if (level >= kFullLevel) return 1.0f;
  const double x = level + 1;  // slider position, 1..99 here
  const auto decibels = [](double pos) { return -kVolumeRangeDb * (100.0 - pos) / 100.0; };
  if (x >= 10) return static_cast<float>(std::pow(10.0, decibels(x) / 20.0));
  return static_cast<float>(std::pow(10.0, decibels(10) / 20.0) * x / 10.0);
}

}  // namespace sb
