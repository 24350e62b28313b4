// Gain stabilisation and fine tuning through the controller against a fake analyser whose peak follows the
// fine gain written on its wire: the steps sent, the statistics, the passes of fine tuning driven by the
// acquisition timer and posted work, and the bounded wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "controller_rig.h"
#include "files/number_format.h"

namespace zelk::workstation {
namespace {

// The fine-gain positions written after "F" commands, in order.
std::vector<int> FineGainsSent(const std::string& wire) {
  std::vector<int> positions;
  for (std::size_t i = 0; i + 1 < wire.size(); ++i)
    if (wire[i] == 'F') {
      positions.push_back(static_cast<unsigned char>(wire[i + 1]));
      ++i;
    }
  return positions;
}

// One second of a triangular peak 21 channels wide at `centre`, `scale` x (11 - |offset|) events a channel.
std::string PeakSecond(int centre, int scale = 2) {
  std::string bytes;
  for (int offset = -10; offset <= 10; ++offset)
    bytes += Events(scale * (11 - std::abs(offset)), centre + offset);
  return bytes;
}

struct StabRig : Rig {
  // The analyser's fine gain set to 127 (factor 0.500) first, as the panel's "Set Fine" sends it.
  explicit StabRig(const std::string& values = {}) : Rig(1, {}, {}, "ZELK-II MCA", values) {
    auto panel = device::PanelValuesOf(ws().Slot(1).Settings);
    panel.FineGainPosition = 127;
    EXPECT_TRUE(ctl->RunHardwareOperation(device::THardwareOperation::SetFineGain, panel));
    EXPECT_EQ(FineGainsSent(Wire(1)).back(), 127);
  }
  int position = core::kDefaultFineGainPosition; // what the analyser was last told
  std::vector<int> sent;
  // The analyser's peak with the fine gain it has: 1960 at position 127, proportional to position + 1.
  int Peak() const { return static_cast<int>(std::lround(1960.0 * (position + 1) / 128.0)); }
  void Follow() {
    const auto all = FineGainsSent(Wire(1));
    if (all.size() > sent.size())
      position = all.back();
    sent = all;
  }
  void Calibrate() {
    analysis::TCalibrationSlots slots{};
    slots[0] = {"330.8285", "1000"};
    slots[1] = {"661.657", "2000"};
    ctl->OpenEnergyCalibration();
    ASSERT_TRUE(ctl->PerformEnergyCalibration(slots, false));
    ctl->EndEnergyCalibration(slots);
  }
  // Posted work and the acquisition timer, each second one second of the peak while acquiring, until the
  // fine tuning procedure is over or `limitSec` have passed.
  void RunFineTuning(int limitSec, bool fireTimer = true) {
    const long long end = p.clock.SteadyMs() + limitSec * 1000LL;
    long long lastSecond = p.clock.SteadyMs();
    while (p.clock.SteadyMs() < end && ctl->FineTuneWindow().Running) {
      if (p.queue.Pending() > 0)
        p.queue.RunPosted(1);
      else
        p.clock.Advance(100);
      Follow();
      if (p.clock.SteadyMs() - lastSecond >= 1000) {
        lastSecond = p.clock.SteadyMs();
        if (fireTimer && p.acquisitionTimer.Active()) {
          Analyser(1).Stream(PeakSecond(Peak()));
          p.acquisitionTimer.Fire();
        }
      }
    }
  }
};

TEST(StabilisationSequenceTest, TheTenthUpdateStepsTheFineGainDownAndTheClearResetsTheStatistics) {
  StabRig rig("AutoStab=1\nGSTartgetChn=2000\nGSTargetSum=1000\n");
  ASSERT_TRUE(rig.ctl->Clear()); // the statistics start from the fine gain now
  ASSERT_TRUE(rig.ctl->Start());
  rig.ForgetWire(1);
  for (int s = 1; s <= 9; ++s) {
    rig.Analyser(1).Stream(PeakSecond(2010));
    rig.Second();
  }
  EXPECT_TRUE(FineGainsSent(rig.Wire(1)).empty()) << "no test before the tenth update";
  EXPECT_EQ(rig.ctl->StabStats().TestCount, 0);
  rig.Analyser(1).Stream(PeakSecond(2010));
  rig.Second();
  // The peak above the target: one step down, sent as "Set Fine" sends it (stopped and started again).
  const std::string wire = rig.Wire(1);
  EXPECT_EQ(FineGainsSent(wire), std::vector<int>{126});
  EXPECT_LT(wire.find('R'), wire.find('F'));
  EXPECT_GT(wire.rfind('G'), wire.find('F'));
  EXPECT_TRUE(rig.p.acquisitionTimer.Active()) << "the acquisition runs on";
  const auto& log = rig.ctl->StabDebugLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3].rfind("SUMs1 0\t", 0), 0u) << log[log.size() - 3];
  EXPECT_EQ(log[log.size() - 2], "100.000");
  EXPECT_EQ(log.back(), "MCA1 Down, 0.500 to 0.496");
  EXPECT_EQ(rig.ws().Slot(1).Settings.FineGainPosition, 126);
  EXPECT_EQ(rig.ctl->RememberedFineGain(1), 126);
  EXPECT_EQ(rig.ws().Slot(1).StabCounts[2010], 0) << "the gathered counts are cleared after a test";
  EXPECT_EQ(rig.ctl->StabStats(), (monitor::TStabStats{127.0 / 256, 128.0 / 256, 1, 1})); // factors of 126, 127

