// The microphone of the room: a WASAPI capture of one capture endpoint in shared mode on a thread
// of its own, written into a drift ring as stereo frames at the player's rate.
#pragma once

#include <memory>
#include <string>

#include "board/player/drift_ring.h"
#include "platform/win32/audio/room_mix.h"
#include "platform/win32/audio/room_output.h"

namespace sb {

// Starts capturing the endpoint `id` (empty: the system's default microphone) into `ring`, which
// must outlive the capture. `health->microphone` follows the device: kOk while it captures,
// kMissing or kFailed while it is not to be had, tried again every kRoomRetryMs.
std::unique_ptr<MicCapture> StartMicCapture(const std::wstring& id, DriftRing& ring,
                                            std::shared_ptr<RoomHealth> health);

}  // namespace sb
