/*
 * Checks how analyser ports are catalogued, searched and brought up at start-up, and how detector
 * tables and alias files are read and written. TempFolder gives each test its own folder on disk.
 * Search and FirstAnalyser join a FakeClock, a FakePacer, a FakeAnalyser and a BusyFlag into one
 * TLinkContext, so every pause and every byte sent happens on the fake clock. Expected byte
 * sequences and their times are therefore exact. FirstAnalyser builds on TempFolder, so detector
 * and alias files for the found serial can be placed under the same root before start-up.
 */
#include "device/analyser_discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "device/analyser_alias.h"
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

// A fresh folder per test; TearDown removes it again.
class TempFolder : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep two processes, or two tests, apart. The removal first
    // clears anything left by an earlier run that had the same id and name.
    root = fs::temp_directory_path() / ("zelk_device_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root, ec);
  }
  fs::path Touch(const std::string& name) {
    const fs::path p = root / name;
    // Writing "" still creates or truncates the file, so the returned path exists and can be
    // listed as a device.
    std::ofstream(p) << "";
    return p;
  }
  void WriteText(const fs::path& p, std::string_view text) {
    // Binary mode writes "\r\n" exactly as given, which the alias tests read back byte for byte.
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  fs::path root;
};

// ---------------------------------------------------------------------------------------------
// Port catalogue

TEST(PortNames, ComNumbers) {
  // Accepted names are a COM prefix in any letter case followed by 1 to 9999. Zero, a missing or
  // non-digit number, five digits, a sign, another prefix or a device path give no number.
  const struct {
    const char* name;
    std::optional<int> number;
  } cases[] = {
      {"COM3", 3},
      {"com12", 12},
      {"Com399", 399},
      {"COM9999", 9999},
      {"COM0", std::nullopt},
      {"COM", std::nullopt},
      {"COMX", std::nullopt},
      {"COM10000", std::nullopt},
      {"LPT1", std::nullopt},
      {"COM-1", std::nullopt},
      {"/dev/ttyS0", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ComNumberFromName(c.name), c.number) << c.name;
  EXPECT_EQ(ComName(7), "COM7");
}

// A port number comes from a link in root/ports first, then from the [Ports] settings, then from
// the system list. A later source never takes a number or a device already held by an earlier one.
TEST_F(TempFolder, CatalogueTakesLinksThenSettingsThenSystemPorts) {
  const fs::path devA = Touch("ttyA"), devB = Touch("ttyB"), devC = Touch("ttyC"), devD = Touch("ttyD");
  fs::create_directories(root / "ports");
  fs::create_symlink(devA, root / "ports" / "COM3");
  // A dangling link and a link whose name is not COMn are both left out of the catalogue.
  fs::create_symlink(root / "gone", root / "ports" / "COM4"); // dangling: the simulator has ended
  fs::create_symlink(devD, root / "ports" / "notaport");
  const core::TIniFile ini = core::TIniFile::Parse("[Ports]\r\nCOM5=" + devB.string() + "\r\nCOM3=" + devC.string() +
                                                   "\r\nCOM6=" + (root / "missing").string() + "\r\n");
  // The system lists ttyA again (through another spelling), ttyC, ttyD and a device that is gone.
  const std::vector<fs::path> system = {root / "." / "ttyA", devC, root / "nothing", devD};

  const auto catalogue = BuildPortCatalogue(root, ini, system);
  // The list is ordered by number. The link entry keeps the link's own path as its device, not the
  // target. Settings COM3 loses to the link COM3, and COM6 points nowhere, so both are dropped.
  // The system devices left over, ttyC and ttyD, take the lowest free numbers, 1 and 2. The
  // system's "./ttyA" is the link's target, so it is skipped.
  const std::vector<TPortEntry> expected = {
      {1, "COM1", devC, TPortSource::System},
      {2, "COM2", devD, TPortSource::System},
      {3, "COM3", root / "ports" / "COM3", TPortSource::Link},
      {5, "COM5", devB, TPortSource::Settings},
  };
  EXPECT_EQ(catalogue, expected);

  // COM2 and COM3 are the entries numbered from 2 to 4, since there is no COM4.
  EXPECT_EQ(PortsInRange(catalogue, 2, 4).size(), 2u);
  ASSERT_TRUE(ResolvePort(catalogue, "com5"));
  EXPECT_EQ(ResolvePort(catalogue, "com5")->Device, devB);
  // The dangling COM4 never entered the catalogue, so its name resolves to nothing.
  EXPECT_FALSE(ResolvePort(catalogue, "COM4"));
  // A device path is matched against the link targets too: ttyA resolves to the link entry
  // numbered 3.
  ASSERT_TRUE(ResolvePort(catalogue, devA.string()));
  EXPECT_EQ(ResolvePort(catalogue, devA.string())->Number, 3); // the link's device
  // An existing device outside the catalogue still resolves, as a Direct entry numbered 0. A path
  // that does not exist does not resolve.
  const auto direct = ResolvePort(catalogue, Touch("ttyE").string());
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->Number, 0);
  EXPECT_EQ(direct->Source, TPortSource::Direct);
  EXPECT_FALSE(ResolvePort(catalogue, (root / "absent").string()));
}

