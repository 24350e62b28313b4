// "Find Peaks" in the main window against the simulator's sodium iodide detector emitting Eu-152 and Ba-133
// from the workstation's own library: after a two-point energy calibration, every line of the source that stands
// more than two FWHM from its neighbours is found as a peak within one FWHM of its energy, and the nuclides'
// primary and secondary lines carry their labels. Every line's nearest peak, and the peaks that match no
// simulated line, are listed on the test's output.
#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/nuclide_library.h"
#include "analysis/peak_search.h"
#include "analysis/ui/peak_panel.h"
#include "roi/ui/report_window.h"
#include "online_window.h"
#include "sim_link_support.h"
#include "sim_source_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

constexpr double kSpeed = 4;

// The sodium iodide detector's FWHM in keV: 7 % at 661.657 keV, scaling as √E.
double FwhmKeV(double keV) {
  return 0.07 * 661.657 * std::sqrt(keV / 661.657);
}

struct SourceLine {
  std::string Nuclide;
  double KeV;
};

TEST(PeakSearchSimTest, FindPeaksFindsEveryLineOfAnEuropiumAndBariumSource) {
  testing::TestApplication();
  testing::TempFolder home;
  const std::vector<std::pair<std::string, double>> activities = {{"Eu-152", 20000}, {"Ba-133", 20000}};
  testing::LinkedSim sim(home.Path(), 1, testing::SourceArgs("nai", activities, kSpeed, 21));
  testing::OnlineWindow op;
  auto& window = op.window;
  op.prompts.answers = {platform::PromptAnswer::Yes}; // "Enable High Voltage to ... volts?"
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {}, home.Path()));
  window.show();
  auto& ctl = window.Controller();
  ASSERT_NE(ctl.LinkFor(1), nullptr) << "the simulator was not found";
  testing::SetSourceGain(ctl);
  testing::Serve(1500); // the HV settles

  window.StartClick();
  testing::Serve(30000);
  window.StopClick();
  // Eu-152's 121.8 keV and 1408 keV lines, both well apart from their neighbours.
  testing::CalibrateOnTwoLines(ctl, op.prompts, 121.7817, 1408.013, 30);

  // The detector's width model from the FWHM calibration on the Eu-152 1408 keV peak, picked where the energy
  // calibration puts it: FWHM = m × √E keV with m within 15 % of the simulated detector's (a weak, broad
  // peak after 30 s of counting, its half maximum read at whole channels).
  ASSERT_TRUE(ctl.OpenFwhmCalibration()) << ::testing::PrintToString(op.prompts.Texts());
  const auto& cal = ctl.Workstation().EnergyCalibration;
  ASSERT_TRUE(ctl.PickFwhmPeak(core::KeVToChannel(cal, 1408.013, ctl.Workstation().Slot(1).Spectrum.ChannelCount)));
  ASSERT_TRUE(ctl.StoreFwhmCalibration()) << ::testing::PrintToString(op.prompts.Texts());
  ctl.HideFwhmCalibration();
  const auto& slot = ctl.Workstation().Slot(1);
  ASSERT_GE(slot.SelectedDetector, 0);
  const double multiplier = analysis::SqrtToFwhmOf(slot.Detectors[static_cast<std::size_t>(slot.SelectedDetector)]);
  std::printf("FWHM calibration at 1408 keV: %s; square-root multiplier %.4f, simulated %.4f\n",
              ctl.FwhmWindow().ResolutionLabel.c_str(), multiplier, FwhmKeV(1.0));
  EXPECT_NEAR(multiplier / FwhmKeV(1.0), 1.0, 0.15);

  // The source's lines, from the library the simulator read.
  std::vector<SourceLine> lines;
  const auto blocks = analysis::NuclideBlocks(ctl.Library());
  ASSERT_TRUE(blocks);
  for (const auto& nuclide : blocks.Value())
    for (const auto& [name, bq] : activities)
      if (nuclide.Name == name)
        for (const auto& line : nuclide.Lines)
          lines.push_back({name, line.EnergyKeV});
  ASSERT_EQ(lines.size(), 14u);

  // Broad lines of a few thousand counts curve the spectrum by a fraction of a count per channel².
  auto settings = ctl.PeakSearchSettings();
  settings.Sensitivity = 0.02;
  ctl.SetPeakSearchSettings(settings);
  window.findChild<QPushButton*>("btnPeakBased")->click();
  auto* panel = window.findChild<analysis::ui::TPeakPanel*>("pnlPeakBased");
  ASSERT_NE(panel, nullptr);
  panel->btnFindPeaks->click();
  const auto& peaks = ctl.Peaks();
  ASSERT_FALSE(peaks.empty());

  const auto labelOf = [](const analysis::TPeak& p) {
    std::string label = p.Isotope;
    for (auto& c : label)
      if (c == '\r')
        c = ' ';
    return label;
  };
  int alone = 0;
  for (const SourceLine& line : lines) {
    bool apart = true;
    for (const SourceLine& other : lines)
      if (other.KeV != line.KeV && std::abs(other.KeV - line.KeV) <= 2 * std::max(FwhmKeV(line.KeV), FwhmKeV(other.KeV)))
        apart = false;
    const analysis::TPeak* nearest = nullptr;
    for (const auto& p : peaks)
      if (nearest == nullptr || std::abs(p.CentroidKeV - line.KeV) < std::abs(nearest->CentroidKeV - line.KeV))
        nearest = &p;
    const double offset = nearest->CentroidKeV - line.KeV;
    std::printf("%s %.2f keV%s: nearest peak at %.2f keV (%+.2f keV, FWHM %.2f keV), label \"%s\"\n",
                line.Nuclide.c_str(), line.KeV, apart ? " (apart)" : "", nearest->CentroidKeV, offset,
                FwhmKeV(line.KeV), labelOf(*nearest).c_str());
    if (apart) {
      ++alone;
      EXPECT_LT(std::abs(offset), FwhmKeV(line.KeV)) << line.Nuclide << " " << line.KeV << " keV";
    }
  }
  EXPECT_GE(alone, 3);
  for (const auto& p : peaks) {
    bool matched = false;
    for (const SourceLine& line : lines)
      matched = matched || std::abs(p.CentroidKeV - line.KeV) < FwhmKeV(line.KeV);
    if (!matched)
      std::printf("peak at %.2f keV (channel %d, label \"%s\") matches no simulated line\n", p.CentroidKeV,
                  p.CentroidChn, labelOf(p).c_str());
  }

  // The nuclides' primary and secondary lines are labelled from the library.
  const auto labelNear = [&](double keV) {
    for (const auto& p : peaks)
      if (std::abs(p.CentroidKeV - keV) < FwhmKeV(keV))
        return p.Isotope;
    return std::string("(no peak)");
  };
  EXPECT_NE(labelNear(344.2785).find("Eu-152\r"), std::string::npos) << labelNear(344.2785);
  EXPECT_NE(labelNear(1408.013).find("Eu-152\u00b2\r"), std::string::npos) << labelNear(1408.013);
  EXPECT_NE(labelNear(356.0129).find("Ba-133\r"), std::string::npos) << labelNear(356.0129);
  EXPECT_NE(labelNear(302.8508).find("Ba-133\u00b2\r"), std::string::npos) << labelNear(302.8508);
  testing::SaveScreenshotIfAsked(window, "peak_search_sim");

  // "&Report..." gives the peak report of these peaks: each peak's figures and the nuclides identified.
  std::vector<roi::TReportDocument> reports;
  window.SetReportShower([&](const roi::TReportDocument& doc, const QString&) { reports.push_back(doc); });
  panel->btnReport->click();
  ASSERT_EQ(reports.size(), 1u);
  const auto lineCount = [&](const std::string& prefix) {
    return std::count_if(reports[0].Paragraphs.begin(), reports[0].Paragraphs.end(),
                         [&](const auto& p) { return p.Text.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(lineCount("Peak #"), static_cast<long>(peaks.size()));
  EXPECT_EQ(lineCount("The peak at 1410 keV is probably"), 0) << "Eu-152 is a secondary match there";
  EXPECT_GE(lineCount("The peak at "), 1);
  roi::ui::TfrmReport shown(reports[0], QString::fromStdString(home.Path().string()), roi::ui::TReportDialogs{});
  shown.resize(900, 800);
  shown.show();
  QApplication::processEvents();
  testing::SaveScreenshotIfAsked(shown, "peak_report_sim");
  op.prompts.answers = {platform::PromptAnswer::No, platform::PromptAnswer::Yes}; // don't save; close: yes
  window.close();
  op.operatorAtTheWindows.Stop();
}

} // namespace
} // namespace zelk
