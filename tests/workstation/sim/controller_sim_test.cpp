// The workstation's controller run headless against the real simulator, as a script or a remote command
// runs it: the real serial link, paced waits, timers and event queue, a fake view and scripted prompts.
// The sequences that interrupt a running acquisition (a hardware Set, a save, the event format switch)
// must stop the analyser, do their work and start it again, and every count the analyser sends after the
// restart must land in its own channel, as must every count it sent before the stop: the stop counts what
// arrived before it discards the input.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controller_rig.h"
#include "files/number_format.h"
#include "device/detector_table.h"
#include "analysis/energy_calibration.h"
#include "online_window.h"
#include "platform/clock.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_serial_link.h"
#include "platform/qt/qt_timer.h"
#include "sim_link_support.h"
#include "ui_test_support.h"
#include "workstation/controller.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;
using testing::FindBytes;
using testing::Tally;
using Counts = std::array<std::int64_t, core::kMaxChannels>;

constexpr int kRateCps = 300;

// The real pacer, with one piece of work run after the first wait once armed: the controller's first wait
// in a stop is the one right after its "R", so a tally taken there holds exactly what the analyser sent
// before it stopped.
class ArmedPacer final : public platform::Pacer {
public:
  void Wait(int ms) override {
    real_.Wait(ms);
    if (armed) {
      auto work = std::move(armed);
      armed = nullptr;
      work();
    }
  }
  std::function<void()> armed;

private:
  platform::QtPacer real_;
};

Counts SpectrumOf(const core::TMcaSlot& slot) {
  Counts counts{};
  for (std::size_t c = 0; c < counts.size(); ++c)
    counts[c] = static_cast<std::int64_t>(slot.Spectrum.Counts[c]);
  return counts;
}

Counts EventsOf(const Tally& tally) {
  Counts events{};
  for (const auto& [channel, counted] : tally.channels)
    if (channel >= 0 && channel < core::kMaxChannels)
      events[static_cast<std::size_t>(channel)] = counted.first;
  return events;
}

std::int64_t Sum(const Counts& counts) {
  std::int64_t total = 0;
  for (auto c : counts)
    total += c;
  return total;
}

// Channel for channel, the first few differences reported; the number of differing channels.
int ExpectSameCounts(const Counts& held, const Counts& expected, const std::string& what) {
  int mismatches = 0;
  for (std::size_t c = 0; c < held.size(); ++c)
    if (held[c] != expected[c] && ++mismatches <= 5)
      ADD_FAILURE() << what << ", channel " << c << ": workstation " << held[c] << ", analyser sent " << expected[c];
  EXPECT_EQ(mismatches, 0) << what;
  return mismatches;
}

std::string Value(const fs::path& stateFile, const std::string& key) {
  std::istringstream in(sim::test::ReadFile(stateFile));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0)
      return line.substr(key.size() + 1);
  return {};
}

// The value of a labelled line of a spectrum file: the text after the label on its line.
std::string LabelledLine(const fs::path& file, const std::string& label) {
  std::istringstream in(sim::test::ReadFile(file));
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(label);
    if (at == std::string::npos)
      continue;
    std::string rest = line.substr(at + label.size());
    rest.erase(std::remove_if(rest.begin(), rest.end(), [](char c) { return c == '"' || c == ',' || c == '\r'; }),
               rest.end());
    const auto first = rest.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : rest.substr(first);
  }
  return "(no line \"" + label + "\")";
}

// The spectrum of a spectrum file: the first field of the line of each channel.
Counts FileCounts(const fs::path& file) {
  Counts counts{};
  std::istringstream in(sim::test::ReadFile(file));
  std::string line;
  for (std::size_t c = 0; c < counts.size() && std::getline(in, line); ++c)
    counts[c] = std::llround(std::stod(line.substr(0, line.find(','))));
  return counts;
}

