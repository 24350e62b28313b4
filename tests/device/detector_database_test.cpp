/*
 * Tests the detector table code against a fake analyser, clock and pacer: captions and identities
 * built from rows, adding and deleting detectors, the per-serial table file, and confirming or
 * changing a slot's detector. Row builds a fully filled row, so each test only changes the cells
 * it checks. The DetectorSlot fixture opens the fake analyser and then fills slot 1 with three
 * rows, storing row 2 (detector C) as selected. Its link context shares the fake, pacer, clock and
 * busy flag, so bytes written, waits and elapsed time can be checked after each call. Cases run in
 * loops reset whatever the previous case changed.
 */
#include "device/detector_database.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "device/detector_table.h"
#include "device/fake_analyser.h"
#include "support/fakes.h"

namespace zelk::device {
namespace {

namespace col = core::detector_column;
using testing::FakeAnalyser;
using testing::FakeClock;
using testing::FakePacer;

// Fills every cell a confirmation reads with fixed values; only maker, serial and ADC code vary.
// The ADC code defaults to "0", and other cells stay empty, which later tests rely on (for
// example, the zero-HV and FWHM columns).
core::TDetector Row(std::string maker, std::string serial, std::string adcCode = "0") {
  core::TDetector row;
  row.SetText(col::kDetector, std::move(maker));
  row.SetText(col::kSerialNumber, std::move(serial));
  row.SetText(col::kDescription, "Generic");
  row.SetText(col::kCableLength, "36");
  row.SetText(col::kCableLengthUnits, "in.");
  row.SetText(col::kInputPolarity, "1");
  row.SetText(col::kHighVoltage, "700");
  row.SetText(col::kNotToExceedVoltage, "1000");
  row.SetText(col::kCoarseGain, "2");
  row.SetText(col::kFineGain, "200");
  row.SetText(col::kShapingTime, "3");
  row.SetText(col::kThreshold, "30");
  row.SetText(col::kAdcChannels, std::move(adcCode));
  return row;
}

// The empty row at index 2 ends the list, so "Hidden" is neither counted nor captioned. A table
// whose first row is empty counts as empty even when rows follow it. The ADC code becomes a
// channel count in captions and identity (code "1" gives 2048, code "3" gives 512), while the file
// stem keeps the raw code, as in "HPGe9Generic36in.3".
TEST(DetectorCaptions, ListsAndIdentityStopAtTheFirstEmptyDetectorColumn) {
  std::vector<core::TDetector> table = {Row("NaI", "123", "1"), Row("HPGe", "9", "3"), {}, Row("Hidden", "1")};
  EXPECT_EQ(DetectorCount(table), 2);
  EXPECT_FALSE(IsDetectorTableEmpty(table));
  EXPECT_TRUE(IsDetectorTableEmpty({core::TDetector{}, Row("after", "empty")}));
  // Selection captions end in "channel"; the add/delete captions below end in "channels".
  EXPECT_EQ(SelectionCaptions(table), (std::vector<std::string>{"NaI #123, Generic, 36 in. cable, 2048 channel",
                                                                "HPGe #9, Generic, 36 in. cable, 512 channel"}));
  EXPECT_EQ(AddDeleteCaptions(table).back(), "HPGe #9, Generic, 36 in. cable, 512 channels");
  EXPECT_EQ(DetectorIdentity(table[0]), "NaI123Generic36in.2048");
  // The stem is optional; value_or shows "-" if a stem is refused, so the comparison fails
  // visibly.
  EXPECT_EQ(DetectorFileStem(table[1]).value_or("-"), "HPGe9Generic36in.3");
  table[1].SetText(col::kDescription, "a/b");
  EXPECT_FALSE(DetectorFileStem(table[1])) << "a name holding '/' never becomes a file name";
}

// Index 1 gets no ordinal, while 2 and 4 get "2nd" and "4th". An alias is added in parentheses
// with a trailing space, and the must-enter messages spell the ordinal as a word.
TEST(DetectorCaptions, SelectionWindowCaptionAndTheMustEnterMessages) {
  core::TMcaSlot slot;
  slot.Index = 1;
  slot.SerialNumber = "200001";
  EXPECT_EQ(SelectDetectorCaption("ZELK-II", slot), "Select Detector for ZELK-II #200001");
  slot.Index = 2;
  slot.Alias = "Lab";
  EXPECT_EQ(SelectDetectorCaption("ZELK-II", slot), "Select Detector for 2nd ZELK-II #200001 (Lab) ");
  slot.Index = 4;
  slot.Alias.clear();
  EXPECT_EQ(SelectDetectorCaption("ZELK-II", slot), "Select Detector for 4th ZELK-II #200001");
  EXPECT_EQ(DetectorMustBeEnteredMessage(1), "A detector must be entered before MCA can be opened.");
  EXPECT_EQ(DetectorMustBeEnteredMessage(2), "A detector must be entered before second MCA can be opened.");
  EXPECT_EQ(DetectorMustBeEnteredMessage(3), "A detector must be entered before third MCA can be opened.");
  EXPECT_EQ(DetectorMustBeEnteredMessage(4), "A detector must be entered before fourth MCA can be opened.");
}

// A one-row table whose only row is empty but has a selection cell: the first add takes that row
// (index 0), and the end of the test shows that its selection cell survives.
TEST(AddDetector, ChecksInOrderAndLeavesTheTableUnchangedOnFailure) {
  std::vector<core::TDetector> table(1);
  table[0].SetText(col::kSelectedRow, "0");
  ASSERT_EQ(AddDetector(table, GenericNewDetector()).Value(), 0);
  const auto before = table;

  // Copies the generic detector and applies one change, so each refusal differs from it in a
  // single way.
  const auto with = [](auto change) {
    TNewDetector d = GenericNewDetector();
    change(d);
    return d;
  };
  // Every case after the first two sets AdcCode to 1, giving an identity distinct from row 0, so
  // the uniqueness check passes and the later check is the one reached. The second case shows that
  // uniqueness is tested before empty fields.
  const struct {
    const char* what;
    TNewDetector detector;
    std::string message;
  } refused[] = {
      {"same identity", GenericNewDetector(), std::string(kDetectorNotUniqueMessage)},
      {"same identity wins over an empty HV", with([](TNewDetector& d) { d.HighVoltage.clear(); }),
       std::string(kDetectorNotUniqueMessage)},
      {"empty threshold", with([](TNewDetector& d) { d.AdcCode = 1, d.Threshold.clear(); }),
       std::string(kDetectorFieldsMissingMessage)},
      {"empty units", with([](TNewDetector& d) { d.AdcCode = 1, d.CableUnits.clear(); }),
       std::string(kDetectorFieldsMissingMessage)},
      {"'/' in the description", with([](TNewDetector& d) { d.AdcCode = 1, d.Description = "a/b"; }),
       std::string(kRefusedCharactersMessage)},
      {"tab in the serial", with([](TNewDetector& d) { d.AdcCode = 1, d.SerialNumber = "x\ty"; }),
       std::string(kRefusedCharactersMessage)},
      {"HV equal to NTEV", with([](TNewDetector& d) { d.AdcCode = 1, d.HighVoltage = "1000"; }),
       std::string(kOperatingAboveNtevMessage)},
      {"threshold the analyser cannot take", with([](TNewDetector& d) { d.AdcCode = 1, d.Threshold = "2400"; }),
       "The threshold must be from 0 to 2047 mV."},
      {"HV not a number", with([](TNewDetector& d) { d.AdcCode = 1, d.HighVoltage = "6o0"; }),
       "'6o0' is not a valid floating point value"},
  };
  // Each refusal must carry its message and leave the row count as it was.
  for (const auto& c : refused) {
    auto added = AddDetector(table, c.detector);
    ASSERT_FALSE(added) << c.what;
    EXPECT_EQ(added.Message(), c.message) << c.what;
    EXPECT_EQ(table.size(), before.size()) << c.what;
  }

  // The same detector at another channel count is another detector.
  auto other = AddDetector(table, with([](TNewDetector& d) { d.AdcCode = 1, d.RampHv = true, d.RampValue = 12; }));
  // The generic detector at code 1 is accepted as a second row and placed at index 1.
  ASSERT_TRUE(other) << other.Message();
  EXPECT_EQ(other.Value(), 1);
  const auto& row = table[1];
  EXPECT_EQ(row.Text(col::kAdcChannels), "1");
  // The stored row also gets cells the new detector does not supply directly: a fine gain of
  // "128", the FWHM factors "1" and "2.35", and the ramp and zero-HV flags as "1"/"0" text.
  EXPECT_EQ(row.Text(col::kFineGain), "128");
  EXPECT_EQ(row.Text(col::kSqrtToFwhm), "1");
  EXPECT_EQ(row.Text(col::kFwhmToPeak), "2.35");
  EXPECT_EQ(row.Text(col::kRampHv), "1");
  EXPECT_EQ(row.Text(col::kHvRampValue), "12");
  EXPECT_EQ(row.Text(col::kZeroHv), "0");
  EXPECT_EQ(table[0].Text(col::kSelectedRow), "0") << "the first detector took the empty row and kept column 42";
}

// An empty row left below the last detector is reused rather than appended, so the size stays 2,
// and its stale calibration energy is cleared instead of carried over.
TEST(AddDetector, ALeftoverRowBelowTheDetectorsLendsNothingToTheNewOne) {
  std::vector<core::TDetector> table = {Row("NaI", "1"), {}};
  table[1].SetText(col::kFirstCalibrationEnergy, "661.7");
  ASSERT_EQ(AddDetector(table, GenericNewDetector()).Value(), 1);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].Text(col::kDetector), "Generic");
  EXPECT_EQ(table[1].Text(col::kFirstCalibrationEnergy), "");
}

