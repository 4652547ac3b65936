// The WASAPI device (platform/win32/audio/wasapi_device.cpp) on a fake endpoint, run under
// wine64: an engine that offers a small period, with a buffer too small or large enough for the
// cushion, and one that offers none (as Wine does). Whatever the engine, the opened stream holds
// 100 ms and a sound's start fills all of it, so that 100 ms play while the output's thread is
// held.
#include <windows.h>
// windows.h first
#include <audioclient.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/audio/audio_device.h"

namespace sb {
namespace {

// What the fake engine offers.
struct Engine {
  bool offers_periods;       // GetSharedModeEnginePeriod succeeds (Wine 8: E_NOTIMPL)
  UINT32 min_period_frames;  // the smallest period it offers; the default is 480 (10 ms)
  UINT32 small_buffer;       // the buffer a stream at a small period gets
};

constexpr int kRate = 48000;
constexpr UINT32 kDefaultPeriod = 480;

// Counts what the fake clients of one endpoint did.
struct Record {
  int activations = 0;
  std::vector<std::string> inits;  // "small <period>" or "default <ms>"
};

class FakeRender;

// A shared-mode client: nothing is consumed, so the padding is all that was written since the
// last Reset.
class FakeClient final : public IAudioClient3 {
 public:
  FakeClient(const Engine& engine, Record& record) : engine_(engine), record_(record) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IAudioClient) ||
        riid == __uuidof(IAudioClient2) || riid == __uuidof(IAudioClient3)) {
      *out = static_cast<IAudioClient3*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME duration,
                                       REFERENCE_TIME, const WAVEFORMATEX*, LPCGUID) override {
    if (buffer_ != 0) return AUDCLNT_E_ALREADY_INITIALIZED;
    record_.inits.push_back("default " + std::to_string(duration / 10000));
    buffer_ = static_cast<UINT32>((duration * kRate + 9999999) / 10000000);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
    *frames = buffer_;
    return buffer_ != 0 ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
  }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
    *frames = queued_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*,
                                              WAVEFORMATEX**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
    auto* f = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    f->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f->nChannels = 2;
    f->nSamplesPerSec = kRate;
    f->wBitsPerSample = 32;
    f->nBlockAlign = 8;
    f->nAvgBytesPerSec = kRate * 8;
    f->cbSize = 0;
    *format = f;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* default_period,
                                            REFERENCE_TIME* min_period) override {
    *default_period = 100000;
    *min_period = 30000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    queued_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE IsOffloadCapable(AUDIO_STREAM_CATEGORY, BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetClientProperties(const AudioClientProperties*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSizeLimits(const WAVEFORMATEX*, BOOL, REFERENCE_TIME*,
                                                REFERENCE_TIME*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSharedModeEnginePeriod(const WAVEFORMATEX*, UINT32* default_frames,
                                                      UINT32* fundamental, UINT32* min_frames,
                                                      UINT32* max_frames) override {
    if (!engine_.offers_periods) return E_NOTIMPL;
    *default_frames = kDefaultPeriod;
    *fundamental = 16;
    *min_frames = engine_.min_period_frames;
    *max_frames = kDefaultPeriod;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentSharedModeEnginePeriod(WAVEFORMATEX**, UINT32*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE InitializeSharedAudioStream(DWORD, UINT32 period, const WAVEFORMATEX*,
                                                        LPCGUID) override {
    if (buffer_ != 0) return AUDCLNT_E_ALREADY_INITIALIZED;
    record_.inits.push_back("small " + std::to_string(period));
    buffer_ = engine_.small_buffer;
    return S_OK;
  }

  // For the render client.
  HRESULT Take(UINT32 frames, BYTE** data) {
    if (queued_ + frames > buffer_) return AUDCLNT_E_BUFFER_TOO_LARGE;
    scratch_.resize(static_cast<std::size_t>(frames) * 8);
    *data = scratch_.data();
    return S_OK;
  }
  void Written(UINT32 frames) { queued_ += frames; }
  UINT32 queued() const { return queued_; }

 private:
  Engine engine_;
  Record& record_;
  std::atomic<ULONG> refs_{1};
  UINT32 buffer_ = 0;
  UINT32 queued_ = 0;
  std::vector<BYTE> scratch_;
};

class FakeRender final : public IAudioRenderClient {
 public:
  explicit FakeRender(FakeClient* client) : client_(client) { client_->AddRef(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IAudioRenderClient)) {
      *out = static_cast<IAudioRenderClient*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      client_->Release();
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override {
    return client_->Take(frames, data);
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD) override {
    client_->Written(frames);
    return S_OK;
  }

 private:
  FakeClient* client_;
  std::atomic<ULONG> refs_{1};
};

ULONG FakeClient::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT FakeClient::GetService(REFIID riid, void** out) {
  if (riid != __uuidof(IAudioRenderClient)) return E_NOINTERFACE;
  *out = static_cast<IAudioRenderClient*>(new FakeRender(this));
  return S_OK;
}

// Hands out a fresh client at each Activate; keeps the last one to look at.
class FakeEndpoint final : public IMMDevice {
 public:
  explicit FakeEndpoint(const Engine& engine) : engine_(engine) {}
  ~FakeEndpoint() {
    if (last_ != nullptr) last_->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IMMDevice)) {
      *out = static_cast<IMMDevice*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }   // lives on the test's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE Activate(REFIID riid, DWORD, PROPVARIANT*, void** out) override {
    if (riid != __uuidof(IAudioClient)) return E_NOINTERFACE;
    ++record.activations;
    if (last_ != nullptr) last_->Release();
    last_ = new FakeClient(engine_, record);
    last_->AddRef();
    *out = static_cast<IAudioClient*>(last_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
  }

  Record record;
  FakeClient* last() const { return last_; }

 private:
  Engine engine_;
  FakeClient* last_ = nullptr;
};

// A tone that goes on for as long as it is asked for.
class EndlessSound : public AudioSink {
 public:
  Rendered Render(float* out, std::size_t frames) override {
    std::fill_n(out, frames * 2, 0.25f);
    return {frames, true};
  }
};

struct Case {
  const char* name;
  Engine engine;
  std::vector<std::string> inits;
  int activations;
  int period_frames;
};

const Case kCases[] = {
    // Wine 8 answers GetSharedModeEnginePeriod with E_NOTIMPL.
    {"no_small_periods", {false, 0, 0}, {"default 100"}, 2, 480},
    {"small_period_with_a_buffer_of_three_periods",
     {true, 128, 384},
     {"small 128", "default 100"},
     2,
     480},
    {"small_period_with_a_buffer_of_100_ms", {true, 128, 4864}, {"small 128"}, 1, 128},
};

class WasapiDeviceTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_P(WasapiDeviceTest, HoldsAndFillsTheCushion) {
  const Case& c = GetParam();
  FakeEndpoint endpoint(c.engine);
  {
    std::unique_ptr<AudioDevice> device = OpenWasapiDevice(&endpoint);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(endpoint.record.inits, c.inits);
    EXPECT_EQ(endpoint.record.activations, c.activations);
    EXPECT_EQ(device->PeriodFrames(), c.period_frames);
    EXPECT_EQ(device->Rate(), kRate);
    EXPECT_GE(device->BufferFrames() * 1000.0 / kRate, 100.0);

    EndlessSound sound;
    FramePump pump(&sound);
    pump.Reset(device->Rate());
    ASSERT_EQ(device->Start(pump), AudioDevice::Status::kSounding);
    // The sound's start fills the whole buffer: 100 ms queued before the first refill.
    EXPECT_EQ(endpoint.last()->queued(), static_cast<UINT32>(device->BufferFrames()));
    EXPECT_GE(endpoint.last()->queued() * 1000.0 / kRate, 100.0);
    // A refill tops it up to full again once the engine has taken some.
    endpoint.last()->Reset();
    endpoint.last()->Written(static_cast<UINT32>(device->BufferFrames() - c.period_frames));
    ASSERT_EQ(device->Feed(pump), AudioDevice::Status::kSounding);
    EXPECT_EQ(endpoint.last()->queued(), static_cast<UINT32>(device->BufferFrames()));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, WasapiDeviceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sb
