// The room output with the microphone mixed in: a device output for the room, pulling from this
// mix instead of the player. The player's frames (the sounds, already at the room level) come
// first; the microphone's frames, which a capture writes into a drift ring at the player's rate
// on a thread of its own, are added on top of them. Plain C++: the device output and the capture
// are interfaces, so the mix is tested with fakes.
//
// A room with a microphone never goes quiet: it is started as it is attached, and renders the
// microphone whether or not a sound plays. So a stop of the player only drops what the device
// has queued (the stopped sound's frames) and starts it again from the mix, and a restart drops
// what is queued as always. Where the device asks for more of a sound than the player has made
// yet, it gets the part that is there (the rest comes at its next request, so the sound has no
// gap); a player that makes nothing for kStarvedMs while its sound goes on (its output stalled)
// no longer holds the microphone back.
//
// A capture that starts with a burst (Wine's delivers a second's worth as its stream gets going)
// leaves more queued than the target, and the ring's gentle corrections would take many seconds
// to bring the voice's delay down: where even the least the ring held over a window of reads
// (DriftRing::kWindow) is more than kMicBacklogSeconds above the target, the excess is skipped
// at once.
//
// After a restart the device asks for a whole buffer at once, more than the ring holds: the
// microphone then fills the end of that request, after silence, so the ring keeps its target
// and the voice goes on without running dry.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "board/player/audio_io.h"
#include "board/player/drift_ring.h"

namespace sb {

// The microphone's capture: from its start until it is destroyed it writes stereo frames at the
// player's rate into the ring it was given, on a thread of its own.
class MicCapture {
 public:
  virtual ~MicCapture() = default;
};

class RoomMixOutput final : public AudioOutput, private AudioSink {
 public:
  // The ring keeps this much of the microphone queued (the margin against running dry): with a
  // capture packet of 10 ms, the voice reaches the device's buffer some 20 ms after it is taken.
  static constexpr double kMicTargetSeconds = 0.015;
  static constexpr double kMicRingSeconds = 0.5;
  static constexpr double kMicBacklogSeconds = 0.01;
  // How long the player may answer with nothing while its sound goes on, before the microphone
  // is rendered without it.
  static constexpr double kStarvedMs = 40;

  // A clock in milliseconds.
  using Clock = double (*)();

  // `device`: the room's device output, rendering at `rate` (the player's rate). `clock`: the
  // steady clock unless given.
  RoomMixOutput(std::unique_ptr<AudioOutput> device, int rate, Clock clock = nullptr);
  ~RoomMixOutput() override;
  RoomMixOutput(const RoomMixOutput&) = delete;
  RoomMixOutput& operator=(const RoomMixOutput&) = delete;

  // The ring the capture writes into.
  DriftRing& MicRing() { return ring_; }
  // Takes the capture; destroyed before the device output and the ring.
  void SetCapture(std::unique_ptr<MicCapture> capture) { capture_ = std::move(capture); }

  // Attaches the device output to the mix and starts it.
  void Attach(AudioSink* sink) override;
  int TakeSampleRate() override { return device_->TakeSampleRate(); }
  // A restart is passed on; a stop becomes a restart: the queued sound is dropped, the
  // microphone goes on.
  void Signal(Cue cue) override;

 private:
  Rendered Render(float* out, std::size_t frames) override;
  // Adds `count` frames of the microphone to `out`.
  void AddMic(float* out, std::size_t count);

  DriftRing ring_;
  std::atomic<AudioSink*> sink_{nullptr};
  // The device's thread only.
  std::vector<float> mic_;
  const Clock clock_;
  const std::size_t backlog_;      // frames above the target that are skipped
  std::size_t window_low_ = 0;     // the least the ring held after a read, in this window
  std::size_t window_frames_ = 0;  // frames read in this window
  double starved_since_ms_ = -1;   // the player's first answer with nothing, or -1
  std::unique_ptr<AudioOutput> device_;
  std::unique_ptr<MicCapture> capture_;
};

}  // namespace sb
