// The default output device through WASAPI in shared mode, event-driven: the audio engine sets
// an event once per period and the output's thread tops the buffer up. The stream's period and
// buffer are chosen by OpenSharedStream (shared_stream.h): the smallest period the engine allows
// where its buffer still holds the cushion, else the engine's default period with a buffer of
// the cushion.
// The stream is written in the engine's own mix format (float, or 16, 24 or 32-bit integers;
// the player's two channels go to the first two of the device's).
// https://learn.microsoft.com/windows/win32/coreaudio/wasapi
#include <windows.h>
// windows.h first
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/audio/audio_device.h"
#include "platform/win32/audio/com_ptr.h"
#include "platform/win32/audio/shared_stream.h"
#include "platform/win32/audio/wave_format.h"

namespace sb {
namespace {

// How long a stream runs on once all of a sound is counted as played, before it is stopped:
// longer than the system may still hold the sound's last frames further down (up to three
// periods beyond the stream's count, as Wine's PulseAudio driver does). Stopped at once, they
// would be held back and played before the next sound.
constexpr double kDrainMs = 100;

// Writes `frames` stereo float frames as `channels` channels of `kind`.
void Convert(const float* in, std::size_t frames, SampleKind kind, int channels, BYTE* out) {
  for (std::size_t i = 0; i < frames; ++i) {
    const float left = std::clamp(in[2 * i], -1.0f, 1.0f);
    const float right = std::clamp(in[2 * i + 1], -1.0f, 1.0f);
    for (int c = 0; c < channels; ++c) {
      const float v = channels == 1 ? (left + right) / 2 : c == 0 ? left : c == 1 ? right : 0.0f;
      switch (kind) {
        case SampleKind::kFloat32:
          std::memcpy(out, &v, 4);
          out += 4;
          break;
        case SampleKind::kInt16: {
          const auto s = static_cast<std::int16_t>(std::lrint(v * 32767.0f));
          std::memcpy(out, &s, 2);
          out += 2;
          break;
        }
        case SampleKind::kInt24: {
          const auto s = static_cast<std::int32_t>(std::lrint(v * 8388607.0f));
          out[0] = static_cast<BYTE>(s);
          out[1] = static_cast<BYTE>(s >> 8);
          out[2] = static_cast<BYTE>(s >> 16);
          out += 3;
          break;
        }
        case SampleKind::kInt32: {
          const auto s =
              static_cast<std::int32_t>(std::lrint(static_cast<double>(v) * 2147483647.0));
          std::memcpy(out, &s, 4);
          out += 4;
          break;
        }
        case SampleKind::kOther:
          break;
      }
    }
  }
}

// The stream's opening calls on one endpoint's client. `client` ends up holding the client whose
// stream was opened.
class StreamClient : public SharedStreamClient {
 public:
  StreamClient(IMMDevice* endpoint, const WAVEFORMATEX& format, int rate, Com<IAudioClient>& client)
      : endpoint_(endpoint), format_(format), rate_(rate), client_(client) {}

  bool Periods(EnginePeriods* periods) override {
    if (FAILED(client_->QueryInterface(__uuidof(IAudioClient3), client3_.Out()))) return false;
    return SUCCEEDED(client3_->GetSharedModeEnginePeriod(
        &format_, &periods->default_frames, &periods->fundamental_frames, &periods->min_frames,
        &periods->max_frames));
  }

  std::uint32_t OpenAtPeriod(std::uint32_t period_frames) override {
    UINT32 buffer = 0;
    if (!client3_ ||
        FAILED(client3_->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                                     period_frames, &format_, nullptr)) ||
        FAILED(client_->GetBufferSize(&buffer))) {
      return 0;
    }
    return buffer;
  }

