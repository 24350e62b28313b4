/*
 * Checks how spectrum records are turned into USF tables and files. The golden cases compare the
 * grid text and the saved file byte for byte against fixtures built from the same values in
 * usf_test_support.h. The table tests pick single cells from BuildSpectrumTable by column and
 * line. The save tests check what SaveSpectrumFile writes back into the workstation, and that a
 * failed save leaves the workstation and any old file as they were. Each fixture test runs in UTC
 * inside its own temporary folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>

#include "files/grid_file.h"
#include "core/version.h"
#include "usf/usf_test_support.h"

namespace zelk::usf {
namespace {

using namespace testing;

// Gives each test a private temporary folder and removes it afterwards, so saved files never
// collide between tests.
class UsfSave : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved date-time texts are local time, so every fixture test pins the zone before building
    // tables.
    UseUtc();
    std::string pattern = (fs::temp_directory_path() / "zelk-usf-save-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why pattern holds the
    // created path afterwards. A null result stops the test before folder_ is used.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Restores owner rights first because NoPermissionKeepsTheOldFile leaves the folder read-only.
    // Without this remove_all could not delete its entries. The error_code overloads keep a failed
    // cleanup from throwing.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
};

// ---- golden files: every byte of the three variants ----

struct GoldenCase {
  // File name of the expected bytes, relative to kUsfData.
  const char* fixture;
  // Sets Options.BareSpectrumFiles, the "-SEC" variant that leaves the label column empty.
  bool bare;
  // Sets DualMcaMode, which writes the sum and both analysers.
  bool dual;
  // Adds GoldenWeather() to the save options.
  bool weather;
};

class UsfGolden : public UsfSave, public ::testing::WithParamInterface<GoldenCase> {};

// The same expected bytes are checked twice: once for the text of the in-memory table and once for
// the file on disk. This shows that saving adds nothing to the grid text.
TEST_P(UsfGolden, TableAndFileMatchTheFixtureByteForByte) {
  const GoldenCase& c = GetParam();
  core::TWorkstation ws = GoldenWorkstation();
  ws.Settings.Options.BareSpectrumFiles = c.bare;
  ws.DualMcaMode = c.dual;
  TSaveOptions options = GoldenOptions();
  if (c.weather)
    options.Weather = GoldenWeather();
  const std::string expected = ReadBytes(kUsfData / c.fixture);
  // An empty result means the fixture could not be read, since ReadBytes returns "" for a missing
  // file.
  ASSERT_FALSE(expected.empty());

  EXPECT_EQ(files::WriteGridText(BuildSpectrumTable(ws, 1, options)), expected);

  const fs::path path = folder_ / "golden.usf";
  ASSERT_TRUE(SaveSpectrumFile(ws, 1, path, options));
  EXPECT_EQ(ReadBytes(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Variants, UsfGolden,
                         ::testing::Values(GoldenCase{"golden_256_labelled.usf", false, false, false},
                                           GoldenCase{"golden_256_sec.usf", true, false, false},
                                           GoldenCase{"golden_256_dual_weather.usf", false, true, true}),
                         [](const auto& param) {
                           // gtest needs a distinct identifier for each case. The dual flag alone
                           // marks the third case, because only it sets dual and weather.
                           return std::string(param.param.bare ? "Sec" : param.param.dual ? "DualWeather" : "Labelled");
                         });

// ---- table details ----

TEST_F(UsfSave, FwhmDefaultsAreStoredInTheDetectorEntryOnlyBySave) {
  core::TWorkstation ws = GoldenWorkstation();
  const auto table = BuildSpectrumTable(ws, 1, GoldenOptions());
  // Row 2 of the table holds the detector values. The table carries the defaults even though the
  // detector's columns 44 and 45 are empty.
  EXPECT_EQ(table.Cell(2, line::kSqrtToFwhm), "1");
  EXPECT_EQ(table.Cell(2, line::kFwhmToPeak), "2.35");
  EXPECT_EQ(ws.Slot(1).Detectors[0].Text(col::kSqrtToFwhm), ""); // building changes nothing

  // Set first so the test can show that a successful save clears the flag.
  ws.SpectrumNotSaved = true;
  ASSERT_TRUE(SaveSpectrumFile(ws, 1, folder_ / "a.usf", GoldenOptions()));
  EXPECT_EQ(ws.Slot(1).Detectors[0].Text(col::kSqrtToFwhm), "1");
  EXPECT_EQ(ws.Slot(1).Detectors[0].Text(col::kFwhmToPeak), "2.35");
  EXPECT_FALSE(ws.SpectrumNotSaved);

  // A non-empty value must survive the next save instead of being reset to the default.
  ws.Slot(1).Detectors[0].SetText(col::kSqrtToFwhm, "1.1");
  ASSERT_TRUE(SaveSpectrumFile(ws, 1, folder_ / "a.usf", GoldenOptions()));
  EXPECT_EQ(ws.Slot(1).Detectors[0].Text(col::kSqrtToFwhm), "1.1"); // a stored value is kept
}

TEST_F(UsfSave, TheSelectedRowOfTheTableIsWritten) {
  core::TWorkstation ws = GoldenWorkstation();
  core::TDetector other = GoldenDetector();
  other.SetText(col::kDetector, "Second row");
  ws.Slot(1).Detectors.push_back(other);
  // The selected-row column of the first detector chooses which detector entry is written. Here it
  // picks index 1.
  ws.Slot(1).Detectors[0].SetText(col::kSelectedRow, "1");
  ASSERT_TRUE(SaveSpectrumFile(ws, 1, folder_ / "a.usf", GoldenOptions()));
  const auto table = files::ReadGridText(ReadBytes(folder_ / "a.usf"));
  EXPECT_EQ(table.Cell(2, 1), "Second row");
  EXPECT_EQ(ws.Slot(1).Detectors[1].Text(col::kSqrtToFwhm), "1");
  // The defaults are stored only in the detector that was written, so the unselected entry stays
  // empty.
  EXPECT_EQ(ws.Slot(1).Detectors[0].Text(col::kSqrtToFwhm), "");
}

TEST_F(UsfSave, GroupedTotalIsQuotedAndLinesFollowTheChannelCount) {
  core::TWorkstation ws = GoldenWorkstation();
  auto& sp = ws.Slot(1).Spectrum;
  sp.Counts.fill(0);
  sp.ChannelCount = 4096;
  // ADC code 0 stands for 4096 channels here; EditionLabelsAndOutOfRangeCodes shows the same
  // result for a non-integer code.
  ws.Slot(1).Detectors[0].SetText(col::kAdcChannels, "0");
  sp.Counts[200] = 1234567;
  const std::string bytes = files::WriteGridText(BuildSpectrumTable(ws, 1, GoldenOptions()));
  // The total is grouped by thousands, and the commas force quoting. The count row itself stays
  // ungrouped with four decimals.
  EXPECT_NE(bytes.find(",Total Counts:,\"1,234,567\"\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\r\n1234567.0000,\"\",\"\"\r\n"), std::string::npos);
  // One CRLF-ended row per channel, so 4096 channels give exactly 4096 newline characters.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4096);
  EXPECT_NE(bytes.find(",Number of Channels:,4096\r\n"), std::string::npos);
}

TEST_F(UsfSave, ZeroOrBrokenCountingTimeIsWrittenAsZero) {
  core::TWorkstation ws = GoldenWorkstation();
  // Negative zero, NaN and infinity must all come out as the same "0" as plain zero.
  for (double t : {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    ws.Slot(1).Spectrum.RealTimeSec = t;
    ws.Slot(1).PulsesTotal = 0;
    const auto table = BuildSpectrumTable(ws, 1, GoldenOptions());
    EXPECT_EQ(table.Cell(2, line::kCountingTime), "0") << t;
    // With PulsesTotal 0 the dead time has no denominator and falls back to "0".
    EXPECT_EQ(table.Cell(2, line::kDeadTime), "0"); // no pulses: cannot be computed
  }
}

TEST_F(UsfSave, DeadTimeIsRoundedToThreeSignificantDigits) {
  core::TWorkstation ws = GoldenWorkstation();
  const struct {
    std::int64_t pulses, events;
    const char* text;
  } cases[] = {{1000, 877, "12.30"}, {3, 2, "33.30"}, {100000, 99999, "0.00"}, {7, 7, "0.00"}, {0, 0, "0"}};
  for (const auto& c : cases) {
    ws.Slot(1).PulsesTotal = c.pulses;
    ws.Slot(1).EventsTotal = c.events;
    EXPECT_EQ(BuildSpectrumTable(ws, 1, GoldenOptions()).Cell(2, line::kDeadTime), c.text) << c.pulses;
  }
}

TEST_F(UsfSave, RadNetModeWritesItsCountingTimeAndLines62To70) {
  core::TWorkstation ws = GoldenWorkstation();
  ws.Settings.Options.RadNetMode = true;
  TSaveOptions o = GoldenOptions();
  // Expected texts: 600.125 -> "600.13", 1.5 -> "1.50", 0.4986 -> "0.499" and 0.5021 -> "0.502".
  // The whole numbers stay as they are.
  o.RadNet = {1799.5, 600.125, 4321, 85, 1.5, 0.4986, 0.5021, 3, 12, 748};
  auto table = BuildSpectrumTable(ws, 1, o);
  // In RadNet mode the first RadNet value replaces the spectrum's real time as the counting time.
  EXPECT_EQ(table.Cell(2, line::kCountingTime), "1799.5");
  const char* labels[] = {"Beta Acq Time", "Beta Counts",        "Mast nSv/h",   "Mast Sensitivity", "Min Stab FG",
                          "Max Stab FG",   "Num FG Adjustments", "Num FG Tests", "Measured HV"};
  const char* values[] = {"600.13", "4321", "85", "1.50", "0.499", "0.502", "3", "12", "748"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(table.Cell(1, 62 + i), labels[i]);
    EXPECT_EQ(table.Cell(2, 62 + i), values[i]);
  }
  ws.Settings.Options.BareSpectrumFiles = true; // "-SEC" drops the labels up to line 70
  table = BuildSpectrumTable(ws, 1, o);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(table.Cell(1, 62 + i), "");
    EXPECT_EQ(table.Cell(2, 62 + i), values[i]);
  }
  ws.Settings.Options.RadNetMode = false;
  table = BuildSpectrumTable(ws, 1, o);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(table.Cell(2, 62 + i), "");
  // Without RadNet the real time of 299.6 s is written rounded to "300".
  EXPECT_EQ(table.Cell(2, line::kCountingTime), "300");
}

TEST_F(UsfSave, EditionLabelsAndOutOfRangeCodes) {
  core::TWorkstation ws = GoldenWorkstation();
  // The edition title supplies the prefix of the version and serial number labels checked below.
  ws.Edition = *core::EditionFromTitle("KOVA MCA");
  auto& d = ws.Slot(1).Detectors[0];
  d.SetText(col::kInputPolarity, "7");
  d.SetText(col::kCoarseGain, "x");
  d.SetText(col::kFineGain, "");
  d.SetText(col::kShapingTime, "8"); // "Shaped" is not a file text
  d.SetText(col::kAdcChannels, "abc");
  const auto table = BuildSpectrumTable(ws, 1, GoldenOptions());
  EXPECT_EQ(table.Cell(1, line::kVersion), "KOVA MCA Version:");
  EXPECT_EQ(table.Cell(1, line::kSerialNumber), "KOVA Serial Number:");
  EXPECT_EQ(table.Cell(2, line::kInputPolarity), "");
  EXPECT_EQ(table.Cell(2, line::kCoarseGain), "");
  // An empty fine gain is written as "0.500", and the overall gain derived from it as "0.000".
  EXPECT_EQ(table.Cell(2, line::kFineGain), "0.500");
  EXPECT_EQ(table.Cell(2, line::kOverallGain), "0.000");
  EXPECT_EQ(table.Cell(2, line::kShapingTime), "");
  EXPECT_EQ(table.Cell(2, line::kChannels), "4096"); // a column that is not an integer counts as code 0
}

TEST_F(UsfSave, CalibrationOfAnotherSlotComesFromItsOwnDetector) {
  core::TWorkstation ws = GoldenWorkstation();
  // Slot 3 starts without detectors. The added entry's two points (100, 50) and (200, 100) give
  // slope 0.5 and intercept 0, as the next checks expect.
  auto& d = ws.Slot(3).Detectors.emplace_back();
  d.SetText(col::kFirstCalibrationChannel, "100");
  d.SetText(col::kFirstCalibrationEnergy, "50");
  d.SetText(col::kFirstCalibrationChannel + 1, "200");
  d.SetText(col::kFirstCalibrationEnergy + 1, "100");
  ws.Slot(3).Spectrum.ChannelCount = 512;
  const auto table = BuildSpectrumTable(ws, 3, GoldenOptions());
  // The table has one row per channel of the slot's own spectrum, here 512.
  EXPECT_EQ(table.RowCount(), 512);
  EXPECT_EQ(table.Cell(2, line::kEnergyCalData), "linear");
  EXPECT_EQ(table.Cell(1, line::kFirstFactor + 1), "0.5");
  EXPECT_EQ(table.Cell(1, line::kFirstFactor), "0");
}

TEST_F(UsfSave, DualModeWritesTheSumAndBothAnalysers) {
  core::TWorkstation ws = GoldenWorkstation();
  ws.DualMcaMode = true;
  ws.Settings.Options.BareSpectrumFiles = true;
  const auto table = BuildSpectrumTable(ws, 1, GoldenOptions());
  EXPECT_EQ(table.ColCount(), 5);
  // Column 0 is the sum, column 3 the first analyser and column 4 the second. At channel 6, slot 1
  // has 222 + 2 x 0.125 = 222.25 and slot 2 has 6 x 1.5 = 9, giving 231.25.
  EXPECT_EQ(table.Cell(0, 6), "231.2500");
  EXPECT_EQ(table.Cell(3, 6), "222.2500");
  EXPECT_EQ(table.Cell(4, 6), "9.0000");
  EXPECT_EQ(table.Cell(1, 72), "2nd Detector:"); // written in every case
  EXPECT_EQ(table.Cell(2, 77), "Input 2, Positive Polarity");
  EXPECT_EQ(table.Cell(2, line::kInputPolarity), "1");
}

TEST_F(UsfSave, NoWeatherBlocksUnlessGiven) {
  const auto table = BuildSpectrumTable(GoldenWorkstation(), 1, GoldenOptions());
  for (int r = 62; r < 256; ++r) {
    EXPECT_EQ(table.Cell(1, r), "") << r;
    EXPECT_EQ(table.Cell(2, r), "") << r;
  }
}

// ---- a failed write changes nothing ----

TEST_F(UsfSave, UnwritableFolderIsReportedAndNothingChanges) {
  core::TWorkstation ws = GoldenWorkstation();
  ws.SpectrumNotSaved = true;
  const std::string before = Snapshot(ws);
  // The parent folder does not exist, so the file cannot be created.
  const fs::path path = folder_ / "missing-folder" / "a.usf";
  const Status st = SaveSpectrumFile(ws, 1, path, GoldenOptions());
  EXPECT_FALSE(st);
  EXPECT_EQ(st.Message, "Cannot create file " + path.string());
  // The snapshot covers every detector column, so this also proves the FWHM defaults were not
  // stored.
  EXPECT_EQ(Snapshot(ws), before); // still not saved, columns 44/45 still empty
  EXPECT_TRUE(ws.SpectrumNotSaved);
}

TEST_F(UsfSave, ATargetThatIsAFolderStaysAndNothingChanges) {
  core::TWorkstation ws = GoldenWorkstation();
  ws.SpectrumNotSaved = true;
  const std::string before = Snapshot(ws);
  const fs::path path = folder_ / "taken.usf";
  fs::create_directory(path);
  EXPECT_FALSE(SaveSpectrumFile(ws, 1, path, GoldenOptions()));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(Snapshot(ws), before);
  // Only the blocking directory remains in folder_, so no temporary file was left beside the
  // target.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1); // no temporary left
}

TEST_F(UsfSave, NoPermissionKeepsTheOldFile) {
  // Root ignores the permission bits set below, so the failure could not be provoked.
  if (::geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  core::TWorkstation ws = GoldenWorkstation();
  ws.SpectrumNotSaved = true;
  const fs::path path = folder_ / "old.usf";
  WriteBytes(path, "old contents\r\n");
  // The folder is made read-only and the old file read-only too, so neither a replacement nor an
  // overwrite can succeed.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(path, fs::perms::owner_read);
  const Status st = SaveSpectrumFile(ws, 1, path, GoldenOptions());
  // Rights are given back at once, so the checks below and TearDown can read and delete the
  // folder.
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(st.Message, "Cannot create file " + path.string());
  EXPECT_EQ(ReadBytes(path), "old contents\r\n");
  EXPECT_TRUE(ws.SpectrumNotSaved);
}

TEST_F(UsfSave, InvalidSlotIsRefused) {
  core::TWorkstation ws = GoldenWorkstation();
  // Slots 0 and 5 are refused without creating a file, as the last check confirms.
  EXPECT_FALSE(SaveSpectrumFile(ws, 0, folder_ / "a.usf", GoldenOptions()));
  EXPECT_FALSE(SaveSpectrumFile(ws, 5, folder_ / "a.usf", GoldenOptions()));
  // An invalid slot gives an empty table rather than a failure status.
  EXPECT_EQ(BuildSpectrumTable(ws, 9, GoldenOptions()).RowCount(), 0);
  EXPECT_FALSE(fs::exists(folder_ / "a.usf"));
}

// ---- small helpers the windows use ----

TEST(UsfCommands, TextsOfTheCommands) {
  // Not a fixture test, so it sets UTC itself for the date-time texts below.
  UseUtc();
  EXPECT_EQ(CheckSpectrumHasData(0).Message, "Cannot save spectrum unless it contains data!");
  EXPECT_TRUE(CheckSpectrumHasData(3));
  EXPECT_EQ(QuadSaveDialogTitle(2, "Shelf"), "Save Spectrum for MCA 2 (Shelf)");
  EXPECT_EQ(QuadSaveDialogTitle(4, ""), "Save Spectrum for MCA 4");
  EXPECT_EQ(LoadDialogTitle(1), "Load Spectrum to Live");
  EXPECT_EQ(LoadDialogTitle(3), "Load Spectrum3 to Live");
  EXPECT_EQ(AutoSaveFileName(GoldenSavedAt()), "2026 01 02 10-20-30.usf");
  EXPECT_EQ(DateTimeText(GoldenSavedAt()), "2026-01-02 10:20:30");
  // major.minor.build of the program's version (major.minor.release.build).
  EXPECT_EQ(UsfVersionText(), std::to_string(core::kVersionMajor) + "." + std::to_string(core::kVersionMinor) + "." +
                                  std::to_string(core::kVersionBuild));
}

} // namespace
} // namespace zelk::usf
