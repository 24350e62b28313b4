// ROI activities end to end against the real simulator: a mixed source of known activities (Eu-152, Cs-137,
// Co-60) calibrates the efficiencies of a set of ROIs, one ROI marked unknown; the workstation closes, and a
// new one started on the same data folder measures Cs-137 and Co-60 at other activities with the stored set
// and efficiencies. The simulator counts four simulated seconds per real second (--speed 4): the workstation's
// counting time is real time, so its efficiencies are four times the detector's and the activities come out
// right because calibration and measurement run at the same speed.
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/nuclide_library.h"
#include "controller_rig.h"
#include "files/number_format.h"
#include "online_window.h"
#include "platform/clock.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_serial_link.h"
#include "platform/qt/qt_timer.h"
#include "sim_link_support.h"
#include "ui_test_support.h"
#include "workstation/controller.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;
namespace ec = roi::efficiency_column;
using platform::PromptAnswer;

constexpr double kSpeed = 4;
constexpr int kCountMs = 30000;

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

class RoiActivityOnSimTest : public ::testing::Test {
protected:
  // A workstation on the data folder against a simulator emitting the given activities (Bq).
  void Open(const std::map<std::string, double>& activities, int seed) {
    testing::TestApplication();
    std::vector<std::string> args = {"--detector", "hpge", "--library", LibraryFile().string(),
                                     "--speed", files::FormatShortest(kSpeed), "--seed", std::to_string(seed)};
    for (const auto& [nuclide, bq] : activities) {
      args.push_back("--activity");
      args.push_back(nuclide + "=" + files::FormatShortest(bq));
    }
    sim = std::make_unique<testing::LinkedSim>(home.Path(), 1, args);
    ctl = std::make_unique<workstation::TWorkstationController>(
        workstation::TControllerPlatform{prompts, pacer, sound, clock, acquisitionTimer, statusTimer, queue,
                                         [] { return std::make_unique<platform::QtSerialLink>(); },
                                         [] { return std::vector<fs::path>{}; }},
        view);
    ASSERT_TRUE(ctl->ChooseEdition("ZELK-II MCA"));
    ctl->ApplyCommandLine({});
    prompts.answers = {PromptAnswer::Yes}; // "Enable High Voltage to ... volts?"
    ASSERT_TRUE(ctl->StartUp(home.Path(), home.Path()));
    ctl->StartUpFinished();
    ASSERT_NE(ctl->LinkFor(1), nullptr) << "the simulator was not found";
    // Coarse gain 125 at fine position 63 and the detector's 600 V: about 0.6 keV per channel, 121 keV to
    // 1408 keV inside 4096 channels.
    auto values = device::PanelValuesOf(ctl->Workstation().Slot(1).Settings);
    values.CoarseGainCode = 4;
    values.Pending.CoarseGain = true;
    ASSERT_TRUE(ctl->RunHardwareOperation(device::THardwareOperation::SetCoarseGain, values));
    values = device::PanelValuesOf(ctl->Workstation().Slot(1).Settings);
    values.FineGainPosition = 63;
    values.Pending.FineGain = true;
    ASSERT_TRUE(ctl->RunHardwareOperation(device::THardwareOperation::SetFineGain, values));
    testing::Serve(1500); // the HV settles
  }

  void Close() {
    ASSERT_TRUE(ctl->RequestClose(workstation::TCloseMode::WithoutQuestions));
    ctl.reset();
    sim.reset();
  }

  void Count() {
    ASSERT_TRUE(ctl->Clear());
    ASSERT_TRUE(ctl->Start());
    testing::Serve(kCountMs);
    ASSERT_TRUE(ctl->Stop());
  }

  static fs::path LibraryFile() { return fs::path(ZELK_SOURCE_DIR) / "data" / "Library" / "ZELKLib.lib"; }

  const core::TSpectrum& Spectrum() const { return ctl->Workstation().Slot(1).Spectrum; }

  // The centroid of the highest channel within ±40 channels of a guess, over ±3 channels around it.
  double Centroid(double guess) const {
    const auto& s = Spectrum();
    int top = static_cast<int>(guess);
    for (int c = std::max(0, static_cast<int>(guess) - 40); c <= std::min(s.ChannelCount - 1, static_cast<int>(guess) + 40); ++c)
      if (s.Counts[c] > s.Counts[top])
        top = c;
    double sum = 0, weighted = 0;
    for (int c = top - 3; c <= top + 3; ++c) {
      sum += s.Counts[c];
      weighted += s.Counts[c] * c;
    }
    return weighted / sum;
  }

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

  testing::TempFolder home;
  std::unique_ptr<testing::LinkedSim> sim;
  testing::ScriptedPrompts prompts;
  platform::QtPacer pacer;
  testing::SilentSound sound;
  platform::SystemClock clock;
  platform::QtTimer acquisitionTimer;
  platform::QtTimer statusTimer;
  platform::QtEventQueue queue;
  testing::FakeView view;
  std::unique_ptr<workstation::TWorkstationController> ctl;
};

TEST_F(RoiActivityOnSimTest, EfficienciesFromAMixedSourceMeasureOtherActivitiesWithinFivePercent) {
  const std::map<std::string, double> calibration = {{"Eu-152", 15000}, {"Cs-137", 10000}, {"Co-60", 5000}};
  Open(calibration, 11);
  Count();

  // A two-point energy calibration on the Cs-137 and the Co-60 1332 keV peaks.
  // The simulator's channels per keV at these settings (see zelk-sim --help), to find the two peaks.
  const auto& settings = ctl->Workstation().Slot(1).Settings;
  const double gain = core::CoarseGainValue(settings.CoarseGainCode).value_or(0) * (settings.FineGainPosition + 1) / 256.0;
  const double perKeV = 1000.0 / (661.657 * 7.5) * gain * std::pow(settings.HighVoltage / 800.0, 7) *
                        Spectrum().ChannelCount / 2048.0;
  analysis::TCalibrationSlots points{};
  points[0] = {"661.657", files::FormatShortest(Centroid(661.657 * perKeV))};
  points[1] = {"1332.492", files::FormatShortest(Centroid(1332.492 * perKeV))};
  std::printf("%.0f counts in %.1f s; Cs-137 at channel %s, Co-60 1332 keV at channel %s\n",
              static_cast<double>(core::TotalCounts(Spectrum())), Spectrum().RealTimeSec, points[0].Channel.c_str(),
              points[1].Channel.c_str());
  ctl->OpenEnergyCalibration();
  ASSERT_TRUE(ctl->PerformEnergyCalibration(points, false)) << ::testing::PrintToString(prompts.Texts());
  ctl->EndEnergyCalibration(points);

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
