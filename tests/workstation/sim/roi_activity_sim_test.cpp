// ROI activities end to end against the real simulator: a mixed source of known activities (Eu-152, Cs-137,
// Co-60) calibrates the efficiencies of a set of ROIs, one ROI marked unknown; the workstation closes, and a
// new one started on the same data folder measures Cs-137 and Co-60 at other activities with the stored set
// and efficiencies. The simulator counts four simulated seconds per real second (--speed 4): the workstation's
// counting time is real time, so its efficiencies are four times the detector's and the activities come out
// right because calibration and measurement run at the same speed.
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "analysis/nuclide_library.h"
#include "files/number_format.h"
#include "sim_workstation.h"

namespace zelk {
namespace {

namespace ec = roi::efficiency_column;

// The simulator's default full-energy efficiency curve: ln(eff) = -3.8 - 0.8 x - 0.19 x^2, x = ln(E / 1 MeV).
double CurveEfficiency(double keV) {
  const double x = std::log(keV / 1000.0);
  return std::exp(-3.8 - 0.8 * x - 0.19 * x * x);
}

struct Line {
  std::string Nuclide;
  double KeV;
  bool Unknown = false;
};
// Lines well apart at the germanium detector's resolution; Eu-152's 778.9 keV ROI takes its efficiency from its
// neighbours.
const std::vector<Line> kLines = {{"Eu-152", 121.7817}, {"Eu-152", 344.2785}, {"Cs-137", 661.657},
                                  {"Eu-152", 778.9045, true}, {"Co-60", 1173.228}, {"Co-60", 1332.492},
                                  {"Eu-152", 1408.013}};

class RoiActivityOnSimTest : public testing::SimWorkstationTest {
protected:
  // The library's text of a line: energy and yield in four significant digits, as the efficiency panel lists it.
  std::string LineText(const Line& line) const {
    const auto blocks = analysis::NuclideBlocks(ctl->Library());
    EXPECT_TRUE(blocks);
    for (const auto& nuclide : blocks.Value())
      if (nuclide.Name == line.Nuclide)
        for (const auto& l : nuclide.Lines)
          if (std::abs(l.EnergyKeV - line.KeV) < 0.01)
            return files::FormatGeneral(l.EnergyKeV, 4) + " keV @ " + files::FormatGeneral(l.YieldPct, 4) + "%";
    ADD_FAILURE() << "no line " << line.KeV << " of " << line.Nuclide << " in the library";
    return {};
  }
};

TEST_F(RoiActivityOnSimTest, EfficienciesFromAMixedSourceMeasureOtherActivitiesWithinFivePercent) {
  const std::map<std::string, double> calibration = {{"Eu-152", 15000}, {"Cs-137", 10000}, {"Co-60", 5000}};
  Open(calibration, 11);
  Count();

  CalibrateEnergy(661.657, 1332.492); // Cs-137 and the Co-60 1332 keV line

  // One ROI per line, ±3 FWHM of the germanium detector (0.2 % at 661.657 keV, scaling as √E) and at least
  // ±4 channels, named after its line.
  const auto& cal = ctl->Workstation().EnergyCalibration;
  const double keVPerChannel = core::ChannelToKeV(cal, 2001) - core::ChannelToKeV(cal, 2000);
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const double fwhmKeV = 0.002 * 661.657 * std::sqrt(kLines[i].KeV / 661.657);
    const double half = std::max(4.0, 3 * fwhmKeV / keVPerChannel);
    const double centre = core::KeVToChannel(cal, kLines[i].KeV, Spectrum().ChannelCount);
    ctl->SelectRoi(n);
    ctl->EditRoiName(kLines[i].Nuclide + " " + files::FormatGeneral(kLines[i].KeV, 4));
    ctl->SetRoiDoubleClickEdge(roi::TRoiEdge::Start);
    ctl->SetRoiEdgeAtChannel(std::round(centre - half));
    ctl->SetRoiDoubleClickEdge(roi::TRoiEdge::End);
    ctl->SetRoiEdgeAtChannel(std::round(centre + half));
  }
  ASSERT_TRUE(ctl->SaveRoiSetTo(ctl->Workstation().Paths.CalFiles / "mixed.roi"));
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    ctl->SetRoiNuclide(n, kLines[i].Nuclide);
    ctl->SetRoiLine(n, LineText(kLines[i]));
    if (kLines[i].Unknown)
      ctl->SetRoiUnknown(n, true);
    else
      ctl->StoreRoiActivity(n, files::FormatShortest(calibration.at(kLines[i].Nuclide)), 4); // Bq
  }
  ctl->SetActivityUnit(4);
  ASSERT_TRUE(ctl->CalibrateRoiEfficiencies()) << ::testing::PrintToString(prompts.Texts());

  // Every known ROI's absolute efficiency per photon is the simulated detector's, within 10 %.
  const auto& table = ctl->RoiEfficiencies();
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const double measured = files::ParseReal(table.Cell(ec::kAbsoluteEfficiency, n)).value_or(NAN) / kSpeed;
    const double truth = CurveEfficiency(kLines[i].KeV);
    std::printf("ROI %d %s %.1f keV%s: efficiency %.5f, curve %.5f (%+.1f %%)\n", n, kLines[i].Nuclide.c_str(),
                kLines[i].KeV, kLines[i].Unknown ? " (unknown)" : "", measured, truth,
                100 * (measured / truth - 1));
    if (!kLines[i].Unknown) {
      EXPECT_NEAR(measured / truth, 1.0, 0.10) << "ROI " << n;
    }
  }
  Close();

  // Another day: a new workstation on the same folder, Cs-137 and Co-60 at other activities.
  const std::map<std::string, double> sample = {{"Cs-137", 4000}, {"Co-60", 12000}};
  Open(sample, 12);
  ASSERT_TRUE(ctl->RoiSet().EfficiencyLoaded) << "the last set comes back with its efficiencies";
  ASSERT_TRUE(ctl->RoiAnalysisPanelAllowed());
  Count();
  roi::TRoiAnalysisOptions options;
  options.StripCompton = true;
  options.Compensated = false; // the side sums, as the calibration takes them
  ctl->SetRoiAnalysisOptions(options);
  ASSERT_TRUE(ctl->AnalyseRois()) << ::testing::PrintToString(prompts.Texts());
  const auto& activities = ctl->RoiActivities();
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    if (!sample.count(kLines[i].Nuclide))
      continue;
    const int n = static_cast<int>(i) + 1;
    const double bq = files::ParseReal(activities.Cell(roi::kActActivity, n)).value_or(NAN) / 60.0;
    const double truth = sample.at(kLines[i].Nuclide);
    std::printf("ROI %d %s %.1f keV: %.0f Bq measured, %.0f Bq emitted (%+.1f %%)\n", n, kLines[i].Nuclide.c_str(),
                kLines[i].KeV, bq, truth, 100 * (bq / truth - 1));
    EXPECT_NEAR(bq / truth, 1.0, 0.05) << "ROI " << n << " " << kLines[i].Nuclide;
  }
  Close();
}

} // namespace
} // namespace zelk
