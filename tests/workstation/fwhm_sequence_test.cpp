// The FWHM and shape calibration window's operations as the window, the main menu and a double click run them:
// the controller with a fake analyser, the messages answered by script, the detector table and the settings
// file read back by a workstation started again on the same data folder.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "controller_rig.h"
#include "files/number_format.h"

namespace zelk::workstation {
namespace {

namespace col = core::detector_column;
using platform::PromptAnswer;

// keV = 2 × channel (+ offset) from the selected detector row, as "Enrgy Cal!" stores it.
void Calibrate(Rig& rig, double offsetKeV = 0) {
  // Each slot pairs an energy text with a channel text: 200 keV at channel 100 and 1000 keV at
  // channel 500 give (1000 - 200) / (500 - 100) = 2 keV per channel. An offset of -100 puts 100
  // keV at channel 100 and 0 keV at channel 50.
  analysis::TCalibrationSlots slots{};
  slots[0] = {files::FormatShortest(200 + offsetKeV), "100"};
  slots[1] = {files::FormatShortest(1000 + offsetKeV), "500"};
  // The window is opened before the calibration is performed and ended with the same slots, in the
  // order the energy calibration window runs them.
  rig.ctl->OpenEnergyCalibration();
  ASSERT_TRUE(rig.ctl->PerformEnergyCalibration(slots, false));
  rig.ctl->EndEnergyCalibration(slots);
}

// A Gaussian peak (FWHM in channels) on a falling straight background in slot 1.
void PutPeak(Rig& rig, double centre, double fwhmChannels, double height) {
  auto& spectrum = rig.ws().Slot(1).Spectrum;
  // A Gaussian's FWHM is 2·sqrt(2·ln 2) ≈ 2.3548 sigmas, so a 40-channel FWHM gives a sigma of
  // about 16.99 channels.
  const double sigma = fwhmChannels / (2 * std::sqrt(2 * std::log(2.0)));
  // The background falls by 0.08 counts per channel from 400 and is clipped at zero, so the
  // analyser has a sloping baseline to take off under the peak.
  for (int c = 0; c < spectrum.ChannelCount; ++c)
    spectrum.Counts[c] =
        std::max(0.0, 400 - 0.08 * c) + height * std::exp(-(c - centre) * (c - centre) / (2 * sigma * sigma));
}

// The row that the FWHM window reads its model from and stores it into. SelectedDetector is used
// as an index, so it must not be negative here.
core::TDetector& Row(Rig& rig) {
  auto& slot = rig.ws().Slot(1);
  return slot.Detectors[static_cast<std::size_t>(slot.SelectedDetector)];
}

// Reads the whole file in binary so that byte-for-byte comparisons of the detector table and the
// settings file are exact.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The workstation closes without the close sequence and starts again on the same data folder.
void Restart(Rig& rig) {
  // The old controller is destroyed before a new one is built on the same platform fake and view,
  // so both never live at once.
  rig.ctl.reset();
  rig.ctl = std::make_unique<TWorkstationController>(rig.p.Platform(), rig.view);
  ASSERT_TRUE(rig.ctl->ChooseEdition("ZELK-II MCA"));
  rig.ctl->ApplyCommandLine({});
  // Exactly one scripted answer is queued, for the one question that start-up asks.
  rig.p.prompts.answers = {PromptAnswer::No}; // HV question
  ASSERT_TRUE(rig.ctl->StartUp(rig.home.Path(), rig.home.Path()));
  rig.ctl->StartUpFinished();
  // Prompts from start-up are dropped so that later checks see only what the test itself causes.
  rig.p.prompts.shown.clear();
}

// The refusal to open is checked in two states: no energy calibration at all, then the energy
// calibration window open.
TEST(FwhmSequenceTest, OpeningIsRefusedWithoutEnergyCalibrationAndWhileTheEnergyCalibrationWindowIsShown) {
  Rig rig;
  auto& ctl = *rig.ctl;
  EXPECT_FALSE(ctl.OpenFwhmCalibration());
  EXPECT_EQ(rig.p.prompts.Texts(), std::vector<std::string>{std::string(analysis::kShapeCalWithoutEnergyCalMessage)});
  EXPECT_FALSE(ctl.FwhmCalibrationShown());

  rig.p.prompts.shown.clear();
  ctl.OpenEnergyCalibration(); // the energy calibration window is shown
  EXPECT_FALSE(ctl.OpenFwhmCalibration());
  EXPECT_EQ(rig.p.prompts.Texts(), std::vector<std::string>{std::string(analysis::kShapeCalWhileEnergyCalMessage)});
  EXPECT_FALSE(ctl.FwhmCalibrationShown());
  // Empty slots close the energy calibration window, so the Calibrate call below can open it
  // again.
  analysis::TCalibrationSlots none{};
  ctl.EndEnergyCalibration(none);

  Calibrate(rig);
  rig.p.prompts.shown.clear();
  // Emptying both model columns makes the window fall back to its defaults, "1" and "3.5", and
  // write them back into the row.
  Row(rig).SetText(col::kSqrtToFwhm, "");
  Row(rig).SetText(col::kFwhmToPeak, "");
  // The redraw counter is captured so that the check below can prove opening the window draws the
  // spectra again.
  const int redraws = rig.view.redraws;
  ASSERT_TRUE(ctl.OpenFwhmCalibration());
  EXPECT_TRUE(rig.p.prompts.shown.empty());
  EXPECT_GT(rig.view.redraws, redraws) << "the spectra are drawn again";
  const auto& shown = ctl.FwhmWindow();
  EXPECT_TRUE(shown.Shown);
  EXPECT_FALSE(shown.Measured) << "all controls but the report settings start disabled";
  EXPECT_EQ(shown.SqrtText, "1");
  EXPECT_EQ(shown.PeakWidthText, "3.5");
  EXPECT_EQ(Row(rig).Text(col::kSqrtToFwhm), "1");
  EXPECT_EQ(Row(rig).Text(col::kFwhmToPeak), "3.5");
  EXPECT_EQ(shown.Report, analysis::TFwhmReportSettings{}) << "every report switch on, the comment \"Howdy\"";
  EXPECT_TRUE(ctl.FwhmMarkers().Bars.empty());

  // While this window is shown the energy calibration refuses, and its mode stays off.
  const auto start = ctl.OpenEnergyCalibration();
  EXPECT_TRUE(start.Refused);
  EXPECT_FALSE(ctl.EnergyCalibrationMode());
  EXPECT_EQ(rig.p.prompts.Texts(), std::vector<std::string>{std::string(analysis::kEnergyCalWhileShapeCalMessage)});
  ctl.HideFwhmCalibration();
  EXPECT_FALSE(ctl.OpenEnergyCalibration().Refused);
}

// The peak is put at channel 331, which is 2 × 331 = 662 keV. Its 40-channel FWHM is 80 keV.
TEST(FwhmSequenceTest, ADoubleClickMeasuresThePeakWiderStepsRefreshAndShapeCalStoresTheModel) {
  Rig rig;
  Calibrate(rig); // 2 keV per channel
  auto& ctl = *rig.ctl;
  const int n = rig.ws().Slot(1).Spectrum.ChannelCount;
  ASSERT_GE(n, 1024);
  PutPeak(rig, 331, 40, 5000); // 662 keV, FWHM 80 keV
  EXPECT_FALSE(ctl.PickFwhmPeak(331)) << "nothing happens while the window is hidden";
  // A row without a model (confirming a detector fills "1" and "2.35"): the window starts from "3.5".
  Row(rig).SetText(col::kSqrtToFwhm, "");
  Row(rig).SetText(col::kFwhmToPeak, "");
  ASSERT_TRUE(ctl.OpenFwhmCalibration());
  EXPECT_EQ(ctl.FwhmWindow().PeakWidthText, "3.5");
  // The pick at 318.4 is recorded as channel 318. Its energy, 636.8 keV = 2 × 318.4, is taken from
  // the unrounded position. The centroid is then searched up to 50 channels away and found at 331.
  ASSERT_TRUE(ctl.PickFwhmPeak(318.4)) << "picked on the flank: the maximum is found within 50 channels";
  const auto& m = ctl.FwhmMeasurement();
  EXPECT_EQ(m.PickedChannel, 318);
  EXPECT_DOUBLE_EQ(m.PickedKeV, 636.8);
  EXPECT_EQ(m.CentroidChannel, 331);
  EXPECT_EQ(ctl.FwhmWindow().CentroidLabel, "Centroid energy = 662.000 keV (chn 331)");
  // The tolerance is 5.5% of 80 keV, that is 4.4 keV, which allows for smoothing and whole-channel
  // half-maximum points.
  EXPECT_NEAR(m.FwhmKeV, 80, 0.055 * 80);
  EXPECT_EQ(ctl.FwhmWindow().ResolutionLabel, analysis::ResolutionLabel(m));
  EXPECT_TRUE(ctl.FwhmWindow().Measured);
  // The multiplier follows FWHM = k·sqrt(E): 80 / sqrt(662) ≈ 3.109.
  const double sqrtMultiplier = *files::ParseReal(ctl.FwhmWindow().SqrtText);
  EXPECT_NEAR(sqrtMultiplier, m.FwhmKeV / std::sqrt(662.0), 1e-5);

  // The markers: bars at the centroid and both half-maximum channels, the region as a line.
  auto markers = ctl.FwhmMarkers();
  ASSERT_EQ(markers.Bars.size(), 3u);
  EXPECT_EQ(markers.Bars[0].first, 331);
  EXPECT_EQ(markers.Bars[1].first, m.HalfLeft);
  EXPECT_EQ(markers.Bars[2].first, m.HalfRight);
  EXPECT_DOUBLE_EQ(markers.Bars[1].second, m.Net[331] / 2);
  // The region line has one value per channel. Channels outside the region are NaN so that nothing
  // is drawn there.
  ASSERT_EQ(markers.Region.size(), static_cast<std::size_t>(n));
  EXPECT_TRUE(std::isnan(markers.Region[m.RegionLeft - 1]));
  EXPECT_DOUBLE_EQ(markers.Region[331], m.Net[331]);
  // The report picture over the shown channels 300..360, in keV, with the region and the three bars.
  const auto picture = ctl.FwhmPicture(360, 300);
  ASSERT_EQ(picture.X.size(), 61u);
  EXPECT_DOUBLE_EQ(picture.X.front(), core::ChannelToKeV(rig.ws().EnergyCalibration, 300));
  EXPECT_DOUBLE_EQ(picture.Y[31], m.Smoothed[331]);
  EXPECT_LT(picture.XFrom, picture.XTo);
  EXPECT_EQ(picture.Bars.size(), 3u);
  EXPECT_EQ(picture.RegionX.size(), static_cast<std::size_t>(m.RegionRight - m.RegionLeft + 1));

  // Three "Wider, small steps": 3.53, a wider region, the multiplier derived again each time.
  const int width = m.RegionRight - m.RegionLeft;
  // Three small steps take 3.5 to 3.53, so each small step here is 0.01.
  for (int k = 0; k < 3; ++k)
    ctl.StepFwhmPeakWidth(analysis::kSmallStep);
  EXPECT_EQ(ctl.FwhmWindow().PeakWidthText, "3.53");
  EXPECT_GE(m.RegionRight - m.RegionLeft, width);
  EXPECT_EQ(ctl.FwhmWindow().SqrtText, analysis::SqrtMultiplierText(m.FwhmKeV / std::sqrt(662.0)));
  // A large step up and one down cancel out, leaving the width text unchanged.
  ctl.StepFwhmPeakWidth(analysis::kLargeStep);
  ctl.StepFwhmPeakWidth(-analysis::kLargeStep);
  EXPECT_EQ(ctl.FwhmWindow().PeakWidthText, "3.53");
  // "Display shows net" off: the bars stand on the smoothed counts.
  auto report = ctl.FwhmWindow().Report;
  report.Net = false;
  ctl.SetFwhmReportSettings(report);
  markers = ctl.FwhmMarkers();
  EXPECT_DOUBLE_EQ(markers.Bars[1].second, m.Smoothed[m.HalfLeft]);

  // "Shape Cal" online: no message, both columns, the detector table on disk.
  rig.p.prompts.shown.clear();
  ASSERT_TRUE(ctl.StoreFwhmCalibration());
  EXPECT_TRUE(rig.p.prompts.shown.empty());
  const std::string sqrtText = ctl.FwhmWindow().SqrtText;
  EXPECT_EQ(Row(rig).Text(col::kSqrtToFwhm), sqrtText);
  EXPECT_EQ(Row(rig).Text(col::kFwhmToPeak), "3.53");
  // Hiding the window clears both the bars and the region line.
  ctl.HideFwhmCalibration();
  EXPECT_TRUE(ctl.FwhmMarkers().Bars.empty()) << "the markers go with the window";
  EXPECT_TRUE(ctl.FwhmMarkers().Region.empty());

  // Restart goes through start-up again, so the model must come from the detector table written by
  // Shape Cal.
  Restart(rig);
  EXPECT_EQ(Row(rig).Text(col::kSqrtToFwhm), sqrtText) << "the detector table kept the model";
  EXPECT_EQ(Row(rig).Text(col::kFwhmToPeak), "3.53");
  ASSERT_TRUE(rig.ctl->OpenFwhmCalibration()) << "the energy calibration came back with the detector";
  EXPECT_EQ(rig.ctl->FwhmWindow().PeakWidthText, "3.53");
}

// PutPeak is never called, so slot 1 holds only zeros. The FWHM is 0, and so is the multiplier
// derived from it.
TEST(FwhmSequenceTest, AFlatRegionReadsZeroAndShapeCalRefusesItsMultiplierKeepingTheModel) {
  Rig rig;
  Calibrate(rig);
  auto& ctl = *rig.ctl;
  Row(rig).SetText(col::kSqrtToFwhm, "0.97");
  Row(rig).SetText(col::kFwhmToPeak, "2.8");
  ASSERT_TRUE(ctl.OpenFwhmCalibration());
  ASSERT_TRUE(ctl.PickFwhmPeak(700)); // all-zero spectrum
  EXPECT_EQ(ctl.FwhmWindow().ResolutionLabel, "Resolution = 0.000 keV, 0.00%");
  EXPECT_EQ(ctl.FwhmWindow().SqrtText, "0");
  rig.p.prompts.shown.clear();
  // A zero multiplier is refused with a message, and both model columns keep their earlier values.
  EXPECT_FALSE(ctl.StoreFwhmCalibration());
  EXPECT_EQ(rig.p.prompts.Texts(), std::vector<std::string>{std::string(analysis::kBadSqrtMultiplierMessage)});
  EXPECT_EQ(Row(rig).Text(col::kSqrtToFwhm), "0.97");
  EXPECT_EQ(Row(rig).Text(col::kFwhmToPeak), "2.8");
  // The footer must print numbers even when the measurement is zero, so no line may contain a NaN
  // text.
  for (const auto& line : ctl.FwhmReportLines().Footer)
    EXPECT_EQ(line.find("NAN"), std::string::npos) << line;
}

TEST(FwhmSequenceTest, AnEmptyPeakWidthStores235AndOfflineTheMessageComesFirst) {
  Rig rig;
  Calibrate(rig);
  auto& ctl = *rig.ctl;
  PutPeak(rig, 600, 50, 3000);
  ASSERT_TRUE(ctl.OpenFwhmCalibration());
  ASSERT_TRUE(ctl.PickFwhmPeak(600));
  // With an empty width text, the measurement stays in place, and storing writes 2.35 into both
  // the row and the window.
  ctl.SetFwhmPeakWidthText("");
  EXPECT_TRUE(ctl.FwhmWindow().Measured);
  const auto table = rig.ws().Paths.CalFiles / "200001Dets.dat";
  const std::string before = FileText(table);
  // In offline mode the store still succeeds and updates the row, but first shows a message and
  // leaves the table file on disk untouched.
  rig.ws().Settings.Options.OfflineMode = true; // as "-Offline" leaves it
  rig.p.prompts.shown.clear();
  ASSERT_TRUE(ctl.StoreFwhmCalibration());
  EXPECT_EQ(rig.p.prompts.Texts(), std::vector<std::string>{std::string(analysis::kShapeCalOfflineMessage)});
  EXPECT_EQ(Row(rig).Text(col::kFwhmToPeak), "2.35");
  EXPECT_EQ(ctl.FwhmWindow().PeakWidthText, "2.35");
  EXPECT_EQ(FileText(table), before) << "offline the table is not written";

  // A width being typed (out of bounds) is neither refreshed nor stored.
  const int left = ctl.FwhmMeasurement().RegionLeft;
  // A width of "0" is out of bounds, so the region is not measured again and storing is refused
  // with its own message.
  ctl.SetFwhmPeakWidthText("0");
  EXPECT_EQ(ctl.FwhmMeasurement().RegionLeft, left);
  rig.p.prompts.shown.clear();
  EXPECT_FALSE(ctl.StoreFwhmCalibration());
  EXPECT_EQ(rig.p.prompts.Texts(), std::vector<std::string>{std::string(analysis::kBadPeakWidthMessage)});
  EXPECT_EQ(Row(rig).Text(col::kFwhmToPeak), "2.35");
  // A wide, valid width measures again, and the region reaches further left than before.
  ctl.SetFwhmPeakWidthText("100");
  EXPECT_LT(ctl.FwhmMeasurement().RegionLeft, left);
}

TEST(FwhmSequenceTest, PeaksAtBothEndsAndBelowZeroKeV) {
  Rig rig;
  // With keV = 2·c - 100, channel 30 is -40 keV, so the pick is refused as at or below zero.
  Calibrate(rig, -100); // 0 keV at channel 50
  auto& ctl = *rig.ctl;
  const int n = rig.ws().Slot(1).Spectrum.ChannelCount;
  ASSERT_TRUE(ctl.OpenFwhmCalibration());
  PutPeak(rig, 30, 10, 2000);
  rig.p.prompts.shown.clear();
  EXPECT_FALSE(ctl.PickFwhmPeak(30));
  EXPECT_EQ(rig.p.prompts.Texts(), std::vector<std::string>{std::string(analysis::kPeakAtOrBelowZeroMessage)});
  EXPECT_FALSE(ctl.FwhmWindow().Measured) << "nothing was measured";
  rig.p.prompts.shown.clear();
  // Picks before channel 0 and past the last channel are each refused with one message.
  EXPECT_FALSE(ctl.PickFwhmPeak(-3));
  EXPECT_FALSE(ctl.PickFwhmPeak(n + 10));
  EXPECT_EQ(rig.p.prompts.shown.size(), 2u);

  // The centres lie close to 0 keV and close to both ends of the spectrum. The region must stay
  // within channels 2 to n - 3, even after five steps of ten large steps each.
  for (double centre : {52.0, 60.0, n - 20.0, n - 2.0}) {
    PutPeak(rig, centre, 16, 2000);
    ASSERT_TRUE(ctl.PickFwhmPeak(centre)) << centre;
    const auto& m = ctl.FwhmMeasurement();
    EXPECT_GE(m.RegionLeft, 2);
    EXPECT_LE(m.RegionRight, n - 3);
    for (int k = 0; k < 5; ++k)
      ctl.StepFwhmPeakWidth(10 * analysis::kLargeStep);
    EXPECT_GE(m.RegionLeft, 2);
    EXPECT_LE(m.RegionRight, n - 3);
    EXPECT_EQ(ctl.FwhmWindow().ResolutionLabel.find("nan"), std::string::npos);
    // The width is reset so that each centre is measured from the same starting width.
    ctl.SetFwhmPeakWidthText("3.5");
  }
  // A refused pick keeps the measurement before it.
  const int centroid = ctl.FwhmMeasurement().CentroidChannel;
  // Channel 10 is -80 keV, so this pick is refused, and the last measurement and its Measured
  // state are kept.
  EXPECT_FALSE(ctl.PickFwhmPeak(10));
  EXPECT_EQ(ctl.FwhmMeasurement().CentroidChannel, centroid);
  EXPECT_TRUE(ctl.FwhmWindow().Measured);
}

TEST(FwhmSequenceTest, TheSevenReportSettingsSurviveARestart) {
  Rig rig;
  Calibrate(rig);
  ASSERT_TRUE(rig.ctl->OpenFwhmCalibration());
  // All seven report settings are changed from their defaults, including a comment with a line
  // break and a backslash.
  analysis::TFwhmReportSettings report;
  report.Net = false;
  report.Hardware = true;
  report.McaData = false;
  report.DetInfo = false;
  report.Sums = true;
  report.Comment = false;
  report.CommentText = "Cs-137 check source\nshelf 2, C:\\cal";
  rig.ctl->SetFwhmReportSettings(report);
  rig.ctl->HideFwhmCalibration();
  // The settings file is read after hiding the window. Its comment keeps the line break as "\n"
  // and doubles the backslash.
  const std::string ini = FileText(rig.home.Path() / "ZELK_II.ini");
  for (const char* line : {"chkNet=0", "chkZELKHardware=1", "chkZELKData=0", "chkDetInfo=0", "chkSums=1",
                           "chkComment=0", "memComment=Cs-137 check source\\nshelf 2, C:\\\\cal"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;

  Restart(rig);
  ASSERT_TRUE(rig.ctl->OpenFwhmCalibration());
  EXPECT_EQ(rig.ctl->FwhmWindow().Report, report);
  const auto lines = rig.ctl->FwhmReportLines();
  // With hardware and sums switched on, the title has 8 lines and the footer has 4.
  EXPECT_EQ(lines.Title.size(), 8u) << "the title and the hardware settings";
  EXPECT_EQ(lines.Footer.size(), 4u) << "resolution and the three sums";
}

TEST(FwhmSequenceTest, TheDualModeKeepsTheFirstEstimate) {
  Rig rig;
  Calibrate(rig);
  auto& ctl = *rig.ctl;
  PutPeak(rig, 500, 40, 3000);
  // In dual mode, slot 2 holds a copy of slot 1, so both analysers see the same peak.
  rig.ws().DualMcaMode = true;
  rig.ws().Slot(2).Spectrum = rig.ws().Slot(1).Spectrum;
  ASSERT_TRUE(ctl.OpenFwhmCalibration());
  ASSERT_TRUE(ctl.PickFwhmPeak(500));
  const std::string first = ctl.FwhmWindow().SqrtText;
  EXPECT_NE(first, "1");
  // In dual mode, a width step keeps the first multiplier. The region line is not drawn, while the
  // three bars still are.
  ctl.StepFwhmPeakWidth(analysis::kSmallStep);
  EXPECT_EQ(ctl.FwhmWindow().SqrtText, first);
  EXPECT_TRUE(ctl.FwhmMarkers().Region.empty());
  EXPECT_EQ(ctl.FwhmMarkers().Bars.size(), 3u);
}

} // namespace
} // namespace zelk::workstation
