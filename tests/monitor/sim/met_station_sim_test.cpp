// The met-station port read through the program's serial link from the real zelk-met, faults switched on:
// every sentence the simulator sent intact arrives, in order, and none of those it broke.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "monitor/met_station.h"
#include "platform/qt/qt_serial_link.h"
#include "sim/sim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace zelk::monitor;
using Clock = std::chrono::steady_clock;

// Owns the simulator and its scratch folder. The destructor kills the process and removes the
// folder, ignoring errors, so cleanup also happens after a failed ASSERT.
struct TMetProcess {
  zelk::sim::test::TSimProcess Process;
  fs::path Dir;
  ~TMetProcess() {
    Process.Kill();
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }
};

void Start(TMetProcess& met, const std::vector<std::string>& args) {
  zelk::sim::test::StartProgram(met.Process, ZELK_MET_EXE, args);
  // A non-blocking stdout lets ReadAvailable return what is there now instead of waiting for the
  // simulator.
  fcntl(met.Process.StdoutFd, F_SETFL, O_NONBLOCK);
}

// Reads until read returns 0 or -1; on an empty non-blocking pipe that is -1 straight away.
std::string ReadAvailable(int fd) {
  std::string data;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    data.append(buffer, static_cast<std::size_t>(n));
  return data;
}

// The body between "$" and "*" of a sentence as recorded.
std::string Body(const std::string& sentence) {
  // Uses the last "*", so "$GPGGA,...*47\r\n" becomes "GPGGA,...", the same form
  // TSentenceBuffer::Next yields.
  return sentence.substr(1, sentence.rfind('*') - 1);
}

// Created once and never destroyed, because QtSerialLink needs an application object. argc and
// argv are static since Qt needs them to outlive the application.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "met_station_sim_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// One run of zelk-met on ports/COM5 of a fresh folder, read through the met-station port until it has
// sent its last period and the line has been quiet for a while.
struct TMetRun {
  // The same bytes feed two readers: Buffer collects sentence bodies to compare against the
  // record, and Receiver keeps the readings.
  TMetProcess Met;
  TSentenceBuffer Buffer;
  TMetReceiver Receiver;
  std::vector<std::string> Received;

