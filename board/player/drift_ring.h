// A ring between two audio devices whose clocks differ: one side (a microphone's capture) writes
// frames at its device's pace, the other (a second output) reads them at its own. Even two
// clocks of the same nominal rate drift apart by a few parts in ten thousand, so a plain ring
// would slowly run dry or overflow; this one keeps its fill near a target instead.
//
// The reader watches the ring's low-water mark: the least it holds after a read, over a window
// of reads longer than any writer's packet (a writer that delivers in bursts makes the fill
// saw-tooth, and the low point is what decides whether the reader runs dry). Where that mark is
// more than a band above the target, single frames are dropped; where it is more than a band
// below, single frames are repeated: at most one frame in every kCorrectionSpacing, which
// follows a difference of up to 0.4 % and is inaudible on speech. A ring that runs dry (the
// writer stopped, or started late) reads as silence until it holds the target and a read's
// worth again, so a restart never crackles.
//
// A cut (a new sound replacing the one queued) leaves everything written before it unread; what
// follows is read as after running dry.
//
// A reader that can wait for what is missing (an output that answers a request in part, and
// the rest later) reads AsItComes instead: it gets whatever is there, never silence in place of
// sound that is late, and the ring only drops frames where more than the target piles up (the
// reader's clock is the slower); where the reader's clock is the faster, it simply finds less.
//
// One writer thread and one reader thread (Cut from any thread); neither ever waits, locks or
// allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/player/spsc_ring.h"

namespace sb {

class DriftRing {
 public:
  // One correction at most in this many frames read.
  static constexpr std::size_t kCorrectionSpacing = 256;
  // The low-water mark is taken over reads of at least this many frames (100 ms at 48 kHz).
  static constexpr std::size_t kWindow = 4800;

  struct Counts {
    std::uint64_t dropped = 0;    // frames left out to bring the fill down
    std::uint64_t repeated = 0;   // frames read twice to bring it up
    std::uint64_t underruns = 0;  // times the ring ran dry
  };

  // At least `target` frames are kept queued after every read: the margin against running dry,
  // and with half a writer's packet and half a read the delay the ring adds. The ring holds
  // `capacity` frames (rounded up to a power of two, at least four times the target).
  enum class Reading { Steady, AsItComes };
  DriftRing(std::size_t target, std::size_t capacity, Reading reading = Reading::Steady);

  // Writer side: queues up to `count` stereo frames; what does not fit is lost (and counted).
  void Write(const float* frames, std::size_t count);

  // Reader side: writes exactly `count` stereo frames into `out`: the ring's frames, corrected
  // towards the target, then silence where there are none. Returns how many are sound (the
  // rest is silence).
  std::size_t Read(float* out, std::size_t count);

  // Any thread: every frame written so far is left unread.
  void Cut();

  // Reader side: leaves out the oldest frames so that at most `keep` stay queued (a backlog the
  // reader will not wait out). Corrections start again from a new window's low-water mark.
  // Returns how many were left out.
  std::size_t TrimTo(std::size_t keep);

  // Reader side.
  std::size_t Fill() const { return ring_.Available(); }
  std::size_t Target() const { return target_; }
  // The least the ring held after a read over the last window (where it settles with this
  // writer and reader), or the target before a window has been read.
  std::size_t LowWater() const {
    return have_mark_ ? static_cast<std::size_t>(mark_ > 0 ? mark_ : 0) : target_;
  }
  const Counts& Tally() const { return counts_; }
  // Writer side: frames lost so far.
  std::uint64_t Lost() const { return lost_; }

 private:
  // At a correction point: drops one frame or writes one again at `out` (returns 1) where the
  // low-water mark is outside the band, else nothing (0).
  std::size_t Correct(float* out);

  StereoRing ring_;
  const Reading reading_;
  std::size_t target_;
  double band_;
  // Reader's state.
  double mark_ = 0;  // the last window's low-water mark, moved by the corrections since
  bool have_mark_ = false;
  std::size_t window_low_ = 0;     // the least fill after a read in this window
  std::size_t window_frames_ = 0;  // frames read in this window
  bool primed_ = false;
  std::uint64_t read_cuts_ = 0;       // the cuts the reader has taken
  std::size_t since_correction_ = 0;  // frames read since the last correction point
  float last_[2] = {0, 0};            // the last frame read, which a repeat writes again
  Counts counts_;
  // Writer's state.
  std::uint64_t lost_ = 0;
  std::atomic<std::size_t> cut_{0};     // the newest cut's place in the stream
  std::atomic<std::uint64_t> cuts_{0};  // how many cuts there have been
};

}  // namespace sb
