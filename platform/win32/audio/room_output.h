// The room output of the Windows program: the sounds, and where chosen the microphone, to a
// render device of the user's choice (the one a call or a recording takes as its microphone,
// through a virtual cable). The speakers are a separate output and never hear the microphone.
//
// A room device that is missing or will not open is dropped, said so in RoomHealth, and tried
// again about once a second until it is back; the room's output then plays on by itself (with
// the microphone mixed in, it starts again at once; without it, at the next sound).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "board/player/audio_io.h"
#include "platform/win32/audio/audio_device.h"
#include "room/room_state.h"

namespace sb {

// How each device of the room is doing (RoomPartState: room/room_state.h, which also words it
// for the settings page); written by the room output's threads, read by the window.
struct RoomHealth {
  std::atomic<RoomPartState> output{RoomPartState::kIdle};
  std::atomic<RoomPartState> microphone{RoomPartState::kIdle};
};
struct RoomOutputChoice {
  std::wstring output_id;  // the render endpoint's id
  bool mix_microphone = false;
  std::wstring microphone_id;  // the capture endpoint's id; empty: the system's default microphone
  bool operator==(const RoomOutputChoice&) const = default;
};
// The room output for the player (PlayerEngine::SetRoomOutput): the sounds, and with
// mix_microphone the microphone, to the chosen render device; nullptr when rate is not the player's
// rate.
std::unique_ptr<AudioOutput> CreateRoomOutput(const RoomOutputChoice& choice, int rate,
                                              std::shared_ptr<RoomHealth> health);
// The active capture devices (id, name for people), in the system's order. Needs COM on the calling
// thread.
std::vector<RenderDevice> ActiveCaptureDevices();

// The room's tries at a missing or failed device, at most this often.
inline constexpr unsigned kRoomRetryMs = 1000;
// What the room's device keeps queued while the microphone is mixed in: the voice's wait there.
inline constexpr int kRoomMicQueueMs = 20;

}  // namespace sb
