/*
 * Drives the converter's main window and about box inside the test process. FormCreate takes a
 * parsed command line and returns true only when the conversion finished without needing the
 * window, with ExitCode giving the result. On failure, the message or a list of spectra to choose
 * from stays shown. LoadFile fills the three panes from one file, SaveUSFFile writes the lines and
 * shows them, and the about box reveals its close button on its timer. Every test first calls App,
 * since widgets need the one application object.
 */
#include "converter/ui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <fstream>

#include "files/atomic_file.h"
#include "support/fakes.h"

namespace zelk::converter::ui {
namespace {

// Builds the application on the first call and returns the same one afterwards; argc and argv are
// static because the application keeps referring to them while it lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's devices must not outlive it at the program's exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

const std::filesystem::path kFixture = std::filesystem::path(ZELK_TEST_DATA_DIR) / "n42" / "handheld_1024.n42";

// A command line holding only the file, as when a file is handed to the program.
TCommandLine Convert(const std::filesystem::path& file) {
  return ParseCommandLine({file.string()});
}

TEST(NuxportWindow, CommandLineConversionEndsWithoutTheWindow) {
  App();
  testing::TempFolder folder;
  const auto input = folder.Path() / "a.n42";
  std::filesystem::copy_file(kFixture, input);
  TfrmMain window;
  // A fixed clock makes the saved-time line of the USF output the same on every run.
  window.Now = [] { return std::string("2026-01-03 08:00:00"); };
  // A true result with exit code 0 means the file was converted beside the input and the window
  // has no reason to stay.
  EXPECT_TRUE(window.FormCreate(Convert(input)));
  EXPECT_EQ(window.ExitCode(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "a.n42.usf"));
}

TEST(NuxportWindow, FailuresAreShownInTheWindowAndEndWithOne) {
  App();
  testing::TempFolder folder;
  const auto input = folder.Path() / "a.n42";
  { std::ofstream(input) << "<N42InstrumentData>"; }
  TfrmMain window;
  // A truncated document keeps the window, sets exit code 1 and shows the unable-to-open message.
  EXPECT_FALSE(window.FormCreate(Convert(input)));
  EXPECT_EQ(window.ExitCode(), 1);
  EXPECT_EQ(window.MessageText(), "Unable to open: file does not exist or is badly formed");
  EXPECT_EQ(window.windowTitle(), "N42 to USF");

  TfrmMain switched;
  // An unknown switch is named, in quotes, in the message.
  EXPECT_FALSE(switched.FormCreate(ParseCommandLine({"-x"})));
  EXPECT_EQ(switched.MessageText(), "Unrecognized command line switch: \"-x\"");
  EXPECT_EQ(switched.ExitCode(), 1);

  // A file without a channel count: the message, no file written.
  const auto noSize = folder.Path() / "b.n42";
  {
    // PGT:GroupSize is present but empty, so there is no channel count: kNoGroupSize is shown and
    // no .usf appears.
    std::ofstream(noSize) << "<N42InstrumentData><Measurement><Spectrum><PGT:GroupSize/><ChannelData>1 2"
                             "</ChannelData></Spectrum></Measurement></N42InstrumentData>";
  }
  TfrmMain third;
  EXPECT_FALSE(third.FormCreate(Convert(noSize)));
  EXPECT_EQ(third.MessageText(), kNoGroupSize);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "b.n42.usf"));
}

TEST(NuxportWindow, OpenShowsThePanesAndSaveWritesTheShownLines) {
  App();
  testing::TempFolder folder;
  TfrmMain window;
  window.Now = [] { return std::string("2026-01-03 08:00:00"); };
  // Opening fills Memo1 with instrument details, Memo2 with spectrum details such as dose rate,
  // and txtUSF with the calibration points, all before anything is saved.
  ASSERT_TRUE(window.LoadFile(kFixture));
  EXPECT_TRUE(window.Memo1->toPlainText().startsWith("INSTRUMENT INFORMATION\n\tInstrument Type: Radionuclide"));
  EXPECT_TRUE(window.Memo2->toPlainText().contains("\tDose Rate: 0.12 uSv/h (12 urem/h)"));
  EXPECT_EQ(window.txtUSF->toPlainText(), "0, 0\n100, 56.7\n500, 281.5\n1000, 571.5");
  const auto out = folder.Path() / "x.usf";
  // Saving replaces the preview with all written lines, one text block per channel of the
  // 1024-channel fixture.
  ASSERT_TRUE(window.SaveUSFFile(out));
  EXPECT_EQ(window.txtUSF->document()->blockCount(), 1024);
  EXPECT_TRUE(window.txtUSF->toPlainText().startsWith("77,Spectrum Saved:,2026-01-03 08:00:00\n13,Detector:"));
  // Forty characters cover exactly the first line and its CRLF, so the file ends its lines with
  // CRLF while the pane uses LF.
  EXPECT_EQ(files::ReadWholeFile(out).Value().substr(0, 40), "77,Spectrum Saved:,2026-01-03 08:00:00\r\n");

  // A failed open keeps nothing of the message before and empties the left panes.
  EXPECT_FALSE(window.LoadFile(folder.Path() / "missing.n42"));
  EXPECT_TRUE(window.Memo1->toPlainText().isEmpty());
  EXPECT_EQ(window.MessageText(), kUnableToOpen);
}