  void Run(std::vector<std::string> args) {
    App();
    // Using the process id in the folder name keeps concurrent test runs apart.
    Met.Dir = fs::temp_directory_path() / ("zelk_met_sim_" + std::to_string(getpid()));
    fs::remove_all(Met.Dir);
    fs::create_directories(Met.Dir);
    args.insert(args.end(), {"--port-dir", (Met.Dir / "ports").string(), "--com", "5"});
    Start(Met, args);
    // The simulator prints its device path once the port link is in place.
    std::string out;
    const auto startLimit = Clock::now() + std::chrono::seconds(10);
    // Waits up to 10 s for the first stdout line, which appears once the port path exists.
    while (out.find('\n') == std::string::npos && Clock::now() < startLimit) {
      out += ReadAvailable(Met.Process.StdoutFd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(out.find('\n'), std::string::npos) << "zelk-met did not start";
    zelk::platform::QtSerialLink link;
    const auto opened = OpenMetStationPort(link, "COM5", (Met.Dir / "ports" / "COM5").string(), false);
    ASSERT_TRUE(opened) << opened.Message;

    // Reads for up to 30 s. The loop stops only after the simulator has printed "done" and the
    // line has been silent for 300 ms, so bytes still in transit are not lost.
    const auto limit = Clock::now() + std::chrono::seconds(30);
    auto lastByte = Clock::now();
    while (Clock::now() < limit) {
      out += ReadAvailable(Met.Process.StdoutFd);
      const std::string bytes = static_cast<zelk::platform::SerialLink&>(link).Read();
      if (!bytes.empty()) {
        lastByte = Clock::now();
        Receiver.Receive(bytes);
        Buffer.Append(bytes);
        while (auto sentence = Buffer.Next())
          Received.push_back(*sentence);
      } else if (out.find("done\n") != std::string::npos &&
                 Clock::now() - lastByte > std::chrono::milliseconds(300)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(out.find("done\n"), std::string::npos) << "zelk-met did not finish sending";
  }
};

// Each record line is a kind followed by text. "sent" lines are the intact sentences in order, and
// every other kind counts as a fault.
TEST(MetStationSim, FaultsLoseOnlyTheSentencesTheyBreak) {
  TMetRun run;
  const fs::path record = fs::temp_directory_path() / ("zelk_met_record_" + std::to_string(getpid()) + ".txt");
  // The fixed seed gives the same faults on every run.
  run.Run({"--period", "0.01", "--count", "200", "--period-seconds", "1", "--schedule", "temperature=0:10,100:20",
           "--split", "--garbage", "0.2", "--no-dollar", "0.08", "--bad-checksum", "0.08", "--seed", "7", "--record",
           record.string()});
  if (HasFatalFailure())
    return;
  auto& received = run.Received;
  auto& buffer = run.Buffer;
  auto& receiver = run.Receiver;

  std::vector<std::string> intact;
  std::map<std::string, int> faults;
  std::string lastWeather;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) {
    const std::string kind = line.substr(0, line.find(' '));
    const std::string text = line.substr(line.find(' ') + 1);
    if (kind == "sent") {
      intact.push_back(Body(text));
      if (text.rfind("$WIMDA", 0) == 0)
        lastWeather = text;
    } else {
      ++faults[kind];
    }
  }
  // Each fault really happened, or the comparison proves nothing.
  EXPECT_GT(faults["garbage"], 10);
  EXPECT_GT(faults["no-dollar"], 5);
  EXPECT_GT(faults["bad-checksum"], 5);
  EXPECT_EQ(faults["unsent"], 0) << "the reader stalled";
  ASSERT_GT(intact.size(), 250u);
  EXPECT_EQ(received, intact);
  // Every bad checksum the simulator sent must have been counted.
  EXPECT_GE(buffer.BadChecksums(), faults["bad-checksum"]);

  // The readings are those of the last intact weather sentence: air temperature is its fifth field.
  ASSERT_FALSE(lastWeather.empty());
  // Skipping five commas in "$WIMDA,29.7544,I,1.0076,B,35.5,..." leaves the field starting with
  // 35.5.
  std::string field = lastWeather;
  for (int i = 0; i < 5; ++i)
    field = field.substr(field.find(',') + 1);
  EXPECT_DOUBLE_EQ(receiver.Readings().AirTemperature, std::stod(field.substr(0, field.find(','))));
  // The temperature schedule "0:10,100:20" ends at 20.
  EXPECT_DOUBLE_EQ(receiver.Readings().AirTemperature, 20); // the schedule's end
  EXPECT_EQ(MetPanelView(receiver.Readings()).Latitude, "4807.038 N");
  std::error_code ignored;
  fs::remove(record, ignored);
}

// Three periods give six sentences, a GPGGA and a WIMDA each. The clock starts at 235958 and
// advances one second per period, wrapping to 000000.
TEST(MetStationSim, ClockAndSchedulesAdvanceWithThePeriods) {
  TMetRun run;
  run.Run({"--period", "0.02", "--count", "3", "--period-seconds", "1", "--utc", "235958", "--schedule",
           "wind=0:1,2:3", "--schedule", "direction=0:350"});
  if (HasFatalFailure())
    return;
  ASSERT_EQ(run.Received.size(), 6u);
  EXPECT_EQ(run.Received[0].substr(0, 13), "GPGGA,235958,");
  EXPECT_EQ(run.Received[2].substr(0, 13), "GPGGA,235959,");
  EXPECT_EQ(run.Received[4].substr(0, 13), "GPGGA,000000,"); // past midnight
  const TMetReadings& r = run.Receiver.Readings();
  EXPECT_EQ(r.UtcText, "000000");
  // The wind schedule reaches 3 m/s by the third period, which appears as 5.8 knots. The magnetic
  // bearing sits 8.7 below the true one, as in the example sentence (116.4 against 107.7).
  EXPECT_DOUBLE_EQ(r.WindSpeedMs, 3);
  EXPECT_DOUBLE_EQ(r.WindSpeedKnots, 5.8);
  EXPECT_DOUBLE_EQ(r.WindDirectionTrue, 350);
  EXPECT_DOUBLE_EQ(r.WindDirectionMagnetic, 341.3);
  EXPECT_DOUBLE_EQ(r.PressureBar, 1.0076);
  EXPECT_EQ(r.Satellites, 8);
  EXPECT_EQ(run.Buffer.BadChecksums() + run.Buffer.Broken(), 0);
}

} // namespace
