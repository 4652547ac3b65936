// The Linux decoders (libmpg123, WAV) inside the engine, on real files, with an output that
// records samples.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <random>

#include "board/player/backend.h"
#include "board/player/player_engine.h"
#include "tests/player/recorded_player_probe.h"
#include "tests/player/support.h"

namespace sb::testing {
namespace {

namespace fs = std::filesystem;

// "测试 音效 (1).mp3" as the program holds it (GBK) and as it lies on disk (UTF-8).
const std::string kGbkName = "\xb2\xe2\xca\xd4 \xd2\xf4\xd0\xa7 (1).mp3";
const std::string kUtf8Name = "\xe6\xb5\x8b\xe8\xaf\x95 \xe9\x9f\xb3\xe6\x95\x88 (1).mp3";

class LinuxPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("sb_player_test_" + std::to_string(getpid())));
    fs::create_directories(*dir_);
    const fs::path data(SB_PLAYER_DATA);
    for (const char* f :
         {"mpeg1_cbr_440.mp3", "mpeg1_vbr_1000.mp3", "mpeg2_vbr_440.mp3", "mpeg25_cbr_440.mp3"}) {
      fs::copy_file(data / f, *dir_ / f, fs::copy_options::overwrite_existing);
    }
    const std::string mp3 = ReadFile(Path("mpeg1_cbr_440.mp3"));
    WriteFile(Path(kUtf8Name), mp3);
    WriteFile(Path("tone.wav"), MakeWav({44100, 2, 16, false, false}, Sine(440, 44100, 2, 0.5)));
    WriteFile(Path("lying.wav"),
              MakeWav({22050, 1, 16, false, false}, Sine(440, 22050, 1, 0.5), 0x7FFFFFF0u));
    WriteFile(Path("empty.mp3"), "");
    WriteFile(Path("truncated.mp3"), mp3.substr(0, 300));
    std::mt19937 rng(5);
    std::string noise(32 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    WriteFile(Path("random.mp3"), noise);
    WriteFile(Path("random.wav"), std::string("RIFF\x10\0\0\0WAVE", 12) + noise);
    WriteFile(Path("wav_cut_in_header.wav"), ReadFile(Path("tone.wav")).substr(0, 30));
    WriteFile(Path("big_tag.mp3"), Id3Tag(3 << 20) + mp3);
    WriteFile(Path("tag_past_end.mp3"), Id3Tag(100 << 20).substr(0, 4096));
    fs::create_directories(*dir_ / "folder.mp3");
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }

  static std::string Id3Tag(std::uint32_t size) {
    std::string tag("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<char>((size >> shift) & 0x7F));
    return tag + std::string(size, '\0');
  }
  static std::string Path(const std::string& name) { return (*dir_ / name).string(); }

  LinuxPlayerTest()
      : out_(std::make_shared<RecordingOutput::Shared>()),
        player_(CreateDecoderFactory(), std::make_unique<RecordingOutput>(out_)) {}

  std::vector<float> PlayWhole(const std::string& path) {
    player_.Open(path);
    player_.Play(MediaPlayer::kFromStart, std::nullopt);
    return Pull(*out_, 48000 * 3);
  }

  static fs::path* dir_;
  std::shared_ptr<RecordingOutput::Shared> out_;
  PlayerEngine player_;
};
fs::path* LinuxPlayerTest::dir_ = nullptr;

TEST_F(LinuxPlayerTest, PlaysEveryKindOfFileAtItsPitch) {
  struct Row {
    std::string file;
    double frequency;
  };
  const Row rows[] = {
      {"mpeg1_cbr_440.mp3", 440},
      {"mpeg1_vbr_1000.mp3", 1000},
      {"mpeg2_vbr_440.mp3", 440},
      {"mpeg25_cbr_440.mp3", 440},
      {"tone.wav", 440},
      {"lying.wav", 440},    // its data size claims 2 GB: the half second that is there plays
      {"big_tag.mp3", 440},  // 3 MB of ID3 tag in front, skipped, not loaded
      {kGbkName, 440},       // a GBK path with spaces and Chinese characters
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::vector<float> all = PlayWhole(Path(row.file));
    const double seconds = static_cast<double>(all.size() / 2) / 48000;
    EXPECT_GT(seconds, 0.45);
    EXPECT_LT(seconds, 0.65);
    // Measure the steady middle, away from the encoder's fade-in.
    const std::vector<float> left = Channel(all, 0);
    const std::vector<float> middle(left.begin() + 4800, left.begin() + 4800 + 9600);
    EXPECT_NEAR(ToneFrequency(middle, 48000), row.frequency, row.frequency * 0.005);
    EXPECT_GT(Peak(middle), 0.3f);
  }
}

TEST_F(LinuxPlayerTest, BadFilesGiveSilenceAndTheNextFilePlays) {
  const std::string rows[] = {
      "empty.mp3",  "truncated.mp3",         "random.mp3",
      "random.wav", "wav_cut_in_header.wav", "tag_past_end.mp3",
      "folder.mp3", "no such file.mp3",      "\xb2\xe2\xca\xd4 missing.wav",
      "",
  };
  for (const std::string& name : rows) {
    SCOPED_TRACE(name.empty() ? "empty path" : name);
    const std::string path = name.empty() ? "" : Path(name);
    const std::vector<float> got = PlayWhole(path);
    EXPECT_LT(Peak(got), 0.01f) << got.size() / 2 << " frames";
    player_.Pause();
    const std::vector<float> next = PlayWhole(Path("tone.wav"));
    EXPECT_NEAR(ToneFrequency(Channel(next, 0), 48000), 440.0, 2.0);
  }
}

// Files that could hold the calling thread: a FIFO with no writer, a device, a directory, and a
// RIFF head followed by 2 GB of zeros (sparse). Each gives silence, the next file plays, and the
// caller is never held; the longest Open + Play is reported (the check is only a hang guard).
TEST_F(LinuxPlayerTest, FilesThatCouldStallGiveSilenceWithoutHoldingTheCaller) {
  const std::string fifo = Path("fifo.mp3");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string crafted = Path("crafted.wav");
  WriteFile(crafted, std::string("RIFF\xf0\xff\xff\xffWAVE", 12));
  ASSERT_EQ(truncate(crafted.c_str(), 2LL << 30), 0);
  const std::pair<const char*, std::string> rows[] = {
      {"fifo", fifo},
      {"crafted wav", crafted},
      {"directory", Path("folder.mp3")},
      {"device", "/dev/zero"},
  };
  for (const auto& [name, path] : rows) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    player_.Open(path);
    player_.Play(MediaPlayer::kFromStart, std::nullopt);
    const auto took = std::chrono::steady_clock::now() - start;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    RecordProperty(std::string("stall_us_") + name, static_cast<int>(us));
    std::printf("open and play of the %s held the caller %lld us\n", name,
                static_cast<long long>(us));
    EXPECT_LT(took, std::chrono::seconds(2)) << "hang guard";
    EXPECT_LT(Peak(Pull(*out_, 4800)), 0.01f);
    // The decoder factory itself turns the file away at once, on whatever thread opens it.
    auto refused =
        std::async(std::launch::async, [&path] { return !CreateDecoderFactory()->Open(path); });
    if (refused.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      ADD_FAILURE() << "the decoder factory hangs";
      const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);  // lets a FIFO's open go
      if (writer >= 0) close(writer);
    }
    EXPECT_TRUE(refused.get());
    player_.Pause();
    const std::vector<float> next = PlayWhole(Path("tone.wav"));
    EXPECT_NEAR(ToneFrequency(Channel(next, 0), 48000), 440.0, 2.0);
  }
  fs::remove(fifo);
  fs::remove(crafted);
}

