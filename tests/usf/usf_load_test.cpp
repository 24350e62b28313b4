/*
 * Tests loading .usf spectrum files into a workstation slot. An offline load takes over the file's
 * detector row and hardware settings; a live load, with an analyser attached, requires a matching
 * detector. The fixture makes a fresh temporary folder for each test. Source gives a golden
 * workstation with a fitted calibration to save from, and OfflineTarget gives a differing offline
 * workstation to load into. Round trips save with SaveSpectrumFile and reload with
 * LoadSpectrumFile, while other tests edit single lines of stored files through ReplaceLine; every
 * refusal must leave the workstation's snapshot unchanged.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "analysis/energy_calibration.h"
#include "files/grid_file.h"
#include "usf/usf_test_support.h"

namespace zelk::usf {
namespace {

using namespace testing;

class UsfLoad : public ::testing::Test {
protected:
  void SetUp() override {
    UseUtc();
    std::string pattern = (fs::temp_directory_path() / "zelk-usf-load-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "CalFiles");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // A workstation with a calibration fitted from its own points, so a reload can be compared with it.
  core::TWorkstation Source() const {
    // The fit uses detector 0's own points, which are the points a saved file carries, so the fit
    // recomputed on reload must match it.
    core::TWorkstation ws = GoldenWorkstation();
    ws.Paths = core::WorkingPathsUnder(folder_);
    ws.EnergyCalibration = analysis::EnergyCalibrationFromDetector(ws.Slot(1).Detectors[0]);
    return ws;
  }
  // A different, offline workstation to load into.
  core::TWorkstation OfflineTarget() const {
    core::TWorkstation ws;
    ws.Edition = *core::EditionFromTitle(core::kDeliverableTitle);
    ws.Paths = core::WorkingPathsUnder(folder_);
    ws.Settings.Options.OfflineMode = true;
    // Three detector rows, another detector name, counts of 5 and the unsaved flag make every
    // field a load replaces differ from the file, so any value left over shows up.
    ws.Slot(1).Detectors.resize(3);
    ws.Slot(1).Detectors[0].SetText(col::kDetector, "Something else");
    ws.Slot(1).Spectrum.Counts.fill(5);
    ws.SpectrumNotSaved = true;
    return ws;
  }
  fs::path Write(const std::string& name, const std::string& bytes) const {
    WriteBytes(folder_ / name, bytes);
    return folder_ / name;
  }

  fs::path folder_;
};

// ---- round trips ----

void ExpectSameSpectrum(const core::TSpectrum& got, const core::TSpectrum& want) {
  EXPECT_EQ(got.ChannelCount, want.ChannelCount);
  EXPECT_EQ(got.Counts[0], 0); // channel 0 is never read
  // All channels up to kMaxChannels are compared, including those beyond ChannelCount. ASSERT
  // returns at the first mismatch instead of reporting thousands of them.
  for (int k = 1; k < core::kMaxChannels; ++k)
    ASSERT_EQ(got.Counts[k], want.Counts[k]) << "channel " << k;
  EXPECT_EQ(got.StartedText, want.StartedText);
  EXPECT_EQ(got.StoppedText, want.StoppedText);
  EXPECT_EQ(got.DeadTimeCorrected, want.DeadTimeCorrected);
}

// bare sets BareSpectrumFiles and dual sets DualMcaMode on the source before saving; name becomes
// the test's suffix.
struct Variant {
  const char* name;
  bool bare;
  bool dual;
};

// Reuses the UsfLoad fixture and runs once for each Variant.
class UsfRoundTrip : public UsfLoad, public ::testing::WithParamInterface<Variant> {};

TEST_P(UsfRoundTrip, OfflineLoadRestoresEveryFieldTheFileCarries) {
  core::TWorkstation source = Source();
  source.Settings.Options.BareSpectrumFiles = GetParam().bare;
  source.DualMcaMode = GetParam().dual;
  const fs::path path = folder_ / "trip.usf";
  ASSERT_TRUE(SaveSpectrumFile(source, 1, path, GoldenOptions()));

  core::TWorkstation ws = OfflineTarget();
  auto loaded = LoadSpectrumFile(ws, 1, path, {});
  ASSERT_TRUE(loaded) << loaded.Message();
  const TLoadOutcome& out = loaded.Value();
  const core::TMcaSlot& slot = ws.Slot(1);

  // The detector row: every column the file carries.
  ASSERT_EQ(slot.Detectors.size(), 1u);
  const core::TDetector& want = source.Slot(1).Detectors[0]; // with "1"/"2.35" stored by the save
  const core::TDetector& got = slot.Detectors[0];
  for (int c = 0; c <= 40; ++c)
    EXPECT_EQ(got.Text(c), want.Text(c)) << "column " << c;
  for (int c = 44; c <= 49; ++c)
    EXPECT_EQ(got.Text(c), want.Text(c)) << "column " << c;
  // The single loaded row becomes row 0 and is the one selected.
  EXPECT_EQ(got.Text(col::kSelectedRow), "0");
  EXPECT_EQ(slot.SelectedDetector, 0);

  // Hardware settings and the panel.
  EXPECT_EQ(slot.Settings.InputPolarityCode, 1);
  EXPECT_EQ(slot.Settings.HighVoltage, 750);
  EXPECT_EQ(slot.Settings.NotToExceedVoltage, 1000);
  EXPECT_EQ(slot.Settings.CoarseGainCode, 2);
  EXPECT_EQ(slot.Settings.FineGainPosition, 127);
  EXPECT_EQ(slot.Settings.ShapingTimeCode, 3);
  EXPECT_EQ(slot.Settings.ThresholdMv, 50);
  EXPECT_EQ(slot.Settings.AdcChannelsCode, 4);
  EXPECT_TRUE(slot.Settings.RampHv);
  EXPECT_EQ(slot.Settings.RampValue, 10);
  EXPECT_FALSE(slot.Settings.ZeroHv);
  // The panel texts are built on the offline path; the live load below returns no panel.
  ASSERT_TRUE(out.Panel);
  EXPECT_EQ(out.Panel->FineGainText, "Fine Gain = 0.500");
  EXPECT_EQ(out.Panel->OverallGainText, "Overall Gain = 7.500");
  // An offline load blocks hardware commands and records the loaded settings as the ones sent.
  EXPECT_TRUE(out.DisableHardwareCommands);
  EXPECT_TRUE(out.RememberSettingsAsSent);
  // The axis maximum is the channel count minus 2: 256 channels give 254, and the converter's 1024
  // give 1022.
  EXPECT_EQ(out.ChannelAxisMax, 254);

  // Spectrum, times, sample, serial, dead time.
  core::TSpectrum expected = source.Slot(1).Spectrum;
  // The golden spectrum has 256 channels, so adding slot 2 over those channels gives the summed
  // values that dual mode saves.
  if (GetParam().dual)
    for (int k = 0; k < 256; ++k)
      expected.Counts[k] += source.Slot(2).Spectrum.Counts[k]; // field 1 is the sum
  ExpectSameSpectrum(slot.Spectrum, expected);
  EXPECT_EQ(slot.Spectrum.RealTimeSec, 300);
  EXPECT_DOUBLE_EQ(slot.Spectrum.AverageDeadTimePct, 12.3);
  EXPECT_EQ(slot.SerialNumber, "210042");
  EXPECT_EQ(ws.Sample.Description, "Soil, site 4");
  EXPECT_EQ(ws.Sample.Quantity, "12.5");
  EXPECT_EQ(ws.Sample.Units, "g");

  // The energy calibration recomputed from the points.
  const auto& c = ws.EnergyCalibration;
  const auto& s = source.EnergyCalibration;
  // Three points and coefficients equal to the source's show that the calibration was refitted
  // from the loaded points rather than kept from the target.
  EXPECT_EQ(c.PointCount, 3);
  EXPECT_DOUBLE_EQ(c.QuadA, s.QuadA);
  EXPECT_DOUBLE_EQ(c.QuadB, s.QuadB);
  EXPECT_DOUBLE_EQ(c.QuadC, s.QuadC);
  EXPECT_DOUBLE_EQ(c.LinearSlope, s.LinearSlope);
  EXPECT_EQ(c.HasQuadratic, s.HasQuadratic);
  EXPECT_FALSE(c.UseLinear);
  EXPECT_TRUE(out.EnergyAxisEnabled);
  EXPECT_EQ(out.AxisUnit, TAxisUnit::KeV);

  // Common end.
  const double total = core::TotalCounts(expected) - expected.Counts[0];
  EXPECT_EQ(out.TotalCounts, static_cast<std::int64_t>(std::nearbyint(total)));
  EXPECT_EQ(slot.WeightedTotal, out.TotalCounts);
  EXPECT_EQ(out.CountsText, files::FormatGrouped(total) + " cnts");
  // The rate is counts per 300 s scaled to a minute; for example, 1500 counts give 300 cpm.
  EXPECT_DOUBLE_EQ(out.CountRateCpm, out.TotalCounts / 300.0 * 60.0);
  EXPECT_TRUE(out.ShowSpectrumLoaded);
  EXPECT_FALSE(ws.SpectrumNotSaved);
  // The ROI set name comes from the file; this test's CalFiles holds no Soil.roi.
  EXPECT_EQ(out.RoiSetName, "Soil.roi");
  EXPECT_FALSE(out.RoiSetExists);
  EXPECT_EQ(out.SpectrumFileLabel, path.string());

  // Saving the loaded spectrum again gives the same labelled lines.
  ws.Settings.Options.BareSpectrumFiles = GetParam().bare;
  ASSERT_TRUE(SaveSpectrumFile(ws, 1, folder_ / "again.usf", GoldenOptions()));
  const auto first = files::ReadGridText(ReadBytes(path));
  const auto second = files::ReadGridText(ReadBytes(folder_ / "again.usf"));
  // Every row through line::kEffCalFile is compared on its second and third fields; the first
  // field is not compared.
  for (int r = 0; r <= line::kEffCalFile; ++r) {
    if (r == line::kDeadTime)
      continue; // the dead time comes from the slot's pulse counters, which a file does not carry
    for (int f = 1; f < 3; ++f)
      EXPECT_EQ(second.Cell(f, r), first.Cell(f, r)) << "line " << r << " field " << f + 1;
  }
}

// The Variant's name becomes the test suffix, for example
// Variants/UsfRoundTrip.OfflineLoadRestoresEveryFieldTheFileCarries/Dual.
INSTANTIATE_TEST_SUITE_P(Variants, UsfRoundTrip,
                         ::testing::Values(Variant{"Labelled", false, false}, Variant{"Sec", true, false},
                                           Variant{"Dual", false, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(UsfLoad, LivePathRestoresTimesSampleAndCounts) {
  core::TWorkstation source = Source();
  const fs::path path = folder_ / "live.usf";
  ASSERT_TRUE(SaveSpectrumFile(source, 1, path, GoldenOptions()));

  core::TWorkstation ws = Source(); // the same detector, an analyser attached
  // The high voltage, coarse gain and threshold equal the saved ones, so there is nothing to warn
  // of. The sample, counts and real time are changed so that their reload can be seen.
  ws.Sample = {};
  ws.Slot(1).Spectrum.Counts.fill(9);
  ws.Slot(1).Spectrum.RealTimeSec = 17;
  ws.Slot(1).Settings.HighVoltage = 750;
  ws.Slot(1).Settings.CoarseGainCode = 2;
  ws.Slot(1).Settings.ThresholdMv = 50;
  auto loaded = LoadSpectrumFile(ws, 1, path, {});
  ASSERT_TRUE(loaded) << loaded.Message();
  // A live load builds no panel and raises no warnings, yet it still takes the counts, real time
  // and sample and keeps the attached detector.
  EXPECT_FALSE(loaded.Value().OfflinePath);
  EXPECT_TRUE(loaded.Value().Warnings.empty());
  EXPECT_FALSE(loaded.Value().Panel);
  ExpectSameSpectrum(ws.Slot(1).Spectrum, source.Slot(1).Spectrum);
  EXPECT_EQ(ws.Slot(1).Spectrum.RealTimeSec, 300);
  EXPECT_EQ(ws.Sample.Description, "Soil, site 4");
  EXPECT_EQ(ws.Slot(1).Detectors[0].Text(col::kDetector), "Bicron 3M3/3");
}

TEST_F(UsfLoad, LivePathWarnsOfDifferentHardwareUnlessQuad) {
  core::TWorkstation source = Source();
  const fs::path path = folder_ / "live.usf";
  ASSERT_TRUE(SaveSpectrumFile(source, 1, path, GoldenOptions()));
  core::TWorkstation ws = Source();
  TLoadContext context;
  // The panel shows 800 V, coarse gain 3 and threshold 20, all unlike the file's 750, 2 and 50, so
  // three warnings come in that order.
  context.Panel = TPanelShown{800, 3, 20};
  auto loaded = LoadSpectrumFile(ws, 1, path, context);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded.Value().Warnings,
            (std::vector<std::string>{"Warning:  Spectrum taken using different high voltage.",
                                      "Warning:  Spectrum taken using different coarse gain.",
                                      "Warning:  Spectrum taken using different threshold."}));
  // Only the threshold now differs from the file.
  context.Panel = TPanelShown{750, 2, 20};
  ws = Source();
  loaded = LoadSpectrumFile(ws, 1, path, context);
  EXPECT_EQ(loaded.Value().Warnings, (std::vector<std::string>{"Warning:  Spectrum taken using different threshold."}));
  ws = Source();
  // In quad mode no hardware warning is raised, even with the same three differences.
  ws.Settings.Options.QuadMode = true;
  context.Panel = TPanelShown{800, 3, 20};
  loaded = LoadSpectrumFile(ws, 1, path, context);
  EXPECT_TRUE(loaded.Value().Warnings.empty());
}

// ---- the converter's file ----

TEST_F(UsfLoad, ConverterFileLoadsOfflineWithItsThreeCalibrationPoints) {
  // The converter's file has 1024 channels and three calibration points; its row 100 is filled, so
  // the line reader is not used.
  core::TWorkstation ws = OfflineTarget();
  auto loaded = LoadSpectrumFile(ws, 1, kUsfData / "converter_1024.usf", {});
  ASSERT_TRUE(loaded) << loaded.Message();
  const TLoadOutcome& out = loaded.Value();
  EXPECT_FALSE(out.UsedLineReader);
  const core::TMcaSlot& slot = ws.Slot(1);
  const core::TDetector& d = slot.Detectors.at(0);
  EXPECT_EQ(d.Text(col::kFirstCalibrationChannel), "50");
  EXPECT_EQ(d.Text(col::kFirstCalibrationChannel + 1), "150");
  EXPECT_EQ(d.Text(col::kFirstCalibrationChannel + 2), "250");
  EXPECT_EQ(d.Text(col::kFirstCalibrationEnergy), "29.05");
  EXPECT_EQ(d.Text(col::kFirstCalibrationEnergy + 2), "140.25");
  for (int k = 3; k < 14; ++k) {
    EXPECT_EQ(d.Text(col::kFirstCalibrationChannel + k), "") << k;
    EXPECT_EQ(d.Text(col::kFirstCalibrationEnergy + k), "") << k;
  }
  EXPECT_EQ(d.Text(col::kEnergyFitOrder), "2");
  EXPECT_EQ(d.Text(col::kAdcChannels), "2");
  EXPECT_EQ(d.Text(col::kDetector), "KT360 NaI");
  EXPECT_EQ(d.Text(col::kInputPolarity), "0");
  EXPECT_EQ(d.Text(col::kFineGain), "69"); // round(256 x 0.273) - 1
  EXPECT_EQ(d.Text(col::kShapingTime), "2");
  EXPECT_EQ(d.Text(col::kSqrtToFwhm), "1");
  EXPECT_EQ(slot.Spectrum.ChannelCount, 1024);
  EXPECT_EQ(slot.SerialNumber, "210000");
  EXPECT_EQ(slot.Spectrum.Counts[0], 0); // the file says 77
  EXPECT_EQ(slot.Spectrum.Counts[1], 13);
  // The file's counts follow (k*13) mod 500, so channel 1023 gives 13299 mod 500 = 299. Channel
  // 1024 lies past the 1024 channels and stays 0.
  EXPECT_EQ(slot.Spectrum.Counts[1023], (1023 * 13) % 500);
  EXPECT_EQ(slot.Spectrum.Counts[1024], 0);
  EXPECT_EQ(ws.Sample.Description, "");
  EXPECT_EQ(out.ChannelAxisMax, 1022);
  const auto& c = ws.EnergyCalibration;
  EXPECT_TRUE(c.HasQuadratic);
  EXPECT_FALSE(c.UseLinear);
  // Channel 500 should map to 1.5 + 275 + 5 = 281.5 keV under the quadratic fitted through the
  // three points.
  EXPECT_NEAR(core::ChannelToKeV(c, 500), 1.5 + 0.55 * 500 + 0.00002 * 500 * 500, 1e-9);
  EXPECT_EQ(out.RateText, files::FormatGrouped(out.TotalCounts / 300.0 * 60.0) + " cpm");
}

TEST_F(UsfLoad, EmptyFirstCellOfRow100ReadsLineByLine) {
  std::string bytes = ReadBytes(kUsfData / "converter_1024.usf");
  size_t at = 0;
  // Skipping 100 CRLF pairs lands at the start of row 100; erasing up to its first comma leaves
  // that row's first cell empty.
  for (int r = 0; r < 100; ++r)
    at = bytes.find("\r\n", at) + 2;
  bytes.erase(at, bytes.find(',', at) - at); // row 100: ",,"
  const fs::path path = Write("row100.usf", bytes);

  bool lineReader = false;
  // The empty cell switches ReadSpectrumTable to its line reader, which still yields 4096 rows of
  // 3 columns.
  const auto table = ReadSpectrumTable(bytes, &lineReader);
  EXPECT_TRUE(lineReader);
  EXPECT_EQ(table.RowCount(), 4096);
  EXPECT_EQ(table.ColCount(), 3);
  EXPECT_EQ(table.Cell(2, line::kInputPolarity), "Input 1, Negative Polarity");

  core::TWorkstation ws = OfflineTarget();
  auto loaded = LoadSpectrumFile(ws, 1, path, {});
  ASSERT_TRUE(loaded) << loaded.Message();
  EXPECT_TRUE(loaded.Value().UsedLineReader);
  EXPECT_EQ(ws.Slot(1).Spectrum.Counts[99], (99 * 13) % 500);
  EXPECT_EQ(ws.Slot(1).Spectrum.Counts[100], 0); // the first field that is not a number stops the reading
  EXPECT_EQ(ws.Slot(1).Spectrum.Counts[101], 0);
  EXPECT_EQ(ws.Slot(1).Settings.InputPolarityCode, 0);
  EXPECT_EQ(ws.Slot(1).Detectors[0].Text(col::kFirstCalibrationChannel + 1), "150");
}

// For the three stored files, the bounded reader must give exactly the grid reader's table; its
// size limits show only with oversized input.
TEST_F(UsfLoad, BoundedReaderMatchesTheGridReader) {
  for (const char* name : {"golden_256_labelled.usf", "golden_256_dual_weather.usf", "converter_1024.usf"}) {
    const std::string bytes = ReadBytes(kUsfData / name);
    EXPECT_EQ(ReadSpectrumTable(bytes), files::ReadGridText(bytes)) << name;
  }
  // A single row of 100001 fields.
  std::string wide = "1" + std::string(100000, ',') + "\r\n";
  EXPECT_EQ(ReadSpectrumTable(wide).ColCount(), 3); // line reader: row 100 is empty
  std::string many;
  // 5000 rows of 10 fields are cut to 4096 rows and 8 columns, so the table size stays capped
  // whatever the file holds.
  for (int r = 0; r < 5000; ++r)
    many += "1,2,3,4,5,6,7,8,9,10\r\n";
  const auto table = ReadSpectrumTable(many);
  EXPECT_EQ(table.RowCount(), 4096);
  EXPECT_EQ(table.ColCount(), 8);
}

// ---- refusals leave everything as it was ----

std::string ReplaceLine(std::string bytes, int row, const std::string& text) {
  // Finds the row by skipping that many CRLF pairs and replaces its text up to the next CRLF,
  // keeping the line ending; the row must exist and end with CRLF.
  size_t at = 0;
  for (int r = 0; r < row; ++r)
    at = bytes.find("\r\n", at) + 2;
  const size_t end = bytes.find("\r\n", at);
  return bytes.replace(at, end - at, text);
}

TEST_F(UsfLoad, RefusedFilesChangeNothing) {
  const std::string converter = ReadBytes(kUsfData / "converter_1024.usf");
  const std::string golden = ReadBytes(kUsfData / "golden_256_labelled.usf");
  // Row 39 carries the channel count, which must be one of five sizes. Rows 7 and 15, and golden
  // row 10, carry numbers whose text must parse. The last case loads the golden file live against
  // a different detector.
  const struct {
    const char* name;
    std::string bytes;
    bool offline;
    std::string message;
  } cases[] = {
      {"8192 channels", ReplaceLine(converter, 39, "7,Number of Channels:,8192"), true,
       "Cannot load spectrum: the number of channels (8192) is not 256, 512, 1024, 2048 or 4096."},
      {"channel count as text", ReplaceLine(converter, 39, "7,Number of Channels:,lots"), true,
       "Cannot load spectrum: the number of channels (lots) is not 256, 512, 1024, 2048 or 4096."},
      {"1000 channels", ReplaceLine(converter, 39, "7,Number of Channels:,1000"), true,
       "Cannot load spectrum: the number of channels (1000) is not 256, 512, 1024, 2048 or 4096."},
      {"huge channel count", ReplaceLine(converter, 39, "7,Number of Channels:,99999999999999999999"), true,
       "Cannot load spectrum: the number of channels (99999999999999999999) is not 256, 512, 1024, 2048 or 4096."},
      {"negative channel count", ReplaceLine(converter, 39, "7,Number of Channels:,-4096"), true,
       "Cannot load spectrum: the number of channels (-4096) is not 256, 512, 1024, 2048 or 4096."},
      {"high voltage not a number", ReplaceLine(converter, 7, "91,High Voltage:,7OO"), true,
       "'7OO' is not a valid floating point value"},
      {"counting time not a number", ReplaceLine(converter, 15, "1,Counting Time (sec):,5 min"), true,
       "'5 min' is not a valid floating point value"},
      {"fine gain not a number", ReplaceLine(golden, 10, "1,Fine Gain:,half"), true,
       "'half' is not a valid floating point value"},
      {"other detector, live", golden, false, "Spectrum taken using different detector.  Cannot be loaded live."},
  };
  // Each case loads into a fresh target, offline or live, and must leave its snapshot and its
  // unsaved flag as they were.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::TWorkstation ws = OfflineTarget();
    ws.Settings.Options.OfflineMode = c.offline;
    const std::string before = Snapshot(ws);
    const fs::path path = Write("refused.usf", c.bytes);
    auto loaded = LoadSpectrumFile(ws, 1, path, {});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.Message(), c.message);
    EXPECT_EQ(Snapshot(ws), before);
    EXPECT_TRUE(ws.SpectrumNotSaved);
  }
}

TEST_F(UsfLoad, LiveCountThatIsNotANumberIsRefused) {
  core::TWorkstation source = Source();
  const fs::path path = folder_ / "live.usf";
  ASSERT_TRUE(SaveSpectrumFile(source, 1, path, GoldenOptions()));
  // Row 200 of the saved file, a channel count, is given text that is not a number.
  Write("bad.usf", ReplaceLine(ReadBytes(path), 200, "12x,\"\",\"\""));
  core::TWorkstation ws = Source();
  ws.SpectrumNotSaved = true;
  const std::string before = Snapshot(ws);
  auto loaded = LoadSpectrumFile(ws, 1, folder_ / "bad.usf", {});
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.Message(), "'12x' is not a valid floating point value");
  EXPECT_EQ(Snapshot(ws), before);

  // Offline the same file loads and stops at that channel.
  ws.Settings.Options.OfflineMode = true;
  loaded = LoadSpectrumFile(ws, 1, folder_ / "bad.usf", {});
  ASSERT_TRUE(loaded);
  EXPECT_EQ(ws.Slot(1).Spectrum.Counts[199], source.Slot(1).Spectrum.Counts[199]);
  EXPECT_EQ(ws.Slot(1).Spectrum.Counts[200], 0);
  EXPECT_EQ(ws.Slot(1).Spectrum.Counts[201], 0);
}

TEST_F(UsfLoad, MissingFileOrSlotIsRefused) {
  core::TWorkstation ws = OfflineTarget();
  const std::string before = Snapshot(ws);
  auto loaded = LoadSpectrumFile(ws, 1, folder_ / "none.usf", {});
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.Message(), "Cannot open file " + (folder_ / "none.usf").string());
  // Slots 0 and 5 are refused even though the file exists, so the valid slot numbers lie between
  // them.
  EXPECT_FALSE(LoadSpectrumFile(ws, 0, kUsfData / "converter_1024.usf", {}));
  EXPECT_FALSE(LoadSpectrumFile(ws, 5, kUsfData / "converter_1024.usf", {}));
  EXPECT_EQ(Snapshot(ws), before);
}

TEST_F(UsfLoad, CodesReadBackAreClampedToTheirRanges) {
  std::string bytes = ReadBytes(kUsfData / "converter_1024.usf");
  // Each line is given a value outside its range or one that is not a known code.
  bytes = ReplaceLine(bytes, 6, "1,Input and Polarity:,Input 9");
  bytes = ReplaceLine(bytes, 9, "1,Coarse Gain:,999");
  bytes = ReplaceLine(bytes, 10, "1,Fine Gain:,57.5");
  bytes = ReplaceLine(bytes, 12, "1,Shaping Time:,Shaped");
  bytes = ReplaceLine(bytes, 13, "1,Threshold (mV):,1e9");
  bytes = ReplaceLine(bytes, 37, "1,HV Ramp Value:,5000");
  core::TWorkstation ws = OfflineTarget();
  ASSERT_TRUE(LoadSpectrumFile(ws, 1, Write("codes.usf", bytes), {}));
  const auto& h = ws.Slot(1).Settings;
  // Read back, input code 9 gives 0, coarse gain 999 gives 0, fine gain 57.5 gives 255, unknown
  // shaping text gives 2, a 1e9 mV threshold gives 2047 and ramp 5000 gives 219. The ADC code 2
  // follows from the 1024 channels.
  EXPECT_EQ(h.InputPolarityCode, 0);
  EXPECT_EQ(h.CoarseGainCode, 0);
  EXPECT_EQ(h.FineGainPosition, 255);
  EXPECT_EQ(h.ShapingTimeCode, 2);
  EXPECT_EQ(h.ThresholdMv, 2047);
  EXPECT_EQ(h.RampValue, 219);
  EXPECT_EQ(h.AdcChannelsCode, 2);

  // A negative fine gain gives the bottom position, 0.
  bytes = ReplaceLine(bytes, 10, "1,Fine Gain:,-3");
  ws = OfflineTarget();
  ASSERT_TRUE(LoadSpectrumFile(ws, 1, Write("codes.usf", bytes), {}));
  EXPECT_EQ(ws.Slot(1).Settings.FineGainPosition, 0);
}

TEST_F(UsfLoad, ZeroCountingTimeGivesNoRate) {
  const std::string bytes =
      ReplaceLine(ReadBytes(kUsfData / "converter_1024.usf"), 15, "195,Counting Time (sec):,0");
  core::TWorkstation ws = OfflineTarget();
  auto loaded = LoadSpectrumFile(ws, 1, Write("zero.usf", bytes), {});
  ASSERT_TRUE(loaded);
  const TLoadOutcome& out = loaded.Value();
  // With no counting time there is no rate: the rate text is n/a, the counts text is empty and no
  // loaded banner is shown, although the counts are still totalled.
  EXPECT_EQ(out.CountingTimeSec, 0);
  EXPECT_EQ(out.CountRateCpm, 0);
  EXPECT_EQ(out.RateText, "n/a");
  EXPECT_EQ(out.CountsText, "");
  EXPECT_FALSE(out.ShowSpectrumLoaded);
  EXPECT_GT(out.TotalCounts, 0);

  // An empty counting time counts as 0 as well; a negative one too.
  for (const char* text : {"195,Counting Time (sec):,", "195,Counting Time (sec):,-5"}) {
    ws = OfflineTarget();
    loaded = LoadSpectrumFile(ws, 1, Write("zero.usf", ReplaceLine(bytes, 15, text)), {});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.Value().RateText, "n/a");
    // The real time also reads as 0 when the time is empty or negative.
    EXPECT_EQ(ws.Slot(1).Spectrum.RealTimeSec, 0);
  }
}

// A stored ROI path is cut to its last name in either separator style. A name that ends up empty
// or is a dot segment gives no path at all, and any name kept is looked up only inside CalFiles.
TEST_F(UsfLoad, RoiSetNameStaysInsideCalFiles) {
  const std::string base = ReadBytes(kUsfData / "golden_256_labelled.usf");
  // Only Soil.roi exists, so RoiSetExists is true for that name alone.
  WriteBytes(folder_ / "CalFiles" / "Soil.roi", "x\r\n");
  const struct {
    const char* stored;
    const char* name;
  } cases[] = {
      {"Soil.roi", "Soil.roi"},
      {"C:\\old\\ROIs\\Soil.roi", "Soil.roi"},
      {"..\\..\\..\\etc\\passwd", "passwd"},
      {"../../etc/passwd", "passwd"},
      {"/etc/passwd", "passwd"},
      {"..", ""},
      {"C:\\ROIs\\..", ""},
      {"dir\\.", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    core::TWorkstation ws = OfflineTarget();
    // Row 60 carries the ROI file name.
    auto loaded = LoadSpectrumFile(
        ws, 1, Write("roi.usf", ReplaceLine(base, 60, std::string("220.0000,ROI File:,") + c.stored)), {});
    ASSERT_TRUE(loaded) << loaded.Message();
    const TLoadOutcome& out = loaded.Value();
    EXPECT_EQ(out.RoiSetName, c.name);
    if (out.RoiSetName.empty()) {
      EXPECT_TRUE(out.RoiSetPath.empty());
      EXPECT_FALSE(out.RoiSetExists);
    } else {
      EXPECT_EQ(out.RoiSetPath.parent_path(), folder_ / "CalFiles");
      EXPECT_EQ(out.RoiSetExists, out.RoiSetName == "Soil.roi");
    }
  }
}

TEST_F(UsfLoad, ShapeCalibrationNameIsCleaned) {
  core::TWorkstation ws = OfflineTarget();
  auto loaded = LoadSpectrumFile(ws, 1, kUsfData / "golden_256_labelled.usf", {});
  ASSERT_TRUE(loaded);
  // columns 0..4 and 12 joined: "Bicron 3M3/3" loses its '/'
  EXPECT_EQ(loaded.Value().ShapeCalibrationPath, folder_ / "CalFiles" / "Bicron 3M33SN-4471Lab 2, shelf A1.5m4.ush");
  // Both separators, the dot segments and the control byte are dropped. The literal is split so
  // that the escape does not take the c as a hex digit.
  EXPECT_EQ(CleanFileNamePart("a/../b\\..\x01" "c"), "abc");
}

TEST_F(UsfLoad, OtherSlotsKeepTheWorkstationCalibration) {
  core::TWorkstation ws = OfflineTarget();
  ws.EnergyCalibration.LinearSlope = 7;
  // A load into slot 3 fills that slot only. The workstation's energy calibration keeps its slope,
  // and no panel is built.
  auto loaded = LoadSpectrumFile(ws, 3, kUsfData / "converter_1024.usf", {});
  ASSERT_TRUE(loaded);
  EXPECT_EQ(ws.EnergyCalibration.LinearSlope, 7);
  EXPECT_FALSE(loaded.Value().Panel);
  EXPECT_EQ(ws.Slot(3).Spectrum.ChannelCount, 1024);
  EXPECT_EQ(ws.Slot(3).Detectors[0].Text(col::kCoarseGain), "0");
  EXPECT_EQ(ws.Slot(1).Spectrum.Counts[3], 5); // slot 1 untouched
}

TEST_F(UsfLoad, PrepareChangesNothingUntilCommitted) {
  core::TWorkstation ws = OfflineTarget();
  const std::string before = Snapshot(ws);
  // PrepareSpectrumLoad reads and checks the file without touching the workstation;
  // CommitSpectrumLoad then applies the prepared result.
  auto prepared = PrepareSpectrumLoad(ws, 1, kUsfData / "converter_1024.usf", {});
  ASSERT_TRUE(prepared);
  EXPECT_EQ(Snapshot(ws), before);
  ws.Slot(1).Acquiring = true; // stopped by the window between the steps; the commit does not copy it back
  ws.Slot(1).Acquiring = false;
  const TLoadOutcome out = CommitSpectrumLoad(ws, std::move(prepared).Value());
  EXPECT_NE(Snapshot(ws), before);
  EXPECT_EQ(ws.Slot(1).Spectrum.ChannelCount, 1024);

  // RememberLoaded records the file path and keeps each slot's loaded table, so FileTables[0]
  // holds slot 1's 1024 rows.
  TSpectrumFileState state;
  TLoadOutcome copy = out;
  state.RememberLoaded(1, copy);
  EXPECT_TRUE(state.HasFile);
  EXPECT_EQ(state.CurrentFile, (kUsfData / "converter_1024.usf").string());
  EXPECT_EQ(state.FileTables[0].RowCount(), 1024);
}

TEST_F(UsfLoad, EnergyAxisUnitFollowsTheSettings) {
  const struct {
    bool energy, mev, kev;
    TAxisUnit unit;
  } cases[] = {{false, false, true, TAxisUnit::Channels},
               {true, false, true, TAxisUnit::KeV},
               {false, true, false, TAxisUnit::MeV},
               {true, true, false, TAxisUnit::MeV}};
  for (const auto& c : cases) {
    core::TWorkstation ws = OfflineTarget();
    ws.Settings.Values.XAxisAsEnergy = c.energy;
    ws.Settings.Values.XAxisAsEnergyMeV = c.mev;
    ws.Settings.Values.UsekeV = c.kev;
    auto loaded = LoadSpectrumFile(ws, 1, kUsfData / "converter_1024.usf", {});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded.Value().EnergyAxisEnabled);
    EXPECT_EQ(loaded.Value().AxisUnit, c.unit);
  }
}

} // namespace
} // namespace zelk::usf
