// Helpers of the player tests: an output that records what the engine renders, WAV bytes built
// in memory, and a tone's frequency measured from samples.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/player/audio_io.h"
#include "board/player/player_engine.h"

namespace sb::testing {

// Renders only when the test pulls, on the test's thread (or a thread the test starts), and
// keeps every rendered frame. An underrun (the feeder behind) is waited out, so the record is
// exactly the decoded stream.
class RecordingOutput : public AudioOutput {
 public:
  struct Shared {
    std::atomic<AudioSink*> sink{nullptr};
    std::mutex mu;
    std::vector<Cue> cues;
  };
  explicit RecordingOutput(std::shared_ptr<Shared> shared, int rate = 48000)
      : shared_(std::move(shared)), rate_(rate) {}
  ~RecordingOutput() override { shared_->sink.store(nullptr); }
  void Attach(AudioSink* sink) override { shared_->sink.store(sink); }
  int TakeSampleRate() override { return rate_; }
  void Signal(Cue cue) override {
    std::lock_guard lock(shared_->mu);
    shared_->cues.push_back(cue);
  }

 private:
  std::shared_ptr<Shared> shared_;
  int rate_;
};

// Pulls up to `frames` stereo frames; stops early when the sound has ended.
inline std::vector<float> Pull(RecordingOutput::Shared& out, std::size_t frames) {
  std::vector<float> got;
  std::vector<float> block(2 * 512);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() / 2 < frames && std::chrono::steady_clock::now() < deadline) {
    const std::size_t want = std::min<std::size_t>(512, frames - got.size() / 2);
    const AudioSink::Rendered r = out.sink.load()->Render(block.data(), want);
    got.insert(got.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * r.frames));
    if (!r.more) break;
    if (r.frames < want) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return got;
}

// Waits (up to 5 s) until the feeder has freed the replaced voices down to `most`; returns
// how many are alive then. Voices are freed on the feeder's thread, so how soon depends on
// scheduling, while a voice that is never freed stays counted however long we wait.
inline int WaitForVoicesAtMost(const PlayerEngine& player, int most) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (player.LiveVoices() > most && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return player.LiveVoices();
}

// Waits (up to 5 s) until `done` holds; returns whether it does. For what another thread
// finishes, whose timing depends on scheduling.
template <typename Done>
bool WaitUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline int WaitForVoicesFreed(const PlayerEngine& player) {
  return WaitForVoicesAtMost(player, 0);
}

inline std::vector<float> Channel(const std::vector<float>& stereo, int channel) {
  std::vector<float> one;
  for (std::size_t i = static_cast<std::size_t>(channel); i < stereo.size(); i += 2) {
    one.push_back(stereo[i]);
  }
  return one;
}

inline float Peak(const std::vector<float>& samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

// Frequency of a steady tone from its rising zero crossings.
inline double ToneFrequency(const std::vector<float>& mono, int rate) {
  std::vector<double> crossings;
  for (std::size_t i = 1; i < mono.size(); ++i) {
    if (mono[i - 1] < 0 && mono[i] >= 0) {
      const double f = mono[i - 1] / static_cast<double>(mono[i - 1] - mono[i]);
      crossings.push_back(static_cast<double>(i - 1) + f);
    }
  }
  if (crossings.size() < 3) return 0;
  return (static_cast<double>(crossings.size()) - 1) * rate /
         (crossings.back() - crossings.front());
}

struct WavFormat {
  int rate = 48000;
  int channels = 2;
  int bits = 16;
  bool is_float = false;
  bool extensible = false;
};

// One sample of the stored format, little-endian.
inline void PutSample(std::string& out, const WavFormat& format, double v) {
  auto put = [&](std::uint64_t bits, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  };
  if (format.is_float && format.bits == 32) {
    float f = static_cast<float>(v);
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put(u, 4);
  } else if (format.is_float) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    put(u, 8);
  } else if (format.bits == 8) {
    put(static_cast<std::uint64_t>(std::lround(v * 127) + 128), 1);
  } else {
    const double scale = std::ldexp(1.0, format.bits - 1) - 1;
    put(static_cast<std::uint64_t>(std::llround(v * scale)), format.bits / 8);
  }
}

inline void PutLe(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A WAV file of `samples` (interleaved, `format.channels` wide). `data_size_field` overrides the
// data chunk's size as written in the header; `extra_chunk` comes before "fmt ".
inline std::string MakeWav(const WavFormat& format, const std::vector<double>& samples,
                           std::optional<std::uint32_t> data_size_field = std::nullopt,
                           const std::string& extra_chunk = "") {
  std::string data;
  for (double v : samples) PutSample(data, format, v);
  std::string fmt;
  const int tag = format.is_float ? 3 : 1;
  const int block = format.channels * format.bits / 8;
  PutLe(fmt, format.extensible ? 0xFFFE : tag, 2);
  PutLe(fmt, static_cast<std::uint32_t>(format.channels), 2);
  PutLe(fmt, static_cast<std::uint32_t>(format.rate), 4);
  PutLe(fmt, static_cast<std::uint32_t>(format.rate * block), 4);
  PutLe(fmt, static_cast<std::uint32_t>(block), 2);
  PutLe(fmt, static_cast<std::uint32_t>(format.bits), 2);
  if (format.extensible) {
    PutLe(fmt, 22, 2);
    PutLe(fmt, static_cast<std::uint32_t>(format.bits), 2);
    PutLe(fmt, format.channels == 1 ? 4 : 3, 4);
    PutLe(fmt, static_cast<std::uint32_t>(tag), 2);
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string body = "WAVE" + extra_chunk + "fmt ";
  PutLe(body, static_cast<std::uint32_t>(fmt.size()), 4);
  body += fmt + "data";
  PutLe(body, data_size_field.value_or(static_cast<std::uint32_t>(data.size())), 4);
  body += data;
  std::string file = "RIFF";
  PutLe(file, static_cast<std::uint32_t>(body.size()), 4);
  return file + body;
}

inline std::vector<double> Sine(double freq, int rate, int channels, double seconds,
                                double amplitude = 0.5) {
  std::vector<double> out;
  const int frames = static_cast<int>(rate * seconds);
  for (int i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * freq * i / rate);
    for (int c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace sb::testing