// One slot with three detectors, the third selected, on a fake analyser.
class DetectorSlot : public ::testing::Test {
protected:
  // ASSERT in SetUp stops the test if the fake cannot open. StoreSelectedRow marks row 2 as
  // selected; the delete test shows that the selection is kept in every row's selection cell.
  void SetUp() override {
    ASSERT_TRUE(fake.Open("/dev/fake", kNormalBaud));
    auto& slot = ws.Slot(1);
    slot.Index = 1;
    slot.SerialNumber = "200001";
    slot.Detectors = {Row("A", "1"), Row("B", "2"), Row("C", "3")};
    StoreSelectedRow(slot, 2);
  }
  core::TMcaSlot& Slot() { return ws.Slot(1); }

  // Members are constructed in declaration order, so the clock exists before the pacer and fake
  // that take it, and all of these exist before ctx binds them.
  core::TWorkstation ws;
  FakeClock clock;
  FakePacer pacer{clock};
  FakeAnalyser fake{clock};
  platform::BusyFlag busy;
  TLinkContext ctx{fake, pacer, clock, busy};
  // Carries NoHvOnSelection from ChangeDetector to the next ConfirmDetector.
  TDetectorSelectionState state;
};

// Deleting row 0 moves C from index 2 to 1. The new index is returned, stored in SelectedDetector,
// and rewritten as "1" in every row.
TEST_F(DetectorSlot, DeletingARowAboveTheSelectionKeepsAddressingTheSameDetector) {
  auto deleted = DeleteDetector(Slot(), 0);
  ASSERT_TRUE(deleted) << deleted.Message();
  EXPECT_EQ(deleted.Value(), 1);
  EXPECT_EQ(Slot().SelectedDetector, 1);
  for (const auto& row : Slot().Detectors)
    EXPECT_EQ(row.Text(col::kSelectedRow), "1");

  // The next Set HV reads the row from column 42 of the new row 0 and writes detector C's column 6.
  TPanelValues panel;
  panel.HighVoltage = 800;
  // Set HV must now locate C through the updated selection: 800 lands in C's row, and A keeps its
  // 700.
  ASSERT_TRUE(RunHardwareOperation(ctx, Slot(), THardwareOperation::SetHv, panel));
  EXPECT_EQ(Slot().Detectors[1].Text(col::kDetector), "C");
  EXPECT_EQ(Slot().Detectors[1].Text(col::kHighVoltage), "800");
  EXPECT_EQ(Slot().Detectors[0].Text(col::kHighVoltage), "700");

  // A row below the selection leaves it where it is; the active detector cannot go.
  Slot().Detectors.push_back(Row("D", "4"));
  ASSERT_TRUE(DeleteDetector(Slot(), 2));
  EXPECT_EQ(Slot().SelectedDetector, 1);
  const auto before = Slot().Detectors;
  auto active = DeleteDetector(Slot(), 1);
  ASSERT_FALSE(active);
  EXPECT_EQ(active.Message(), kDeleteActiveDetectorMessage);
  EXPECT_EQ(Slot().Detectors.size(), before.size());
}

