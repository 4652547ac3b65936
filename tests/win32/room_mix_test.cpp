// The room's mix of the player's sound and the microphone (platform/win32/audio/room_mix.h) on a
// fake device output and a fake player: what each of the device's requests gets, and which cues
// reach the device.
#include "platform/win32/audio/room_mix.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sb {
namespace {

constexpr int kRate = 44100;
constexpr float kSound = 0.25f;
constexpr float kMic = 0.5f;

// The device output: notes the sink it was given and the cues.
class FakeDevice : public AudioOutput {
 public:
  AudioSink* sink = nullptr;
  std::vector<Cue> cues;
  void Attach(AudioSink* s) override { sink = s; }
  int TakeSampleRate() override { return kRate; }
  void Signal(Cue cue) override { cues.push_back(cue); }
};

// The player: `frames` frames of kSound at most, and whether its sound goes on.
class FakePlayer : public AudioSink {
 public:
  std::size_t frames = 0;
  bool more = false;
  Rendered Render(float* out, std::size_t count) override {
    const std::size_t n = std::min(frames, count);
    for (std::size_t i = 0; i < 2 * n; ++i) out[i] = kSound;
    return {n, more};
  }
};

// The mix's clock, moved by the tests.
double g_now_ms = 0;
double Now() {
  return g_now_ms;
}

struct Fixture {
  FakeDevice* device;
  FakePlayer player;
  std::unique_ptr<RoomMixOutput> mix;
  Fixture() {
    auto d = std::make_unique<FakeDevice>();
    device = d.get();
    mix = std::make_unique<RoomMixOutput>(std::move(d), kRate, Now);
    mix->Attach(&player);
  }
  void WriteMic(std::size_t frames) {
    const std::vector<float> mic(2 * frames, kMic);
    mix->MicRing().Write(mic.data(), frames);
  }
};

const std::size_t kTarget = static_cast<std::size_t>(kRate * RoomMixOutput::kMicTargetSeconds);

struct RenderCase {
  const char* name;
  std::size_t mic_written;
  std::size_t sound_frames;
  bool sound_more;
  std::size_t request;
  int empty_requests_before;  // requests 10 ms apart the player answered with nothing, its sound
                              // going on
  std::size_t want_frames;
  std::size_t want_mic_from;  // the first frame that carries the microphone
};

const RenderCase kRenderCases[] = {
    {"the microphone is added to the sound", 2000, 441, true, 441, 0, 441, 0},
    {"the microphone alone once no sound plays", 2000, 0, false, 441, 0, 441, 0},
    {"a sound that ends partway: the microphone goes on", 2000, 200, false, 441, 0, 441, 0},
    {"a sound not yet made in full is given in part, with the microphone", 2000, 100, true, 441, 0,
     100, 0},
    {"a player that briefly makes nothing holds the mix back", 2000, 0, true, 441, 0, 0, 0},
    {"a player that makes nothing for less than the limit still holds the mix back", 2000, 0, true,
     441, 3, 0, 0},
    {"a player that makes nothing for longer no longer holds the microphone", 2000, 0, true, 441, 4,
     441, 0},
    {"a whole buffer at once: the microphone fills its end and the ring keeps its target", 2000, 0,
     false, 4410, 0, 4410, 4410 - (2000 - kTarget)},
    {"a ring still short of its target gives silence", kTarget - 100, 0, false, 441, 0, 441, 441},
};

class RoomMixRenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RoomMixRenderTest, FramesOfARequest) {
  const RenderCase& c = GetParam();
  Fixture f;
  f.WriteMic(c.mic_written);
  ASSERT_NE(f.device->sink, nullptr);
  std::vector<float> out(2 * c.request, -1.0f);
  f.player.more = true;
  static_assert(RoomMixOutput::kStarvedMs == 40);
  for (int i = 0; i < c.empty_requests_before; ++i) {
    EXPECT_EQ(f.device->sink->Render(out.data(), c.request).frames, 0u);
    g_now_ms += 10;
  }
  f.player.frames = c.sound_frames;
  f.player.more = c.sound_more;
  const AudioSink::Rendered r = f.device->sink->Render(out.data(), c.request);
  EXPECT_EQ(r.frames, c.want_frames);
  EXPECT_TRUE(r.more);  // a room with a microphone never ends
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < r.frames; ++i) {
    const float want = (i < c.sound_frames ? kSound : 0.0f) + (i >= c.want_mic_from ? kMic : 0.0f);
    if (out[2 * i] != want || out[2 * i + 1] != want) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  if (c.want_mic_from > 0 && c.want_mic_from < c.want_frames) {
    EXPECT_EQ(f.mix->MicRing().Fill(), kTarget);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomMixRenderTest, ::testing::ValuesIn(kRenderCases),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             const bool word = (*p >= 'a' && *p <= 'z') ||
                                               (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
                             if (word)
                               name += *p;
                             else if (!name.empty() && name.back() != '_')
                               name += '_';
                           }
                           return name;
                         });

