// The states of the Windows output's device and every move between them, apart from the OS: the
// output's thread tells the machine what woke it and waits as long as the machine says; the
// machine works the device through a DevicePort. Plain C++, so that its moves are tested without
// a device (tests/win32/output_states_test.cpp).
//
//   closed    no device: none at start-up, or none opened after the last one failed. The
//             default device is tried again on each play and after a wait: twice the wait
//             before (from 250 ms, so 500 ms after the first miss), at most 8 s.
//   quiet     a device is open and stopped; the thread waits for a cue.
//   sounding  the device plays a sound and is topped up at each of its events. A device that
//             asks for nothing for 1.5 s has stopped taking frames: it counts as failed.
//   failed    the device reported a failure; it is reopened after a wait (250 ms) or on the
//             next play.
//
// A play (restart) first reopens the default device when there is none, when the device failed,
// when the system's default device changed, or when the device stands in for the preferred kind
// (waveOut where WASAPI exists but could not be opened) and the preferred kind was last tried
// more than 10 s ago. A device that fails as the sound starts is reopened at once, twice at most.
// A stop, and a sound played out, halt the device; a halt that fails leaves it failed.
//
// An output that keeps sounding (a room output with a microphone mixed in, which has no play to
// wake it) starts the sound as soon as a device opens after a wait, so it comes back by itself
// once its device returns. Its longest wait between tries can be shorter than 8 s.
#pragma once

#include <cstdint>

namespace sb {

// What a device said of the sound it plays.
enum class DeviceStatus {
  kSounding,  // the sound goes on: top the device up at its next event
  kDone,      // the sound has ended and the device has played all of it
  kFailed,    // the device reported that it is gone or failing
};

// The device as the state machine works it. Only the output's thread calls it.
class DevicePort {
 public:
  enum class Opened {
    kNone,       // no device could be opened
    kPreferred,  // the preferred kind of device
    kStandIn,    // another kind, standing in for a preferred one that exists but did not open
  };
  virtual ~DevicePort() = default;
  // Closes the device in use, if any, and opens the system's default device.
  virtual Opened Reopen() = 0;
  // True once the system's default device has changed, or the device in use has gone.
  virtual bool DefaultChanged() const = 0;
  // True when the player is attached, so that there is a sound to start.
  virtual bool HasSound() const = 0;
  // Drops what the device has queued and starts the player's sound on it.
  virtual DeviceStatus Start() = 0;
  // Tops the device up.
  virtual DeviceStatus Feed() = 0;
  // Drops what the device has queued and stops it.
  virtual DeviceStatus Halt() = 0;
};

class OutputStates {
 public:
  enum class State { kClosed, kQuiet, kSounding, kFailed };

  static constexpr std::uint32_t kForever = 0xFFFFFFFFu;  // INFINITE
  static constexpr std::uint32_t kStallMs = 1500;
  static constexpr std::uint32_t kFirstRetryMs = 250;
  static constexpr std::uint32_t kLastRetryMs = 8000;
  static constexpr std::uint32_t kPreferredRetryMs = 10000;

  struct Options {
    bool keep_sounding = false;  // start the sound whenever a device opens after a wait
    std::uint32_t last_retry_ms = kLastRetryMs;  // the longest wait between tries, >= 500
  };

  explicit OutputStates(DevicePort& port) : port_(port) {}
  OutputStates(DevicePort& port, Options options) : port_(port), options_(options) {}
  OutputStates(const OutputStates&) = delete;
  OutputStates& operator=(const OutputStates&) = delete;

  // Opens the default device, at start-up. `now_ms` is a millisecond tick (GetTickCount).
  void Open(std::uint32_t now_ms);
  // How long the thread may wait for a cue or the device's event before calling Step with
  // `timed_out`; kForever for no limit.
  std::uint32_t WaitMs() const;
  // After a wait: `timed_out` when it ran out, `cues` the cue bits taken with the wake-up
  // (board/player/cue_bits.h; a restart outweighs a stop taken with it).
  void Step(bool timed_out, unsigned cues, std::uint32_t now_ms);

  State state() const { return state_; }

 private:
  void Reopen(std::uint32_t now_ms);
  void StartSound(std::uint32_t now_ms);
  // The state once the device has said `status` of a halt or of a finished sound.
  void Settle(DeviceStatus status);

  DevicePort& port_;
  const Options options_;
  State state_ = State::kClosed;
  bool stand_in_ = false;
  std::uint32_t retry_ms_ = kFirstRetryMs;
  std::uint32_t opened_at_ms_ = 0;  // when the default device was last opened or tried
};

}  // namespace sb
