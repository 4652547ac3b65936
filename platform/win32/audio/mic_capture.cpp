// The capture waits on the stream's event, and at least every 10 ms takes whatever packets are
// there, so it runs on where an engine's events come late or not at all. A stream that fails
// (the device went away) or delivers nothing for 2 s is closed; the endpoint is then opened again
// every kRoomRetryMs, with a fresh enumerator each time, until it captures again.
// https://learn.microsoft.com/windows/win32/coreaudio/capturing-a-stream
#include "platform/win32/audio/mic_capture.h"

#include <windows.h>
// windows.h first
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "board/player/resampler.h"
#include "platform/win32/audio/audio_device.h"
#include "platform/win32/audio/com_ptr.h"
#include "platform/win32/audio/wave_format.h"

namespace sb {
namespace {

// kBuffer100ns is in the 100-ns units that Initialize takes, and kSilentStreamMs is how long
// Capture may go without a packet before it gives the stream up.
constexpr REFERENCE_TIME kBuffer100ns = 200000;  // 20 ms
constexpr DWORD kPollMs = 10;
constexpr double kSilentStreamMs = 2000;

class WasapiMicCapture : public MicCapture {
 public:
  WasapiMicCapture(std::wstring id, DriftRing& ring, std::shared_ptr<RoomHealth> health, MicTap tap)
      : id_(std::move(id)), ring_(ring), health_(std::move(health)), tap_(std::move(tap)) {
    // The quit event is manual-reset, so once set it stays signalled for every later wait in Run
    // and Capture. Without it no thread starts, and the destructor only marks the microphone idle.
    quit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (quit_ != nullptr) thread_ = std::thread([this] { Run(); });
  }

  ~WasapiMicCapture() override {
    if (thread_.joinable()) {
      SetEvent(quit_);
      thread_.join();
    }
    if (quit_ != nullptr) CloseHandle(quit_);
    // This runs after the join, so no state stored by Run can land after kIdle.
    health_->microphone.store(RoomPartState::kIdle);
  }

  WasapiMicCapture(const WasapiMicCapture&) = delete;
  WasapiMicCapture& operator=(const WasapiMicCapture&) = delete;

 private:
  // One opened stream.
  struct Stream {
    Com<IAudioClient> client;
    Com<IAudioCaptureClient> capture;
    HANDLE event = nullptr;
    SampleKind kind = SampleKind::kOther;
    int channels = 0;
    int rate = 0;
    // The client is stopped before the interfaces are released, and the event is closed last,
    // after the client that signals it has gone.
    ~Stream() {
      if (client) client->Stop();
      capture.Reset();
      client.Reset();
      if (event != nullptr) CloseHandle(event);
    }
  };

  void Run() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    // COM is initialised once for this thread. If that fails, every pass of the loop reports the
    // microphone as missing and waits out the retry.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
      bool present = false;
      {
        // Each pass opens a fresh Stream inside this block, so a failed or stalled stream is
        // stopped and released before the retry wait begins.
        Stream stream;
        if (SUCCEEDED(com) && Open(stream, &present)) {
          health_->microphone.store(RoomPartState::kOk);
          if (Capture(stream)) break;  // asked to quit
          present = true;              // it was there: whether it still is, the next try tells
        } else {
          // Open sets present once the endpoint is found: an endpoint found but unusable is
          // kFailed, and one not found is kMissing.
          health_->microphone.store(present ? RoomPartState::kFailed : RoomPartState::kMissing);
        }
      }
      if (WaitForSingleObject(quit_, kRoomRetryMs) == WAIT_OBJECT_0) break;
    }
    if (SUCCEEDED(com)) CoUninitialize();
  }

