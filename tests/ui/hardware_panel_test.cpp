// The hardware panel driven offscreen against the real simulator: which controls "Allow Edit" opens,
// which "Set" buttons an edit enables and a send disables, the derived values, and the bytes each
// button puts on the line.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "core/workstation.h"
#include "device/detector_table.h"
#include "device/ui/hardware_panel.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

namespace col = core::detector_column;
using testing::FindBytes;

// Bundles everything one panel test needs. Members are built in declaration order, so the folder
// exists before the simulator that is placed in it. The panel is declared last, so it is destroyed
// first.
struct PanelRig {
  testing::TempFolder folder;
  testing::LinkedSim sim{folder.Path(), 1};
  testing::RealLink real;
  testing::ScriptedPrompts prompts;
  core::TWorkstation ws;
  // Holds one entry per successful operation that asks for an HV ramp: the slot's high voltage
  // before the operation, paired with the outcome's HV text.
  std::vector<std::pair<double, QString>> ramps;
  std::unique_ptr<device::ui::THardwarePanel> panel;

  PanelRig() {
    // The application object must exist before any widget. The panel is the only widget here, and
    // it is created further down in this body.
    testing::TestApplication();
    EXPECT_TRUE(real.link.Open((folder.Path() / "ports/COM1").string(), device::kNormalBaud));
    // Slot 1 is marked open with a single generic detector row, and its not-to-exceed limit is
    // 2000 V. This lets the 1000 V set later pass, and the last test checks that this limit stays
    // at 2000.
    auto& slot = ws.Slot(1);
    slot.IsOpen = true;
    slot.Settings.HvUnit = 2000;
    slot.Detectors = {device::GenericDetectorRow(2000)};
    slot.SelectedDetector = 0;
    slot.Settings.NotToExceedVoltage = 2000;
    // The operations run as the controller runs them on an idle analyser: straight through the protocol.
    device::ui::THardwarePanel::Env env{
        ws, prompts, [] { return 1; },
        [this](device::THardwareOperation op, const device::TPanelValues& values) {
          // The high voltage is read before the operation runs, so each ramp record keeps its
          // starting value.
          const double fromV = ws.Slot(1).Settings.HighVoltage;
          // Every operation goes to slot 1 over the real link, whatever slot the panel is showing.
          auto outcome = device::RunHardwareOperation(real.ctx, ws.Slot(1), op, values);
          // A failed outcome is returned unchanged and records no ramp.
          if (outcome && outcome.Value().ShowHvRamp)
            ramps.emplace_back(fromV, QString::fromStdString(outcome.Value().HvText));
          return outcome;
        },
        {}, {}, {}};
    panel = std::make_unique<device::ui::THardwarePanel>(env);
    // The panel loads its controls from slot 1.
    panel->ShowSlot(1);
  }
  // Returns everything the simulator has received so far. The text grows from test to test, so
  // order is checked by comparing positions in it.
  std::string Hex() const { return sim.ReceivedHex(); }
};

// Before Allow Edit the edit controls are disabled. After it they are enabled, but no Set button
// is enabled until its own value changes.
TEST(HardwarePanelTest, AllowEditOpensTheEditsAndAnEditEnablesOnlyItsSetButton) {
  PanelRig rig;
  auto& p = *rig.panel;
  EXPECT_FALSE(p.fltedtHV->isEnabled());
  EXPECT_FALSE(p.intedtThreshold->isEnabled());
  p.chkAllowEdit->setChecked(true);
  EXPECT_TRUE(p.fltedtHV->isEnabled());
  EXPECT_TRUE(p.cmbCoarseGain->isEnabled());
  for (QPushButton* b : {p.btbtnSetHV, p.btbtnSetThreshold, p.btnSetInput, p.btbtnSetGain, p.btbtnSetFine, p.btnSetST})
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();

  // Changing the threshold enables only the threshold Set button.
  p.intedtThreshold->setValue(30);
  EXPECT_TRUE(p.btbtnSetThreshold->isEnabled());
  EXPECT_FALSE(p.btbtnSetHV->isEnabled());

  // Input code 4 selects the shaped input and makes the shaping time pending.
  p.cmbInput->setCurrentIndex(4);
  // Setting the input also sends the pending threshold, so both Set buttons end up disabled and
  // both detector columns are written.
  p.btnSetInput->click();
  EXPECT_EQ(p.cmbShaping->currentText(), "Shaped");
  EXPECT_FALSE(p.btnSetInput->isEnabled());
  EXPECT_FALSE(p.btbtnSetThreshold->isEnabled()) << "the pending threshold went out with the input";
  EXPECT_TRUE(rig.prompts.shown.empty()) << rig.prompts.shown.front().text;
  const std::string hex = rig.Hex();
  const auto input = FindBytes(hex, "4934");
  const auto threshold = FindBytes(hex, "5403C078");
  ASSERT_NE(input, std::string::npos) << hex;
  ASSERT_NE(threshold, std::string::npos) << hex;
  // Both patterns are searched in the same received text, so comparing their positions checks the
  // order in which they were sent.
  EXPECT_LT(input, threshold) << "the operation's own command goes first";
  EXPECT_EQ(rig.ws.Slot(1).Detectors[0].Text(col::kThreshold), "30");
  EXPECT_EQ(rig.ws.Slot(1).Detectors[0].Text(col::kInputPolarity), "4");
}