class ControllerOnSimTest : public ::testing::Test {
protected:
  // The simulator falls quiet after `quietAfterSec` seconds of acquisition.
  void Open(double quietAfterSec, const std::vector<std::string>& faults = {}, int rateCps = kRateCps) {
    testing::TestApplication();
    std::vector<std::string> args = {"--rate",  std::to_string(rateCps), "--quiet-after-seconds",
                                     std::to_string(quietAfterSec), "--tally", tallyFile().string(),
                                     "--state", stateFile().string()};
    args.insert(args.end(), faults.begin(), faults.end());
    sim = std::make_unique<testing::LinkedSim>(home.Path(), 1, args);
    ctl = std::make_unique<workstation::TWorkstationController>(
        workstation::TControllerPlatform{prompts, pacer, sound, clock, acquisitionTimer, statusTimer, queue,
                                         [] { return std::make_unique<platform::QtSerialLink>(); },
                                         [] { return std::vector<fs::path>{}; }, programs},
        view);
    ASSERT_TRUE(ctl->ChooseEdition("ZELK-II MCA"));
    ctl->ApplyCommandLine({});
    prompts.answers = {PromptAnswer::Yes}; // "Enable High Voltage to ... volts?"
    ASSERT_TRUE(ctl->StartUp(home.Path(), home.Path()));
    ctl->StartUpFinished();
    ASSERT_NE(ctl->LinkFor(1), nullptr) << "the simulator was not found";
    ASSERT_TRUE(ctl->Workstation().HvEnabled);
    ASSERT_TRUE(ctl->SetDeadTimeCorrection(false)); // every event weighs 1: the spectrum holds the events
    // The generic detector's gain puts the source below the threshold: a coarse gain of 35 brings the
    // Cs-137 line near channel 630.
    auto values = PanelValues();
    values.CoarseGainCode = 3;
    values.Pending.CoarseGain = true;
    const auto set = ctl->RunHardwareOperation(device::THardwareOperation::SetCoarseGain, values);
    ASSERT_TRUE(set) << set.Message();
    ASSERT_EQ(Value(stateFile(), "coarse_gain"), "3");
    // Let the HV settle and the first status poll pass before counting.
    testing::Serve(2500);
  }

  // What the hardware panel shows: the slot's settings, nothing pending.
  device::TPanelValues PanelValues() const {
    return device::PanelValuesOf(Slot1().Settings);
  }

  fs::path tallyFile() const { return home.Path() / "tally"; }
  fs::path stateFile() const { return home.Path() / "state"; }
  const core::TMcaSlot& Slot1() const { return ctl->Workstation().Slot(1); }

  // Serves the event loop until `updates` more display updates have passed (bounded).
  void ServeUpdates(int updates) {
    const int until = view.redraws + updates;
    for (int i = 0; i < 100 && view.redraws < until; ++i)
      testing::Serve(100);
    ASSERT_GE(view.redraws, until) << "the acquisition timer does not update the display";
  }

  // Serves until two display updates in a row brought no new counts: the simulator has fallen quiet and
  // everything it sent is in the spectrum.
  void ServeUntilQuiet(int limitMs = 30000) {
    int quietUpdates = 0;
    std::int64_t last = Sum(SpectrumOf(Slot1()));
    int seen = view.redraws;
    for (int waited = 0; waited < limitMs && quietUpdates < 2; waited += 100) {
      testing::Serve(100);
      if (view.redraws == seen)
        continue;
      seen = view.redraws;
      const std::int64_t now = Sum(SpectrumOf(Slot1()));
      quietUpdates = now == last ? quietUpdates + 1 : 0;
      last = now;
    }
    ASSERT_EQ(quietUpdates, 2) << "the simulator did not fall quiet";
  }

  // The start's "G" in what the simulator received.
  std::size_t StartedAt() const {
    const auto at = FindBytes(sim->ReceivedHex(), "47", received_);
    EXPECT_NE(at, std::string::npos) << "no \"G\" after the start";
    return at;
  }

  void Start() {
    received_ = sim->ReceivedHex().size();
    ASSERT_TRUE(ctl->Start());
    startG = StartedAt();
  }

