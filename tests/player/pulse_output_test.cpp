// The Linux player on a real PulseAudio server: a private one with a null sink, recorded from
// the sink's monitor. Skipped when no server can be started here.
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>
#include <filesystem>

#include "board/player/backend.h"
#include "tests/player/pulse_server.h"
#include "tests/player/support.h"

namespace sb::testing {
namespace {

constexpr int kRecordRate = 48000;

// Records the null sink's monitor, mono float, on its own thread. A second client plays silence
// meanwhile, so the sink keeps running at a short period whatever the player does: the
// recording then runs on in real time, through the player's pauses.
class MonitorRecorder {
 public:
  MonitorRecorder() {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRecordRate, 1};
    int error = 0;
    // Small buffers both ways: by default the server hands a recording over in 2 s pieces.
    const std::uint32_t block = 480 * sizeof(float);
    const std::uint32_t any = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr play_attr{any, 4 * block, 0, block, any};
    const pa_buffer_attr record_attr{any, any, any, any, block};
    keep_alive_ = pa_simple_new(nullptr, "player test", PA_STREAM_PLAYBACK, "test", "silence",
                                &format, nullptr, &play_attr, &error);
    record_ = pa_simple_new(nullptr, "player test", PA_STREAM_RECORD, "test.monitor", "record",
                            &format, nullptr, &record_attr, &error);
    if (Ok()) {
      silence_ = std::thread([this] {
        const std::vector<float> zeros(480);
        int e = 0;
        while (!stop_.load()) pa_simple_write(keep_alive_, zeros.data(), zeros.size() * 4, &e);
      });
      record_thread_ = std::thread([this] {
        std::vector<float> block(480);
        int e = 0;
        while (!stop_.load()) {
          if (pa_simple_read(record_, block.data(), block.size() * sizeof(float), &e) < 0) {
            std::fprintf(stderr, "read failed: %s\n", pa_strerror(e));
            break;
          }
          samples_.insert(samples_.end(), block.begin(), block.end());
          received_.fetch_add(block.size());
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
    server_ = new PulseServer();
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("sb_pulse_files_" + std::to_string(getpid())));
    std::filesystem::create_directories(*dir_);
    WriteFile((*dir_ / "tone.wav").string(),
              MakeWav({44100, 2, 16, false, false}, Sine(1000, 44100, 2, 3.0, 0.5)));
    WriteFile((*dir_ / "short.wav").string(),
              MakeWav({44100, 2, 16, false, false}, Sine(1000, 44100, 2, 0.5, 0.5)));
  }
  static void TearDownTestSuite() {
    delete server_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override {
    if (!server_->Running()) GTEST_SKIP() << "no PulseAudio server could be started here";
  }
  static std::string Tone() { return (*dir_ / "tone.wav").string(); }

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

// After a sound the player corks its stream, and after a longer quiet lets go of it and takes a
// new one on the next play. Either way the next sound must come out whole: a stream brought back
// late or a server still waiting for data it asked for before the cork leaves a gap or cuts the
// head.
TEST_F(PulseOutputTest, ASoundPlaysWholeAfterAnyIdleGap) {
  MonitorRecorder recorder;
  ASSERT_TRUE(recorder.Ok());
  ASSERT_TRUE(recorder.WaitUntilFlowing());
  auto player = CreateMediaPlayer();
  Wait(2500);  // idle since start-up
  // Idle gaps after each 0.5 s sound: long, then short (the stream is kept), then the end.
  for (int gap_ms : {3000, 300, 900}) {
    player->Open((*dir_ / "short.wav").string());
    player->Play(-1, std::nullopt);
    Wait(500 + gap_ms);
  }
  const std::vector<float> rec = recorder.Stop();
  const auto bursts = Bursts(rec, 0.05f);
  ASSERT_EQ(bursts.size(), 3u);
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    SCOPED_TRACE("sound " + std::to_string(i));
    EXPECT_NEAR(static_cast<double>(bursts[i].second - bursts[i].first) / kRecordRate, 0.5, 0.02);
  }
}

// The server's playback streams (pactl reaches the test server through PULSE_SERVER).
int SinkInputs() {
  FILE* p = popen("pactl list short sink-inputs 2>/dev/null", "r");
  if (p == nullptr) return -1;
  int lines = 0;
  for (int c = std::fgetc(p); c != EOF; c = std::fgetc(p)) lines += c == '\n';
  return pclose(p) == 0 ? lines : -1;
}

// A stream left with the server keeps its sink waking every few milliseconds, so an idle player
// must hold none; a play takes one again.
TEST_F(PulseOutputTest, AnIdlePlayerHoldsNoStream) {
  auto player = CreateMediaPlayer();
  Wait(2500);
  EXPECT_EQ(SinkInputs(), 0) << "idle since start-up";
  player->Open(Tone());
  player->Play(-1, std::nullopt);
  Wait(300);
  EXPECT_EQ(SinkInputs(), 1) << "while it sounds";
  player->Pause();
  Wait(2000);
  EXPECT_EQ(SinkInputs(), 0) << "after a pause";
}

}  // namespace
}  // namespace sb::testing