TEST_F(TempFolder, CatalogueWithoutLinksFolderOrSettings) {
  const fs::path dev = Touch("ttyUSB0");
  // The same device listed twice by the system yields a single COM1.
  const auto catalogue = BuildPortCatalogue(root, core::TIniFile{}, {dev, dev});
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_EQ(catalogue[0].Name, "COM1");
}

// ---------------------------------------------------------------------------------------------
// The search over the ports

class Search : public ::testing::Test {
protected:
  // Unlisted devices, fake3 and fake5 here, use the default box, which answers. Each of these
  // three boxes fails in a different way.
  void SetUp() override {
    fake.boxes["/dev/fake1"].Silent = true;
    fake.boxes["/dev/fake2"].Garbage = true;
    fake.boxes["/dev/fake4"].RefuseOpen = true;
    ctx.Debug = [&](const std::string& line) { debug.push_back(line); };
  }
  // Each entry's device is "/dev/fakeN", so it matches the keys of fake.boxes.
  static std::vector<TPortEntry> Ports(std::initializer_list<int> numbers) {
    std::vector<TPortEntry> out;
    for (int n : numbers)
      out.push_back({n, ComName(n), "/dev/fake" + std::to_string(n), TPortSource::Link});
    return out;
  }

  FakeClock clock;
  FakePacer pacer{clock};
  FakeAnalyser fake{clock};
  platform::BusyFlag busy;
  // Declared after the four objects it refers to, so they are constructed before it takes them.
  TLinkContext ctx{fake, pacer, clock, busy};
  std::vector<std::string> debug;
};

TEST_F(Search, SkipsSilentGarbageAndUnopenablePorts) {
  std::vector<int> looked;
  TFindRequest request;
  request.Feedback = [&](int n) { looked.push_back(n); };
  // Ports are probed in the order given, not by number. The search stops at COM3, the first that
  // answers, so COM5 is never opened. Feedback still reports COM4 even though it refused to open.
  auto found = FindAnalyser(ctx, Ports({1, 2, 4, 3, 5}), request);
  ASSERT_TRUE(found) << found.Message();
  EXPECT_EQ(found.Value().Name, "COM3");
  EXPECT_TRUE(fake.IsOpen());
  EXPECT_EQ(fake.Device(), "/dev/fake3");
  // The link stays open on the found port at the normal rate, and the busy flag is released.
  EXPECT_EQ(fake.baud, kNormalBaud);
  EXPECT_EQ(looked, (std::vector<int>{1, 2, 4, 3}));
  EXPECT_EQ(fake.opened, (std::vector<std::string>{"/dev/fake1", "/dev/fake2", "/dev/fake4", "/dev/fake3"}));
  EXPECT_FALSE(busy.Busy());
}

