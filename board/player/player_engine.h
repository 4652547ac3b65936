// The media player's behaviour, on any platform: what open, play, pause and set volume do,
// built on a DecoderFactory and an AudioOutput that each platform supplies.
//
// Threads and hand-offs
// - The window's thread calls the four operations. Open opens a decoder (headers only) and
//   decodes the first few tens of milliseconds into a fresh Voice, so that a play right after it
//   has sound ready. It never waits for the output's thread; it shares one mutex with the
//   feeder, which holds it only to swap pointers, never while decoding or freeing.
// - The output's thread calls Render. It finds the Voice to play through one atomic pointer,
//   reads it from a lock-free single-producer/single-consumer ring, and so never waits on a lock.
// - A feeder thread keeps the playing Voice's ring topped up (a few hundred milliseconds), one
//   decoder chunk at a time, so long files are streamed and never held whole. It sleeps on a
//   condition variable while nothing plays, so an idle player costs no CPU.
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
// - SetVolume(left, right): levels -1 (silent) to 99 (full) per channel, see volume.h; they hold
//   for the sound that plays and every later one. Until the first call the level is full.
// - A failed Open (missing, empty path, a directory, unreadable, not an MP3 or WAV) leaves
//   nothing loaded; Play then does nothing, and the next Open works as usual.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board/media_player.h"
#include "board/player/audio_io.h"

namespace sb {

class PlayerEngine final : public MediaPlayer, private AudioSink {
 public:
  PlayerEngine(std::unique_ptr<DecoderFactory> factory, std::unique_ptr<AudioOutput> output);
  ~PlayerEngine() override;
  PlayerEngine(const PlayerEngine&) = delete;
  PlayerEngine& operator=(const PlayerEngine&) = delete;

  void Open(const std::string& path) override;
  void Play(int from, std::optional<int> to) override;
  void Pause() override;
  void SetVolume(int left, int right) override;

  // Voices alive (loaded, or replaced but not yet freed); for tests of resource use.
  int LiveVoices() const { return live_voices_.load(); }

 private:
  class Voice;

  Rendered Render(float* out, std::size_t frames) override;
  std::shared_ptr<Voice> MakeVoice(std::uint64_t skip_frames);
  void Publish(std::shared_ptr<Voice> voice);
  void KickFeeder();
  void FeedLoop();

  std::unique_ptr<DecoderFactory> factory_;
  std::unique_ptr<AudioOutput> output_;

  // The window's thread only.
  std::string path_;
  std::shared_ptr<Voice> loaded_;

  // Shared with the output's thread, lock-free.
  std::atomic<Voice*> current_{nullptr};
  std::atomic<bool> render_busy_{false};
  std::atomic<std::uint64_t> renders_done_{0};
  std::atomic<float> gain_left_{1.0f};
  std::atomic<float> gain_right_{1.0f};
  std::atomic<int> live_voices_{0};

  // Shared between the window's thread and the feeder, under mu_.
  std::mutex mu_;
  std::condition_variable wake_;
  std::shared_ptr<Voice> feed_;
  std::vector<std::pair<std::shared_ptr<Voice>, std::uint64_t>> retired_;
  std::uint64_t kicks_ = 0;  // bumped whenever the feeder has news
  bool stop_ = false;
  std::thread feeder_;
};

}  // namespace sb
