// The media player's contract cases (see player_contract.h), and the core tests' fake player
// held to them.
#include "tests/player/player_contract.h"

#include "tests/core/fakes.h"

namespace sb::testing {
namespace {

TEST_P(PlayerContractTest, AnOpenAloneIsSilentAndThePlayAfterItSoundsTheFile) {
  Player().Open(File("a"));
  EXPECT_EQ(Heard(), "");
  Player().Play(MediaPlayer::kFromStart, std::nullopt);
  EXPECT_EQ(Heard(), "a");
}

TEST_P(PlayerContractTest, OpenReplacesTheSoundingOrPausedFile) {
  for (const bool pause_first : {false, true}) {
    SCOPED_TRACE(pause_first ? "paused" : "sounding");
    OpenAndPlay("a");
    ASSERT_EQ(Heard(), "a");
    if (pause_first) Player().Pause();
    Player().Open(File("b"));
    EXPECT_EQ(Heard(), "") << "the old file stops at the open";
    Player().Play(MediaPlayer::kFromStart, std::nullopt);
    EXPECT_EQ(Heard(), "b");
  }
}

TEST_P(PlayerContractTest, PauseSilencesIsHarmlessTwiceAndNothingResumesButAPlay) {
  Player().Pause();  // nothing loaded
  OpenAndPlay("a");
  ASSERT_EQ(Heard(), "a");
  Player().Pause();
  EXPECT_EQ(Heard(), "");
  Player().Pause();
  EXPECT_EQ(Heard(), "");
  Player().Play(MediaPlayer::kFromStart, std::nullopt);
  EXPECT_EQ(Heard(), "a");
}

TEST_P(PlayerContractTest, AFailedOpenSilencesAndTheNextOpenWorks) {
  for (const std::string name : {"missing", "bad", "empty path"}) {
    SCOPED_TRACE(name);
    OpenAndPlay("a");
    ASSERT_EQ(Heard(), "a");
    Player().Open(name == "empty path" ? std::string() : File(name));
    Player().Play(MediaPlayer::kFromStart, std::nullopt);
    EXPECT_EQ(Heard(), "");
    Player().Pause();
    OpenAndPlay("b");
    EXPECT_EQ(Heard(), "b");
  }
}

TEST_P(PlayerContractTest, OpenCopiesThePath) {
  std::string path = File("b");
  Player().Open(path);
  path.assign(path.size(), 'x');
  path.clear();
  path.shrink_to_fit();
  Player().Play(MediaPlayer::kFromStart, std::nullopt);
  EXPECT_EQ(Heard(), "b");
}

TEST_P(PlayerContractTest, TheLowestLevelIsSilentAndALevelHoldsForLaterFiles) {
  Player().SetVolume(-1, -1);
  OpenAndPlay("a");
  EXPECT_EQ(Heard(), "");
  Player().SetVolume(99, 99);
  EXPECT_EQ(Heard(), "a") << "the file went on playing at level -1";
  Player().SetVolume(-1, -1);
  OpenAndPlay("b");
  EXPECT_EQ(Heard(), "") << "the level holds for the next file";
}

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
