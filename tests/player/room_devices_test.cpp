// The room's devices on a real sound server: a private one (pulse_server.h), PulseAudio or,
// when SB_SOUND_SERVER is "pipewire", PipeWire with its pulse server. What the server holds is
// read with pactl; sound is checked by recording sources with pa_simple. Skipped when the
// server cannot be started here.
#include "platform/linux/room_devices.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <thread>

#include "base/encoding.h"
#include "tests/player/pulse_server.h"

namespace sb::testing {
namespace {

constexpr int kRate = 48000;
constexpr double kMicTone = 440.0;      // the fake microphone's voice
constexpr double kEffectTone = 1250.0;  // an effect played into the room

void Wait(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits for `done` with a generous limit that only catches a hang.
template <typename F>
bool WaitFor(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Wait(20);
  }
  return true;
}

struct Module {
  std::string index;
  std::string name;
  std::string argument;
};

// The server's pulse modules, from `pactl list modules short` (one a line: number, name and
// argument, each ended by a tab).
std::vector<Module> Modules() {
  std::vector<Module> modules;
  const std::string text = Shell("pactl list modules short");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t tab1 = line.find('\t');
    if (tab1 == std::string::npos) continue;
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    const std::size_t tab3 = tab2 == std::string::npos ? tab2 : line.find('\t', tab2 + 1);
    Module m{line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1),
             tab2 == std::string::npos ? "" : line.substr(tab2 + 1, tab3 - tab2 - 1)};
    if (m.name.rfind("module-", 0) == 0) modules.push_back(m);
  }
  return modules;
}

// Our set as the server holds it: the modules of each kind that carry our names.
struct Set {
  std::vector<std::string> sinks;
  std::vector<std::string> mics;
  std::vector<std::string> loopbacks;
  std::vector<std::string> loopback_arguments;
  bool One() const { return sinks.size() == 1 && mics.size() == 1; }
  bool None() const { return sinks.empty() && mics.empty() && loopbacks.empty(); }
  std::vector<std::string> All() const {
    std::vector<std::string> all = sinks;
    all.insert(all.end(), mics.begin(), mics.end());
    all.insert(all.end(), loopbacks.begin(), loopbacks.end());
    return all;
  }
};
// Whether a module's argument names `name` (a whole name: `x=name`, `x=name.monitor`).
bool Names(const std::string& argument, const std::string& name) {
  for (const std::string& form :
       {"=" + name + " ", "=" + name + ".monitor ", "=\"" + name + "\""}) {
    if ((argument + " ").find(form) != std::string::npos) return true;
  }
  return false;
}

Set OurSet() {
  const RoomNames names;
  Set set;
  for (const Module& m : Modules()) {
    const bool ours = Names(m.argument, names.sink) || Names(m.argument, names.source);
    if (!ours) continue;
    if (m.name == "module-null-sink") set.sinks.push_back(m.index);
    if (m.name == "module-remap-source") set.mics.push_back(m.index);
    if (m.name == "module-loopback") {
      set.loopbacks.push_back(m.index);
      set.loopback_arguments.push_back(m.argument);
    }
  }
  return set;
}

struct Defaults {
  std::string sink;
  std::string source;
  bool operator==(const Defaults&) const = default;
};
Defaults ServerDefaults() {
  Defaults d;
  const std::string text = Shell("pactl info");
  const auto field = [&](const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return std::string();
    const std::size_t end = text.find('\n', at);
    return text.substr(at + key.size(), end - at - key.size());
  };
  d.sink = field("Default Sink: ");
  d.source = field("Default Source: ");
  return d;
}

