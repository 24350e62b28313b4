/*
 * Runs RunHardwareOperation against a fake analyser and checks the exact bytes written, the values
 * stored back into the slot and the slot chosen by TargetSlot. The fixture builds a clock shared
 * by the pacer and the fake, a busy flag and a link context over them, then a slot with two
 * detector rows. The tests check the order of pending settings, the companion settings an
 * operation derives, that a failed or refused run leaves the slot unchanged, and that a running
 * acquisition is stopped before sending and started again afterwards.
 */
#include "device/hardware_operations.h"

#include <gtest/gtest.h>

#include "device/fake_analyser.h"
#include "support/fakes.h"

namespace zelk::device {
namespace {

namespace col = core::detector_column;
using testing::FakeAnalyser;
using testing::FakeClock;
using testing::FakePacer;

// Each case pairs an override and a chooser with the expected slot. The cases fit this rule: take
// the lowest of the two values that lies in 1 to 4, and take slot 1 when neither does. The chooser
// value 9 in the last case shows that fallback.
TEST(TargetSlot, FirstMatchOfOverrideThenChooserBySlot) {
  const struct {
    int hardwareOverride;
    int chooser;
    int slot;
  } cases[] = {
      {0, 0, 1}, {2, 0, 2}, {0, 3, 3}, {4, 0, 4}, {2, 1, 1}, // chooser on "#1" comes before override 2
      {3, 2, 2}, {1, 4, 1}, {0, 9, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TargetSlot(c.hardwareOverride, c.chooser), c.slot) << c.hardwareOverride << "/" << c.chooser;
  }
  // For OverrideOffset the result is 1, although TargetSlot(3, 2) gives 2 in the cases above.
  // SetOffset with 3 and 0 gives 3, as TargetSlot would.
  EXPECT_EQ(TargetSlotFor(THardwareOperation::OverrideOffset, 3, 2), 1);
  EXPECT_EQ(TargetSlotFor(THardwareOperation::SetOffset, 3, 0), 3);
}

// One slot with a two-row detector table whose selected row is 1, on a fake analyser.
class HardwarePanel : public ::testing::Test {
protected:
  // Row 0 holds the selected-row text "1", so operations update Detectors[1] and leave row 0
  // alone, as the later fine gain check on row 0 confirms.
  void SetUp() override {
    ASSERT_TRUE(fake.Open("/dev/fake", kNormalBaud));
    slot.Detectors.resize(2);
    slot.Detectors[0].SetText(col::kSelectedRow, "1");
    slot.Detectors[0].SetText(col::kDetector, "first");
    slot.Detectors[1].SetText(col::kDetector, "second");
  }
  Result<THardwareOutcome> Run(THardwareOperation op, const TPanelValues& values, const THardwareHooks& hooks = {}) {
    return RunHardwareOperation(ctx, slot, op, values, hooks);
  }