  bool Open(Stream& s, bool* present) {
    Com<IMMDeviceEnumerator> enumerator;
    Com<IMMDevice> endpoint;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), enumerator.Out()))) {
      return false;
    }
    DWORD state = 0;
    if (id_.empty()) {
      if (FAILED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, endpoint.Address())))
        return false;
    } else if (FAILED(enumerator->GetDevice(id_.c_str(), endpoint.Address())) ||
               FAILED(endpoint->GetState(&state)) || state != DEVICE_STATE_ACTIVE) {
      return false;
    }
    *present = true;
    if (FAILED(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, s.client.Out())))
      return false;
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(s.client->GetMixFormat(&mix)) || mix == nullptr) return false;
    s.kind = KindOf(*mix);
    s.channels = mix->nChannels;
    s.rate = static_cast<int>(mix->nSamplesPerSec);
    HRESULT init = E_FAIL;
    // Only a mix format that UsableMixFormat accepts is passed to Initialize. Otherwise init stays
    // E_FAIL, and Open fails after the format is freed.
    if (UsableMixFormat(*mix)) {
      init = s.client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                  AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                                  kBuffer100ns, 0, mix, nullptr);
    }
    CoTaskMemFree(mix);
    if (FAILED(init)) return false;
    s.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    UINT32 buffer = 0;
    if (s.event == nullptr || FAILED(s.client->SetEventHandle(s.event)) ||
        FAILED(s.client->GetBufferSize(&buffer)) ||
        FAILED(s.client->GetService(__uuidof(IAudioCaptureClient), s.capture.Out()))) {
      return false;
    }
    // The resampler is built again for each opened stream, from that endpoint's rate to
    // kPlayerRate in two channels, because the rate can differ between opens.
    resampler_ = Resampler(s.rate, 2, kPlayerRate);
    return SUCCEEDED(s.client->Start());
  }

  // Takes the stream's packets until the thread is to quit (true) or the stream fails (false).
  bool Capture(Stream& s) {
    HANDLE events[2] = {quit_, s.event};
    double last_packet_ms = ClockMs();
    for (;;) {
      // Only index 0 (quit_) ends the capture. The stream's event and the 10 ms timeout both go on
      // to drain packets, so an event that never comes delays the capture by at most kPollMs.
      if (WaitForMultipleObjects(2, events, FALSE, kPollMs) == WAIT_OBJECT_0) return true;
      UINT32 next = 0;
      for (;;) {
        // Every queued packet is drained before the next wait. Any failing call returns false, so
        // Run closes the stream and opens it again.
        if (FAILED(s.capture->GetNextPacketSize(&next))) return false;
        if (next == 0) break;
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        if (FAILED(s.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) return false;
        Take(data, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0, s);
        if (FAILED(s.capture->ReleaseBuffer(frames))) return false;
        last_packet_ms = ClockMs();
      }
      // A stream that yields no packet for more than 2 s counts as failed, even while its calls
      // still succeed.
      if (ClockMs() - last_packet_ms > kSilentStreamMs) return false;
    }
  }

  // One packet, as stereo at the player's rate, into the ring.
  void Take(const BYTE* data, UINT32 frames, bool silent, const Stream& s) {
    // The buffers only grow, to fit the largest packet so far: stereo_ takes two floats a frame,
    // and converted_ twice the resampler's most output for that many frames.
    if (stereo_.size() < 2 * static_cast<std::size_t>(frames)) {
      stereo_.resize(2 * static_cast<std::size_t>(frames));
      converted_.resize(2 * resampler_.MaxOutput(frames));
    }
    // A packet flagged silent, or one with no data, becomes zeros, so the ring still gets its
    // frames in step.
    if (silent || data == nullptr) {
      std::fill_n(stereo_.begin(), 2 * static_cast<std::size_t>(frames), 0.0f);
    } else {
      ToStereoFloat(data, frames, s.kind, s.channels, stereo_.data());
    }
    const std::size_t n = resampler_.Process(stereo_.data(), frames, converted_.data());
    if (tap_) tap_(converted_.data(), n);
    ring_.Write(converted_.data(), n);
  }

  const std::wstring id_;
  DriftRing& ring_;
  const std::shared_ptr<RoomHealth> health_;
  const MicTap tap_;
  HANDLE quit_ = nullptr;
  std::thread thread_;
  // The thread's own.
  Resampler resampler_{kPlayerRate, 2, kPlayerRate};
  std::vector<float> stereo_;
  std::vector<float> converted_;
};

}  // namespace

// The capture's thread starts inside the constructor, so the returned object is already capturing
// or retrying, and destroying it stops the thread.
std::unique_ptr<MicCapture> StartMicCapture(const std::wstring& id, DriftRing& ring,
                                            std::shared_ptr<RoomHealth> health, MicTap tap) {
  return std::make_unique<WasapiMicCapture>(id, ring, std::move(health), std::move(tap));
}

}  // namespace sb
