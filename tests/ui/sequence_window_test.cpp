// The "Multiple Sequential Spectra" window on the main window, offscreen: showing it locks the acquisition
// controls, its set-up reaches the workstation through "Lock 'n' Load", and closing it gives every control
// back as it was and keeps the settings.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <fstream>
#include <gtest/gtest.h>

#include "acquisition/ui/acquisition_bar.h"
#include "acquisition/ui/sequence_window.h"
#include "online_window.h"
#include "sim_link_support.h"
#include "support/fakes.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk {
namespace {

// When offline, any "Collect Multiple Sequential Spectra" entry must be disabled. The controller
// also refuses to show the window, so none exists afterwards.
TEST(SequenceWindowTest, OfflineThereIsNoSeries) {
  testing::TestApplication();
  testing::TempFolder home;
  testing::FakePlatform fake;
  workstation::ui::TfrmZELKMCA window(workstation::ui::TfrmZELKMCA::Platform{fake.prompts, fake.pacer, fake.sound});
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
  for (QAction* a : window.findChildren<QAction*>()) {
    if (a->text() == "Collect Multiple Sequential Spectra") {
      EXPECT_FALSE(a->isEnabled());
    }
  }
  EXPECT_FALSE(window.Controller().ShowSequenceWindow());
  EXPECT_EQ(window.SequenceWindow(), nullptr);
}

TEST(SequenceWindowTest, ShowingLocksTheAcquisitionControlsAndClosingRestoresThem) {
  testing::TestApplication();
  testing::TempFolder home;
  // Seeds the MSSValues section so the set-up fields can be checked against stored values: seven
  // counts, base name Air, and letters chosen with numbers off.
  std::ofstream(home.Path() / "ZELK_II.ini") << "[MSSValues]\nNumCounts=7\nMSSFileName=Air\nLetters=1\nNumbers=0\n";
  testing::LinkedSim sim(home.Path(), 1);
  testing::OnlineWindow online;
  // The structured binding takes the five members of the OnlineWindow in their declared order.
  auto& [operatorAtTheWindows, prompts, pacer, sound, window] = online;
  prompts.answers = {platform::PromptAnswer::No}; // the HV question
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {}, home.Path()));
  window.show();
  QAction* entry = nullptr;
  for (QAction* a : window.findChildren<QAction*>())
    if (a->text() == "Collect Multiple Sequential Spectra")
      entry = a;
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->isEnabled());
  auto* bar = window.findChild<acquisition::ui::TAcquisitionBar*>();
  ASSERT_NE(bar, nullptr);
  // The states are recorded before showing, because closing must put back exactly these values
  // rather than simply enabling every control.
  const bool clearGoBefore = bar->btbtnClearGo->isEnabled();
  const bool clearBefore = bar->btbtnClear->isEnabled();
  const bool presetBefore = bar->chkPresetTime->isEnabled();
  QAction* file = nullptr;
  for (QAction* a : window.menuBar()->actions())
    if (a->text() == "&File")
      file = a;
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->isEnabled());

  prompts.shown.clear();
  // Triggering the menu entry goes through the same path an operator uses. The window is then read
  // back from the main window.
  entry->trigger();
  auto* sequence = window.SequenceWindow();
  ASSERT_NE(sequence, nullptr);
  EXPECT_TRUE(sequence->isVisible());
  EXPECT_EQ(sequence->spnCount->value(), 7);
  EXPECT_EQ(sequence->edtBaseName->text().toStdString(), "Air");
  EXPECT_TRUE(sequence->rdoLetters->isChecked());
  // While the window is shown, the File menu, the clear buttons and the preset check are all
  // disabled, and the preset time field becomes read-only.
  EXPECT_FALSE(file->isEnabled());
  EXPECT_FALSE(bar->btbtnClearGo->isEnabled());
  EXPECT_FALSE(bar->btbtnClear->isEnabled()) << "a clear in the middle of a series would lose its counts";
  EXPECT_FALSE(bar->chkPresetTime->isEnabled());
  EXPECT_TRUE(bar->intedtPresetTime->isReadOnly());

  sequence->spnSeconds->setValue(5);
  // A base name with a parent-folder step is refused with a prompt, and the set-up panel stays.
  // Only a plain name lets Lock 'n' Load switch to the run panel, whose message carries the count
  // and the seconds.
  sequence->edtBaseName->setText("../Air");
  sequence->btnLockAndLoad->click();
  EXPECT_TRUE(sequence->pnlSetup->isVisible()) << "a base name leaving its folder is refused";
  EXPECT_FALSE(prompts.shown.empty());
  sequence->edtBaseName->setText("Air");
  sequence->btnLockAndLoad->click();
  EXPECT_TRUE(sequence->pnlRun->isVisible());
  EXPECT_EQ(sequence->lblMessage->text().toStdString(), "Click \"Go\" button to begin 7 acquisitons of 5 seconds each.");
  EXPECT_TRUE(sequence->btnGo->isVisible());
  testing::SaveScreenshotIfAsked(*sequence, "sequence_run_panel");

  sequence->close();
  // Processing events lets the close take effect before the window pointer and the controls are
  // read again.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.SequenceWindow(), nullptr);
  EXPECT_TRUE(file->isEnabled());
  EXPECT_EQ(bar->btbtnClearGo->isEnabled(), clearGoBefore);
  EXPECT_EQ(bar->btbtnClear->isEnabled(), clearBefore);
  EXPECT_EQ(bar->chkPresetTime->isEnabled(), presetBefore);
  EXPECT_FALSE(bar->intedtPresetTime->isReadOnly());
  // The seconds chosen in the window must be in the settings file after closing, under
  // MSSCountTime.
  std::ifstream ini(home.Path() / "ZELK_II.ini");
  const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("MSSCountTime=5"), std::string::npos) << text;
  operatorAtTheWindows.Stop();
  prompts.answers = {platform::PromptAnswer::Yes}; // "Are you sure...?"
  window.close();
}

} // namespace
} // namespace zelk
