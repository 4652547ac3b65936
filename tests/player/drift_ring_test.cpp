// The ring between two devices' clocks: over ten minutes of a writer and a reader whose rates
// differ, the fill stays near its target, nothing runs dry or overflows, and every frame read
// follows the one before it, one frame dropped or repeated at a time.
#include "board/player/drift_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sb {
namespace {

constexpr double kRate = 48000;
// Frames carry their index (modulo kWrap, exact in a float) on the left channel.
constexpr std::int64_t kWrap = 1 << 20;

struct Clocks {
  const char* name;
  double writer_rate_ratio;  // the writer's clock against the reader's
  std::size_t writer_burst;  // frames per write (a capture device's packet)
  std::size_t reader_burst;  // frames per read (an output's request)
};

class DriftRingClocks : public ::testing::TestWithParam<Clocks> {};

struct ClockRun {
  DriftRing::Counts counts;
  std::uint64_t lost = 0;
  std::size_t max_distance = 0;   // of the fill from the target, once settled
  std::int64_t jumps = 0;         // frames read that do not follow the one before
  std::int64_t late_silence = 0;  // silent frames read after the first sound
};

// Runs writer and reader on their own clocks for `seconds` of the reader's time.
ClockRun RunClocks(const Clocks& c, double seconds) {
  ClockRun run;
  const std::size_t target = 960;  // 20 ms
  DriftRing ring(target, 8192);
  std::vector<float> in(2 * c.writer_burst), out(2 * c.reader_burst);
  std::int64_t written = 0;
  const double writer_period = c.writer_burst / (kRate * c.writer_rate_ratio);
  const double reader_period = c.reader_burst / kRate;
  double next_write = 0, next_read = 0;
  bool have_previous = false;
  std::int64_t previous = 0;
  while (next_read < seconds) {
    if (next_write <= next_read) {
      for (std::size_t i = 0; i < c.writer_burst; ++i) {
        in[2 * i] = static_cast<float>(written % kWrap);
        in[2 * i + 1] = 0.5f;
        ++written;
      }
      ring.Write(in.data(), c.writer_burst);
      next_write += writer_period;
      continue;
    }
    ring.Read(out.data(), c.reader_burst);
    for (std::size_t i = 0; i < c.reader_burst; ++i) {
      if (out[2 * i + 1] == 0.0f) {  // silence: only while the ring first fills
        if (have_previous) ++run.late_silence;
        continue;
      }
      const auto index = static_cast<std::int64_t>(out[2 * i]);
      if (have_previous) {
        const std::int64_t step = (index - previous + kWrap) % kWrap;
        if (step > 2) ++run.jumps;
      }
      previous = index;
      have_previous = true;
    }
    if (next_read > 10) {  // once the average has settled
      const auto fill = static_cast<std::int64_t>(ring.Fill());
      run.max_distance = std::max<std::size_t>(run.max_distance, std::llabs(fill - target));
    }
    next_read += reader_period;
  }
  run.counts = ring.Tally();
  run.lost = ring.Lost();
  return run;
}

TEST_P(DriftRingClocks, TenMinutesStayNearTheTargetWithoutAJump) {
  const Clocks& c = GetParam();
  const double seconds = 600;
  const ClockRun run = RunClocks(c, seconds);
  const DriftRing::Counts& counts = run.counts;
  EXPECT_EQ(counts.underruns, 0u) << c.name;
  EXPECT_EQ(run.lost, 0u) << c.name;
  EXPECT_EQ(run.jumps, 0) << c.name;
  EXPECT_EQ(run.late_silence, 0) << c.name;
  // The fill never strays further than a burst on each side plus the band (a quarter of the
  // target) and the averaging's lag.
  EXPECT_LT(run.max_distance, 240 + c.writer_burst + c.reader_burst + 64) << c.name;
  // The corrections make up the difference of the clocks, and no more than that.
  const double expected = std::abs(c.writer_rate_ratio - 1) * kRate * seconds;
  const double corrected = static_cast<double>(counts.dropped + counts.repeated);
  EXPECT_NEAR(corrected, expected, 1200) << c.name;
  if (c.writer_rate_ratio > 1) {
    EXPECT_EQ(counts.repeated, 0u) << c.name;
  }
  if (c.writer_rate_ratio < 1) {
    EXPECT_EQ(counts.dropped, 0u) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drift, DriftRingClocks,
    ::testing::Values(Clocks{"writer_fast_by_0_1_percent", 1.001, 480, 480},
                      Clocks{"writer_slow_by_0_1_percent", 0.999, 480, 480},
                      Clocks{"same_clocks", 1.0, 441, 480},
                      Clocks{"capture_packets_against_small_requests", 1.001, 480, 128},
                      Clocks{"small_packets_against_a_large_request", 0.999, 96, 1024},
                      Clocks{"writer_fast_by_0_3_percent", 1.003, 480, 256}),
    [](const ::testing::TestParamInfo<Clocks>& info) { return info.param.name; });

TEST(DriftRing, ReadsSilenceUntilTheTargetIsQueuedAndAgainAfterRunningDry) {
  DriftRing ring(100, 1024);
  std::vector<float> frames(2 * 150, 0.25f), out(2 * 80, -1.0f);
  ring.Write(frames.data(), 60);
  ring.Read(out.data(), 80);  // 60 queued, under the target: silence, nothing taken
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
  EXPECT_EQ(ring.Fill(), 60u);

  ring.Write(frames.data(), 60);  // 120: the target, not yet a read's worth beyond it
  ring.Read(out.data(), 80);
  EXPECT_EQ(out[0], 0.0f);
  ring.Write(frames.data(), 60);  // 180: enough
  ring.Read(out.data(), 80);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.25f; }));
  ring.Read(out.data(), 80);
  ring.Read(out.data(), 80);  // 20 left: they come, then silence
  EXPECT_EQ(out[2 * 19], 0.25f);
  EXPECT_EQ(out[2 * 20], 0.0f);
  EXPECT_EQ(ring.Tally().underruns, 1u);

  ring.Write(frames.data(), 150);  // under the target and a read again: still silence
  ring.Read(out.data(), 80);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(ring.Fill(), 150u);
}

