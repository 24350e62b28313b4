// The workstation's sequences as a button, a script or a remote command runs them: the controller alone,
// with a view that keeps what the operator would see, fake analysers behind the ports and timers fired by
// hand. Each test drives a whole sequence and reads the wire, the files and the view.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "controller_rig.h"
#include "device/fake_analyser.h"
#include "files/usf/usf_file.h"

namespace zelk::workstation {
namespace {

using platform::PromptAnswer;
using testing::FakeAnalyser;

// The error_code overload makes a missing folder give an empty list instead of throwing. Iteration
// order is unspecified, so callers only check the count or a single entry.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    files.push_back(entry.path());
  return files;
}

// A hardware change made while counting must stop the analyser, send the setting and start again,
// all without dropping events that were already on the line.
TEST(ControllerTest, AHardwareSetDuringAnAcquisitionStopsAndRestartsItAndLosesNoCount) {
  Rig rig;
  ASSERT_TRUE(rig.ctl->Start());
  rig.Analyser(1).Stream(Events(30, 500));
  rig.Second();
  // These 7 events are not yet read when the setting is made, so the stop must drain them.
  rig.Analyser(1).Stream(Events(7, 500)); // on the line when the operator presses "Set Fine"
  // The wire is forgotten here so that only the set sequence's bytes are inspected below.
  rig.ForgetWire(1);

  // The panel values start from the slot's current settings, so fine gain is the only pending
  // change.
  device::TPanelValues values = device::PanelValuesOf(rig.ws().Slot(1).Settings);
  values.FineGainPosition = 200;
  values.Pending.FineGain = true;
  ASSERT_TRUE(rig.ctl->RunHardwareOperation(device::THardwareOperation::SetFineGain, values));

  const std::string wire = rig.Wire(1);
  // The order is checked as first R, then the fine-gain command, then the last G; rfind makes sure
  // a restart comes after the setting.
  const auto stop = wire.find('R'), fine = wire.find("F\xC8"), go = wire.rfind('G');
  ASSERT_NE(stop, std::string::npos) << wire;
  ASSERT_NE(fine, std::string::npos) << wire;
  ASSERT_NE(go, std::string::npos) << wire;
  EXPECT_LT(stop, fine);
  EXPECT_LT(fine, go);
  EXPECT_TRUE(rig.ctl->Acquisition().TimerRunning);
  EXPECT_TRUE(rig.p.acquisitionTimer.Active());
  EXPECT_EQ(rig.ws().Slot(1).Settings.FineGainPosition, 200);
  // 30 events read in the first second plus the 7 drained at the stop give 37.
  EXPECT_EQ(core::TotalCounts(rig.ws().Slot(1).Spectrum), 37) << "the events sent before the stop are counted";
}

TEST(ControllerTest, ClearingWithSaveOnEndSavesTheSpectrumBeforeItGoes) {
  const struct {
    const char* name;
    bool restart;
  } cases[] = {{"Clear (F11, E)", false}, {"Clear and restart (F12, C)", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.ctl->SetSaveOnEnd(true);
    ASSERT_TRUE(rig.ctl->Start());
    rig.Analyser(1).Stream(Events(25, 300));
    rig.Second();
    ASSERT_TRUE(c.restart ? rig.ctl->ClearAndRestart() : rig.ctl->Clear());
    // With save-on-end, clearing writes exactly one file before the counts are zeroed.
    const auto saved = FilesIn(rig.ws().Paths.Spectra);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(core::TotalCounts(rig.ws().Slot(1).Spectrum), 0);
    EXPECT_EQ(rig.ctl->Acquisition().TimerRunning, c.restart);
    // Reloading the saved file shows that the save happened before the clear: 25 counts, not 0.
    ASSERT_TRUE(rig.ctl->LoadSpectrumFrom(1, saved[0]));
    EXPECT_EQ(core::TotalCounts(rig.ws().Slot(1).Spectrum), 25) << "the file holds what was counted";
  }
}

TEST(ControllerTest, CountsAfterASaveMarkTheSpectrumNotSavedAndTheCloseAsks) {
  Rig rig;
  ASSERT_TRUE(rig.ctl->Start());
  rig.Analyser(1).Stream(Events(10, 200));
  rig.Second();
  const auto path = rig.ws().Paths.Spectra / "first.usf";
  // The file is saved once directly and then again through the dialog answered with the same path.
  ASSERT_TRUE(rig.ctl->SaveSpectrumTo(1, path));
  rig.p.prompts.files = {path.string()};
  ASSERT_TRUE(rig.ctl->SaveSpectrumAs());
  EXPECT_FALSE(rig.view.state.NotSaved);
  EXPECT_TRUE(rig.ctl->Acquisition().TimerRunning) << "the save stopped and restarted the acquisition";

  // Three new events after the save make the spectrum unsaved again, both in the view and in the
  // workstation.
  rig.Analyser(1).Stream(Events(3, 200));
  rig.Second();
  EXPECT_TRUE(rig.view.state.NotSaved);
  EXPECT_TRUE(rig.ws().SpectrumNotSaved);

  // Answers are consumed in the order the questions are asked.
  rig.p.prompts.answers = {PromptAnswer::No, PromptAnswer::Yes}; // don't save; close
  EXPECT_TRUE(rig.ctl->RequestClose(TCloseMode::Interactive));
  ASSERT_FALSE(rig.p.prompts.shown.empty());
  EXPECT_EQ(rig.p.prompts.shown.front().text, "Current spectrum has not been saved.  Save now?");
}

TEST(ControllerTest, SavingWhileAcquiringWritesAStoppedSpectrumAndGoesOn) {
  Rig rig;
  ASSERT_TRUE(rig.ctl->Start());
  rig.Analyser(1).Stream(Events(12, 100));
  rig.Second();
  rig.ForgetWire(1);
  const auto path = rig.ws().Paths.Spectra / "running.usf";
  ASSERT_TRUE(rig.ctl->SaveSpectrumTo(1, path));
  // Exactly "RG" on the wire means the save stopped the analyser, wrote the file and restarted it,
  // with nothing else sent.
  EXPECT_EQ(rig.Wire(1), "RG");
  EXPECT_TRUE(rig.ctl->Acquisition().TimerRunning);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto stopped = text.find("Acquisition Stopped:");
  ASSERT_NE(stopped, std::string::npos);
  // The line runs from the label up to the next newline, so it holds only the stop time stamp.
  const std::string line = text.substr(stopped, text.find('\n', stopped) - stopped);
  EXPECT_NE(line.find("2026"), std::string::npos) << "the file names when its counting stopped: " << line;
}

TEST(ControllerTest, LoadingDuringAnAcquisitionStopsItFirstAndShowsTheFilesSampleInfo) {
  Rig rig;
  core::TSampleInfo soil;
  soil.Description = "Soil A";
  soil.Quantity = "250";
  soil.Units = "g";
  soil.UseQuantity = true;
  // This sample info is saved with the file and then cleared, so the info shown after the load can
  // only come from the file.
  rig.ctl->SetSampleInfo(soil);
  ASSERT_TRUE(rig.ctl->Start());
  rig.Analyser(1).Stream(Events(40, 700));
  rig.Second();
  const auto path = rig.ws().Paths.Spectra / "soil.usf";
  ASSERT_TRUE(rig.ctl->SaveSpectrumTo(1, path));
  ASSERT_TRUE(rig.ctl->Stop());
  ASSERT_TRUE(rig.ctl->Clear());
  rig.ctl->SetSampleInfo({});

  // A second acquisition counts 5 events, and 5 more wait on the line when the load is asked for.
  ASSERT_TRUE(rig.ctl->Start());
  rig.Analyser(1).Stream(Events(5, 900));
  rig.Second();
  rig.Analyser(1).Stream(Events(5, 900));
  rig.view.samples.clear();
  // The load must stop the running acquisition before it replaces the spectrum.
  ASSERT_TRUE(rig.ctl->LoadSpectrumFrom(1, path));
  EXPECT_FALSE(rig.ctl->Acquisition().TimerRunning);
  EXPECT_FALSE(rig.p.acquisitionTimer.Active());
  // The timer is inactive, so this Fire does nothing, and the 5 waiting events cannot reach the
  // loaded counts.
  rig.Second();
  // Only the file's 40 counts at channel 700 remain; channel 900 stays empty.
  EXPECT_EQ(core::TotalCounts(rig.ws().Slot(1).Spectrum), 40) << "no live count lands on the file's counts";
  EXPECT_EQ(rig.ws().Slot(1).Spectrum.Counts[900], 0);
  ASSERT_FALSE(rig.view.samples.empty());
  EXPECT_EQ(rig.view.samples.back().Description, "Soil A");
  EXPECT_EQ(rig.view.samples.back().Quantity, "250");
  EXPECT_EQ(rig.ws().Sample.Description, "Soil A");
}

TEST(ControllerTest, TheAdcResolutionSetsTheSpectrumsChannelCount) {
  Rig rig;
  // Resolution code 3 gives 512 channels, and the analyser is sent code + 1.
  ASSERT_TRUE(rig.ctl->SetAdcResolution(3));
  EXPECT_EQ(rig.ws().Slot(1).Spectrum.ChannelCount, 512);
  EXPECT_NE(rig.Wire(1).find("M4"), std::string::npos) << "\"M\" + code + 1";

  ASSERT_TRUE(rig.ctl->Start());
  // Changing resolution while acquiring stops the acquisition and does not restart it; code 0
  // gives 4096 channels.
  ASSERT_TRUE(rig.ctl->SetAdcResolution(0)); // while acquiring: stops first
  EXPECT_FALSE(rig.ctl->Acquisition().TimerRunning);
  EXPECT_EQ(rig.ws().Slot(1).Spectrum.ChannelCount, 4096);
  ASSERT_TRUE(rig.ctl->Start());
  rig.Analyser(1).Stream(Events(6, 3000));
  rig.Second();
  // Channel 3000 lies beyond the former 512-channel limit, so counts there prove that the decoder
  // took the new length.
  EXPECT_EQ(rig.ws().Slot(1).Spectrum.Counts[3000], 6) << "channels above the old count are counted";
}

TEST(ControllerTest, TwoByteEventsChangeTheAnalyserAndTheDecoderTogether) {
  Rig rig;
  ASSERT_TRUE(rig.ctl->Start());
  rig.ForgetWire(1);
  ASSERT_TRUE(rig.ctl->SetTwoByteEvents(true));
  // The wire holds stop, the mode command and restart, in that order; the decoder's format changes
  // with the analyser.
  EXPECT_EQ(rig.Wire(1), "RKG");
  EXPECT_EQ(rig.ctl->Acquisition().Slot1Format, acquisition::TEventFormat::TwoByte);
  EXPECT_TRUE(rig.ctl->Acquisition().TimerRunning);
  EXPECT_TRUE(rig.view.state.TwoByteEvents);
}

// Dual-analyser mode: after "Open Second MCA..." the panel choice decides the target, each slot's HV is
// limited by its own detector, and "Enable High Voltage" belongs to slot 1 and its status line.
TEST(ControllerTest, DualModeTargetsThePanelChoiceAndEachSlotKeepsItsOwnHvLimit) {
  // Two ports give two fake analysers, which answer with serials 200001 and 200002.
  Rig rig(2);
  // The one queued answer goes to the question that opening the second analyser asks.
  rig.p.prompts.answers = {PromptAnswer::No};
  rig.ctl->OpenSecondAnalyser();
  ASSERT_TRUE(rig.ws().DualMcaMode) << (rig.p.prompts.shown.empty() ? "" : rig.p.prompts.shown.back().text);
  // Right after the opening, the hardware target is slot 2 until the panel choice is changed.
  EXPECT_EQ(rig.ctl->HardwareTargetSlot(), 2);
  rig.ctl->SetPanelChoice(1);
  EXPECT_EQ(rig.ctl->HardwareTargetSlot(), 1) << "the opening's target does not stay";
  rig.ctl->SetPanelChoice(2);

  rig.ws().Slot(1).Settings.NotToExceedVoltage = 1500;
  rig.ws().Slot(2).Settings.NotToExceedVoltage = 600;
  device::TPanelValues values;
  values.HighVoltage = 900;
  // The panel would allow 1500 V, but slot 2's own limit of 600 V applies, so the ramp and the
  // stored value stop at 600.
  values.HvUpperBound = 1500; // what the panel's edit allowed
  values.ThresholdMv = 20;
  values.Pending.Hv = true;
  ASSERT_TRUE(rig.ctl->RunHardwareOperation(device::THardwareOperation::SetHv, values));
  EXPECT_EQ(rig.ws().Slot(2).Settings.HighVoltage, 600);
  EXPECT_EQ(rig.view.ramps.back(), (std::pair<int, std::string>{2, "600"}));

  // Slot 1's operating HV is set so that enabling it has a value to send to slot 1's analyser.
  rig.ws().Slot(1).OperatingHv = 800;
  rig.ForgetWire(1);
  rig.ForgetWire(2);
  ASSERT_TRUE(rig.ctl->ToggleHighVoltage());
  EXPECT_NE(rig.Wire(1).find('V'), std::string::npos) << "slot 1's analyser gets the HV";
  EXPECT_EQ(rig.Wire(2).find('V'), std::string::npos) << "the second analyser is left alone";
  EXPECT_EQ(rig.view.state.Status[0].HvStatus, "On");
  EXPECT_EQ(rig.view.state.HvMenuCaption, "Disable High &Voltage");
  EXPECT_EQ(rig.ctl->HardwareTargetSlot(), 2) << "the panel still addresses the second analyser";

  // The status poll reads both analysers; the second one's battery shows in its own status line.
  rig.view.state.Status[1].Power.clear();
  rig.p.statusTimer.Fire();
  EXPECT_FALSE(rig.view.state.Status[1].Power.empty());
  EXPECT_EQ(rig.view.state.Status[1].Power.back(), 'V');
}

TEST(ControllerTest, ConfirmingADetectorInTheFourAnalyserLayoutChoosesItsAnalyser) {
  Rig rig(1, {"-Quad"});
  // With the four-analyser layout no analyser is chosen at first; confirming a detector chooses
  // that slot.
  ASSERT_EQ(rig.ctl->AnalyserChooser(), 0);
  ASSERT_TRUE(rig.ctl->ConfirmDetectorFor(1));
  EXPECT_EQ(rig.ctl->AnalyserChooser(), 1);
  EXPECT_EQ(rig.view.state.Chooser, 1) << "the chooser shows \"#1\": its chart marked, its panel loaded";
  EXPECT_EQ(rig.ctl->HardwareTargetSlot(), 1);
}

TEST(ControllerTest, TheFirstAnalysersAliasNamesChartOneOrTheApplication) {
  const struct {
    std::vector<std::string> args;
    std::string chartTitle;
    std::string applicationTitle;
  } cases[] = {{{"-Quad"}, "MCA 1: Bench A", ""}, {{}, "", "Bench A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "one analyser" : "four-analyser layout");
    // The alias file is written for serial 200001, which is slot 1's analyser.
    Rig rig(1, c.args, "Bench A");
    ASSERT_EQ(rig.ws().Slot(1).Alias, "Bench A");
    // In the four-analyser layout the alias goes into chart 1's title; with one analyser it
    // becomes the application title and chart 1 gets an empty title. The caption carries it in
    // both cases.
    EXPECT_EQ(rig.view.chartTitles[1], c.chartTitle);
    EXPECT_EQ(rig.view.applicationTitle, c.applicationTitle);
    EXPECT_EQ(rig.view.caption, "ZELK-II MCA -- Bench A");
  }
}

// "Open MCA #n...": the slot starts empty, and the answer to the HV question shows in the first status line
// whichever analyser it was.
TEST(ControllerTest, OpeningAnAnalyserEmptiesItsSlotAndShowsTheHvAnswer) {
  Rig rig(2, {"-Quad"});
  auto& second = rig.ws().Slot(2);
  // The counts and weighted total are set beforehand so the test can see the opening empty them.
  second.Spectrum.Counts[10] = 5;
  second.WeightedTotal = 5;
  // The indicator is forced to stopped so the check can see the opening set it to clear.
  rig.view.state.Indicator = TIndicator::AcquisitionStopped;
  // The Yes goes to the HV question, and its answer shows in the first status line even though
  // slot 2 was opened.
  rig.p.prompts.answers = {PromptAnswer::Yes}; // HV on
  rig.ctl->OpenAnalyserSlot(2);
  ASSERT_TRUE(second.IsOpen) << (rig.p.prompts.shown.empty() ? "" : rig.p.prompts.shown.back().text);
  EXPECT_EQ(second.SerialNumber, "200002");
  EXPECT_EQ(core::TotalCounts(second.Spectrum), 0);
  EXPECT_EQ(second.WeightedTotal, 0);
  EXPECT_EQ(rig.view.state.Status[0].HvStatus, "On");
  EXPECT_EQ(rig.view.state.Indicator, TIndicator::SpectrumClear);
  EXPECT_GT(rig.view.displayChanges, 0) << "the axis choice is made again";
  EXPECT_EQ(rig.ctl->HardwareTargetSlot(), 1) << "the opening's target is reset";
}

TEST(ControllerTest, ChangingTheDetectorShowsChannelsUntilACalibrationArrives) {
  Rig rig;
  rig.ws().EnergyCalibration.HasLinear = true;
  rig.ws().EnergyCalibration.UseLinear = true;
  rig.p.prompts.answers = {};
  // No answers are queued and the detector window is cancelled, so the only effect checked is that
  // the energy calibration stops applying and the display changes.
  rig.view.chooseDetector = [](int, TDetectorWindowMode) { return TDetectorChoice::Cancelled; };
  const int before = rig.view.displayChanges;
  rig.ctl->ChangeDetector();
  EXPECT_FALSE(core::EnergyCalibrationApplies(rig.ws().EnergyCalibration));
  EXPECT_GT(rig.view.displayChanges, before);
}

TEST(ControllerTest, AColourChangeWritesTheSettingsFileAtOnce) {
  Rig rig;
  // 0x00FF00 is 65280 in decimal, which is the form the settings file stores.
  rig.ctl->ChangeColours([](core::TDisplayState& d) { d.Colours.MainSpectrum = 0x00FF00; });
  std::ifstream in(rig.home.Path() / "ZELK_II.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("MainSpectrumColor=65280"), std::string::npos) << text.substr(0, 400);
}

// A close that meets a port held by a sequence waits for it, then switches the HV off; one that holds the
// port for ever is overtaken after the wait.
TEST(ControllerTest, CloseWaitsForABusyPortThenSwitchesTheHighVoltageOff) {
  // The outer loop runs the close twice: once with the port let go after a few posted steps, once
  // with it held throughout.
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "the sequence ends" : "the port stays busy");
    Rig rig;
    // The guard holds the port's Busy flag the way a running status poll would.
    std::optional<platform::BusyGuard> poll(std::in_place, rig.ctl->LinkFor(1)->Busy);
    rig.p.prompts.answers = {PromptAnswer::Yes}; // "close?"
    EXPECT_FALSE(rig.ctl->RequestClose(TCloseMode::Interactive)) << "not while the port is held";
    EXPECT_EQ(rig.view.closes, 0);
    if (released) {
      // Up to three posted steps run while the port is still held, then it is released.
      rig.p.queue.RunPosted(3);
      poll.reset();
    }
    // Everything left on the queue runs. The window must close whether or not the port was
    // released; when it never is, the close takes over after its wait.
    rig.p.queue.RunPosted();
    EXPECT_EQ(rig.view.closes, 1);
    EXPECT_TRUE(rig.ctl->Closed());
    // This reset releases the hold in the case where the port stayed busy; in the other case the
    // guard is already empty.
    poll.reset();
    // The expected HV-off bytes must reach the first link the controller made, even when the port
    // stayed busy.
    EXPECT_NE(rig.analysers.front()->WrittenHex().find("56 00 00"), std::string::npos)
        << rig.analysers.front()->WrittenHex();
  }
}

TEST(ControllerTest, ClosingWithoutQuestionsKeepsTheSpectrumAndSwitchesTheHighVoltageOff) {
  Rig rig;
  ASSERT_TRUE(rig.ctl->Start());
  rig.Analyser(1).Stream(Events(9, 400));
  rig.Second();
  FakeAnalyser& analyser = rig.Analyser(1);
  EXPECT_TRUE(rig.ctl->RequestClose(TCloseMode::WithoutQuestions));
  // Without questions, any prompt shown must be a plain message, never a question.
  for (const auto& shown : rig.p.prompts.shown)
    EXPECT_FALSE(shown.question) << shown.text;
  const auto saved = FilesIn(rig.ws().Paths.Spectra);
  // The spectrum is saved on close as one .usf file in the Spectra folder.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].extension(), ".usf");
  EXPECT_NE(analyser.WrittenHex().find("56 00 00"), std::string::npos) << analyser.WrittenHex();
  EXPECT_TRUE(std::filesystem::exists(rig.home.Path() / "ZELK_II.ini"));
}

// A remote command's reply goes back at once: its messages come afterwards, and a command that meets the
// status poll on its port waits for it and then runs.
TEST(ControllerTest, RemoteCommandsAnswerAtOnceAndNeverWaitOnAMessage) {
  Rig rig;
  auto& prompts = rig.p.prompts;
  // The reply is the command character itself, returned before any message is shown.
  EXPECT_EQ(rig.ctl->ExternalCommand("g"), 'g');
  EXPECT_TRUE(prompts.shown.empty()) << "shown after the reply";
  rig.p.queue.RunPosted();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text, "External command \"g\" is not supported!");

  // A refused start: the refusal's message waits too.
  prompts.shown.clear();
  // A 1 s time preset against 5 s already counted means the preset is met, so the start is
  // refused.
  acquisition::TPresets met;
  met.TimeChecked = true;
  met.TimeSec = 1;
  rig.ctl->SetPresets(met);
  rig.ws().Slot(1).Spectrum.RealTimeSec = 5;
  EXPECT_EQ(rig.ctl->ExternalCommand("G"), 'G');
  EXPECT_FALSE(rig.ctl->Acquisition().TimerRunning);
  EXPECT_TRUE(prompts.shown.empty());
  rig.p.queue.RunPosted();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text, acquisition::kPresetMetMessage);

