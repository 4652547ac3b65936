// The Linux player on a real sound server: a private one with a null sink, recorded from the
// sink's monitor. PulseAudio, or PipeWire's pulse server when SB_SOUND_SERVER is "pipewire" (see
// pulse_server.h). Skipped when that server cannot be started here.
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <tuple>
#include <utility>

#include "board/media_player.h"
#include "board/player/backend.h"
#include "tests/player/pulse_server.h"
#include "tests/player/support.h"

namespace sb::testing {
namespace {

constexpr int kRecordRate = 48000;

// Records the null sink's monitor on its own thread: its left channel (servers mix stereo down
// to mono each their own way, PipeWire louder than PulseAudio). A second client plays silence
// meanwhile, so the sink keeps running at a short period whatever the player does: the
// recording then runs on in real time, through the player's pauses.
class MonitorRecorder {
 public:
  explicit MonitorRecorder(const std::string& sink = "test") {
    const std::string monitor = sink + ".monitor";
    const pa_sample_spec mono{PA_SAMPLE_FLOAT32LE, kRecordRate, 1};
    const pa_sample_spec stereo{PA_SAMPLE_FLOAT32LE, kRecordRate, 2};
    int error = 0;
    // Small buffers both ways: by default the server hands a recording over in 2 s pieces.
    const std::uint32_t block = 480 * sizeof(float);
    const std::uint32_t any = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr play_attr{any, 4 * block, 0, block, any};
    const pa_buffer_attr record_attr{any, any, any, any, 2 * block};
    keep_alive_ = pa_simple_new(nullptr, "player test", PA_STREAM_PLAYBACK, sink.c_str(), "silence",
                                &mono, nullptr, &play_attr, &error);
    record_ = pa_simple_new(nullptr, "player test", PA_STREAM_RECORD, monitor.c_str(), "record",
                            &stereo, nullptr, &record_attr, &error);
    if (Ok()) {
      silence_ = std::thread([this] {
        const std::vector<float> zeros(480);
        int e = 0;
        while (!stop_.load()) pa_simple_write(keep_alive_, zeros.data(), zeros.size() * 4, &e);
      });
      record_thread_ = std::thread([this] {
        std::vector<float> block(2 * 480);
        int e = 0;
        while (!stop_.load()) {
          if (pa_simple_read(record_, block.data(), block.size() * sizeof(float), &e) < 0) {
            std::fprintf(stderr, "read failed: %s\n", pa_strerror(e));
            break;
          }
          for (std::size_t i = 0; i < block.size(); i += 2) samples_.push_back(block[i]);
          received_.fetch_add(block.size() / 2);
        }
      });
    }
  }
  ~MonitorRecorder() { Stop(); }
  bool Ok() const { return record_ != nullptr && keep_alive_ != nullptr; }
  // A new recording stream's first data comes about a second late; wait for it.
  bool WaitUntilFlowing() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received_.load() < 4800 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return received_.load() >= 4800;
  }
  std::vector<float> Stop() {
    stop_.store(true);
    if (record_thread_.joinable()) record_thread_.join();
    if (silence_.joinable()) silence_.join();
    if (record_ != nullptr) pa_simple_free(record_);
    if (keep_alive_ != nullptr) pa_simple_free(keep_alive_);
    record_ = keep_alive_ = nullptr;
    return samples_;
  }

 private:
  pa_simple* record_ = nullptr;
  pa_simple* keep_alive_ = nullptr;
  std::thread record_thread_;
  std::thread silence_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> received_{0};
  std::vector<float> samples_;
};

// The stretch of the recording where the sound is on, as [first, last) sample indices.
std::pair<std::size_t, std::size_t> Sounding(const std::vector<float>& rec, float threshold) {
  std::size_t first = rec.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < rec.size(); ++i) {
    if (std::fabs(rec[i]) > threshold) {
      first = std::min(first, i);
      last = i + 1;
    }
  }
  return {first, last};
}