// mkdtemp replaces the XXXXXX in pattern with a unique name and creates that directory, so pattern
// then holds the path.
TEST_F(DetectorSlot, TableFileRoundTripAndTheOtherSpellingAndUnsafeNames) {
  char pattern[] = "/tmp/zelk-dets-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  // A comma in a description and backslashes and quotes in the ROI path test that cells survive
  // the file format unchanged.
  Slot().Detectors[1].SetText(col::kDescription, "NaI, 3x3");
  Slot().Detectors[1].SetText(col::kRoiFile, "C:\\old\\\"q\", b.roi");
  ASSERT_TRUE(WriteDetectorTable(folder, "200001", Slot().Detectors));
  // The file name is the serial followed by "Dets.dat".
  EXPECT_TRUE(std::filesystem::exists(folder / "200001Dets.dat"));
  auto back = ReadDetectorTable(folder, "200001");
  ASSERT_TRUE(back) << back.Message();
  ASSERT_EQ(back.Value().Rows.size(), 3u);
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(back.Value().Rows[r].Columns, Slot().Detectors[r].Columns) << r;
  EXPECT_EQ(back.Value().SelectedRow, 2);
  EXPECT_TRUE(back.Value().RowsWithRefusedNames.empty());

  // A table copied as "Dets.DAT": found; a name with '/' is reported; a column 42 that is not a number is 0.
  Slot().Detectors[1].SetText(col::kDescription, "1/2 inch");
  // A non-numeric selection cell is written to every row; reading it back yields selected row 0.
  for (auto& row : Slot().Detectors)
    row.SetText(col::kSelectedRow, "two");
  ASSERT_TRUE(WriteDetectorTable(folder, "200002", Slot().Detectors));
  // Renaming to an upper-case extension checks that the reader still finds the table.
  std::filesystem::rename(folder / "200002Dets.dat", folder / "200002Dets.DAT");
  auto copied = ReadDetectorTable(folder, "200002");
  ASSERT_TRUE(copied) << copied.Message();
  EXPECT_TRUE(copied.Value().FromFile);
  EXPECT_EQ(copied.Value().RowsWithRefusedNames, std::vector<int>{1});
  EXPECT_EQ(copied.Value().SelectedRow, 0);

  // A serial that climbs out of the folder is refused, and no file appears in the parent
  // directory.
  EXPECT_FALSE(WriteDetectorTable(folder, "../x", Slot().Detectors));
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "xDets.dat"));
  std::filesystem::remove_all(folder);
}

