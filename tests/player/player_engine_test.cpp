// The engine's behaviour, on decoders made up in memory and an output that records samples.
#include "board/player/player_engine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "board/player/volume.h"
#include "tests/player/support.h"

namespace sb::testing {
namespace {

constexpr int kRate = 48000;

// A sound of `frames` stereo frames whose left sample at frame k is `base + k * step`, so the
// record tells which sound played and from where. The right channel is the left negated.
struct FakeSound {
  float base = 0;
  float step = 0;
  std::size_t frames = kRate;
};

class FakeDecoder : public Decoder {
 public:
  FakeDecoder(FakeSound sound, std::atomic<int>& live) : sound_(sound), live_(live) { ++live_; }
  ~FakeDecoder() override { --live_; }
  AudioFormat Format() const override { return {kRate, 2}; }
  std::size_t Read(float* out, std::size_t frames) override {
    std::size_t n = 0;
    for (; n < frames && at_ < sound_.frames; ++n, ++at_) {
      out[2 * n] = sound_.base + static_cast<float>(at_) * sound_.step;
      out[2 * n + 1] = -out[2 * n];
    }
    return n;
  }

 private:
  FakeSound sound_;
  std::size_t at_ = 0;
  std::atomic<int>& live_;
};

class FakeFactory : public DecoderFactory {
 public:
  FakeFactory(std::map<std::string, FakeSound> sounds, std::atomic<int>& live)
      : sounds_(std::move(sounds)), live_(live) {}
  std::unique_ptr<Decoder> Open(const std::string& path) override {
    const auto it = sounds_.find(path);
    if (it == sounds_.end()) return nullptr;
    return std::make_unique<FakeDecoder>(it->second, live_);
  }

 private:
  std::map<std::string, FakeSound> sounds_;
  std::atomic<int>& live_;
};

constexpr float kStep = 1.0f / 65536;

class PlayerEngineTest : public ::testing::Test {
 protected:
  PlayerEngineTest()
      : out_(std::make_shared<RecordingOutput::Shared>()),
        player_(std::make_unique<FakeFactory>(
                    std::map<std::string, FakeSound>{
                        {"a.mp3", {0.0f, kStep, kRate}},           // a ramp from 0
                        {"b.wav", {-0.5f, kStep / 4, kRate / 2}},  // a ramp from -0.5
                        {"long.mp3", {0.25f, 0, 20 * kRate}},      // 20 s at 0.25
                    },
                    live_decoders_),
                std::make_unique<RecordingOutput>(out_)) {}

  // Left samples of the next `frames` frames.
  std::vector<float> Left(std::size_t frames) { return Channel(Pull(*out_, frames), 0); }

  std::vector<AudioOutput::Cue> Cues() {
    std::lock_guard lock(out_->mu);
    return out_->cues;
  }