// The separate stretches of sound: runs above the threshold with less than 50 ms between them.
std::vector<std::pair<std::size_t, std::size_t>> Bursts(const std::vector<float>& rec,
                                                        float threshold) {
  std::vector<std::pair<std::size_t, std::size_t>> bursts;
  for (std::size_t i = 0; i < rec.size(); ++i) {
    if (std::fabs(rec[i]) <= threshold) continue;
    if (bursts.empty() || i - bursts.back().second > kRecordRate / 20) {
      bursts.emplace_back(i, i + 1);
    } else {
      bursts.back().second = i + 1;
    }
  }
  return bursts;
}

class PulseOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PulseServer(SoundServerFromEnvironment());
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("sb_pulse_files_" + std::to_string(getpid())));
    std::filesystem::create_directories(*dir_);
    WriteFile((*dir_ / "tone.wav").string(),
              MakeWav({44100, 2, 16, false, false}, Sine(1000, 44100, 2, 3.0, 0.5)));
    WriteFile((*dir_ / "long.wav").string(),
              MakeWav({44100, 2, 16, false, false}, Sine(1000, 44100, 2, 10.0, 0.5)));
    WriteFile((*dir_ / "short.wav").string(),
              MakeWav({44100, 2, 16, false, false}, Sine(1000, 44100, 2, 0.5, 0.5)));
  }
  static void TearDownTestSuite() {
    delete server_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override {
    if (!server_->Running())
      GTEST_SKIP() << "no sound server could be started here: " << server_->Why();
  }
  static std::string Tone() { return (*dir_ / "tone.wav").string(); }
  static std::string LongTone() { return (*dir_ / "long.wav").string(); }

  static PulseServer* server_;
  static std::filesystem::path* dir_;
};
PulseServer* PulseOutputTest::server_ = nullptr;
std::filesystem::path* PulseOutputTest::dir_ = nullptr;

void Wait(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST_F(PulseOutputTest, ToneComesOutAtItsFrequencyAndPauseSilencesIt) {
  MonitorRecorder recorder;
  ASSERT_TRUE(recorder.Ok());
  ASSERT_TRUE(recorder.WaitUntilFlowing());
  auto player = CreateMediaPlayer();
  player->Open(Tone());
  player->Play(MediaPlayer::kFromStart, std::nullopt);
  Wait(600);
  player->Pause();
  Wait(900);
  const std::vector<float> rec = recorder.Stop();
  const auto [first, last] = Sounding(rec, 0.05f);
  ASSERT_LT(first, last) << "nothing came out";
  const double seconds = static_cast<double>(last - first) / kRecordRate;
  // The file lasts 3 s; the pause came after 0.6 s.
  EXPECT_GT(seconds, 0.4);
  EXPECT_LT(seconds, 1.2);
  const std::vector<float> middle(rec.begin() + static_cast<std::ptrdiff_t>(first + 2400),
                                  rec.begin() + static_cast<std::ptrdiff_t>(first + 2400 + 9600));
  EXPECT_NEAR(ToneFrequency(middle, kRecordRate), 1000.0, 5.0);
  EXPECT_NEAR(Peak(middle), 0.5f, 0.05f);
  EXPECT_LT(Peak(std::vector<float>(rec.begin() + static_cast<std::ptrdiff_t>(last), rec.end())),
            0.05f);
}

TEST_F(PulseOutputTest, VolumeAndReplacementReachTheSpeakers) {
  MonitorRecorder recorder;
  ASSERT_TRUE(recorder.Ok());
  ASSERT_TRUE(recorder.WaitUntilFlowing());
  auto player = CreateMediaPlayer();
  player->SetVolume(49, 49);  // -25 dB
  player->Open(Tone());
  player->Play(-1, std::nullopt);
  Wait(400);
  player->Open((*dir_ / "missing.wav").string());  // a failed open silences the old sound
  player->Play(-1, std::nullopt);
  Wait(900);
  const std::vector<float> rec = recorder.Stop();
  const auto [first, last] = Sounding(rec, 0.005f);
  ASSERT_LT(first, last) << "nothing came out";
  EXPECT_LT(static_cast<double>(last - first) / kRecordRate, 0.9);
  const std::vector<float> middle(rec.begin() + static_cast<std::ptrdiff_t>(first + 2400),
                                  rec.begin() + static_cast<std::ptrdiff_t>(first + 2400 + 4800));
  EXPECT_NEAR(Peak(middle), 0.5f * 0.0562f, 0.005f);
}

// After a sound the player corks its stream, and after a longer quiet replaces it with a fresh
// corked one. Either way the next sound must come out whole: a stream brought back
// late or a server still waiting for data it asked for before the cork leaves a gap or cuts the
// head.
TEST_F(PulseOutputTest, ASoundPlaysWholeAfterAnyIdleGap) {
  MonitorRecorder recorder;
  ASSERT_TRUE(recorder.Ok());
  ASSERT_TRUE(recorder.WaitUntilFlowing());
  auto player = CreateMediaPlayer();
  Wait(2500);  // idle since start-up
  // Quiet after each 0.5 s sound: long (the stream has been replaced), short (the same corked
  // stream), just under the replacement, and the end.
  const std::vector<int> gaps{3000, 300, 900, 300};
  for (int gap_ms : gaps) {
    player->Open((*dir_ / "short.wav").string());
    player->Play(-1, std::nullopt);
    Wait(500 + gap_ms);
  }
  const std::vector<float> rec = recorder.Stop();
  const auto bursts = Bursts(rec, 0.05f);
  ASSERT_EQ(bursts.size(), gaps.size());
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    SCOPED_TRACE("sound " + std::to_string(i));
    EXPECT_NEAR(static_cast<double>(bursts[i].second - bursts[i].first) / kRecordRate, 0.5, 0.02);
  }
}

