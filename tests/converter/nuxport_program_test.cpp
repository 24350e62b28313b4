// The command-line contract of the real Nuxport program, as the workstation and scripts use it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "files/atomic_file.h"
#include "support/fakes.h"

#ifdef NUXPORT_EXE
namespace zelk::converter {
namespace {

// Outcome of one run of the program: its exit code and the full text it wrote to stdout and
// stderr.
struct TRun {
  int ExitCode = -1; // -1: still running when the time ran out (then killed)
  std::string Out, Err;
};

// Runs the program with its stdout and stderr in files; withDisplay=false takes every display away.
TRun RunNuxport(const std::vector<std::string>& args, const std::filesystem::path& folder, bool withDisplay,
                std::chrono::milliseconds limit) {
  // Each child reopens both files with O_TRUNC, so the texts read back belong to this run only.
  const auto outPath = folder / "stdout.txt", errPath = folder / "stderr.txt";
  // The child redirects its output and runs the program, while the parent polls it until it ends
  // or the limit passes. If execv fails, the child ends with 127 through _exit, so it leaves
  // without running the test process's exit handlers.
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The offscreen Qt platform lets the program make its window without a screen. Without it,
    // removing the platform choice and both display variables leaves the program no display to
    // open.
    if (withDisplay) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
      ::unsetenv("QT_QPA_PLATFORM");
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
    }
    // execv takes non-const char pointers; the strings of args stay alive in the child until the
    // call, and argv[0] is the program path. The list must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(NUXPORT_EXE)};
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(NUXPORT_EXE, argv.data());
    ::_exit(127);
  }
  TRun run;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls every 20 ms with WNOHANG, so a program that never exits can still be stopped at the
  // limit.
  while (true) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // A death by signal is reported as 128 plus the signal number, as shells do, so it cannot be
      // mistaken for -1.
      run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // Past the limit the child is killed and reaped so no zombie is left; ExitCode stays -1, which
    // the tests read as a window still waiting for the operator.
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.Out = files::ReadWholeFile(outPath).Value();
  run.Err = files::ReadWholeFile(errPath).Value();
  return run;
}

const std::filesystem::path kFixture = std::filesystem::path(ZELK_TEST_DATA_DIR) / "n42" / "handheld_1024.n42";

// Counts CRLF pairs, not lines: "a\r\nb\r\n" gives 2, and neither a last line without CRLF nor a
// bare LF is counted.
size_t LineCount(const std::filesystem::path& path) {
  const std::string bytes = files::ReadWholeFile(path).Value();
  size_t n = 0;
  // The search resumes two bytes on, past the pair just found.
  for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
    ++n;
  return n;
}

TEST(NuxportProgram, ConvertsBesideTheFileAndEndsWithZero) {
  testing::TempFolder folder;
  const auto input = folder.Path() / "a.n42";
  std::filesystem::copy_file(kFixture, input);
  const auto run = RunNuxport({input.string()}, folder.Path(), true, std::chrono::seconds(20));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  ASSERT_TRUE(std::filesystem::exists(folder.Path() / "a.n42.usf"));
  // The 1024-channel fixture gives one line per channel.
  EXPECT_EQ(LineCount(folder.Path() / "a.n42.usf"), 1024U);

  // No display is needed when the conversion succeeds.
  std::filesystem::remove(folder.Path() / "a.n42.usf");
  EXPECT_EQ(RunNuxport({input.string()}, folder.Path(), false, std::chrono::seconds(20)).ExitCode, 0);
  EXPECT_EQ(LineCount(folder.Path() / "a.n42.usf"), 1024U);

  // A name without the N42 ending is converted all the same, without a box holding it up.
  const auto other = folder.Path() / "b.xml";
  std::filesystem::copy_file(kFixture, other);
  EXPECT_EQ(RunNuxport({other.string()}, folder.Path(), true, std::chrono::seconds(20)).ExitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "b.xml.usf"));
}

TEST(NuxportProgram, ABrokenFileWritesNothingAndKeepsTheWindowOpen) {
  testing::TempFolder folder;
  const auto input = folder.Path() / "a.n42";
  {
    std::ofstream broken(input);
    broken << "<N42InstrumentData><Measurement>";
    std::ofstream old(folder.Path() / "a.n42.usf");
    old << "old";
  }
  // A window that stays open is killed at 2.5 seconds, so -1 here means the program was still
  // waiting; the old output must be left as it was.
  const auto run = RunNuxport({input.string()}, folder.Path(), true, std::chrono::milliseconds(2500));
  EXPECT_EQ(run.ExitCode, -1) << "the window should have stayed open for the operator";
  EXPECT_EQ(files::ReadWholeFile(folder.Path() / "a.n42.usf").Value(), "old");
  // A switch converts nothing either.
  EXPECT_EQ(RunNuxport({"-x"}, folder.Path(), true, std::chrono::milliseconds(1500)).ExitCode, -1);
}

TEST(NuxportProgram, BatchModeNeedsNoDisplayAndReportsEachFile) {
  testing::TempFolder folder;
  const auto out = folder.Path() / "out";
  std::filesystem::create_directory(out);
  const auto good = folder.Path() / "good.n42", bad = folder.Path() / "bad.n42";
  std::filesystem::copy_file(kFixture, good);
  {
    std::ofstream broken(bad);
    broken << "not xml";
  }
  const auto run =
      RunNuxport({"--out", out.string(), good.string(), bad.string()}, folder.Path(), false, std::chrono::seconds(20));
  // In batch mode a failed file makes the exit code 1 while the good one is still written. Each
  // success goes to stdout as path, tab and channel count, and each failure goes to stderr with
  // its message.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, (out / "good.n42.usf").string() + "\t1024 channels\n");
  EXPECT_EQ(run.Err, bad.string() + ": Unable to open: file does not exist or is badly formed\n");
  EXPECT_EQ(LineCount(out / "good.n42.usf"), 1024U);
  EXPECT_FALSE(std::filesystem::exists(out / "bad.n42.usf"));

  EXPECT_EQ(RunNuxport({"--out", out.string(), good.string()}, folder.Path(), false, std::chrono::seconds(20)).ExitCode,
            0);
  // --out with no input files, or with an unknown switch, prints the usage and ends with 2.
  const auto usage = RunNuxport({"--out", out.string()}, folder.Path(), false, std::chrono::seconds(20));
  EXPECT_EQ(usage.ExitCode, 2);
  EXPECT_NE(usage.Err.find("usage: Nuxport"), std::string::npos);
  EXPECT_EQ(
      RunNuxport({"--out", out.string(), "--bogus", good.string()}, folder.Path(), false, std::chrono::seconds(20))
          .ExitCode,
      2);
}

} // namespace
} // namespace zelk::converter
#endif