TEST_F(Search, NoAnalyserMeansNotFoundAndTheLinkClosed) {
  const struct {
    const char* name;
    std::vector<TPortEntry> ports;
    int lastCom;
    const char* directPort;
  } cases[] = {
      {"silent and garbage", Ports({1, 2, 4}), kStartupLastCom, ""},
      {"analyser beyond the last port", Ports({1, 3}), 2, ""},
      {"no ports", {}, kStartupLastCom, ""},
      {"named port not listed", Ports({3}), kStartupLastCom, "COM9"},
  };
  for (const auto& c : cases) {
    TFindRequest request;
    request.LastCom = c.lastCom;
    request.DirectPort = c.directPort;
    auto found = FindAnalyser(ctx, c.ports, request);
    EXPECT_FALSE(found) << c.name;
    EXPECT_EQ(found.Message(), "ZELK-II Not Found.") << c.name;
    EXPECT_FALSE(fake.IsOpen()) << c.name;
  }
}

TEST_F(Search, NamedPortIsProbedAlone) {
  TFindRequest request;
  // With a command-line port, only that port's device is opened, even though COM1 and COM2 come
  // first.
  request.Kind = TProbeKind::CommandLinePort;
  request.DirectPort = "COM3";
  auto found = FindAnalyser(ctx, Ports({1, 2, 3}), request);
  ASSERT_TRUE(found) << found.Message();
  EXPECT_EQ(fake.opened, std::vector<std::string>{"/dev/fake3"});
}

TEST_F(Search, EndsAtItsTimeLimit) {
  // Here the default box is silent, so every one of ports 6 to 9 goes quiet.
  fake.box.Silent = true;
  TFindRequest request;
  // A silent port takes 150 + 5 x 151 ms, and the last question gets a second for a late answer: the fifth
  // "U" leaves at 754 ms, the line is read every 50 ms from 905 ms until 1755 ms.
  request.SearchTimeLimitMs = 2000;
  auto found = FindAnalyser(ctx, Ports({6, 7, 8, 9}), request);
  EXPECT_FALSE(found);
  // Per the timing above, one silent port ends at 1755 ms. The second starts under the 2000 ms
  // limit and ends at 3510 ms, so the third is never opened.
  EXPECT_EQ(fake.opened.size(), 2u);
  EXPECT_EQ(clock.SteadyMs(), 2 * 1755);
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ(debug.back(), "The search for an analyser reached its time limit");
}

TEST_F(Search, RefusedWhileBusy) {
  // The guard holds the flag for the whole test, so the search gives up before opening anything.
  platform::BusyGuard running(busy);
  auto found = FindAnalyser(ctx, Ports({3}), {});
  EXPECT_EQ(found.Message(), kBusyMessage);
  EXPECT_TRUE(fake.opened.empty());
}

// ---------------------------------------------------------------------------------------------
// The first analyser at start-up

class FirstAnalyser : public TempFolder {
protected:
  // fake1 is silent and fake3 answers with the default box, so start-up finds serial 200001 on
  // COM3.
  void SetUp() override {
    TempFolder::SetUp();
    ws.Edition = *core::EditionFromTitle(core::kDeliverableTitle);
    ws.Paths = core::WorkingPathsUnder(root);
    fs::create_directories(ws.Paths.CalFiles);
    fake.boxes["/dev/fake1"].Silent = true;
  }
  // The two ports and a feedback collector are set. The remaining members are left empty, and
  // single tests assign the ones they use by name.
  TFirstAnalyserEnv Env() {
    return {ctx,
            prompts,
            {{1, "COM1", "/dev/fake1", TPortSource::Link}, {3, "COM3", "/dev/fake3", TPortSource::Link}},
            [&](const std::string& line) { feedback.push_back(line); },
            {},
            {},
            {},
            {}};
  }
  // Bytes written from the first alarm-off byte, each with its time after that byte.
  std::string ConfigurationTimeline() const {
    std::string out;
    long long start = -1;
    for (const auto& w : fake.written) {
      if (start < 0 && w.byte != 'z')
        continue;
      if (start < 0)
        start = w.atMs;
      if (!out.empty())
        out += ' ';
      out += FakeAnalyser::Hex(std::string(1, static_cast<char>(w.byte))) + "@" + std::to_string(w.atMs - start);
    }
    return out;
  }
  void WriteDetectorFile(const std::string& serial) {
    // Row 0 is a NaI row that also holds "1" in the selected-row column. Row 1, an HPGe row, is
    // the one start-up must apply.
    files::TextTable table(core::kDetectorColumnCount, 2);
    table.SetCell(col::kDetector, 0, "NaI 3x3");
    table.SetCell(col::kSelectedRow, 0, "1");
    table.SetCell(col::kHighVoltage, 0, "700");
    const struct {
      int column;
      const char* text;
    } cells[] = {{col::kDetector, "HPGe"},           {col::kInputPolarity, "1"}, {col::kHighVoltage, "850"},
                 {col::kNotToExceedVoltage, "1000"}, {col::kCoarseGain, "2"},    {col::kFineGain, "200"},
                 {col::kShapingTime, "3"},           {col::kThreshold, "30"}};
    for (const auto& c : cells)
      table.SetCell(c.column, 1, c.text);
    // The table goes under CalFiles, named by the serial, where start-up looks for it.
    ASSERT_TRUE(files::WriteGridFile(DetectorTablePath(ws.Paths.CalFiles, serial), table));
  }