  std::atomic<int> live_decoders_{0};
  std::shared_ptr<RecordingOutput::Shared> out_;
  PlayerEngine player_;
};

TEST_F(PlayerEngineTest, OpenAndPlaySoundsTheFileFromItsStartToItsEnd) {
  player_.Open("a.mp3");
  EXPECT_TRUE(Pull(*out_, 100).empty()) << "open alone must not sound";
  player_.Play(MediaPlayer::kFromStart, std::nullopt);
  const std::vector<float> all = Pull(*out_, 2 * kRate);
  ASSERT_EQ(all.size(), 2u * kRate) << "the whole file, then the end";
  for (std::size_t k : {0u, 1u, 1000u, 47999u}) {
    EXPECT_FLOAT_EQ(all[2 * k], static_cast<float>(k) * kStep);
    EXPECT_FLOAT_EQ(all[2 * k + 1], -static_cast<float>(k) * kStep);
  }
  EXPECT_EQ(Cues(), std::vector{AudioOutput::Cue::kRestart});
}

TEST_F(PlayerEngineTest, OpenReplacesTheSoundingOrPausedFile) {
  for (const bool pause_first : {false, true}) {
    SCOPED_TRACE(pause_first ? "paused" : "sounding");
    player_.Open("a.mp3");
    player_.Play(-1, std::nullopt);
    ASSERT_EQ(Left(3000).size(), 3000u);
    if (pause_first) {
      player_.Pause();
      EXPECT_TRUE(Pull(*out_, 100).empty()) << "pause silences";
    }
    player_.Open("b.wav");
    EXPECT_TRUE(Pull(*out_, 100).empty()) << "the old file stops at the open";
    player_.Play(-1, std::nullopt);
    const std::vector<float> b = Left(kRate / 2 + 10);
    ASSERT_EQ(b.size(), static_cast<std::size_t>(kRate / 2));
    EXPECT_FLOAT_EQ(b.front(), -0.5f);
    EXPECT_FLOAT_EQ(b[100], -0.5f + 100 * kStep / 4);
  }
}

TEST_F(PlayerEngineTest, PlayAfterPauseStartsOverAndNothingResumes) {
  player_.Open("a.mp3");
  player_.Play(-1, std::nullopt);
  ASSERT_EQ(Left(5000).size(), 5000u);
  player_.Pause();
  player_.Pause();  // a second pause is harmless
  EXPECT_TRUE(Pull(*out_, 100).empty());
  player_.Play(-1, std::nullopt);
  const std::vector<float> again = Left(10);
  ASSERT_EQ(again.size(), 10u);
  EXPECT_FLOAT_EQ(again[0], 0.0f);
  EXPECT_FLOAT_EQ(again[9], 9 * kStep);
  // Playing again while it sounds also starts over.
  ASSERT_EQ(Left(4000).size(), 4000u);
  player_.Play(-1, std::nullopt);
  EXPECT_FLOAT_EQ(Left(1)[0], 0.0f);
}

TEST_F(PlayerEngineTest, PlayRangeInMilliseconds) {
  player_.Open("a.mp3");
  player_.Play(250, 500);
  const std::vector<float> part = Left(kRate);
  ASSERT_EQ(part.size(), static_cast<std::size_t>(kRate / 4));
  EXPECT_FLOAT_EQ(part.front(), (kRate / 4) * kStep);
  player_.Play(-1, 100);
  EXPECT_EQ(Left(kRate).size(), static_cast<std::size_t>(kRate / 10));
}

TEST_F(PlayerEngineTest, PauseOrPlayWithNothingLoadedIsHarmless) {
  player_.Pause();
  player_.Play(-1, std::nullopt);
  EXPECT_TRUE(Pull(*out_, 100).empty());
  EXPECT_TRUE(Cues().empty());
  player_.Open("a.mp3");
  player_.Play(-1, std::nullopt);
  EXPECT_EQ(Left(100).size(), 100u);
}

TEST_F(PlayerEngineTest, FailedOpenGivesSilenceAndTheNextOpenWorks) {
  player_.Open("long.mp3");
  player_.Play(-1, std::nullopt);
  ASSERT_EQ(Left(100).size(), 100u);
  for (const char* bad : {"missing.mp3", ""}) {
    SCOPED_TRACE(bad);
    player_.Open(bad);
    player_.Play(-1, std::nullopt);
    EXPECT_TRUE(Pull(*out_, 1000).empty()) << "a failed open also stops the old sound";
    player_.Pause();
  }
  EXPECT_EQ(WaitForVoicesFreed(player_), 0);
  player_.Open("b.wav");
  player_.Play(-1, std::nullopt);
  EXPECT_FLOAT_EQ(Left(1)[0], -0.5f);
}

TEST_F(PlayerEngineTest, VolumeHoldsForTheSoundingFileAndEveryLaterOne) {
  player_.Open("long.mp3");
  player_.Play(-1, std::nullopt);
  EXPECT_FLOAT_EQ(Left(1)[0], 0.25f) << "full level until the first SetVolume";
  player_.SetVolume(49, 49);
  EXPECT_FLOAT_EQ(Left(1)[0], 0.25f * LevelToGain(49));
  player_.Open("long.mp3");
  player_.Play(-1, std::nullopt);
  EXPECT_FLOAT_EQ(Left(1)[0], 0.25f * LevelToGain(49)) << "a later file keeps the level";
  player_.SetVolume(-1, -1);
  const std::vector<float> silent = Pull(*out_, 2000);
  EXPECT_EQ(silent.size(), 4000u) << "level -1 still plays, silently";
  EXPECT_EQ(Peak(silent), 0.0f);
  player_.SetVolume(99, 24);
  const std::vector<float> lr = Pull(*out_, 1);
  EXPECT_FLOAT_EQ(lr[0], 0.25f);
  EXPECT_FLOAT_EQ(lr[1], -0.25f * LevelToGain(24));
}

TEST(VolumeCurveTest, EndsAreSilentAndFullAndStepsAreEvenInDecibels) {
  EXPECT_EQ(LevelToGain(-1), 0.0f);
  EXPECT_EQ(LevelToGain(99), 1.0f);
  EXPECT_EQ(LevelToGain(-7), 0.0f);
  EXPECT_EQ(LevelToGain(500), 1.0f);
  EXPECT_NEAR(20 * std::log10(LevelToGain(49)), -25.0, 0.01);
  for (int level = -1; level < 99; ++level) {
    SCOPED_TRACE(level);
    EXPECT_LT(LevelToGain(level), LevelToGain(level + 1));
    if (level >= 9) {
      EXPECT_NEAR(20 * std::log10(LevelToGain(level + 1) / LevelToGain(level)), 0.5, 1e-3);
    }
  }
}

// Opens "slow.mp3" only once released (a file system that stalls); other names at once.
class StallingFactory : public DecoderFactory {
 public:
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> opened{0};  // slow opens that have made their decoder
    void Release() {
      {
        std::lock_guard lock(mu);
        released = true;
      }
      cv.notify_all();
    }
  };
  StallingFactory(std::shared_ptr<Gate> gate, std::atomic<int>& live)
      : gate_(std::move(gate)), live_(live) {}
  std::unique_ptr<Decoder> Open(const std::string& path) override {
    if (path == "slow.mp3") {
      std::unique_lock lock(gate_->mu);
      gate_->cv.wait(lock, [&] { return gate_->released; });
      auto decoder = std::make_unique<FakeDecoder>(FakeSound{0.75f, kStep, kRate}, live_);
      ++gate_->opened;
      return decoder;
    }
    if (path != "a.mp3") return nullptr;
    return std::make_unique<FakeDecoder>(FakeSound{0.0f, kStep, kRate}, live_);
  }

