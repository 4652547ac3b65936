// The media player's contract cases (see player_contract.h). Every test program that holds a
// player to the contract compiles this file once and instantiates PlayerContractTest.
#include "tests/player/player_contract.h"

namespace sb::testing {
namespace {

// Heard is checked between Open and Play, so a player that starts sounding inside Open fails here
// and not only at the later check.
TEST_P(PlayerContractTest, AnOpenAloneIsSilentAndThePlayAfterItSoundsTheFile) {
  Player().Open(File("a"));
  EXPECT_EQ(Heard(), "");
  Player().Play(MediaPlayer::kFromStart, std::nullopt);
  EXPECT_EQ(Heard(), "a");
}

// Each pass starts from what the last one left; the Open of b on its own must silence a, whether a
// was sounding or paused.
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

// The first Pause comes before anything is opened; the two later ones show that silence holds and
// that only a Play brings a back.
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

// "empty path" passes an empty string, not a probe path; after each failure the player is paused
// and b must still play.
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
  // The caller's string is overwritten, emptied and released before Play, so b sounds only if Open
  // kept its own copy of the path.
  path.assign(path.size(), 'x');
  path.clear();
  path.shrink_to_fit();
  Player().Play(MediaPlayer::kFromStart, std::nullopt);
  EXPECT_EQ(Heard(), "b");
}

// Level -1 silences without stopping: raising it to 99 brings a back mid-file, and -1 still holds
// when b is opened later.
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

}  // namespace
}  // namespace sb::testing