  core::TWorkstation ws;
  FakeClock clock;
  FakePacer pacer{clock};
  FakeAnalyser fake{clock};
  platform::BusyFlag busy;
  TLinkContext ctx{fake, pacer, clock, busy};
  ScriptedPrompts prompts;
  std::vector<std::string> feedback;
};

TEST_F(FirstAnalyser, GenericDetectorSettingsInOrderThenTheQuestion) {
  prompts.answers = {PromptAnswer::Yes};
  auto env = Env();
  auto out = StartFirstAnalyser(ws, env);
  ASSERT_TRUE(out) << out.Message();
  EXPECT_TRUE(out.Value().Found);
  EXPECT_EQ(out.Value().Question, "ZELK-II # 200001 Found on COM 3.\nEnable High Voltage to 600 volts?");
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text, out.Value().Question);
  // Alarm outputs off, then input 0, shaping 2, coarse 0, fine 128, threshold 50 (offset 100), each after
  // 5 x 50 + 100 ms; then HV 600 V.
  EXPECT_EQ(ConfigurationTimeline(), "7A@0 77@0 "
                                     "49@350 30@450 "
                                     "53@1100 32@1200 "
                                     "43@1750 30@1850 "
                                     "46@2500 80@2600 "
                                     "54@3050 06@3150 40@3250 C8@3350 "
                                     "56@4450 4C@5510 CC@5610");
  // These six pauses, counted back from the end of the recorded waits, are the 5 × 50 + 100 ms gap
  // between two settings.
  EXPECT_EQ(std::vector<int>(pacer.waits.end() - 23, pacer.waits.end() - 17),
            (std::vector<int>{50, 50, 50, 50, 50, 100}));

  const core::TMcaSlot& slot = ws.Slot(1);
  EXPECT_TRUE(slot.IsOpen);
  EXPECT_EQ(slot.Port, "COM3");
  EXPECT_EQ(slot.SerialNumber, "200001");
  // Without a detector file the slot gets one "Generic" row. In this test and the next, the offset
  // is twice the threshold: 50 gives 100, and 30 gives 60.
  EXPECT_EQ(slot.Detectors.at(0).Text(col::kDetector), "Generic");
  EXPECT_EQ(slot.Settings.ThresholdMv, 50);
  EXPECT_EQ(slot.Settings.Offset, 100);
  EXPECT_EQ(slot.Settings.FineGainPosition, 128);
  EXPECT_EQ(slot.OperatingHv, 600);
  EXPECT_TRUE(ws.HvEnabled);
  EXPECT_TRUE(out.Value().HvOn);
  EXPECT_EQ(out.Value().HvStatus, "On");
  EXPECT_EQ(out.Value().HvStatusText, "600 V");
  EXPECT_EQ(out.Value().HvMenuCaption, "Disable High &Voltage");
  // Progress lines come in the order of the steps, starting with each port tried.
  const std::vector<std::string> expectedFeedback = {"Looking for ZELK-II on COM1",
                                                     "Looking for ZELK-II on COM3",
                                                     "Reading ZELK-II Serial Number",
                                                     "Reading ZELK-II #200001 Firmware Revision",
                                                     "Obtaining Detector Information",
                                                     "Setting Input and Polarity",
                                                     "Setting Shaping Time",
                                                     "Setting Coarse Gain",
                                                     "Setting Fine Gain",
                                                     "Setting Threshold",
                                                     "Setting High Voltage"};
  EXPECT_EQ(feedback, expectedFeedback);
}