// The server's playback streams (pactl reaches the test server through PULSE_SERVER): how many,
// and how many of them are corked.
struct Streams {
  int all = -1;
  int corked = -1;
};
Streams SinkInputs() {
  FILE* p = popen("pactl list sink-inputs 2>/dev/null", "r");
  if (p == nullptr) return {};
  Streams s{0, 0};
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    const std::string text(line);
    s.all += text.rfind("Sink Input #", 0) == 0;
    s.corked += text.find("Corked: yes") != std::string::npos;
  }
  return pclose(p) == 0 ? s : Streams{};
}

// Waits for `done` with a generous limit that only catches a hang.
template <typename F>
bool WaitFor(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Wait(20);
  }
  return true;
}

// Context switches of this process's threads other than the calling one.
long OtherThreadsSwitches() {
  long total = 0;
  const std::string self = std::to_string(gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    FILE* f = std::fopen((task.path() / "status").c_str(), "r");
    if (f == nullptr) continue;
    char line[256];
    long n = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 ||
          std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) {
        total += n;
      }
    }
    std::fclose(f);
  }
  return total;
}

// What the server says of its sinks and streams, for the message of a failed check: where the
// player's stream went, and whether it plays.
std::string ServerPicture() {
  return Shell(
      "pactl info | grep -i 'default sink'; pactl list short sinks;"
      " pactl list sink-inputs | grep -E 'Sink Input #|Sink:|Corked|media.name'");
}

// Records a while and checks that the long tone the caller started is heard, and still sounds
// when the recording ends (its first moments may be cut: the recording starts after the play).
// The level only, not the pitch: a busy machine may drop a few milliseconds at the start.
void ExpectToneHeard(MonitorRecorder& recorder) {
  ASSERT_TRUE(recorder.Ok());
  ASSERT_TRUE(recorder.WaitUntilFlowing());
  Wait(300);
  const std::vector<float> rec = recorder.Stop();
  const auto [first, last] = Sounding(rec, 0.05f);
  ASSERT_LT(first + 4800, last) << "nothing came out; the server says:\n" << ServerPicture();
  EXPECT_NEAR(Peak(std::vector<float>(rec.end() - 4800, rec.end())), 0.5f, 0.1f)
      << "silent at the end of the recording";
}