  // Members are built in declaration order. The clock therefore exists before the pacer and the
  // fake that take it, and ctx is built last, over the fake, pacer, clock and busy flag.
  FakeClock clock;
  FakePacer pacer{clock};
  FakeAnalyser fake{clock};
  platform::BusyFlag busy;
  TLinkContext ctx{fake, pacer, clock, busy};
  core::TMcaSlot slot;
  TPanelValues panel;
};

// The word follows slot.Settings.HvUnit, not the panel. 1000 V is half of unit 2000 (80 00), a
// quarter of unit 4000 (40 00) and full scale of unit 1000 (FF FC).
TEST_F(HardwarePanel, SetPointWordUsesTheAddressedSlotsHvUnit) {
  panel.HighVoltage = 1000;
  const struct {
    int hvUnit;
    const char* bytes;
  } cases[] = {{2000, "56 80 00"}, {4000, "56 40 00"}, {1000, "56 FF FC"}};
  for (const auto& c : cases) {
    // The fake keeps its written bytes across runs, so each case clears them first.
    fake.written.clear();
    slot.Settings.HvUnit = c.hvUnit;
    auto out = Run(THardwareOperation::SetHv, panel);
    ASSERT_TRUE(out) << out.Message();
    EXPECT_EQ(fake.WrittenHex(), c.bytes) << "unit " << c.hvUnit;
    EXPECT_TRUE(out.Value().ShowHvRamp);
  }
}

// 1500 V is clamped to HvUpperBound 1000 before encoding, and the word sent is the one expected
// above for 1000 V on unit 2000. The clamped value, not the typed one, is what reaches the HV
// text, the selected row, the settings and the panel memory.
TEST_F(HardwarePanel, HvIsLimitedToTheEditsUpperBound) {
  panel.HighVoltage = 1500;
  panel.HvUpperBound = 1000;
  auto out = Run(THardwareOperation::SetHv, panel);
  ASSERT_TRUE(out) << out.Message();
  EXPECT_EQ(fake.WrittenHex(), "56 80 00");
  EXPECT_EQ(out.Value().HvText, "1000");
  EXPECT_EQ(slot.Detectors[1].Text(col::kHighVoltage), "1000");
  EXPECT_EQ(slot.Settings.HighVoltage, 1000);
  EXPECT_EQ(slot.PanelMemory.HighVoltageText, "1000");
}

TEST_F(HardwarePanel, PendingSettingsFollowTheOperationInPanelOrder) {
  panel.HighVoltage = 1000;
  panel.ThresholdMv = 150;
  panel.InputPolarityCode = 2;
  panel.CoarseGainCode = 3;
  panel.FineGainPosition = 200;
  panel.ShapingTimeCode = 5;
  panel.Pending = {
      .Hv = true, .Threshold = true, .Input = true, .CoarseGain = true, .FineGain = true, .ShapingTime = true};
  // Every pending flag is set, so this one operation also sends the other five settings.
  // Afterwards Pending is all false, and the derived offset 250 is kept as both Offset and
  // MinimumOffset.
  auto out = Run(THardwareOperation::SetFineGain, panel);
  ASSERT_TRUE(out) << out.Message();
  // Fine gain first, then HV, threshold (its offset derived: 250), input, coarse gain, shaping time.
  EXPECT_EQ(fake.WrittenHex(), "46 C8 56 80 00 54 12 C1 F4 49 32 43 33 53 35");
  EXPECT_EQ(out.Value().Panel.Pending, TPendingSettings{});
  EXPECT_EQ(out.Value().Panel.Offset, 250);
  EXPECT_EQ(out.Value().Panel.MinimumOffset, 250);

  const core::TDetector& row = slot.Detectors[1];
  EXPECT_EQ(row.Text(col::kFineGain), "200");
  EXPECT_EQ(row.Text(col::kHighVoltage), "1000");
  EXPECT_EQ(row.Text(col::kThreshold), "150");
  EXPECT_EQ(row.Text(col::kInputPolarity), "2");
  EXPECT_EQ(row.Text(col::kCoarseGain), "3");
  EXPECT_EQ(row.Text(col::kShapingTime), "5");
  EXPECT_EQ(slot.Detectors[0].Text(col::kFineGain), ""); // not the selected row
  EXPECT_EQ(slot.Settings.Offset, 250);
  EXPECT_EQ(slot.Settings.CoarseGainCode, 3);
  EXPECT_EQ(slot.PanelMemory.Settings.ShapingTimeCode, 5);
  EXPECT_FALSE(out.Value().FineGainText.empty());
}

// The threshold case with offset 999 shows that a derived offset replaces the panel's offset.
// SetOffset sends MinimumOffset 300 rather than Offset 0, and OverrideOffset clamps 5000 to 2047.
TEST_F(HardwarePanel, OperationsDeriveWhatGoesWithThem) {
  const struct {
    const char* name;
    THardwareOperation op;
    int threshold;
    int offset;
    int minimumOffset;
    int input;
    const char* bytes;
    int sentOffset;
  } cases[] = {
      {"input 4 brings shaped input", THardwareOperation::SetInput, 20, 0, 0, 4, "49 34 53 38", 0},
      {"coarse gain brings fine gain", THardwareOperation::SetCoarseGain, 20, 0, 0, 0, "43 32 46 7F", 0},
      {"threshold 30 brings offset 60", THardwareOperation::SetThreshold, 30, 999, 0, 0, "54 03 C0 78", 60},
      {"threshold 2000 brings offset 2047", THardwareOperation::SetThreshold, 2000, 0, 0, 0, "54 FA 0F FE", 2047},
      {"set offset takes the minimum offset", THardwareOperation::SetOffset, 30, 0, 300, 0, "54 03 C2 58", 300},
      {"override offset keeps the operator's offset", THardwareOperation::OverrideOffset, 30, 5000, 0, 0, "54 03 CF FE",
       2047},
  };
  for (const auto& c : cases) {
    fake.written.clear();
    TPanelValues values;
    values.ThresholdMv = c.threshold;
    values.Offset = c.offset;
    values.MinimumOffset = c.minimumOffset;
    values.InputPolarityCode = c.input;
    values.CoarseGainCode = 2;
    auto out = Run(c.op, values);
    ASSERT_TRUE(out) << c.name << ": " << out.Message();
    EXPECT_EQ(fake.WrittenHex(), c.bytes) << c.name;
    // Only cases whose bytes start with 54, the byte ahead of the threshold and offset word, carry
    // an offset to check.
    if (c.bytes[0] == '5' && c.bytes[1] == '4') {
      EXPECT_EQ(out.Value().Panel.Offset, c.sentOffset) << c.name;
      EXPECT_EQ(slot.Settings.Offset, c.sentOffset) << c.name;
    }
  }
  // The slot persists across the loop, so the shaped code set by the first case survives the later
  // cases, none of which send a shaping time.
  EXPECT_EQ(slot.Settings.ShapingTimeCode, core::kShapedCode);
}

TEST_F(HardwarePanel, NothingChangesWhenAnOperationFails) {
  slot.Settings.ThresholdMv = 77;
  // A copy is taken before any run, so that each kind of failure can be compared field by field
  // against it.
  const core::TMcaSlot before = slot;
  const auto unchanged = [&](const char* name) {
    EXPECT_EQ(slot.Settings.ThresholdMv, before.Settings.ThresholdMv) << name;
    EXPECT_EQ(slot.Settings.HighVoltage, before.Settings.HighVoltage) << name;
    EXPECT_EQ(slot.Settings.Offset, before.Settings.Offset) << name;
    EXPECT_EQ(slot.PanelMemory.HighVoltageText, before.PanelMemory.HighVoltageText) << name;
    for (std::size_t r = 0; r < slot.Detectors.size(); ++r) {
      EXPECT_EQ(slot.Detectors[r].Columns, before.Detectors[r].Columns) << name;
    }
  };

  TPanelValues values;
  values.HighVoltage = 1000;
  values.ThresholdMv = 30;
  values.Pending.Threshold = true;

  fake.failWritesAfter = 3; // "V" and its word go out, the threshold does not
  // The threshold is pending and would follow the HV word. The write error stops the run after the
  // HV bytes, and no setting of the slot is updated.
  auto failed = Run(THardwareOperation::SetHv, values);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.Message(), "Write error on /dev/fake");
  EXPECT_EQ(fake.WrittenHex(), "56 80 00");
  unchanged("write error");

