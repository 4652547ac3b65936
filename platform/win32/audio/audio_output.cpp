// The Windows audio output: one thread that owns the device and feeds it. It opens the default
// device at start-up (WASAPI, else waveOut) and keeps it open; while nothing sounds the device is
// stopped and the thread sleeps on its cue event, so an idle player costs nothing.
//
// A cue from the window's thread is an atomic bit plus SetEvent. On a restart the thread drops
// what the device has queued and queues the new sound's first frames at once. A device that
// reported a failure, or a default device that changed, is closed and the default device opened
// afresh on the next restart; a device that fails as a sound starts is reopened at once.
//
// The thread is registered with the multimedia class scheduler as "Pro Audio" where avrt.dll
// exists (loaded at run time, so that systems without it still start), else it runs at the
// highest thread priority.
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "board/player/backend.h"
#include "board/player/cue_bits.h"
#include "platform/win32/audio/audio_device.h"

namespace sb {
namespace {

// While a sound plays, a wait this long without any event of the device's means it has stopped
// taking frames.
constexpr DWORD kStallMs = 1500;
// With no device (none at start-up, or the last one failed and no other opened), the default
// device is tried again on each play and, in between, after these waits, doubling.
constexpr DWORD kFirstRetryMs = 250;
constexpr DWORD kLastRetryMs = 8000;
constexpr DWORD kWasapiRetryMs = 10000;

// The thread's scheduling class, for as long as it lives.
class AudioThreadPriority {
 public:
  AudioThreadPriority() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      const std::wstring path = std::wstring(dir, n) + L"\\avrt.dll";
      avrt_ = LoadLibraryW(path.c_str());
    }
    if (avrt_ != nullptr) {
      using SetFn = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
      using RevertFn = BOOL(WINAPI*)(HANDLE);
      auto set = reinterpret_cast<SetFn>(
          reinterpret_cast<void (*)()>(GetProcAddress(avrt_, "AvSetMmThreadCharacteristicsW")));
      revert_ = reinterpret_cast<RevertFn>(
          reinterpret_cast<void (*)()>(GetProcAddress(avrt_, "AvRevertMmThreadCharacteristics")));
      DWORD task_index = 0;
      if (set != nullptr && revert_ != nullptr) task_ = set(L"Pro Audio", &task_index);
    }
    if (task_ == nullptr) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  }
  ~AudioThreadPriority() {
    if (task_ != nullptr) revert_(task_);
    if (avrt_ != nullptr) FreeLibrary(avrt_);
  }
  AudioThreadPriority(const AudioThreadPriority&) = delete;
  AudioThreadPriority& operator=(const AudioThreadPriority&) = delete;

 private:
  HMODULE avrt_ = nullptr;
  HANDLE task_ = nullptr;
  BOOL(WINAPI* revert_)(HANDLE) = nullptr;
};

class Win32AudioOutput : public AudioOutput {
 public:
  explicit Win32AudioOutput(DeviceChoice choice) : choice_(choice) {
    cue_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (cue_event_ != nullptr) thread_ = std::thread([this] { Run(); });
  }

  ~Win32AudioOutput() override {
    if (thread_.joinable()) {
      cues_.fetch_or(kCueQuit);
      SetEvent(cue_event_);
      thread_.join();
    }
    if (cue_event_ != nullptr) CloseHandle(cue_event_);
  }

  Win32AudioOutput(const Win32AudioOutput&) = delete;
  Win32AudioOutput& operator=(const Win32AudioOutput&) = delete;

  void Attach(AudioSink* sink) override { sink_.store(sink); }
  int TakeSampleRate() override { return kPlayerRate; }
  void Signal(Cue cue) override {
    if (cue_event_ == nullptr) return;
    cues_.fetch_or(CueBit(cue));
    SetEvent(cue_event_);
  }

  OutputInfo Info() const {
    OutputInfo info;
    info.device = kind_.load();
    info.opens = opens_.load();
    info.period_frames = period_.load();
    info.rate = rate_.load();
    info.lowest_queued_ms = lowest_queued_ms_.load();
    info.lowest_queued_at_ms = lowest_queued_at_ms_.load();
    info.low_refills = low_refills_.load();
    info.longest_refill_gap_ms = longest_gap_ms_.load();
    info.longest_refill_gap_at_ms = longest_gap_at_ms_.load();
    return info;
  }

