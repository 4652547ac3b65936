/*
 * Tries the engine's smallest period first and keeps it only when its buffer holds kCushionMs;
 * otherwise it opens at the default period with a cushion-sized buffer.
 */
#include "platform/win32/audio/shared_stream.h"

namespace sb {

std::uint32_t FramesFor(int ms, int rate) {
  // Rounds up: 1 ms at 44100 gives (44100 + 999) / 1000 = 45 frames.
  return static_cast<std::uint32_t>((static_cast<std::int64_t>(ms) * rate + 999) / 1000);
}

SharedStream OpenSharedStream(SharedStreamClient& client, int rate) {
  SharedStream stream;
  EnginePeriods periods;
  // A minimum no smaller than the default offers nothing smaller, so it goes straight to the
  // default open.
  if (client.Periods(&periods) && periods.min_frames > 0 &&
      periods.min_frames < periods.default_frames) {
    const std::uint32_t buffer = client.OpenAtPeriod(periods.min_frames);
    if (buffer >= FramesFor(kCushionMs, rate)) {
      stream.opened = true;
      stream.small_period = true;
      stream.period_frames = periods.min_frames;
      stream.buffer_frames = buffer;
      return stream;
    }
  }
  constexpr std::int64_t k100nsPerMs = 10000;
  stream.buffer_frames =
      client.OpenAtDefaultPeriod(kCushionMs * k100nsPerMs, &stream.period_frames);
  stream.opened = stream.buffer_frames > 0;
  return stream;
}

}  // namespace sb