  // "G" during the status poll: answered, then run once the poll has let go of the port.
  rig.ctl->SetPresets({});
  // The port is held as if the status poll were running when "G" arrives.
  std::optional<platform::BusyGuard> poll(std::in_place, rig.ctl->LinkFor(1)->Busy);
  EXPECT_EQ(rig.ctl->ExternalCommand("G"), 'G');
  EXPECT_FALSE(rig.ctl->Acquisition().TimerRunning);
  // Two posted steps run while the port is held and must not lose the command; it runs once the
  // guard is released.
  rig.p.queue.RunPosted(2);
  poll.reset();
  rig.p.queue.RunPosted();
  EXPECT_TRUE(rig.ctl->Acquisition().TimerRunning) << "the command was not lost";
}

TEST(ControllerTest, AnAnalyserLostWhileAcquiringEndsItsAcquisitionWhereItsDataEnded) {
  const struct {
    const char* name;
    bool portFails;    // unplugged or hung up; else it falls silent behind a port that stays
    int noticedWithin; // seconds from the last data to the stop
  } cases[] = {
      {"the port fails", true, 1},
      {"the analyser falls silent", false, 10 + 5 + 2}, // a quiet line is asked; no answer in 5 s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.ctl->SetSaveOnEnd(true);
    ASSERT_TRUE(rig.ctl->Start());
    FakeAnalyser& analyser = rig.Analyser(1);
    // Twenty seconds of 10 events each give 200 counts and about 20 s of real time before the
    // failure.
    for (int s = 0; s < 20; ++s) {
      analyser.Stream(Events(10, 400));
      rig.Second();
    }
    if (c.portFails)
      analyser.vanished = true;
    else
      analyser.Current().Silent = true;
    int seconds = 0;
    // The loop is bounded at 200 seconds so that a missed detection fails the test instead of
    // hanging it.
    while (rig.ctl->Acquisition().TimerRunning && seconds < 200) {
      rig.Second();
      ++seconds;
    }
    EXPECT_LE(seconds, c.noticedWithin);
    EXPECT_FALSE(rig.ctl->Acquisition().TimerRunning);
    EXPECT_FALSE(rig.p.acquisitionTimer.Active());
    EXPECT_FALSE(analyser.IsOpen()) << "a dead line is not polled on";
    // The link is dropped, so later polls cannot reach the dead line.
    EXPECT_EQ(rig.ctl->LinkFor(1), nullptr);
    const auto& slot = rig.ws().Slot(1);
    EXPECT_EQ(core::TotalCounts(slot.Spectrum), 200);
    // The real time stops where data stopped, not at the moment the loss was noticed; the
    // tolerance allows one update step.
    EXPECT_NEAR(slot.Spectrum.RealTimeSec, 20.0, 1.01) << "the counting time is the time counted";
    EXPECT_EQ(rig.view.state.Status[0].HvStatus, "Lost");
    EXPECT_NE(rig.view.state.Status[0].DeadTime.find("Lost at "), std::string::npos);
    EXPECT_EQ(rig.view.state.Indicator, TIndicator::AcquisitionStopped);


    // The operator is told once the timer has returned, and may open the analyser again.
    EXPECT_TRUE(rig.p.prompts.shown.empty());
    // The No answers the offer to open the analyser again.
    rig.p.prompts.answers = {PromptAnswer::No};
    rig.p.queue.RunPosted();
    ASSERT_EQ(rig.p.prompts.shown.size(), 1u);
    EXPECT_NE(rig.p.prompts.shown[0].text.find("ZELK-II #200001 on COM1 is lost"), std::string::npos)
        << rig.p.prompts.shown[0].text;
    EXPECT_NE(rig.p.prompts.shown[0].text.find("Open the analyser again?"), std::string::npos);
    // Start without an analyser says why and offers the opening again.
    rig.p.prompts.shown.clear();
    rig.p.prompts.answers = {PromptAnswer::No};
    EXPECT_FALSE(rig.ctl->Start());
    ASSERT_EQ(rig.p.prompts.shown.size(), 1u);
    EXPECT_NE(rig.p.prompts.shown[0].text.find("The analyser is lost (Lost at "), std::string::npos);

    // Saved on end as usual, with the time counted.
    const auto saved = FilesIn(rig.ws().Paths.Spectra);
    ASSERT_EQ(saved.size(), 1u);
    // The spectrum is emptied so the reload proves the file holds the 200 counts and the counted
    // time.
    rig.ws().Slot(1).Spectrum = {};
    ASSERT_TRUE(rig.ctl->LoadSpectrumFrom(1, saved[0]));
    EXPECT_EQ(core::TotalCounts(rig.ws().Slot(1).Spectrum), 200);
    EXPECT_NEAR(rig.ws().Slot(1).Spectrum.RealTimeSec, 20.0, 1.01);
  }
}