  std::uint32_t OpenAtDefaultPeriod(std::int64_t buffer_100ns,
                                    std::uint32_t* period_frames) override {
    client3_.Reset();
    // A client of its own: one that was initialised, or failed to be, takes no second
    // Initialize, and one asked for the engine's periods may be left unusable by the question.
    if (FAILED(endpoint_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.Out()))) {
      return 0;
    }
    UINT32 buffer = 0;
    if (FAILED(
            client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                                buffer_100ns, 0, &format_, nullptr)) ||
        FAILED(client_->GetBufferSize(&buffer))) {
      return 0;
    }
    REFERENCE_TIME default_period = 0;
    REFERENCE_TIME min_period = 0;
    *period_frames = 0;
    if (SUCCEEDED(client_->GetDevicePeriod(&default_period, &min_period))) {
      *period_frames = static_cast<std::uint32_t>(default_period * rate_ / 10000000);
    }
    return buffer;
  }

 private:
  IMMDevice* endpoint_;
  const WAVEFORMATEX& format_;
  int rate_;
  Com<IAudioClient>& client_;
  Com<IAudioClient3> client3_;
};

class WasapiDevice : public AudioDevice {
 public:
  static std::unique_ptr<AudioDevice> Open(IMMDevice* endpoint) {
    std::unique_ptr<WasapiDevice> d(new WasapiDevice());
    return d->Init(endpoint) ? std::move(d) : nullptr;
  }

  ~WasapiDevice() override {
    if (client_) client_->Stop();
    render_.Reset();
    client_.Reset();
    if (event_ != nullptr) CloseHandle(event_);
  }

  const char* Kind() const override { return "wasapi"; }
  int Rate() const override { return rate_; }
  int PeriodFrames() const override { return static_cast<int>(period_frames_); }
  int BufferFrames() const override { return static_cast<int>(buffer_frames_); }
  HANDLE Event() const override { return event_; }

  Status Start(FramePump& pump) override {
    if (Halt() == Status::kFailed) return Status::kFailed;
    ended_ = false;
    const Status status = Write(pump, limit_frames_);
    if (status != Status::kSounding) return status;
    if (FAILED(client_->Start())) return Status::kFailed;
    running_ = true;
    played_out_ = false;
    return Status::kSounding;
  }

  int QueuedFrames() const override { return queued_; }

  Status Feed(FramePump& pump) override {
    UINT32 padding = 0;
    if (FAILED(client_->GetCurrentPadding(&padding))) return Status::kFailed;
    // Once the sound has ended the queue only drains: that is no shortfall.
    queued_ = ended_ ? -1 : static_cast<int>(padding);
    if (ended_) {
      // Counted as played is not yet heard everywhere: the stream runs on a while before it
      // stops, so that the sound's last frames are played out rather than held back.
      if (padding != 0) return Status::kSounding;
      const double now = ClockMs();
      if (drained_from_ms_ < 0) drained_from_ms_ = now;
      played_out_ = now - drained_from_ms_ >= kDrainMs;
      return played_out_ ? Status::kDone : Status::kSounding;
    }
    return Write(pump, limit_frames_ - std::min(padding, limit_frames_));
  }

  void LimitQueue(int frames) override {
    const UINT32 asked = static_cast<UINT32>(std::max(frames, 0));
    limit_frames_ = std::min(std::max(asked, 2 * period_frames_), buffer_frames_);
  }

  Status Halt() override {
    // Reset drops what the stream still counts as queued, and with it whatever the system holds
    // further down. With nothing counted while the last sound's end may still be held there,
    // some systems drop nothing, and the next sound would queue behind that end: one silent
    // frame makes Reset drop all of it.
    const bool may_hold = running_ && !played_out_;
    running_ = false;
    if (FAILED(client_->Stop())) return Status::kFailed;
    UINT32 padding = 0;
    BYTE* data = nullptr;
    if (may_hold && SUCCEEDED(client_->GetCurrentPadding(&padding)) && padding == 0 &&
        SUCCEEDED(render_->GetBuffer(1, &data))) {
      render_->ReleaseBuffer(1, AUDCLNT_BUFFERFLAGS_SILENT);
    }
    if (FAILED(client_->Reset())) return Status::kFailed;
    return Status::kDone;
  }

 private:
  WasapiDevice() = default;

