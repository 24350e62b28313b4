// A laboratory day against the real simulator, as a new operator runs it: a mixed calibration source (Eu-152,
// Cs-137, Co-60) certified a year before the measurement is counted on a lanthanum bromide detector; energy
// calibration on two lines, the width model from the FWHM window, a peak search, the shape and efficiency window
// on nine lines with decay correction, and a second pass with the peak search using the new shape model. The
// calibration's FWHM and efficiency at the nine lines are compared with the simulated detector's. Then a new
// workstation on the same folder counts an unknown mixture (Cs-137, Co-60, Ba-133) and identifies it with the
// library-based analysis and the peak report. The simulator counts four simulated seconds per real second: the
// workstation's efficiencies are four times the detector's (its counting time is real time), and activities
// come out right because calibration and measurement run at the same speed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "analysis/calibration_peak.h"
#include "analysis/nuclide_library.h"
#include "analysis/shape_calibration.h"
#include "files/number_format.h"
#include "sim_workstation.h"

namespace zelk {
namespace {

constexpr double kResolution = 0.03; // the simulated detector's FWHM at 661.657 keV, scaling as √E
constexpr int kBq = 4;               // the unit list's "Bq"

// The simulator's default full-energy efficiency curve: ln(eff) = -3.8 - 0.8 x - 0.19 x^2, x = ln(E / 1 MeV).
double CurveEfficiency(double keV) {
  const double x = std::log(keV / 1000.0);
  return std::exp(-3.8 - 0.8 * x - 0.19 * x * x);
}

struct Line {
  std::string Nuclide;
  double KeV;
};
// Nine lines of the calibration source that stand apart at the detector's resolution.
const std::vector<Line> kLines = {{"Eu-152", 121.7817}, {"Eu-152", 244.6974}, {"Eu-152", 344.2785},
                                  {"Cs-137", 661.657},  {"Eu-152", 778.9045}, {"Eu-152", 964.057},
                                  {"Co-60", 1173.228},  {"Co-60", 1332.492},  {"Eu-152", 1408.013}};
// The activities on the day of the measurement, Bq.
const std::map<std::string, double> kSource = {{"Eu-152", 20000}, {"Cs-137", 10000}, {"Co-60", 10000}};

class LaboratoryDayOnSimTest : public testing::SimWorkstationTest {
protected:
  LaboratoryDayOnSimTest() { detector = "labr"; }

  analysis::TNuclide Nuclide(const std::string& name) const {
    const auto blocks = analysis::NuclideBlocks(ctl->Library());
    EXPECT_TRUE(blocks);
    for (const auto& n : blocks.Value())
      if (n.Name == name)
        return n;
    ADD_FAILURE() << name << " is not in the library";
    return {};
  }

  // The line list's entry of a line ("<keV> keV @ <yield>%").
  std::string LineText(const Line& line) const {
    for (const auto& l : Nuclide(line.Nuclide).Lines)
      if (std::abs(l.EnergyKeV - line.KeV) < 0.01)
        return files::FormatGeneral(l.EnergyKeV, 4) + " keV @ " + files::FormatGeneral(l.YieldPct, 4) + "%";
    ADD_FAILURE() << "no line " << line.KeV << " of " << line.Nuclide;
    return {};
  }

  double HalfLifeDays(const std::string& name) const {
    const auto n = Nuclide(name);
    return analysis::HalfLifeDays(files::ParseReal(n.HalfLife).value_or(NAN), n.HalfLifeUnit).value_or(NAN);
  }

