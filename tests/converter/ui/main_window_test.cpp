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

QApplication& App() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

const std::filesystem::path kFixture = std::filesystem::path(ZELK_TEST_DATA_DIR) / "n42" / "handheld_1024.n42";

TCommandLine Convert(const std::filesystem::path& file) { return ParseCommandLine({file.string()}); }

TEST(NuxportWindow, CommandLineConversionEndsWithoutTheWindow) {
  App();
  testing::TempFolder folder;
  const auto input = folder.Path() / "a.n42";
  std::filesystem::copy_file(kFixture, input);
  TfrmMain window;
  window.Now = [] { return std::string("2026-01-03 08:00:00"); };
  EXPECT_TRUE(window.FormCreate(Convert(input)));
  EXPECT_EQ(window.ExitCode(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "a.n42.usf"));
}

TEST(NuxportWindow, FailuresAreShownInTheWindowAndEndWithOne) {
  App();
  testing::TempFolder folder;
  const auto input = folder.Path() / "a.n42";
  {
    std::ofstream(input) << "<N42InstrumentData>";
  }
  TfrmMain window;
  EXPECT_FALSE(window.FormCreate(Convert(input)));
  EXPECT_EQ(window.ExitCode(), 1);
  EXPECT_EQ(window.MessageText(), "Unable to open: file does not exist or is badly formed");
  EXPECT_EQ(window.windowTitle(), "N42 to USF");

  TfrmMain switched;
  EXPECT_FALSE(switched.FormCreate(ParseCommandLine({"-x"})));
  EXPECT_EQ(switched.MessageText(), "Unrecognized command line switch: \"-x\"");
  EXPECT_EQ(switched.ExitCode(), 1);

  // A file without a channel count: the message, no file written.
  const auto noSize = folder.Path() / "b.n42";
  {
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
  ASSERT_TRUE(window.LoadFile(kFixture));
  EXPECT_TRUE(window.Memo1->toPlainText().startsWith("INSTRUMENT INFORMATION\n\tInstrument Type: Radionuclide"));
  EXPECT_TRUE(window.Memo2->toPlainText().contains("\tDose Rate: 0.12 uSv/h (12 urem/h)"));
  EXPECT_EQ(window.txtUSF->toPlainText(), "0, 0\n100, 56.7\n500, 281.5\n1000, 571.5");
  const auto out = folder.Path() / "x.usf";
  ASSERT_TRUE(window.SaveUSFFile(out));
  EXPECT_EQ(window.txtUSF->document()->blockCount(), 1024);
  EXPECT_TRUE(window.txtUSF->toPlainText().startsWith("77,Spectrum Saved:,2026-01-03 08:00:00\n13,Detector:"));
  EXPECT_EQ(files::ReadWholeFile(out).Value().substr(0, 40), "77,Spectrum Saved:,2026-01-03 08:00:00\r\n");

  // A failed open keeps nothing of the message before and empties the left panes.
  EXPECT_FALSE(window.LoadFile(folder.Path() / "missing.n42"));
  EXPECT_TRUE(window.Memo1->toPlainText().isEmpty());
  EXPECT_EQ(window.MessageText(), kUnableToOpen);
}

TEST(NuxportWindow, AboutBoxShowsItsCloseButtonAfterItsTimer) {
  App();
  TfrmAbout about;
  EXPECT_TRUE(about.Timer1.isActive());
  EXPECT_EQ(about.Timer1.interval(), 2000);
  EXPECT_FALSE(about.btnClose->isVisibleTo(&about));
  about.show();
  about.Timer1Timer();
  EXPECT_FALSE(about.Timer1.isActive());
  EXPECT_TRUE(about.btnClose->isVisibleTo(&about));
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace zelk::converter::ui

namespace zelk::converter::ui {
namespace {

// With ZELK_SCREENSHOT_DIR set, the window with the handheld fixture is saved as a picture to look at.
TEST(NuxportWindow, Screenshot) {
  App();
  const char* dir = std::getenv("ZELK_SCREENSHOT_DIR");
  if (dir == nullptr)
    GTEST_SKIP() << "ZELK_SCREENSHOT_DIR not set";
  TfrmMain window;
  ASSERT_TRUE(window.LoadFile(kFixture));
  window.show();
  QApplication::processEvents();
  EXPECT_TRUE(window.grab().save(QString::fromStdString(std::string(dir) + "/nuxport_main.png")));
}

}  // namespace
}  // namespace zelk::converter::ui