TEST(HardwarePanelTest, GainsThresholdAndHighVoltageReachTheAnalyser) {
  PanelRig rig;
  auto& p = *rig.panel;
  p.chkAllowEdit->setChecked(true);

  // Builds "46" followed by the current fine gain position as two upper-case hex digits. For
  // example, position 200 gives "46C8", which is the pattern searched later.
  const QString fineBefore = QString("46%1").arg(p.intedtFineGain->value(), 2, 16, QChar('0')).toUpper();
  p.cmbCoarseGain->setCurrentIndex(5);
  p.btbtnSetGain->click();
  EXPECT_FALSE(p.btbtnSetGain->isEnabled());
  EXPECT_FALSE(p.btbtnSetFine->isEnabled()) << "a new coarse gain sends the fine gain after it";
  const auto coarseFirst = FindBytes(rig.Hex(), "4335");
  ASSERT_NE(coarseFirst, std::string::npos) << rig.Hex();
  // The search starts at the coarse gain's position, so a match proves the fine gain was sent
  // again after the coarse gain.
  EXPECT_NE(FindBytes(rig.Hex(), fineBefore.toStdString(), coarseFirst), std::string::npos) << rig.Hex();
  p.intedtFineGain->setValue(200);
  p.btbtnSetFine->click();
  EXPECT_FALSE(p.btbtnSetFine->isEnabled());

  p.fltedtHV->setValue(1000);
  p.btbtnSetHV->click();
  // Setting 1000 V gives exactly one ramp record, and its text is "1000".
  ASSERT_EQ(rig.ramps.size(), 1u);
  EXPECT_EQ(rig.ramps[0].second, "1000");
  EXPECT_EQ(rig.ws.Slot(1).Detectors[0].Text(col::kHighVoltage), "1000");
  EXPECT_TRUE(rig.prompts.shown.empty()) << rig.prompts.shown.front().text;

  const std::string hex = rig.Hex();
  const auto coarse = FindBytes(hex, "4335");
  const auto fine = FindBytes(hex, "46C8");
  const auto hv = FindBytes(hex, "568000");
  ASSERT_NE(coarse, std::string::npos) << hex;
  ASSERT_NE(fine, std::string::npos) << hex;
  ASSERT_NE(hv, std::string::npos) << hex;
  // The coarse gain, fine gain and HV patterns must appear in the order their buttons were
  // clicked.
  EXPECT_LT(coarse, fine);
  EXPECT_LT(fine, hv);
  EXPECT_EQ(rig.ws.Slot(1).Detectors[0].Text(col::kCoarseGain), "5");
  EXPECT_EQ(rig.ws.Slot(1).Detectors[0].Text(col::kFineGain), "200");
}

