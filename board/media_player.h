// The one media player that every sound of the program goes through.
#pragma once

#include <optional>
#include <string>

namespace sb {

class MediaPlayer {
 public:
  static constexpr int kFromStart = -1;
  // A sound that cannot start within this many milliseconds of the action that asked for it
  // (a file that took that long to open, say) is dropped: by then the host has moved on, and
  // a sound out of the blue is worse than none.
  static constexpr int kLatePlayLimitMs = 1000;

  virtual ~MediaPlayer() = default;
  // Loads the file at `path` (GBK bytes, copied), replacing whatever was loaded, even
  // while it sounds or is paused. A failed open leaves nothing loaded.
  virtual void Open(const std::string& path) = 0;
  // Makes the loaded file sound. `from` kFromStart (-1) plays from the start; `to` omitted
  // plays to the end. With nothing loaded, does nothing.
  virtual void Play(int from, std::optional<int> to) = 0;
  // Stops the sound where it is. Harmless when nothing sounds or when repeated.
  virtual void Pause() = 0;
  // Two equal levels, -1 (silent) to 99 (full), applied from now on to every file.
  virtual void SetVolume(int left, int right) = 0;
};

}  // namespace sb