TEST(ControllerTest, AnAnalyserLostWhileIdleIsShownAndOpensAgainWhenItIsBack) {
  Rig rig;
  FakeAnalyser& analyser = rig.Analyser(1);
  // A silent analyser behind an open port is how a switched-off box appears.
  analyser.Current().Silent = true; // switched off behind its port
  // One status poll that gets no answer is enough to drop the idle link.
  rig.p.statusTimer.Fire();
  EXPECT_EQ(rig.ctl->LinkFor(1), nullptr);
  EXPECT_EQ(rig.view.state.Status[0].HvStatus, "Lost");
  EXPECT_FALSE(analyser.IsOpen());

  analyser.Current().Silent = false; // switched on again
  // Yes accepts opening the analyser again, and No answers the HV question that follows the
  // opening.
  rig.p.prompts.answers = {PromptAnswer::Yes, PromptAnswer::No}; // open again; the HV question
  rig.p.queue.RunPosted();
  ASSERT_GE(rig.p.prompts.shown.size(), 1u);
  EXPECT_NE(rig.p.prompts.shown[0].text.find("it answered no status request"), std::string::npos);
  ASSERT_NE(rig.ctl->LinkFor(1), nullptr) << ::testing::PrintToString(rig.p.prompts.Texts());
  EXPECT_TRUE(rig.ws().Slot(1).IsOpen);
  EXPECT_EQ(rig.ws().Slot(1).SerialNumber, "200001");
  EXPECT_TRUE(rig.ctl->Start());
}

