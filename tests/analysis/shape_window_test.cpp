// The shape and efficiency calibration window's table work: a found peak picked into a slot and measured, and
// the slots' entries written with their efficiencies, the points in channel order.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/calibrations.h"
#include "analysis/shape_window.h"
#include "files/number_format.h"

namespace zelk::analysis {
namespace {

namespace col = shape_column;

// A smoothed spectrum with Gaussians (SD 4 channels, area 10000) on a flat 100 at the given channels, and the
// found peaks for them: area ±12 channels, Compton points two channels outside, net 600 cpm each.
struct Spectrum {
  std::vector<double> Smoothed = std::vector<double>(2048, 100.0);
  std::vector<TPeak> Peaks;

  explicit Spectrum(std::initializer_list<int> centres) {
    for (const int centre : centres)
      for (int c = 0; c < 2048; ++c) {
        const double x = (c - centre) / 4.0;
        Smoothed[c] += 10000 / (4 * std::sqrt(2 * std::numbers::pi)) * std::exp(-x * x / 2);
      }
    for (const int centre : centres) {
      TPeak p;
      p.CentroidChn = centre;
      p.CentroidKeV = 0.5 * centre;
      p.AreaStartKeV = 0.5 * (centre - 12);
      p.AreaEndKeV = 0.5 * (centre + 12);
      p.ChnStart = centre - 12;
      p.ChnEnd = centre + 12;
      p.SmoothedAtPeak = Smoothed[centre];
      p.CmpStrtCh = centre - 14;
      p.StrtHght = 100;
      p.CmpEndCh = centre + 14;
      p.EndHght = 100;
      p.NetCpm = 600;
      Peaks.push_back(p);
    }
  }
};

TEST(PickCalibrationPeak, TakesTheFirstPeakHoldingTheChannelStrictlyAndMeasuresIt) {
  const Spectrum s({400, 1000});
  files::TextTable table = EmptyShapeCalTable();
  const auto cal = testing::LinearCalibration(0.5);

  EXPECT_EQ(PickCalibrationPeak(table, 2, {}, 400, s.Smoothed, cal).Message, kNoFoundPeaksMessage);
  // The area's boundary channels themselves do not select the peak.
  for (const double p : {388.0, 412.0, 700.0})
    EXPECT_EQ(PickCalibrationPeak(table, 2, s.Peaks, p, s.Smoothed, cal).Message, kNoPeakInRegionMessage) << p;
  EXPECT_EQ(table, EmptyShapeCalTable());

  ASSERT_TRUE(PickCalibrationPeak(table, 2, s.Peaks, 1005, s.Smoothed, cal));
  EXPECT_EQ(table.Cell(col::kCentroidChn, 2), "1000");
  EXPECT_EQ(table.Cell(col::kCentroidKeV, 2), "500");
  EXPECT_EQ(table.Cell(34, 2), "600") << "net cpm copied";
  EXPECT_EQ(table.Cell(col::kBAdder, 2), "0");
  const double sd = files::ParseReal(table.Cell(col::kSd, 2)).value();
  EXPECT_NEAR(sd, 4, 1 / 2.355);
  EXPECT_NEAR(files::ParseReal(table.Cell(col::kPeakNet, 2)).value(), 10000, 1000);
  EXPECT_EQ(table.Cell(col::kCentroidChn, 1), "") << "only the selected slot changes";

  // A found peak that cannot be measured (its baseline points on one channel) leaves the row as it was.
  Spectrum flat({1000});
  flat.Peaks[0].CmpEndCh = flat.Peaks[0].CmpStrtCh;
  const files::TextTable before = table;
  EXPECT_EQ(PickCalibrationPeak(table, 2, flat.Peaks, 1000, flat.Smoothed, cal).Message, kFlatBaselineMessage);
  EXPECT_EQ(table, before);
}

TEST(FillShapeCalPoints, SlotsTwoFiveAndSevenBecomeRowsOneToThreeInChannelOrderWithTheirEfficiencies) {
  const Spectrum s({1200, 300, 800});
  files::TextTable table = EmptyShapeCalTable();
  const auto cal = testing::LinearCalibration(0.5);
  const int slots[] = {2, 5, 7};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(PickCalibrationPeak(table, slots[i], s.Peaks, s.Peaks[i].CentroidChn, s.Smoothed, cal));

  TShapeCalEntries entries;
  entries.UnitText = "Bq";
  entries.UnitDpmFactor = 60;
  entries.CountTime = "600";
  entries.BackgroundTime = "1200";
  entries.Slots[1] = {"Co-60", "1332 keV @ 99.98%", "100", "1925.3", true, "2025-12-13 10:00", "110"};
  entries.Slots[4] = {"Ba-133", "356 keV @ 62.05%", "50", "3848.9", false, "", "50"};
  entries.Slots[6] = {"Cs-137", "661.7 keV @ 85.1%", "20", "11019", false, "", "20"};
  ASSERT_TRUE(FillShapeCalPoints(table, entries));

  const std::vector<std::string> order = {table.Cell(col::kNuclide, 1), table.Cell(col::kNuclide, 2),
                                          table.Cell(col::kNuclide, 3)};
  EXPECT_EQ(order, (std::vector<std::string>{"Ba-133", "Cs-137", "Co-60"}));
  for (int r = 4; r <= 9; ++r) {
    EXPECT_EQ(table.Cell(col::kCentroidChn, r), "") << "empty slots last";
    EXPECT_EQ(table.Cell(col::kAsDpm, r), "") << "an empty slot has no dpm (never \"NAN\")";
  }
  // Cs-137: 20 Bq = 1200 dpm; peak eff 600 / 1200 = 0.5 c/d; absolute 0.5 / 0.851.
  EXPECT_EQ(table.Cell(col::kKeV, 2), "661.7 ");
  EXPECT_EQ(table.Cell(col::kYield, 2), "0.851");
  EXPECT_EQ(table.Cell(col::kAsDpm, 2), "1200");
  EXPECT_EQ(table.Cell(col::kPeakEff, 2), "0.5");
  EXPECT_EQ(table.Cell(col::kAbsEff, 2), files::FormatGeneral(0.5 / 0.851, 15));
  EXPECT_EQ(table.Cell(col::kDkCorr, 3), "1");
  EXPECT_EQ(table.Cell(col::kDkCorr, 1), "0");
  EXPECT_EQ(table.Cell(col::kUnits, 1), "Bq");
}

TEST(FillShapeCalPoints, APointWithoutAnEfficiencyIsRefusedNamingItAndNothingChanges) {
  const Spectrum s({300, 800});
  files::TextTable table = EmptyShapeCalTable();
  const auto cal = testing::LinearCalibration(0.5);
  ASSERT_TRUE(PickCalibrationPeak(table, 1, s.Peaks, 300, s.Smoothed, cal));
  ASSERT_TRUE(PickCalibrationPeak(table, 2, s.Peaks, 800, s.Smoothed, cal));
  const files::TextTable before = table;
  TShapeCalEntries entries;
  entries.UnitText = "dpm";
  const struct {
    TCalibrationSlotEntry Second;
  } cases[] = {{{"Cs-137", "661.7 keV @ 0%", "100", "", false, "", "100"}},  // yield 0
               {{"Cs-137", "661.7 keV @ 85.1%", "0", "", false, "", "0"}},   // activity 0
               {{"Cs-137", "", "100", "", false, "", "100"}},                 // no line: yield 0
               {{"Cs-137", "661.7 keV @ 85.1%", "lots", "", false, "", ""}}}; // no number
  for (const auto& c : cases) {
    entries.Slots[0] = {"Ba-133", "356 keV @ 62.05%", "100", "", false, "", "100"};
    entries.Slots[1] = c.Second;
    const Status status = FillShapeCalPoints(table, entries);
    EXPECT_FALSE(status) << c.Second.Line << " " << c.Second.CorrectedActivity;
    EXPECT_NE(status.Message.find("point 2"), std::string::npos) << status.Message;
    EXPECT_EQ(table, before);
  }
  entries.Slots[1] = {"Cs-137", "661.7 keV @ 85.1%", "100", "", false, "", "100"};
  ASSERT_TRUE(FillShapeCalPoints(table, entries));
  EXPECT_EQ(table.Cell(col::kAsDpm, 2), "100") << "dpm keeps the text as entered";
}

// The decay correction counts whole days from the certificate to the acquisition start; a correction without a
// number leaves the corrected activity empty (so that "Shape Cal" refuses the point) instead of keeping an old one.
TEST(CorrectSlotActivity, WholeDaysFromTheCertificateAndNoNumberWithoutHalfLifeOrDates) {
  const std::vector<TNuclide> nuclides = {{"Eu-152", true, "13.517", "years", "Europium", {}},
                                          {"Odd", true, "3", "fortnights", "", {}}};
  const struct {
    const char* what;
    std::string nuclide;
    bool decay;
    std::string certDate, started, corrected, halfLife;
  } cases[] = {
      {"without DK the certified activity", "Eu-152", false, "2024-06-01 10:00:00", "2025-06-01 09:00:00", "1000", "old"},
      {"365 days", "Eu-152", true, "2024-06-01 23:59:59", "2025-06-01 00:00:01", "950.046", "4937.08425"},
      {"the same day", "Eu-152", true, "2025-06-01 23:00:00", "2025-06-01 01:00:00", "1000", "4937.08425"},
      {"a month-first date of an older file", "Eu-152", true, "1/15/2020 12:00:00 PM", "2025-06-01 10:00:00", "759.012",
       "4937.08425"},
      {"a date in no known form", "Eu-152", true, "15.01.2020", "2025-06-01 10:00:00", "", "4937.08425"},
      {"no acquisition start", "Eu-152", true, "2024-06-01 10:00:00", "", "", "4937.08425"},
      {"a half-life unit not known", "Odd", true, "2024-06-01 10:00:00", "2025-06-01 10:00:00", "", ""},
      {"no nuclide: nothing changes", "", true, "2024-06-01 10:00:00", "2025-06-01 10:00:00", "old", "old"},
  };
  for (const auto& c : cases) {
    TShapeSlotControls slot;
    slot.Nuclide = c.nuclide;
    slot.DecayCorrected = c.decay;
    slot.CertDate = c.certDate;
    slot.CertifiedActivity = "1000";
    slot.CorrectedActivity = "old";
    slot.HalfLifeDays = "old";
    CorrectSlotActivity(slot, nuclides, c.started);
    EXPECT_EQ(slot.CorrectedActivity, c.corrected) << c.what;
    EXPECT_EQ(slot.HalfLifeDays, c.halfLife) << c.what;
  }
}

// A slot loaded from a row shows a month-first certificate date of an older file in the workstation's form.
TEST(ShapeSlotFromRow, AnOlderFilesCertificateDateIsShownInTheWorkstationsForm) {
  files::TextTable table = EmptyShapeCalTable();
  table.SetCell(col::kCertDate, 1, "1/15/2020 12:00:00 PM");
  table.SetCell(col::kCertDate, 2, "someday");
  EXPECT_EQ(ShapeSlotFromRow(table, 1, "2026-12-13 00:00:00").CertDate, "2020-01-15 12:00:00");
  EXPECT_EQ(ShapeSlotFromRow(table, 2, "2026-12-13 00:00:00").CertDate, "someday") << "kept as it is";
  EXPECT_EQ(ShapeSlotFromRow(table, 3, "2026-12-13 00:00:00").CertDate, "2026-12-13 00:00:00");
}

} // namespace
} // namespace zelk::analysis