TEST(NuxportWindow, AboutBoxShowsItsCloseButtonAfterItsTimer) {
  App();
  TfrmAbout about;
  // The timer runs from construction with a two-second interval, and the close button starts
  // hidden.
  EXPECT_TRUE(about.Timer1.isActive());
  EXPECT_EQ(about.Timer1.interval(), 2000);
  EXPECT_FALSE(about.btnClose->isVisibleTo(&about));
  about.show();
  // Called directly instead of waiting: it stops the timer, shows the close button and hides the
  // shown box.
  about.Timer1Timer();
  EXPECT_FALSE(about.Timer1.isActive());
  EXPECT_TRUE(about.btnClose->isVisibleTo(&about));
  EXPECT_FALSE(about.isVisible());
}

} // namespace
} // namespace zelk::converter::ui

namespace zelk::converter::ui {
namespace {

// Two spectra of four channels at 1.5 keV per channel: all 1s for a 300 s Background and all 7s
// for a 60 s Foreground.
void WriteTwoSpectra(const std::filesystem::path& path) {
  std::ofstream(path) << R"(<RadInstrumentData>
    <RadDetectorInformation id="G"><RadDetectorKindCode>NaI</RadDetectorKindCode></RadDetectorInformation>
    <EnergyCalibration id="E"><CoefficientValues>0 1.5</CoefficientValues></EnergyCalibration>
    <RadMeasurement><MeasurementClassCode>Background</MeasurementClassCode>
      <Spectrum radDetectorInformationReference="G" energyCalibrationReference="E">
      <LiveTimeDuration>PT300S</LiveTimeDuration><ChannelData>1 1 1 1</ChannelData></Spectrum></RadMeasurement>
    <RadMeasurement><MeasurementClassCode>Foreground</MeasurementClassCode>
      <Spectrum radDetectorInformationReference="G" energyCalibrationReference="E">
      <LiveTimeDuration>PT60S</LiveTimeDuration><ChannelData>7 7 7 7</ChannelData></Spectrum></RadMeasurement>
    </RadInstrumentData>)";
}

TEST(NuxportWindow, SeveralSpectraOnTheCommandLineAreChosenInTheWindow) {
  App();
  testing::TempFolder folder;
  const auto input = folder.Path() / "two.n42";
  WriteTwoSpectra(input);
  TfrmMain window;
  // Two spectra need a choice, so FormCreate returns false with exit code 1, lists them with
  // one-based numbers and shows the convert button; nothing is written yet.
  ASSERT_FALSE(window.FormCreate(Convert(input)));
  EXPECT_EQ(window.ExitCode(), 1);
  ASSERT_EQ(window.lstSpectra->count(), 2);
  EXPECT_EQ(window.lstSpectra->item(1)->text(), "2: NaI, Foreground, 60 sec");
  EXPECT_TRUE(window.btnConvertChosen->isVisibleTo(&window));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "two.n42.usf"));
  // Choosing a row shows its totals: four channels of 7 make 28.
  window.lstSpectra->setCurrentRow(1);
  EXPECT_TRUE(window.Memo2->toPlainText().contains("Total: 28 Counts"));
  // Converting the chosen spectrum ends the run with 0 and writes it beside the input, with 7 as
  // the first count.
  window.btnConvertChosen->click();
  EXPECT_EQ(window.ExitCode(), 0);
  EXPECT_EQ(files::ReadWholeFile(folder.Path() / "two.n42.usf").Value().substr(0, 2), "7,");
}

// With ZELK_SCREENSHOT_DIR set, the window with the handheld fixture and the list of spectra of a file that
// holds two are saved as pictures to look at.
TEST(NuxportWindow, Screenshot) {
  App();
  // Pictures are saved only to a folder named by the environment; otherwise the test skips.
  const char* dir = std::getenv("ZELK_SCREENSHOT_DIR");
  if (dir == nullptr)
    GTEST_SKIP() << "ZELK_SCREENSHOT_DIR not set";
  TfrmMain window;
  ASSERT_TRUE(window.LoadFile(kFixture));
  window.show();
  QApplication::processEvents();
  EXPECT_TRUE(window.grab().save(QString::fromStdString(std::string(dir) + "/nuxport_main.png")));

  testing::TempFolder folder;
  WriteTwoSpectra(folder.Path() / "two.n42");
  TfrmMain chooser;
  chooser.FormCreate(Convert(folder.Path() / "two.n42"));
  chooser.show();
  QApplication::processEvents();
  EXPECT_TRUE(chooser.grab().save(QString::fromStdString(std::string(dir) + "/nuxport_chooser.png")));
  window.frmAbout->show();
  QApplication::processEvents();
  // Firing the timer hides the box and reveals its close button, so the box is shown again before
  // grabbing.
  window.frmAbout->Timer1Timer();
  window.frmAbout->show();
  QApplication::processEvents();
  EXPECT_TRUE(window.frmAbout->grab().save(QString::fromStdString(std::string(dir) + "/nuxport_about.png")));
}

} // namespace
} // namespace zelk::converter::ui