// Attaching starts the device (it has the microphone to play before any sound); a restart is
// passed on; a stop drops what the device has queued but starts it again, so the microphone goes
// on while the stopped sound does not.
TEST(RoomMixCuesTest, AttachStartsTheDeviceAndAStopRestartsIt) {
  Fixture f;
  using Cue = AudioOutput::Cue;
  EXPECT_EQ(f.device->cues, (std::vector<Cue>{Cue::kRestart}));
  f.mix->Signal(Cue::kRestart);
  f.mix->Signal(Cue::kStop);
  EXPECT_EQ(f.device->cues, (std::vector<Cue>{Cue::kRestart, Cue::kRestart, Cue::kRestart}));
}

// Through a sound and its stop the microphone flows on: every request carries it, the sound's
// frames only while it plays.
TEST(RoomMixCuesTest, TheMicrophoneFlowsOnAfterAStop) {
  Fixture f;
  f.WriteMic(kTarget + 441);
  std::vector<float> out(2 * 441);
  f.player.frames = 441;
  f.player.more = true;
  float sum_playing = 0;
  float sum_stopped = 0;
  for (int step = 0; step < 20; ++step) {
    if (step == 10) {
      f.mix->Signal(AudioOutput::Cue::kStop);
      f.player.frames = 0;
      f.player.more = false;  // the player's sink after a stop
    }
    f.WriteMic(441);  // the capture keeps pace with the device
    const AudioSink::Rendered r = f.device->sink->Render(out.data(), 441);
    ASSERT_EQ(r.frames, 441u) << step;
    ASSERT_TRUE(r.more) << step;
    for (std::size_t i = 0; i < 2 * 441; ++i) (step < 10 ? sum_playing : sum_stopped) += out[i];
  }
  EXPECT_FLOAT_EQ(sum_playing, 10 * 2 * 441 * (kSound + kMic));
  EXPECT_FLOAT_EQ(sum_stopped, 10 * 2 * 441 * kMic);
  EXPECT_EQ(f.mix->MicRing().Tally().underruns, 0u);
}

// A new sound restarts the device, and the mix holds it until the sound is there: what the
// microphone gave meanwhile is left out when the room goes on, not kept as delay for the ring to
// work off a frame at a time.
TEST(RoomMixCuesTest, WhatTheMicrophoneGaveWhileTheRoomWasHeldIsLeftOut) {
  Fixture f;
  const std::size_t packet = 441;
  f.WriteMic(kTarget + packet);
  std::vector<float> out(2 * packet);
  for (int step = 0; step < 5; ++step) {
    ASSERT_EQ(f.device->sink->Render(out.data(), packet).frames, packet);
    f.WriteMic(packet);
  }
  f.player.more = true;
  f.mix->Signal(AudioOutput::Cue::kRestart);
  for (int held = 0; held < 3; ++held) {  // 30 ms without the new sound
    ASSERT_EQ(f.device->sink->Render(out.data(), packet).frames, 0u);
    f.WriteMic(packet);
    g_now_ms += 10;
  }
  f.player.frames = packet;
  for (std::size_t read = 0; read < 2 * DriftRing::kWindow; read += packet) {
    const AudioSink::Rendered r = f.device->sink->Render(out.data(), packet);
    ASSERT_EQ(r.frames, packet);
    if (read == 0) {
      EXPECT_EQ(f.mix->MicRing().Fill(), kTarget);
      EXPECT_EQ(out[0], kSound + kMic);
    }
    f.WriteMic(packet);
  }
  EXPECT_EQ(f.mix->MicRing().Tally().dropped, 0u);
  EXPECT_EQ(f.mix->MicRing().Tally().underruns, 0u);
}