// Cells longer than the bound are cut on reading, and each cut is counted. The huge description
// and the accented name are cut (2 cells); the 255-character description is not.
TEST_F(DetectorSlot, OverlongCellsAreCutOnReadingAndCounted) {
  testing::TempFolder folder;
  const std::string huge(100000, 'W');
  // 254 bytes of 'a' followed by two two-byte characters: a cut at 255 would split the first one,
  // so the reader drops it whole and keeps 254 bytes.
  const std::string accents = std::string(254, 'a') + "\xC3\xA9\xC3\xA9"; // a two-byte character across the cut
  Slot().Detectors[0].SetText(col::kDescription, huge);
  Slot().Detectors[1].SetText(col::kDetector, accents);
  Slot().Detectors[2].SetText(col::kDescription, std::string(255, 'x')); // at the bound: kept
  ASSERT_TRUE(WriteDetectorTable(folder.Path(), "200001", Slot().Detectors));
  auto back = ReadDetectorTable(folder.Path(), "200001");
  ASSERT_TRUE(back) << back.Message();
  EXPECT_EQ(back.Value().CutCells, 2);
  EXPECT_EQ(back.Value().Rows[0].Text(col::kDescription), std::string(kMaxDetectorCell, 'W'));
  EXPECT_EQ(back.Value().Rows[1].Text(col::kDetector), std::string(254, 'a')) << "cut inside a character";
  EXPECT_EQ(back.Value().Rows[2].Text(col::kDescription), std::string(255, 'x'));
}

