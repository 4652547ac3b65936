// The room on Windows: the player's room output played to the device the user picked (a
// virtual cable, a mixer's input), with the user's microphone mixed into it where they like
// (audio/room_output.h). Made and used on the window's thread, which has COM.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/audio/room_output.h"
#include "room/room.h"

namespace sb {

class PlayerEngine;

namespace win32 {

class Win32Room final : public RoomPort {
 public:
  // `engine` gives the player (made on first use), or nullptr when there is none.
  explicit Win32Room(std::function<PlayerEngine*()> engine);
  ~Win32Room() override;

  void Apply(const RoomSettings& settings) override;
  std::string StateText() override;
  std::vector<DeviceInfo> Microphones() override;
  std::vector<DeviceInfo> Outputs() override;

 private:
  std::function<PlayerEngine*()> engine_;
  RoomSettings settings_;
  // What the room output was made for, and how its devices are doing; none while it is off.
  std::optional<RoomOutputChoice> made_;
  std::shared_ptr<RoomHealth> health_;
};

}  // namespace win32
}  // namespace sb
