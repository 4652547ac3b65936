// A media player made on first use, so that opening the sound device or connecting to the
// sound server need not delay the window: the program calls Get() once the window is on the
// screen, and a click that comes sooner makes the player on the spot.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "board/player/backend.h"

namespace sb {

class DeferredPlayer final : public MediaPlayer {
 public:
  void Open(const std::string& path) override { Get().Open(path); }
  void Play(int from, std::optional<int> to) override { Get().Play(from, to); }
  void Pause() override { Get().Pause(); }
  void SetVolume(int left, int right) override { Get().SetVolume(left, right); }

  MediaPlayer& Get() {
    if (!player_) player_ = CreateMediaPlayer();
    return *player_;
  }

 private:
  std::unique_ptr<MediaPlayer> player_;
};

}  // namespace sb