TEST(ControllerTest, AStrayStatusFrameDoesNotSetTheBatteryTwoAgreeingFramesDo) {
  Rig rig;
  ASSERT_TRUE(rig.ctl->Start());
  rig.ForgetWire(1);
  rig.Analyser(1).Stream(std::string("\xFF\x02\x2C", 3)); // 556: 6.52 V out of line noise
  // The stray frame arrives alone, so it is only one reading and must not set the battery yet.
  rig.Second();
  EXPECT_NE(rig.ws().Slot(1).BatteryVolts, core::BatteryVoltsFromRaw(556));
  // After the forgotten wire, "B" alone shows that the reading was requested again.
  EXPECT_EQ(rig.Wire(1), "B") << "an unconfirmed reading is asked for again";
  rig.Second(); // the analyser's answer (its word 550) disagrees: asked once more
  rig.Second();
  rig.Second();
  // Two agreeing readings of 550 are what finally set the battery volts, and the acquisition keeps
  // running throughout.
  EXPECT_DOUBLE_EQ(rig.ws().Slot(1).BatteryVolts, core::BatteryVoltsFromRaw(550));
  EXPECT_TRUE(rig.ctl->Acquisition().TimerRunning);
}

TEST(ControllerTest, UnattendedStartsBeginTheirAcquisitionOnceStartUpIsOver) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string edition, values;
    bool acquires, secondOpen;
  } cases[] = {
      {"RadNet mode with an acquisition time", {"-RNMODE", "-RNCA", "60"}, "ZELK-II MCA", "", true, false},
      {"RadNet mode without one", {"-RNMODE"}, "ZELK-II MCA", "", false, false},
      {"monitoring edition, AutoStart and AutoConnectMCA2", {}, "KOVA KOPTA", "AutoStart=1\nAutoConnectMCA2=1\n", true,
       true},
      {"monitoring edition without them", {}, "KOVA KOPTA", "", false, false},
      {"AutoStart belongs to the monitoring edition", {}, "ZELK-II MCA", "AutoStart=1\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two ports let AutoConnectMCA2 open a second analyser; the values go into the settings file's
    // [Values] section.
    Rig rig(2, c.args, {}, c.edition, c.values);
    // The Rig constructor has already finished start-up, and still no acquisition runs until the
    // posted work does.
    EXPECT_FALSE(rig.ctl->Acquisition().TimerRunning) << "not before start-up is over";
    EXPECT_EQ(rig.ws().Slot(2).IsOpen, c.secondOpen);
    // The unattended start is posted work, so it only runs here.
    rig.p.queue.RunPosted();
    EXPECT_EQ(rig.ctl->Acquisition().TimerRunning, c.acquires);
    if (c.acquires) {
      EXPECT_NE(rig.Wire(1).find('G'), std::string::npos);
    }
  }
}

