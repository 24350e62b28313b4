// The real zelk-sim program on a pseudo-terminal: identify, acquire, stop, and compare the events
// read from the line with the tally the program writes when it is terminated.
#include <cctype>

#include "frame_reader.h"
#include "sim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace zelk::sim::test;

TEST(SimEndToEnd, IdentifiesStreamsAndTalliesWhatItSent) {
  const fs::path dir = FreshDir("zelk_sim_e2e");
  const fs::path tallyPath = dir / "tally.txt", statePath = dir / "state.txt", recordPath = dir / "record.txt";

  TSimProcess sim;
  // --port-dir and --com 4 make the program place a link named COM4 to its device in that folder.
  Start(sim, {"--seed", "9", "--rate", "20000", "--port-dir", (dir / "ports").string(), "--com", "4", "--tally",
              tallyPath.string(), "--state", statePath.string(), "--record", recordPath.string()});
  // The first line the program prints is the path of its device.
  const std::string firstLine = ReadUntil(sim.StdoutFd, std::chrono::seconds(10),
                                          [](const std::string& d) { return d.find('\n') != std::string::npos; });
  ASSERT_NE(firstLine.find('\n'), std::string::npos) << "no device path printed";
  const std::string device = firstLine.substr(0, firstLine.find('\n'));
  EXPECT_EQ(fs::read_symlink(dir / "ports" / "COM4").string(), device);

  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK lets
  // the read helpers poll with time limits.
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << device;
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  // Raw mode stops echo and line handling from altering the binary frames.
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);

  ASSERT_EQ(write(fd, "U", 1), 1);
  // The identity reply to U is five bytes.
  const std::string id = ReadUntil(fd, std::chrono::seconds(10), [](const std::string& d) { return d.size() >= 5; });
  EXPECT_EQ(id, "ZELK2");
  ASSERT_EQ(write(fd, "@", 1), 1);
  EXPECT_EQ(ReadUntil(fd, std::chrono::seconds(10), [](const std::string& d) { return d.size() >= 6; }), "200004");

  ASSERT_EQ(write(fd, "G", 1), 1);
  // The predicate never accepts, so this collects about 400 ms of events.
  std::string stream = ReadUntil(fd, std::chrono::milliseconds(400), [](const std::string&) { return false; });
  ASSERT_EQ(write(fd, "R", 1), 1);
  // Reading until 800 ms of silence catches frames still in flight after R.
  stream += ReadUntilQuiet(fd, std::chrono::milliseconds(800), std::chrono::seconds(10));
  close(fd);

  ASSERT_EQ(kill(sim.Pid, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(WaitExit(sim.Pid, std::chrono::seconds(10), status));
  sim.Pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The program removes its port link as it exits.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "ports" / "COM4"))) << "port link left behind";

  const auto decoded = zelk::sim::test::DecodeThreeByte(stream);
  ASSERT_GT(decoded.Events, 100u);
  EXPECT_EQ(decoded.Skipped, 0u);
  std::istringstream tally(ReadFile(tallyPath));
  std::string line;
  uint64_t tallyEvents = 0, tallyPulses = 0, channelsChecked = 0;
  // Rows are total, unsent_bytes, and one row per channel beginning with a digit; any other key is
  // ignored.
  while (std::getline(tally, line)) {
    std::istringstream cells(line);
    std::string key, events, pulses;
    std::getline(cells, key, ',');
    std::getline(cells, events, ',');
    std::getline(cells, pulses, ',');
    if (key == "total") {
      tallyEvents = std::stoull(events);
      tallyPulses = std::stoull(pulses);
    } else if (key == "unsent_bytes") {
      EXPECT_EQ(events, "0");
    } else if (!key.empty() && std::isdigit(static_cast<unsigned char>(key[0]))) {
      // Each channel row must match the decoded events and pulse sums exactly; together with the
      // count check below, the channel sets are equal.
      const auto it = decoded.PerChannel.find(std::stoi(key));
      ASSERT_NE(it, decoded.PerChannel.end()) << line;
      EXPECT_EQ(it->second.first, std::stoull(events)) << line;
      EXPECT_EQ(it->second.second, std::stoull(pulses)) << line;
      ++channelsChecked;
    }
  }
  EXPECT_EQ(tallyEvents, decoded.Events);
  EXPECT_EQ(tallyPulses, decoded.Pulses);
  EXPECT_EQ(channelsChecked, decoded.PerChannel.size());

  const std::string state = ReadFile(statePath);
  // The state holds the hex of the four command bytes written above, in the order they were sent.
  EXPECT_NE(state.find("received=55404752\n"), std::string::npos) << state;
  EXPECT_NE(state.find("acquiring=0\n"), std::string::npos) << state;
  // One hex line per read; how the bytes were split into reads depends on timing.
  std::istringstream record(ReadFile(recordPath));
  std::string recorded;
  while (std::getline(record, line))
    recorded += line;
  EXPECT_EQ(recorded, "55404752");
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

} // namespace