  // Runs an interruption of the running acquisition; the tally is taken while the analyser is stopped.
  // Returns what the analyser had sent before the stop; spectrumAtStop is the spectrum the interruption left.
  Tally Interrupt(const std::function<void()>& interruption) {
    Tally atStop;
    std::string receivedAtStop;
    pacer.armed = [&] {
      receivedAtStop = sim->ReceivedHex();
      atStop = testing::RequestTally(*sim, tallyFile());
    };
    interruption();
    pacer.armed = nullptr;
    spectrumAtStop = SpectrumOf(Slot1());
    // The tally was taken after the stop's "R" and before the restart's "G".
    const auto stopR = FindBytes(receivedAtStop, "52", startG);
    EXPECT_NE(stopR, std::string::npos) << "the first wait of the interruption came before the stop";
    EXPECT_EQ(FindBytes(receivedAtStop, "47", startG + 2), std::string::npos)
        << "the tally was taken after the restart";
    EXPECT_GT(atStop.events, kRateCps) << "too few counts before the interruption to prove anything";
    return atStop;
  }

  // Every count the analyser sent before the stop is in the spectrum the interruption left, and after the
  // final stop every count of the whole run is, each in its own channel.
  void ExpectCountsAcrossInterruption(const Tally& atStop) {
    ExpectSameCounts(spectrumAtStop, EventsOf(atStop), "before the interruption");
    ASSERT_TRUE(ctl->Stop());
    const Tally atEnd = testing::RequestTally(*sim, tallyFile());
    EXPECT_GT(atEnd.events - atStop.events, kRateCps) << "too few counts after the restart to prove anything";
    ExpectSameCounts(SpectrumOf(Slot1()), EventsOf(atEnd), "the whole run");
    EXPECT_EQ(Slot1().EventsTotal, atEnd.events);
    EXPECT_EQ(Slot1().ErrorCount, 0);
  }

  testing::TempFolder home;
  std::unique_ptr<testing::LinkedSim> sim;
  testing::ScriptedPrompts prompts;
  ArmedPacer pacer;
  testing::SilentSound sound;
  testing::FakeProgramRunner programs;
  platform::SystemClock clock;
  platform::QtTimer acquisitionTimer;
  platform::QtTimer statusTimer;
  platform::QtEventQueue queue;
  testing::FakeView view;
  std::unique_ptr<workstation::TWorkstationController> ctl;
  std::size_t startG = 0;
  Counts spectrumAtStop{};

private:
  std::size_t received_ = 0;
};

TEST_F(ControllerOnSimTest, HardwareSetDuringAcquisitionStopsSendsAndRestarts) {
  Open(6);
  Start();
  ServeUpdates(2);
  ASSERT_TRUE(ctl->Acquisition().TimerRunning);

  auto values = PanelValues();
  values.FineGainPosition = values.FineGainPosition > 200 ? values.FineGainPosition - 40 : values.FineGainPosition + 40;
  values.Pending.FineGain = true;
  const int newPosition = values.FineGainPosition;

  const Tally atStop = Interrupt([&] {
    const auto set = ctl->RunHardwareOperation(device::THardwareOperation::SetFineGain, values);
    EXPECT_TRUE(set) << set.Message();
  });

  char fine[3];
  std::snprintf(fine, sizeof fine, "%02X", newPosition);
  const std::string hex = sim->ReceivedHex();
  const auto stop = FindBytes(hex, "52", startG);
  ASSERT_NE(stop, std::string::npos) << "no \"R\" before the Set";
  const auto sent = FindBytes(hex, std::string("46") + fine, stop);
  ASSERT_NE(sent, std::string::npos) << "the fine gain was not sent after the stop";
  EXPECT_NE(FindBytes(hex, "47", sent), std::string::npos) << "no \"G\" after the fine gain";
  EXPECT_EQ(FindBytes(hex.substr(0, sent), "47", startG + 2), std::string::npos) << "restarted before the Set";
  EXPECT_EQ(Value(stateFile(), "fine_gain"), std::to_string(newPosition));
  EXPECT_TRUE(ctl->Acquisition().TimerRunning);
  EXPECT_TRUE(Slot1().Acquiring);
  EXPECT_EQ(Value(stateFile(), "acquiring"), "1");
  EXPECT_TRUE(view.state.Acquiring);

  ServeUntilQuiet();
  ExpectCountsAcrossInterruption(atStop);
}