TEST(ControllerTest, EachOpenAnalysersDeadTimeFactorAndErrorCountAreShown) {
  Rig rig(2);
  rig.p.prompts.answers = {PromptAnswer::No};
  rig.ctl->OpenSecondAnalyser();
  ASSERT_TRUE(rig.ws().DualMcaMode);
  ASSERT_TRUE(rig.ctl->Start());
  std::string second;
  // Ten frames of three pulses each give the second analyser a factor of 3.
  for (int i = 0; i < 10; ++i)
    second += std::string("\xFF\x31\x00", 3); // three pulses per event: a factor of 3
  rig.Analyser(1).Stream(Events(20, 300));
  // Bytes outside the event frames surround one frame in slot 2's stream; the test expects the
  // error count to rise above zero and to be shown exactly.
  rig.Analyser(2).Stream("\x13\x37\x42" + std::string("\xFF\x10\x05", 3) + "\x55" + second);
  rig.Second();
  const auto& state = rig.view.state;
  EXPECT_EQ(state.SlotOpen, (std::array<bool, 4>{true, true, false, false}));
  // Frames built by Events give a factor of 1.000 for slot 1.
  EXPECT_EQ(state.SlotFactors[0], "1.000");
  EXPECT_EQ(state.SlotFactors[1], "3.000");
  EXPECT_EQ(state.ErrorCounts[0], "0");
  EXPECT_EQ(state.ErrorCounts[1], std::to_string(rig.ws().Slot(2).ErrorCount));
  EXPECT_GT(rig.ws().Slot(2).ErrorCount, 0);
}

