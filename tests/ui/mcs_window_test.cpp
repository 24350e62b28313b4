// The "ZELK-II MCS" window on a controller with a fake analyser: the keys and buttons forwarded, the run shown
// (time, total, meter, trace and its axes, indicator), the unit locked while running, the service keys' tables,
// the picture saved; and the main window's "MCS" tool button opening the modal window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "controller_rig.h"
#include "mcs/ui/mcs_window.h"
#include "mcs/ui/ratemeter_gauge.h"
#include "platform/qt/qt_platform.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk::mcs::ui {
namespace {

std::string Events(int n) {
  std::string bytes;
  for (int k = 0; k < n; ++k)
    bytes += std::string{'\xFF', '\x13', '\xE8'}; // channel 1000
  return bytes;
}

// n events, then what the step timer does every 10 ms until the run sees the next second.
void McsSecond(workstation::Rig& rig, int n) {
  rig.Analyser(1).Stream(Events(n));
  const long long before = rig.ctl->McsRun().ElapsedSec;
  for (int guard = 0; rig.ctl->McsRun().Acquiring && rig.ctl->McsRun().ElapsedSec == before && guard < 200; ++guard) {
    rig.p.clock.Advance(10);
    rig.ctl->McsStepTimerTimer();
  }
}

TEST(McsWindowTest, TheWindowForwardsItsKeysAndShowsTheRunItsMeterAndItsTrace) {
  testing::TestApplication();
  workstation::Rig rig;
  TfrmMCS frm(*rig.ctl, rig.p.prompts);
  ASSERT_TRUE(frm.Open());
  EXPECT_EQ(frm.windowTitle(), "ZELK-II MCS");
  EXPECT_EQ(frm.lblIndicator->text(), "Chart Clear");
  EXPECT_EQ(frm.mnuGo->shortcut(), QKeySequence(Qt::Key_F9));
  EXPECT_EQ(frm.mnuKillGo->shortcut(), QKeySequence(Qt::Key_F12));
  frm.intedtDwell->setValue(5);
  frm.rdoDataUnit[1]->setChecked(true); // cpm
  EXPECT_EQ(rig.ctl->McsSettings().DwellTime, 5);
  EXPECT_EQ(rig.ctl->McsSettings().DataUnit, TDataUnit::Cpm);
  frm.chkAlarm->setChecked(true);
  frm.intedtAlarmPoint->setValue(500);

  frm.mnuGo->trigger();
  EXPECT_EQ(frm.lblIndicator->text(), "Acquiring");
  EXPECT_FALSE(frm.rdoDataUnit[0]->isEnabled());
  for (int s = 0; s < 17; ++s)
    McsSecond(rig, 10);
  frm.btbtnStop->click();
  EXPECT_EQ(frm.lblIndicator->text(), "Acquisition Stopped");
  EXPECT_EQ(frm.edtElapsed->text(), "17");
  EXPECT_EQ(frm.edtTotal->text(), "170");
  EXPECT_EQ(frm.lblMeterDisplay->text(), "600 cpm");
  EXPECT_EQ(frm.lblMeterCps->text(), "10");
  EXPECT_TRUE(frm.gauRatemeter->Alarm());              // 600 cpm at or above 500
  EXPECT_DOUBLE_EQ(frm.gauRatemeter->Maximum(), 5000); // autorange settled at x 10
  EXPECT_TRUE(frm.rdoRange[1]->isChecked());
  QCPGraph* trace = frm.chtMCS->graph(0);
  ASSERT_EQ(trace->dataCount(), 3);
  EXPECT_DOUBLE_EQ(trace->data()->at(0)->key, 5);
  EXPECT_DOUBLE_EQ(trace->data()->at(2)->value, 600);
  EXPECT_DOUBLE_EQ(frm.chtMCS->yAxis->range().upper, 660);
  EXPECT_EQ(frm.chtMCS->yAxis->label(), "cpm");

  // The service key of the data table, in the elapsed-time field.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  QApplication::sendEvent(frm.edtElapsed, &key);
  EXPECT_FALSE(frm.grdData->isHidden());
  ASSERT_EQ(frm.grdData->rowCount(), 4);
  EXPECT_EQ(frm.grdData->item(1, 2)->text(), "10");
  EXPECT_EQ(frm.grdData->item(3, 2)->text(), "Stopped: ");
  frm.resize(1300, 820);
  testing::SaveScreenshotIfAsked(frm, "mcs_window");

  const auto picture = rig.home.Path() / "MCS Files" / "chart.png";
  EXPECT_TRUE(frm.SaveGraphicTo(picture));
  EXPECT_GT(std::filesystem::file_size(picture), 1000u);
  if (QPrinterInfo::availablePrinters().isEmpty()) { // without a printer the printouts go into PDF files
    for (const bool data : {false, true}) {
      const auto pdf = rig.home.Path() / (data ? "data.pdf" : "chart.pdf");
      rig.p.prompts.files = {pdf.string()};
      EXPECT_TRUE(frm.PrintChart(data));
      EXPECT_GT(std::filesystem::file_size(pdf), 500u) << pdf;
    }
  }

  frm.btbtnKill->click();
  EXPECT_EQ(frm.lblIndicator->text(), "Chart Clear");
  EXPECT_EQ(frm.chtMCS->graph(0)->dataCount(), 0);
  EXPECT_TRUE(frm.rdoDataUnit[0]->isEnabled());

  rig.p.prompts.answers = {platform::PromptAnswer::No};
  frm.close();
  EXPECT_TRUE(rig.ctl->McsShown()); // No keeps the window
  rig.p.prompts.answers = {platform::PromptAnswer::Yes};
  frm.close();
  EXPECT_FALSE(rig.ctl->McsShown());
  EXPECT_EQ(rig.p.prompts.Texts(), (std::vector<std::string>{"Are you sure you want to close ZELK-II MCS?",
                                                             "Are you sure you want to close ZELK-II MCS?"}));
}

TEST(McsWindowTest, TheMainWindowsMcsButtonShowsTheModalWindowAndItsCloseWritesTheSettings) {
  testing::TestApplication();
  testing::TempFolder home;
  testing::ScriptedPrompts prompts;
  platform::QtPacer pacer;
  testing::SilentSound sound;
  workstation::ui::TfrmZELKMCA window{{prompts, pacer, sound}};
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
  window.show();
  QString caption;
  bool shownModally = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* frm = window.findChild<TfrmMCS*>();
    if (!frm || !frm->isVisible())
      return;
    poll.stop();
    caption = frm->windowTitle();
    shownModally = frm->isModal() && window.Controller().McsShown();
    prompts.answers = {platform::PromptAnswer::Yes};
    frm->close();
  });
  poll.start();
  auto* button = window.findChild<QPushButton*>("btnMcs");
  ASSERT_NE(button, nullptr);
  button->click(); // returns when the modal window has closed
  EXPECT_EQ(caption, "ZELK-II MCS");
  EXPECT_TRUE(shownModally);
  EXPECT_FALSE(window.Controller().McsShown());
  EXPECT_TRUE(std::filesystem::is_directory(home.Path() / "MCS Files"));
  const auto ini = core::TIniFile::Load(home.Path() / "ZELK_II.ini").Value();
  EXPECT_TRUE(ini.HasSection("MCSValues"));
}

} // namespace
} // namespace zelk::mcs::ui