TEST_F(ControllerOnSimTest, SavingWhileAcquiringStopsForTheWriteAndStartsAgain) {
  Open(6);
  Start();
  ServeUpdates(2);
  const fs::path file = home.Path() / "Spectra" / "while acquiring.usf";

  const Tally atStop = Interrupt([&] {
    const Status saved = ctl->SaveSpectrumTo(1, file);
    EXPECT_TRUE(saved) << saved.Message;
  });

  ASSERT_TRUE(fs::exists(file));
  ExpectSameCounts(FileCounts(file), EventsOf(atStop), "the file");
  EXPECT_NE(LabelledLine(file, "Acquisition Started:"), "");
  EXPECT_NE(LabelledLine(file, "Acquisition Stopped:"), "") << "the file says the acquisition never stopped";
  const std::string hex = sim->ReceivedHex();
  const auto stop = FindBytes(hex, "52", startG);
  ASSERT_NE(stop, std::string::npos) << "no \"R\" around the write";
  EXPECT_NE(FindBytes(hex, "47", stop), std::string::npos) << "no \"G\" after the write";
  EXPECT_TRUE(ctl->Acquisition().TimerRunning);
  EXPECT_EQ(Value(stateFile(), "acquiring"), "1");
  const std::int64_t savedEvents = Sum(spectrumAtStop);
  ServeUpdates(2);
  EXPECT_GT(Sum(SpectrumOf(Slot1())), savedEvents) << "no counts after the restart";

  ServeUntilQuiet();
  ExpectCountsAcrossInterruption(atStop);
}

TEST_F(ControllerOnSimTest, TwoByteEventsWhileAcquiringSwitchAnalyserAndDecoderTogether) {
  Open(6);
  Start();
  ServeUpdates(2);

  const Tally atStop = Interrupt([&] {
    const Status set = ctl->SetTwoByteEvents(true);
    EXPECT_TRUE(set) << set.Message;
  });

  const std::string hex = sim->ReceivedHex();
  const auto stop = FindBytes(hex, "52", startG);
  ASSERT_NE(stop, std::string::npos) << "no \"R\" before the format switch";
  const auto format = FindBytes(hex, "4B", stop);
  ASSERT_NE(format, std::string::npos) << "no \"K\" after the stop";
  EXPECT_NE(FindBytes(hex, "47", format), std::string::npos) << "no \"G\" after the format switch";
  EXPECT_EQ(FindBytes(hex.substr(0, format), "47", startG + 2), std::string::npos) << "restarted before the switch";
  EXPECT_EQ(Value(stateFile(), "two_byte"), "1");
  EXPECT_EQ(ctl->Acquisition().Slot1Format, acquisition::TEventFormat::TwoByte);
  EXPECT_TRUE(ctl->TwoByteEvents());
  EXPECT_TRUE(view.state.TwoByteEvents);
  EXPECT_TRUE(ctl->Acquisition().TimerRunning);

  ServeUntilQuiet();
  ExpectCountsAcrossInterruption(atStop);
}

