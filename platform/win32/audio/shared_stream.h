// How the WASAPI output opens its shared-mode stream, apart from COM, so that the choice is
// tested against fake devices (tests/win32/shared_stream_test.cpp).
//
// The stream's buffer is the cushion: a new sound is written at the buffer's front as it starts
// (so the buffer's size adds nothing to the time to sound), and what the buffer holds is all the
// device plays while the output's thread is kept from running. Every stream therefore holds at
// least kCushionMs. Where the engine offers periods below its default (IAudioClient3, Windows 10
// and later), the smallest one is taken when the buffer that comes with it still holds the
// cushion; otherwise the stream runs at the engine's default period with a buffer of the
// cushion (IAudioClient::Initialize). A small period with a buffer of a few periods starves the
// device whenever the thread is held for longer than those few periods.
#pragma once

#include <cstdint>

namespace sb {

inline constexpr int kCushionMs = 100;

// The frames that hold `ms` milliseconds at `rate`, rounded up.
std::uint32_t FramesFor(int ms, int rate);

// The periods the shared engine offers for a format, in frames (IAudioClient3).
struct EnginePeriods {
  std::uint32_t default_frames = 0;
  std::uint32_t fundamental_frames = 0;
  std::uint32_t min_frames = 0;
  std::uint32_t max_frames = 0;
};

// The calls a shared stream is opened with, on one endpoint and format.
class SharedStreamClient {
 public:
  virtual ~SharedStreamClient() = default;
  // The engine's periods; false where the engine offers none (no IAudioClient3) or fails.
  virtual bool Periods(EnginePeriods* periods) = 0;
  // Opens the stream at `period_frames` (IAudioClient3::InitializeSharedAudioStream); the
  // buffer's size in frames, 0 when it failed.
  virtual std::uint32_t OpenAtPeriod(std::uint32_t period_frames) = 0;
  // Opens the stream at the engine's default period with a buffer of at least
  // `buffer_100ns` (IAudioClient::Initialize) on a fresh client, dropping any stream opened
  // before; the buffer's size in frames, 0 when it failed. `period_frames` gets the period.
  virtual std::uint32_t OpenAtDefaultPeriod(std::int64_t buffer_100ns,
                                            std::uint32_t* period_frames) = 0;
};

struct SharedStream {
  bool opened = false;
  bool small_period = false;  // opened at a period below the engine's default
  std::uint32_t period_frames = 0;
  std::uint32_t buffer_frames = 0;
};

// Opens the stream at `rate` as told above.
SharedStream OpenSharedStream(SharedStreamClient& client, int rate);

}  // namespace sb
