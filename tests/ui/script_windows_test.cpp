// The script entries of the main window and the two dialogs scripts ask through, offscreen: "Run Last Script
// (<name>)" after a restart (four-analyser layout only), "Enter Data" with its caption and centred label,
// and "Scan Bar Codes" greying the fields of analysers that are not open.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

#include "script/ui/data_dialogs.h"
#include "support/fakes.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk {
namespace {

// Matches by prefix because the last-script entry carries the script's file name in brackets after
// its fixed text. The first match in findChildren order is returned, and the result is null when
// no action's text begins with the prefix.
QAction* ActionStartingWith(QWidget& window, const QString& text) {
  for (QAction* a : window.findChildren<QAction*>())
    if (a->text().startsWith(text))
      return a;
  return nullptr;
}

TEST(ScriptWindowsTest, TheLastScriptIsNamedAfterARestartInTheFourAnalyserLayoutOnly) {
  testing::TestApplication();
  // Runs the same start twice, each time with a fresh temporary home and settings file, so the
  // four-analyser and one-analyser layouts are checked against one LastScript entry.
  for (const bool quad : {true, false}) {
    SCOPED_TRACE(quad ? "four analysers" : "one analyser");
    testing::TempFolder home;
    // The settings file is written before FormCreate so the window reads the last script at
    // start-up. The entry must show only the file name, weekly.txt, and not its folder.
    std::ofstream(home.Path() / "ZELK_II.ini") << "[Values]\nLastScript=" << (home.Path() / "Scripts" / "weekly.txt").string()
                                               << "\n";
    testing::FakePlatform fake;
    // An offline start with fakes needs no simulator, since only menu entries and buttons are
    // examined.
    workstation::ui::TfrmZELKMCA window(workstation::ui::TfrmZELKMCA::Platform{fake.prompts, fake.pacer, fake.sound});
    std::vector<std::string> args = {"-Offline"};
    if (quad)
      args.push_back("-Quad");
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", args, home.Path()));
    window.show();
    QAction* last = ActionStartingWith(window, "Run Last Script");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text().toStdString(), "Run Last Script (weekly.txt)");
    // The entry is named in both layouts but is enabled and visible only with -Quad. The button
    // and the plain "Run Script..." entry follow the same rule.
    EXPECT_EQ(last->isEnabled(), quad);
    auto* button = window.findChild<QPushButton*>("btnLastScript");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->isVisible(), quad);
    EXPECT_EQ(last->isVisible(), quad);
    EXPECT_EQ(ActionStartingWith(window, "Run Script...")->isVisible(), quad);
    if (quad)
      testing::SaveScreenshotIfAsked(window, "script_entries");
    window.close();
  }
}

TEST(ScriptWindowsTest, EnterDataShowsItsCaptionLabelAndPresetAndGivesTheEntry) {
  testing::TestApplication();
  script::ui::TfrmEnterData dialog("Enter Data for MCA 1: North", "Enter Sample Description", "soil");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Enter Data for MCA 1: North");
  auto* label = dialog.findChild<QLabel*>("lblPrompt");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "Enter Sample Description");
  EXPECT_TRUE(label->alignment().testFlag(Qt::AlignHCenter));
  EXPECT_EQ(dialog.Field()->text().toStdString(), "soil");
  // exec blocks in its own event loop, so the typing and the OK click are queued on a zero-delay
  // timer that runs once that loop starts. Text must then give the typed entry, not the preset.
  QTimer::singleShot(0, &dialog, [&] {
    testing::SaveScreenshotIfAsked(dialog, "enter_data");
    dialog.Field()->setText("Soil 7");
    dialog.findChild<QPushButton*>("btnOK")->click();
  });
  ASSERT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(dialog.Text().toStdString(), "Soil 7");
}

TEST(ScriptWindowsTest, ScanBarCodesGreysClosedAnalysersAndEnterMovesToTheNextOpenOne) {
  testing::TestApplication();
  // One flag per analyser: 1 and 3 open, 2 and 4 closed.
  script::ui::TfrmScanBarCodes dialog({true, false, true, false});
  for (int k = 1; k <= 4; ++k)
    EXPECT_EQ(dialog.Field(k)->isEnabled(), k == 1 || k == 3) << "MCA " << k;
  // Greying is checked through the field's base colour as well, not only through its enabled
  // state.
  EXPECT_NE(dialog.Field(2)->palette().color(QPalette::Base), dialog.Field(1)->palette().color(QPalette::Base));
  int result = -1;
  // Same zero-delay pattern. Return in the first open field moves on and keeps the dialog open.
  // Return in MCA 3, the last open field because 4 is closed, accepts it.
  QTimer::singleShot(0, &dialog, [&] {
    testing::SaveScreenshotIfAsked(dialog, "scan_bar_codes");
    dialog.Field(1)->setText("S-0001");
    emit dialog.Field(1)->returnPressed(); // the reader's Enter: on to MCA 3, the dialog stays
    EXPECT_TRUE(dialog.isVisible());
    dialog.Field(3)->setText("S-0003");
    emit dialog.Field(3)->returnPressed(); // the last open field: OK
  });
  result = dialog.exec();
  EXPECT_EQ(result, QDialog::Accepted);
  // Closed analysers keep empty codes in their places.
  EXPECT_EQ(dialog.Codes(), (std::array<std::string, 4>{"S-0001", "", "S-0003", ""}));
}

} // namespace
} // namespace zelk