// The file is read in binary mode so that comparisons against earlier contents are byte-exact.
std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pairs fill slots from index 0 in the order given, first the energy and then the channel; slots
// past the list stay default.
analysis::TCalibrationSlots Points(std::vector<std::pair<std::string, std::string>> points) {
  analysis::TCalibrationSlots slots;
  for (std::size_t k = 0; k < points.size(); ++k)
    slots[k] = {points[k].first, points[k].second};
  return slots;
}

TEST(ControllerTest, EnergyCalibrationStoresItsPointsOrRefusesAndTheCloseBoxRestoresThem) {
  Rig rig;
  // The detector table's name begins with the analyser's serial number.
  const auto table = rig.ws().Paths.CalFiles / "200001Dets.dat";
  auto start = rig.ctl->OpenEnergyCalibration();
  EXPECT_TRUE(rig.ctl->EnergyCalibrationMode());
  EXPECT_EQ(start.Slots[0].Energy, "32.89");
  EXPECT_EQ(start.Slots[1].Energy, "661.7");
  // A detector with no stored calibration offers its default energies but waits for channels
  // before calibrating.
  EXPECT_FALSE(start.CalibrateAtOnce) << "a fresh detector waits for its channels";

  // Calibrating while acquiring stops the analyser for the change, starts it again, and loses no count.
  ASSERT_TRUE(rig.ctl->Start());
  rig.Analyser(1).Stream(Events(12, 400));
  rig.ForgetWire(1);
  // The points are given out of order, as energy and channel: 139 keV at channel 300, 51 at 100
  // and 94 at 200.
  auto stored = rig.ctl->PerformEnergyCalibration(Points({{"139", "300"}, {"51", "100"}, {"94", "200"}}), true);
  ASSERT_TRUE(stored) << stored.Message();
  // The stored points come back sorted by channel, so 51 keV at channel 100 comes first.
  EXPECT_EQ(stored.Value()[0], (analysis::TCalibrationSlot{"51", "100"})) << "shown in ascending order";
  const std::string wire = rig.Wire(1);
  EXPECT_LT(wire.find('R'), wire.rfind('G')) << wire;
  EXPECT_TRUE(rig.ctl->Acquisition().TimerRunning);
  EXPECT_EQ(core::TotalCounts(rig.ws().Slot(1).Spectrum), 12);
  EXPECT_TRUE(analysis::HasEnergyCalibration(rig.ws().EnergyCalibration));
  EXPECT_FALSE(rig.ws().EnergyCalibration.UseLinear);
  // Channel 200 is one of the points, so it maps to exactly 94 keV.
  EXPECT_NEAR(core::ChannelToKeV(rig.ws().EnergyCalibration, 200), 94, 1e-9);
  const std::string written = FileBytes(table);
  EXPECT_NE(written.find("139"), std::string::npos) << "the detector table holds the points";

  // A calibration that cannot be made: said, and nothing changes, in memory or on disk.
  const auto calibration = rig.ws().EnergyCalibration;
  rig.p.prompts.shown.clear();
  // Two energies at the same channel cannot be calibrated; the message says so and nothing is
  // stored.
  EXPECT_FALSE(rig.ctl->PerformEnergyCalibration(Points({{"100", "500"}, {"200", "500"}}), false));
  ASSERT_FALSE(rig.p.prompts.shown.empty());
  EXPECT_NE(rig.p.prompts.shown.back().text.find("Nothing was stored."), std::string::npos);
  // The table file is byte-identical to what the good calibration wrote.
  EXPECT_EQ(FileBytes(table), written);
  EXPECT_DOUBLE_EQ(core::ChannelToKeV(rig.ws().EnergyCalibration, 200), core::ChannelToKeV(calibration, 200));

  // The close box: No keeps the window; Yes brings back the points of the opening in memory only.
  rig.p.prompts.answers = {PromptAnswer::No};
  // Answering No to the close question keeps the calibration window open.
  EXPECT_FALSE(rig.ctl->CloseEnergyCalibrationBox(stored.Value()));
  EXPECT_TRUE(rig.ctl->EnergyCalibrationMode());
  rig.p.prompts.answers = {PromptAnswer::Yes};
  EXPECT_TRUE(rig.ctl->CloseEnergyCalibrationBox(stored.Value()));
  EXPECT_FALSE(rig.ctl->EnergyCalibrationMode());
  // Yes brings back the opening's state, which had no calibration, while the table file keeps the
  // stored points.
  EXPECT_FALSE(analysis::HasEnergyCalibration(rig.ws().EnergyCalibration));
  EXPECT_EQ(FileBytes(table), written) << "the file keeps what was stored";
  // The settings file still holds the stored points: the highest energy in slot 3 and the lowest
  // channel in slot 1.
  EXPECT_EQ(rig.ws().Ini.ReadString("CurrentEnergyCal", "Energy3", ""), "139");
  EXPECT_EQ(rig.ws().Ini.ReadString("CurrentEnergyCal", "Channel1", ""), "100");
}