// A capture that delivered a burst leaves a backlog: once a window of reads shows it, the ring is
// brought down to its target at once; a fill that comes and goes with the packets is kept.
TEST(RoomMixBacklogTest, ABacklogIsSkippedAndPacketsAreNot) {
  struct Run {
    std::size_t backlog;  // frames written once beyond the target and the reads
    bool skipped;
  };
  const std::size_t packet = 441;
  // The ring's own corrections drop a frame in 256 at most: some 35 frames over these reads.
  const std::size_t corrections = 2 * DriftRing::kWindow / DriftRing::kCorrectionSpacing;
  for (const Run run : {Run{2000, true}, Run{300, false}}) {
    Fixture f;
    f.WriteMic(kTarget + packet + run.backlog);
    std::vector<float> out(2 * packet);
    for (std::size_t read = 0; read < 2 * DriftRing::kWindow; read += packet) {
      ASSERT_EQ(f.device->sink->Render(out.data(), packet).frames, packet);
      f.WriteMic(packet);
    }
    const std::size_t fill = f.mix->MicRing().Fill() - packet;
    if (run.skipped) {
      EXPECT_LE(fill, kTarget) << run.backlog;
      EXPECT_GE(fill, kTarget - corrections) << run.backlog;
    } else {
      EXPECT_GE(fill, kTarget + run.backlog - corrections) << run.backlog;
    }
    EXPECT_EQ(f.mix->MicRing().Tally().underruns, 0u) << run.backlog;
  }
}

// The player's ring for the room as the speakers fill it (their queue's worth at a sound's
// start, then a period at a time), read as it comes: each frame carries its own number.
class SpeakersTap : public AudioSink {
 public:
  static constexpr std::size_t kTarget = kRate / 50;  // the player's margin: 20 ms
  DriftRing ring{kTarget, kRate, DriftRing::Reading::AsItComes};
  float next = 1;
  void Speakers(std::size_t frames) {
    std::vector<float> v(2 * frames);
    for (std::size_t i = 0; i < frames; ++i, next += 1) v[2 * i] = v[2 * i + 1] = next;
    ring.Write(v.data(), frames);
  }
  Rendered Render(float* out, std::size_t count) override { return {ring.Read(out, count), true}; }
};

// The speakers hand over a whole queue (100 ms) ahead while the room's device keeps only 20 ms:
// the room still gets every frame of the sound, in order, none dropped or repeated, however long
// it plays (the player's ring would count the lead as a backlog and cut it down).
TEST(RoomMixSoundTest, ALeadOfTheSpeakersPlaysWhole) {
  for (const std::size_t lead : {std::size_t{4410}, std::size_t{882}, std::size_t{0}}) {
    auto d = std::make_unique<FakeDevice>();
    FakeDevice* device = d.get();
    RoomMixOutput mix(std::move(d), kRate, Now);
    SpeakersTap tap;
    mix.Attach(&tap);
    const std::size_t period = 441;
    tap.Speakers(lead + period);
    std::vector<float> out(2 * period);
    float want = 1;
    std::size_t wrong = 0;
    for (int step = 0; step < 400; ++step) {  // 4 s: many of the ring's windows
      const AudioSink::Rendered r = device->sink->Render(out.data(), period);
      ASSERT_EQ(r.frames, period) << lead << " " << step;
      for (std::size_t i = 0; i < period; ++i, want += 1) {
        if (out[2 * i] != want || out[2 * i + 1] != want) ++wrong;
      }
      tap.Speakers(period);
    }
    EXPECT_EQ(wrong, 0u) << lead;
    EXPECT_EQ(tap.ring.Tally().dropped, 0u) << lead;
  }
}

// A cue drops what was taken ahead of the device: after a restart the device gets the new
// sound's frames, not the end of the old one.
TEST(RoomMixSoundTest, ACueDropsWhatIsHeldAhead) {
  auto d = std::make_unique<FakeDevice>();
  FakeDevice* device = d.get();
  RoomMixOutput mix(std::move(d), kRate, Now);
  SpeakersTap tap;
  mix.Attach(&tap);
  tap.Speakers(4410);
  std::vector<float> out(2 * 441);
  ASSERT_EQ(device->sink->Render(out.data(), 441).frames, 441u);
  EXPECT_EQ(out[0], 1.0f);
  // A new sound: the player's ring is cut and its first frames written, then the cue comes.
  tap.ring.Cut();
  tap.next = 100000;
  tap.Speakers(882);
  mix.Signal(AudioOutput::Cue::kRestart);
  ASSERT_EQ(device->sink->Render(out.data(), 441).frames, 441u);
  EXPECT_EQ(out[0], 100000.0f);
  EXPECT_EQ(out[2 * 440], 100440.0f);
}

}  // namespace
}  // namespace sb