// A sound made here for the output alone, with the frames it hands over counted: a steady
// 1 kHz tone at 0.5 until Switch, then the next sound (the same tone at 0.2) or the end.
class CountingSink : public AudioSink {
 public:
  explicit CountingSink(int rate) : rate_(rate) {}
  Rendered Render(float* out, std::size_t frames) override {
    std::lock_guard lock(mu_);
    if (ended_) return {0, false};
    const float level = switched_ ? 0.2f : 0.5f;
    for (std::size_t i = 0; i < frames; ++i, ++phase_) {
      const float v = level * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 *
                                                          static_cast<double>(phase_) / rate_));
      out[2 * i] = out[2 * i + 1] = v;
    }
    if (!switched_) loud_ += frames;
    return {frames, true};
  }
  std::uint64_t LoudFrames() {
    std::lock_guard lock(mu_);
    return loud_;
  }
  // From now on the next sound, or nothing; returns the frames of the loud tone handed over.
  std::uint64_t Switch(bool end) {
    std::lock_guard lock(mu_);
    switched_ = true;
    ended_ = end;
    return loud_;
  }

 private:
  const int rate_;
  std::mutex mu_;
  std::uint64_t phase_ = 0;
  std::uint64_t loud_ = 0;
  bool switched_ = false;
  bool ended_ = false;
};

// While a sound plays the server holds a queue of it. A new sound and a pause must drop that
// queue, not play it out: of the loud tone the output handed over, less must come out than it
// was given (had the queue played on, every frame of it would be heard).
TEST_F(PulseOutputTest, ANewSoundOrAPauseCutsWhatIsQueued) {
  for (const bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "pause" : "new sound");
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.Ok());
    ASSERT_TRUE(recorder.WaitUntilFlowing());
    auto output = CreateAudioOutput();
    const int rate = output->TakeSampleRate();
    CountingSink sink(rate);
    output->Attach(&sink);
    output->Signal(AudioOutput::Cue::kRestart);
    ASSERT_TRUE(WaitFor([&] { return sink.LoudFrames() >= static_cast<std::uint64_t>(rate); }));
    const std::uint64_t given = sink.Switch(pause);
    output->Signal(pause ? AudioOutput::Cue::kStop : AudioOutput::Cue::kRestart);
    Wait(500);
    output.reset();
    const std::vector<float> rec = recorder.Stop();
    const auto [first, last] = Sounding(rec, 0.35f);
    ASSERT_LT(first, last) << "nothing came out";
    const double heard_ms = 1000.0 * static_cast<double>(last - first) / kRecordRate;
    const double given_ms = 1000.0 * static_cast<double>(given) / rate;
    EXPECT_LT(heard_ms, given_ms - 10) << "the queued sound played on after the cue";
    const auto after = [&rec, end = last](std::size_t from_ms, std::size_t to_ms) {
      const auto at = [&](std::size_t ms) {
        return rec.begin() +
               static_cast<std::ptrdiff_t>(std::min(rec.size(), end + ms * kRecordRate / 1000));
      };
      return Peak(std::vector<float>(at(from_ms), at(to_ms)));
    };
    if (pause) {
      EXPECT_LT(after(5, 400), 0.05f) << "sound after the pause";
    } else {
      EXPECT_NEAR(after(50, 250), 0.2f, 0.05f) << "the new sound did not follow";
    }
  }
}

// Between sounds the player keeps one corked stream, so the next play costs no new stream; an
// idle player must not wake (a timer or a poll here would run for the whole session).
TEST_F(PulseOutputTest, AnIdlePlayerKeepsOneCorkedStreamAndSleeps) {
  auto player = CreateMediaPlayer();
  ASSERT_TRUE(WaitFor([] { return SinkInputs().all == 1; })) << "never connected";
  EXPECT_EQ(SinkInputs().corked, 1) << "idle since start-up";
  player->Open(Tone());
  player->Play(-1, std::nullopt);
  Wait(300);
  EXPECT_EQ(SinkInputs().corked, 0) << "while it sounds";
  player->Pause();
  Wait(500);
  EXPECT_EQ(SinkInputs().corked, 1) << "after a pause";
  player->Open((*dir_ / "short.wav").string());
  player->Play(-1, std::nullopt);
  Wait(2500);  // the sound, the cork, and the replaced stream
  const Streams after = SinkInputs();
  EXPECT_EQ(after.all, 1);
  EXPECT_EQ(after.corked, 1) << "after a sound that ended";
  const long before = OtherThreadsSwitches();
  Wait(2000);
  // A 10 ms timer would give about 200.
  EXPECT_LT(OtherThreadsSwitches() - before, 10) << "the idle player's threads woke up";
}