TEST_F(FirstAnalyser, AnswersToTheHvQuestion) {
  const struct {
    PromptAnswer answer;
    bool hvSent;
    bool endProgram;
    const char* status;
    const char* statusText;
    const char* menu;
  } cases[] = {
      {PromptAnswer::No, false, false, "Off", "0 V", "Enable High &Voltage"},
      {PromptAnswer::Closed, false, false, "Off", "0 V", "Enable High &Voltage"},
      {PromptAnswer::Abort, false, true, "", "", ""},
  };
  for (const auto& c : cases) {
    // A fresh workstation per answer shares the folder paths. Closing the fake first matters,
    // because its Open fails while already open.
    core::TWorkstation fresh;
    fresh.Paths = ws.Paths;
    fake.written.clear();
    fake.Close();
    prompts.answers = {c.answer};
    auto env = Env();
    auto out = StartFirstAnalyser(fresh, env);
    ASSERT_TRUE(out) << out.Message();
    EXPECT_EQ(fake.WrittenBytes().find('V') != std::string::npos, c.hvSent);
    EXPECT_EQ(out.Value().EndProgram, c.endProgram);
    EXPECT_FALSE(out.Value().HvOn);
    EXPECT_FALSE(fresh.HvEnabled);
    EXPECT_EQ(fresh.Slot(1).Settings.HighVoltage, 0);
    EXPECT_EQ(out.Value().HvStatus, c.status);
    EXPECT_EQ(out.Value().HvStatusText, c.statusText);
    EXPECT_EQ(out.Value().HvMenuCaption, c.menu);
  }
}

TEST_F(FirstAnalyser, AliasAndDetectorFileOfTheAnalyser) {
  fake.box.Serial = "212345";
  // Only the first line of the alias file is used. It appears in parentheses after the serial,
  // followed by two spaces.
  WriteText(AliasFilePath(root, "212345"), "Lab A\r\nan older line\r\n");
  WriteDetectorFile("212345");
  prompts.answers = {PromptAnswer::Yes};
  auto env = Env();
  auto out = StartFirstAnalyser(ws, env);
  ASSERT_TRUE(out) << out.Message();
  EXPECT_EQ(out.Value().Question, "ZELK-II # 212345 (Lab A)  Found on COM 3.\nEnable High Voltage to 850 volts?");
  EXPECT_EQ(ws.Slot(1).Alias, "Lab A");
  EXPECT_EQ(ws.Slot(1).SelectedDetector, 1);
  // The selected row (1): input 1, shaping 3, coarse 2, fine 200, threshold 30 (offset 60), HV 850 V.
  const std::string bytes = fake.WrittenBytes();
  // Same command letters as the generic run, now with row 1's values, as the comment above lists.
  EXPECT_EQ(FakeAnalyser::Hex(bytes.substr(bytes.find('z'))), "7A 77 49 31 53 33 43 32 46 C8 54 03 C0 78 56 6C CC");
  EXPECT_EQ(ws.Slot(1).OperatingHv, 850);
}

