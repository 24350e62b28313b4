// The shape and efficiency calibration window's operations as the window, the main menu and a double click run
// them: the controller with a fake analyser, a spectrum of four lines searched for peaks, the questions
// answered by script, the ".ush" file and the report read back from the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>

#include "analysis/fwhm_calibration.h"
#include "analysis/shape_window.h"
#include "controller_rig.h"
#include "files/atomic_file.h"
#include "roi/shape_report.h"

namespace zelk::workstation {
namespace {

namespace fs = std::filesystem;
namespace scol = analysis::shape_column;
using platform::PromptAnswer;

// Eu-152 with the half-life of its certificate, and a nuclide whose half-life is 0.
constexpr const char* kLibrary = "Nuclide,Use,Comments,Energy,yield,Primary,Secondary\r\n"
                                 "Eu-152,11,13.517,years,Europium,0,0\r\n"
                                 "Eu-152,1,\"\",344.2785,26.59,1,0\r\n"
                                 "Cs-137,11,30.08,years,Cesium,0,0\r\n"
                                 "Cs-137,1,Ba-137m,661.657,85.10,1,1\r\n"
                                 "Co-60,11,5.2712,years,Cobalt,0,0\r\n"
                                 "Co-60,1,\"\",1173.228,99.85,0,1\r\n"
                                 "Co-60,1,\"\",1332.492,99.9826,1,0\r\n"
                                 "Xx-0,11,0,years,Nothing,0,0\r\n"
                                 "Xx-0,1,\"\",400,10,1,0\r\n";

// Line centres at 0.5 keV per channel: 344.2785 keV is channel 688.557, and 1332.492 keV is about
// channel 2665.
constexpr double kEuChannel = 688.557, kCsChannel = 1323.3, kCo1Channel = 2346.5, kCo2Channel = 2665;

// Dates and times in UTC, whatever the machine's zone: the report's time and the certificate dates are local.
struct UtcZone {
  // Keeps any TZ already set and switches to UTC; tzset makes the local-time functions see the
  // change at once.
  UtcZone() {
    if (const char* zone = std::getenv("TZ"))
      previous = zone;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Puts the saved zone back, or removes TZ when none was set before, and calls tzset again.
  ~UtcZone() {
    if (previous)
      setenv("TZ", previous->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // A copy would restore the zone a second time when it is destroyed, so copying is not allowed.
  UtcZone(const UtcZone&) = delete;
  UtcZone& operator=(const UtcZone&) = delete;
  // Empty when TZ was not set when the object was constructed.
  std::optional<std::string> previous;
};

// Calibrated at 0.5 keV per channel, the detector named, the test library loaded, four Gaussian lines of sigma 8
// channels on a flat continuum counted for 600 s and searched.
struct ShapeRig {
  // The order matters: energy calibration, the detector row, the library, the spectrum, and only
  // then the peak search.
  explicit ShapeRig(const std::string& edition = "ZELK-II MCA") : rig(1, {}, {}, edition) {
    analysis::TCalibrationSlots slots{};
    // The first value is keV and the second is the channel, so 200 keV at channel 400 and 1000 keV
    // at channel 2000 give 0.5 keV per channel.
    slots[0] = {"200", "400"};
    slots[1] = {"1000", "2000"};
    ctl().OpenEnergyCalibration();
    EXPECT_TRUE(ctl().PerformEnergyCalibration(slots, false));
    ctl().EndEnergyCalibration(slots);
    auto& slot = rig.ws().Slot(1);
    core::TDetector& row = slot.Detectors[static_cast<std::size_t>(slot.SelectedDetector)];
    // Columns 0 to 4 and 12 make up the ".ush" name, "NaI" "2K-114" "3x3" "10" "ft" "4096" giving
    // "NaI2K-1143x310ft4096".
    for (const auto& [column, text] : std::vector<std::pair<int, std::string>>{
             {0, "NaI"}, {1, "2K-114"}, {2, "3x3"}, {3, "10"}, {4, "ft"}, {6, "1000"}, {11, "50"}, {12, "4096"}})
      row.SetText(column, text);
    const fs::path library = rig.ws().Paths.Library / "shape.lib";
    EXPECT_TRUE(files::WriteFileAtomically(library, kLibrary));
    EXPECT_TRUE(ctl().LoadLibrary(library));
    auto& spectrum = slot.Spectrum;
    for (int c = 0; c < spectrum.ChannelCount; ++c) {
      double counts = 20;
      for (const auto& [centre, area] : std::vector<std::pair<double, double>>{
               {kEuChannel, 40000}, {kCsChannel, 60000}, {kCo1Channel, 30000}, {kCo2Channel, 27000}})
        counts += area / (8 * std::sqrt(2 * M_PI)) * std::exp(-(c - centre) * (c - centre) / (2 * 64.0));
      spectrum.Counts[static_cast<std::size_t>(c)] = std::round(counts);
    }
    // Together with the start time below, this is the acquisition the efficiencies and the decay
    // correction are worked from.
    spectrum.RealTimeSec = 600;
    // Exactly 365 days after Enter's default certificate date of 2024-06-01, because the leap day
    // falls before June.
    spectrum.StartedText = "2025-06-01 10:00:00";
    ctl().FindPeaks();
    EXPECT_EQ(ctl().Peaks().size(), 4u);
    // Clears the questions and messages of setup, so each test sees only its own.
    rig.p.prompts.shown.clear();
  }
  TWorkstationController& ctl() { return *rig.ctl; }
  // Slots are numbered 1 to 9 as the window shows them and stored from 0.
  const analysis::TShapeSlotControls& Slot(int k) { return ctl().ShapeWindow().Slots[static_cast<std::size_t>(k - 1)]; }
  // Picks into slot k and enters its source.
  void Enter(int k, double channel, const std::string& nuclide, const std::string& line, const std::string& certified,
             bool decay = false, const std::string& date = "2024-06-01 10:00:00") {
    // The pick goes into the selected slot, so the slot must be selected first; the nuclide must
    // be set before its line is chosen.
    ctl().SelectShapeSlot(k);
    ASSERT_TRUE(ctl().PickShapePeak(channel)) << "slot " << k;
    ctl().SetShapeSlotNuclide(k, nuclide);
    // An empty line keeps the line that choosing the nuclide left in the slot.
    if (!line.empty())
      ctl().SetShapeSlotLine(k, line);
    ctl().SetShapeSlotCertDate(k, date);
    ctl().SetShapeSlotDecayCorrected(k, decay);
    ctl().SetShapeSlotCertifiedActivity(k, certified);
  }
  // The workstation's table, which changes only on "Shape Cal", "Cancel" or a load, unlike the
  // window's copy.
  const files::TextTable& Table() { return ctl().ShapeCalibration().Table; }
  std::string Cell(int column, int row) { return Table().Cell(column, row); }
  // Declared before rig so TZ is already UTC while the Rig is built and is restored only after the
  // Rig is destroyed.
  UtcZone utc;
  Rig rig;
};

std::string FileText(const fs::path& path) {
  const auto bytes = files::ReadWholeFile(path);
  // A missing file reads as "(missing)", so it cannot match an expected empty text.
  return bytes ? bytes.Value() : std::string("(missing)");
}

// With ZELK_WRITE_REPORT_GOLDENS set the golden file is written instead of compared (then read by eye).
void CompareWithGolden(const std::string& bytes, const std::string& name) {
  const fs::path path = fs::path(ZELK_TEST_DATA_DIR) / name;
  // When the variable is set, nothing is compared and the test passes.
  if (std::getenv("ZELK_WRITE_REPORT_GOLDENS") != nullptr) {
    ASSERT_TRUE(files::WriteFileAtomically(path, bytes));
    return;
  }
  EXPECT_EQ(bytes, FileText(path)) << path;
}

TEST(ShapeSequenceTest, OpeningIsRefusedWithoutEnergyCalibrationWhileCalibratingAndWithoutFoundPeaks) {
  UtcZone utc;
  Rig rig;
  auto& ctl = *rig.ctl;
  // Refused three times with three different messages: before the energy calibration, during it,
  // and after it but before a peak search.
  EXPECT_FALSE(ctl.OpenShapeCalibration());
  ctl.OpenEnergyCalibration();
  EXPECT_FALSE(ctl.OpenShapeCalibration());
  analysis::TCalibrationSlots slots{};
  slots[0] = {"200", "400"};
  slots[1] = {"1000", "2000"};
  ASSERT_TRUE(ctl.PerformEnergyCalibration(slots, false));
  ctl.EndEnergyCalibration(slots);
  EXPECT_FALSE(ctl.OpenShapeCalibration()) << "calibrated, but no peak search";
  EXPECT_EQ(rig.p.prompts.Texts(), (std::vector<std::string>{std::string(analysis::kShapeCalWithoutEnergyCalMessage),
                                                             std::string(analysis::kShapeCalWhileEnergyCalMessage),
                                                             std::string(analysis::kShapeCalWithoutPeakSearchMessage)}));
  EXPECT_FALSE(ctl.ShapeCalibrationShown());
}

TEST(ShapeSequenceTest, OpeningSwitchesToChannelsAndAPickOnAnAreaBoundarySelectsNothing) {
  ShapeRig s;
  auto& ctl = s.ctl();
  // Starts in keV so the test can show that opening switches the axis to channels.
  ctl.ChangeDisplay([](core::TDisplayState& d) { d.XAxis = core::TXAxisUnit::KeV; });
  EXPECT_FALSE(ctl.PickShapePeak(kCsChannel)) << "nothing happens while the window is hidden";
  ASSERT_TRUE(ctl.OpenShapeCalibration());
  EXPECT_TRUE(s.rig.p.prompts.shown.empty());
  EXPECT_EQ(ctl.Display().XAxis, core::TXAxisUnit::Channels);
  const auto& w = ctl.ShapeWindow();
  EXPECT_EQ(w.Nuclides, (std::vector<std::string>{"Eu-152", "Cs-137", "Co-60", "Xx-0"}));
  EXPECT_FALSE(w.ShapeCalEnabled);
  EXPECT_FALSE(w.CancelEnabled);
  EXPECT_EQ(w.CentroidLabel, "Centroid energy = (no data)");

  const auto& peak = ctl.Peaks()[1]; // Cs-137
  const int n = s.rig.ws().Slot(1).Spectrum.ChannelCount;
  // The Cs-137 peak's area bounds in channels, with the centre strictly between them.
  const double start = core::KeVToChannel(s.rig.ws().EnergyCalibration, peak.AreaStartKeV, n);
  const double end = core::KeVToChannel(s.rig.ws().EnergyCalibration, peak.AreaEndKeV, n);
  ASSERT_LT(start, kCsChannel);
  ASSERT_GT(end, kCsChannel);
  const files::TextTable before = ctl.ShapeWindowCalibration().Table;
  // A pick exactly on either bound finds no peak and changes neither the window's table nor the
  // "Shape Cal" button.
  for (const double boundary : {start, end}) {
    s.rig.p.prompts.shown.clear();
    EXPECT_FALSE(ctl.PickShapePeak(boundary)) << boundary;
    EXPECT_EQ(s.rig.p.prompts.Texts(), std::vector<std::string>{std::string(analysis::kNoPeakInRegionMessage)});
  }
  EXPECT_EQ(ctl.ShapeWindowCalibration().Table, before);
  EXPECT_FALSE(ctl.ShapeWindow().ShapeCalEnabled);

  // Just inside the boundary picks the peak into the selected slot; its labels and markers follow.
  ctl.SelectShapeSlot(3);
  ASSERT_TRUE(ctl.PickShapePeak(start + 0.5));
  const auto& table = ctl.ShapeWindowCalibration().Table;
  EXPECT_EQ(table.Cell(scol::kCentroidChn, 3), std::to_string(peak.CentroidChn));
  EXPECT_TRUE(table.Cell(scol::kCentroidChn, 1).empty());
  EXPECT_TRUE(ctl.ShapeWindow().ShapeCalEnabled);
  EXPECT_TRUE(ctl.ShapeWindow().CancelEnabled);
  // The Cs centroid is near 661.7 keV, so the label starts with "66".
  EXPECT_EQ(ctl.ShapeWindow().CentroidLabel.rfind("Centroid energy = 66", 0), 0u) << ctl.ShapeWindow().CentroidLabel;
  EXPECT_EQ(ctl.ShapeWindow().FwhmLabel.rfind("FWHM = ", 0), 0u);
  const auto markers = ctl.ShapeMarkers();
  ASSERT_EQ(markers.Bar.size(), 1u);
  EXPECT_EQ(markers.Bar[0].first, peak.CentroidChn);
  EXPECT_EQ(markers.Baseline.size(), 2u);
  ASSERT_FALSE(markers.Gaussian.empty());
  const double sd = std::stod(table.Cell(scol::kSd, 3));
  // The Gaussian marker runs from three standard deviations below the centroid to three above, to
  // within a channel.
  EXPECT_NEAR(markers.Gaussian.front().first, peak.CentroidChn - 3 * sd, 1);
  EXPECT_NEAR(markers.Gaussian.back().first, peak.CentroidChn + 3 * sd, 1);
  EXPECT_EQ(ctl.ShapeCalibration().Table.Cell(scol::kCentroidChn, 3), "") << "the workstation's table waits";

  // Hiding the window drops its markers and disables "Shape Cal".
  ctl.HideShapeCalibration();
  EXPECT_TRUE(ctl.ShapeMarkers().Bar.empty()) << "the markers go with the window";
  EXPECT_FALSE(ctl.ShapeWindow().ShapeCalEnabled);
}

// Slots 2, 5 and 7 filled: saved as rows 1 to 3 in channel order with six empty rows, the slots reloaded in
// that order, the decay correction of the Eu-152 source, the file and the report byte for byte.
TEST(ShapeSequenceTest, ShapeCalSortsSavesHandsOverAndReportsThePoints) {
  ShapeRig s;
  auto& ctl = s.ctl();
  // Before any calibration there is no report file to show, and the only message says so.
  EXPECT_FALSE(ctl.ShowShapeReport());
  EXPECT_EQ(s.rig.p.prompts.Texts(), std::vector<std::string>{"Efficiency Report not found."});
  ASSERT_TRUE(ctl.OpenShapeCalibration());
  s.Enter(2, kCo2Channel, "Co-60", "1332 keV @ 99.98%", "2000");
  EXPECT_EQ(s.Slot(2).Lines, (std::vector<std::string>{"1173 keV @ 99.85%", "1332 keV @ 99.98%"}));
  EXPECT_EQ(s.Slot(2).CorrectedActivity, "2000") << "no decay correction: the certified activity";
  // 1000 Bq certified 365 days before the acquisition started, half-life 13.517 years.
  s.Enter(5, kEuChannel, "Eu-152", "", "1000", true, "2024-06-01 10:00:00");
  EXPECT_EQ(s.Slot(5).Line, "344.3 keV @ 26.59%");
  EXPECT_NEAR(std::stod(s.Slot(5).HalfLifeDays), 13.517 * 365.25, 1e-9);
  EXPECT_NEAR(std::stod(s.Slot(5).CorrectedActivity), 950.046, 5e-4);
  s.Enter(7, kCsChannel, "Cs-137", "", "1500");
  ctl.SetShapeUnit(4); // Bq
  s.rig.p.prompts.shown.clear();

  ASSERT_TRUE(ctl.PerformShapeCalibration());
  EXPECT_TRUE(s.rig.p.prompts.shown.empty()) << s.rig.p.prompts.Texts().front();
  const std::vector<std::string> order{"Eu-152", "Cs-137", "Co-60"};
  // Slots 5, 7 and 2 become rows 1 to 3 sorted by centroid (Eu 688, Cs 1323, Co 2665), and slots 1
  // to 3 are reloaded from those rows; rows 4 to 9 are empty.
  for (int r = 1; r <= 9; ++r) {
    SCOPED_TRACE(r);
    if (r <= 3) {
      EXPECT_EQ(s.Cell(scol::kNuclide, r), order[static_cast<std::size_t>(r - 1)]);
      EXPECT_EQ(s.Slot(r).Nuclide, order[static_cast<std::size_t>(r - 1)]);
      EXPECT_FALSE(s.Cell(scol::kAbsEff, r).empty());
    } else {
      EXPECT_TRUE(s.Cell(scol::kCentroidChn, r).empty());
      EXPECT_TRUE(s.Slot(r).Nuclide.empty());
      EXPECT_TRUE(s.Slot(r).CorrectedActivity.empty());
    }
  }
  EXPECT_LT(std::stod(s.Cell(scol::kCentroidChn, 1)), std::stod(s.Cell(scol::kCentroidChn, 2)));
  EXPECT_LT(std::stod(s.Cell(scol::kCentroidChn, 2)), std::stod(s.Cell(scol::kCentroidChn, 3)));
  // The decay flag moves with the Eu-152 point from slot 5 to row 1.
  EXPECT_TRUE(s.Slot(1).DecayCorrected);
  EXPECT_EQ(s.Cell(scol::kDkCorr, 1), "1");
  EXPECT_FALSE(s.Slot(3).DecayCorrected);
  EXPECT_EQ(s.Cell(scol::kDkCorr, 3), "0");
  EXPECT_EQ(s.Cell(scol::kUnits, 1), "Bq");
  // The activity column is kept in dpm: 950.046 Bq × 60 is about 57002.8, and 1500 Bq × 60 is
  // 90000.
  EXPECT_NEAR(std::stod(s.Cell(scol::kAsDpm, 1)), 950.046 * 60, 0.03);
  EXPECT_EQ(s.Cell(scol::kAsDpm, 2), "90000");
  EXPECT_TRUE(ctl.ShapeCalibration().ShapeCalValid);
  EXPECT_FALSE(ctl.ShapeWindow().CancelEnabled);
  EXPECT_EQ(ctl.ShapeWindowCalibration().Table, s.Table()) << "the window's table handed over whole";

  // The file named after the detector, beside it the report.
  const fs::path ush = s.rig.ws().Paths.CalFiles / "NaI2K-1143x310ft4096.ush";
  EXPECT_EQ(ctl.ShapeCalibrationFile(), ush);
  // The file read back equals the workstation's table, and both the file and the report are
  // checked byte for byte against the goldens.
  EXPECT_EQ(analysis::ReadShapeCalText(FileText(ush)), s.Table());
  CompareWithGolden(FileText(ush), "shape/shape_window_3points.ush");
  const fs::path rtf = s.rig.ws().Paths.CalFiles / "Shape and Eff NaI2K-1143x310ft4096.rtf";
  CompareWithGolden(FileText(rtf), "reports/shape_report_zelk.rtf");

  // "Report..." shows that file in the report window.
  s.rig.p.prompts.shown.clear();
  ASSERT_TRUE(ctl.ShowShapeReport());
  ASSERT_FALSE(s.rig.view.reports.empty());
  const auto& shown = s.rig.view.reports.back();
  EXPECT_EQ(shown.Caption, "ZELK-II MCA: Shape and Efficiency Report");
  EXPECT_EQ(shown.DefaultFileName, "Shape and Efficiency Report");
  const auto stored = roi::ReadRtf(FileText(rtf));
  ASSERT_TRUE(stored);
  EXPECT_EQ(shown.Paragraphs, stored.Value().Paragraphs);
  ASSERT_GE(shown.Paragraphs.size(), 3u);
  EXPECT_EQ(shown.Paragraphs[0].Text, "ZELK-II MCA:  Shape and Efficiency Calibration Report");
  // The third paragraph dates the calibration by the fake clock, which is why UtcZone fixes the
  // zone.
  EXPECT_EQ(shown.Paragraphs[2].Text, "Efficiency calibration performed " + usf::DateTimeText(s.rig.p.clock.Now()));

  // The chart's two views.
  auto chart = ctl.ShapeChart();
  EXPECT_EQ(chart.Title, "Shape Calibration Fit");
  ASSERT_EQ(chart.Points.X.size(), 3u);
  EXPECT_EQ(chart.Points.X[0], std::stod(s.Cell(scol::kCentroidChn, 1)));
  EXPECT_EQ(chart.Caption[0].rfind("y = x(", 0), 0u);
  EXPECT_NE(chart.Caption[1].find("x\u00b2, Fit="), std::string::npos);
  ctl.SetShapeChartView(analysis::TShapeChartView::Efficiency);
  chart = ctl.ShapeChart();
  EXPECT_EQ(chart.Subtitle, "Energy vs. Absolute Efficiency");
  ASSERT_EQ(chart.Points.Y.size(), 3u);
  EXPECT_EQ(chart.Points.Y[2], std::stod(s.Cell(scol::kAbsEff, 3)));
  EXPECT_EQ(chart.Caption[0].rfind("Y = ", 0), 0u);
  for (const auto& curve : chart.Curves)
    for (const double y : curve.Y)
      ASSERT_TRUE(std::isfinite(y));

  // Cancel is disabled after "Shape Cal": run anyway, it closes and keeps the saved calibration.
  const files::TextTable saved = s.Table();
  // Cancel closes the window, but after "Shape Cal" there is no earlier table to put back, so the
  // saved one stays.
  ctl.CancelShapeCalibration();
  EXPECT_FALSE(ctl.ShapeCalibrationShown());
  EXPECT_EQ(s.Table(), saved);
}

// A point with a net rate but no usable activity or yield has no efficiency: "Shape Cal" stops naming it, the
// file and the workstation's table stay as the last calibration left them.
TEST(ShapeSequenceTest, AnUndefinedEfficiencyIsRefusedAndLeavesFileAndTableUntouched) {
  ShapeRig s;
  auto& ctl = s.ctl();
  ASSERT_TRUE(ctl.OpenShapeCalibration());
  // A valid two-point calibration first, whose file and table every refused case below must leave
  // as they are.
  s.Enter(1, kCsChannel, "Cs-137", "", "1000");
  s.Enter(2, kCo2Channel, "Co-60", "", "1000");
  ASSERT_TRUE(ctl.PerformShapeCalibration());
  const fs::path ush = ctl.ShapeCalibrationFile();
  const std::string file = FileText(ush);
  const files::TextTable table = s.Table();

  struct Case {
    const char* what;
    std::string nuclide, line, certified;
    bool decay;
    std::string started;
  };
  const std::vector<Case> cases{
      {"a certified activity of 0", "Cs-137", "", "0", false, "2025-06-01 10:00:00"},
      {"no line, no yield", "Cs-137", "-", "1000", false, "2025-06-01 10:00:00"},
      {"a half-life of 0", "Xx-0", "", "1000", true, "2025-06-01 10:00:00"},
      {"no acquisition start to decay-correct from", "Cs-137", "", "1000", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty start time leaves a decay correction nothing to count from, which the last case
    // uses.
    s.rig.ws().Slot(1).Spectrum.StartedText = c.started;
    ctl.SelectShapeSlot(2);
    ctl.SetShapeSlotNuclide(2, c.nuclide);
    // A "-" clears the line, so there is no yield; any other case re-applies the line the nuclide
    // left in the slot.
    ctl.SetShapeSlotLine(2, c.line == "-" ? std::string() : s.Slot(2).Line);
    ctl.SetShapeSlotDecayCorrected(2, c.decay);
    ctl.SetShapeSlotCertifiedActivity(2, c.certified);
    s.rig.p.prompts.shown.clear();
    EXPECT_FALSE(ctl.PerformShapeCalibration());
    ASSERT_EQ(s.rig.p.prompts.shown.size(), 1u);
    // Exactly one message naming point 2; it speaks of decay correction exactly in the cases with
    // decay on, the zero half-life of Xx-0 and the missing start.
    EXPECT_NE(s.rig.p.prompts.shown[0].text.find("point 2"), std::string::npos) << s.rig.p.prompts.shown[0].text;
    // A failed decay correction says so rather than blaming the activity.
    EXPECT_EQ(s.rig.p.prompts.shown[0].text.find("cannot be decay corrected") != std::string::npos, c.decay)
        << s.rig.p.prompts.shown[0].text;
    EXPECT_EQ(FileText(ush), file);
    EXPECT_EQ(s.Table(), table);
    EXPECT_TRUE(ctl.ShapeCalibration().ShapeCalValid);
  }
}

// "Clear All" empties only the window; "Cancel" puts back the nine points the window was shown with. The same
// peak picked into two slots gives two equal points side by side.
TEST(ShapeSequenceTest, CancelAfterClearAllRestoresAllNinePoints) {
  ShapeRig s;
  auto& ctl = s.ctl();
  ASSERT_TRUE(ctl.OpenShapeCalibration());
  // Two Eu, three Cs and two each of the Co lines, all entered as Cs-137 with certified activities
  // of 1000 × k.
  const double channels[] = {kCo2Channel, kCsChannel, kEuChannel, kCo1Channel, kCsChannel,
                             kEuChannel,  kCo2Channel, kCo1Channel, kCsChannel};
  for (int k = 1; k <= 9; ++k)
    s.Enter(k, channels[k - 1], "Cs-137", "", std::to_string(1000 * k));
  ASSERT_TRUE(ctl.PerformShapeCalibration());
  for (int r = 1; r < 9; ++r)
    EXPECT_LE(std::stod(s.Cell(scol::kCentroidChn, r)), std::stod(s.Cell(scol::kCentroidChn, r + 1)));
  // Sorted as Eu, Eu, Cs, Cs, Cs, Co, Co, Co, Co, rows 3 to 5 are the Cs picks, so rows 4 and 5
  // hold equal centroids.
  EXPECT_EQ(s.Cell(scol::kCentroidChn, 4), s.Cell(scol::kCentroidChn, 5)) << "the three Cs-137 picks side by side";
  const files::TextTable nine = s.Table();
  const std::string file = FileText(ctl.ShapeCalibrationFile());
  // Hiding and then reopening shows that the window is refilled from the workstation's table.
  ctl.HideShapeCalibration();

  ASSERT_TRUE(ctl.OpenShapeCalibration());
  EXPECT_EQ(s.Slot(9).CertifiedActivity, nine.Cell(scol::kCertAct, 9));
  // Each answer is used by the next question; answering No to "Clear All" leaves everything as it
  // was.
  s.rig.p.prompts.answers = {PromptAnswer::No};
  ctl.ClearAllShapeSlots();
  EXPECT_EQ(ctl.ShapeWindowCalibration().Table, nine) << "No clears nothing";
  s.rig.p.prompts.answers = {PromptAnswer::Yes};
  s.rig.p.prompts.shown.clear();
  ctl.SelectShapeSlot(4);
  // With Yes, every slot is emptied and its certificate date set to the clock's now, and the
  // selection returns to slot 1 even though slot 4 was selected.
  ctl.ClearAllShapeSlots();
  EXPECT_EQ(s.rig.p.prompts.Texts(), std::vector<std::string>{std::string(analysis::kClearAllShapeCalQuestion)});
  for (int k = 1; k <= 9; ++k) {
    EXPECT_TRUE(ctl.ShapeWindowCalibration().Table.Cell(scol::kCentroidChn, k).empty());
    EXPECT_TRUE(s.Slot(k).Nuclide.empty());
    EXPECT_EQ(s.Slot(k).CertDate, usf::DateTimeText(s.rig.p.clock.Now())) << "today";
  }
  EXPECT_EQ(ctl.ShapeWindow().SelectedSlot, 1);
  EXPECT_TRUE(ctl.ShapeWindow().CancelEnabled);
  EXPECT_EQ(s.Table(), nine) << "the workstation's table waits for Shape Cal or Cancel";

  // Cancel refills the window from the nine points it was opened with; the file on disk was never
  // rewritten.
  ctl.CancelShapeCalibration();
  EXPECT_FALSE(ctl.ShapeCalibrationShown());
  EXPECT_EQ(s.Table(), nine);
  EXPECT_EQ(ctl.ShapeWindowCalibration().Table, nine);
  EXPECT_TRUE(ctl.ShapeCalibration().ShapeCalValid);
  EXPECT_EQ(FileText(ctl.ShapeCalibrationFile()), file);
  ASSERT_TRUE(ctl.OpenShapeCalibration());
  for (int k = 1; k <= 9; ++k)
    EXPECT_EQ(s.Slot(k).CertifiedActivity, nine.Cell(scol::kCertAct, k)) << k;

  // "Clear Selected" empties the selected slot only, after its question.
  ctl.SelectShapeSlot(4);
  s.rig.p.prompts.answers = {PromptAnswer::Yes};
  s.rig.p.prompts.shown.clear();
  // The question names the selected peak by its slot number; only row 4 empties, and the centroid
  // label goes back to "(no data)".
  ctl.ClearSelectedShapeSlot();
  EXPECT_EQ(s.rig.p.prompts.Texts(), std::vector<std::string>{
                                         "This will completely clear all data for peak #4.  Are you sure you want to do this?"});
  EXPECT_TRUE(ctl.ShapeWindowCalibration().Table.Cell(scol::kCentroidChn, 4).empty());
  EXPECT_FALSE(ctl.ShapeWindowCalibration().Table.Cell(scol::kCentroidChn, 5).empty());
  EXPECT_TRUE(s.Slot(4).CertifiedActivity.empty());
  EXPECT_EQ(ctl.ShapeWindow().CentroidLabel, "Centroid energy = (no data)");
}

// The report's title and caption carry the edition's name, its serial line the edition's analyser.
TEST(ShapeSequenceTest, TheReportNamesTheEdition) {
  // The edition's name replaces "ZELK-II MCA" in the caption and title; the serial paragraph
  // starts "Model 615 s/n ".
  ShapeRig s("BRIX MCA");
  auto& ctl = s.ctl();
  ASSERT_TRUE(ctl.OpenShapeCalibration());
  s.Enter(1, kCsChannel, "Cs-137", "", "1000");
  s.Enter(2, kCo2Channel, "Co-60", "", "1000");
  ASSERT_TRUE(ctl.PerformShapeCalibration());
  ASSERT_TRUE(ctl.ShowShapeReport());
  const auto& doc = s.rig.view.reports.back();
  EXPECT_EQ(doc.Caption, "BRIX MCA: Shape and Efficiency Report");
  EXPECT_EQ(doc.Paragraphs.front().Text, "BRIX MCA:  Shape and Efficiency Calibration Report");
  EXPECT_TRUE(doc.Paragraphs.front().Bold);
  EXPECT_EQ(doc.Paragraphs.front().PointSize, roi::kTitlePointSize);
  const auto serial = std::find_if(doc.Paragraphs.begin(), doc.Paragraphs.end(),
                                   [](const roi::TReportParagraph& p) { return p.Text.rfind("Model 615 s/n ", 0) == 0; });
  EXPECT_NE(serial, doc.Paragraphs.end());
  // Only the title has the title point size; every paragraph after it has the small size.
  for (std::size_t i = 1; i < doc.Paragraphs.size(); ++i)
    EXPECT_EQ(doc.Paragraphs[i].PointSize, roi::kSmallPointSize) << doc.Paragraphs[i].Text;
}

// The diagnostics: a ".ush" file loaded into the window (slots, unit list, "Shape Cal" enabled, the FWHM view),
// the window's table written as "TestShape.txt" in the working directory, and "ShapeCal=F".
TEST(ShapeSequenceTest, TheDiagnosticButtonsLoadSaveAndInvalidate) {
  ShapeRig s;
  auto& ctl = s.ctl();
  // Diagnostics can be switched on while the window is hidden, and they stay on when it opens.
  ctl.ToggleShapeDiagnostics();
  EXPECT_TRUE(ctl.ShapeWindow().Diagnostics);
  EXPECT_FALSE(ctl.LoadShapeCalibrationIntoWindow()) << "only while the window is shown";
  ASSERT_TRUE(ctl.OpenShapeCalibration());
  EXPECT_TRUE(ctl.ShapeWindow().Diagnostics) << "kept while the window is shown again";
  ctl.SetShapeChartView(analysis::TShapeChartView::Efficiency);
  s.rig.p.prompts.files = {(fs::path(ZELK_TEST_DATA_DIR) / "shape" / "golden_3points.ush").string()};
  // The file dialog is answered from prompts.files; loading fills the slots, takes the unit from
  // row 1 and switches the chart to the FWHM view even though the efficiency view was chosen.
  ASSERT_TRUE(ctl.LoadShapeCalibrationIntoWindow());
  const auto& request = s.rig.p.prompts.fileRequests.back();
  EXPECT_EQ(request.Title, "Load Shape Calibration");
  EXPECT_EQ(request.Filter, "ZELK-II Shape Cal Files (*.ush)");
  const auto& w = ctl.ShapeWindow();
  EXPECT_EQ(s.Slot(1).Nuclide, "Am-241");
  EXPECT_EQ(s.Slot(2).Line, "661.66 keV @ 85.1%");
  EXPECT_TRUE(s.Slot(1).DecayCorrected);
  EXPECT_EQ(s.Slot(1).CertifiedActivity, "1.2");
  EXPECT_TRUE(s.Slot(4).Nuclide.empty());
  EXPECT_EQ(w.UnitIndex, 2) << "\u00b5Ci from row 1";
  EXPECT_TRUE(w.ShapeCalEnabled);
  EXPECT_EQ(w.View, analysis::TShapeChartView::Fwhm);
  EXPECT_TRUE(ctl.ShapeWindowCalibration().ShapeCalValid);
  // A load makes only the window's calibration valid; the workstation's calibration waits for
  // "Shape Cal".
  EXPECT_FALSE(ctl.ShapeCalibration().ShapeCalValid) << "the workstation's calibration waits for Shape Cal";

  const fs::path before = fs::current_path();
  // The table is written to the working directory, so that directory points at the rig's home only
  // for the call and is restored before any assertion can return.
  fs::current_path(s.rig.home.Path());
  const bool saved = ctl.SaveShapeTestTable();
  fs::current_path(before);
  ASSERT_TRUE(saved);
  EXPECT_EQ(FileText(s.rig.home.Path() / "TestShape.txt"), analysis::WriteShapeCalText(ctl.ShapeWindowCalibration().Table));

  ASSERT_TRUE(ctl.PerformShapeCalibration());
  EXPECT_TRUE(ctl.ShapeCalibration().ShapeCalValid);
  // Invalidating clears the workstation's ShapeCalValid after a successful "Shape Cal".
  ctl.InvalidateShapeCalibration();
  EXPECT_FALSE(ctl.ShapeCalibration().ShapeCalValid);
}

} // namespace
} // namespace zelk::workstation