// A whole run as a script drives it: open, count, stop with the save on end, clear, load the file back,
// close. The simulator is quiet before the stop, so the file holds everything it sent.
TEST_F(ControllerOnSimTest, ScriptedRunSavesOnEndLoadsTheFileBackAndClosesWithTheHvOff) {
  Open(3);
  ASSERT_NE(Value(stateFile(), "hv_target_v"), "0.00") << "start-up left the HV off: the close proves nothing";
  ctl->SetSaveOnEnd(true);
  const auto spectraBefore = std::distance(fs::directory_iterator(home.Path() / "Spectra"), fs::directory_iterator());
  Start();
  ServeUntilQuiet();
  ASSERT_TRUE(ctl->Stop());
  const Tally tally = testing::RequestTally(*sim, tallyFile());
  ASSERT_GT(tally.events, kRateCps);
  ExpectSameCounts(SpectrumOf(Slot1()), EventsOf(tally), "the stopped spectrum");

  std::vector<fs::path> saved;
  for (const auto& entry : fs::directory_iterator(home.Path() / "Spectra"))
    if (entry.path().extension() == ".usf")
      saved.push_back(entry.path());
  ASSERT_EQ(static_cast<long>(saved.size()), spectraBefore + 1) << "no file saved on end";
  EXPECT_EQ(view.state.SpectrumFile, ctl->SpectrumFiles().CurrentFile);
  EXPECT_FALSE(ctl->Workstation().SpectrumNotSaved);

  ASSERT_TRUE(ctl->Clear());
  ASSERT_EQ(Sum(SpectrumOf(Slot1())), 0);
  ASSERT_TRUE(ctl->LoadSpectrumFrom(1, saved.front()));
  ExpectSameCounts(SpectrumOf(Slot1()), EventsOf(tally), "the spectrum loaded from the saved file");

  prompts.shown.clear();
  prompts.answers = {PromptAnswer::Yes};
  EXPECT_TRUE(ctl->RequestClose(workstation::TCloseMode::Interactive));
  EXPECT_TRUE(ctl->Closed());
  std::vector<std::string> questions;
  for (const auto& shown : prompts.shown)
    if (shown.question)
      questions.push_back(shown.text);
  ASSERT_EQ(questions.size(), 1u) << "a saved spectrum must not be asked about";
  EXPECT_EQ(questions[0], ctl->Workstation().Edition.CloseQuestion);
  EXPECT_EQ(Value(stateFile(), "hv_target_v"), "0.00") << "the close left the HV on";
  const std::string hex = sim->ReceivedHex();
  EXPECT_NE(FindBytes(hex, "560000", startG), std::string::npos) << "no HV-off command";
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(ControllerOnSimTest, AnAnalyserThatVanishesWhileAcquiringStopsWithTheTimeItCountedAndSaysSo) {
  Open(1000);
  ctl->SetSaveOnEnd(true);
  Start();
  const auto started = std::chrono::steady_clock::now();
  testing::Serve(4000);
  // The line drops: the simulator ends (its tally written), its pseudo-terminal hangs up.
  ASSERT_EQ(kill(sim->process.Pid, SIGTERM), 0);
  const auto dropped = std::chrono::steady_clock::now();
  prompts.answers = {PromptAnswer::No}; // "Open the analyser again?"
  for (int i = 0; i < 100 && ctl->Acquisition().TimerRunning; ++i)
    testing::Serve(100);
  const double noticedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - dropped).count();
  ASSERT_FALSE(ctl->Acquisition().TimerRunning) << "the loss went unnoticed";
  EXPECT_LT(noticedAfter, 2.0);
  int status = 0;
  ASSERT_EQ(waitpid(sim->process.Pid, &status, 0), sim->process.Pid);
  sim->process.Pid = -1;
  const Tally tally = testing::ReadTally(tallyFile());

  const double counted = std::chrono::duration<double>(dropped - started).count();
  EXPECT_NEAR(Slot1().Spectrum.RealTimeSec, counted, 1.2) << "the counting time is the time counted";
  EXPECT_LE(Sum(SpectrumOf(Slot1())), tally.events);
  EXPECT_GE(Sum(SpectrumOf(Slot1())), tally.events - kRateCps / 5) << "counts lost beyond what was in the line";
  EXPECT_EQ(view.state.Status[0].HvStatus, "Lost");
  EXPECT_NE(view.state.Status[0].DeadTime.find("Lost at "), std::string::npos);
  EXPECT_FALSE(ctl->Workstation().SpectrumNotSaved) << "saved on end as usual";

  // Nothing spins on the dead line: two seconds of the real event loop (which sleeps when idle).
  const double cpuBefore = CpuSeconds();
  QEventLoop idle;
  QTimer::singleShot(2000, &idle, &QEventLoop::quit);
  idle.exec();
  EXPECT_LT(CpuSeconds() - cpuBefore, 0.3);
  std::vector<std::string> texts = prompts.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find("is lost: its port failed."), std::string::npos) << texts.back();
}

TEST_F(ControllerOnSimTest, ANoisyLineIsSearchedAndCountedWithTheErrorsShown) {
  constexpr int kRate = 1000, kNoise = 200, kCountingSec = 5;
  Open(kCountingSec, {"--garbage", std::to_string(kNoise)}, kRate); // noise from before the search
  Start();
  ServeUntilQuiet();
  ASSERT_TRUE(ctl->Stop());
  const Tally tally = testing::RequestTally(*sim, tallyFile());
  const std::int64_t lost = tally.events - Sum(SpectrumOf(Slot1()));
  EXPECT_GT(tally.events, kRate * kCountingSec / 2);
  EXPECT_LT(lost, 2 * kNoise * kCountingSec) << "more than two events per stray byte";
  EXPECT_GT(Slot1().ErrorCount, 0);
  EXPECT_EQ(view.state.ErrorCounts[0], std::to_string(Slot1().ErrorCount));
  const double volts = Slot1().BatteryVolts;
  EXPECT_TRUE(volts == 0 || std::abs(volts - 8.4) < 0.1) << "a stray status frame set the battery to " << volts;
}