  ASSERT_TRUE(rig.ctl->Stop());
  ASSERT_TRUE(rig.ctl->Clear());
  EXPECT_EQ(rig.ctl->StabStats(), (monitor::TStabStats{127.0 / 256, 127.0 / 256, 0, 0}));
}

TEST(StabilisationSequenceTest, DualModeTestsTheSecondAnalyserToWithoutStoppingItOrCountingItsSteps) {
  Rig rig(2, {}, {}, "ZELK-II MCA", "AutoStab=1\nGSTartgetChn=2000\nGSTargetSum=1000\n");
  rig.p.prompts.answers = {platform::PromptAnswer::No};
  rig.ctl->OpenSecondAnalyser();
  ASSERT_TRUE(rig.ws().DualMcaMode);
  const int second = rig.ws().Slot(2).Settings.FineGainPosition;
  ASSERT_TRUE(rig.ctl->Clear());
  ASSERT_TRUE(rig.ctl->Start());
  rig.ForgetWire(1);
  rig.ForgetWire(2);
  for (int s = 1; s <= 10; ++s) {
    rig.Analyser(1).Stream(PeakSecond(2000)); // on the target
    rig.Analyser(2).Stream(PeakSecond(1990)); // below it
    rig.Second();
  }
  EXPECT_TRUE(FineGainsSent(rig.Wire(1)).empty());
  EXPECT_EQ(rig.Wire(2), std::string("F") + static_cast<char>(second + 1)) << "no stop, no start around it";
  const auto& log = rig.ctl->StabDebugLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "FG1 Stays put"), log.end());
  const std::string up = "MCA2 Up, " + files::FormatFixed(core::FineGainFactor(second), 3) + " to " +
                         files::FormatFixed(core::FineGainFactor(second + 1), 3);
  EXPECT_EQ(log.back(), up);
  const auto& slot2 = rig.ws().Slot(2);
  EXPECT_EQ(slot2.Settings.FineGainPosition, second + 1);
  EXPECT_EQ(rig.ctl->StabStats().TestCount, 1) << "slot 2's tests are not in the statistics";
  EXPECT_EQ(rig.ctl->StabStats().AdjustmentCount, 0);
}

TEST(StabilisationSequenceTest, TheDirectSendNeitherStopsNorRestartsAndIsRemembered) {
  StabRig rig;
  ASSERT_TRUE(rig.ctl->Start());
  rig.ForgetWire(1);
  ASSERT_TRUE(rig.ctl->SendFineGainDirect(131));
  EXPECT_EQ(rig.Wire(1), std::string("F") + static_cast<char>(131)) << "no stop, no start around it";
  EXPECT_TRUE(rig.p.acquisitionTimer.Active());
  const auto& slot = rig.ws().Slot(1);
  EXPECT_EQ(slot.Settings.FineGainPosition, 131);
  EXPECT_EQ(slot.Detectors[static_cast<std::size_t>(device::SelectedDetectorRow(slot))].Text(
                core::detector_column::kFineGain),
            "131");
  EXPECT_EQ(rig.ctl->RememberedFineGain(1), 131);
  const auto& log = rig.ctl->StabDebugLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "A - entry");
  EXPECT_EQ(log.back(), "B - exit");
}