std::size_t CountEntries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST_F(LinuxPlayerTest, ThousandRapidOpenAndPlayCallsLeaveNoGrowth) {
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> block(2 * 240);
    while (!stop.load()) {
      out_->sink.load()->Render(block.data(), 240);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  const std::string names[] = {"mpeg1_cbr_440.mp3", "tone.wav",          "random.mp3",
                               "folder.mp3",        "mpeg2_vbr_440.mp3", "no such file.mp3"};
  auto burst = [&](int count) {
    for (int i = 0; i < count; ++i) {
      player_.Open(Path(names[i % 6]));
      player_.Play(-1, std::nullopt);
    }
  };
  // Unloads, and waits until the replaced voices are freed.
  auto settle = [&] {
    player_.Open("");
    WaitForVoicesFreed(player_);
  };
  burst(60);  // warm up: the decoder library's one-time set-up
  settle();
  const std::size_t threads = CountEntries("/proc/self/task");
  const std::size_t fds = CountEntries("/proc/self/fd");
  const std::size_t heap = mallinfo2().uordblks;
  const auto start = std::chrono::steady_clock::now();
  burst(1000);
  const auto took = std::chrono::steady_clock::now() - start;
  RecordProperty(
      "mean_open_and_play_us",
      static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(took).count() / 1000));
  settle();
  EXPECT_EQ(player_.LiveVoices(), 0);
  // Idle opener threads end on their own within seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (CountEntries("/proc/self/task") > threads && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(CountEntries("/proc/self/task"), threads);
  EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
  stop.store(true);
  audio.join();
#if !defined(__SANITIZE_ADDRESS__)
  // (Under AddressSanitizer the allocator is its own and LeakSanitizer checks instead.)
  EXPECT_LT(static_cast<long>(mallinfo2().uordblks) - static_cast<long>(heap), 256 * 1024);
#else
  (void)heap;
#endif
}

}  // namespace
}  // namespace sb::testing

namespace sb::testing {
namespace {

// The Linux player (its decoders in the engine) under the media player's contract.
INSTANTIATE_TEST_SUITE_P(LinuxPlayer, PlayerContractTest, ::testing::Values([] {
                           return std::unique_ptr<PlayerProbe>(new RecordedPlayerProbe(
                               CreateDecoderFactory(),
                               fs::temp_directory_path() /
                                   ("sb_contract_" + std::to_string(getpid())),
                               SB_PLAYER_DATA));
                         }),
                         [](const auto&) { return std::string("LinuxPlayer"); });

}  // namespace
}  // namespace sb::testing