// A device's block in `pactl list sinks|sources`, "" when there is none of that name.
std::string DeviceBlock(const std::string& kind, const std::string& name) {
  const std::string text = Shell("pactl list " + kind);
  const std::size_t at = text.find("\tName: " + name + "\n");
  if (at == std::string::npos) return "";
  const std::size_t end = text.find("\n\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A pulse client that plays a steady tone into a sink on its own thread, with 200 ms queued
// so that a busy machine does not cut it.
class TonePlayer {
 public:
  TonePlayer(const std::string& sink, double frequency) {
    const pa_sample_spec mono{PA_SAMPLE_FLOAT32LE, kRate, 1};
    const std::uint32_t block = 480 * sizeof(float);
    const std::uint32_t any = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr attr{any, 20 * block, 0, block, any};
    int error = 0;
    stream_ = pa_simple_new(nullptr, "room test", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &mono,
                            nullptr, &attr, &error);
    if (stream_ == nullptr) return;
    thread_ = std::thread([this, frequency] {
      std::vector<float> samples(480);
      std::uint64_t n = 0;
      int e = 0;
      while (!stop_.load()) {
        for (float& s : samples) {
          s = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency *
                                                 static_cast<double>(n++) / kRate));
        }
        if (pa_simple_write(stream_, samples.data(), samples.size() * sizeof(float), &e) < 0) {
          break;
        }
      }
    });
  }
  ~TonePlayer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (stream_ != nullptr) pa_simple_free(stream_);
  }
  bool Ok() const { return stream_ != nullptr; }

 private:
  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Records `seconds` of a source (mono), after letting its first half second pass.
std::vector<float> Record(const std::string& source, double seconds) {
  const pa_sample_spec mono{PA_SAMPLE_FLOAT32LE, kRate, 1};
  const std::uint32_t any = static_cast<std::uint32_t>(-1);
  const pa_buffer_attr attr{any, any, any, any, 960 * sizeof(float)};
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "room test", PA_STREAM_RECORD, source.c_str(), "record",
                               &mono, nullptr, &attr, &error);
  if (s == nullptr) return {};
  std::vector<float> all(static_cast<std::size_t>((seconds + 0.5) * kRate));
  const std::size_t chunk = 960;
  for (std::size_t at = 0; at < all.size(); at += chunk) {
    const std::size_t n = std::min(chunk, all.size() - at);
    if (pa_simple_read(s, all.data() + at, n * sizeof(float), &error) < 0) {
      pa_simple_free(s);
      return {};
    }
  }
  pa_simple_free(s);
  return std::vector<float>(all.begin() + kRate / 2, all.end());
}

// The amplitude of the recording's component at `frequency` (a single-bin Fourier sum).
double AmplitudeAt(const std::vector<float>& samples, double frequency) {
  double re = 0;
  double im = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / kRate;
    re += samples[i] * std::cos(phase);
    im += samples[i] * std::sin(phase);
  }
  return samples.empty() ? 0 : 2 * std::hypot(re, im) / static_cast<double>(samples.size());
}

// A fake microphone: a null sink fed by a tone, and a remap source of its monitor (a source
// that is no monitor, like a real microphone, so it can also be the default).
class FakeMicrophone {
 public:
  explicit FakeMicrophone(const std::string& name) : name_(name) {
    sink_module_ = Trim(Shell("pactl load-module module-null-sink sink_name=" + name + "_sink"));
    source_module_ = Trim(Shell("pactl load-module module-remap-source master=" + name +
                                "_sink.monitor source_name=" + name));
    tone_ = std::make_unique<TonePlayer>(name + "_sink", kMicTone);
  }
  ~FakeMicrophone() { Unplug(); }
  bool Ok() const { return !sink_module_.empty() && !source_module_.empty() && tone_->Ok(); }
  const std::string& Name() const { return name_; }
  void Unplug() {
    tone_.reset();
    for (std::string* module : {&source_module_, &sink_module_}) {
      if (!module->empty()) Shell("pactl unload-module " + *module);
      module->clear();
    }
  }

 private:
  static std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
  std::string name_;
  std::string sink_module_;
  std::string source_module_;
  std::unique_ptr<TonePlayer> tone_;
};