// Plays with no server: each returns, none sounds later, and the player stays usable.
void PlayWithoutServer(MediaPlayer& player, const std::string& file) {
  for (int i = 0; i < 8; ++i) {
    player.Open(file);
    player.Play(-1, std::nullopt);
    Wait(20);
    if (i % 3 == 2) player.Pause();
  }
}

// When the default output changes, the next sound goes to the new one, although the stream was
// made (and kept corked) before the change.
TEST_F(PulseOutputTest, ASoundFollowsTheDefaultOutput) {
  auto player = CreateMediaPlayer();
  ASSERT_TRUE(WaitFor([] { return SinkInputs().all == 1; })) << "never connected";
  FILE* p = popen("pactl load-module module-null-sink sink_name=other", "r");
  ASSERT_NE(p, nullptr);
  int module = -1;
  const bool loaded = std::fscanf(p, "%d", &module) == 1;
  pclose(p);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(std::system("pactl set-default-sink other"), 0);
  Wait(200);
  player->Open(LongTone());
  player->Play(-1, std::nullopt);
  MonitorRecorder recorder("other");
  ExpectToneHeard(recorder);
  player.reset();
  const std::string restore =
      "pactl set-default-sink test && pactl unload-module " + std::to_string(module);
  EXPECT_EQ(std::system(restore.c_str()), 0);
}

// The room output: a second sink gets what the speakers get, from the same player, at the room
// level; a pause silences both, and the speakers' own stream stays on the default sink.
TEST_F(PulseOutputTest, TheRoomSinkHearsEverySoundAtTheRoomLevel) {
  FILE* p = popen("pactl load-module module-null-sink sink_name=room", "r");
  ASSERT_NE(p, nullptr);
  int module = -1;
  const bool loaded = std::fscanf(p, "%d", &module) == 1;
  pclose(p);
  ASSERT_TRUE(loaded);
  {
    MonitorRecorder speakers;
    MonitorRecorder room("room");
    ASSERT_TRUE(speakers.Ok() && room.Ok());
    ASSERT_TRUE(speakers.WaitUntilFlowing() && room.WaitUntilFlowing());
    PlayerEngine player(CreateDecoderFactory(), CreateAudioOutput());
    player.SetRoomLevel(49);  // -25 dB on top of the volume
    player.SetRoomOutput([](int rate) { return CreateDeviceAudioOutput("room", rate); });
    player.Open(Tone());
    ASSERT_TRUE(player.HasRoomOutput());
    Wait(300);  // the room's stream connects in the background
    player.Play(-1, std::nullopt);
    Wait(700);
    player.Pause();
    Wait(600);
    const std::vector<float> heard = speakers.Stop();
    const std::vector<float> in_room = room.Stop();
    for (const auto& [name, rec, level] :
         {std::tuple{"speakers", &heard, 0.5f}, std::tuple{"room", &in_room, 0.5f * 0.0562f}}) {
      SCOPED_TRACE(name);
      const auto [first, last] = Sounding(*rec, level / 4);
      ASSERT_LT(first, last) << "nothing came out";
      const double seconds = static_cast<double>(last - first) / kRecordRate;
      EXPECT_GT(seconds, 0.5);
      EXPECT_LT(seconds, 0.9) << "the pause did not silence it";
      const std::vector<float> middle(rec->begin() + static_cast<std::ptrdiff_t>(first + 2400),
                                      rec->begin() + static_cast<std::ptrdiff_t>(first + 12000));
      EXPECT_NEAR(ToneFrequency(middle, kRecordRate), 1000.0, 5.0);
      EXPECT_NEAR(Peak(middle), level, level / 10);
    }
  }
  EXPECT_EQ(std::system(("pactl unload-module " + std::to_string(module)).c_str()), 0);
}