  fake.failWritesAfter = -1;
  fake.written.clear();
  // 2048 is refused before any byte is sent. 2047 is the largest threshold the encoding tests
  // accept unclamped.
  values.ThresholdMv = 2048;
  auto refused = Run(THardwareOperation::SetHv, values);
  EXPECT_EQ(refused.Message(), kThresholdRangeMessage);
  EXPECT_EQ(fake.WrittenHex(), "");
  unchanged("threshold out of range");

  values.ThresholdMv = 30;
  // The guard holds the busy flag until the end of the test, so this run is refused without
  // writing anything.
  platform::BusyGuard running(busy);
  auto busyResult = Run(THardwareOperation::SetHv, values);
  EXPECT_EQ(busyResult.Message(), kBusyMessage);
  EXPECT_EQ(fake.WrittenHex(), "");
  unchanged("busy");
}

// The hooks log how many bytes were already written when they are called. The stop comes first and
// writes one byte (52). The fine gain bytes 46 0A follow, and then the start writes 47.
TEST_F(HardwarePanel, RunningAcquisitionIsStoppedAndStartedAgain) {
  slot.Acquiring = true;
  std::vector<std::string> calls;
  THardwareHooks hooks;
  hooks.StopAcquisition = [&](TLinkContext& c, core::TMcaSlot&) {
    calls.push_back("stop after " + std::to_string(fake.written.size()));
    return steps::Stop(c);
  };
  hooks.StartAcquisition = [&](TLinkContext& c, core::TMcaSlot&) {
    calls.push_back("start after " + std::to_string(fake.written.size()));
    return steps::Go(c);
  };
  panel.FineGainPosition = 10;
  auto out = Run(THardwareOperation::SetFineGain, panel, hooks);
  ASSERT_TRUE(out) << out.Message();
  EXPECT_EQ(fake.WrittenHex(), "52 46 0A 47");
  EXPECT_EQ(calls, (std::vector<std::string>{"stop after 0", "start after 3"}));

  // A send that fails after the stop still tries to start the acquisition again.
  calls.clear();
  fake.written.clear();
  // Only the stop's byte gets out and the fine gain write fails, yet the start hook is still
  // called after that single byte.
  fake.failWritesAfter = 1;
  auto failed = Run(THardwareOperation::SetFineGain, panel, hooks);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.Message(), "Write error on /dev/fake");
  EXPECT_EQ(calls, (std::vector<std::string>{"stop after 0", "start after 1"}));
}

} // namespace
} // namespace zelk::device
