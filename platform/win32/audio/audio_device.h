// The pieces of the Windows audio output: the device it plays through (WASAPI on Vista and
// later, waveOut before that or when WASAPI cannot start) and what the output's thread pulls the
// player's frames through. Only the output's thread uses them, one device at a time.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "board/player/audio_io.h"
#include "board/player/resampler.h"
#include "platform/win32/audio/output_states.h"

struct IMMDevice;

namespace sb {

// The rate the player renders at, whatever the device's rate.
inline constexpr int kPlayerRate = 44100;

// The performance counter, in milliseconds.
double ClockMs();

// The player's stereo frames at a device's rate: passed through when the rates agree, else
// converted a small block at a time.
class FramePump {
 public:
  explicit FramePump(AudioSink* sink) : sink_(sink) {}
  // Starts a new sound for a device running at `rate`.
  void Reset(int rate);
  // Writes up to `frames` stereo frames to `out`. `more` is false once the sound has ended and
  // every frame of it has been handed out.
  AudioSink::Rendered Pull(float* out, std::size_t frames);

 private:
  static constexpr std::size_t kBlock = 256;  // player frames per step when converting
  AudioSink* sink_;
  int rate_ = kPlayerRate;
  Resampler resampler_{kPlayerRate, 2, kPlayerRate};
  std::vector<float> in_ = std::vector<float>(kBlock * 2);
  std::vector<float> converted_;
  std::size_t converted_at_ = 0;
  std::size_t converted_count_ = 0;
  bool ended_ = false;
};

// One opened output device.
class AudioDevice {
 public:
  using Status = DeviceStatus;  // kSounding: call Feed when Event is set
  virtual ~AudioDevice() = default;
  virtual const char* Kind() const = 0;  // "wasapi" or "waveout"
  virtual int Rate() const = 0;
  virtual int PeriodFrames() const = 0;  // the refill step
  virtual int BufferFrames() const = 0;  // the most it holds queued
  // Set by the device when it can take more frames.
  virtual HANDLE Event() const = 0;
  // Drops whatever is queued and starts the pump's sound: its first frames are queued at once.
  virtual Status Start(FramePump& pump) = 0;
  // Tops the device's queue up from the pump.
  virtual Status Feed(FramePump& pump) = 0;
  // Drops whatever is queued and goes quiet; the device then asks for nothing.
  virtual Status Halt() = 0;
  // The frames the device still had queued when the last Feed began, or -1 when it does not
  // tell or the sound had already ended there.
  virtual int QueuedFrames() const { return -1; }
  // Keeps at most about `frames` queued from now on, instead of the whole buffer: for a stream
  // that never ends (a microphone), whose every frame waits behind what is queued. Never less
  // than two periods. A device that cannot (waveOut) keeps its own.
  virtual void LimitQueue(int frames) { (void)frames; }
};

// The system's audio devices through WASAPI (the MMDevice API). Needs COM initialised on the
// calling thread; Create returns nullptr where the API does not exist (before Vista).
class WasapiDevices {
 public:
  static std::unique_ptr<WasapiDevices> Create();
  virtual ~WasapiDevices() = default;
  // The default output device in shared mode, event-driven; nullptr when it cannot be opened.
  virtual std::unique_ptr<AudioDevice> OpenDefault() = 0;
  // The output device of that endpoint id, the same way; nullptr when it is not there (or not
  // active) or cannot be opened.
  virtual std::unique_ptr<AudioDevice> OpenById(const std::wstring& id) = 0;
  // True once the default output device has changed, or the device opened last has gone, since
  // that device was opened.
  virtual bool Changed() const = 0;
  // Whether the endpoint of that id is there and active (it may still fail to open).
  virtual bool Present(const std::wstring& id) = 0;
};

// One endpoint's device through WASAPI in shared mode, event-driven, with the period and buffer
// that OpenSharedStream (shared_stream.h) chooses; nullptr when it cannot be opened. Needs COM
// initialised on the calling thread.
std::unique_ptr<AudioDevice> OpenWasapiDevice(IMMDevice* endpoint);

// An output device that is there now: its endpoint id and its name for people.
struct RenderDevice {
  std::wstring id;
  std::wstring name;
};
// The active output devices, in the system's order; none without the audio service. Needs COM
// initialised on the calling thread.
std::vector<RenderDevice> ActiveRenderDevices();
// The active output (or with `capture`, input) endpoints, the same way.
std::vector<RenderDevice> ActiveEndpoints(bool capture);

// The default device through waveOut (the wave mapper); nullptr when it cannot be opened. With
// an endpoint id, the waveOut device of that endpoint instead, and nullptr where waveOut has none.
std::unique_ptr<AudioDevice> OpenWaveOutDevice(const std::wstring& endpoint_id = {});

// Which devices the output may use. The program uses kAny; checks force one kind.
enum class DeviceChoice { kAny, kWasapiOnly, kWaveOutOnly };

// What a check or a benchmark may watch of the output. Called on the output's thread, so an
// observer keeps what it notes for other threads itself. The program watches nothing.
class OutputObserver {
 public:
  virtual ~OutputObserver() = default;
  // The default device was opened afresh; nullptr when none could be.
  virtual void Opened(const AudioDevice* device) = 0;
  // A sound has started on the device: its first frames are queued.
  virtual void Started(const AudioDevice& device) = 0;
  // The device was topped up; its QueuedFrames tell what it still held.
  virtual void Refilled(const AudioDevice& device) = 0;
  // An output to one endpoint could not open it: `present` when the endpoint is there (it failed
  // to open), else it is missing. Called after Opened(nullptr).
  virtual void Missed(bool present) { (void)present; }
};

// The output with a choice of devices. With kAny it plays through WASAPI where it can be opened
// and through waveOut otherwise. `observer`, when not null, must outlive the output.
std::unique_ptr<AudioOutput> CreateAudioOutputUsing(DeviceChoice choice, OutputObserver* observer);

// The output to one endpoint (by its id), for the room: it never plays to another device. With
// kAny, waveOut's device of that endpoint stands in where WASAPI cannot open it. `options` may
// keep it sounding (OutputStates); `observer`, when not null, lives as long as the output.
// `queue_ms`, when not 0, is the most each device keeps queued (AudioDevice::LimitQueue).
std::unique_ptr<AudioOutput> CreateEndpointOutput(const std::wstring& id, DeviceChoice choice,
                                                  OutputStates::Options options,
                                                  std::unique_ptr<OutputObserver> observer,
                                                  int queue_ms = 0);

}  // namespace sb