bool WaitForStateOf(const RoomDevices& devices, RoomDevices::State state) {
  return WaitFor([&] { return devices.GetState() == state; });
}

class RoomDevicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PulseServer(SoundServerFromEnvironment());
    lock_ = new std::string(
        (std::filesystem::temp_directory_path() / ("sb_room_lock_" + std::to_string(getpid())))
            .string());
  }
  static void TearDownTestSuite() {
    delete server_;
    std::filesystem::remove(*lock_);
    delete lock_;
  }
  void SetUp() override {
    if (!server_->Running())
      GTEST_SKIP() << "no sound server could be started here: " << server_->Why();
    ASSERT_TRUE(OurSet().None()) << "a set was left by an earlier test";
  }
  void TearDown() override {
    // Whatever a failed test left goes, so that the next starts clean.
    for (const std::string& index : OurSet().All()) Shell("pactl unload-module " + index);
  }

  static std::unique_ptr<RoomDevices> Make(const RoomMix& mix = {}) {
    RoomNames names;
    names.lock_path = *lock_;
    return std::make_unique<RoomDevices>(mix, names);
  }
  static bool WaitForState(const RoomDevices& devices, RoomDevices::State state) {
    return WaitForStateOf(devices, state);
  }

  static PulseServer* server_;
  static std::string* lock_;
};
PulseServer* RoomDevicesTest::server_ = nullptr;
std::string* RoomDevicesTest::lock_ = nullptr;

using State = RoomDevices::State;

// Context switches of this process's threads named `name` (the devices' loop thread is
// "sb-room").
long SwitchesOfThreads(const std::string& name) {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    char comm[64] = {};
    FILE* c = std::fopen((task.path() / "comm").c_str(), "r");
    if (c == nullptr) continue;
    const bool named = std::fgets(comm, sizeof comm, c) != nullptr && comm == name + "\n";
    std::fclose(c);
    if (!named) continue;
    FILE* f = std::fopen((task.path() / "status").c_str(), "r");
    if (f == nullptr) continue;
    char line[256];
    long n = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 ||
          std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) {
        total += n;
      }
    }
    std::fclose(f);
  }
  return total;
}

TEST_F(RoomDevicesTest, TheDevicesAppearUnderOurNamesAndLeaveTheDefaultsAlone) {
  const Defaults before = ServerDefaults();
  ASSERT_FALSE(before.sink.empty());
  auto devices = Make();
  ASSERT_TRUE(WaitForState(*devices, State::kConnected));
  const RoomNames names;
  EXPECT_EQ(devices->SinkName(), names.sink);
  const Set set = OurSet();
  EXPECT_TRUE(set.One()) << set.sinks.size() << " sinks, " << set.mics.size() << " microphones";
  EXPECT_TRUE(set.loopbacks.empty()) << "a microphone mixed in unasked";

  const std::string sink = DeviceBlock("sinks", names.sink);
  EXPECT_NE(sink.find("Description: Vornel 音效麦克风 (效果)\n"), std::string::npos) << sink;
  // The microphone a chat program lists: a source of its own, not a monitor.
  const std::string mic = DeviceBlock("sources", names.source);
  EXPECT_NE(mic.find("Description: Vornel 音效麦克风\n"), std::string::npos) << mic;
  EXPECT_NE(mic.find("Monitor of Sink: n/a"), std::string::npos) << mic;

  EXPECT_TRUE(WaitFor([&] { return ServerDefaults() == before; }))
      << "default sink " << ServerDefaults().sink << ", source " << ServerDefaults().source;
  devices.reset();
  EXPECT_TRUE(OurSet().None()) << "the devices outlived their object";
  EXPECT_EQ(ServerDefaults(), before);
}

