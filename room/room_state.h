// How the room's own devices are doing where the program plays to them itself (Windows: the
// room output and the microphone mixed into it), and the settings page's line for it.
#pragma once

#include <string_view>

namespace sb {

// What the room output's threads last found of one device.
enum class RoomPartState {
  kIdle,     // not wanted, or not tried yet
  kOk,       // open and playing (or capturing)
  kMissing,  // the system offers no such device now
  kFailed,   // the device is there but does not open
};

struct RoomDevicesState {
  bool outputChosen = false;  // the user picked a room output
  RoomPartState output = RoomPartState::kIdle;
  bool mixMicrophone = false;
  RoomPartState microphone = RoomPartState::kIdle;
};

// The settings page's state line (GBK) while the room is on: what is wrong, the worst first,
// or "已连接".
std::string_view RoomStateLine(const RoomDevicesState& state);

}  // namespace sb
