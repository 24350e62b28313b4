#pragma once
// Starting the real zelk-sim program and talking to it through its pseudo-terminal, every wait bounded.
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
#include <vector>

#include <gtest/gtest.h>

namespace zelk::sim::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct TSimProcess {
  pid_t Pid = -1;
  int StdoutFd = -1;

  ~TSimProcess() { Kill(); }
  void Kill() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
      Pid = -1;
    }
    if (StdoutFd >= 0)
      close(StdoutFd);
    StdoutFd = -1;
  }
};

// Starts the program `exe` (a simulator) with its standard output on StdoutFd and no input. With
// stderrToStdout the program's messages come through StdoutFd too.
inline void StartProgram(TSimProcess& sim, std::string exe, const std::vector<std::string>& args,
                         bool stderrToStdout = false) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::vector<char*> argv;
  argv.push_back(exe.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  sim.Pid = fork();
  ASSERT_GE(sim.Pid, 0);
  if (sim.Pid == 0) {
    dup2(out[1], 1);
    if (stderrToStdout)
      dup2(out[1], 2);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    close(out[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  sim.StdoutFd = out[0];
}

#ifdef ZELK_SIM_EXE
inline void Start(TSimProcess& sim, const std::vector<std::string>& args, bool stderrToStdout = false) {
  StartProgram(sim, ZELK_SIM_EXE, args, stderrToStdout);
}
#endif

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
inline std::string ReadUntilQuiet(int fd, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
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

inline bool WaitExit(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return true;
    usleep(10000);
  }
  return false;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the first line the program prints (its device path); empty when none came in time.
inline std::string DevicePath(const TSimProcess& sim) {
  const std::string out = ReadUntil(sim.StdoutFd, std::chrono::seconds(10),
                                    [](const std::string& d) { return d.find('\n') != std::string::npos; });
  return out.find('\n') == std::string::npos ? std::string() : out.substr(0, out.find('\n'));
}

// Opens the device in raw mode, non-blocking; -1 on failure.
inline int OpenDevice(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios tio{};
  if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

inline std::filesystem::path FreshDir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir);
  return dir;
}

} // namespace zelk::sim::test