// Once the set stands, nothing is left to do: the devices' thread sleeps (a round that kept
// finding work, e.g. a fight over a default, would wake it hundreds of times a second).
TEST_F(RoomDevicesTest, AStandingSetSleeps) {
  FakeMicrophone mic("fakemic");
  ASSERT_TRUE(mic.Ok());
  auto devices = Make({true, "fakemic"});
  ASSERT_TRUE(WaitForState(*devices, State::kConnected));
  Wait(300);
  const long switches = SwitchesOfThreads("sb-room");
  ASSERT_GT(switches, 0) << "no thread named sb-room";
  Wait(2000);
  EXPECT_LT(SwitchesOfThreads("sb-room") - switches, 20) << "the devices' thread kept waking";
}

TEST_F(RoomDevicesTest, TheStatesReadInChinese) {
  const struct {
    State state;
    const char* utf8;
  } cases[] = {
      {State::kConnected, "已连接"},
      {State::kNoServer, "声音服务器未运行"},
      {State::kNoMicrophone, "麦克风不可用"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GbkToUtf8(RoomDevices::StateText(c.state)), c.utf8);
  }
}

// "Mix my microphone": the microphone's tone reaches the virtual microphone, with what is
// played into the room, and never the speakers (the "test" sink). The microphone chosen by
// name, or the server's default source.
TEST_F(RoomDevicesTest, TheMicrophoneReachesTheRoomAndNotTheSpeakers) {
  for (const bool by_default : {false, true}) {
    SCOPED_TRACE(by_default ? "the default source" : "a chosen source");
    FakeMicrophone mic("fakemic");
    ASSERT_TRUE(mic.Ok());
    const Defaults original = ServerDefaults();
    if (by_default) {
      Shell("pactl set-default-source fakemic");
      ASSERT_EQ(ServerDefaults().source, "fakemic");
    }
    const Defaults before = ServerDefaults();

    auto devices = Make({true, by_default ? "" : "fakemic"});
    ASSERT_TRUE(WaitForState(*devices, State::kConnected));
    Set set = OurSet();
    ASSERT_EQ(set.loopbacks.size(), 1u);
    EXPECT_NE(set.loopback_arguments[0].find("source=\"fakemic\""), std::string::npos)
        << set.loopback_arguments[0];
    // The voice's way into the room is short: the loopback asks for at most 30 ms.
    const std::size_t latency = set.loopback_arguments[0].find("latency_msec=");
    ASSERT_NE(latency, std::string::npos) << set.loopback_arguments[0];
    EXPECT_LE(std::atoi(set.loopback_arguments[0].c_str() + latency + 13), 30);
    EXPECT_GT(std::atoi(set.loopback_arguments[0].c_str() + latency + 13), 0);

    TonePlayer effect(devices->SinkName(), kEffectTone);
    ASSERT_TRUE(effect.Ok());
    const std::vector<float> room = Record(RoomNames().source, 1.0);
    const std::vector<float> speakers = Record("test.monitor", 1.0);
    ASSERT_FALSE(room.empty());
    ASSERT_FALSE(speakers.empty());
    // Played at 0.3; the servers' loopbacks give some of it up while they settle.
    EXPECT_GT(AmplitudeAt(room, kMicTone), 0.05) << "the microphone is not in the room";
    EXPECT_GT(AmplitudeAt(room, kEffectTone), 0.05) << "the effect is not in the room";
    EXPECT_LT(AmplitudeAt(speakers, kMicTone), 0.01) << "the microphone reached the speakers";
    EXPECT_LT(AmplitudeAt(speakers, kEffectTone), 0.01) << "the room's sound reached the speakers";

    EXPECT_TRUE(WaitFor([&] { return ServerDefaults() == before; }));
    devices.reset();
    EXPECT_TRUE(OurSet().None());
    if (by_default) Shell("pactl set-default-source " + original.source);
  }
}

