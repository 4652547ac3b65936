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
// The player's sound is taken from it as soon as it is there, and held here until the device asks
// for it. The device keeps only a short queue (the voice waits behind it), while the speakers
// keep a long one and hand the player's frames over a whole queue ahead: left in the player's
// ring, that lead would count as a backlog there and be cut down a frame at a time (a pitch a
// few tenths of a percent high, and a click every few milliseconds). Held here, it plays whole,
// in step with the speakers. A cue drops what is held (the replaced or stopped sound's frames);
// the player cues right after writing a new sound's first frames, so only a request that lands
// between the two loses them.
//
// A cue restarts the device (its queue is dropped) and the mix may then hold it while the new
// sound is not there yet; the voice breaks there whatever is done, so the microphone's frames
// that came meanwhile are left out at the next request rather than kept as delay, which the
// ring would otherwise work off a frame in 256 at a time (the voice late and a little sharp for
// seconds after every sound's start). The device's fresh queue after a restart still takes its
// length from the ring at once, which the ring makes up the same slow way (some 2.5 s of a voice
// 0.4 % flat, which no one hears); filling it with silence instead would lengthen the voice's
// break at the sound's start.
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
  // The most of the player's sound held ahead of the device's requests; beyond it the rest waits
  // in the player's ring.
  static constexpr double kSoundAheadSeconds = 0.5;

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
  // Takes what the player has into `ahead_`, and answers the request from there.
  Rendered TakeSound(AudioSink* sink, float* out, std::size_t frames);

  DriftRing ring_;
  std::atomic<AudioSink*> sink_{nullptr};
  std::atomic<unsigned> cues_{0};  // bumped by every cue: what is held ahead is dropped
  // The device's thread only.
  std::vector<float> ahead_;      // the player's frames taken, not yet asked for
  std::size_t ahead_at_ = 0;      // the first of them
  std::size_t ahead_frames_ = 0;  // how many
  bool sound_more_ = false;       // the player's last word on its sound
  bool resync_ = false;           // the output was cut or held: the microphone's backlog goes
  unsigned cues_seen_ = 0;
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
