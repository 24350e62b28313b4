/*
 * Drives the analyser opening sequences against a FakeAnalyser that records each written byte with
 * its time on a fake clock. The tests check feedback lines, opened ports, prompts, bytes and
 * timing, plus the resulting slot and workstation state. The Opening fixture makes ports 1 and 2
 * silent and garbage, so the analyser set up through fake.box is found on the third port. Env
 * bundles the fake link, prompts, port list and callbacks that OpenAnalyserSlot and
 * OpenSecondAnalyser take. SecondAnalyser adds an already open slot 1 on COM4, and port
 * information, battery warning and alias tests follow.
 */
#include "device/analyser_opening.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "device/analyser_alias.h"
#include "device/detector_table.h"
#include "device/fake_analyser.h"
#include "files/grid_file.h"
#include "support/fakes.h"

namespace zelk::device {
namespace {

namespace fs = std::filesystem;
namespace col = core::detector_column;
using platform::PromptAnswer;
using testing::FakeAnalyser;
using testing::FakeClock;
using testing::FakePacer;
using testing::ScriptedPrompts;

// Each number n becomes a link entry named by ComName(n) on device /dev/fake followed by n, kept
// in the order given.
std::vector<TPortEntry> Ports(std::initializer_list<int> numbers) {
  std::vector<TPortEntry> out;
  for (int n : numbers)
    out.push_back({n, ComName(n), "/dev/fake" + std::to_string(n), TPortSource::Link});
  return out;
}

class Opening : public ::testing::Test {
protected:
  // The folder name holds the process id and test name so different tests never share files. It is
  // emptied first in case an earlier run left it behind.
  void SetUp() override {
    root = fs::temp_directory_path() / ("zelk_opening_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    ws.Edition = *core::EditionFromTitle(core::kDeliverableTitle);
    ws.Paths = core::WorkingPathsUnder(root);
    fs::create_directories(ws.Paths.CalFiles);
    ws.StartingUp = false;
    // Port 1 never answers and port 2 answers with garbage, so neither is taken for an analyser.
    fake.boxes["/dev/fake1"].Silent = true;
    fake.boxes["/dev/fake2"].Garbage = true;
    ctx.Debug = [&](const std::string& line) { debug.push_back(line); };
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The callbacks capture the fixture by reference, so an environment must not outlive its test.
  // ChoosePort and ChooseDetector start empty, and tests that need them assign their own.
  TOpenAnalyserEnv Env() {
    return {.Link = ctx,
            .Prompts = prompts,
            .Ports = Ports({1, 2, 3}),
            .Feedback = [&](const std::string& line) { feedback.push_back(line); },
            .Debug = [&](const std::string& line) { debug.push_back(line); },
            .Beep = [&] { ++beeps; },
            .ChoosePort = {},
            .ChooseDetector = {},
            .Selection = &selection};
  }

  // A detector file whose row 1 is selected: input 1, HV 850 V (NTEV 1000), coarse 2, fine 200, shaping 3,
  // threshold 30 mV, 2048 channels.
  void WriteDetectorFile(const std::string& serial) {
    // Row 0 is a NaI entry at 700 V whose SelectedRow cell of 1 points at row 1, the HPGe row the
    // settings are taken from.
    files::TextTable table(core::kDetectorColumnCount, 2);
    table.SetCell(col::kDetector, 0, "NaI 3x3");
    table.SetCell(col::kSerialNumber, 0, "N1");
    table.SetCell(col::kSelectedRow, 0, "1");
    table.SetCell(col::kHighVoltage, 0, "700");
    const struct {
      int column;
      const char* text;
    } cells[] = {{col::kDetector, "HPGe"},   {col::kSerialNumber, "G7"},         {col::kInputPolarity, "1"},
                 {col::kHighVoltage, "850"}, {col::kNotToExceedVoltage, "1000"}, {col::kCoarseGain, "2"},
                 {col::kFineGain, "200"},    {col::kShapingTime, "3"},           {col::kThreshold, "30"},
                 {col::kAdcChannels, "1"}};
    for (const auto& c : cells)
      table.SetCell(c.column, 1, c.text);
    // The path is built from CalFiles and the serial, the same way the opening sequence looks it
    // up once the analyser has sent its serial number.
    ASSERT_TRUE(files::WriteGridFile(DetectorTablePath(ws.Paths.CalFiles, serial), table));
  }

  // The bytes written from the first `from` byte on, each with its time after that byte: "49@0 31@100".
  std::string TimelineFrom(char from) const {
    // Bytes before the first occurrence of from are skipped, and times are measured from that
    // byte; if it was never written, the result is empty.
    std::string out;
    long long start = -1;
    for (const auto& w : fake.written) {
      if (start < 0 && w.byte != static_cast<unsigned char>(from))
        continue;
      if (start < 0)
        start = w.atMs;
      if (!out.empty())
        out += ' ';
      out += FakeAnalyser::Hex(std::string(1, static_cast<char>(w.byte))) + "@" + std::to_string(w.atMs - start);
    }
    return out;
  }
  // Searches everything written, not only what follows a given byte.
  bool Wrote(char byte) const { return fake.WrittenBytes().find(byte) != std::string::npos; }

  fs::path root;
  core::TWorkstation ws;
  FakeClock clock;
  // clock comes before pacer and fake, which take it, and ctx is built last from fake, pacer,
  // clock and busy.
  FakePacer pacer{clock};
  FakeAnalyser fake{clock};
  platform::BusyFlag busy;
  TLinkContext ctx{fake, pacer, clock, busy};
  ScriptedPrompts prompts;
  TDetectorSelectionState selection;
  std::vector<std::string> feedback;
  std::vector<std::string> debug;
  int beeps = 0;
};

// ---------------------------------------------------------------------------------------------
// "Open MCA #n..."

TEST_F(Opening, SlotThreeFoundOnTheThirdPortIsSetUpFromItsDetectorRow) {
  // Four-analyser mode is combined with offline mode: finding the analyser ends offline mode. No
  // HV unit is asked, so the reported unit stays 2000 despite the box's 5000.
  ws.Settings.Options.QuadMode = true;
  ws.Settings.Options.OfflineMode = true;
  fake.box.Serial = "212345";
  fake.box.HvUnit = 5000; // not asked in four-analyser mode
  { std::ofstream(AliasFilePath(root, "212345"), std::ios::binary) << "Roof\r\nolder\r\n"; }
  // Only the first line of the alias file, Roof, becomes the alias.
  WriteDetectorFile("212345");

  // The status poll that a timer would start in the middle of the sequence.
  std::vector<std::string> pollsDuring;
  auto env = Env();
  // Every feedback line triggers a status poll, and each must be refused with kBusyMessage, so the
  // busy flag is held from the first line to the last.
  env.Feedback = [&](const std::string& line) {
    feedback.push_back(line);
    auto poll = PollStatus(ctx, 3);
    pollsDuring.push_back(poll ? "polled" : poll.Message());
  };
  bool selectionShown = false;
  // The selection window sees the serial already read, row 1 selected from the file and
  // NoHvOnSelection set. A poll during it is refused too.
  env.ChooseDetector = [&](core::TMcaSlot& slot) {
    selectionShown = true;
    EXPECT_EQ(slot.SerialNumber, "212345");
    EXPECT_EQ(slot.SelectedDetector, 1);
    EXPECT_TRUE(selection.NoHvOnSelection);
    EXPECT_EQ(PollStatus(ctx, 3).Message(), kBusyMessage);
    return true;
  };
  // The single Yes answers the HV question.
  prompts.answers = {PromptAnswer::Yes};

  auto out = OpenAnalyserSlot(ws, 3, env);
  ASSERT_TRUE(out) << out.Message();
  const TOpenSlotOutcome& o = out.Value();
  EXPECT_TRUE(selectionShown);

  const std::vector<std::string> expectedFeedback = {"Loading Application Settings",
                                                     "Looking for ZELK-II #3 on COM1",
                                                     "Looking for ZELK-II #3 on COM2",
                                                     "Looking for ZELK-II #3 on COM3",
                                                     "Reading Battery Voltage",
                                                     "Reading ZELK-II #3 Serial Number",
                                                     "Reading ZELK-II #212345 Firmware Revision",
                                                     "Obtaining Detector Information",
                                                     "Setting Input and Polarity",
                                                     "Setting Shaping Time",
                                                     "Setting Coarse Gain",
                                                     "Setting Fine Gain",
                                                     "Setting Threshold",
                                                     "Setting High Voltage"};
  // Probing reports each port in turn. The serial-number line names the slot, and the firmware
  // line names the serial number just read.
  EXPECT_EQ(feedback, expectedFeedback);
  EXPECT_EQ(pollsDuring, std::vector<std::string>(expectedFeedback.size(), std::string(kBusyMessage)));
  EXPECT_EQ(fake.opened, (std::vector<std::string>{"/dev/fake1", "/dev/fake2", "/dev/fake3"}));

  // ADC resolution of the confirmed row (2048: "M" "2", "X" "4"), then input 1, shaping 3, coarse 2, fine 200,
  // threshold 30 (offset 60), each after 5 x 50 + 100 ms, then HV 850 V after Yes.
  EXPECT_EQ(TimelineFrom('M'), "4D@0 32@500 58@1000 34@1005 "
                               "49@1355 31@1455 "
                               "53@2105 33@2205 "
                               "43@2755 32@2855 "
                               "46@3505 C8@3605 "
                               "54@4055 03@4155 C0@4255 78@4355 "
                               "56@5455 6C@6515 CC@6615");
  EXPECT_FALSE(Wrote('%')); // no polarity or HV unit query in four-analyser mode

  // The outcome names COM3 and builds its captions from serial and alias; OfflineEnded reports
  // that offline mode was left.
  EXPECT_TRUE(o.Opened);
  EXPECT_FALSE(o.EndProgram);
  EXPECT_TRUE(o.OfflineQuestion.empty());
  EXPECT_EQ(o.Port, "COM3");
  EXPECT_EQ(o.SerialNumber, "212345");
  EXPECT_EQ(o.Alias, "Roof");
  EXPECT_EQ(o.ChartTitle, "MCA 3: Roof");
  EXPECT_EQ(o.WelcomeCaption, "ZELK-II #212345 (Roof) ");
  EXPECT_EQ(o.FirmwareVersion, "1.08");
  EXPECT_EQ(o.HvUnit, 2000);
  EXPECT_TRUE(o.OfflineEnded);
  EXPECT_FALSE(ws.Offline());
  EXPECT_EQ(o.Hv.Question, "ZELK-II # 212345 (Roof)  Found on COM 3.\nEnable High Voltage to 850 volts?");
  EXPECT_TRUE(o.Hv.On);
  EXPECT_EQ(o.Hv.Status, "On");
  EXPECT_EQ(o.Hv.StatusText, "850 V");
  EXPECT_EQ(o.Hv.MenuCaption, "Disable High &Voltage");
  EXPECT_TRUE(o.Hv.RampDue);
  EXPECT_EQ(o.Hv.RampToText, "850");

  // The battery raw of 550 and the row's threshold, coarse gain and ADC code are stored. Code 1
  // gives 2048 channels, and 850 V becomes the operating HV with HV enabled for the workstation.
  const core::TMcaSlot& slot = ws.Slot(3);
  EXPECT_TRUE(slot.IsOpen);
  EXPECT_EQ(slot.BatteryRaw, 550);
  EXPECT_EQ(slot.Settings.ThresholdMv, 30);
  EXPECT_EQ(slot.Settings.CoarseGainCode, 2);
  EXPECT_EQ(slot.Settings.AdcChannelsCode, 1);
  EXPECT_EQ(slot.Spectrum.ChannelCount, 2048);
  EXPECT_EQ(slot.OperatingHv, 850);
  EXPECT_TRUE(ws.HvEnabled);
  EXPECT_FALSE(ws.Slot(1).IsOpen);

  // Once the opening has ended, the poll reaches the analyser again.
  auto poll = PollStatus(ctx, 3);
  ASSERT_TRUE(poll) << poll.Message();
  EXPECT_TRUE(poll.Value().HasWord);
}

// Slot 1 already holds COM1, so the box there is never opened. The search starts at COM2
// (garbage), finds the analyser on COM3, and No declines the HV question.
TEST_F(Opening, PortsOfOtherOpenSlotsAreNotProbed) {
  fake.boxes["/dev/fake1"] = {}; // slot 1's analyser would answer
  ws.Slot(1).IsOpen = true;
  ws.Slot(1).Port = "COM1";
  prompts.answers = {PromptAnswer::No};
  auto env = Env();
  auto out = OpenAnalyserSlot(ws, 4, env);
  ASSERT_TRUE(out) << out.Message();
  EXPECT_EQ(out.Value().Port, "COM3");
  EXPECT_EQ(fake.opened, (std::vector<std::string>{"/dev/fake2", "/dev/fake3"}));
}

TEST_F(Opening, NoAnalyserAnsweringLeavesTheSlotClosed) {
  const struct {
    const char* name;
    std::vector<TPortEntry> ports;
  } cases[] = {
      {"silent and garbage ports", Ports({1, 2})},
      {"an analyser on COM200 is beyond the search", Ports({1, 200})},
  };
  // The slot is marked open before each case. The failed search must leave it closed, the port
  // closed, one beep, and the not-found message as both result and last feedback line, with no
  // prompt. COM200 is listed but never probed.
  for (const auto& c : cases) {
    feedback.clear();
    beeps = 0;
    ws.Slot(2).IsOpen = true; // opened before: the search closes its former port
    auto env = Env();
    env.Ports = c.ports;
    auto out = OpenAnalyserSlot(ws, 2, env);
    EXPECT_FALSE(out) << c.name;
    EXPECT_EQ(out.Message(), "ZELK-II #2 not found") << c.name;
    ASSERT_FALSE(feedback.empty());
    EXPECT_EQ(feedback.back(), "ZELK-II #2 not found") << c.name;
    EXPECT_EQ(beeps, 1) << c.name;
    EXPECT_FALSE(ws.Slot(2).IsOpen) << c.name;
    EXPECT_FALSE(fake.IsOpen()) << c.name;
    EXPECT_TRUE(prompts.shown.empty()) << c.name;
  }
}

// Leaving B unanswered means no status word arrives. Yes keeps offline mode and clears
// SpecifyCOMPort in both the settings and the ini; No ends the program and leaves the option set.
TEST_F(Opening, NoStatusWordAsksAboutOfflineModeAndNeverReadsTheSerialNumber) {
  const struct {
    PromptAnswer answer;
    bool endProgram;
    bool specifyCleared;
  } cases[] = {
      {PromptAnswer::Yes, false, true},
      {PromptAnswer::No, true, false},
  };
  for (const auto& c : cases) {
    core::TWorkstation fresh;
    fresh.Paths = ws.Paths;
    fresh.StartingUp = false;
    fresh.Settings.Options.OfflineMode = true;
    fresh.Settings.Values.SpecifyCOMPort = true;
    fake.written.clear();
    prompts.shown.clear();
    prompts.answers = {c.answer};
    fake.box.Unanswered = "B";
    auto env = Env();
    auto out = OpenAnalyserSlot(fresh, 2, env);
    ASSERT_TRUE(out) << out.Message();
    const TOpenSlotOutcome& o = out.Value();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "ZELK-II #2 Not Found.  Open in Offline Mode?");
    EXPECT_EQ(prompts.shown[0].title, "No Communication");
    EXPECT_EQ(o.OfflineQuestion, prompts.shown[0].text);
    EXPECT_FALSE(o.Opened);
    EXPECT_EQ(o.EndProgram, c.endProgram);
    EXPECT_EQ(o.SpecifyComPortCleared, c.specifyCleared);
    EXPECT_EQ(fresh.Settings.Values.SpecifyCOMPort, !c.specifyCleared);
    EXPECT_EQ(fresh.Ini.ReadBool("Values", "SpecifyCOMPort", true), !c.specifyCleared);
    // The slot stays closed and offline mode stays: nothing more is asked of the port.
    EXPECT_FALSE(fresh.Slot(2).IsOpen);
    EXPECT_TRUE(fresh.Offline());
    EXPECT_FALSE(fake.IsOpen());
    const std::string bytes = fake.WrittenBytes();
    EXPECT_EQ(bytes.substr(bytes.rfind('U') + 1), "B"); // 21 reads of 50 ms, then nothing
    EXPECT_EQ(feedback.back(), "ZELK-II #2 not found");
  }
}

// Both cases fail after the analyser was found on COM3. With @ unanswered and a 2 s reply limit,
// the serial number times out; with writes failing after the tenth byte, the first setting cannot
// be sent. Either way the slot, port and busy flag are released, offline mode stays, and nothing
// is asked.
TEST_F(Opening, FailureAfterTheAnalyserAnsweredLeavesTheSlotClosedAndOffline) {
  const struct {
    const char* name;
    const char* unanswered;
    int failWritesAfter;
    const char* message;
  } cases[] = {
      {"serial number never sent", "@", -1, "The analyser did not send its serial number within 2 seconds."},
      // R U B N @ f % 2 2, then the first setting's digit cannot be written
      {"write error in the settings", "", 10, "Write error on /dev/fake3"},
  };
  for (const auto& c : cases) {
    ws.Settings.Options.OfflineMode = true;
    fake.written.clear();
    fake.box.Unanswered = c.unanswered;
    fake.failWritesAfter = c.failWritesAfter;
    ctx.ReplyTimeLimitMs = 2000;
    auto env = Env();
    env.Ports = Ports({3});
    env.ChooseDetector = [](core::TMcaSlot&) { return false; };
    auto out = OpenAnalyserSlot(ws, 2, env);
    EXPECT_FALSE(out) << c.name;
    EXPECT_EQ(out.Message(), c.message) << c.name;
    EXPECT_FALSE(ws.Slot(2).IsOpen) << c.name;
    EXPECT_TRUE(ws.Offline()) << c.name;
    EXPECT_FALSE(fake.IsOpen()) << c.name;
    EXPECT_FALSE(busy.Busy()) << c.name;
    EXPECT_TRUE(prompts.shown.empty()) << c.name;
  }
}

// No detector file exists for serial 200001, so the generic detector applies at 600 V. Yes sends
// and enables HV, No or a closed window leave it off, and Abort ends the program with the HV texts
// empty.
TEST_F(Opening, AnswersToTheHvQuestionWithTheGenericDetector) {
  const struct {
    PromptAnswer answer;
    bool hvSent;
    bool endProgram;
    const char* status;
    const char* statusText;
    const char* menu;
  } cases[] = {
      {PromptAnswer::Yes, true, false, "On", "600 V", "Disable High &Voltage"},
      {PromptAnswer::No, false, false, "Off", "0 V", "Enable High &Voltage"},
      {PromptAnswer::Closed, false, false, "Off", "0 V", "Enable High &Voltage"},
      {PromptAnswer::Abort, false, true, "", "", ""},
  };
  for (const auto& c : cases) {
    core::TWorkstation fresh;
    fresh.Paths = ws.Paths;
    fresh.StartingUp = false;
    fresh.HvEnabled = true;
    fake.written.clear();
    // Closing the fake between cases makes each run open its port afresh.
    fake.Close();
    prompts.answers = {c.answer};
    auto env = Env();
    env.ChooseDetector = [](core::TMcaSlot&) { return false; }; // Cancel: the sequence goes on
    auto out = OpenAnalyserSlot(fresh, 4, env);                 // no detector file: the generic detector
    ASSERT_TRUE(out) << out.Message();
    const TOpenSlotOutcome& o = out.Value();
    EXPECT_EQ(o.Hv.Question, "ZELK-II # 200001 Found on COM 3.\nEnable High Voltage to 600 volts?");
    EXPECT_TRUE(o.Opened);
    EXPECT_EQ(o.EndProgram, c.endProgram);
    EXPECT_EQ(o.Hv.On, c.hvSent);
    EXPECT_EQ(o.Hv.Status, c.status);
    EXPECT_EQ(o.Hv.StatusText, c.statusText);
    EXPECT_EQ(o.Hv.MenuCaption, c.menu);
    EXPECT_EQ(o.Hv.RampDue, c.hvSent);
    EXPECT_EQ(fresh.Slot(4).OperatingHv, c.hvSent ? 600 : 0);
    // Input 0, shaping 2, coarse 0, fine 128, threshold 50 (offset 100); no ADC command without a confirmation.
    const std::string bytes = fake.WrittenHex();
    const std::string expected = "49 30 53 32 43 30 46 80 54 06 40 C8";
    ASSERT_NE(bytes.find(expected), std::string::npos) << bytes;
    // The HV bytes appear only after a Yes, directly after the threshold bytes.
    EXPECT_EQ(bytes.substr(bytes.find(expected) + expected.size()), c.hvSent ? " 56 4C CC" : "");
    EXPECT_FALSE(Wrote('M'));
    if (!c.endProgram) {
      EXPECT_EQ(fresh.HvEnabled, c.hvSent);
    }
  }
}

// While the guard lives, the busy flag is set and the opening is refused; the flag is released at
// the end of the inner block. An acquiring slot is refused with its own message, and neither
// refusal opens a port.
TEST_F(Opening, RefusedWhileTheSlotIsBusyOrAcquiring) {
  auto env = Env();
  {
    platform::BusyGuard running(busy);
    EXPECT_EQ(OpenAnalyserSlot(ws, 2, env).Message(), kBusyMessage);
  }
  ws.Slot(2).Acquiring = true;
  EXPECT_EQ(OpenAnalyserSlot(ws, 2, env).Message(), "Cannot open MCA #2 while it is acquiring.");
  EXPECT_TRUE(fake.opened.empty());
}

// ---------------------------------------------------------------------------------------------
// "Open Second MCA..."

class SecondAnalyser : public Opening {
protected:
  // Slot 1 is open on COM4, so that port is excluded. The second box reports a negative supply and
  // a 3000 V HV unit, both read on this path.
  void SetUp() override {
    Opening::SetUp();
    ws.Slot(1).IsOpen = true;
    ws.Slot(1).Port = "COM4";
    fake.box.Serial = "200777";
    fake.box.NegativeSupply = true;
    fake.box.HvUnit = 3000;
  }
};

// The list order 1, 2, 4, 3 shows COM4 skipped rather than reached last. Dual mode is already on
// when the selection window shows, and slot 2 polls are refused then.
TEST_F(SecondAnalyser, FoundSetUpAndTheHvSent) {
  fake.boxes["/dev/fake4"] = {}; // slot 1's analyser: never probed
  WriteDetectorFile("200777");
  auto env = Env();
  env.Ports = Ports({1, 2, 4, 3});
  env.ChooseDetector = [&](core::TMcaSlot& slot) {
    EXPECT_TRUE(ws.DualMcaMode); // the add window puts new detectors into slot 2's table
    EXPECT_EQ(slot.SerialNumber, "200777");
    EXPECT_EQ(PollStatus(ctx, 2).Message(), kBusyMessage);
    return true;
  };
  prompts.answers = {PromptAnswer::Yes};
  auto out = OpenSecondAnalyser(ws, env);
  ASSERT_TRUE(out) << out.Message();
  const TSecondAnalyserOutcome& o = out.Value();

  EXPECT_EQ(fake.opened, (std::vector<std::string>{"/dev/fake1", "/dev/fake2", "/dev/fake3"}));
  EXPECT_TRUE(o.Opened);
  EXPECT_TRUE(o.DualMcaMode);
  EXPECT_TRUE(ws.DualMcaMode);
  EXPECT_EQ(o.Port, "COM3");
  // The N suffix and NegativeHv both come from the negative supply. The power text 6.45 matches
  // raw 550 at 12 V per 1024 (6.445).
  EXPECT_EQ(o.StatusSerialText, "200777N");
  EXPECT_EQ(o.BatteryRaw, 550);
  EXPECT_TRUE(o.BatteryShown);
  EXPECT_EQ(o.PowerText, "6.45");
  EXPECT_TRUE(o.NegativeHv);
  EXPECT_EQ(o.HvUnit, 3000);
  EXPECT_EQ(o.HvUnitText, "3000");
  EXPECT_EQ(o.Hv.Question, "ZELK-II # 200777 Found on COM 3.\nEnable High Voltage to 850 volts?");
  EXPECT_EQ(o.Hv.Status, "On");
  EXPECT_EQ(o.Hv.StatusText, "850 V");
  // ADC, then a pause, input, two pauses, shaping, and a pause before each of coarse, fine and threshold;
  // HV 850 V in slot 2's own unit of 3000 V (code 4642).
  EXPECT_EQ(TimelineFrom('M'), "4D@0 32@500 58@1000 34@1005 "
                               "49@1355 31@1455 "
                               "53@2455 33@2555 "
                               "43@3105 32@3205 "
                               "46@3855 C8@3955 "
                               "54@4405 03@4505 C0@4605 78@4705 "
                               "56@5805 48@6865 88@6965");
  const core::TMcaSlot& slot = ws.Slot(2);
  EXPECT_TRUE(slot.IsOpen);
  EXPECT_EQ(slot.SerialNumber, "200777");
  EXPECT_EQ(slot.Settings.HvUnit, 3000);
  EXPECT_EQ(slot.OperatingHv, 850);
  EXPECT_FALSE(ws.HvEnabled); // the menu entry belongs to the first analyser
  EXPECT_TRUE(o.Hv.MenuCaption.empty());
}

// Offline mode is refused first, then an acquiring first analyser. No port is opened and dual mode
// stays off.
TEST_F(SecondAnalyser, Refusals) {
  auto env = Env();
  ws.Settings.Options.OfflineMode = true;
  EXPECT_EQ(OpenSecondAnalyser(ws, env).Message(), "Cannot open port to second MCA while offline.");
  ws.Settings.Options.OfflineMode = false;
  ws.Slot(1).Acquiring = true;
  EXPECT_EQ(OpenSecondAnalyser(ws, env).Message(), "Cannot open port to second MCA while acquiring.");
  EXPECT_TRUE(fake.opened.empty());
  EXPECT_FALSE(ws.DualMcaMode);
}

TEST_F(SecondAnalyser, NotFoundOrThePortChosen) {
  const struct {
    const char* name;
    bool specify;
    std::optional<std::string> chosen;
    std::vector<TPortEntry> ports;
    std::vector<std::string> opened;
    bool found;
  } cases[] = {
      {"silent and garbage", false, {}, Ports({1, 2}), {"/dev/fake1", "/dev/fake2"}, false},
      {"COM100 is beyond the search", false, {}, Ports({100}), {}, false},
      {"the port dialog cancelled", true, std::nullopt, Ports({1, 2, 3}), {}, false},
      {"the port chosen", true, "COM3", Ports({1, 2, 3}), {"/dev/fake3"}, true},
  };
  // Without SpecifyCOMPort2 the ports are searched, and COM100 lies outside the search. With it,
  // ChoosePort decides, and a cancelled choice opens nothing. Not-found cases beep once and leave
  // slot 2 closed and dual mode off; the chosen port with No opens with HV off.
  for (const auto& c : cases) {
    fake.opened.clear();
    fake.Close();
    beeps = 0;
    ws.Settings.Values.SpecifyCOMPort2 = c.specify;
    prompts.answers = {PromptAnswer::No};
    auto env = Env();
    env.Ports = c.ports;
    env.ChoosePort = [&] { return c.chosen; };
    auto out = OpenSecondAnalyser(ws, env);
    EXPECT_EQ(bool(out), c.found) << c.name;
    EXPECT_EQ(fake.opened, c.opened) << c.name;
    if (!c.found) {
      EXPECT_EQ(out.Message(), "ZELK-II Not Found.") << c.name;
      EXPECT_EQ(beeps, 1) << c.name;
      EXPECT_FALSE(ws.Slot(2).IsOpen) << c.name;
      EXPECT_FALSE(ws.DualMcaMode) << c.name;
    } else {
      EXPECT_EQ(out.Value().Hv.Status, "Off") << c.name;
      EXPECT_EQ(out.Value().Hv.StatusText, "0 V") << c.name;
      EXPECT_TRUE(ws.DualMcaMode) << c.name;
    }
  }
}

TEST_F(SecondAnalyser, CancelOrAbortClosesSlotTwo) {
  const struct {
    const char* name;
    bool confirm;
    std::deque<PromptAnswer> answers;
    bool cancelled;
    bool aborted;
    bool settingsSent;
  } cases[] = {
      {"Cancel in the selection window", false, {}, true, false, false},
      {"Abort to the HV question", true, {PromptAnswer::Abort}, false, true, true},
  };
  for (const auto& c : cases) {
    fake.written.clear();
    ws.DualMcaMode = false;
    prompts.shown.clear();
    prompts.answers = c.answers;
    auto env = Env();
    env.ChooseDetector = [&](core::TMcaSlot&) { return c.confirm; };
    auto out = OpenSecondAnalyser(ws, env);
    ASSERT_TRUE(out) << c.name << ": " << out.Message();
    EXPECT_EQ(out.Value().Cancelled, c.cancelled) << c.name;
    EXPECT_EQ(out.Value().Aborted, c.aborted) << c.name;
    EXPECT_FALSE(out.Value().Opened) << c.name;
    EXPECT_FALSE(ws.DualMcaMode) << c.name;
    EXPECT_FALSE(ws.Slot(2).IsOpen) << c.name;
    EXPECT_FALSE(fake.IsOpen()) << c.name;
    EXPECT_EQ(Wrote('I'), c.settingsSent) << c.name;
    EXPECT_EQ(prompts.shown.size(), c.answers.size()) << c.name;
    EXPECT_FALSE(Wrote('V')) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(PortInformation, Texts) {
  // Offline mode overrides everything. Online, the second analyser's text says Offline until slot
  // 2 is open, and the port number is printed after a space, as in COM 17.
  core::TWorkstation ws;
  ws.Settings.Options.OfflineMode = true;
  EXPECT_EQ(PortInformationText(ws, false), "ZELK-II is currently Offline");
  EXPECT_EQ(PortInformationText(ws, true), "2nd ZELK-II is currently Offline");
  ws.Settings.Options.OfflineMode = false;
  const auto open = [&](int n, const char* port, const char* serial) {
    ws.Slot(n).IsOpen = true;
    ws.Slot(n).Port = port;
    ws.Slot(n).SerialNumber = serial;
  };
  open(1, "COM3", "200001");
  EXPECT_EQ(PortInformationText(ws, false), "ZELK-II #200001 is currently using COM 3");
  EXPECT_EQ(PortInformationText(ws, true), "2nd ZELK-II is currently Offline"); // no second analyser
  open(2, "COM17", "200002");
  EXPECT_EQ(PortInformationText(ws, true), "2nd ZELK-II #200002 is currently using COM 17");
}

TEST(BatteryWarningField, ByVoltageAndState) {
  // A warning needs an open slot 1 outside start-up and offline mode. Below 6.30 V gives low,
  // below 6.0 V gives critical, and 0 V counts as no reading yet, so it gives no warning.
  const TBatteryWarning low{"Batt. Voltage Low", TBatteryColour::Yellow};
  const TBatteryWarning critical{"Batt. Voltage Critical!  FAILURE IMMINENT!", TBatteryColour::Red};
  const struct {
    double volts;
    bool startingUp;
    bool offline;
    TBatteryWarning expected;
  } cases[] = {
      {6.29, false, false, low}, {6.0, false, false, low}, {5.99, false, false, critical},
      {6.30, false, false, {}},  {7.2, false, false, {}},  {0, false, false, {}}, // no reading yet
      {5.5, true, false, {}},    {5.5, false, true, {}},
  };
  for (const auto& c : cases) {
    core::TWorkstation ws;
    ws.StartingUp = c.startingUp;
    ws.Settings.Options.OfflineMode = c.offline;
    ws.Slot(1).IsOpen = true;
    ws.Slot(1).BatteryVolts = c.volts;
    EXPECT_EQ(BatteryWarning(ws), c.expected)
        << c.volts << " V, starting " << c.startingUp << ", offline " << c.offline;
  }
}

TEST_F(Opening, SetAliasRefusalsAndTheOneLineFile) {
  // Without an open slot the refusal comes before the entry window is shown. A window not
  // confirmed, a blank alias, slashes, backslashes and control characters are each refused,
  // leaving the old alias and writing no file.
  core::TMcaSlot& slot = ws.Slot(3);
  slot.SerialNumber = "200001";
  slot.Alias = "Old";
  int windows = 0;
  std::optional<std::string> typed;
  std::string prompt, current;
  // The window stub records its prompt and current value, and returns whatever typed holds at the
  // time of the call.
  const auto enter = [&](const std::string& p, const std::string& c) {
    ++windows;
    prompt = p;
    current = c;
    return typed;
  };
  EXPECT_EQ(SetAlias(ws, 3, enter).Message(), "An ZELK-II must be connected to MCA #3 in order to assign it an alias.");
  EXPECT_EQ(windows, 0);

  slot.IsOpen = true;
  const struct {
    std::optional<std::string> typed;
    std::string_view message;
  } refusals[] = {
      {std::nullopt, kAliasNotOkMessage}, {"", kAliasBlankMessage},           {"a/b", kAliasCharactersMessage},
      {"a\\b", kAliasCharactersMessage},  {"tab\t", kAliasCharactersMessage}, {"line\r\n", kAliasCharactersMessage},
  };
  for (const auto& r : refusals) {
    typed = r.typed;
    EXPECT_EQ(SetAlias(ws, 3, enter).Message(), r.message) << r.typed.value_or("(not OK)");
    EXPECT_EQ(slot.Alias, "Old");
    EXPECT_FALSE(fs::exists(AliasFilePath(root, "200001")));
  }
  EXPECT_EQ(prompt, "Enter alias to be used for ZELK-II #200001, currently on MCA #3.");
  EXPECT_EQ(current, "Old");

  { std::ofstream(AliasFilePath(root, "200001"), std::ios::binary) << "Old\r\nsecond line\r\n"; }
  // The existing two-line file is replaced by one line holding the new alias and CR LF.
  typed = "Cellar";
  auto set = SetAlias(ws, 3, enter);
  ASSERT_TRUE(set) << set.Message();
  EXPECT_EQ(set.Value().Confirmation, "Alias for ZELK-II #200001, currently MCA #3, set to Cellar");
  EXPECT_EQ(set.Value().ChartTitle, "MCA 3: Cellar");
  EXPECT_EQ(slot.Alias, "Cellar");
  std::ifstream in(AliasFilePath(root, "200001"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Cellar\r\n");
  // Written through a temporary that was renamed: nothing else is left beside it.
  std::vector<std::string> names;
  // Only the alias file remains in the root folder, so no temporary copy is left.
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_regular_file())
      names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"200001_Alias.txt"});
}

} // namespace
} // namespace zelk::device