// Code "3" selects 512 channels. With StartingUp false and no pending no-HV flag, the whole
// sequence is sent, including the HV.
TEST_F(DetectorSlot, ConfirmSendsResolutionThenSettingsInOrderThenHv) {
  Slot().Detectors[2].SetText(col::kAdcChannels, "3");
  ws.StartingUp = false;
  auto out = ConfirmDetector(ws, 1, &ctx, state);
  ASSERT_TRUE(out) << out.Message();
  // M "4" (512 channels), X 2 bits; I 1, C 2, F 200, S 3, T for 30 mV; then V for 700 V.
  EXPECT_EQ(fake.WrittenHex(), "4D 34 58 32 49 31 43 32 46 C8 53 33 54 03 C0 78 56 59 98");
  EXPECT_EQ(out.Value().ChannelCount, 512);
  // On success the row's values are copied into the slot's settings and panel memory, and the FWHM
  // columns are filled.
  EXPECT_EQ(Slot().Spectrum.ChannelCount, 512);
  EXPECT_TRUE(out.Value().HvSent);
  EXPECT_TRUE(out.Value().HvOutcome.ShowHvRamp);
  EXPECT_TRUE(ws.HvEnabled);
  EXPECT_EQ(Slot().Settings.HighVoltage, 700);
  EXPECT_EQ(Slot().Settings.ShapingTimeCode, 3);
  EXPECT_EQ(Slot().PanelMemory.HighVoltageText, "700");
  EXPECT_EQ(Slot().Detectors[2].Text(col::kSqrtToFwhm), "1");
  EXPECT_EQ(Slot().Detectors[2].Text(col::kFwhmToPeak), "2.35");
  EXPECT_FALSE(Slot().Settings.RampHv);
  // Row leaves the zero-HV column empty, and only "0" turns zero HV off.
  EXPECT_TRUE(Slot().Settings.ZeroHv) << "column 48 is not \"0\"";
  EXPECT_EQ(out.Value().StatusSerial, "3");
  EXPECT_TRUE(out.Value().ReloadEnergyCalibration);

  // The pauses of the resolution: 500 ms after "M", 500 ms after the digit, 5 ms after "X".
  EXPECT_EQ(std::vector<int>(pacer.waits.begin(), pacer.waits.begin() + 3), (std::vector<int>{500, 500, 5}));
}

// Each case clears the written bytes, the start-up flag, HV enable and the no-HV flag, and sets a
// new ADC code on row C. The expected hex compares the resolution sent by each case; code "9"
// sends no resolution at all and falls back to 4096 channels.
TEST_F(DetectorSlot, ConfirmVariants) {
  const struct {
    const char* what;
    bool startingUp;
    bool noHv;
    std::string adcCode;
    std::string hex;
  } cases[] = {
      {"start-up: only the resolution", true, false, "0", "4D 31 58 34"},
      {"after a detector change: no HV", false, true, "1", "4D 32 58 34 49 31 43 32 46 C8 53 33 54 03 C0 78"},
      {"no resolution named: 4096 without sending", false, true, "9", "49 31 43 32 46 C8 53 33 54 03 C0 78"},
  };
  for (const auto& c : cases) {
    fake.written.clear();
    ws.StartingUp = c.startingUp;
    ws.HvEnabled = false;
    state.NoHvOnSelection = c.noHv;
    Slot().Detectors[2].SetText(col::kAdcChannels, c.adcCode);
    auto out = ConfirmDetector(ws, 1, &ctx, state);
    ASSERT_TRUE(out) << c.what << ": " << out.Message();
    EXPECT_EQ(fake.WrittenHex(), c.hex) << c.what;
    EXPECT_FALSE(ws.HvEnabled) << c.what;
    EXPECT_FALSE(out.Value().HvSent) << c.what;
    if (!c.startingUp) {
      // Once read by a confirmation outside start-up, the flag is cleared, so the next
      // confirmation sends the HV again.
      EXPECT_FALSE(state.NoHvOnSelection) << c.what << ": the flag serves one confirmation";
    }
    if (c.adcCode == "9") {
      EXPECT_EQ(out.Value().ChannelCount, 4096);
    }
  }
  // The operating HV is remembered even though no case sent it.
  EXPECT_EQ(Slot().OperatingHv, 700) << "enabling the HV later brings this detector's voltage";
}