TEST(HardwarePanelTest, ARefusedOperationIsShownAndItsSetButtonStaysPending) {
  PanelRig rig;
  // This second panel shares the rig's workstation and prompts, but its operation always fails
  // with the same message.
  device::ui::THardwarePanel::Env env{rig.ws,
                                      rig.prompts,
                                      [] { return 1; },
                                      [](device::THardwareOperation, const device::TPanelValues&) {
                                        return Result<device::THardwareOutcome>::Failure("MCA #1 is not open.");
                                      },
                                      {},
                                      {},
                                      {}};
  device::ui::THardwarePanel closed(env);
  closed.ShowSlot(1);
  closed.chkAllowEdit->setChecked(true);
  closed.intedtThreshold->setValue(40);
  closed.btbtnSetThreshold->click();
  // The failure text is the only prompt shown, and the threshold's Set button stays enabled.
  ASSERT_EQ(rig.prompts.shown.size(), 1u);
  EXPECT_EQ(rig.prompts.shown[0].text, "MCA #1 is not open.");
  EXPECT_TRUE(closed.btbtnSetThreshold->isEnabled()) << "the threshold was not sent: it is still pending";
  EXPECT_EQ(FindBytes(rig.Hex(), "54"), std::string::npos);
}

// The service key's "Set Offset": the threshold goes out with the minimum offset as its offset.
TEST(HardwarePanelTest, SetOffsetSendsTheMinimumOffset) {
  PanelRig rig;
  auto& p = *rig.panel;
  // The offset controls start hidden. Each call to ToggleOffsetControls flips them, so the second
  // call hides them again.
  EXPECT_TRUE(p.btnSetOffset->isHidden());
  p.ToggleOffsetControls();
  ASSERT_FALSE(p.btnSetOffset->isHidden());
  ASSERT_FALSE(p.intedtMinOffset->isHidden());
  p.intedtMinOffset->setValue(150);
  // The text received so far is saved here so that the threshold search only looks at bytes sent
  // by Set Offset.
  const std::string before = rig.Hex();
  p.btnSetOffset->click();
  EXPECT_TRUE(rig.prompts.shown.empty()) << rig.prompts.shown.front().text;
  EXPECT_EQ(rig.ws.Slot(1).Settings.Offset, 150);
  EXPECT_NE(testing::FindBytes(rig.Hex(), "54", before.size()), std::string::npos) << "a threshold command went out";
  p.ToggleOffsetControls();
  EXPECT_TRUE(p.btnSetOffset->isHidden());
}

TEST(HardwarePanelTest, RememberedValuesOfASlotAndTheNteVoltsFollowTheSlotShown) {
  PanelRig rig;
  auto& p = *rig.panel;
  core::TPanelMemory second;
  second.Settings.CoarseGainCode = 4;
  second.Settings.FineGainPosition = 90;
  second.Settings.ThresholdMv = 44;
  second.Settings.ZeroHv = true;
  second.HighVoltageText = "650";
  second.NotToExceedText = "900";
  // Showing slot 2's remembered values fills the controls but does not enable the HV Set button.
  p.ShowMemory(2, second);
  EXPECT_EQ(p.fltedtHV->value(), 650);
  EXPECT_EQ(p.fltedtNTEV->value(), 900);
  EXPECT_EQ(p.cmbCoarseGain->currentIndex(), 4);
  EXPECT_EQ(p.intedtFineGain->value(), 90);
  EXPECT_EQ(p.intedtThreshold->value(), 44);
  EXPECT_TRUE(p.chkZeroHV->isChecked());
  EXPECT_FALSE(p.btbtnSetHV->isEnabled());

  p.chkAllowEdit->setChecked(true);
  p.chkChangeNTEV->setChecked(true);
  p.fltedtNTEV->setValue(950);
  ASSERT_TRUE(p.btnSetNTE->isEnabled());
  // The new limit goes into slot 2's settings and its panel memory, while slot 1 keeps 2000.
  p.btnSetNTE->click();
  EXPECT_EQ(rig.ws.Slot(2).Settings.NotToExceedVoltage, 950);
  EXPECT_EQ(rig.ws.Slot(2).PanelMemory.NotToExceedText, "950");
  EXPECT_EQ(rig.ws.Slot(1).Settings.NotToExceedVoltage, 2000) << "the slot the operations address is not the one shown";

  // With no memory, the spin boxes go blank, the coarse gain combo goes back to index 0, and the
  // checkboxes are cleared.
  p.ShowMemory(3, std::nullopt); // a detector row that cannot be read
  EXPECT_EQ(p.fltedtHV->cleanText(), "");
  EXPECT_EQ(p.intedtThreshold->cleanText(), "");
  EXPECT_EQ(p.cmbCoarseGain->currentIndex(), 0);
  EXPECT_FALSE(p.chkZeroHV->isChecked());
  EXPECT_FALSE(p.chkRampHV->isChecked());
}

} // namespace
} // namespace zelk
