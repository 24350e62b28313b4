// The real zelk-sim program on a pseudo-terminal: identify, acquire, stop, and compare the events
// read from the line with the tally the program writes when it is terminated.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frame_reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct TSimProcess {
  pid_t Pid = -1;
  int StdoutFd = -1;

  ~TSimProcess() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (StdoutFd >= 0)
      close(StdoutFd);
  }
};

void Start(TSimProcess& sim, const std::vector<std::string>& args) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::vector<char*> argv;
  std::string exe = ZELK_SIM_EXE;
  argv.push_back(exe.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  sim.Pid = fork();
  ASSERT_GE(sim.Pid, 0);
  if (sim.Pid == 0) {
    dup2(out[1], 1);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    close(out[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  sim.StdoutFd = out[0];
}

// Reads until the predicate holds or the time is up.
template <typename Done> std::string ReadUntil(int fd, std::chrono::milliseconds limit, Done done) {
  std::string data;
  const auto deadline = Clock::now() + limit;
  while (!done(data) && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[8192];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0)
        break;
      data.append(buffer, static_cast<size_t>(n));
    }
  }
  return data;
}

// Reads until nothing has arrived for a quiet period, within an overall limit.
std::string ReadUntilQuiet(int fd, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  std::string data;
  const auto deadline = Clock::now() + limit;
  auto lastByte = Clock::now();
  while (Clock::now() < deadline && Clock::now() - lastByte < quiet) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buffer[8192];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        data.append(buffer, static_cast<size_t>(n));
        lastByte = Clock::now();
      }
    }
  }
  return data;
}

bool WaitExit(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return true;
    usleep(10000);
  }
  return false;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SimEndToEnd, IdentifiesStreamsAndTalliesWhatItSent) {
  const fs::path dir = fs::temp_directory_path() / ("zelk_sim_e2e_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path tallyPath = dir / "tally.txt", statePath = dir / "state.txt";

  TSimProcess sim;
  Start(sim, {"--seed", "9", "--rate", "20000", "--port-dir", (dir / "ports").string(), "--com", "4", "--tally",
              tallyPath.string(), "--state", statePath.string()});
  const std::string firstLine = ReadUntil(sim.StdoutFd, std::chrono::seconds(10),
                                          [](const std::string& d) { return d.find('\n') != std::string::npos; });
  ASSERT_NE(firstLine.find('\n'), std::string::npos) << "no device path printed";
  const std::string device = firstLine.substr(0, firstLine.find('\n'));
  EXPECT_EQ(fs::read_symlink(dir / "ports" / "COM4").string(), device);

  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << device;
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);

  ASSERT_EQ(write(fd, "U", 1), 1);
  const std::string id = ReadUntil(fd, std::chrono::seconds(10), [](const std::string& d) { return d.size() >= 5; });
  EXPECT_EQ(id, "ZELK2");
  ASSERT_EQ(write(fd, "@", 1), 1);
  EXPECT_EQ(ReadUntil(fd, std::chrono::seconds(10), [](const std::string& d) { return d.size() >= 6; }), "200004");

  ASSERT_EQ(write(fd, "G", 1), 1);
  std::string stream = ReadUntil(fd, std::chrono::milliseconds(400), [](const std::string&) { return false; });
  ASSERT_EQ(write(fd, "R", 1), 1);
  stream += ReadUntilQuiet(fd, std::chrono::milliseconds(500), std::chrono::seconds(10));
  close(fd);

  ASSERT_EQ(kill(sim.Pid, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(WaitExit(sim.Pid, std::chrono::seconds(10), status));
  sim.Pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "ports" / "COM4"))) << "port link left behind";

  const auto decoded = zelk::sim::test::DecodeThreeByte(stream);
  ASSERT_GT(decoded.Events, 100u);
  EXPECT_EQ(decoded.Skipped, 0u);
  std::istringstream tally(ReadFile(tallyPath));
  std::string line;
  uint64_t tallyEvents = 0, tallyPulses = 0, channelsChecked = 0;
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
    } else if (key != "status") {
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
  EXPECT_NE(state.find("received=55404752\n"), std::string::npos) << state;
  EXPECT_NE(state.find("acquiring=0\n"), std::string::npos) << state;
  fs::remove_all(dir);
}

} // namespace