// Every case rebuilds the three rows and reselects C, because the previous case left a bad cell. A
// failure must come before any byte is written or setting changed. Unlike AddDetector, the
// threshold message here has no " mV".
TEST_F(DetectorSlot, ARowThatCannotBeReadStopsTheConfirmationBeforeAnythingIsSent) {
  ws.StartingUp = false;
  const struct {
    int column;
    const char* text;
    const char* message;
  } cases[] = {
      {col::kCoarseGain, "x", "'x' is not a valid integer value"},
      {col::kHighVoltage, "", "'' is not a valid floating point value"},
      {col::kInputPolarity, "7", "The input code must be from 0 to 4."},
      {col::kThreshold, "3000", "The threshold must be from 0 to 2047."},
  };
  for (const auto& c : cases) {
    auto& slot = Slot();
    slot.Detectors = {Row("A", "1"), Row("B", "2"), Row("C", "3")};
    StoreSelectedRow(slot, 2);
    slot.Detectors[2].SetText(c.column, c.text);
    const auto settings = slot.Settings;
    auto out = ConfirmDetector(ws, 1, &ctx, state);
    ASSERT_FALSE(out) << c.column;
    EXPECT_EQ(out.Message(), c.message);
    EXPECT_TRUE(fake.written.empty()) << c.column;
    EXPECT_EQ(slot.Settings.CoarseGainCode, settings.CoarseGainCode);
    EXPECT_EQ(slot.Detectors[2].Text(col::kSqrtToFwhm), "") << "column 44 is filled only on success";
  }
}

// The panel memory follows the row, not the slot: the slot's RampHv of true becomes false because
// the row's ramp column is empty, and the "0" in the zero-HV column gives false.
TEST_F(DetectorSlot, TheChooserShowsTheSelectedRowOrNothingWhenItCannotBeRead) {
  Slot().Detectors[2].SetText(col::kZeroHv, "0");
  Slot().Settings.RampHv = true;
  auto memory = PanelMemoryFromSelectedRow(Slot());
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->HighVoltageText, "700");
  EXPECT_EQ(memory->NotToExceedText, "1000");
  EXPECT_EQ(memory->Settings.InputPolarityCode, 1);
  EXPECT_EQ(memory->Settings.CoarseGainCode, 2);
  EXPECT_EQ(memory->Settings.FineGainPosition, 200);
  EXPECT_EQ(memory->Settings.ShapingTimeCode, 3);
  EXPECT_EQ(memory->Settings.ThresholdMv, 30);
  EXPECT_FALSE(memory->Settings.RampHv);
  EXPECT_FALSE(memory->Settings.ZeroHv);
  EXPECT_EQ(Slot().PanelMemory.HighVoltageText, "700") << "the slot remembers what the panel shows";
  EXPECT_TRUE(fake.written.empty()) << "nothing is sent";

  // An out-of-range coarse gain or an empty table gives no memory at all.
  Slot().Detectors[2].SetText(col::kCoarseGain, "9");
  EXPECT_FALSE(PanelMemoryFromSelectedRow(Slot()));
  Slot().Detectors = {};
  EXPECT_FALSE(PanelMemoryFromSelectedRow(Slot()));
  // With SelectedDetector 0 and an empty selection cell, reading succeeds and writes "0" into that
  // cell.
  Slot().Detectors = {Row("A", "1")};
  Slot().SelectedDetector = 0;
  ASSERT_TRUE(PanelMemoryFromSelectedRow(Slot()));
  EXPECT_EQ(Slot().Detectors[0].Text(col::kSelectedRow), "0") << "an empty selection cell becomes \"0\"";
}

