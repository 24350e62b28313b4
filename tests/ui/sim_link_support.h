#pragma once
// A real simulator process linked into a data folder's ports, and a real serial link to talk to it.
#include <signal.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/analyser_protocol.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_serial_link.h"
#include "sim/sim_process.h"

namespace zelk::testing {

// One simulator linked as <folder>/ports/COM<n>; stopped with the test.
struct LinkedSim {
  sim::test::TSimProcess process;
  std::filesystem::path record;

  LinkedSim(const std::filesystem::path& root, int com, std::vector<std::string> extra = {}) {
    record = root / ("record" + std::to_string(com) + ".txt");
    std::vector<std::string> args = {"--port-dir", (root / "ports").string(), "--com",  std::to_string(com),
                                     "--record",   record.string(),           "--seed", std::to_string(com)};
    args.insert(args.end(), extra.begin(), extra.end());
    sim::test::Start(process, args);
    EXPECT_FALSE(sim::test::DevicePath(process).empty()) << "the simulator did not start";
  }

  // Every byte the simulator received so far, as upper-case hex without separators.
  std::string ReceivedHex() const {
    std::string all;
    for (char c : sim::test::ReadFile(record))
      if (c != '\n' && c != '\r' && c != ' ')
        all += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return all;
  }
};

// Offset of a byte sequence (hex) in what the simulator received, at an even position; npos when absent.
inline std::size_t FindBytes(const std::string& hex, const std::string& bytes, std::size_t from = 0) {
  for (auto at = hex.find(bytes, from); at != std::string::npos; at = hex.find(bytes, at + 1))
    if (at % 2 == 0)
      return at;
  return std::string::npos;
}

// What a simulator says it sent (its --tally file): totals and, per channel, events and pulses.
struct Tally {
  std::int64_t events = 0, pulses = 0;
  std::map<int, std::pair<std::int64_t, std::int64_t>> channels; // channel -> (events, pulses)
};

inline Tally ReadTally(const std::filesystem::path& path) {
  Tally tally;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string first, a, b;
    std::getline(fields, first, ',');
    std::getline(fields, a, ',');
    std::getline(fields, b, ',');
    if (first == "total") {
      tally.events = std::stoll(a);
      tally.pulses = std::stoll(b);
    } else if (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0]))) {
      tally.channels[std::stoi(first)] = {std::stoll(a), std::stoll(b)};
    }
  }
  return tally;
}

// Asks a simulator for its tally (SIGUSR1) and reads it once written; an empty tally after five seconds.
inline Tally RequestTally(const LinkedSim& sim, const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  ::kill(sim.process.Pid, SIGUSR1);
  Tally tally;
  for (int wait = 0; wait < 100 && tally.events == 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tally = ReadTally(path);
  }
  return tally;
}

struct RealLink {
  platform::QtSerialLink link;
  platform::QtPacer pacer;
  platform::SystemClock clock;
  platform::BusyFlag busy;
  device::TLinkContext ctx{link, pacer, clock, busy};
};

} // namespace zelk::testing
