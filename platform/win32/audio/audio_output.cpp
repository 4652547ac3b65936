// The Windows audio output: one thread that owns the device and feeds it. It opens the default
// device at start-up (WASAPI, else waveOut) and keeps it open; while nothing sounds the device is
// stopped and the thread sleeps on its cue event, so an idle player costs nothing.
//
// A cue from the window's thread is an atomic bit plus SetEvent. On a restart the thread drops
// what the device has queued and queues the new sound's first frames at once. When the device
// is closed, reopened, started, fed or halted is decided by OutputStates (output_states.h); this
// file does it with the OS.
//
// The thread is registered with the multimedia class scheduler as "Pro Audio" where avrt.dll
// exists (loaded at run time, so that systems without it still start), else it runs at the
// highest thread priority.
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "base/encoding.h"
#include "board/player/backend.h"
#include "board/player/cue_bits.h"
#include "platform/win32/audio/audio_device.h"
#include "platform/win32/audio/output_states.h"
#include "platform/win32/audio/shared_stream.h"

namespace sb {
namespace {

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

class Win32AudioOutput : public AudioOutput, private DevicePort {
 public:
  // `device`: an endpoint id to play to, through WASAPI only; empty for the default device.
  Win32AudioOutput(DeviceChoice choice, OutputObserver* observer, std::wstring device = {},
                   OutputStates::Options options = {},
                   std::unique_ptr<OutputObserver> owned_observer = nullptr, int queue_ms = 0)
      : choice_(choice),
        owned_observer_(std::move(owned_observer)),
        observer_(owned_observer_ ? owned_observer_.get() : observer),
        device_id_(std::move(device)),
        options_(options),
        queue_ms_(queue_ms) {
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

 private:
  void Run() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
      AudioThreadPriority priority;
      if (choice_ != DeviceChoice::kWaveOutOnly && SUCCEEDED(com)) {
        wasapi_ = WasapiDevices::Create();
        use_wasapi_ = wasapi_ != nullptr;
      }
      Loop();
      device_.reset();
      wasapi_.reset();
    }
    if (SUCCEEDED(com)) CoUninitialize();
  }

  void Loop() {
    OutputStates states(*this, options_);
    states.Open(GetTickCount());
    for (;;) {
      HANDLE events[2] = {cue_event_, device_ ? device_->Event() : nullptr};
      const DWORD count = events[1] != nullptr ? 2 : 1;
      const DWORD woke = WaitForMultipleObjects(count, events, FALSE, states.WaitMs());
      const unsigned cues = cues_.exchange(0);
      if (cues & kCueQuit) return;
      states.Step(woke == WAIT_TIMEOUT, cues, GetTickCount());
    }
  }

  // DevicePort, on the output's thread.
  Opened Reopen() override {
    device_.reset();
    if (use_wasapi_) {
      // A fresh enumerator: one made before the audio service restarted may hand out an
      // endpoint that no longer opens.
      if (!wasapi_ || opened_before_) wasapi_ = WasapiDevices::Create();
      if (wasapi_)
        device_ = device_id_.empty() ? wasapi_->OpenDefault() : wasapi_->OpenById(device_id_);
    }
    const bool preferred = device_ != nullptr;
    if (!device_ && choice_ != DeviceChoice::kWasapiOnly) device_ = OpenWaveOutDevice(device_id_);
    if (observer_) {
      observer_->Opened(device_.get());
      if (!device_ && !device_id_.empty())
        observer_->Missed(wasapi_ && wasapi_->Present(device_id_));
    }
    if (!device_) return Opened::kNone;
    if (queue_ms_ > 0) device_->LimitQueue(static_cast<int>(FramesFor(queue_ms_, device_->Rate())));
    opened_before_ = true;
    return preferred || !use_wasapi_ ? Opened::kPreferred : Opened::kStandIn;
  }

  bool DefaultChanged() const override { return wasapi_ && wasapi_->Changed(); }

  bool HasSound() const override { return sink_.load() != nullptr; }

  DeviceStatus Start() override {
    if (!pump_) pump_ = std::make_unique<FramePump>(sink_.load());
    pump_->Reset(device_->Rate());
    const DeviceStatus status = device_->Start(*pump_);
    if (observer_ && status == DeviceStatus::kSounding) observer_->Started(*device_);
    return status;
  }

  DeviceStatus Feed() override {
    const DeviceStatus status = device_->Feed(*pump_);
    if (observer_) observer_->Refilled(*device_);
    return status;
  }

  DeviceStatus Halt() override { return device_->Halt(); }

  const DeviceChoice choice_;
  const std::unique_ptr<OutputObserver> owned_observer_;
  OutputObserver* const observer_;
  const std::wstring device_id_;
  const OutputStates::Options options_;
  const int queue_ms_;
  HANDLE cue_event_ = nullptr;
  std::atomic<unsigned> cues_{0};
  std::atomic<AudioSink*> sink_{nullptr};
  std::thread thread_;

  // The output's thread only.
  bool use_wasapi_ = false;  // the system has WASAPI, and the choice allows it
  std::unique_ptr<WasapiDevices> wasapi_;
  std::unique_ptr<AudioDevice> device_;
  std::unique_ptr<FramePump> pump_;
  bool opened_before_ = false;  // a device has been opened before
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

std::unique_ptr<AudioOutput> CreateAudioOutputUsing(DeviceChoice choice, OutputObserver* observer) {
  return std::make_unique<Win32AudioOutput>(choice, observer);
}

std::unique_ptr<AudioOutput> CreateEndpointOutput(const std::wstring& id, DeviceChoice choice,
                                                  OutputStates::Options options,
                                                  std::unique_ptr<OutputObserver> observer,
                                                  int queue_ms) {
  if (id.empty()) return nullptr;
  return std::make_unique<Win32AudioOutput>(choice, nullptr, id, options, std::move(observer),
                                            queue_ms);
}

std::unique_ptr<AudioOutput> CreateAudioOutput() {
  return CreateAudioOutputUsing(DeviceChoice::kAny, nullptr);
}

std::unique_ptr<AudioOutput> CreateDeviceAudioOutput(const std::string& device, int rate) {
  // The output renders at the player's one rate; a device of another rate resamples inside.
  if (rate != kPlayerRate || device.empty()) return nullptr;
  const std::u16string id = GbkToUtf16(device);
  return std::make_unique<Win32AudioOutput>(DeviceChoice::kWasapiOnly, nullptr,
                                            std::wstring(id.begin(), id.end()));
}

}  // namespace sb