// Advancing the clock to 1000 makes the timeline stamps absolute. The four bytes are sent 50 ms
// apart, then a 200 ms pause ends at 1350.
TEST_F(DetectorSlot, ChangeDetectorSwitchesTheHvOffWithItsPauses) {
  Slot().Settings.HighVoltage = 700;
  ws.HvEnabled = true;
  clock.Advance(1000);
  auto out = ChangeDetector(ws, ctx, state);
  ASSERT_TRUE(out) << out.Message();
  EXPECT_EQ(fake.Timeline(), "70@1000 56@1050 00@1100 00@1150");
  EXPECT_EQ(pacer.waits.back(), 200);
  EXPECT_EQ(clock.SteadyMs(), 1350);
  EXPECT_EQ(out.Value().HvFrom, 700);
  EXPECT_EQ(out.Value().Message, "High voltage disabled.  Safe to change detectors...");
  EXPECT_EQ(out.Value().HvStatusText, "0 V");
  EXPECT_EQ(Slot().Settings.HighVoltage, 0);
  EXPECT_FALSE(ws.HvEnabled);
  EXPECT_TRUE(state.NoHvOnSelection);
  // Only the live setting drops to 0; the row keeps 700 for the next confirmation.
  EXPECT_EQ(Slot().Detectors[2].Text(col::kHighVoltage), "700") << "the detector's operating HV stays";

  // Busy port: nothing sent, nothing changed.
  fake.written.clear();
  state.NoHvOnSelection = false;
  // While the guard holds the busy flag, ChangeDetector fails without sending anything or setting
  // the no-HV flag.
  platform::BusyGuard held(busy);
  EXPECT_FALSE(ChangeDetector(ws, ctx, state));
  EXPECT_TRUE(fake.written.empty());
  EXPECT_FALSE(state.NoHvOnSelection);
}

// With one analyser, the lines describe C and the optional inputs, and empty ROI and calibration
// inputs produce the warning lines.
TEST_F(DetectorSlot, StatusLinesForOneAndTwoAnalysers) {
  TDetectorStatusInputs in;
  in.LibraryFile = "ZELKLib.lib";
  in.LiveFile = "a.usf";
  EXPECT_EQ(DetectorStatusLines(ws, in),
            (std::vector<std::string>{"Detector: C", "Serial #: 3", "Description: Generic", "Cable Length: 36 in.",
                                      "NO ROI SET IS LOADED OR HAS NOT BEEN SAVED.",
                                      "Current Library File: ZELKLib.lib", "ENERGY CALIBRATION HAS NOT BEEN PERFORMED.",
                                      "EFFICIENCY CALIBRATION NOT AVAILABLE.", "Live File = a.usf"}));
  // In dual mode each analyser's block begins with "MCA n" lines, and the second block starts at
  // index 5.
  ws.DualMcaMode = true;
  ws.RoiSetNotSaved = true;
  ws.Slot(2).SerialNumber = "200002";
  in = {};
  in.RoiSetPath = "/data/CalFiles/x.roi";
  in.EnergyCalibrated = in.EfficiencyCalibrated = true;
  in.BackgroundFile = "b.usf";
  in.StaticFile = "s.usf";
  const auto lines = DetectorStatusLines(ws, in);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
            (std::vector<std::string>{"MCA 1 s/n: 200001", "MCA 1 Detector: C"}));
  EXPECT_EQ(lines[5], "MCA 2 s/n: 200002");
  EXPECT_EQ(
      std::vector<std::string>(lines.begin() + 10, lines.end()),
      (std::vector<std::string>{"Current ROI Set: /data/CalFiles/x.roi",
                                "Current Library File: ", "  ROI SET HAS NOT BEEN SAVED SINCE LAST CHANGE.",
                                "Energy calibration has been performed.", "Efficiency calibration has been performed.",
                                "Background File = b.usf", "Static Display File = s.usf"}));
}

} // namespace
} // namespace zelk::device
