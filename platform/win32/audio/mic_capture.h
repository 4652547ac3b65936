// The microphone of the room: a WASAPI capture of one capture endpoint in shared mode on a thread
// of its own, written into a drift ring as stereo frames at the player's rate.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "board/player/drift_ring.h"
#include "platform/win32/audio/room_mix.h"
#include "platform/win32/audio/room_output.h"

namespace sb {

// Starts capturing the endpoint `id` (empty: the system's default microphone) into `ring`, which
// must outlive the capture. `health->microphone` follows the device: kOk while it captures,
// kMissing or kFailed while it is not to be had, tried again every kRoomRetryMs. `tap`, where
// given (a check that times the microphone), sees each packet's frames as they go into the ring,
// on the capture's thread.
using MicTap = std::function<void(const float* frames, std::size_t count)>;
std::unique_ptr<MicCapture> StartMicCapture(const std::wstring& id, DriftRing& ring,
                                            std::shared_ptr<RoomHealth> health, MicTap tap = {});

}  // namespace sb