TEST_F(FirstAnalyser, HvAboveTheDetectorsLimitIsNotSentNorShown) {
  fake.box.Serial = "212345";
  WriteDetectorFile("212345");
  prompts.answers = {PromptAnswer::Yes};
  // A configured COM port limits the search to COM3 alone.
  ws.Settings.Options.ComPort = 3; // -COM 3
  auto env = Env();
  env.ChooseDetector = [](core::TMcaSlot& slot) {
    slot.Detectors[1].SetText(col::kHighVoltage, "2500"); // above the row's limit of 1000 V
    return true;
  };
  std::string rampTo;
  env.ShowHvRamp = [&](double, const std::string& toText) { rampTo = toText; };
  auto out = StartFirstAnalyser(ws, env);
  ASSERT_TRUE(out) << out.Message();
  EXPECT_EQ(fake.opened, std::vector<std::string>{"/dev/fake3"});
  EXPECT_EQ(out.Value().Question.substr(out.Value().Question.size() - 11), "2500 volts?");
  // The question repeats the row's 2500 V, while the ramp, the bytes sent and the operating value
  // use the row's 1000 V limit.
  EXPECT_EQ(rampTo, "1000");
  const std::string bytes = fake.WrittenHex();
  EXPECT_EQ(bytes.substr(bytes.size() - 8), "56 80 00"); // 1000 V
  EXPECT_EQ(ws.Slot(1).OperatingHv, 1000);
  EXPECT_EQ(out.Value().HvStatusText, "1000 V");
}

// The four blocks share ws and fake in order, so each block resets only what the one before it
// changed.
TEST_F(FirstAnalyser, NotFoundCancelledOrRefused) {
  {
    fake.box.Silent = true;
    auto env = Env();
    auto out = StartFirstAnalyser(ws, env);
    ASSERT_TRUE(out) << out.Message();
    EXPECT_FALSE(out.Value().Found);
    EXPECT_FALSE(fake.IsOpen());
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_FALSE(ws.Slot(1).IsOpen);
  }
  {
    fake.box.Silent = false;
    fake.opened.clear();
    ws.Settings.Values.SpecifyCOMPort = true;
    auto env = Env();
    // With SpecifyCOMPort set, a cancelled port choice ends the search before any device is
    // opened.
    env.ChoosePort = [] { return std::optional<std::string>(); }; // Cancel
    auto out = StartFirstAnalyser(ws, env);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out.Value().Found);
    EXPECT_TRUE(fake.opened.empty());
  }
  {
    ws.Settings.Values.SpecifyCOMPort = false;
    fake.box.Serial = "123456";
    auto env = Env();
    // Serial 123456 is refused: start-up fails with the serial in its message, and the link and
    // the slot are left closed.
    auto out = StartFirstAnalyser(ws, env);
    EXPECT_FALSE(out);
    EXPECT_NE(out.Message().find("123456"), std::string::npos);
    EXPECT_FALSE(fake.IsOpen());
    EXPECT_FALSE(ws.Slot(1).IsOpen);
  }
  {
    fake.box.Serial = "200001";
    fake.written.clear();
    auto env = Env();
    // Declining the detector choice ends the program before any configuration byte is written.
    env.ChooseDetector = [](core::TMcaSlot&) { return false; };
    auto out = StartFirstAnalyser(ws, env);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out.Value().EndProgram);
    EXPECT_EQ(fake.WrittenBytes().find('z'), std::string::npos); // nothing configured
    EXPECT_TRUE(prompts.shown.empty());
  }
}

TEST_F(FirstAnalyser, ChosenPortAndRadNetAcquisitionNeedNoQuestion) {
  ws.Settings.Values.SpecifyCOMPort = true;
  ws.Settings.Options.RadNetMode = true;
  ws.Settings.Options.RadNetAcqMode = core::TRadNetAcqMode::Continuous;
  auto env = Env();
  // A chosen port with continuous RadNet acquisition turns HV on without asking. The slot then
  // records "RadNet" in place of the serial.
  env.ChoosePort = [] { return std::optional<std::string>("COM3"); };
  auto out = StartFirstAnalyser(ws, env);
  ASSERT_TRUE(out) << out.Message();
  EXPECT_TRUE(out.Value().HvOn);
  EXPECT_TRUE(out.Value().Question.empty());
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(ws.Slot(1).SerialNumber, "RadNet");
  EXPECT_EQ(fake.opened, std::vector<std::string>{"/dev/fake3"});
}