 private:
  void Run() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
      AudioThreadPriority priority;
      if (choice_ != DeviceChoice::kWaveOutOnly && SUCCEEDED(com)) {
        wasapi_ = WasapiDevices::Create();
        use_wasapi_ = wasapi_ != nullptr;
      }
      Reopen();
      Loop();
      device_.reset();
      wasapi_.reset();
    }
    if (SUCCEEDED(com)) CoUninitialize();
  }

  void Loop() {
    bool sounding = false;
    for (;;) {
      HANDLE events[2] = {cue_event_, device_ ? device_->Event() : nullptr};
      const DWORD count = events[1] != nullptr ? 2 : 1;
      const DWORD wait = sounding ? kStallMs : (device_ && !failed_) ? INFINITE : retry_ms_;
      const DWORD woke = WaitForMultipleObjects(count, events, FALSE, wait);
      const unsigned cues = cues_.exchange(0);
      if (cues & kCueQuit) return;
      // No device, or a failed one: try the default device again (a cue taken with the wait
      // is still handled below).
      if (!sounding && woke == WAIT_TIMEOUT) Reopen();
      if (cues & kCueRestart) {
        sounding = StartSound();
        if (sounding) WatchStart();
      } else if (cues & kCueStop) {
        sounding = false;
        if (device_) Settle(device_->Halt());
      } else if (sounding && woke == WAIT_TIMEOUT) {
        // Sounding, yet the device has asked for nothing for a long time: it is gone.
        sounding = false;
        failed_ = true;
      } else if (sounding && device_) {
        const AudioDevice::Status status = device_->Feed(*pump_);
        WatchRefill();
        if (status != AudioDevice::Status::kSounding) {
          sounding = false;
          if (status == AudioDevice::Status::kDone) Settle(device_->Halt());
          Settle(status);
        }
      }
    }
  }

  // Plays the sound the sink has from its start; false when nothing sounds.
  bool StartSound() {
    AudioSink* sink = sink_.load();
    if (sink == nullptr) return false;
    if (!pump_) pump_ = std::make_unique<FramePump>(sink);
    // waveOut stands in for a WASAPI device that could not be opened: try that again now and
    // then.
    const bool stand_in = use_wasapi_ && device_ && std::strcmp(device_->Kind(), "wasapi") != 0 &&
                          GetTickCount() - wasapi_tried_at_ > kWasapiRetryMs;
    if (!device_ || failed_ || stand_in || (wasapi_ && wasapi_->Changed())) Reopen();
    for (int attempt = 0; attempt < 2 && device_; ++attempt) {
      pump_->Reset(device_->Rate());
      const AudioDevice::Status status = device_->Start(*pump_);
      if (status == AudioDevice::Status::kSounding) return true;
      if (status == AudioDevice::Status::kDone) {
        Settle(device_->Halt());
        return false;
      }
      // The device failed as the sound started: open the default device again, once.
      Reopen();
    }
    return false;
  }

  // The refill figures of Info, from the start of a sound on.
  void WatchStart() {
    started_ms_ = last_refill_ms_ = ClockMs();
    lowest_queued_ms_.store(-1);
    lowest_queued_at_ms_.store(0);
    low_refills_.store(0);
    longest_gap_ms_.store(0);
    longest_gap_at_ms_.store(0);
  }

  void WatchRefill() {
    const double now = ClockMs();
    const double at = now - started_ms_;
    if (now - last_refill_ms_ > longest_gap_ms_.load()) {
      longest_gap_ms_.store(now - last_refill_ms_);
      longest_gap_at_ms_.store(at);
    }
    last_refill_ms_ = now;
    const int frames = device_->QueuedFrames();
    if (frames < 0 || device_->Rate() <= 0) return;
    const double queued = frames * 1000.0 / device_->Rate();
    const double lowest = lowest_queued_ms_.load();
    if (lowest < 0 || queued < lowest) {
      lowest_queued_ms_.store(queued);
      lowest_queued_at_ms_.store(at);
    }
    if (queued < 20) low_refills_.fetch_add(1);
  }

  void Settle(AudioDevice::Status status) {
    if (status == AudioDevice::Status::kFailed) failed_ = true;
  }

  void Reopen() {
    device_.reset();
    failed_ = false;
    if (use_wasapi_) {
      // A fresh enumerator: one made before the audio service restarted may hand out an
      // endpoint that no longer opens.
      if (!wasapi_ || opens_.load() > 0) wasapi_ = WasapiDevices::Create();
      if (wasapi_) device_ = wasapi_->OpenDefault();
      wasapi_tried_at_ = GetTickCount();
    }
    if (!device_ && choice_ != DeviceChoice::kWasapiOnly) device_ = OpenWaveOutDevice();
    kind_.store(device_ ? device_->Kind() : "none");
    period_.store(device_ ? device_->PeriodFrames() : 0);
    rate_.store(device_ ? device_->Rate() : 0);
    if (device_) opens_.fetch_add(1);
    retry_ms_ = device_ ? kFirstRetryMs : std::min(retry_ms_ * 2, kLastRetryMs);
  }

  const DeviceChoice choice_;
  HANDLE cue_event_ = nullptr;
  std::atomic<unsigned> cues_{0};
  std::atomic<AudioSink*> sink_{nullptr};
  std::thread thread_;

  // The output's thread only.
  bool use_wasapi_ = false;  // the system has WASAPI, and the choice allows it
  std::unique_ptr<WasapiDevices> wasapi_;
  std::unique_ptr<AudioDevice> device_;
  std::unique_ptr<FramePump> pump_;
  bool failed_ = false;
  DWORD retry_ms_ = kFirstRetryMs;
  DWORD wasapi_tried_at_ = 0;

  // For Info.
  std::atomic<const char*> kind_{"none"};
  std::atomic<int> opens_{0};
  std::atomic<int> period_{0};
  std::atomic<int> rate_{0};
  double started_ms_ = 0;      // the output's thread only
  double last_refill_ms_ = 0;  // the output's thread only
  std::atomic<double> lowest_queued_ms_{-1};
  std::atomic<double> lowest_queued_at_ms_{0};
  std::atomic<int> low_refills_{0};
  std::atomic<double> longest_gap_ms_{0};
  std::atomic<double> longest_gap_at_ms_{0};
};

}  // namespace

