// The real ZELK_II program, started offscreen with a fresh data folder and closed the way a system
// shutdown closes it (SIGTERM runs the close sequence).
#include <QProcess>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>

#include "core/app_settings.h"
#include "ui_test_support.h"

namespace zelk::core {
namespace {

// Collects what a run left behind: everything the program wrote to standard error and its exit
// code, which stays -1 until a run fills it in.
struct RunResult {
  std::string stderrText;
  int exitCode = -1;
};

// Starts the program, waits until its main window is up, then asks it to close.
RunResult RunAndClose(const std::filesystem::path& home, const QStringList& args,
                      const std::filesystem::path& program = ZELK_II_EXE) {
  QProcess process;
  // The child inherits the test's own environment with three overrides: the data folder and HOME
  // both point into the temporary folder, and the offscreen platform lets the window come up
  // without a display.
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("ZELK_HOME", QString::fromStdString(home.string()));
  env.insert("HOME", QString::fromStdString(home.string())); // the documents folder too (monitoring edition)
  env.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(env);
  process.start(QString::fromStdString(program.string()), args);
  // A failed start is only recorded here; the function carries on, so the later checks on the
  // output and exit code report it as well.
  EXPECT_TRUE(process.waitForStarted(10000));
  RunResult result;
  QByteArray err;
  // Polls standard error in steps of up to 100 ms, 200 times at most (about 20 s), until the start
  // line appears. If it never appears the loop still ends and SIGTERM is sent anyway, so the
  // caller's search for the start line is what fails.
  for (int i = 0; i < 200 && !err.contains("ZELK_II started:"); ++i) {
    process.waitForReadyRead(100);
    err += process.readAllStandardError();
  }
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  // Up to 15 s for the close sequence; standard error is read once more afterwards so that lines
  // written while closing are kept in the result.
  EXPECT_TRUE(process.waitForFinished(15000));
  err += process.readAllStandardError();
  result.stderrText = err.toStdString();
  result.exitCode = process.exitCode();
  return result;
}

TEST(ProgramTest, FreshOfflineStartWritesEveryKeyAndTheSecondStartReadsEveryValueBack) {
  testing::TestApplication();
  testing::TempFolder home;
  // Dereferences the optional unchecked: the test relies on this title naming a known edition.
  const auto edition = *EditionFromTitle("ZELK-II MCA");

  const auto first = RunAndClose(home.Path(), {"-Offline"});
  EXPECT_NE(first.stderrText.find("ZELK_II started: ZELK-II MCA (Offline)"), std::string::npos) << first.stderrText;
  EXPECT_EQ(first.exitCode, 0);
  // A fresh data folder gets all five folders on the first start, and the library file is checked
  // to be larger than 1000 bytes.
  for (const char* dir : {"Spectra", "CalFiles/Archive", "Reports", "Library", "Scripts"})
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() / dir)) << dir;
  EXPECT_GT(std::filesystem::file_size(home.Path() / "Library/ZELKLib.lib"), 1000u);

  auto written = TIniFile::Load(home.Path() / "ZELK_II.ini");
  ASSERT_TRUE(written.Ok());
  // The expected key list is built by writing the default values into an empty file, so every key
  // the writer produces under "Values" must appear in the program's file; the values themselves
  // are compared separately.
  TIniFile expectedKeys;
  WriteSettingsValues(expectedKeys, DefaultSettingsValues(edition), edition);
  for (const auto& key : expectedKeys.Keys("Values")) EXPECT_TRUE(written.Value().HasKey("Values", key)) << key;
  EXPECT_EQ(ReadSettingsValues(written.Value(), edition).Values, DefaultSettingsValues(edition));