// A play that waits for a stream the server fails (here a device's output whose sink comes just
// after the play; on PipeWire also the default output's stream made just as the whole server is
// back) is not lost: the output makes its stream again shortly, while the play could still start
// in time. A sink that comes only after that gets nothing: the play was given up.
TEST_F(PulseOutputTest, AStreamThatFailsWhileAPlayWaitsIsMadeAgainInTime) {
  const int limit_ms = MediaPlayer::kLatePlayLimitMs;
  for (const auto& [sink_after_ms, heard] :
       {std::pair{limit_ms / 5, true}, std::pair{2 * limit_ms, false}}) {
    SCOPED_TRACE("the sink comes " + std::to_string(sink_after_ms) + " ms after the play");
    auto output = CreateDeviceAudioOutput("late", kRecordRate);
    CountingSink sink(kRecordRate);
    output->Attach(&sink);
    output->Signal(AudioOutput::Cue::kRestart);
    Wait(sink_after_ms);
    FILE* p = popen("pactl load-module module-null-sink sink_name=late", "r");
    ASSERT_NE(p, nullptr);
    int module = -1;
    const bool loaded = std::fscanf(p, "%d", &module) == 1;
    pclose(p);
    ASSERT_TRUE(loaded);
    if (heard) {
      MonitorRecorder recorder("late");
      ExpectToneHeard(recorder);
    } else {
      Wait(limit_ms);
      EXPECT_EQ(sink.LoudFrames(), 0u) << "a play given up sounded once its sink came";
    }
    output.reset();
    EXPECT_EQ(std::system(("pactl unload-module " + std::to_string(module)).c_str()), 0);
  }
}

class PulseRestartTest : public PulseOutputTest, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override { server_->Start(); }  // the next tests need it, whatever happened
};

// The server is killed (or ends) while the player runs, and comes back: the first play after
// its return sounds. The plays without a server push the reconnection timer to its longest
// step, so that this play is usually the one that reconnects. `part` is what goes: the pulse
// server (on PipeWire pipewire-pulse alone), or the whole sound server.
void RestartAndPlay(PulseServer& server, int signal, PulseServer::Part part,
                    const std::string& tone, const std::string& long_tone) {
  auto player = CreateMediaPlayer();
  ASSERT_TRUE(WaitFor([] { return SinkInputs().all == 1; })) << "never connected";
  player->Open(tone);
  player->Play(-1, std::nullopt);
  Wait(200);
  server.Stop(signal, part);
  PlayWithoutServer(*player, tone);
  ASSERT_TRUE(server.Start());
  player->Open(long_tone);
  player->Play(-1, std::nullopt);
  MonitorRecorder recorder;
  ExpectToneHeard(recorder);
}

std::string SignalName(const ::testing::TestParamInfo<int>& info) {
  return info.param == SIGKILL ? "Killed" : "Ended";
}

TEST_P(PulseRestartTest, TheFirstPlayAfterTheServerIsBackSounds) {
  RestartAndPlay(*server_, GetParam(), PulseServer::Part::kPulse, Tone(), LongTone());
}

INSTANTIATE_TEST_SUITE_P(KilledOrEnded, PulseRestartTest, ::testing::Values(SIGKILL, SIGTERM),
                         SignalName);

// On PipeWire: pipewire itself goes, and WirePlumber and pipewire-pulse with it (ctest runs
// these on PipeWire only; on PulseAudio they would repeat PulseRestartTest).
class PipeWireRestartTest : public PulseRestartTest {};

TEST_P(PipeWireRestartTest, TheFirstPlayAfterTheWholeServerIsBackSounds) {
  RestartAndPlay(*server_, GetParam(), PulseServer::Part::kWhole, Tone(), LongTone());
}

INSTANTIATE_TEST_SUITE_P(KilledOrEnded, PipeWireRestartTest, ::testing::Values(SIGKILL, SIGTERM),
                         SignalName);

