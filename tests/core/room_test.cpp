// The room's controller: nothing happens before the window is shown or while the room is off;
// what settings.ini says is applied once read; a change is applied at once and stored, or told
// when it cannot be stored; a change made while the file is read wins over it.
#include "room/room.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "room/room_state.h"
#include "tests/core/fakes.h"

namespace sb {
namespace {

using ::testing::HasSubstr;

class FakeRoomPort : public RoomPort {
 public:
  void Apply(const RoomSettings& settings) override { applied.push_back(settings); }
  std::string StateText() override { return "已连接"; }
  std::vector<DeviceInfo> Microphones() override { return {}; }
  std::vector<DeviceInfo> Outputs() override { return {}; }
  std::vector<RoomSettings> applied;
};

constexpr std::string_view kFile = "/opt/vornel/settings.ini";

class RoomTest : public ::testing::Test {
 protected:
  std::string& File() { return files_.files[std::string(kFile)]; }

  testing::FakeShell shell_;
  testing::FakeWindow window_;
  testing::FakeFiles files_;
  FakeRoomPort port_;
};

TEST_F(RoomTest, AFileWithoutTheRoomMakesNothingAndOneWithItIsApplied) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    port_.applied.clear();
    files_.reads.clear();
    File() = on ? "[room]\r\nplay=1\r\nlevel=40\r\n" : "[hotkeys]\r\nstop=F9\r\n";
    Room room(port_, SettingsStore(shell_, files_), window_);
    EXPECT_TRUE(files_.reads.empty()) << "read before Start";
    room.Start();
    ASSERT_TRUE(window_.RunPosted());
    EXPECT_TRUE(room.Loaded());
    if (on) {
      ASSERT_EQ(port_.applied.size(), 1u);
      EXPECT_TRUE(port_.applied[0].playIntoRoom);
      EXPECT_EQ(port_.applied[0].level, 40);
    } else {
      EXPECT_TRUE(port_.applied.empty()) << "an unused room must cost nothing";
    }
  }
}

TEST_F(RoomTest, AChangeIsAppliedAtOnceAndStoredKeepingTheRest) {
  File() = "[hotkeys]\r\nstop=F9\r\n";
  Room room(port_, SettingsStore(shell_, files_), window_);
  int changed = 0;
  room.SetChangedHandler([&] { ++changed; });
  room.Start();
  ASSERT_TRUE(window_.RunPosted());
  RoomSettings next = room.Current();
  next.playIntoRoom = true;
  next.mixMicrophone = true;
  next.microphone = {"alsa_input.usb", "USB 麦克风"};
  room.Change(next);
  ASSERT_EQ(port_.applied.size(), 1u);
  EXPECT_EQ(port_.applied[0], next);
  EXPECT_EQ(changed, 2);
  ASSERT_TRUE(window_.RunPosted());
  EXPECT_THAT(File(), HasSubstr("stop=F9"));
  // Read again as the next start reads it.
  Room again(port_, SettingsStore(shell_, files_), window_);
  again.Start();
  ASSERT_TRUE(window_.RunPosted());
  EXPECT_EQ(again.Current(), next);
  // The same settings again store nothing.
  const std::size_t updates = files_.updates.size();
  room.Change(next);
  EXPECT_EQ(files_.updates.size(), updates) << "an unchanged setting was written";
}

TEST_F(RoomTest, AChangeThatCannotBeStoredIsToldAndStillHolds) {
  Room room(port_, SettingsStore(shell_, files_), window_);
  room.Start();
  ASSERT_TRUE(window_.RunPosted());
  files_.readOnly = true;
  RoomSettings next;
  next.playIntoRoom = true;
  room.Change(next);
  ASSERT_TRUE(window_.RunPosted());
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_THAT(window_.messages[0], HasSubstr("保存设置失败"));
  EXPECT_THAT(window_.messages[0], HasSubstr("只在本次运行中有效"));
  EXPECT_TRUE(room.Current().playIntoRoom);
  EXPECT_TRUE(port_.applied.back().playIntoRoom);
}

TEST_F(RoomTest, AChangeBeforeTheReadEndsWinsOverTheFile) {
  File() = "[room]\r\nplay=1\r\nlevel=40\r\n";
  Room room(port_, SettingsStore(shell_, files_), window_);
  room.Start();
  RoomSettings off;  // turned off while the file was still being read
  off.level = 70;
  room.Change(off);
  EXPECT_TRUE(port_.applied.empty()) << "applied before the file was read";
  ASSERT_TRUE(window_.RunPosted(2));  // the read, then the store of the change
  EXPECT_EQ(room.Current(), off);
  ASSERT_EQ(port_.applied.size(), 1u);
  EXPECT_FALSE(port_.applied[0].playIntoRoom);
  Room again(port_, SettingsStore(shell_, files_), window_);
  again.Start();
  ASSERT_TRUE(window_.RunPosted());
  EXPECT_EQ(again.Current(), off);
}

// The room's state line names the worst of what is wrong: no output picked, then the output,
// then the microphone (only while it is mixed in).
TEST(RoomStateLineTest, TellsTheWorstFirst) {
  using P = RoomPartState;
  struct Case {
    RoomDevicesState state;
    std::string_view line;
  };
  const Case cases[] = {
      {{false, P::kOk, true, P::kMissing}, "请选择房间输出设备"},
      {{true, P::kMissing, true, P::kMissing}, "房间输出设备不在，插回后自动恢复"},
      {{true, P::kFailed, false, P::kIdle}, "房间输出设备无法打开"},
      {{true, P::kIdle, false, P::kIdle}, "正在打开房间输出设备"},
      {{true, P::kOk, true, P::kMissing}, "麦克风不在，插回后自动恢复"},
      {{true, P::kOk, true, P::kFailed}, "麦克风不可用"},
      {{true, P::kOk, true, P::kIdle}, "正在打开麦克风"},
      {{true, P::kOk, false, P::kMissing}, "已连接"},  // a microphone not mixed in is no matter
      {{true, P::kOk, true, P::kOk}, "已连接"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoomStateLine(c.state), c.line)
        << c.state.outputChosen << static_cast<int>(c.state.output) << c.state.mixMicrophone
        << static_cast<int>(c.state.microphone);
  }
}

}  // namespace
}  // namespace sb