  // Second start with values of every kind changed, and a section the program does not know.
  TSettingsValues custom = DefaultSettingsValues(edition);
  // Strings, booleans, integers, floating values (including the negative fraction -0.125) and
  // colours, so that each kind of value has to be read back by the second start.
  custom.LastScript = "/home/op/Scripts/daily.zsc";
  custom.CLFactor = "3";
  custom.SpecifyCOMPort = true;
  custom.DTCounterMax = 9;
  custom.DisableDeadTimeCorrections = true;
  custom.DigitalThresh = 12.5;
  custom.HVUnit = 3000;
  custom.MainSpectrumColor = 0x12AB34;
  custom.GridColor = 0x010203;
  custom.ShowGridChecked = false;
  custom.SmoothFactor = 36;
  custom.ShowHintsChecked = false;
  custom.ShowNewUserHintsChecked = false;
  custom.LogYAxis = true;
  custom.LinYAxis = false;
  custom.PreSetRealTime = 600;
  custom.PreSetRealTimeChecked = true;
  custom.Period250to400MHz = false;
  custom.Period400to600MHz = true;
  custom.Sensitivity = 2.25;
  custom.keVofCentroid = 1.5;
  custom.UseQuantity = true;
  custom.SampleUnits = "kg";
  custom.UseBq = true;
  custom.RightPeakStart = -0.125;
  custom.RingUntil = true;
  // Starts from the file the first run wrote, so its existing keys and sections stay and only the
  // changed values are rewritten.
  TIniFile ini = std::move(written).Value();
  WriteSettingsValues(ini, custom, edition);
  ini.WriteString("Alarms", "GrossAlarm1", "250");
  ASSERT_TRUE(ini.Save(home.Path() / "ZELK_II.ini").Ok);

  const auto second = RunAndClose(home.Path(), {"-Offline"});
  EXPECT_EQ(second.exitCode, 0) << second.stderrText;
  auto reread = TIniFile::Load(home.Path() / "ZELK_II.ini");
  ASSERT_TRUE(reread.Ok());
  EXPECT_EQ(ReadSettingsValues(reread.Value(), edition).Values, custom);
  // The program must keep the unknown "Alarms" key when it saves the file again on closing.
  EXPECT_EQ(reread.Value().ReadString("Alarms", "GrossAlarm1", ""), "250");
}

// Each edition is the workstation started through its own link: its title, captions and default library.
TEST(ProgramTest, EachEditionStartsThroughItsOwnLink) {
  testing::TestApplication();
  // The edition links are expected to sit beside the executable itself.
  const std::filesystem::path folder = std::filesystem::path(ZELK_II_EXE).parent_path();
  const struct {
    const char* link;
    const char* caption;
    const char* library;
  } cases[] = {{"BRIX_MCA", "BRIX MCA (Offline)", "BRIX.lib"},
               {"KOVA_MCA", "KOVA MCA (Offline)", "KOVA.lib"},
               {"KOVA_KOPTA", "KOVA KOPTA (Offline)", "KOVA.lib"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    testing::TempFolder home;
    // ASSERT inside the loop ends the whole test at the first link that is missing or not a
    // symbolic link.
    ASSERT_TRUE(std::filesystem::is_symlink(folder / c.link));
    const auto run = RunAndClose(home.Path(), {"-Offline"}, folder / c.link);
    EXPECT_NE(run.stderrText.find(std::string("ZELK_II started: ") + c.caption), std::string::npos) << run.stderrText;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(home.Path() / "Library" / c.library)) << "the edition's default library";
    // The monitoring edition keeps its spectra in the documents folder; the others below the data folder.
    const bool monitoring = std::string(c.link) == "KOVA_KOPTA";
    // Each direction is checked: the monitoring edition must create the documents folder and must
    // not create "Spectra", and the other editions the reverse.
    EXPECT_EQ(std::filesystem::is_directory(home.Path() / "Documents" / "KOPTA Spectra"), monitoring);
    EXPECT_EQ(std::filesystem::is_directory(home.Path() / "Spectra"), !monitoring);
  }
}

}  // namespace
}  // namespace zelk::core