 private:
  std::shared_ptr<Gate> gate_;
  std::atomic<int>& live_;
};

TEST(PlayerEngineStallTest, AnOpenThatStallsNeitherHoldsTheCallerNorLaterOpens) {
  // Static: the last stalled open below ends after the engine, on its own thread.
  static std::atomic<int> live{0};
  auto gate = std::make_shared<StallingFactory::Gate>();
  auto out = std::make_shared<RecordingOutput::Shared>();
  {
    PlayerEngine player(std::make_unique<StallingFactory>(gate, live),
                        std::make_unique<RecordingOutput>(out));
    // The stalled open returns; its play is honoured once the file system lets go.
    player.Open("slow.mp3");
    player.Play(-1, std::nullopt);
    player.Pause();
    player.Play(-1, std::nullopt);
    gate->Release();
    const std::vector<float> late = Channel(Pull(*out, 100), 0);
    ASSERT_EQ(late.size(), 100u) << "the play after a slow open sounds when the open is done";
    EXPECT_FLOAT_EQ(late[0], 0.75f);
  }
  EXPECT_EQ(live.load(), 0);

  auto gate2 = std::make_shared<StallingFactory::Gate>();
  {
    PlayerEngine player(std::make_unique<StallingFactory>(gate2, live),
                        std::make_unique<RecordingOutput>(out));
    player.Open("slow.mp3");
    player.Play(-1, std::nullopt);
    // A later open works while the first is still stalled, and the stalled one, when it ends,
    // neither sounds nor stays.
    player.Open("a.mp3");
    player.Play(-1, std::nullopt);
    std::vector<float> a = Channel(Pull(*out, 10), 0);
    ASSERT_EQ(a.size(), 10u);
    EXPECT_FLOAT_EQ(a[9], 9 * kStep);
    gate2->Release();
    EXPECT_EQ(WaitForVoicesAtMost(player, 1), 1) << "the superseded open's voice is freed";
    a = Channel(Pull(*out, 10), 0);
    ASSERT_EQ(a.size(), 10u);
    EXPECT_FLOAT_EQ(a[0], 10 * kStep) << "still the later file";
  }
  // An engine that ends while an open is stalled: the opener finishes later and frees it all.
  auto gate3 = std::make_shared<StallingFactory::Gate>();
  {
    PlayerEngine player(std::make_unique<StallingFactory>(gate3, live),
                        std::make_unique<RecordingOutput>(out));
    player.Open("slow.mp3");
    player.Play(-1, std::nullopt);
  }
  gate3->Release();
  WaitUntil([&] { return gate3->opened.load() != 0 && live.load() == 0; });
  EXPECT_EQ(gate3->opened.load(), 1);
  EXPECT_EQ(live.load(), 0);
}

TEST_F(PlayerEngineTest, RapidOpenAndPlayWhileRenderingFreesEveryVoice) {
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> block(2 * 256);
    while (!stop.load()) {
      out_->sink.load()->Render(block.data(), 256);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const char* names[] = {"a.mp3", "missing.mp3", "b.wav", "long.mp3"};
  for (int i = 0; i < 1000; ++i) {
    player_.Open(names[i % 4]);
    player_.Play(-1, std::nullopt);
    if (i % 7 == 0) player_.Pause();
    EXPECT_LE(WaitForVoicesAtMost(player_, 4), 4) << "replaced voices pile up at " << i;
  }
  stop.store(true);
  audio.join();
  player_.Open("missing.mp3");
  EXPECT_EQ(WaitForVoicesFreed(player_), 0);
  EXPECT_EQ(live_decoders_.load(), 0);
}

// However many opens are stalled at once, a healthy file opens and plays at once.
// The room output: a second output that gets what the speakers render, scaled by the room level.
class PlayerEngineRoomTest : public PlayerEngineTest {
 protected:
  // A maker of recording outputs that notes the rates it was asked for.
  PlayerEngine::RoomOutputMaker Maker() {
    return [this](int rate) {
      rates_.push_back(rate);
      return std::make_unique<RecordingOutput>(room_, rate);
    };
  }
  // Pulls `frames` from the speakers, then whatever the room has.
  std::pair<std::vector<float>, std::vector<float>> Both(std::size_t frames) {
    std::vector<float> speakers = Pull(*out_, frames);
    return {speakers, Room(frames)};
  }
  std::vector<float> Room(std::size_t frames) {
    std::vector<float> got(2 * frames);
    const AudioSink::Rendered r = room_->sink.load()->Render(got.data(), frames);
    got.resize(2 * r.frames);
    return got;
  }
  std::vector<AudioOutput::Cue> RoomCues() {
    std::lock_guard lock(room_->mu);
    return room_->cues;
  }

  std::shared_ptr<RecordingOutput::Shared> room_ = std::make_shared<RecordingOutput::Shared>();
  std::vector<int> rates_;
};

TEST_F(PlayerEngineRoomTest, TheRoomHearsWhatTheSpeakersPlayAtTheRoomLevel) {
  player_.SetRoomOutput(Maker());
  EXPECT_TRUE(rates_.empty()) << "no rate is fixed before the first open";
  player_.SetVolume(49, 49);
  player_.SetRoomLevel(29);
  player_.Open("a.mp3");
  ASSERT_EQ(rates_, std::vector<int>{kRate});
  ASSERT_TRUE(player_.HasRoomOutput());
  player_.Play(-1, std::nullopt);
  const float volume = LevelToGain(49), room = LevelToGain(29);
  std::vector<float> heard;
  for (int step = 0; step < 8; ++step) {  // the two take turns, as two devices would
    const auto [speakers, in_room] = Both(1000);
    ASSERT_EQ(speakers.size(), 2000u);
    heard.insert(heard.end(), in_room.begin(), in_room.end());
  }
  ASSERT_GE(heard.size(), 2u * 7000) << "the room falls behind the speakers";
  for (std::size_t k : {0u, 1u, 999u, 1000u, 6999u}) {
    EXPECT_FLOAT_EQ(heard[2 * k], static_cast<float>(k) * kStep * volume * room) << k;
    EXPECT_FLOAT_EQ(heard[2 * k + 1], -static_cast<float>(k) * kStep * volume * room) << k;
  }
  EXPECT_EQ(RoomCues(), std::vector{AudioOutput::Cue::kRestart});
}

TEST_F(PlayerEngineRoomTest, ANewSoundReplacesTheOldOneInTheRoomAndAPauseSilencesIt) {
  player_.SetRoomOutput(Maker());
  player_.Open("a.mp3");
  player_.Play(-1, std::nullopt);
  Pull(*out_, 3000);  // queued for the room, never read by it
  player_.Open("b.wav");
  player_.Play(-1, std::nullopt);
  const auto [speakers, in_room] = Both(2000);
  ASSERT_EQ(in_room.size(), 4000u);
  EXPECT_FLOAT_EQ(in_room[0], -0.5f) << "the room still had the old sound queued";
  EXPECT_FLOAT_EQ(in_room[2 * 1999], -0.5f + 1999 * kStep / 4);

  Pull(*out_, 1000);
  player_.Pause();
  EXPECT_TRUE(Room(500).empty()) << "the room goes on after the pause";
  EXPECT_FALSE(room_->sink.load()->Render(std::vector<float>(200).data(), 100).more);
  EXPECT_EQ(RoomCues(), (std::vector{AudioOutput::Cue::kRestart, AudioOutput::Cue::kStop,
                                     AudioOutput::Cue::kRestart, AudioOutput::Cue::kStop}));
}

TEST_F(PlayerEngineRoomTest, ARoomThatNeverReadsCostsTheSpeakersNothing) {
  player_.SetRoomOutput(Maker());
  player_.Open("long.mp3");
  player_.Play(-1, std::nullopt);
  const std::vector<float> all = Left(3 * kRate);  // three times what the room's ring holds
  ASSERT_EQ(all.size(), 3u * kRate);
  EXPECT_FLOAT_EQ(all.back(), 0.25f);
  // Read at last, it hears the sound where it is now, not what it missed.
  Pull(*out_, 1000);
  EXPECT_FALSE(Room(100).empty());
}

TEST_F(PlayerEngineRoomTest, TheRoomComesAndGoesWithoutTouchingTheSpeakers) {
  player_.Open("long.mp3");
  player_.Play(-1, std::nullopt);
  ASSERT_EQ(Left(1000).size(), 1000u);
  // Turned on while a sound plays: made at once (the rate is fixed), and it joins the sound.
  player_.SetRoomOutput(Maker());
  ASSERT_EQ(rates_, std::vector<int>{kRate});
  EXPECT_EQ(RoomCues(), std::vector{AudioOutput::Cue::kRestart});
  const auto [speakers, in_room] = Both(1000);
  ASSERT_EQ(in_room.size(), 2000u);
  EXPECT_FLOAT_EQ(in_room[0], 0.25f);
  // Turned off: the output is gone, the speakers go on.
  player_.SetRoomOutput({});
  EXPECT_FALSE(player_.HasRoomOutput());
  EXPECT_EQ(room_->sink.load(), nullptr);
  EXPECT_EQ(Left(1000).size(), 1000u);
  // A maker that has no output to give, or fails: the speakers play on their own.
  for (PlayerEngine::RoomOutputMaker maker :
       {PlayerEngine::RoomOutputMaker([](int) { return std::unique_ptr<AudioOutput>(); }),
        PlayerEngine::RoomOutputMaker(
            [](int) -> std::unique_ptr<AudioOutput> { throw std::runtime_error("no device"); })}) {
    player_.SetRoomOutput(maker);
    EXPECT_FALSE(player_.HasRoomOutput());
    player_.Play(-1, std::nullopt);
    EXPECT_EQ(Left(1000).size(), 1000u);
  }
}

// A room output with a sound of its own (a microphone) is made at once, at the speakers' rate,
// before anything was opened; without a sound to play it has nothing to start.
TEST_F(PlayerEngineRoomTest, ARoomOutputWantedAtOnceIsMadeBeforeTheFirstOpen) {
  player_.SetRoomOutput(Maker(), true);
  ASSERT_EQ(rates_, std::vector<int>{kRate});
  ASSERT_TRUE(player_.HasRoomOutput());
  EXPECT_TRUE(RoomCues().empty());
  player_.Open("a.mp3");
  player_.Play(-1, std::nullopt);
  const auto [speakers, in_room] = Both(1000);
  ASSERT_EQ(in_room.size(), 2000u);
  EXPECT_GT(in_room[2], 0.0f);
  EXPECT_FLOAT_EQ(in_room[2], speakers[2]) << "the room level is full by default";
  EXPECT_EQ(rates_.size(), 1u) << "made once";
}

TEST(PlayerEngineStallTest, ManyStalledOpensNeverHoldUpAHealthyOne) {
  static std::atomic<int> live{0};
  auto gate = std::make_shared<StallingFactory::Gate>();
  auto out = std::make_shared<RecordingOutput::Shared>();
  {
    PlayerEngine player(std::make_unique<StallingFactory>(gate, live),
                        std::make_unique<RecordingOutput>(out));
    for (int i = 0; i < 8; ++i) {
      player.Open("slow.mp3");
      player.Play(-1, std::nullopt);
    }
    player.Open("a.mp3");
    player.Play(-1, std::nullopt);
    const std::vector<float> a = Channel(Pull(*out, 10), 0);
    ASSERT_EQ(a.size(), 10u) << "a healthy file waited for stalled ones";
    EXPECT_FLOAT_EQ(a[9], 9 * kStep);
  }
  gate->Release();
  WaitUntil([&] { return live.load() == 0; });
  EXPECT_EQ(live.load(), 0);
}

// The engine's clock, moved by hand.
std::atomic<std::int64_t> g_now_ns{0};
std::int64_t HandClock() {
  return g_now_ns.load();
}
void Advance(int ms) {
  g_now_ns.fetch_add(std::int64_t{ms} * 1'000'000);
}

// A sound that cannot start within the limit of its play is dropped, whatever held it up: the
// open, or an output that did not pull. Once started, a sound is never cut for being long.
TEST(PlayerEngineLateTest, APlayThatCannotStartInTimeIsDropped) {
  static std::atomic<int> live{0};
  auto out = std::make_shared<RecordingOutput::Shared>();
  const int limit = MediaPlayer::kLatePlayLimitMs;
  struct Row {
    const char* what;
    bool slow_open;
    int open_takes_ms;
    int output_waits_ms;
    bool heard;
  } rows[] = {
      {"a slow open within the limit", true, limit / 2, 0, true},
      {"a slow open past the limit", true, limit + 500, 0, false},
      {"an output that waited past the limit", false, 0, limit + 500, false},
      {"an output that waited within the limit", false, 0, limit - 100, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto gate = std::make_shared<StallingFactory::Gate>();
    PlayerEngine player(std::make_unique<StallingFactory>(gate, live),
                        std::make_unique<RecordingOutput>(out), &HandClock);
    player.Open(row.slow_open ? "slow.mp3" : "a.mp3");
    player.Play(-1, std::nullopt);
    Advance(row.open_takes_ms);
    gate->Release();
    if (row.slow_open) {
      WaitUntil([&] { return gate->opened.load() != 0; });
      ASSERT_EQ(gate->opened.load(), 1);
      ASSERT_EQ(WaitForVoicesAtMost(player, 1), 1);
    }
    Advance(row.output_waits_ms);
    const std::vector<float> got = Pull(*out, 1000);
    EXPECT_EQ(got.size(), row.heard ? 2000u : 0u);
    if (row.heard) {
      // Started in time: it plays on however long it lasts.
      Advance(10 * limit);
      EXPECT_EQ(Pull(*out, 1000).size(), 2000u);
    }
  }
}

// A play that asked for a later start and was paused before its open ended leaves that open's
// Voice loaded; a play from the start must not begin where that one would have.
TEST(PlayerEngineStartTest, APlayFromTheStartAfterAPausedSkipStartsAtTheStart) {
  static std::atomic<int> live{0};
  auto out = std::make_shared<RecordingOutput::Shared>();
  auto gate = std::make_shared<StallingFactory::Gate>();
  PlayerEngine player(std::make_unique<StallingFactory>(gate, live),
                      std::make_unique<RecordingOutput>(out));
  player.Open("slow.mp3");
  player.Play(250, std::nullopt);
  player.Pause();
  gate->Release();
  WaitUntil([&] { return gate->opened.load() >= 2; });
  // Both opens have made their decoders; give the later one time to load its Voice (were it
  // not loaded yet, the play below would start a fresh open and pass without the case).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(WaitForVoicesAtMost(player, 1), 1);
  EXPECT_TRUE(Pull(*out, 10).empty()) << "paused: loaded, silent";
  player.Play(-1, std::nullopt);
  const std::vector<float> got = Channel(Pull(*out, 10), 0);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_FLOAT_EQ(got[0], 0.75f) << "from the start, not 250 ms in";
  player.Play(250, std::nullopt);
  const std::vector<float> skipped = Channel(Pull(*out, 10), 0);
  ASSERT_EQ(skipped.size(), 10u);
  EXPECT_FLOAT_EQ(skipped[0], 0.75f + 12000 * kStep) << "250 ms in";
}

// A decoder whose reads stop answering after its first `frames`, until released: a file on a
// network share that dropped, or a USB stick pulled mid-sound.
class StuckDecoder : public Decoder {
 public:
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> stuck{false};
    void Release() {
      {
        std::lock_guard lock(mu);
        released = true;
      }
      cv.notify_all();
    }
  };
  StuckDecoder(std::shared_ptr<Gate> gate, std::atomic<int>& live)
      : gate_(std::move(gate)), inner_(FakeSound{0.5f, 0, 10 * kRate}, live) {}
  AudioFormat Format() const override { return inner_.Format(); }
  std::size_t Read(float* out, std::size_t frames) override {
    if (read_ >= static_cast<std::size_t>(kRate / 2)) {
      std::unique_lock lock(gate_->mu);
      gate_->stuck.store(true);
      gate_->cv.wait(lock, [&] { return gate_->released; });
      return 0;  // the read failed in the end
    }
    const std::size_t n = inner_.Read(out, frames);
    read_ += n;
    return n;
  }

 private:
  std::shared_ptr<Gate> gate_;
  FakeDecoder inner_;
  std::size_t read_ = 0;
};

class StuckFactory : public DecoderFactory {
 public:
  StuckFactory(std::shared_ptr<StuckDecoder::Gate> gate, std::atomic<int>& live)
      : gate_(std::move(gate)), live_(live) {}
  std::unique_ptr<Decoder> Open(const std::string& path) override {
    if (path == "stuck.mp3") return std::make_unique<StuckDecoder>(gate_, live_);
    return std::make_unique<FakeDecoder>(FakeSound{0.0f, kStep, kRate}, live_);
  }

 private:
  std::shared_ptr<StuckDecoder::Gate> gate_;
  std::atomic<int>& live_;
};

TEST(PlayerEngineStallTest, AReadThatStallsCostsOnlyItsOwnSoundAndNeverHoldsTheEnd) {
  // Static: the stuck read ends after the engine, on the thread left with it.
  static std::atomic<int> live{0};
  auto gate = std::make_shared<StuckDecoder::Gate>();
  auto out = std::make_shared<RecordingOutput::Shared>();
  auto player = std::make_unique<PlayerEngine>(std::make_unique<StuckFactory>(gate, live),
                                               std::make_unique<RecordingOutput>(out));
  player->Open("stuck.mp3");
  player->Play(-1, std::nullopt);
  ASSERT_EQ(Pull(*out, 100).size(), 200u);
  WaitUntil([&] { return gate->stuck.load(); });
  ASSERT_TRUE(gate->stuck.load()) << "the feeder reached the read that stalls";

  // The next sound plays whole, while the first one's read still hangs.
  player->Open("a.mp3");
  player->Play(-1, std::nullopt);
  const std::vector<float> a = Channel(Pull(*out, kRate + 10), 0);
  ASSERT_EQ(a.size(), static_cast<std::size_t>(kRate)) << "the later sound is cut short";
  EXPECT_FLOAT_EQ(a[kRate - 1], static_cast<float>(kRate - 1) * kStep);

  // The end of the engine does not wait for the read.
  player->Open("stuck.mp3");
  player->Play(-1, std::nullopt);
  std::atomic<bool> ended{false};
  std::thread end([&] {
    player.reset();
    ended.store(true);
  });
  WaitUntil([&] { return ended.load(); });
  EXPECT_TRUE(ended.load()) << "the engine's end waits on a stalled read";
  gate->Release();
  end.join();
  WaitUntil([&] { return live.load() == 0; });
  EXPECT_EQ(live.load(), 0) << "what the stalled feeder held is freed once its read returns";
}

}  // namespace
}  // namespace sb::testing
