#include "platform/win32/win32_room.h"

#include <utility>

#include "board/player/player_engine.h"
#include "platform/win32/wide.h"
#include "room/room_state.h"

namespace sb::win32 {
namespace {

std::vector<DeviceInfo> Infos(const std::vector<RenderDevice>& devices) {
  std::vector<DeviceInfo> infos;
  infos.reserve(devices.size());
  for (const RenderDevice& device : devices)
    infos.push_back({Narrow(device.id), Narrow(device.name)});
  return infos;
}

// The id of the device `choice` means among those offered now: found by its id, else by its
// name; the stored id when none matches (the device is missing, and comes back under it).
std::string Resolve(const StoredDevice& choice, const std::vector<DeviceInfo>& offered) {
  if (const std::optional<std::size_t> found = FindDevice(choice, offered)) {
    return offered[*found].id;
  }
  return choice.id;
}

}  // namespace

Win32Room::Win32Room(std::function<PlayerEngine*()> engine) : engine_(std::move(engine)) {}

Win32Room::~Win32Room() = default;

void Win32Room::Apply(const RoomSettings& settings) {
  settings_ = settings;
  PlayerEngine* player = engine_ ? engine_() : nullptr;
  if (player == nullptr) return;
  player->SetRoomLevel(settings.level);
  // No output picked yet: the speakers alone, and the page asks for one.
  if (!settings.playIntoRoom || settings.output.IsDefault()) {
    if (made_) player->SetRoomOutput({});
    made_.reset();
    health_.reset();
    return;
  }
  RoomOutputChoice choice;
  choice.output_id = Wide(Resolve(settings.output, Outputs()));
  choice.mix_microphone = settings.mixMicrophone;
  if (settings.mixMicrophone && !settings.microphone.IsDefault()) {
    choice.microphone_id = Wide(Resolve(settings.microphone, Microphones()));
  }
  if (made_ == choice) return;  // only the level changed
  auto health = std::make_shared<RoomHealth>();
  // Made at once, not at the first sound: the device is opened now (and stays stopped while
  // nothing plays), so the page can tell at once whether it is there; and a microphone mixed
  // in is heard from now on.
  player->SetRoomOutput(
      [choice, health](int rate) { return CreateRoomOutput(choice, rate, health); }, true);
  made_ = std::move(choice);
  health_ = std::move(health);
}

std::string Win32Room::StateText() {
  if (!settings_.playIntoRoom) return {};
  RoomDevicesState state;
  state.outputChosen = made_.has_value();
  if (health_) {
    state.output = health_->output.load();
    state.microphone = health_->microphone.load();
  }
  state.mixMicrophone = settings_.mixMicrophone;
  return std::string(RoomStateLine(state));
}

std::vector<DeviceInfo> Win32Room::Microphones() {
  return Infos(ActiveCaptureDevices());
}

std::vector<DeviceInfo> Win32Room::Outputs() {
  return Infos(ActiveRenderDevices());
}

}  // namespace sb::win32