// A reader that waits for what is late gets what is there, in order, nothing repeated and
// nothing lost; only where frames pile up (its clock the slower) are single frames dropped.
TEST(DriftRing, AsItComesGivesWhatIsThereAndDropsOnlyWhatPilesUp) {
  for (const double writer_ratio : {1.003, 0.997}) {
    SCOPED_TRACE(writer_ratio);
    const std::size_t target = 960;
    DriftRing ring(target, 48000, DriftRing::Reading::AsItComes);
    std::vector<float> in(2 * 480), out(2 * 480);
    std::int64_t written = 0, got = 0, jumps = 0, previous = -1;
    std::size_t most = 0;
    double next_write = 0, next_read = 0;
    while (next_read < 120) {
      if (next_write <= next_read) {
        for (std::size_t i = 0; i < 480; ++i) {
          in[2 * i] = static_cast<float>(written++ % kWrap);
          in[2 * i + 1] = 0.5f;
        }
        ring.Write(in.data(), 480);
        next_write += 480 / (kRate * writer_ratio);
        continue;
      }
      const std::size_t n = ring.Read(out.data(), 480);
      for (std::size_t i = 0; i < n; ++i) {
        const auto index = static_cast<std::int64_t>(out[2 * i]);
        if (previous >= 0 && (index - previous + kWrap) % kWrap != 1 &&
            (index - previous + kWrap) % kWrap != 2) {
          ++jumps;
        }
        previous = index;
      }
      for (std::size_t i = n; i < 480; ++i) EXPECT_EQ(out[2 * i + 1], 0.0f);
      got += static_cast<std::int64_t>(n);
      most = std::max(most, ring.Fill());
      next_read += 480 / kRate;
    }
    EXPECT_EQ(jumps, 0);
    EXPECT_EQ(ring.Tally().repeated, 0u);
    EXPECT_EQ(ring.Tally().underruns, 0u);
    EXPECT_EQ(ring.Lost(), 0u);
    if (writer_ratio > 1) {
      // 0.3 % of two minutes is 17,280 frames: all but what the ring holds are dropped, and the
      // fill stays near the target.
      const auto dropped = static_cast<std::int64_t>(ring.Tally().dropped);
      EXPECT_EQ(got + dropped + static_cast<std::int64_t>(ring.Fill()), written);
      EXPECT_GT(dropped, 0.003 * kRate * 120 - 2500);
      EXPECT_LT(most, target + 240 + 2 * 480 + 64);
    } else {
      EXPECT_EQ(ring.Tally().dropped, 0u);
      EXPECT_EQ(got + static_cast<std::int64_t>(ring.Fill()), written) << "frames went missing";
    }
  }
}

// A trim leaves what is asked to be kept, the newest frames; the corrections then wait for a
// new window's low-water mark rather than go on from the backlog's.
TEST(DriftRing, ATrimKeepsTheNewestFramesAndCorrectionsStartAfresh) {
  const std::size_t target = 480;
  const std::size_t burst = 480;
  DriftRing ring(target, 8192);
  std::int64_t next = 0;
  auto write = [&](std::size_t count) {
    std::vector<float> v(2 * count);
    for (std::size_t i = 0; i < count; ++i, ++next)
      v[2 * i] = v[2 * i + 1] = static_cast<float>(next);
    ring.Write(v.data(), count);
  };
  std::vector<float> out(2 * burst);
  write(target + 3000 + burst);
  for (std::size_t read = 0; read < DriftRing::kWindow; read += burst) {  // a window with a backlog
    ASSERT_EQ(ring.Read(out.data(), burst), burst);
    write(burst);
  }
  const std::uint64_t dropped = ring.Tally().dropped;
  EXPECT_GT(ring.TrimTo(target + burst), 2500u);
  EXPECT_EQ(ring.Fill(), target + burst);
  ASSERT_EQ(ring.Read(out.data(), burst), burst);
  EXPECT_EQ(out[0], static_cast<float>(next - static_cast<std::int64_t>(target + burst)));
  write(burst);
  for (std::size_t read = burst; read < DriftRing::kWindow; read += burst) {
    ASSERT_EQ(ring.Read(out.data(), burst), burst);
    write(burst);
  }
  EXPECT_EQ(ring.Tally().dropped, dropped);
  EXPECT_EQ(ring.TrimTo(10 * target), 0u);
}

TEST(DriftRing, AFullRingLosesTheNewestFramesAndCountsThem) {
  DriftRing ring(16, 64);  // holds 64
  std::vector<float> frames(2 * 100, 1.0f);
  ring.Write(frames.data(), 100);
  EXPECT_EQ(ring.Lost(), 36u);
  EXPECT_EQ(ring.Fill(), 64u);
}

}  // namespace
}  // namespace sb
