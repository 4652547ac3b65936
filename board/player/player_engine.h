// The media player's behaviour, on any platform: what open, play, pause and set volume do,
// built on a DecoderFactory and an AudioOutput that each platform supplies.
//
// Threads and hand-offs
// - The window's thread calls the four operations. It never opens a file itself: Open hands the
//   path to an opener thread, which opens the decoder (headers only) and decodes the first few
//   tens of milliseconds into a fresh Voice, so that a play right after it has sound ready. Open
//   waits for that a few milliseconds at most. An open that takes longer (a file system that
//   stalls, a FIFO) goes on in the background: Open returns, a play that follows is honoured
//   when the open is done, and a later Open supersedes it (its Voice, if it ever comes, is freed
//   unplayed). A stalled open keeps its opener thread; the next Open gets another one, so a file
//   that stalls never makes a healthy one wait.
// - The engine's state (the loaded Voice, the open under way) is shared between the window's
//   thread and the openers under one mutex, the state lock, held only to swap pointers, never
//   while a file is opened, decoded or freed.
// - The output's thread calls Render. It finds the Voice to play through one atomic pointer,
//   reads it from a lock-free single-producer/single-consumer ring, and so never waits on a lock.
//   While a play waits for its open, Render reports a sound to come, so the output keeps going.
// - A feeder thread keeps the playing Voice's ring topped up (a few hundred milliseconds), one
//   decoder chunk at a time, so long files are streamed and never held whole. It sleeps on a
//   condition variable while nothing plays, so an idle player costs no CPU. A read can stall (a
//   network share that drops, a pulled USB stick): when a new Voice comes while the feeder is
//   inside a read of another, that feeder is left to it, and a fresh feeder thread takes over,
//   so a stalled file costs only its own sound. The one left behind ends when its read returns.
//   The engine's end waits for its feeder a short while only, and leaves a stalled one behind.
// - Replacing a Voice swaps the atomic pointer. The old Voice may still be in use by a Render
//   that began before the swap; Render marks itself busy and counts completed calls, and the old
//   Voice is freed only once that call has ended (by the feeder, never on the output's thread).
//
// Meanings of the arguments
// - Play(from, to): `from` kFromStart (-1, or any negative) or 0 plays from the start; a
//   positive `from` starts that many milliseconds in. `to` omitted (or negative) plays to the
//   end; otherwise playing stops at `to` milliseconds. Each play starts the loaded file again:
//   play after pause starts over, and nothing resumes.
// - Pause stops the sound where it is and keeps the file loaded; a second pause, or a pause with
//   nothing loaded, does nothing.
// - A play whose first frame cannot go out within MediaPlayer::kLatePlayLimitMs of the Play
//   call (an open that took that long, an output that had no server) is dropped: the one rule
//   for late sounds, whatever made them late.
// - SetVolume(left, right): levels -1 (silent) to 99 (full) per channel, see volume.h; they hold
//   for the sound that plays and every later one. Until the first call the level is full.
// - A failed Open (missing, empty path, a directory, unreadable, not an MP3 or WAV) leaves
//   nothing loaded; Play then does nothing, and the next Open works as usual.
//
// The room output
// - A second output can play everything the speakers play (into a chat's virtual microphone or
//   a virtual cable): the very frames the speakers' output renders, volume applied, are copied
//   into a ring that the room output reads on its own thread, scaled by the room level. So one
//   decode serves both, a play, a pause or a replacing open acts on both at once, and the room
//   never waits for the speakers or the other way round: a room output that stalls or is gone
//   costs the speakers nothing (the ring only loses what nobody reads). Each sound's first
//   frames, once the speakers' output has rendered them, start the room output, so the room
//   begins with the sound, never with silence in its place. The ring follows the drift of the
//   two devices' clocks (drift_ring.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "board/media_player.h"
#include "board/player/audio_io.h"

namespace sb {

class PlayerEngine final : public MediaPlayer, private AudioSink {
 public:
  // A monotonic clock in nanoseconds; the steady clock unless a test brings its own.
  using Clock = std::int64_t (*)();
  PlayerEngine(std::unique_ptr<DecoderFactory> factory, std::unique_ptr<AudioOutput> output,
               Clock clock = nullptr);
  ~PlayerEngine() override;
  PlayerEngine(const PlayerEngine&) = delete;
  PlayerEngine& operator=(const PlayerEngine&) = delete;

  void Open(const std::string& path) override;
  void Play(int from, std::optional<int> to) override;
  void Pause() override;
  void SetVolume(int left, int right) override;