  // The date 365 days before the acquisition's start, as the certificate gives it.
  std::string YearBeforeStart() const {
    const auto start = analysis::DayNumber(Spectrum().StartedText);
    EXPECT_TRUE(start) << Spectrum().StartedText;
    const std::chrono::sys_days day{std::chrono::days{*start - 365}};
    const std::chrono::year_month_day ymd{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u 12:00:00", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
  }

  double ChannelOf(double keV) const {
    return core::KeVToChannel(ctl->Workstation().EnergyCalibration, keV, Spectrum().ChannelCount);
  }

  // Every line picked into its slot of the shape and efficiency window (the window shown).
  void PickAllLines() {
    for (std::size_t i = 0; i < kLines.size(); ++i) {
      const int slot = static_cast<int>(i) + 1;
      ctl->SelectShapeSlot(slot);
      ASSERT_TRUE(ctl->PickShapePeak(ChannelOf(kLines[i].KeV)))
          << kLines[i].Nuclide << " " << kLines[i].KeV << ": " << ::testing::PrintToString(prompts.Texts());
    }
  }
};

TEST_F(LaboratoryDayOnSimTest, CalibrateShapeAndEfficiencyThenIdentifyAnUnknownMixture) {
  Open(kSource, 31);
  Count();
  CalibrateEnergy(121.7817, 1408.013);

  // The width model from the FWHM window on the Cs-137 line, then a peak search.
  ASSERT_TRUE(ctl->OpenFwhmCalibration()) << ::testing::PrintToString(prompts.Texts());
  ASSERT_TRUE(ctl->PickFwhmPeak(ChannelOf(661.657)));
  ASSERT_TRUE(ctl->StoreFwhmCalibration()) << ::testing::PrintToString(prompts.Texts());
  ctl->HideFwhmCalibration();
  ctl->FindPeaks();
  ASSERT_TRUE(ctl->PeaksFound());

  // The nine slots: nuclide, line, the certificate's activity a year back with decay correction, in Bq.
  ASSERT_TRUE(ctl->OpenShapeCalibration()) << ::testing::PrintToString(prompts.Texts());
  ctl->SetShapeUnit(kBq);
  const std::string certDate = YearBeforeStart();
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    const int slot = static_cast<int>(i) + 1;
    const Line& line = kLines[i];
    // What was certified a year before: the activity now grown back by a year of decay; the workstation's
    // counting time is real time, so its activities are the simulator's times the speed.
    const double certified = kSource.at(line.Nuclide) * kSpeed * std::exp(std::log(2.0) * 365 / HalfLifeDays(line.Nuclide));
    ctl->SelectShapeSlot(slot);
    ctl->SetShapeSlotNuclide(slot, line.Nuclide);
    ctl->SetShapeSlotLine(slot, LineText(line));
    ctl->SetShapeSlotCertifiedActivity(slot, files::FormatGeneral(certified, 8));
    ctl->SetShapeSlotDecayCorrected(slot, true);
    ctl->SetShapeSlotCertDate(slot, certDate);
    const auto corrected = files::ParseReal(ctl->ShapeWindow().Slots[i].CorrectedActivity);
    ASSERT_TRUE(corrected) << "slot " << slot << ": " << ctl->ShapeWindow().Slots[i].CorrectedActivity;
    EXPECT_NEAR(*corrected / (kSource.at(line.Nuclide) * kSpeed), 1.0, 1e-3) << "slot " << slot;
  }
  PickAllLines();
  ASSERT_TRUE(ctl->PerformShapeCalibration()) << ::testing::PrintToString(prompts.Texts());
  ctl->HideShapeCalibration();

  // The second pass: the peak search with the shape model's widths; the window shows the slots as saved and
  // the same lines are picked again.
  ASSERT_TRUE(ctl->ShapeCalibration().ShapeCalValid);
  ctl->FindPeaks();
  ASSERT_TRUE(ctl->PeaksFound());
  ASSERT_TRUE(ctl->OpenShapeCalibration()) << ::testing::PrintToString(prompts.Texts());
  EXPECT_EQ(ctl->ShapeWindow().Slots[3].Nuclide, "Cs-137");
  PickAllLines();
  ASSERT_TRUE(ctl->PerformShapeCalibration()) << ::testing::PrintToString(prompts.Texts());
  ctl->HideShapeCalibration();