TEST(HvQuestion, PortWithoutNumberIsNamedByItsDevice) {
  core::TMcaSlot slot;
  slot.SerialNumber = "200001";
  slot.Port = "/dev/ttyUSB0";
  // A port without a COM number appears in the question by its device path.
  EXPECT_EQ(EnableHvQuestion("ZELK-II", slot, "600"),
            "ZELK-II # 200001 Found on COM /dev/ttyUSB0.\nEnable High Voltage to 600 volts?");
}

// ---------------------------------------------------------------------------------------------
// Detector tables and aliases

TEST_F(TempFolder, SelectedRowComesFromRowZeroColumn42) {
  const struct {
    const char* cell;
    int row;
  } cases[] = {{"2", 2}, {"", 0}, {"-1", 0}, {"3", 0}, {"x", 0}, {"1.5", 0}};
  for (const auto& c : cases) {
    std::vector<core::TDetector> rows(3);
    rows[0].SetText(col::kSelectedRow, c.cell);
    EXPECT_EQ(SelectedRowOf(rows), c.row) << '"' << c.cell << '"';
  }
  EXPECT_EQ(SelectedRowOf({}), 0);

  // A missing table is not an error: it yields a single row that is marked as not read from a
  // file.
  auto missing = ReadDetectorTable(root, "200001");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing.Value().FromFile);
  EXPECT_EQ(missing.Value().Rows.size(), 1u);

  core::TMcaSlot slot;
  slot.SerialNumber = "../200001";
  std::vector<std::string> debug;
  LoadSlotDetectors(slot, root, [&](const std::string& l) { debug.push_back(l); });
  ASSERT_EQ(slot.Detectors.size(), 1u); // an unsafe serial never names a file: the table starts empty
  EXPECT_EQ(slot.Detectors.at(0).Text(col::kDetector), "");
}

TEST_F(TempFolder, AliasFileFirstLineAndRefusals) {
  // The line break is dropped from the alias. A serial with no alias file gives an empty alias.
  WriteText(AliasFilePath(root, "200001"), "Roof\r\nsecond\r\n");
  EXPECT_EQ(ReadAliasFile(root, "200001").Value(), "Roof");
  EXPECT_EQ(ReadAliasFile(root, "200002").Value(), "");
  WriteText(AliasFilePath(root, "200003"), "a/b\r\n");
  // An alias file holding a slash is refused, and so is a serial that would climb out of the root.
  EXPECT_FALSE(ReadAliasFile(root, "200003"));
  EXPECT_FALSE(ReadAliasFile(root, "../etc"));

  // Slash, backslash, tab and a control character are each rejected, and no file is written.
  for (const char* bad : {"a/b", "a\\b", "tab\there", "bell\a"}) {
    EXPECT_EQ(WriteAliasFile(root, "200004", bad).Message, kAliasCharactersMessage) << bad;
  }
  EXPECT_FALSE(fs::exists(AliasFilePath(root, "200004")));

  core::TMcaSlot slot;
  slot.Index = 2;
  slot.SerialNumber = "200001";
  // The slot must be open before an alias is set. A blank alias is refused next, and only then is
  // the file written with a CRLF ending.
  EXPECT_EQ(SetSlotAlias(slot, root, "Cellar").Message(),
            "An ZELK-II must be connected to MCA #2 in order to assign it an alias.");
  slot.IsOpen = true;
  EXPECT_EQ(SetSlotAlias(slot, root, "").Message(), kAliasBlankMessage);
  auto set = SetSlotAlias(slot, root, "Cellar");
  ASSERT_TRUE(set) << set.Message();
  EXPECT_EQ(set.Value(), "Alias for ZELK-II #200001, currently MCA #2, set to Cellar");
  EXPECT_EQ(slot.Alias, "Cellar");
  std::ifstream in(AliasFilePath(root, "200001"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Cellar\r\n");
}

} // namespace
} // namespace zelk::device