TEST(StabilisationSequenceTest, FineTuningStepsUpPassByPassAndClosesWhenThePeakCrossesTheTarget) {
  StabRig rig;
  rig.Calibrate();
  acquisition::TPresets before;
  before.TimeChecked = false;
  before.TimeSec = 300;
  before.CountsChecked = true;
  before.Counts = 5000;
  rig.ctl->SetPresets(before);
  ASSERT_TRUE(rig.ctl->OpenFineTuning());
  const auto& window = rig.ctl->FineTuneWindow();
  EXPECT_TRUE(rig.ctl->FineTuningActive());
  EXPECT_EQ(window.Nuclide, "Cs-137");
  EXPECT_EQ(window.Line, "661.7");
  rig.ForgetWire(1);
  rig.p.prompts.shown.clear();
  rig.ctl->FineTune();
  EXPECT_TRUE(window.Running);
  EXPECT_EQ(window.Label, "Fine tuning in progress.  Please wait...");
  EXPECT_FALSE(window.FineTuneEnabled);
  rig.RunFineTuning(600);

  EXPECT_EQ(FineGainsSent(rig.Wire(1)), (std::vector<int>{128, 129, 130}));
  EXPECT_FALSE(rig.ctl->FineTuningActive()) << "done: the window closes";
  const auto texts = rig.p.prompts.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.front(), "Make sure the Cs-137 source is on the detector.");
  EXPECT_EQ(texts.back(), "Fine gain adjustment completed.");
  EXPECT_NEAR(rig.ws().Slot(1).Spectrum.RealTimeSec, 9, 1) << "each pass counts one 9 s acquisition";
  EXPECT_EQ(rig.p.sound.beeps, 1) << "only the completion beeps; the passes' ends are silent";
  const auto& presets = rig.ctl->Acquisition().Presets;
  EXPECT_EQ(presets.TimeSec, 300);
  EXPECT_FALSE(presets.TimeChecked);
  EXPECT_TRUE(presets.CountsChecked) << "the presets of before are back";
}

TEST(StabilisationSequenceTest, AnAcquisitionThatNeverEndsIsGivenUpThirtySecondsAfterItsPreset) {
  StabRig rig;
  rig.Calibrate();
  ASSERT_TRUE(rig.ctl->OpenFineTuning());
  rig.ctl->FineTune();
  const long long started = rig.p.clock.SteadyMs();
  rig.RunFineTuning(120, false); // the timer never runs: the preset is never seen
  const long long waited = rig.p.clock.SteadyMs() - started;
  EXPECT_GE(waited, 39000);
  EXPECT_LE(waited, 40000);
  EXPECT_FALSE(rig.ctl->FineTuneWindow().Running);
  EXPECT_TRUE(rig.ctl->FineTuneWindow().FineTuneEnabled);
  EXPECT_TRUE(rig.ctl->FineTuningActive()) << "the window stays for another try or Cancel";
  EXPECT_FALSE(rig.p.acquisitionTimer.Active()) << "the acquisition was stopped";
  EXPECT_NE(rig.p.prompts.Texts().back().find("did not end"), std::string::npos);
}

TEST(StabilisationSequenceTest, FineTuningIsRefusedWithoutASelectionOrAnEnergyCalibration) {
  StabRig rig;
  ASSERT_TRUE(rig.ctl->OpenFineTuning());
  rig.ForgetWire(1);
  rig.p.prompts.shown.clear();
  rig.ctl->FineTune(); // no energy calibration
  rig.ctl->SelectFineTuneLine("");
  rig.ctl->FineTune();
  const auto texts = rig.p.prompts.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("energy calibration"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1], "Nuclide and energy must be selected to perform fine tuning.");
  EXPECT_FALSE(rig.ctl->FineTuneWindow().Running);
  EXPECT_EQ(rig.Wire(1).find('G'), std::string::npos) << "nothing was started";
}

TEST(StabilisationSequenceTest, CancelSendsTheFineGainOfBeforeAndCloses) {
  StabRig rig;
  rig.Calibrate();
  ASSERT_TRUE(rig.ctl->OpenFineTuning());
  rig.ForgetWire(1);
  rig.ctl->FineTune();
  rig.RunFineTuning(12); // the first pass has stepped up to 128 and the second acquires
  ASSERT_EQ(rig.position, 128);
  rig.ctl->CancelFineTuning();
  rig.Follow();
  EXPECT_EQ(rig.position, 127);
  EXPECT_FALSE(rig.ctl->FineTuningActive());
  EXPECT_FALSE(rig.p.acquisitionTimer.Active());
  const std::string afterCancel = rig.Wire(1);
  rig.p.queue.RunPosted(); // the pending poll of the cancelled pass
  EXPECT_EQ(rig.Wire(1), afterCancel) << "nothing of the procedure runs on";
  EXPECT_FALSE(rig.p.acquisitionTimer.Active());
}

} // namespace
} // namespace zelk::workstation
