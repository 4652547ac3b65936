#include "platform/win32/audio/output_states.h"

#include <algorithm>

#include "board/player/cue_bits.h"

namespace sb {

void OutputStates::Open(std::uint32_t now_ms) {
  Reopen(now_ms);
}

std::uint32_t OutputStates::WaitMs() const {
  switch (state_) {
    case State::kSounding:
      return kStallMs;
    case State::kQuiet:
      return kForever;
    case State::kClosed:
    case State::kFailed:
      break;
  }
  return retry_ms_;
}

void OutputStates::Step(bool timed_out, unsigned cues, std::uint32_t now_ms) {
  const bool sounding = state_ == State::kSounding;
  // Only a closed or failed device sets a time limit while nothing sounds: try the default
  // device again, then handle the cue taken with the wait.
  if (!sounding && timed_out) {
    Reopen(now_ms);
    if (options_.keep_sounding && state_ == State::kQuiet) cues |= kCueRestart;
  }
  if (cues & kCueRestart) {
    StartSound(now_ms);
    return;
  }
  if (cues & kCueStop) {
    if (state_ == State::kClosed) return;
    if (sounding) state_ = State::kQuiet;
    Settle(port_.Halt());
    return;
  }
  if (!sounding) return;
  if (timed_out) {
    // Sounding, yet the device has asked for nothing for kStallMs: it is gone.
    state_ = State::kFailed;
    return;
  }
  const DeviceStatus status = port_.Feed();
  if (status == DeviceStatus::kSounding) return;
  state_ = State::kQuiet;
  if (status == DeviceStatus::kDone) {
    Settle(port_.Halt());
  } else {
    Settle(status);
  }
}

void OutputStates::StartSound(std::uint32_t now_ms) {
  if (!port_.HasSound()) {
    if (state_ == State::kSounding) state_ = State::kQuiet;
    return;
  }
  const bool preferred_due = stand_in_ && now_ms - opened_at_ms_ > kPreferredRetryMs;
  if (state_ == State::kClosed || state_ == State::kFailed || preferred_due ||
      port_.DefaultChanged()) {
    Reopen(now_ms);
  }
  for (int attempt = 0; attempt < 2 && state_ != State::kClosed; ++attempt) {
    const DeviceStatus status = port_.Start();
    if (status == DeviceStatus::kSounding) {
      state_ = State::kSounding;
      return;
    }
    if (status == DeviceStatus::kDone) {
      state_ = State::kQuiet;
      Settle(port_.Halt());
      return;
    }
    // The device failed as the sound started: open the default device again.
    Reopen(now_ms);
  }
}

void OutputStates::Settle(DeviceStatus status) {
  if (status == DeviceStatus::kFailed) state_ = State::kFailed;
}

void OutputStates::Reopen(std::uint32_t now_ms) {
  const DevicePort::Opened opened = port_.Reopen();
  opened_at_ms_ = now_ms;
  stand_in_ = opened == DevicePort::Opened::kStandIn;
  state_ = opened == DevicePort::Opened::kNone ? State::kClosed : State::kQuiet;
  retry_ms_ = opened != DevicePort::Opened::kNone ? kFirstRetryMs
                                                  : std::min(retry_ms_ * 2, options_.last_retry_ms);
}

}  // namespace sb
