// The real workstation, started offscreen: one per data folder, whatever edition is started second, and a
// command socket per data folder that zelk-send finds from --home or $ZELK_HOME.
#include <QProcess>
#include <gtest/gtest.h>
#include <signal.h>

#include <map>

#include "ui_test_support.h"

namespace zelk {
namespace {

const std::filesystem::path kProgramFolder = std::filesystem::path(ZELK_II_EXE).parent_path();

// The environment of every program a test starts: its data folder and its own runtime folder for the sockets.
QProcessEnvironment EnvironmentFor(const std::filesystem::path& home, const std::filesystem::path& runtime) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("ZELK_HOME", QString::fromStdString(home.string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("ZELK_COMMAND_SOCKET");
  return env;
}

// A workstation started offline; killed at the end of the test if it is still running.
class Workstation {
public:
  Workstation(const std::filesystem::path& home, const std::filesystem::path& runtime,
              const std::string& program = "ZELK_II") {
    process_.setProcessEnvironment(EnvironmentFor(home, runtime));
    process_.start(QString::fromStdString((kProgramFolder / program).string()), {"-Offline"});
    EXPECT_TRUE(process_.waitForStarted(10000));
  }
  ~Workstation() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }

  // Until its main window is up; false when it ended or took too long.
  bool WaitUntilStarted() {
    for (int i = 0; i < 200 && !err_.contains("ZELK_II started:"); ++i) {
      if (process_.state() == QProcess::NotRunning)
        break;
      process_.waitForReadyRead(100);
      err_ += process_.readAllStandardError();
    }
    return err_.contains("ZELK_II started:");
  }
  bool WaitUntilEnded(int ms = 15000) {
    const bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(ms);
    err_ += process_.readAllStandardError();
    return ended;
  }
  bool Running() const { return process_.state() == QProcess::Running; }
  int ExitCode() const { return process_.exitCode(); }
  QProcess::ExitStatus ExitStatus() const { return process_.exitStatus(); }
  std::string Err() const { return err_.toStdString(); }
  void Terminate() { ::kill(static_cast<pid_t>(process_.processId()), SIGTERM); }

private:
  QProcess process_;
  QByteArray err_;
};

struct SendResult {
  int exitCode = -1;
  std::string out, err;
};

SendResult Send(const QProcessEnvironment& env, const QStringList& args) {
  QProcess send;
  send.setProcessEnvironment(env);
  send.start(ZELK_SEND_EXE, QStringList{"--timeout", "10"} + args);
  if (!send.waitForFinished(15000))
    send.kill();
  send.waitForFinished(5000);
  return {send.exitCode(), send.readAllStandardOutput().toStdString(), send.readAllStandardError().toStdString()};
}

// Every file and folder below the folder with its size and modification time.
using FolderSnapshot = std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>>;

FolderSnapshot Snapshot(const std::filesystem::path& folder) {
  FolderSnapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    files[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
  return files;
}

TEST(DataFolderTest, ASecondWorkstationOnTheSameFolderIsRefusedAndTouchesNothing) {
  testing::TestApplication();
  testing::TempFolder home, runtime;
  Workstation first(home.Path(), runtime.Path());
  ASSERT_TRUE(first.WaitUntilStarted()) << first.Err();
  const auto before = Snapshot(home.Path());

  // Another edition, through its link: the refusal names it.
  Workstation second(home.Path(), runtime.Path(), "KOVA_MCA");
  ASSERT_TRUE(second.WaitUntilEnded(10000)) << second.Err();
  EXPECT_EQ(second.ExitStatus(), QProcess::NormalExit);
  EXPECT_NE(second.ExitCode(), 0);
  EXPECT_NE(second.Err().find("KOVA MCA is already running on the data folder " + home.Path().string() + ".\n"),
            std::string::npos)
      << second.Err();
  EXPECT_EQ(second.Err().find("started:"), std::string::npos) << second.Err();
  EXPECT_EQ(Snapshot(home.Path()), before) << "the refused workstation changed the data folder";

  // The first still runs and still answers on its socket.
  EXPECT_TRUE(first.Running());
  const auto env = EnvironmentFor(home.Path(), runtime.Path());
  EXPECT_EQ(Send(env, {"X"}).out, "88\n");
  ASSERT_TRUE(first.WaitUntilEnded());
  EXPECT_EQ(first.ExitCode(), 0) << first.Err();

  // Once it has ended, the folder is free again, lock file and all.
  Workstation third(home.Path(), runtime.Path());
  EXPECT_TRUE(third.WaitUntilStarted()) << third.Err();
  third.Terminate();
  EXPECT_TRUE(third.WaitUntilEnded());
}

TEST(DataFolderTest, ZelkSendReachesTheWorkstationOfTheFolderItIsGiven) {
  testing::TestApplication();
  testing::TempFolder one, two, runtime;
  Workstation onOne(one.Path(), runtime.Path());
  Workstation onTwo(two.Path(), runtime.Path());
  ASSERT_TRUE(onOne.WaitUntilStarted()) << onOne.Err();
  ASSERT_TRUE(onTwo.WaitUntilStarted()) << onTwo.Err();
  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(runtime.Path()))
    sockets += entry.is_socket() && entry.path().filename().string().rfind("ZELK_II-", 0) == 0;
  EXPECT_EQ(sockets, 2);

  // --home wins over $ZELK_HOME: the close reaches the first workstation only.
  const auto envOfTwo = EnvironmentFor(two.Path(), runtime.Path());
  const auto toOne = Send(envOfTwo, {"--home", QString::fromStdString(one.Path().string()), "X"});
  EXPECT_EQ(toOne.out, "88\n") << toOne.err;
  EXPECT_TRUE(onOne.WaitUntilEnded());
  EXPECT_TRUE(onTwo.Running());

  const auto toTwo = Send(envOfTwo, {"X"});
  EXPECT_EQ(toTwo.out, "88\n") << toTwo.err;
  EXPECT_TRUE(onTwo.WaitUntilEnded());

  const auto nobody = Send(envOfTwo, {"--home", QString::fromStdString(one.Path().string()), "X"});
  EXPECT_NE(nobody.exitCode, 0);
  EXPECT_NE(nobody.err.find("No workstation listens"), std::string::npos) << nobody.err;
}

} // namespace
} // namespace zelk