  // Makes the room output for the speakers' rate: it must render at exactly that rate.
  using RoomOutputMaker = std::function<std::unique_ptr<AudioOutput>(int rate)>;
  // Starts playing into the room through the output `make` makes, once the speakers' rate is
  // fixed (at once when it is, else at the first open); an empty `make` ends the room output.
  // Replaces any room output there was. With `at_once` the speakers' rate is fixed now if it
  // was not, and the output made at once: one that carries a sound of its own (a microphone)
  // must not wait for the first play.
  void SetRoomOutput(RoomOutputMaker make, bool at_once = false);
  // What the room hears of the sounds, on the volume's scale (-1 silent to 99 full), on top of
  // the volume. Full until the first call.
  void SetRoomLevel(int level);
  // Whether a room output is playing (made and attached).
  bool HasRoomOutput() const { return room_output_ != nullptr; }

  // Voices alive (loaded, on their way from an opener, or replaced but not yet freed); for
  // tests of resource use.
  int LiveVoices() const { return live_voices_->load(); }

 private:
  class Voice;
  class RoomTap;
  struct Openers;
  struct Feeding;
  struct PlayArgs {
    std::int64_t start_ms = 0;
    std::optional<int> to;
    std::int64_t asked_ns = 0;  // when Play was called
  };

  Rendered Render(float* out, std::size_t frames) override;
  static void FeedLoop(std::shared_ptr<Feeding> feeding, std::uint64_t id);
  // Hands the feeding to a new thread; the one in charge so far leaves at its next turn.
  // Called with feeding_->mu held.
  bool StartFeeder();
  bool TooLate(std::int64_t asked_ns) const;
  // The rest run with the state lock (openers_->state_mu) held.
  // Hands the loaded path to an opener, to start `skip_ms` in and, with `play`, to play as soon
  // as it is open; unloads what was loaded, then waits a little for the open.
  void StartOpen(std::uint64_t skip_ms, std::optional<PlayArgs> play,
                 std::unique_lock<std::mutex>& lock);
  // An opener's Voice for `generation`; gives it back when a later open has superseded it.
  std::shared_ptr<Voice> Install(std::uint64_t generation, std::shared_ptr<Voice> voice);
  void StartVoice(const PlayArgs& args);
  void Publish(std::shared_ptr<Voice> voice);
  void KickFeeder();
  // Makes the room output when one is wanted, has not been made, and the rate is fixed.
  void MakeRoomOutput();
  // A pause, or an open or a play that silences the speakers: the room drops what it has
  // queued and stops too.
  void StopRoom();

  const Clock clock_;
  // Counts every Voice; shared with the Voices themselves, which may outlive the engine on a
  // stalled opener's or feeder's thread.
  const std::shared_ptr<std::atomic<int>> live_voices_ = std::make_shared<std::atomic<int>>(0);
  // The opener threads' work and the state lock; outlives the engine while an opener runs.
  const std::shared_ptr<Openers> openers_;
  // The feeder threads' work; outlives the engine while a feeder is stuck in a read.
  const std::shared_ptr<Feeding> feeding_;
  std::unique_ptr<AudioOutput> output_;
  // The room: the tap is made with the first room output and kept for the engine's life, so
  // Render can use it without a lock; the output is the window's thread's, like the maker.
  std::unique_ptr<RoomTap> tap_;
  std::atomic<RoomTap*> room_{nullptr};
  RoomOutputMaker room_maker_;
  std::unique_ptr<AudioOutput> room_output_;
  float room_level_ = 1.0f;

  // Under the state lock.
  std::string path_;
  std::shared_ptr<Voice> loaded_;
  std::uint64_t generation_ = 0;          // bumped by every open handed to an opener
  std::uint64_t pending_ = 0;             // the generation under way, 0 for none
  std::uint64_t pending_skip_ms_ = 0;     // where the Voice under way starts
  std::optional<PlayArgs> waiting_play_;  // a play waiting for the open under way
  int rate_ = 0;                          // the speakers' rate, once fixed

  // Shared with the output's thread, lock-free.
  std::atomic<Voice*> current_{nullptr};
  std::atomic<bool> sound_to_come_{false};         // waiting_play_ is set
  std::atomic<std::int64_t> waiting_since_ns_{0};  // its Play call
  std::atomic<float> gain_left_{1.0f};
  std::atomic<float> gain_right_{1.0f};
};

}  // namespace sb
