// Decodes each file named on the command line with the Windows decoders and prints what came
// out: rate, channels, length and the pitch of a steady tone. With --play, also plays the
// first file through the player for a second. With --dump DIR, also writes each file's PCM
// to DIR\<file name>.f32 (interleaved 32-bit floats) and its rate and channels to
// DIR\<file name>.txt. Used to check the OS codecs under wine.
//
// With --serve, takes commands on stdin for the click-to-sound benchmark (bench/player):
//   play <path>   open and play through the player, as a sound button does
//   pause         pause the player
//   mci <path>    the baseline: open the file with MCI's "mpegvideo" device (struct form) and
//                 play it, closing the one before
//   device        what the output plays through: "device <kind> opens <count> buffer-ms <ms>"
//   quit
// Each play answers "t <microseconds since 1970>", taken just before the call.
//
// With --latency COUNT FILE, plays FILE COUNT times (open and play, as a sound button does, a
// few hundred milliseconds apart) and prints the median and 95th percentile of two figures:
// the window's thread's time in open + play, and the time from the open to the first frames of
// sound that the output takes from the player (before the device's own latency).
//
// With --play-for SECONDS FILE, plays FILE once, waits SECONDS, and prints how the output's
// refills went: the least the device still had queued at a refill, and the longest time
// between two refills.
//
// With --room NAME SECONDS FILE [MIC], lists the output and capture devices, then plays FILE once
// through the player with the device of that name for people as its room output, and waits
// SECONDS. With MIC (a capture device's name for people, or "default"), the microphone is mixed
// into the room, and the play waits 2 s for the capture to run; "id:" and an endpoint id names the
// capture device by its id, whether or not it is there. Prints the room's health whenever
// it changes: "health at <seconds> output <state> microphone <state>".
//
// With --room-waveout NAME SECONDS FILE, the same without a microphone, the room's device opened
// through waveOut only: the waveOut device of that endpoint.
//
// With --mic-latency NAME MIC SECONDS, runs the room's mix of the microphone MIC (no sounds) to
// the device NAME for SECONDS and times each click of the microphone (a rise above 0.3 after
// 100 ms below 0.05) from its packet's capture to its frames' rendering into the room output's
// buffer; prints "mic latency: median <ms> ms, max <ms> ms (n=<clicks>)".
#include <windows.h>
// windows.h first
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "board/player/backend.h"
#include "platform/win32/audio/audio_device.h"
#include "platform/win32/audio/mic_capture.h"
#include "platform/win32/audio/room_mix.h"
#include "platform/win32/audio/room_output.h"

