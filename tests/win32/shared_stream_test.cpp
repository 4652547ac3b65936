// How the WASAPI output opens its shared stream (platform/win32/audio/shared_stream.h), against
// fake engines: one without small periods, and ones offering small periods with buffers of
// various sizes. Whatever the engine offers, an opened stream holds 100 ms.
#include "platform/win32/audio/shared_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sb {
namespace {

// An engine as IAudioClient/IAudioClient3 show it: the periods it offers (none without
// IAudioClient3), the buffer a stream at a small period comes with (0: the open fails), and a
// buffer at the default period of at least what was asked for, as IAudioClient::Initialize
// gives. Notes each open: "small <period>" or "default <buffer in ms>".
class FakeEngine : public SharedStreamClient {
 public:
  FakeEngine(int rate, bool offers_periods, EnginePeriods periods, std::uint32_t small_buffer,
             bool default_opens)
      : rate_(rate),
        offers_periods_(offers_periods),
        periods_(periods),
        small_buffer_(small_buffer),
        default_opens_(default_opens) {}

  std::vector<std::string> opens;

  bool Periods(EnginePeriods* periods) override {
    if (offers_periods_) *periods = periods_;
    return offers_periods_;
  }
  std::uint32_t OpenAtPeriod(std::uint32_t period_frames) override {
    opens.push_back("small " + std::to_string(period_frames));
    return small_buffer_;
  }
  std::uint32_t OpenAtDefaultPeriod(std::int64_t buffer_100ns,
                                    std::uint32_t* period_frames) override {
    opens.push_back("default " + std::to_string(buffer_100ns / 10000) + " ms");
    if (!default_opens_) return 0;
    *period_frames = periods_.default_frames;
    return static_cast<std::uint32_t>((buffer_100ns * rate_ + 9999999) / 10000000);
  }

 private:
  int rate_;
  bool offers_periods_;
  EnginePeriods periods_;
  std::uint32_t small_buffer_;
  bool default_opens_;
};

struct Case {
  const char* name;
  int rate;
  bool offers_periods;
  EnginePeriods periods;  // default, fundamental, min, max (the default alone without periods)
  std::uint32_t small_buffer;
  bool default_opens;
  std::vector<std::string> opens;
  SharedStream stream;  // opened, small period, period, buffer
};

// A Windows 10 engine at 48 kHz: 10 ms by default, down to 128 frames (2.67 ms) in steps of 32.
constexpr EnginePeriods kLowLatency48{480, 32, 128, 480};
constexpr EnginePeriods kNoSmallPeriod48{480, 480, 480, 480};
constexpr EnginePeriods kLowLatency44{441, 3, 132, 441};

const Case kCases[] = {
    {"no IAudioClient3: default period, 100 ms buffer",
     48000,
     false,
     kLowLatency48,
     0,
     true,
     {"default 100 ms"},
     {true, false, 480, 4800}},
    {"small period with a buffer of two periods: default period, 100 ms buffer",
     48000,
     true,
     kLowLatency48,
     256,
     true,
     {"small 128", "default 100 ms"},
     {true, false, 480, 4800}},
    {"small period with a buffer one frame short of 100 ms: default period",
     48000,
     true,
     kLowLatency48,
     4799,
     true,
     {"small 128", "default 100 ms"},
     {true, false, 480, 4800}},
    {"small period with a buffer of 100 ms: kept",
     48000,
     true,
     kLowLatency48,
     4800,
     true,
     {"small 128"},
     {true, true, 128, 4800}},
    {"small period with a larger buffer: kept",
     48000,
     true,
     kLowLatency48,
     9600,
     true,
     {"small 128"},
     {true, true, 128, 9600}},
    {"small period at 44.1 kHz, buffer of 100 ms: kept",
     44100,
     true,
     kLowLatency44,
     4410,
     true,
     {"small 132"},
     {true, true, 132, 4410}},
    {"small period at 44.1 kHz, buffer short of 100 ms: default period",
     44100,
     true,
     kLowLatency44,
     4409,
     true,
     {"small 132", "default 100 ms"},
     {true, false, 441, 4410}},
    {"a small period that fails to open: default period",
     48000,
     true,
     kLowLatency48,
     0,
     true,
     {"small 128", "default 100 ms"},
     {true, false, 480, 4800}},
    {"no period below the default: no small-period stream tried",
     48000,
     true,
     kNoSmallPeriod48,
     480,
     true,
     {"default 100 ms"},
     {true, false, 480, 4800}},
    {"an engine that offers no minimum: default period",
     48000,
     true,
     {480, 0, 0, 0},
     480,
     true,
     {"default 100 ms"},
     {true, false, 480, 4800}},
    {"neither opens: no stream",
     48000,
     true,
     kLowLatency48,
     256,
     false,
     {"small 128", "default 100 ms"},
     {false, false, 0, 0}},
};

class SharedStreamTest : public ::testing::TestWithParam<Case> {};

TEST_P(SharedStreamTest, OpensWithACushion) {
  const Case& c = GetParam();
  FakeEngine engine(c.rate, c.offers_periods, c.periods, c.small_buffer, c.default_opens);
  const SharedStream stream = OpenSharedStream(engine, c.rate);
  EXPECT_EQ(engine.opens, c.opens);
  EXPECT_EQ(stream.opened, c.stream.opened);
  EXPECT_EQ(stream.small_period, c.stream.small_period);
  EXPECT_EQ(stream.period_frames, c.stream.period_frames);
  EXPECT_EQ(stream.buffer_frames, c.stream.buffer_frames);
  // Whatever was chosen, an opened stream holds at least 100 ms.
  if (stream.opened) {
    EXPECT_GE(stream.buffer_frames * 1000.0 / c.rate, 100.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedStreamTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             const char ch = *p;
                             const bool word = (ch >= 'a' && ch <= 'z') ||
                                               (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
                             if (word) {
                               name += ch;
                             } else if (!name.empty() && name.back() != '_') {
                               name += '_';
                             }
                           }
                           return name;
                         });

TEST(SharedStreamFramesTest, FramesForRoundsUp) {
  EXPECT_EQ(FramesFor(100, 44100), 4410u);
  EXPECT_EQ(FramesFor(100, 48000), 4800u);
  EXPECT_EQ(FramesFor(100, 22050), 2205u);
  EXPECT_EQ(FramesFor(1, 44100), 45u);      // 44.1 frames
  EXPECT_EQ(FramesFor(100, 11025), 1103u);  // 1102.5 frames
}

}  // namespace
}  // namespace sb
