// One waveOut device, opened at start-up and kept open, fed from its own thread. While nothing
// sounds no buffer is queued, so the device and the thread are idle (the thread sleeps on an
// event). A cue from the window's thread is an atomic bit plus SetEvent; the thread then resets
// the device (dropping what is queued) and queues the new sound's first buffers at once.
// waveOut: https://learn.microsoft.com/windows/win32/multimedia/waveform-audio
#include <windows.h>
// windows.h first
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "board/player/backend.h"
#include "board/player/cue_bits.h"

namespace sb {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kBufferFrames = 441;  // 10 ms
constexpr std::size_t kBuffers = 4;         // up to 40 ms queued while sounding

class WaveOutOutput : public AudioOutput {
 public:
  WaveOutOutput() {
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event_ == nullptr) return;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kChannels;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = kChannels * 2;
    format.nAvgBytesPerSec = kRate * format.nBlockAlign;
    // CALLBACK_EVENT: the device sets the event when a buffer is done; no code of ours runs on
    // the driver's thread.
    if (waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(event_), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
      device_ = nullptr;
      return;
    }
    for (std::size_t i = 0; i < kBuffers; ++i) {
      pcm_[i].resize(kBufferFrames * kChannels);
      WAVEHDR& h = headers_[i];
      h = WAVEHDR{};
      h.lpData = reinterpret_cast<LPSTR>(pcm_[i].data());
      h.dwBufferLength = static_cast<DWORD>(pcm_[i].size() * sizeof(std::int16_t));
      waveOutPrepareHeader(device_, &h, sizeof h);
      h.dwFlags |= WHDR_DONE;  // free to fill
    }
    thread_ = std::thread([this] { Run(); });
  }

  ~WaveOutOutput() override {
    if (thread_.joinable()) {
      cues_.fetch_or(kCueQuit);
      SetEvent(event_);
      thread_.join();
    }
    if (device_ != nullptr) {
      waveOutReset(device_);
      for (WAVEHDR& h : headers_) waveOutUnprepareHeader(device_, &h, sizeof h);
      waveOutClose(device_);
    }
    if (event_ != nullptr) CloseHandle(event_);
  }

  void Attach(AudioSink* sink) override { sink_.store(sink); }
  int SampleRate() const override { return kRate; }
  void Signal(Cue cue) override {
    if (event_ == nullptr || device_ == nullptr) return;
    cues_.fetch_or(CueBit(cue));
    SetEvent(event_);
  }

 private:
  void Run() {
    for (;;) {
      WaitForSingleObject(event_, INFINITE);
      const unsigned cues = cues_.exchange(0);
      if (cues & kCueQuit) return;
      if (cues & (kCueRestart | kCueStop)) {
        waveOutReset(device_);  // every queued buffer comes back marked done
        sounding_ = (cues & kCueRestart) != 0;
      }
      if (sounding_) Refill();
    }
  }

  void Refill() {
    AudioSink* sink = sink_.load();
    if (sink == nullptr) return;
    for (std::size_t i = 0; i < kBuffers && sounding_; ++i) {
      WAVEHDR& h = headers_[i];
      if ((h.dwFlags & WHDR_DONE) == 0) continue;  // still queued
      const AudioSink::Rendered r = sink->Render(scratch_.data(), kBufferFrames);
      std::size_t frames = r.frames;
      if (r.more) {
        std::fill(scratch_.begin() + static_cast<std::ptrdiff_t>(frames * kChannels),
                  scratch_.end(), 0.0f);
        frames = kBufferFrames;
      } else {
        sounding_ = false;
      }
      if (frames == 0) break;
      for (std::size_t s = 0; s < frames * kChannels; ++s) {
        pcm_[i][s] =
            static_cast<std::int16_t>(std::lrint(std::clamp(scratch_[s], -1.0f, 1.0f) * 32767.0f));
      }
      h.dwBufferLength = static_cast<DWORD>(frames * kChannels * sizeof(std::int16_t));
      h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      if (waveOutWrite(device_, &h, sizeof h) != MMSYSERR_NOERROR) h.dwFlags |= WHDR_DONE;
    }
  }

  HANDLE event_ = nullptr;
  HWAVEOUT device_ = nullptr;
  std::array<WAVEHDR, kBuffers> headers_{};
  std::array<std::vector<std::int16_t>, kBuffers> pcm_;
  std::array<float, kBufferFrames * kChannels> scratch_{};
  std::thread thread_;
  std::atomic<unsigned> cues_{0};
  std::atomic<AudioSink*> sink_{nullptr};
  bool sounding_ = false;  // the device thread only
};

}  // namespace

std::unique_ptr<AudioOutput> CreateAudioOutput() {
  return std::make_unique<WaveOutOutput>();
}

}  // namespace sb
