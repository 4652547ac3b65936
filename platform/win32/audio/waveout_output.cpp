// The default device through waveOut (the wave mapper), for systems without WASAPI, or the waveOut
// device of one endpoint where WASAPI cannot open it (waveOut tells each device's endpoint id,
// DRV_QUERYFUNCTIONINSTANCEID, from Vista on): a few short 16-bit buffers, the device setting an
// event (CALLBACK_EVENT) as each one comes back, so that no code of ours runs on the driver's
// thread. waveOut: https://learn.microsoft.com/windows/win32/multimedia/waveform-audio
#include <windows.h>
// windows.h first
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/win32/audio/audio_device.h"

namespace sb {
namespace {

constexpr int kChannels = 2;
constexpr std::size_t kBufferFrames = 441;  // 10 ms
constexpr std::size_t kBuffers = 4;         // up to 40 ms queued while sounding
// Queued when the player has nothing ready and nothing else is queued, so that the device keeps
// coming back for more.
constexpr std::size_t kUnderrunFrames = kBufferFrames / 4;

// mmddk.h: a waveOut device's endpoint id, and the size of it in bytes.
constexpr UINT kQueryInstanceId = DRV_RESERVED + 17;
constexpr UINT kQueryInstanceIdSize = DRV_RESERVED + 18;

// The waveOut device of the endpoint with that id, or -1 where there is none.
int WaveOutDeviceOf(const std::wstring& endpoint_id) {
  const UINT count = waveOutGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    const auto device = reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(i));
    ULONG bytes = 0;
    if (waveOutMessage(device, kQueryInstanceIdSize, reinterpret_cast<DWORD_PTR>(&bytes), 0) !=
            MMSYSERR_NOERROR ||
        bytes < sizeof(wchar_t) || bytes > 4096) {
      continue;
    }
    std::wstring id(bytes / sizeof(wchar_t), L'\0');
    if (waveOutMessage(device, kQueryInstanceId, reinterpret_cast<DWORD_PTR>(id.data()), bytes) !=
        MMSYSERR_NOERROR) {
      continue;
    }
    id.resize(wcsnlen(id.c_str(), id.size()));
    if (id == endpoint_id) return static_cast<int>(i);
  }
  return -1;
}

class WaveOutDevice : public AudioDevice {
 public:
  static std::unique_ptr<AudioDevice> Open(UINT id) {
    std::unique_ptr<WaveOutDevice> d(new WaveOutDevice());
    return d->Init(id) ? std::move(d) : nullptr;
  }

  ~WaveOutDevice() override {
    if (device_ != nullptr) {
      waveOutReset(device_);
      for (std::size_t i = 0; i < kBuffers; ++i) {
        if (prepared_[i]) waveOutUnprepareHeader(device_, &headers_[i], sizeof headers_[i]);
      }
      waveOutClose(device_);
    }
    if (event_ != nullptr) CloseHandle(event_);
  }

  const char* Kind() const override { return "waveout"; }
  int Rate() const override { return kPlayerRate; }
  int PeriodFrames() const override { return static_cast<int>(kBufferFrames); }
  int BufferFrames() const override { return static_cast<int>(kBufferFrames * kBuffers); }
  HANDLE Event() const override { return event_; }

  Status Start(FramePump& pump) override {
    if (Halt() == Status::kFailed) return Status::kFailed;
    ended_ = false;
    return Feed(pump);
  }

  Status Feed(FramePump& pump) override {
    for (WAVEHDR& h : headers_) {
      if (ended_) break;
      if ((h.dwFlags & WHDR_DONE) == 0) continue;  // still queued
      const AudioSink::Rendered r = pump.Pull(scratch_.data(), kBufferFrames);
      std::size_t frames = r.frames;
      if (!r.more) ended_ = true;
      if (frames == 0) {
        if (ended_ || Queued() > 0) break;
        std::fill_n(scratch_.begin(), kUnderrunFrames * kChannels, 0.0f);
        frames = kUnderrunFrames;
      }
      auto* pcm = reinterpret_cast<std::int16_t*>(h.lpData);
      for (std::size_t s = 0; s < frames * kChannels; ++s) {
        pcm[s] =
            static_cast<std::int16_t>(std::lrint(std::clamp(scratch_[s], -1.0f, 1.0f) * 32767.0f));
      }
      h.dwBufferLength = static_cast<DWORD>(frames * kChannels * sizeof(std::int16_t));
      h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      if (waveOutWrite(device_, &h, sizeof h) != MMSYSERR_NOERROR) {
        h.dwFlags |= WHDR_DONE;
        return Status::kFailed;
      }
      if (frames < kBufferFrames) break;  // the player has no more ready now
    }
    return ended_ && Queued() == 0 ? Status::kDone : Status::kSounding;
  }

  Status Halt() override {
    // Every queued buffer comes back marked done.
    return waveOutReset(device_) == MMSYSERR_NOERROR ? Status::kDone : Status::kFailed;
  }

 private:
  WaveOutDevice() = default;

  bool Init(UINT id) {
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event_ == nullptr) return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kChannels;
    format.nSamplesPerSec = kPlayerRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = kChannels * 2;
    format.nAvgBytesPerSec = kPlayerRate * format.nBlockAlign;
    if (waveOutOpen(&device_, id, &format, reinterpret_cast<DWORD_PTR>(event_), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
      device_ = nullptr;
      return false;
    }
    for (std::size_t i = 0; i < kBuffers; ++i) {
      pcm_[i].resize(kBufferFrames * kChannels);
      WAVEHDR& h = headers_[i];
      h = WAVEHDR{};
      h.lpData = reinterpret_cast<LPSTR>(pcm_[i].data());
      h.dwBufferLength = static_cast<DWORD>(pcm_[i].size() * sizeof(std::int16_t));
      if (waveOutPrepareHeader(device_, &h, sizeof h) != MMSYSERR_NOERROR) return false;
      prepared_[i] = true;
      h.dwFlags |= WHDR_DONE;  // free to fill
    }
    return true;
  }

  std::size_t Queued() const {
    return static_cast<std::size_t>(std::count_if(
        headers_.begin(), headers_.end(), [](auto& h) { return (h.dwFlags & WHDR_DONE) == 0; }));
  }

  HANDLE event_ = nullptr;
  HWAVEOUT device_ = nullptr;
  std::array<WAVEHDR, kBuffers> headers_{};
  std::array<bool, kBuffers> prepared_{};
  std::array<std::vector<std::int16_t>, kBuffers> pcm_;
  std::array<float, kBufferFrames * kChannels> scratch_{};
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenWaveOutDevice(const std::wstring& endpoint_id) {
  if (endpoint_id.empty()) return WaveOutDevice::Open(WAVE_MAPPER);
  const int device = WaveOutDeviceOf(endpoint_id);
  if (device < 0) return nullptr;
  return WaveOutDevice::Open(static_cast<UINT>(device));
}

}  // namespace sb
