#include "platform/win32/audio/room_output.h"

#include <utility>

#include "platform/win32/audio/mic_capture.h"
#include "platform/win32/audio/room_mix.h"

namespace sb {
namespace {

// Tells the room's health what became of each try at the room's render device.
class RenderHealth : public OutputObserver {
 public:
  explicit RenderHealth(std::shared_ptr<RoomHealth> health) : health_(std::move(health)) {}
  void Opened(const AudioDevice* device) override {
    if (device != nullptr) health_->output.store(RoomPartState::kOk);
  }
  void Started(const AudioDevice&) override {}
  void Refilled(const AudioDevice&) override {}
  void Missed(bool present) override {
    health_->output.store(present ? RoomPartState::kFailed : RoomPartState::kMissing);
  }

 private:
  std::shared_ptr<RoomHealth> health_;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateRoomOutput(const RoomOutputChoice& choice, int rate,
                                              std::shared_ptr<RoomHealth> health) {
  if (rate != kPlayerRate || choice.output_id.empty()) return nullptr;
  if (!health) health = std::make_shared<RoomHealth>();
  health->output.store(RoomPartState::kIdle);
  health->microphone.store(RoomPartState::kIdle);
  OutputStates::Options options;
  options.keep_sounding = choice.mix_microphone;
  options.last_retry_ms = kRoomRetryMs;
  // With the microphone the output never ends, and every frame of the voice waits behind what
  // the device has queued: it keeps only a short queue then.
  auto device = CreateEndpointOutput(choice.output_id, DeviceChoice::kAny, options,
                                     std::make_unique<RenderHealth>(health),
                                     choice.mix_microphone ? kRoomMicQueueMs : 0);
  if (!device || !choice.mix_microphone) return device;
  auto mix = std::make_unique<RoomMixOutput>(std::move(device), rate);
  mix->SetCapture(StartMicCapture(choice.microphone_id, mix->MicRing(), std::move(health)));
  return mix;
}

std::vector<RenderDevice> ActiveCaptureDevices() {
  return ActiveEndpoints(true);
}

}  // namespace sb
