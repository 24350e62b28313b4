// The fault switches of the real program, as a workstation on the other end of the line sees them.
#include "frame_reader.h"
#include "sim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace zelk::sim::test;
using std::chrono::milliseconds;

struct TFaultRun {
  TSimProcess Sim;
  fs::path Dir;
  int Fd = -1;
  ~TFaultRun() {
    if (Fd >= 0)
      close(Fd);
    // The folder is removed only after the program is killed, since it keeps writing its files
    // there until it ends.
    Sim.Kill(); // before the folder goes: it writes its files until it ends
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }
};

// The fixed seed and the tally and state paths are appended to the caller's switches; an ASSERT
// failing here returns only from this helper, leaving Fd at -1.
void StartWith(TFaultRun& run, const std::string& name, std::vector<std::string> args) {
  run.Dir = FreshDir("zelk_sim_" + name);
  args.insert(args.end(), {"--seed", "3", "--tally", (run.Dir / "tally.txt").string(), "--state",
                           (run.Dir / "state.txt").string()});
  Start(run.Sim, args);
  const std::string device = DevicePath(run.Sim);
  ASSERT_FALSE(device.empty());
  run.Fd = OpenDevice(device);
  ASSERT_GE(run.Fd, 0);
}

std::string Ask(int fd, const std::string& bytes, milliseconds quiet) {
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Returns what arrives until the line has been quiet for the given time, within ten seconds.
  return ReadUntilQuiet(fd, quiet, std::chrono::seconds(10));
}

TEST(SimFaults, RepliesAreWithheldAlteredDelayedOrThinned) {
  {
    SCOPED_TRACE("silent: no answer, but the bytes are still recorded");
    TFaultRun run;
    StartWith(run, "silent", {"--silent"});
    EXPECT_EQ(Ask(run.Fd, "U", milliseconds(300)), "");
    const auto state = run.Dir / "state.txt";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms, for up to ten seconds, until the state file shows the hex of the one byte
    // written.
    while (ReadFile(state).find("received=55\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      usleep(10000);
    EXPECT_NE(ReadFile(state).find("received=55\n"), std::string::npos);
  }
  {
    SCOPED_TRACE("wrong identity");
    TFaultRun run;
    StartWith(run, "wrongid", {"--wrong-id", "ZELK1"});
    ASSERT_EQ(write(run.Fd, "U", 1), 1);
    EXPECT_EQ(ReadUntil(run.Fd, std::chrono::seconds(10), [](const std::string& d) { return d.size() >= 5; }), "ZELK1");
  }
  {
    SCOPED_TRACE("slow reply: nothing early, the answer later");
    TFaultRun run;
    StartWith(run, "slow", {"--slow-reply", "600"});
    EXPECT_EQ(Ask(run.Fd, "U", milliseconds(150)), "");
    EXPECT_EQ(ReadUntil(run.Fd, std::chrono::seconds(10), [](const std::string& d) { return d.size() >= 5; }), "ZELK2");
  }
  {
    SCOPED_TRACE("dropped bytes: some of the replies are lost");
    TFaultRun run;
    StartWith(run, "drop", {"--drop", "0.5"});
    // Twenty U commands would bring back 100 identity bytes; with half dropped, some but not all
    // must arrive.
    ASSERT_EQ(write(run.Fd, std::string(20, 'U').data(), 20), 20);
    std::string got = ReadUntil(run.Fd, std::chrono::seconds(10), [](const std::string& d) { return !d.empty(); });
    got += ReadUntilQuiet(run.Fd, milliseconds(400), std::chrono::seconds(10));
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), 100u);
  }
  {
    SCOPED_TRACE("garbage arrives unasked");
    TFaultRun run;
    // No command is written: at least 50 bytes must arrive on their own.
    StartWith(run, "garbage", {"--garbage", "2000"});
    EXPECT_GE(ReadUntil(run.Fd, std::chrono::seconds(10), [](const std::string& d) { return d.size() >= 50; }).size(),
              50u);
  }
}

TEST(SimFaults, DisconnectEndsTheProgramWithItsTallyWritten) {
  TFaultRun run;
  // A hundred simulated seconds per real second: events for 0.1 s, the line drops after 0.8 s.
  // Events stop well before the line drops, so the reader has them all by then.
  const auto started = std::chrono::steady_clock::now();
  // At 100 simulated seconds per real second, 80 s before the disconnect is 0.8 s, and 10 s of
  // events is 0.1 s; the rate of 20 events per second keeps the stream small.
  StartWith(run, "disconnect",
            {"--speed", "100", "--disconnect-after", "80", "--quiet-after-seconds", "10", "--rate", "20"});
  ASSERT_EQ(write(run.Fd, "G", 1), 1);
  // 1500 ms of quiet lasts past the drop, so the read ends after the line has gone.
  const std::string stream = ReadUntilQuiet(run.Fd, milliseconds(1500), std::chrono::seconds(10));
  int status = 0;
  ASSERT_TRUE(WaitExit(run.Sim.Pid, std::chrono::seconds(10), status));
  run.Sim.Pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The program must not end before the disconnect time.
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(800));
  std::istringstream tally(ReadFile(run.Dir / "tally.txt"));
  std::string key;
  uint64_t events = 0;
  // The first tally row is the total, and the number after its key is the event count.
  std::getline(tally, key, ',');
  tally >> events;
  EXPECT_EQ(key, "total");
  const auto decoded = DecodeThreeByte(stream);
  EXPECT_GT(decoded.Events, 0u);
  // Bytes still in the line when it drops may be lost to the reader, never added.
  EXPECT_GE(events, decoded.Events);
  // At most 50 events may be lost with the line.
  EXPECT_LE(events, decoded.Events + 50);
}

TEST(SimFaults, TallyOnRequestWhileRunning) {
  TFaultRun run;
  StartWith(run, "usr1", {});
  // No acquisition was started, so the tally written on SIGUSR1 must hold only zeros.
  ASSERT_EQ(kill(run.Sim.Pid, SIGUSR1), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 10 ms, for up to ten seconds, until the tally file appears.
  while (!fs::exists(run.Dir / "tally.txt") && std::chrono::steady_clock::now() < deadline)
    usleep(10000);
  EXPECT_EQ(ReadFile(run.Dir / "tally.txt"), "total,0,0\nstatus,0\nunsent_bytes,0\nseconds,0,0\n");
}

} // namespace