// The mix follows its setting while running, and a microphone that goes comes back with it.
TEST_F(RoomDevicesTest, TheMixFollowsItsSettingAndItsMicrophone) {
  FakeMicrophone first("fakemic");
  FakeMicrophone second("othermic");
  ASSERT_TRUE(first.Ok() && second.Ok());
  auto devices = Make();
  ASSERT_TRUE(WaitForState(*devices, State::kConnected));
  const auto loopback_on = [](const std::string& source) {
    const Set set = OurSet();
    return set.One() && set.loopbacks.size() == 1 &&
           set.loopback_arguments[0].find("source=\"" + source + "\"") != std::string::npos;
  };
  const auto no_loopback = [] {
    const Set set = OurSet();
    return set.One() && set.loopbacks.empty();
  };

  devices->SetMix({true, "fakemic"});
  EXPECT_TRUE(WaitFor([&] { return loopback_on("fakemic"); }));
  devices->SetMix({true, "othermic"});
  EXPECT_TRUE(WaitFor([&] { return loopback_on("othermic"); }));
  devices->SetMix({false, "othermic"});
  EXPECT_TRUE(WaitFor(no_loopback));
  EXPECT_TRUE(WaitForState(*devices, State::kConnected));

  devices->SetMix({true, "fakemic"});
  ASSERT_TRUE(WaitFor([&] { return loopback_on("fakemic"); }));
  first.Unplug();
  EXPECT_TRUE(WaitForState(*devices, State::kNoMicrophone));
  EXPECT_TRUE(WaitFor(no_loopback));
  FakeMicrophone again("fakemic");
  ASSERT_TRUE(again.Ok());
  EXPECT_TRUE(WaitFor([&] { return loopback_on("fakemic"); }));
  EXPECT_TRUE(WaitForState(*devices, State::kConnected));

  // The microphones offered: the two fake ones, not ours.
  const auto mics = devices->Microphones();
  std::vector<std::string> names;
  for (const auto& m : mics) names.push_back(m.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "fakemic"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "othermic"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), RoomNames().source), names.end());
}

// Following the default source: when the default goes and another becomes the default, the mix
// moves to it, and back when the first returns as the default.
TEST_F(RoomDevicesTest, TheMixFollowsTheDefaultSource) {
  const Defaults original = ServerDefaults();
  auto first = std::make_unique<FakeMicrophone>("fakemic");
  FakeMicrophone second("othermic");
  ASSERT_TRUE(first->Ok() && second.Ok());
  Shell("pactl set-default-source fakemic");
  ASSERT_EQ(ServerDefaults().source, "fakemic");
  const auto loopback_on = [](const std::string& source) {
    const Set set = OurSet();
    return set.One() && set.loopbacks.size() == 1 &&
           set.loopback_arguments[0].find("source=\"" + source + "\"") != std::string::npos;
  };
  auto devices = Make({true, ""});
  ASSERT_TRUE(WaitFor([&] { return loopback_on("fakemic"); }));
  first.reset();  // unplugged: the server falls back on a default of its choice
  ASSERT_TRUE(WaitFor([] { return ServerDefaults().source != "fakemic"; }));
  Shell("pactl set-default-source othermic");
  EXPECT_TRUE(WaitFor([&] { return loopback_on("othermic"); }));
  EXPECT_TRUE(WaitForState(*devices, State::kConnected));
  FakeMicrophone again("fakemic");
  ASSERT_TRUE(again.Ok());
  Shell("pactl set-default-source fakemic");
  EXPECT_TRUE(WaitFor([&] { return loopback_on("fakemic"); }));
  devices.reset();
  Shell("pactl set-default-source " + original.source);
}