double ClockMs() {
  LARGE_INTEGER now;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void FramePump::Reset(int rate) {
  ended_ = false;
  converted_at_ = converted_count_ = 0;
  rate_ = rate;
  if (rate_ != kPlayerRate) {
    resampler_ = Resampler(kPlayerRate, 2, rate_);
    converted_.resize(resampler_.MaxOutput(kBlock) * 2);
  }
}

AudioSink::Rendered FramePump::Pull(float* out, std::size_t frames) {
  if (rate_ == kPlayerRate) return sink_->Render(out, frames);
  std::size_t done = 0;
  while (done < frames) {
    if (converted_at_ < converted_count_) {
      const std::size_t n = std::min(frames - done, converted_count_ - converted_at_);
      std::copy_n(converted_.data() + 2 * converted_at_, 2 * n, out + 2 * done);
      converted_at_ += n;
      done += n;
      continue;
    }
    if (ended_) break;
    const AudioSink::Rendered r = sink_->Render(in_.data(), kBlock);
    ended_ = !r.more;
    if (r.frames == 0) break;
    converted_count_ = resampler_.Process(in_.data(), r.frames, converted_.data());
    converted_at_ = 0;
  }
  return {done, !(ended_ && converted_at_ == converted_count_)};
}

std::unique_ptr<AudioOutput> CreateAudioOutputUsing(DeviceChoice choice) {
  return std::make_unique<Win32AudioOutput>(choice);
}

OutputInfo DescribeOutput(const AudioOutput& output) {
  const auto* ours = dynamic_cast<const Win32AudioOutput*>(&output);
  return ours ? ours->Info() : OutputInfo{};
}

std::unique_ptr<AudioOutput> CreateAudioOutput() {
  return CreateAudioOutputUsing(DeviceChoice::kAny);
}

}  // namespace sb
