// The media player's contract, as every player of the program must keep it: the fake of the core
// tests, the Linux player, the Windows player. A probe gives the cases the player, the paths of
// two playable files, and what can be heard now. The cases are in player_contract.cpp, which each
// test program compiles once; each implementation's test instantiates them with its probe (the
// real players through RecordedPlayerProbe, recorded_player_probe.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "board/media_player.h"

namespace sb::testing {

class PlayerProbe {
 public:
  virtual ~PlayerProbe() = default;
  virtual MediaPlayer& Player() = 0;
  // The path of "a" or "b" (two playable files that sound different), "missing" (no such file)
  // or "bad" (a file that is neither MP3 nor WAV).
  virtual std::string File(const std::string& name) = 0;
  // What sounds now: "a", "b", or "" for silence.
  virtual std::string Heard() = 0;
};

using ProbeMaker = std::function<std::unique_ptr<PlayerProbe>()>;

class PlayerContractTest : public ::testing::TestWithParam<ProbeMaker> {
 protected:
  void SetUp() override { probe_ = GetParam()(); }
  MediaPlayer& Player() { return probe_->Player(); }
  std::string File(const std::string& name) { return probe_->File(name); }
  std::string Heard() { return probe_->Heard(); }
  void OpenAndPlay(const std::string& name) {
    Player().Open(File(name));
    Player().Play(MediaPlayer::kFromStart, std::nullopt);
  }

  std::unique_ptr<PlayerProbe> probe_;
};

}  // namespace sb::testing