  bool Init(IMMDevice* endpoint) {
    Com<IAudioClient> client;
    if (FAILED(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.Out()))) {
      return false;
    }
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(client->GetMixFormat(&mix)) || mix == nullptr) return false;
    format_.assign(reinterpret_cast<const BYTE*>(mix),
                   reinterpret_cast<const BYTE*>(mix) + sizeof(WAVEFORMATEX) + mix->cbSize);
    CoTaskMemFree(mix);
    const WAVEFORMATEX& f = *reinterpret_cast<const WAVEFORMATEX*>(format_.data());
    kind_ = KindOf(f);
    channels_ = f.nChannels;
    rate_ = static_cast<int>(f.nSamplesPerSec);
    if (!UsableMixFormat(f)) return false;
    StreamClient opener(endpoint, f, rate_, client);
    const SharedStream stream = OpenSharedStream(opener, rate_);
    if (!stream.opened) return false;
    period_frames_ = stream.period_frames;
    buffer_frames_ = stream.buffer_frames;
    limit_frames_ = buffer_frames_;
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event_ == nullptr || FAILED(client->SetEventHandle(event_)) ||
        FAILED(client->GetService(__uuidof(IAudioRenderClient), render_.Out()))) {
      return false;
    }
    scratch_.resize(static_cast<std::size_t>(buffer_frames_) * 2);
    client_.Swap(client);
    // Started and stopped at once, with nothing queued: nothing sounds, and the system makes
    // whatever a running stream needs (Wine: the thread that moves the buffer on to the sound
    // server) now, at open, and not as the first sound starts, where making it may hold back
    // that sound's first frames.
    if (SUCCEEDED(client_->Start())) {
      client_->Stop();
      client_->Reset();
    }
    return true;
  }

  // Queues up to `frames` frames of the pump's sound.
  Status Write(FramePump& pump, UINT32 frames) {
    if (frames == 0) return Status::kSounding;
    BYTE* data = nullptr;
    if (FAILED(render_->GetBuffer(frames, &data))) return Status::kFailed;
    const AudioSink::Rendered r = pump.Pull(scratch_.data(), frames);
    if (!r.more) {
      ended_ = true;
      drained_from_ms_ = -1;
    }
    Convert(scratch_.data(), r.frames, kind_, channels_, data);
    if (FAILED(render_->ReleaseBuffer(static_cast<UINT32>(r.frames), 0))) return Status::kFailed;
    return Status::kSounding;
  }

  Com<IAudioClient> client_;
  Com<IAudioRenderClient> render_;
  HANDLE event_ = nullptr;
  std::vector<BYTE> format_;
  SampleKind kind_ = SampleKind::kOther;
  int channels_ = 0;
  int rate_ = 0;
  UINT32 buffer_frames_ = 0;
  UINT32 limit_frames_ = 0;  // the most kept queued: the buffer, or less (LimitQueue)
  UINT32 period_frames_ = 0;
  std::vector<float> scratch_;
  bool running_ = false;         // started, and not stopped since
  bool ended_ = false;           // the sound's last frame is queued
  double drained_from_ms_ = -1;  // when, after it, nothing was counted as queued any more
  bool played_out_ = false;      // and the stream has run on for kDrainMs since
  int queued_ = -1;
};