TEST_F(ControllerOnSimTest, AnAnalyserBehindASlowLineIsOpenedAndDriven) {
  Open(3, {"--slow-reply", "500"});
  EXPECT_EQ(Slot1().SerialNumber, "200001");
  Start();
  ServeUntilQuiet();
  ASSERT_TRUE(ctl->Stop());
  const Tally tally = testing::RequestTally(*sim, tallyFile());
  ASSERT_GT(tally.events, kRateCps);
  ExpectSameCounts(SpectrumOf(Slot1()), EventsOf(tally), "the stopped spectrum");
}

// The centroid of the counts above half the maximum of a peak expected near a channel (±range).
double PeakCentroid(const core::TMcaSlot& slot, int near, int range) {
  const auto& counts = slot.Spectrum.Counts;
  // Smoothed over 9 channels to find the top of a noisy peak.
  double top = 0;
  int at = near;
  for (int c = near - range; c <= near + range; ++c) {
    double sum = 0;
    for (int k = -4; k <= 4; ++k)
      sum += counts[static_cast<std::size_t>(c + k)];
    if (sum > top) {
      top = sum;
      at = c;
    }
  }
  double weight = 0, moment = 0;
  for (int c = at - range; c <= at + range; ++c) {
    const double v = counts[static_cast<std::size_t>(c)];
    if (v >= top / 9 / 2) {
      weight += v;
      moment += v * c;
    }
  }
  return weight > 0 ? moment / weight : at;
}

TEST_F(ControllerOnSimTest, EnergyCalibrationOnCaesiumAndCobaltPutsEachPeakAtItsEnergy) {
  {
    std::ofstream library(home.Path() / "csco.lib");
    library << "Nuclide,Use,Comments,Energy,yield,Primary,Secondary\r\n"
            << "Co-60,11,5.2712,years,Cobalt,0,0\r\nCo-60,1,\"\",1173.228,99.85,0,1\r\n"
            << "Co-60,1,\"\",1332.492,99.9826,1,0\r\nCs-137,11,30.08,years,Cesium,0,0\r\n"
            << "Cs-137,1,Ba-137m,661.657,85.10,1,1\r\n";
  }
  Open(8, {"--library", (home.Path() / "csco.lib").string(), "--detector", "labr"}, 6000);
  Start();
  ServeUntilQuiet();
  ASSERT_TRUE(ctl->Stop());
  // The lines with a coarse gain of 35: Cs-137 near channel 630, Co-60 near 1117 and 1268.
  const double energies[] = {661.657, 1173.228, 1332.492};
  analysis::TCalibrationSlots points;
  double centroids[3];
  for (int k = 0; k < 3; ++k) {
    const int expected = static_cast<int>(std::lround(630.0 * energies[k] / 661.657));
    centroids[k] = PeakCentroid(Slot1(), expected, 40);
    points[static_cast<std::size_t>(k)] = {files::FormatShortest(energies[k]),
                                           std::to_string(std::lround(centroids[k]))};
  }
  ctl->OpenEnergyCalibration();
  auto stored = ctl->PerformEnergyCalibration(points, false);
  ASSERT_TRUE(stored) << stored.Message();
  const auto& calibration = ctl->Workstation().EnergyCalibration;
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(core::KeVToChannel(calibration, energies[k], 4096), centroids[k], 1.0) << energies[k] << " keV";

  // A restart reads the points back from the detector table.
  auto table = device::ReadDetectorTable(ctl->Workstation().Paths.CalFiles, "200001");
  ASSERT_TRUE(table) << table.Message();
  const auto& row = table.Value().Rows[static_cast<std::size_t>(table.Value().SelectedRow)];
  EXPECT_EQ(analysis::CalibrationSlotsOf(row), stored.Value());
  const auto reread = analysis::EnergyCalibrationFromDetector(row);
  EXPECT_DOUBLE_EQ(core::ChannelToKeV(reread, 1000), core::ChannelToKeV(calibration, 1000));
}

} // namespace
} // namespace zelk