// PipeWire's graph as pw-dump shows it: the state of the player's stream (its node is named
// after the connection, "Sound board") and its latency request in frames at 48 kHz, and the
// state of the dummy driver, which runs the graph whenever any of it runs.
struct Graph {
  std::string stream = "none";
  int latency_frames = -1;
  std::string driver = "none";
};
Graph ReadGraph() {
  FILE* p = popen(
      "pw-dump 2>/dev/null | python3 -c '\n"
      "import json, sys\n"
      "for o in json.load(sys.stdin):\n"
      "    i = o.get(\"info\") or {}\n"
      "    p = i.get(\"props\") or {}\n"
      "    n = p.get(\"node.name\")\n"
      "    if n == \"Sound board\":\n"
      "        num, den = (p.get(\"node.latency\") or \"0/1\").split(\"/\")\n"
      "        print(\"stream\", i.get(\"state\"), int(num) * 48000 // int(den))\n"
      "    elif n == \"Dummy-Driver\":\n"
      "        print(\"driver\", i.get(\"state\"), 0)\n"
      "'",
      "r");
  Graph g;
  if (p == nullptr) return g;
  char what[32];
  char state[32];
  int frames = 0;
  while (std::fscanf(p, "%31s %31s %d", what, state, &frames) == 3) {
    if (std::string(what) == "stream") {
      g.stream = state;
      g.latency_frames = frames;
    } else {
      g.driver = state;
    }
  }
  pclose(p);
  return g;
}

// On PipeWire a pulse client gets the graph's quantum (1024 frames, about 21 ms) unless it asks
// for less, and what it asks for holds the whole graph (every other program's sound too) at that
// quantum while its stream runs. The player asks for a few milliseconds, and only while a sound
// plays: once quiet, its corked stream takes no part in the graph, and with nothing else
// playing the graph stops.
class PipeWireOutputTest : public PulseOutputTest {
 protected:
  void SetUp() override {
    PulseOutputTest::SetUp();
    if (!IsSkipped() && server_->Kind() != SoundServer::kPipeWire) {
      GTEST_SKIP() << "runs on PipeWire (SB_SOUND_SERVER=pipewire)";
    }
  }
};

TEST_F(PipeWireOutputTest, TheStreamAsksForAShortQuantumOnlyWhileASoundPlays) {
  auto player = CreateMediaPlayer();
  ASSERT_TRUE(WaitFor([] { return ReadGraph().stream != "none"; })) << "never connected";
  EXPECT_NE(ReadGraph().stream, "running") << "idle since start-up";
  player->Open(LongTone());
  player->Play(-1, std::nullopt);
  ASSERT_TRUE(WaitFor([] { return ReadGraph().stream == "running"; })) << "never played";
  const Graph playing = ReadGraph();
  EXPECT_EQ(playing.driver, "running");
  EXPECT_GT(playing.latency_frames, 0);
  EXPECT_LE(playing.latency_frames, 512) << "asks for more than about 10 ms";
  player->Pause();
  // The stream is corked at once, and the graph stops soon after.
  EXPECT_TRUE(WaitFor([] {
    const Graph g = ReadGraph();
    return g.stream != "running" && g.stream != "none" && g.driver != "running";
  })) << "still running: stream "
      << ReadGraph().stream << ", graph " << ReadGraph().driver;
}

// A player made while no server runs returns at once, stays silent, and plays as soon as a
// server is there; one destroyed before any server came ends cleanly.
TEST_F(PulseOutputTest, APlayerStartedWithoutServerPlaysOnceOneComes) {
  server_->Stop();
  auto player = CreateMediaPlayer();
  PlayWithoutServer(*player, Tone());
  CreateMediaPlayer().reset();
  const bool started = server_->Start();
  ASSERT_TRUE(started);
  player->Open(LongTone());
  player->Play(-1, std::nullopt);
  MonitorRecorder recorder;
  ExpectToneHeard(recorder);
}

}  // namespace
}  // namespace sb::testing
