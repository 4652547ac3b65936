#include "platform/win32/audio/room_mix.h"

#include <algorithm>
#include <chrono>

namespace sb {
namespace {

constexpr std::size_t kMicBlock = 1024;  // frames added at a time

double SteadyMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

RoomMixOutput::RoomMixOutput(std::unique_ptr<AudioOutput> device, int rate, Clock clock)
    : ring_(static_cast<std::size_t>(rate * kMicTargetSeconds),
            static_cast<std::size_t>(rate * kMicRingSeconds), DriftRing::Reading::Steady),
      ahead_(2 * static_cast<std::size_t>(rate * kSoundAheadSeconds)),
      mic_(2 * kMicBlock),
      clock_(clock != nullptr ? clock : SteadyMs),
      backlog_(static_cast<std::size_t>(rate * kMicBacklogSeconds)),
      device_(std::move(device)) {}

RoomMixOutput::~RoomMixOutput() {
  // The capture stops writing, then the device's thread stops reading, before the ring goes.
  capture_.reset();
  device_.reset();
}

void RoomMixOutput::Attach(AudioSink* sink) {
  sink_.store(sink);
  if (!device_) return;
  device_->Attach(this);
  device_->Signal(Cue::kRestart);
}

void RoomMixOutput::Signal(Cue cue) {
  cues_.fetch_add(1, std::memory_order_release);
  if (device_) device_->Signal(Cue::kRestart);
  (void)cue;
}

AudioSink::Rendered RoomMixOutput::Render(float* out, std::size_t frames) {
  Rendered sound = TakeSound(sink_.load(), out, frames);
  std::size_t count = frames;
  if (sound.more && sound.frames == 0) {
    const double now = clock_();
    if (starved_since_ms_ < 0) starved_since_ms_ = now;
    if (now - starved_since_ms_ < kStarvedMs) {
      resync_ = true;
      return {0, true};
    }
  } else {
    starved_since_ms_ = -1;
    if (sound.more) count = sound.frames;  // the rest of the sound comes at the next request
  }
  std::fill(out + 2 * sound.frames, out + 2 * count, 0.0f);
  if (resync_) {
    // The room's output was cut or held: what the microphone gave meanwhile is left out, so
    // the voice goes on from now and not from when it was cut. The ring is brought back to
    // where it settled before (no lower than its target, and a backlog left out as well)
    // rather than working the excess off a frame in 256 at a time.
    resync_ = false;
    const std::size_t settled =
        std::clamp(ring_.LowWater(), ring_.Target(), ring_.Target() + backlog_);
    ring_.TrimTo(settled + count);
    window_frames_ = 0;
  }
  // More than the ring can give without running dry: the microphone fills the end.
  const std::size_t fill = ring_.Fill();
  std::size_t lead = 0;
  if (count > fill) {
    const std::size_t spare = fill > ring_.Target() ? fill - ring_.Target() : 0;
    lead = count - std::min(count, spare);
  }
  AddMic(out + 2 * lead, count - lead);
  return {count, true};
}

AudioSink::Rendered RoomMixOutput::TakeSound(AudioSink* sink, float* out, std::size_t frames) {
  const unsigned cues = cues_.load(std::memory_order_acquire);
  if (cues != cues_seen_) {
    cues_seen_ = cues;
    resync_ = true;
    ahead_frames_ = 0;
    ahead_at_ = 0;
  }
  if (sink == nullptr) {
    ahead_frames_ = 0;
    sound_more_ = false;
  } else {
    const std::size_t capacity = ahead_.size() / 2;
    if (ahead_at_ > 0) {
      std::copy(ahead_.begin() + 2 * ahead_at_, ahead_.begin() + 2 * (ahead_at_ + ahead_frames_),
                ahead_.begin());
      ahead_at_ = 0;
    }
    const std::size_t room = capacity - ahead_frames_;
    if (room > 0) {
      const Rendered got = sink->Render(ahead_.data() + 2 * ahead_frames_, room);
      ahead_frames_ += std::min(got.frames, room);
      sound_more_ = got.more;
    }
  }
  const std::size_t n = std::min(frames, ahead_frames_);
  std::copy(ahead_.begin() + 2 * ahead_at_, ahead_.begin() + 2 * (ahead_at_ + n), out);
  ahead_at_ += n;
  ahead_frames_ -= n;
  return {n, sound_more_ || ahead_frames_ > 0};
}

void RoomMixOutput::AddMic(float* out, std::size_t count) {
  const std::size_t read = count;
  while (count > 0) {
    const std::size_t n = std::min(count, kMicBlock);
    ring_.Read(mic_.data(), n);
    for (std::size_t i = 0; i < 2 * n; ++i) out[i] += mic_[i];
    out += 2 * n;
    count -= n;
  }
  const std::size_t fill = ring_.Fill();
  window_low_ = window_frames_ == 0 ? fill : std::min(window_low_, fill);
  window_frames_ += read;
  if (window_frames_ < DriftRing::kWindow) return;
  window_frames_ = 0;
  if (window_low_ <= ring_.Target() + backlog_) return;
  // A backlog: skipped down to the target.
  ring_.TrimTo(fill - (window_low_ - ring_.Target()));
}

}  // namespace sb