// Leftovers of a run that ended without removing its set: a run killed with SIGKILL (in a
// child process), or modules of our names that nobody holds the lock for. The next start
// removes them and makes one set of its own.
TEST_F(RoomDevicesTest, LeftoversAreReplacedByExactlyOneSet) {
  enum class Leftover { kKilledRun, kLoadedByHand };
  for (const Leftover leftover : {Leftover::kKilledRun, Leftover::kLoadedByHand}) {
    SCOPED_TRACE(leftover == Leftover::kKilledRun ? "killed run" : "loaded by hand");
    FakeMicrophone mic("fakemic");
    ASSERT_TRUE(mic.Ok());
    const Defaults before = ServerDefaults();
    if (leftover == Leftover::kKilledRun) {
      // A run of its own (room_devices_holder), killed once its set is there.
      int out[2];
      ASSERT_EQ(pipe(out), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(SB_ROOM_HOLDER, SB_ROOM_HOLDER, lock_->c_str(), "fakemic",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      close(out[1]);
      char line[8] = {};
      const ssize_t got = read(out[0], line, 5);
      close(out[0]);
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      ASSERT_EQ(std::string(line, got > 0 ? got : 0), "ready")
          << "the killed run never made its set";
    } else {
      const RoomNames names;
      Shell("pactl load-module module-null-sink sink_name=" + names.sink);
      Shell("pactl load-module module-null-sink sink_name=" + names.sink);
      Shell("pactl load-module module-remap-source master=" + names.sink +
            ".monitor source_name=" + names.source);
      Shell("pactl load-module module-loopback source=fakemic sink=" + names.sink);
    }
    // A device whose name only starts like ours is someone else's.
    const std::string neighbour =
        Shell("pactl load-module module-null-sink sink_name=" + RoomNames().sink + "_other");
    const Set left = OurSet();
    ASSERT_FALSE(left.sinks.empty());
    ASSERT_FALSE(left.mics.empty());
    ASSERT_FALSE(left.loopbacks.empty());

    auto devices = Make();
    ASSERT_TRUE(WaitForState(*devices, State::kConnected));
    const Set now = OurSet();
    EXPECT_TRUE(now.One()) << now.sinks.size() << " sinks, " << now.mics.size() << " microphones";
    EXPECT_TRUE(now.loopbacks.empty()) << "a leftover loopback stayed";
    // The set is a whole one of ours (the hand-made leftovers had no descriptions). Module
    // numbers cannot tell old from new: PipeWire gives an unloaded module's number again.
    const RoomNames names;
    EXPECT_NE(DeviceBlock("sinks", names.sink).find("Description: Vornel"), std::string::npos);
    EXPECT_NE(DeviceBlock("sources", names.source).find("Description: Vornel"), std::string::npos);
    EXPECT_FALSE(DeviceBlock("sinks", RoomNames().sink + "_other").empty())
        << "a device not of ours was removed";
    Shell("pactl unload-module " + neighbour);
    EXPECT_TRUE(WaitFor([&] { return ServerDefaults() == before; }));
    devices.reset();
    EXPECT_TRUE(OurSet().None());
  }
}

// The devices go with their object at any moment, also while they are being made: a load
// still on its way must not leave a device behind.
TEST_F(RoomDevicesTest, DestroyingTheObjectLeavesNoDevice) {
  FakeMicrophone mic("fakemic");
  ASSERT_TRUE(mic.Ok());
  enum class When { kAtOnce, kOnceTheSinkIsThere, kOnceConnected };
  for (const When when : {When::kAtOnce, When::kOnceTheSinkIsThere, When::kOnceConnected}) {
    SCOPED_TRACE(static_cast<int>(when));
    auto devices = Make({true, "fakemic"});
    if (when == When::kOnceTheSinkIsThere) {
      ASSERT_TRUE(WaitFor([] { return !OurSet().sinks.empty(); }));
    } else if (when == When::kOnceConnected) {
      ASSERT_TRUE(WaitForState(*devices, State::kConnected));
    }
    devices.reset();
    EXPECT_TRUE(OurSet().None());
    Wait(500);  // what a load sent before the end would have made by now
    EXPECT_TRUE(OurSet().None());
  }
}

// A second copy while the first runs: it makes nothing and removes nothing, and says so; once
// the first is gone, it takes the devices over.
TEST_F(RoomDevicesTest, ASecondCopyLeavesTheFirstsSetAlone) {
  auto first = Make();
  ASSERT_TRUE(WaitForState(*first, State::kConnected));
  const Set set = OurSet();
  ASSERT_TRUE(set.One());

  auto second = Make();
  ASSERT_TRUE(WaitForState(*second, State::kHeldElsewhere));
  EXPECT_EQ(OurSet().All(), set.All());
  second.reset();
  EXPECT_EQ(OurSet().All(), set.All()) << "the second copy's exit touched the first's set";

  second = Make();
  ASSERT_TRUE(WaitForState(*second, State::kHeldElsewhere));
  first.reset();
  ASSERT_TRUE(WaitForState(*second, State::kConnected));
  EXPECT_TRUE(OurSet().One());
  second.reset();
  EXPECT_TRUE(OurSet().None());
}

// The server goes away (killed or ended) and comes back: the set, and the microphone's mix,
// come back on their own. `part` is what goes: the pulse server (on PipeWire, pipewire-pulse
// alone), or on PipeWire the whole server.
void RestartAndExpectTheSetBack(PulseServer& server, RoomDevices& devices, int signal,
                                PulseServer::Part part) {
  auto mic = std::make_unique<FakeMicrophone>("fakemic");
  ASSERT_TRUE(mic->Ok());
  devices.SetMix({true, "fakemic"});
  ASSERT_TRUE(WaitFor([] { return OurSet().loopbacks.size() == 1; }));
  ASSERT_TRUE(WaitForStateOf(devices, RoomDevices::State::kConnected));
  mic.reset();
  server.Stop(signal, part);
  EXPECT_TRUE(WaitForStateOf(devices, RoomDevices::State::kNoServer));
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(WaitFor([] { return OurSet().One(); })) << "the set did not come back";
  EXPECT_TRUE(WaitForStateOf(devices, RoomDevices::State::kNoMicrophone));
  mic = std::make_unique<FakeMicrophone>("fakemic");
  ASSERT_TRUE(mic->Ok());
  EXPECT_TRUE(WaitForStateOf(devices, RoomDevices::State::kConnected));
  const Set set = OurSet();
  EXPECT_TRUE(set.One());
  EXPECT_EQ(set.loopbacks.size(), 1u);
}

class RoomRestartTest : public RoomDevicesTest, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    server_->Start();  // the next tests need it, whatever happened
    RoomDevicesTest::TearDown();
  }
};

