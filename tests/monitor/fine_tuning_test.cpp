// Fine tuning as a state machine, driven by a model analyser whose peak sits at a channel proportional to
// (fine gain position + 1): the passes, the decisions, the limits and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "monitor/fine_tuning.h"

namespace zelk::monitor {
namespace {

constexpr double kLine = 661.7;

// keV = slope x channel: the line is expected at channel 2000.0 exactly.
core::TEnergyCalibration Calibration(double expectedChannel = 2000.0) {
  core::TEnergyCalibration c;
  c.PointCount = 2;
  c.LinearSlope = kLine / expectedChannel;
  c.LinearIntercept = 0;
  c.LinearFitQuality = 1;
  core::UpdateCalibrationFlags(c, "1");
  return c;
}

// A Gaussian peak of `height` counts per second at (position + 1) / 128 x atDefault.
std::vector<double> Spectrum(int position, double atDefault, double perSecond, double seconds, int channels = 4096) {
  std::vector<double> counts(static_cast<std::size_t>(channels));
  const double centre = atDefault * (position + 1) / 128.0;
  for (int ch = 0; ch < channels; ++ch)
    counts[static_cast<std::size_t>(ch)] =
        perSecond * seconds * std::exp(-(ch - centre) * (ch - centre) / (2 * 3.0 * 3.0));
  return counts;
}

struct TuneRun {
  std::vector<int> peaks;     // P of every pass
  std::vector<int> positions; // the fine gain sent after each pass
  std::vector<int> presets;   // every acquisition's real-time preset
  TFineTuneStep last;
};

// Runs the whole procedure against the model; acquisitions end at their presets.
TuneRun Tune(int position, double atDefault, double perSecond, const core::TEnergyCalibration& cal = Calibration()) {
  auto window = FineTuneWindow(cal, kLine, 4096);
  EXPECT_TRUE(window) << window.Message();
  TFineTuning tuning(window.Value(), kLine, cal, position);
  TuneRun run;
  TFineTuneStep step = tuning.NextPass();
  for (int guard = 0; guard < 200; ++guard) {
    if (step.Action == TFineTuneAction::SendFineGain) {
      run.peaks.push_back(tuning.LastPeak().Channel);
      run.positions.push_back(step.Position);
      position = step.Position;
      step = tuning.NextPass();
      continue;
    }
    if (step.Action != TFineTuneAction::Acquire) {
      run.peaks.push_back(tuning.LastPeak().Channel);
      run.last = step;
      return run;
    }
    run.presets.push_back(step.PresetSec);
    step = tuning.AcquisitionEnded(Spectrum(position, atDefault, perSecond, step.PresetSec));
  }
  ADD_FAILURE() << "fine tuning never ended";
  return run;
}

TEST(FineTuningTest, StepsUpUntilThePeakCrossesTheExpectedChannel) {
  const TuneRun run = Tune(127, 1960, 100);
  EXPECT_EQ(run.peaks, (std::vector<int>{1960, 1975, 1991, 2006}));
  EXPECT_EQ(run.positions, (std::vector<int>{128, 129, 130}));
  EXPECT_EQ(run.last.Action, TFineTuneAction::Done);
  EXPECT_EQ(run.last.Message, "Fine gain adjustment completed.");
  EXPECT_EQ(run.last.Position, 130) << "|6| is not above |-9|: no step back";
  EXPECT_FALSE(run.last.PositionPending);
  EXPECT_EQ(run.presets, (std::vector<int>{9, 9, 9, 9})) << "a strong source needs one acquisition a pass";
}

TEST(FineTuningTest, StepsDownFromAbove) {
  const TuneRun run = Tune(127, 2040, 100);
  ASSERT_FALSE(run.positions.empty());
  EXPECT_EQ(run.positions.front(), 126);
  EXPECT_EQ(run.last.Action, TFineTuneAction::Done);
  EXPECT_LE(std::abs(run.peaks.back() - 2000), 16);
}

TEST(FineTuningTest, AWorseCrossingLeavesOneStepBackPending) {
  // 1993 at 127: one step up lands on 2008.6 (further off than 7): done with a step back left on the panel.
  const TuneRun run = Tune(127, 1993, 100);
  EXPECT_EQ(run.peaks, (std::vector<int>{1993, 2009}));
  EXPECT_EQ(run.last.Action, TFineTuneAction::Done);
  EXPECT_EQ(run.last.Position, 127);
  EXPECT_TRUE(run.last.PositionPending);
}

TEST(FineTuningTest, APeakOnTheExpectedChannelEndsAtOnceWithoutAChange) {
  const TuneRun run = Tune(127, 2000, 100);
  EXPECT_TRUE(run.positions.empty());
  EXPECT_EQ(run.last.Action, TFineTuneAction::Done);
  EXPECT_EQ(run.last.Position, 127);
  EXPECT_FALSE(run.last.PositionPending);
}

TEST(FineTuningTest, AWeakSourceCountsFiveAcquisitionsOf49SecondsAPass) {
  // Means stay at or below 75 whatever the time: every pass runs all five acquisitions.
  const TuneRun run = Tune(127, 2000, 0.1);
  EXPECT_EQ(run.presets, (std::vector<int>{9, 19, 29, 39, 49}));
  EXPECT_EQ(run.last.Action, TFineTuneAction::Done);
}

TEST(FineTuningTest, TheLimitsStopWithTheirMessages) {
  const TuneRun high = Tune(255, 500, 100); // at 255 the peak is at 1000, far below 2000
  EXPECT_EQ(high.last.Action, TFineTuneAction::Stopped);
  EXPECT_EQ(high.last.Message, "Fine gain already at highest value!  Auto Fine Gain cannot proceed!");
  const TuneRun low = Tune(0, 2020.0 * 128, 100); // at position 0 the peak is still at 2020
  EXPECT_EQ(low.last.Action, TFineTuneAction::Stopped);
  EXPECT_EQ(low.last.Message, "Fine gain already at lowest value!  Auto Fine Gain cannot proceed!");
}

TEST(FineTuningTest, DecisionTable) {
  struct Case {
    double p, d;
    bool done;
    int step;
  };
  const Case cases[] = {
      {-9, 6, true, 0},  {-5, 6, true, -1}, // crossed upwards
      {9, -6, true, 0},  {5, -6, true, 1},  // crossed downwards
      {0, 0, true, 0},   {3, 0, true, 0},   // on the target
      {-40, -25, false, 0}, {25, 10, false, 0},
  };
  for (const Case& k : cases) {
    const TFineTuneDecision d = DecideFineTune(k.p, k.d);
    EXPECT_EQ(d.Done, k.done) << k.p << " " << k.d;
    EXPECT_EQ(d.Step, k.step) << k.p << " " << k.d;
  }
}

TEST(FineTuningTest, WindowIsClippedAndRefusals) {
  const auto mid = FineTuneWindow(Calibration(), kLine, 4096);
  ASSERT_TRUE(mid);
  EXPECT_EQ(mid.Value().Centre, 2000);
  EXPECT_EQ(mid.Value().Low, 1488);
  EXPECT_EQ(mid.Value().High, 2512);
  // A line near the top of a 1024-channel spectrum: no mean may read beyond channel 1023.
  const auto top = FineTuneWindow(Calibration(1022), kLine, 1024);
  ASSERT_TRUE(top);
  EXPECT_EQ(top.Value().High, 1019);
  const auto bottom = FineTuneWindow(Calibration(1.5), kLine, 1024);
  ASSERT_TRUE(bottom);
  EXPECT_EQ(bottom.Value().Centre, 2) << "1.5 rounds to the even 2";
  EXPECT_EQ(bottom.Value().Low, 4);
  // The peak finder reads nothing outside the counts it is given.
  std::vector<double> counts(1024, 1.0);
  EXPECT_EQ(FindFineTunePeak(counts, top.Value()).Largest, 1.0);

  EXPECT_FALSE(FineTuneWindow(core::TEnergyCalibration{}, kLine, 4096)) << "no calibration";
  const auto off = FineTuneWindow(Calibration(5000), kLine, 4096); // the line beyond the last channel
  ASSERT_FALSE(off);
  EXPECT_NE(off.Message().find("outside the spectrum"), std::string::npos);
}

} // namespace
} // namespace zelk::monitor