  const auto& shape = ctl->ShapeCalibration();
  const double keVPerChannel = core::ChannelToKeV(ctl->Workstation().EnergyCalibration, 2001) -
                               core::ChannelToKeV(ctl->Workstation().EnergyCalibration, 2000);
  for (const Line& line : kLines) {
    const double c = ChannelOf(line.KeV);
    const double fwhm = analysis::FwhmAtChannel(shape, c);
    const double simFwhm = kResolution * 661.657 * std::sqrt(line.KeV / 661.657) / keVPerChannel;
    const double eff = analysis::EfficiencyAtChannel(shape, c);
    const double simEff = CurveEfficiency(line.KeV);
    std::printf("%s %.1f keV (channel %.0f): FWHM %.2f ch, simulated %.2f (%+.1f %%); efficiency %.5f, simulated "
                "%.5f (%+.1f %%)\n",
                line.Nuclide.c_str(), line.KeV, c, fwhm, simFwhm, 100 * (fwhm / simFwhm - 1), eff, simEff,
                100 * (eff / simEff - 1));
    // The widths are read on the peak search's smoothed spectrum, whose running mean (about √c channels wide)
    // is as wide as this detector's peaks at 0.6 keV per channel: they come out 10 to 20 % wider than the
    // detector's (within 5 % for a sodium iodide detector, whose peaks are twice as wide).
    EXPECT_NEAR(fwhm / simFwhm, 1.15, 0.10) << line.Nuclide << " " << line.KeV;
    // The efficiencies come out 5 to 20 % below the detector's curve (real-time rates, the Gaussian area from
    // the smoothed height and width above the search's baseline).
    EXPECT_NEAR(eff / simEff, 0.9, 0.15) << line.Nuclide << " " << line.KeV;
  }
  Close();

  // Another day: a new workstation on the same folder counts an unknown mixture.
  const std::map<std::string, double> unknown = {{"Cs-137", 6000}, {"Co-60", 8000}, {"Ba-133", 10000}};
  Open(unknown, 32);
  ASSERT_TRUE(ctl->ShapeCalibration().ShapeCalValid) << "the detector's calibration comes back from its file";
  Count();
  ctl->SetReportUnits({false, false, false, false, true, false, false, false}); // Bq
  ASSERT_TRUE(ctl->LibraryPanelAllowed());
  const auto library = ctl->RunLibraryAnalysis(false);
  ASSERT_TRUE(library) << ::testing::PrintToString(prompts.Texts());
  std::map<std::string, double> found;
  for (const auto& n : ctl->LibraryAnalysisResult()->Nuclides) {
    if (!n.Identified && n.Name != "Ba-133")
      continue;
    const double bq = n.ActivityDpm ? *n.ActivityDpm / 60 / kSpeed : NAN;
    std::printf("Library-Based Analysis: %s %s, %d of %zu lines, correlation %.1f %%, %.0f Bq%s\n", n.Name.c_str(),
                n.Identified ? "identified" : "not identified", n.Hits, n.Lines.size(), n.CorrelationPct.value_or(0),
                bq, unknown.count(n.Name) ? (" (emitted " + files::FormatGeneral(unknown.at(n.Name), 6) + " Bq)").c_str()
                                          : " (not in the source)");
    if (n.Identified)
      found[n.Name] = bq;
  }
  // The library analysis takes its areas as height × the shape model's width, and that width is the smoothed
  // spectrum's (above): its activities come out 20 to 35 % high here.
  for (const std::string name : {"Cs-137", "Co-60"}) {
    ASSERT_TRUE(found.count(name)) << name << " not identified";
    EXPECT_NEAR(found.at(name) / unknown.at(name), 1.25, 0.15) << name;
  }

  // The peak report of a peak search on the same spectrum: the activity of each identified primary peak.
  ctl->FindPeaks();
  const auto peaks = ctl->PeakReport();
  ASSERT_TRUE(peaks);
  std::map<std::string, double> reported;
  std::string current;
  for (const auto& p : peaks->Paragraphs) {
    const std::string probably = " keV is probably ";
    if (const auto at = p.Text.find(probably); p.Text.rfind("The peak at ", 0) == 0 && at != std::string::npos)
      current = p.Text.substr(at + probably.size());
    const std::string activity = "Calculated Activity = ";
    if (!current.empty() && p.Text.rfind(activity, 0) == 0 && p.Text.size() > 3 &&
        p.Text.substr(p.Text.size() - 3) == " Bq" && !reported.count(current)) {
      reported[current] = files::ParseReal(p.Text.substr(activity.size(), p.Text.size() - 3 - activity.size()))
                               .value_or(NAN) / kSpeed;
      std::printf("Peak report: %s %.0f Bq%s\n", current.c_str(), reported[current],
                  unknown.count(current) ? "" : " (not in the source)");
    }
  }
  for (const std::string name : {"Cs-137", "Co-60"}) {
    ASSERT_TRUE(reported.count(name)) << name << " not in the peak report";
    EXPECT_NEAR(reported.at(name) / unknown.at(name), 1.0, 0.10) << name;
  }
  Close();
}

} // namespace
} // namespace zelk