std::string SignalName(const ::testing::TestParamInfo<int>& info) {
  return info.param == SIGKILL ? "Killed" : "Ended";
}

TEST_P(RoomRestartTest, TheSetComesBackWithTheServer) {
  auto devices = Make();
  ASSERT_TRUE(WaitForState(*devices, State::kConnected));
  RestartAndExpectTheSetBack(*server_, *devices, GetParam(), PulseServer::Part::kPulse);
}

INSTANTIATE_TEST_SUITE_P(KilledOrEnded, RoomRestartTest, ::testing::Values(SIGKILL, SIGTERM),
                         SignalName);

// On PipeWire: pipewire itself goes, and WirePlumber and pipewire-pulse with it (ctest runs
// these on PipeWire only; on PulseAudio they would repeat RoomRestartTest).
class PipeWireRoomRestartTest : public RoomRestartTest {};

TEST_P(PipeWireRoomRestartTest, TheSetComesBackWithTheWholeServer) {
  auto devices = Make();
  ASSERT_TRUE(WaitForState(*devices, State::kConnected));
  RestartAndExpectTheSetBack(*server_, *devices, GetParam(), PulseServer::Part::kWhole);
}

INSTANTIATE_TEST_SUITE_P(KilledOrEnded, PipeWireRoomRestartTest,
                         ::testing::Values(SIGKILL, SIGTERM), SignalName);

}  // namespace
}  // namespace sb::testing
