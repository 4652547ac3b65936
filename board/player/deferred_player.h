// A media player made on first use, so that opening the sound device or connecting to the
// sound server need not delay the window: the program calls Get() once the window is on the
// screen, and a click that comes sooner makes the player on the spot.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "board/player/backend.h"

namespace sb {

class DeferredPlayer final : public MediaPlayer {
 public:
  using Maker = std::function<std::unique_ptr<MediaPlayer>()>;
  // `make` makes the player at the first use; the platform's own by default.
  explicit DeferredPlayer(Maker make = CreateMediaPlayer) : make_(std::move(make)) {}

  void Open(const std::string& path) override { Get().Open(path); }
  void Play(int from, std::optional<int> to) override { Get().Play(from, to); }
  void Pause() override { Get().Pause(); }
  void SetVolume(int left, int right) override { Get().SetVolume(left, right); }

  MediaPlayer& Get() {
    if (!player_) player_ = make_();
    return *player_;
  }

 private:
  Maker make_;
  std::unique_ptr<MediaPlayer> player_;
};

}  // namespace sb