TEST(ControllerTest, ASpectrumLoadBringsItsDetectorsShapeCalibration) {
  Rig rig;
  EXPECT_FALSE(rig.ctl->ShapeCalibration().ShapeCalValid);
  const auto& row = rig.ws().Slot(1).Detectors[static_cast<std::size_t>(rig.ws().Slot(1).SelectedDetector)];
  const auto path = analysis::ShapeCalibrationPath(rig.ws().Paths.CalFiles, row);
  ASSERT_TRUE(path);
  // The path comes from the detector row and is known before any file exists.
  EXPECT_EQ(rig.ctl->ShapeCalibrationFile(), *path) << "remembered even before the file exists";
  // Copying the test data file to that path makes it the selected detector's shape calibration,
  // read on the next load.
  std::filesystem::copy_file(std::filesystem::path(ZELK_TEST_DATA_DIR) / "shape" / "golden_3points.ush", *path);

  ASSERT_TRUE(rig.ctl->Start());
  rig.Analyser(1).Stream(Events(5, 700));
  rig.Second();
  ASSERT_TRUE(rig.ctl->Stop());
  const auto file = rig.home.Path() / "one.usf";
  ASSERT_TRUE(rig.ctl->SaveSpectrumTo(1, file));
  // Loading a spectrum of that detector reads the shape file and makes the calibration valid.
  ASSERT_TRUE(rig.ctl->LoadSpectrumFrom(1, file));
  EXPECT_TRUE(rig.ctl->ShapeCalibration().ShapeCalValid);
  // A positive FWHM at channel 1000 shows the copied points were actually read.
  EXPECT_GT(analysis::FwhmAtChannel(rig.ctl->ShapeCalibration(), 1000), 0);

  // A detector without a file keeps the calibration it had.
  std::filesystem::remove(*path);
  // With the file removed, the load keeps the calibration already held instead of clearing it.
  ASSERT_TRUE(rig.ctl->LoadSpectrumFrom(1, file));
  EXPECT_TRUE(rig.ctl->ShapeCalibration().ShapeCalValid);
}

} // namespace
} // namespace zelk::workstation
