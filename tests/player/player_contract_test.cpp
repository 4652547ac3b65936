// The core tests' fake player held to the media player's contract (player_contract.cpp).
#include "tests/player/player_contract.h"

#include "tests/core/fakes.h"

namespace sb::testing {
namespace {

// The core tests' fake, which keeps the state a real player keeps.
class FakePlayerProbe : public PlayerProbe {
 public:
  FakePlayerProbe() { player_.playable = {"/s/a.mp3", "/s/b.wav"}; }
  MediaPlayer& Player() override { return player_; }
  std::string File(const std::string& name) override {
    return name == "a" ? "/s/a.mp3" : name == "b" ? "/s/b.wav" : "/s/" + name + ".mp3";
  }
  std::string Heard() override {
    if (!player_.sounding || player_.level < 0) return "";
    return player_.loaded == "/s/a.mp3" ? "a" : "b";
  }

 private:
  FakePlayer player_;
};

INSTANTIATE_TEST_SUITE_P(FakePlayer, PlayerContractTest, ::testing::Values([] {
                           return std::unique_ptr<PlayerProbe>(new FakePlayerProbe);
                         }),
                         [](const auto&) { return std::string("FakePlayer"); });

}  // namespace
}  // namespace sb::testing