// Notes a change of the default output device, or the loss of the device in use. The audio
// service calls it on threads of its own.
class DeviceWatch : public IMMNotificationClient {
 public:
  void Follow(const wchar_t* id) {
    std::lock_guard lock(mu_);
    current_ = id != nullptr ? id : L"";
    changed_.store(false);
  }
  bool Changed() const { return changed_.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IMMNotificationClient)) {
      *object = static_cast<IMMNotificationClient*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by WasapiDevices, which outlives its registration: the count is kept for form only.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }

  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    if (flow == eRender && role == eConsole) changed_.store(true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override {
    if (state != DEVICE_STATE_ACTIVE && IsCurrent(id)) changed_.store(true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override {
    if (IsCurrent(id)) changed_.store(true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
    return S_OK;
  }

 private:
  bool IsCurrent(LPCWSTR id) {
    std::lock_guard lock(mu_);
    return id != nullptr && current_ == id;
  }

  std::mutex mu_;
  std::wstring current_;
  std::atomic<bool> changed_{false};
  std::atomic<long> refs_{1};
};

class SystemDevices : public WasapiDevices {
 public:
  bool Init() {
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), enumerator_.Out()))) {
      return false;
    }
    watching_ = SUCCEEDED(enumerator_->RegisterEndpointNotificationCallback(&watch_));
    return true;
  }

  ~SystemDevices() override {
    if (watching_) enumerator_->UnregisterEndpointNotificationCallback(&watch_);
  }

  std::unique_ptr<AudioDevice> OpenDefault() override {
    Com<IMMDevice> endpoint;
    if (FAILED(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, endpoint.Address()))) {
      watch_.Follow(nullptr);
      return nullptr;
    }
    LPWSTR id = nullptr;
    if (SUCCEEDED(endpoint->GetId(&id))) {
      watch_.Follow(id);
      CoTaskMemFree(id);
    } else {
      watch_.Follow(nullptr);
    }
    return OpenWasapiDevice(endpoint.get());
  }

  std::unique_ptr<AudioDevice> OpenById(const std::wstring& id) override {
    Com<IMMDevice> endpoint;
    DWORD state = 0;
    if (FAILED(enumerator_->GetDevice(id.c_str(), endpoint.Address())) ||
        FAILED(endpoint->GetState(&state)) || state != DEVICE_STATE_ACTIVE) {
      watch_.Follow(nullptr);
      return nullptr;
    }
    watch_.Follow(id.c_str());
    return OpenWasapiDevice(endpoint.get());
  }

  bool Changed() const override { return watch_.Changed(); }

  bool Present(const std::wstring& id) override {
    Com<IMMDevice> endpoint;
    DWORD state = 0;
    return SUCCEEDED(enumerator_->GetDevice(id.c_str(), endpoint.Address())) &&
           SUCCEEDED(endpoint->GetState(&state)) && state == DEVICE_STATE_ACTIVE;
  }

 private:
  DeviceWatch watch_;
  Com<IMMDeviceEnumerator> enumerator_;
  bool watching_ = false;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenWasapiDevice(IMMDevice* endpoint) {
  return WasapiDevice::Open(endpoint);
}

std::vector<RenderDevice> ActiveRenderDevices() {
  return ActiveEndpoints(false);
}

std::vector<RenderDevice> ActiveEndpoints(bool capture) {
  // PKEY_Device_FriendlyName.
  constexpr PROPERTYKEY kFriendlyName = {
      {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
  std::vector<RenderDevice> devices;
  Com<IMMDeviceEnumerator> enumerator;
  Com<IMMDeviceCollection> all;
  UINT count = 0;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator), enumerator.Out())) ||
      FAILED(enumerator->EnumAudioEndpoints(capture ? eCapture : eRender, DEVICE_STATE_ACTIVE,
                                            all.Address())) ||
      FAILED(all->GetCount(&count))) {
    return devices;
  }
  for (UINT i = 0; i < count; ++i) {
    Com<IMMDevice> endpoint;
    LPWSTR id = nullptr;
    if (FAILED(all->Item(i, endpoint.Address())) || FAILED(endpoint->GetId(&id))) continue;
    RenderDevice device{id, L""};
    CoTaskMemFree(id);
    Com<IPropertyStore> properties;
    if (SUCCEEDED(endpoint->OpenPropertyStore(STGM_READ, properties.Address()))) {
      PROPVARIANT name;
      PropVariantInit(&name);
      if (SUCCEEDED(properties->GetValue(kFriendlyName, &name)) && name.vt == VT_LPWSTR) {
        device.name = name.pwszVal;
      }
      PropVariantClear(&name);
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

std::unique_ptr<WasapiDevices> WasapiDevices::Create() {
  auto devices = std::make_unique<SystemDevices>();
  if (!devices->Init()) return nullptr;
  return devices;
}

}  // namespace sb
