// Stand-in for builds without the Windows audio library: a player that makes no sound.
#include "platform/win32/player.h"

namespace sb::win32 {

namespace {

class SilentPlayer : public MediaPlayer {
 public:
  void Open(const std::string&) override {}
  void Play(int, std::optional<int>) override {}
  void Pause() override {}
  void SetVolume(int, int) override {}
};

}  // namespace

std::unique_ptr<MediaPlayer> CreatePlayer() {
  return std::make_unique<SilentPlayer>();
}

}  // namespace sb::win32