namespace {

long long NowUs() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  const unsigned long long t =
      (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<long long>((t - 116444736000000000ULL) / 10);
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The real output, with the moment the player first hands it sound noted.
class TimedOutput : public sb::AudioOutput, private sb::AudioSink {
 public:
  explicit TimedOutput(std::unique_ptr<sb::AudioOutput> inner) : inner_(std::move(inner)) {}
  void Attach(sb::AudioSink* sink) override {
    sink_ = sink;
    inner_->Attach(this);
  }
  int TakeSampleRate() override { return inner_->TakeSampleRate(); }
  void Signal(Cue cue) override { inner_->Signal(cue); }
  void Arm() { first_sound_ms_.store(0); }
  double FirstSoundMs() const { return first_sound_ms_.load(); }

 private:
  Rendered Render(float* out, std::size_t frames) override {
    const Rendered r = sink_->Render(out, frames);
    if (r.frames > 0 && first_sound_ms_.load() == 0) first_sound_ms_.store(NowMs());
    return r;
  }
  std::unique_ptr<sb::AudioOutput> inner_;
  sb::AudioSink* sink_ = nullptr;
  std::atomic<double> first_sound_ms_{0};
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

sb::DeviceChoice ChoiceFromName(const char* name) {
  if (name != nullptr && std::strcmp(name, "wasapi") == 0) return sb::DeviceChoice::kWasapiOnly;
  if (name != nullptr && std::strcmp(name, "waveout") == 0) return sb::DeviceChoice::kWaveOutOnly;
  return sb::DeviceChoice::kAny;
}

// What the output plays through, and how the refills of the last sound went (measured from its
// start, in milliseconds): the least the device still had queued at a refill and when, the
// refills that found less than 20 ms queued, and the longest time between two refills and when
// it ended. The least queued is -1 where the device does not tell.
class OutputWatch : public sb::OutputObserver {
 public:
  void Opened(const sb::AudioDevice* device) override {
    kind_.store(device ? device->Kind() : "none");
    rate_.store(device ? device->Rate() : 0);
    period_.store(device ? device->PeriodFrames() : 0);
    buffer_.store(device ? device->BufferFrames() : 0);
    if (device) opens_.fetch_add(1);
  }
  void Started(const sb::AudioDevice&) override {
    started_ms_ = last_refill_ms_ = sb::ClockMs();
    lowest_queued_ms_.store(-1);
    lowest_queued_at_ms_.store(0);
    low_refills_.store(0);
    longest_gap_ms_.store(0);
    longest_gap_at_ms_.store(0);
  }
  void Refilled(const sb::AudioDevice& device) override {
    const double now = sb::ClockMs();
    const double at = now - started_ms_;
    if (now - last_refill_ms_ > longest_gap_ms_.load()) {
      longest_gap_ms_.store(now - last_refill_ms_);
      longest_gap_at_ms_.store(at);
    }
    last_refill_ms_ = now;
    const int frames = device.QueuedFrames();
    if (frames < 0 || device.Rate() <= 0) return;
    const double queued = frames * 1000.0 / device.Rate();
    const double lowest = lowest_queued_ms_.load();
    if (lowest < 0 || queued < lowest) {
      lowest_queued_ms_.store(queued);
      lowest_queued_at_ms_.store(at);
    }
    if (queued < 20) low_refills_.fetch_add(1);
  }

  const char* Kind() const { return kind_.load(); }
  int Opens() const { return opens_.load(); }
  double BufferMs() const { return rate_.load() > 0 ? buffer_.load() * 1000.0 / rate_.load() : 0; }
  void PrintDevice() const {
    std::printf(
        "device %s, %d Hz, period %d frames, buffer %d frames (%.1f ms), opened %d time(s)\n",
        Kind(), rate_.load(), period_.load(), buffer_.load(), BufferMs(), Opens());
  }
  void PrintRefills() const {
    std::printf(
        "refills: least queued %.1f ms (at %.3f s), %d refills with under 20 ms queued, longest "
        "time between refills %.1f ms (ending at %.3f s)\n",
        lowest_queued_ms_.load(), lowest_queued_at_ms_.load() / 1000, low_refills_.load(),
        longest_gap_ms_.load(), longest_gap_at_ms_.load() / 1000);
  }

 private:
  std::atomic<const char*> kind_{"none"};
  std::atomic<int> opens_{0};
  std::atomic<int> rate_{0};
  std::atomic<int> period_{0};
  std::atomic<int> buffer_{0};
  double started_ms_ = 0;      // the output's thread only
  double last_refill_ms_ = 0;  // the output's thread only
  std::atomic<double> lowest_queued_ms_{-1};
  std::atomic<double> lowest_queued_at_ms_{0};
  std::atomic<int> low_refills_{0};
  std::atomic<double> longest_gap_ms_{0};
  std::atomic<double> longest_gap_at_ms_{0};
};

int Latency(int count, const std::string& path, sb::DeviceChoice choice) {
  OutputWatch watch;
  auto output = std::make_unique<TimedOutput>(sb::CreateAudioOutputUsing(choice, &watch));
  TimedOutput* timed = output.get();
  sb::PlayerEngine player(sb::CreateDecoderFactory(), std::move(output));
  std::vector<double> call_ms;
  std::vector<double> sound_ms;
  int missed = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int i = 0; i < count; ++i) {
    timed->Arm();
    const double start = NowMs();
    player.Open(path);
    player.Play(-1, std::nullopt);
    call_ms.push_back(NowMs() - start);
    double first = 0;
    // Waits of under a millisecond may return at once: poll by the clock.
    while ((first = timed->FirstSoundMs()) == 0 && NowMs() - start < 2000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (first == 0) {
      ++missed;
    } else {
      sound_ms.push_back(first - start);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + 37 * (i % 5)));
    player.Pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  watch.PrintDevice();
  std::printf("open+play on the window's thread: median %.2f ms, p95 %.2f ms\n",
              Percentile(call_ms, 0.5), Percentile(call_ms, 0.95));
  std::printf(
      "open to first frames taken by the output: median %.2f ms, p95 %.2f ms (n=%zu, "
      "missed %d)\n",
      Percentile(sound_ms, 0.5), Percentile(sound_ms, 0.95), sound_ms.size(), missed);
  return missed == 0 ? 0 : 1;
}

int PlayFor(double seconds, const std::string& path) {
  OutputWatch watch;
  auto player = std::make_unique<sb::PlayerEngine>(
      sb::CreateDecoderFactory(), sb::CreateAudioOutputUsing(sb::DeviceChoice::kAny, &watch));
  player->Open(path);
  player->Play(-1, std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
  watch.PrintDevice();
  watch.PrintRefills();
  std::fflush(stdout);
  return 0;
}

// The id of the device with that name for people among `devices`, printing each with `label`;
// empty when there is none.
std::wstring IdOfName(const std::vector<sb::RenderDevice>& devices, const std::string& name,
                      const char* label) {
  std::wstring id;
  for (const sb::RenderDevice& device : devices) {
    const std::string device_name =
        sb::Utf16ToGbk(std::u16string(device.name.begin(), device.name.end()));
    std::printf("%s %s\n", label, device_name.c_str());
    if (device_name == name) id = device.id;
  }
  return id;
}

const char* StateName(sb::RoomPartState state) {
  switch (state) {
    case sb::RoomPartState::kIdle:
      return "idle";
    case sb::RoomPartState::kOk:
      return "ok";
    case sb::RoomPartState::kMissing:
      return "missing";
    case sb::RoomPartState::kFailed:
      return "failed";
  }
  return "?";
}

int Room(const std::string& name, double seconds, const std::string& path, const std::string& mic,
         bool waveout) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  sb::RoomOutputChoice choice;
  choice.output_id = IdOfName(sb::ActiveRenderDevices(), name, "device");
  std::wstring mic_id = IdOfName(sb::ActiveCaptureDevices(), mic, "capture");
  if (mic.rfind("id:", 0) == 0) {
    const std::u16string id = sb::GbkToUtf16(mic.substr(3));
    mic_id.assign(id.begin(), id.end());
  }
  if (choice.output_id.empty()) {
    std::printf("no device named %s\n", name.c_str());
    return 1;
  }
  if (!mic.empty()) {
    if (mic != "default" && mic_id.empty()) {
      std::printf("no capture device named %s\n", mic.c_str());
      return 1;
    }
    choice.mix_microphone = true;
    choice.microphone_id = mic_id;
  }
  auto health = std::make_shared<sb::RoomHealth>();
  auto player =
      std::make_unique<sb::PlayerEngine>(sb::CreateDecoderFactory(), sb::CreateAudioOutput());
  if (waveout) {
    player->SetRoomOutput([choice](int rate) -> std::unique_ptr<sb::AudioOutput> {
      if (rate != sb::kPlayerRate) return nullptr;
      return sb::CreateEndpointOutput(choice.output_id, sb::DeviceChoice::kWaveOutOnly,
                                      {false, sb::kRoomRetryMs}, nullptr);
    });
  } else {
    player->SetRoomOutput(
        [choice, health](int rate) { return sb::CreateRoomOutput(choice, rate, health); });
  }
  player->Open(path);
  std::printf("room output %s\n", player->HasRoomOutput() ? "made" : "missing");
  std::fflush(stdout);
  const double start = NowMs();
  std::string last;
  auto note_health = [&] {
    char line[128];
    std::snprintf(line, sizeof line, "output %s microphone %s", StateName(health->output.load()),
                  StateName(health->microphone.load()));
    if (line == last) return;
    last = line;
    std::printf("health at %.2f output %s\n", (NowMs() - start) / 1000, line + 7);
    std::fflush(stdout);
  };
  // The devices open meanwhile; a microphone's capture may take a second or more to deliver.
  const double settle_ms = mic.empty() ? 300 : 2000;
  while (NowMs() - start < settle_ms) {
    note_health();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  player->Play(-1, std::nullopt);
  while (NowMs() - start < settle_ms + seconds * 1000) {
    note_health();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  player.reset();
  CoUninitialize();
  return 0;
}

// Between the room's mix and its device: notes when each click of the microphone is rendered.
class ClickTimer : public sb::AudioOutput, private sb::AudioSink {
 public:
  explicit ClickTimer(std::unique_ptr<sb::AudioOutput> device) : device_(std::move(device)) {}
  void Attach(sb::AudioSink* sink) override {
    sink_ = sink;
    device_->Attach(this);
  }
  int TakeSampleRate() override { return device_->TakeSampleRate(); }
  void Signal(Cue cue) override { device_->Signal(cue); }
  // Finds the clicks in frames as they go by; one caller at a time.
  class Finder {
   public:
    // The times of the clicks found in `frames`, noted at `now`.
    void Scan(const float* frames, std::size_t count, double now, std::vector<double>& at) {
      for (std::size_t i = 0; i < count; ++i) {
        const float v = std::fabs(frames[2 * i]);
        if (v > 0.3f && quiet_ >= kQuietFrames) at.push_back(now);
        quiet_ = v < 0.05f ? quiet_ + 1 : 0;
      }
    }

   private:
    static constexpr std::size_t kQuietFrames = 4410;
    std::size_t quiet_ = 0;
  };
  std::vector<double> Rendered() {
    std::lock_guard lock(mu_);
    return at_;
  }

 private:
  sb::AudioSink::Rendered Render(float* out, std::size_t frames) override {
    const sb::AudioSink::Rendered r = sink_->Render(out, frames);
    std::lock_guard lock(mu_);
    finder_.Scan(out, r.frames, sb::ClockMs(), at_);
    return r;
  }
  std::unique_ptr<sb::AudioOutput> device_;
  sb::AudioSink* sink_ = nullptr;
  std::mutex mu_;
  Finder finder_;
  std::vector<double> at_;
};

// A player that never has a sound.
class NoSound : public sb::AudioSink {
 public:
  Rendered Render(float*, std::size_t) override { return {0, false}; }
};

int MicLatency(const std::string& name, const std::string& mic, double seconds) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  const std::wstring id = IdOfName(sb::ActiveRenderDevices(), name, "device");
  const std::wstring mic_id = IdOfName(sb::ActiveCaptureDevices(), mic, "capture");
  if (id.empty() || mic_id.empty()) {
    std::printf("no device named %s or no capture device named %s\n", name.c_str(), mic.c_str());
    return 1;
  }
  int result = 1;
  {
    auto health = std::make_shared<sb::RoomHealth>();
    auto timer = std::make_unique<ClickTimer>(sb::CreateEndpointOutput(
        id, sb::DeviceChoice::kWasapiOnly, {true, sb::kRoomRetryMs}, nullptr));
    ClickTimer* timed = timer.get();
    sb::RoomMixOutput mix(std::move(timer), sb::kPlayerRate);
    std::mutex mu;
    std::vector<double> captured;
    ClickTimer::Finder finder;
    mix.SetCapture(sb::StartMicCapture(mic_id, mix.MicRing(), health,
                                       [&](const float* frames, std::size_t count) {
                                         std::lock_guard lock(mu);
                                         finder.Scan(frames, count, sb::ClockMs(), captured);
                                       }));
    NoSound none;
    mix.Attach(&none);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    const std::vector<double> rendered = timed->Rendered();
    std::vector<double> delays;
    {
      std::lock_guard lock(mu);
      // Each click rendered, after the latest capture of a click before it.
      for (const double r : rendered) {
        double from = -1;
        for (const double c : captured) {
          if (c <= r) from = c;
        }
        if (from >= 0 && r - from < 500) delays.push_back(r - from);
      }
      std::printf("clicks captured %zu, rendered %zu\n", captured.size(), rendered.size());
    }
    double longest = 0;
    std::printf("delays (ms):");
    for (const double d : delays) {
      longest = std::max(longest, d);
      std::printf(" %.1f", d);
    }
    std::printf("\n");
    std::printf("mic latency: median %.1f ms, max %.1f ms (n=%zu)\n", Percentile(delays, 0.5),
                longest, delays.size());
    result = delays.empty() ? 1 : 0;
  }
  CoUninitialize();
  return result;
}

int Serve() {
  OutputWatch watch;
  auto player = std::make_unique<sb::PlayerEngine>(
      sb::CreateDecoderFactory(), sb::CreateAudioOutputUsing(sb::DeviceChoice::kAny, &watch));
  MCIDEVICEID mci = 0;
  auto close_mci = [&] {
    if (mci != 0) mciSendCommandW(mci, MCI_CLOSE, MCI_WAIT, 0);
    mci = 0;
  };
  std::printf("ready\n");
  std::fflush(stdout);
  char line[4096];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::string command(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
      command.pop_back();
    if (command.rfind("play ", 0) == 0) {
      const long long t = NowUs();
      player->Open(command.substr(5));
      player->Play(-1, std::nullopt);
      std::printf("t %lld\n", t);
    } else if (command == "pause") {
      player->Pause();
      close_mci();
      std::printf("ok\n");
    } else if (command.rfind("mci ", 0) == 0) {
      close_mci();
      const std::u16string path = sb::GbkToUtf16(command.substr(4));
      const std::wstring wide(path.begin(), path.end());
      const long long t = NowUs();
      MCI_OPEN_PARMSW open{};
      open.lpstrDeviceType = L"mpegvideo";
      open.lpstrElementName = wide.c_str();
      MCIERROR error = mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                                       reinterpret_cast<DWORD_PTR>(&open));
      if (error == 0) {
        mci = open.wDeviceID;
        MCI_PLAY_PARMS play{};
        error = mciSendCommandW(mci, MCI_PLAY, 0, reinterpret_cast<DWORD_PTR>(&play));
      }
      std::printf("t %lld mci-error %lu\n", t, static_cast<unsigned long>(error));
    } else if (command == "device") {
      std::printf("device %s opens %d buffer-ms %.1f\n", watch.Kind(), watch.Opens(),
                  watch.BufferMs());
    } else if (command == "quit") {
      break;
    }
    std::fflush(stdout);
  }
  close_mci();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) return Serve();
  if (argc >= 4 && std::strcmp(argv[1], "--latency") == 0) {
    return Latency(std::atoi(argv[2]), argv[3], ChoiceFromName(argc > 4 ? argv[4] : nullptr));
  }
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--room") == 0) {
    return Room(argv[2], std::atof(argv[3]), argv[4], argc == 6 ? argv[5] : "", false);
  }
  if (argc == 5 && std::strcmp(argv[1], "--room-waveout") == 0) {
    return Room(argv[2], std::atof(argv[3]), argv[4], "", true);
  }
  if (argc == 5 && std::strcmp(argv[1], "--mic-latency") == 0) {
    return MicLatency(argv[2], argv[3], std::atof(argv[4]));
  }
  if (argc == 4 && std::strcmp(argv[1], "--play-for") == 0)
    return PlayFor(std::atof(argv[2]), argv[3]);
  bool play = false;
  std::string dump;
  int failures = 0;
  auto factory = sb::CreateDecoderFactory();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--play") == 0) {
      play = true;
      continue;
    }
    if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
      dump = argv[++i];
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    auto decoder = factory->Open(argv[i]);
    const double open_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!decoder) {
      std::printf("%s: not playable (open %.2f ms)\n", argv[i], open_ms);
      ++failures;
      continue;
    }
    const sb::AudioFormat f = decoder->Format();
    std::FILE* pcm = nullptr;
    if (!dump.empty()) {
      std::string name(argv[i]);
      name = dump + "\\" + name.substr(name.find_last_of("\\/") + 1);
      if (std::FILE* info = std::fopen((name + ".txt").c_str(), "w")) {
        std::fprintf(info, "%d %d\n", f.rate, f.channels);
        std::fclose(info);
      }
      pcm = std::fopen((name + ".f32").c_str(), "wb");
    }
    std::vector<float> block(4096 * static_cast<std::size_t>(f.channels));
    const auto first_read = std::chrono::steady_clock::now();
    std::size_t frames = decoder->Read(block.data(), 2048);
    if (pcm) std::fwrite(block.data(), sizeof(float) * f.channels, frames, pcm);
    const double first_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first_read)
            .count();
    // A digest of every sample, to compare two decodes of one file.
    std::uint32_t digest = 2166136261u;
    // The first frame above a tenth of full scale: where a tone is first heard.
    std::size_t onset = 0;
    bool heard = false;
    std::size_t seen = 0;
    auto mix = [&](std::size_t n) {
      for (std::size_t k = 0; k < n * static_cast<std::size_t>(f.channels); ++k) {
        if (!heard && std::fabs(block[k]) > 0.1f) {
          heard = true;
          onset = seen + k / static_cast<std::size_t>(f.channels);
        }
        digest = (digest ^ static_cast<std::uint32_t>(std::lrint(block[k] * 32767.0f))) * 16777619u;
      }
      seen += n;
    };
    mix(frames);
    std::size_t crossings = 0;
    float prev = 0;
    float peak = 0;
    while (std::size_t n = decoder->Read(block.data(), 4096)) {
      if (pcm) std::fwrite(block.data(), sizeof(float) * f.channels, n, pcm);
      mix(n);
      for (std::size_t k = 0; k < n; ++k) {
        const float s = block[k * static_cast<std::size_t>(f.channels)];
        // Pitch from 0.1 s to 0.4 s in, away from the encoder's silent lead-in.
        const std::size_t at = frames + k;
        const bool window = at >= static_cast<std::size_t>(f.rate / 10) &&
                            at < static_cast<std::size_t>(f.rate * 4 / 10);
        if (window && prev < 0 && s >= 0) ++crossings;
        prev = s;
        peak = std::max(peak, std::fabs(s));
      }
      frames += n;
    }
    if (pcm) std::fclose(pcm);
    const double seconds = static_cast<double>(frames) / f.rate;
    std::printf(
        "%s: %d Hz, %d ch, %.3f s, peak %.2f, tone ~%.0f Hz, onset frame %zu, digest %08x, open "
        "%.2f ms, first 2048 "
        "frames %.2f ms\n",
        argv[i], f.rate, f.channels, seconds, peak, seconds >= 0.4 ? crossings / 0.3 : 0.0, onset,
        static_cast<unsigned>(digest), open_ms, first_ms);
    if (play) {
      auto player = sb::CreateMediaPlayer();
      player->Open(argv[i]);
      player->Play(-1, std::nullopt);
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      player->Pause();
      play = false;
    }
  }
  return failures;
}
