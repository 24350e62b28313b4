#pragma once
// A simulated source of known lines, its analyser set to about 0.6 keV per channel (121 keV to 1408 keV inside
// 4096 channels), and a two-point energy calibration on lines of the counted spectrum found where the simulator puts
// them: for the tests that measure a simulated source of known lines through the workstation's controller.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "files/number_format.h"
#include "ui_test_support.h"
#include "workstation/controller.h"

namespace zelk::testing {

// The simulator's options for a detector ("nai", "labr", "hpge") emitting the given activities (Bq) of the
// lines of the workstation's own library, at `speed` simulated seconds per real second.
inline std::vector<std::string> SourceArgs(const std::string& detector,
                                           const std::vector<std::pair<std::string, double>>& activities,
                                           double speed, int seed) {
  const auto library = std::filesystem::path(ZELK_SOURCE_DIR) / "data" / "Library" / "ZELKLib.lib";
  std::vector<std::string> args = {"--detector", detector, "--library", library.string(),
                                   "--speed", files::FormatShortest(speed), "--seed", std::to_string(seed)};
  for (const auto& [nuclide, bq] : activities) {
    args.push_back("--activity");
    args.push_back(nuclide + "=" + files::FormatShortest(bq));
  }
  return args;
}

// Coarse gain 125 at fine position 63 on slot 1: about 0.6 keV per channel at the detector's 600 V.
inline void SetSourceGain(workstation::TWorkstationController& ctl) {
  auto values = device::PanelValuesOf(ctl.Workstation().Slot(1).Settings);
  values.CoarseGainCode = 4;
  values.Pending.CoarseGain = true;
  ASSERT_TRUE(ctl.RunHardwareOperation(device::THardwareOperation::SetCoarseGain, values));
  values = device::PanelValuesOf(ctl.Workstation().Slot(1).Settings);
  values.FineGainPosition = 63;
  values.Pending.FineGain = true;
  ASSERT_TRUE(ctl.RunHardwareOperation(device::THardwareOperation::SetFineGain, values));
}

// The simulator's channels per keV at slot 1's settings (see zelk-sim --help).
inline double SimChannelsPerKeV(const workstation::TWorkstationController& ctl) {
  const auto& slot = ctl.Workstation().Slot(1);
  const auto& settings = slot.Settings;
  const double gain =
      core::CoarseGainValue(settings.CoarseGainCode).value_or(0) * (settings.FineGainPosition + 1) / 256.0;
  return 1000.0 / (661.657 * 7.5) * gain * std::pow(settings.HighVoltage / 800.0, 7) * slot.Spectrum.ChannelCount /
         2048.0;
}

// The centroid of the highest channel within ±reach channels of a guess, over ±3 channels around it.
inline double CentroidNear(const core::TSpectrum& s, double guess, int reach) {
  const int n = s.ChannelCount;
  int top = std::clamp(static_cast<int>(guess), 0, n - 1);
  for (int c = std::max(0, static_cast<int>(guess) - reach); c <= std::min(n - 1, static_cast<int>(guess) + reach);
       ++c)
    if (s.Counts[c] > s.Counts[top])
      top = c;
  double sum = 0, weighted = 0;
  for (int c = std::max(0, top - 3); c <= std::min(n - 1, top + 3); ++c) {
    sum += s.Counts[c];
    weighted += s.Counts[c] * c;
  }
  return weighted / sum;
}

// A two-point energy calibration of slot 1 on two lines of its counted spectrum, as the energy calibration
// window runs it.
inline void CalibrateOnTwoLines(workstation::TWorkstationController& ctl, const ScriptedPrompts& prompts,
                                double firstKeV, double secondKeV, int reach) {
  const double perKeV = SimChannelsPerKeV(ctl);
  const core::TSpectrum& s = ctl.Workstation().Slot(1).Spectrum;
  analysis::TCalibrationSlots points{};
  points[0] = {files::FormatShortest(firstKeV), files::FormatShortest(CentroidNear(s, firstKeV * perKeV, reach))};
  points[1] = {files::FormatShortest(secondKeV), files::FormatShortest(CentroidNear(s, secondKeV * perKeV, reach))};
  std::printf("%.0f counts in %.1f s; %g keV at channel %s, %g keV at channel %s\n",
              static_cast<double>(core::TotalCounts(s)), s.RealTimeSec, firstKeV, points[0].Channel.c_str(),
              secondKeV, points[1].Channel.c_str());
  ctl.OpenEnergyCalibration();
  ASSERT_TRUE(ctl.PerformEnergyCalibration(points, false)) << ::testing::PrintToString(prompts.Texts());
  ctl.EndEnergyCalibration(points);
}

} // namespace zelk::testing
