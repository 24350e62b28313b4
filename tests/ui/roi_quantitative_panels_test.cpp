// The "ROI Efficiency" and "ROI-Based" views on their own, offscreen, with a host that keeps the efficiency
// table as the workstation does (the ROI efficiency functions) and shows the panel again after every change:
// what each control forwards, in which order, and what the panels show of the tables.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "analysis/nuclide_library.h"
#include "analysis/ui/peak_panel.h"
#include "roi/roi_efficiency.h"
#include "roi/ui/roi_analysis_panel.h"
#include "roi/ui/roi_efficiency_panel.h"
#include "roi/ui/roi_panel.h"
#include "ui_test_support.h"

namespace zelk::roi::ui {
namespace {

namespace col = efficiency_column;

// Collects the item texts in list order so a whole list can be compared with a vector in one
// expectation.
std::vector<std::string> Items(const QComboBox* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i)
    items.push_back(list->itemText(i).toStdString());
  return items;
}

// The height the main window's lower panel takes: that of its tallest view, the "Peak-Based" one.
int LowerPanelHeight() {
  analysis::ui::TPeakPanel::Services services;
  services.Settings = [] { return analysis::TPeakSearchSettings{}; };
  services.SelectPeak = [](int) {};
  services.MoveCentroid = [](int) {};
  services.MoveEdge = [](analysis::TPeakEdge, int) {};
  const analysis::ui::TPeakPanel peaks{services};
  return peaks.sizeHint().height();
}

// Typed by the operator: textEdited is emitted, as a key press would.
void Type(QLineEdit* field, const QString& text) {
  // Selecting everything first makes insert replace the whole field rather than add at the cursor,
  // so each call leaves exactly the given text.
  field->selectAll();
  field->insert(text);
}

// Cs-137 with one line, Co-60 with two enabled lines and a disabled one, Am-241 disabled.
analysis::TNuclideLibrary TestLibrary() {
  const std::string bytes = "Nuclide,Use,Comments,Energy,yield,Primary,Secondary\r\n"
                            "Cs-137,11,30.17,y,Cs,0,0\r\n"
                            "Cs-137,1,,661.657,85.1,1,0\r\n"
                            "Co-60,11,5.27,y,Co,0,0\r\n"
                            "Co-60,1,,1173.228,99.85,1,0\r\n"
                            "Co-60,0,,826.1,0.0076,0,0\r\n"
                            "Co-60,1,,1332.492,99.9826,0,1\r\n"
                            "Am-241,10,432.6,y,Am,0,0\r\n"
                            "Am-241,1,,59.54,35.9,1,0\r\n";
  // Only the parsed library is kept; the file name only labels the parse.
  return analysis::ParseNuclideLibrary(bytes, "Test.lib").Library;
}

class RoiEfficiencyPanelTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Row 0 of the set is left as it is; ROIs 1 and 2 give the panel a name and an energy range,
    // shown as "start to end" from the fifth and sixth fields.
    set.Rois[0] = {"1", "Cs peak", "1300", "1350", "650", "675", "662.5", "1325"};
    set.Rois[1] = {"2", "Co peak", "2300", "2360", "1150", "1180", "1165", "2330"};
    table.SetCell(col::kNuclide, 1, "Cs-137");
    table.SetCell(col::kLine, 1, "661.7 keV @ 85.1%");
    // Unit index 2 is µCi, so the row keeps its own unit apart from the fixture's unit index 0,
    // and its dpm value is 10 × 2.22E6 = 2.22E7.
    StoreRoiActivity(table, 1, "10", 2); // 10 µCi
    table.SetCell(col::kRoiEfficiency, 1, "0.0123");
    // ROI 2 is marked unknown and given no nuclide, line or activity, for the tests that step onto
    // it.
    table.SetCell(col::kUnknown, 2, "1");
    panel.Show(set, table, 1, unit, library);
  }
  // Shows ROI n with the current table, unit and library, as the workstation does after each
  // forwarded change.
  void Reshow() { panel.Show(set, table, n, unit, library); }

  // Members are built in declaration order, so the application exists before the panel, and the
  // panel, declared last, finds every member its callbacks touch already built.
  QApplication& app = testing::TestApplication(); // before any widget
  TRoiSet set;
  files::TextTable table = MakeEfficiencyTable();
  analysis::TNuclideLibrary library = TestLibrary();
  // The ROI the panel is shown at; the Select callback moves it.
  int n = 1;
  // The unit index the panel is shown with; a row that has no unit of its own shows this one.
  int unit = 0;
  std::vector<std::string> calls;
  // Every change is kept in the table and the panel is shown again at once, as the workstation does.
  TRoiEfficiencyPanel panel{{
      [this](int to) {
        // The callbacks are positional: select, store activity, nuclide, line, unit, unknown,
        // calibrate, cancel, report; each records its call so the tests can check what was
        // forwarded and in which order.
        calls.push_back("Select " + std::to_string(to));
        n = to;
        Reshow();
      },
      [this](int at, const std::string& entered, int unitIndex) {
        calls.push_back("Store " + std::to_string(at) + " " + entered + " " + std::to_string(unitIndex));
        StoreRoiActivity(table, at, entered, unitIndex);
        Reshow();
      },
      [this](int at, const std::string& nuclide) {
        calls.push_back("Nuclide " + std::to_string(at) + " " + nuclide);
        table.SetCell(col::kNuclide, at, nuclide);
        Reshow();
      },
      [this](int at, const std::string& line) {
        calls.push_back("Line " + std::to_string(at) + " " + line);
        table.SetCell(col::kLine, at, line);
        // A chosen line is written to both the line column and its copy.
        table.SetCell(col::kLineCopy, at, line);
        Reshow();
      },
      [this](int unitIndex) {
        calls.push_back("Unit " + std::to_string(unitIndex));
        unit = unitIndex;
        // Every row of the table is rewritten in the new unit, not only the shown ROI.
        ApplyActivityUnit(table, unitIndex);
        Reshow();
      },
      [this](int at, bool unknown) {
        calls.push_back("Unknown " + std::to_string(at) + " " + (unknown ? "1" : "0"));
        table.SetCell(col::kUnknown, at, unknown ? "1" : "0");
        // Marking a ROI unknown drops its entered and dpm activity; marking it known again leaves
        // both empty.
        if (unknown) {
          table.SetCell(col::kActivityEntered, at, "");
          table.SetCell(col::kActivityDpm, at, "");
        }
        Reshow();
      },
      [this] { calls.push_back("Calibrate"); },
      [this] { calls.push_back("Cancel"); },
      [this] { calls.push_back("Report"); },
  }};
};

// Am-241 is left out as disabled, and Co-60's disabled 826.1 keV line is left out; energies and
// yields are cut to four significant digits, e.g. 1332.492 becomes 1332 and 99.9826 becomes 99.98,
// while 0.0362 already has no more than four.
TEST(LibraryLines, EnabledNuclidesWithTheirEnabledLinesInFourDigits) {
  const auto nuclides = LibraryNuclideLines(TestLibrary());
  ASSERT_EQ(nuclides.size(), 2u) << "Am-241 is disabled";
  EXPECT_EQ(nuclides[0].Name, "Cs-137");
  EXPECT_EQ(nuclides[0].Lines, std::vector<std::string>{"661.7 keV @ 85.1%"});
  EXPECT_EQ(nuclides[1].Name, "Co-60");
  EXPECT_EQ(nuclides[1].Lines, (std::vector<std::string>{"1173 keV @ 99.85%", "1332 keV @ 99.98%"}));
  EXPECT_EQ(LibraryLineText(59.5409, 35.92), "59.54 keV @ 35.92%");
  EXPECT_EQ(LibraryLineText(88.03, 0.0362), "88.03 keV @ 0.0362%");
}

TEST_F(RoiEfficiencyPanelTest, ShowsTheRoiFromItsRowOfTheTable) {
  EXPECT_EQ(panel.objectName(), "pnlRoiEfficiency");
  EXPECT_EQ(panel.edtRoiName->text(), "Cs peak");
  EXPECT_EQ(panel.edtEnergyRange->text(), "650 to 675");
  EXPECT_EQ(Items(panel.cmbNuclide), (std::vector<std::string>{"Cs-137", "Co-60"}));
  EXPECT_EQ(panel.cmbNuclide->currentText(), "Cs-137");
  EXPECT_EQ(Items(panel.cmbLine), std::vector<std::string>{"661.7 keV @ 85.1%"});
  EXPECT_EQ(panel.cmbLine->currentText(), "661.7 keV @ 85.1%");
  EXPECT_EQ(panel.edtActivity->text(), "10");
  // The row was stored in µCi while the fixture's unit index is 0, so the shown unit must come
  // from the row.
  EXPECT_EQ(panel.cmbUnit->currentText(), QString::fromUtf8("\u00b5Ci")) << "the row's unit, not the list's";
  EXPECT_EQ(panel.edtActivityDpm->text(), "2.22E7");
  // The stored efficiency is a fraction: 0.0123 × 100 = 1.23%.
  EXPECT_EQ(panel.edtEfficiency->text(), "1.23%");
  EXPECT_FALSE(panel.chkUnknown->isChecked());

  // ROI 2 is unknown and has no nuclide: nothing chosen, the unit list's own unit.
  n = 2;
  // Showing another ROI is done directly here, so no Select is forwarded.
  Reshow();
  EXPECT_EQ(panel.edtRoiName->text(), "Co peak");
  EXPECT_TRUE(panel.chkUnknown->isChecked());
  EXPECT_EQ(panel.cmbNuclide->currentIndex(), -1);
  EXPECT_EQ(panel.cmbLine->count(), 0);
  EXPECT_EQ(panel.edtActivity->text(), "");
  EXPECT_EQ(panel.edtActivityDpm->text(), "");
  // With no unit stored in row 2, the unit list falls back to the fixture's index 0.
  EXPECT_EQ(panel.cmbUnit->currentIndex(), 0);
  EXPECT_EQ(panel.edtEfficiency->text(), "");
  EXPECT_TRUE(calls.empty()) << "showing forwards nothing";
}

TEST_F(RoiEfficiencyPanelTest, AllowEditEnablesTheEditorsAndUncheckingDisablesThemAndCancel) {
  // The editors that Allow Edit switches; Cancel, Report and the ROI number are checked on their
  // own because they follow other rules.
  QWidget* editors[] = {panel.chkUnknown, panel.cmbNuclide, panel.cmbLine,
                        panel.edtActivity, panel.cmbUnit,   panel.btnCalibrate};
  for (QWidget* w : editors)
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_FALSE(panel.btnCancel->isEnabled());
  EXPECT_TRUE(panel.btnReport->isEnabled());
  EXPECT_TRUE(panel.spnRoiNumber->isEnabled());

  panel.chkAllowEdit->click();
  for (QWidget* w : editors)
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_FALSE(panel.btnCancel->isEnabled()) << "nothing to cancel yet";
  // Any edit makes Cancel available; activated is emitted by hand because setCurrentIndex alone
  // does not emit it in Qt.
  emit panel.cmbLine->activated(0);
  EXPECT_TRUE(panel.btnCancel->isEnabled());

  // An unknown ROI keeps its activity disabled while the rest is editable.
  panel.spnRoiNumber->stepUp();
  EXPECT_TRUE(panel.cmbNuclide->isEnabled());
  EXPECT_FALSE(panel.edtActivity->isEnabled());

  panel.chkAllowEdit->click();
  for (QWidget* w : editors)
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_FALSE(panel.btnCancel->isEnabled());
}

TEST_F(RoiEfficiencyPanelTest, ChoosingANuclideFillsItsLinesAndStoresItAndAStaleLineIsCleared) {
  panel.chkAllowEdit->click();
  const int co60 = panel.cmbNuclide->findText("Co-60");
  ASSERT_GE(co60, 0);
  // setCurrentIndex does not emit activated, so the test emits it itself as a user's choice would.
  panel.cmbNuclide->setCurrentIndex(co60);
  emit panel.cmbNuclide->activated(co60);
  EXPECT_EQ(Items(panel.cmbLine), (std::vector<std::string>{"1173 keV @ 99.85%", "1332 keV @ 99.98%"}));
  EXPECT_EQ(panel.cmbLine->currentIndex(), -1);
  // Cs-137's line is no Co-60 line: it does not stay in the table behind a list that shows no line.
  EXPECT_EQ(calls, (std::vector<std::string>{"Nuclide 1 Co-60", "Line 1 "}));
  EXPECT_EQ(table.Cell(col::kLine, 1), "");

  panel.cmbLine->setCurrentIndex(1);
  emit panel.cmbLine->activated(1);
  EXPECT_EQ(calls.back(), "Line 1 1332 keV @ 99.98%");
  EXPECT_EQ(table.Cell(col::kLine, 1), "1332 keV @ 99.98%");
  EXPECT_EQ(panel.cmbLine->currentText(), "1332 keV @ 99.98%");

  // Choosing the same nuclide again keeps its line.
  calls.clear();
  // Choosing the nuclide already stored forwards only the nuclide, with no empty line, so the
  // chosen line survives.
  emit panel.cmbNuclide->activated(co60);
  EXPECT_EQ(calls, std::vector<std::string>{"Nuclide 1 Co-60"});
  EXPECT_EQ(panel.cmbLine->currentText(), "1332 keV @ 99.98%");
}

TEST_F(RoiEfficiencyPanelTest, MovingTheRoiNumberStoresTheShownActivityFirst) {
  panel.chkAllowEdit->click();
  Type(panel.edtActivity, "12.5");
  EXPECT_TRUE(calls.empty()) << "typing alone stores nothing";
  // Leaving the ROI stores the typed text for ROI 1 before Select, so the value goes to the ROI
  // being left and not to ROI 2.
  panel.spnRoiNumber->stepUp();
  EXPECT_EQ(calls, (std::vector<std::string>{"Store 1 12.5 2", "Select 2"}));
  EXPECT_EQ(table.Cell(col::kActivityEntered, 1), "12.5");
  // 12.5 µCi × 2.22E6 dpm per µCi = 2.775E7 dpm.
  EXPECT_EQ(table.Cell(col::kActivityDpm, 1), "2.775E7");
  EXPECT_EQ(panel.edtRoiName->text(), "Co peak");
  EXPECT_EQ(panel.ShownRoi(), 2);

  // Back on ROI 1 the stored activity is shown; the calibration stores the shown activity before it runs.
  panel.spnRoiNumber->stepDown();
  EXPECT_EQ(panel.edtActivity->text(), "12.5");
  calls.clear();
  Type(panel.edtActivity, "7");
  // Calibrating stores the typed activity first, so the calibration uses what is on screen.
  panel.btnCalibrate->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"Store 1 7 2", "Calibrate"}));
}

TEST_F(RoiEfficiencyPanelTest, UnknownClearsAndDisablesTheActivityAndKnownEnablesItAgain) {
  panel.chkAllowEdit->click();
  // Allow Edit was clicked first; the unknown box is disabled otherwise.
  panel.chkUnknown->click();
  EXPECT_EQ(calls, std::vector<std::string>{"Unknown 1 1"});
  EXPECT_EQ(panel.edtActivity->text(), "");
  EXPECT_EQ(panel.edtActivityDpm->text(), "");
  EXPECT_FALSE(panel.edtActivity->isEnabled());
  EXPECT_TRUE(panel.btnCancel->isEnabled());
  EXPECT_EQ(table.Cell(col::kActivityEntered, 1), "");

  panel.chkUnknown->click();
  EXPECT_EQ(calls.back(), "Unknown 1 0");
  EXPECT_TRUE(panel.edtActivity->isEnabled());
  EXPECT_EQ(table.Cell(col::kUnknown, 1), "0");
}

TEST_F(RoiEfficiencyPanelTest, TheDpmFieldFollowsTheActivityAndTheUnit) {
  panel.chkAllowEdit->click();
  Type(panel.edtActivity, "3");
  EXPECT_EQ(panel.edtActivityDpm->text(), "6.66E6") << "3 µCi";
  const struct {
    int unit;
    const char* dpm;
  } cases[] = {{0, "3"},   {1, "6.66"},   {2, "6.66E6"}, {3, "6.66E9"},
               {4, "180"}, {5, "180000"}, {6, "1.8E8"},  {7, "1.8E11"}};
  for (const auto& c : cases) {
    calls.clear();
    panel.cmbUnit->setCurrentIndex(c.unit);
    emit panel.cmbUnit->activated(c.unit);
    EXPECT_EQ(panel.edtActivityDpm->text(), c.dpm) << c.unit;
    // The shown activity is kept in the new unit before every ROI is rewritten in it.
    EXPECT_EQ(calls, (std::vector<std::string>{"Store 1 3 " + std::to_string(c.unit), "Unit " + std::to_string(c.unit)}));
    EXPECT_EQ(table.Cell(col::kActivityDpm, 1), c.dpm) << c.unit;
    EXPECT_EQ(panel.edtActivity->text(), "3");
  }
  // What is no number, or too large for a finite dpm value, shows no dpm value.
  Type(panel.edtActivity, "abc");
  EXPECT_EQ(panel.edtActivityDpm->text(), "");
  // 1e300 GBq × 6E10 dpm per GBq overflows a double, so no finite dpm value exists and the field
  // is left empty.
  Type(panel.edtActivity, "1e300");
  EXPECT_EQ(panel.edtActivityDpm->text(), "") << "1e300 GBq";
}

TEST_F(RoiEfficiencyPanelTest, CancelDisablesItselfAndReportAsksForTheReport) {
  panel.chkAllowEdit->click();
  emit panel.cmbLine->activated(0);
  calls.clear();
  panel.btnCancel->click();
  EXPECT_FALSE(panel.btnCancel->isEnabled());
  panel.btnReport->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"Cancel", "Report"}));
}

TEST_F(RoiEfficiencyPanelTest, AnActivityBeingTypedSurvivesAShowOfTheSameRoiAndIsStoredOnLeavingTheField) {
  panel.chkAllowEdit->click();
  panel.show();
  // An offscreen window gets keyboard focus only once active; where the platform still gives none,
  // the test is skipped rather than failed.
  QApplication::setActiveWindow(&panel);
  panel.edtActivity->setFocus();
  Type(panel.edtActivity, "4.5");
  if (!panel.edtActivity->hasFocus())
    GTEST_SKIP() << "no keyboard focus on this platform";
  // Reshowing the ROI being edited keeps the typed text instead of overwriting it with the table's
  // stored value, and forwards nothing.
  Reshow(); // e.g. the nuclide of another panel changed the table
  EXPECT_EQ(panel.edtActivity->text(), "4.5");
  EXPECT_TRUE(calls.empty());
  // Leaving the field keeps what was typed, whatever the operator does next.
  panel.cmbNuclide->setFocus();
  EXPECT_EQ(calls, std::vector<std::string>{"Store 1 4.5 2"});
  EXPECT_EQ(table.Cell(col::kActivityEntered, 1), "4.5");
  n = 2;
  Reshow();
  EXPECT_EQ(panel.edtActivity->text(), "") << "another ROI shows its own activity";
}

TEST_F(RoiEfficiencyPanelTest, ScreenshotAtTheLowerPanelHeight) {
  panel.chkAllowEdit->click();
  // An ROI panel with empty services is built only to compare size hints.
  TRoiPanel roiPanel{{}};
  EXPECT_LE(panel.sizeHint().height(), roiPanel.sizeHint().height()) << "no taller than the ROI panel";
  panel.resize(1000, LowerPanelHeight());
  panel.show();
  testing::SaveScreenshotIfAsked(panel, "roi_efficiency_panel");
}

// ---- "ROI-Based"

class RoiAnalysisPanelTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The activity table is indexed by ROI number, so row 2 is what the panel shows at r = 2.
    TRoiActivityRow& co = activities.Row(2);
    co.Analysed = true;
    co.Name = "Co peak";
    co.Nuclide = "Co-60, 1332 keV @ 99.98%";
    co.StartKeV = "1300";
    co.EndKeV = "1360";
    co.NetRate = 1234.5678;
    co.HasEfficiency = true;
    co.EfficiencyPercent = 2.512345678;
    // Activity is held in dpm: the Bq field shows 49382.7 / 60 = 823.045, and µCi shows 49382.7 /
    // 2.22E6 = 0.0222445.
    co.Activity = 49382.7;
    TRoiActivityRow& zero = activities.Row(3);
    zero.Analysed = true;
    zero.Name = "Zero time";
    // A NaN net rate and activity are shown as "n/a" rather than as a number.
    zero.NetRate = std::numeric_limits<double>::quiet_NaN();
    zero.Activity = std::numeric_limits<double>::quiet_NaN();
    // The panel shows this mode but has no control for it; the options it forwards must still
    // carry it.
    options.DualMca = true;
    Reshow();
  }
  void Reshow() { panel.Show(activities, r, analysed, options, units, unit); }

  QApplication& app = testing::TestApplication();
  TRoiActivityTable activities = EmptyActivityTable();
  int r = 2;
  // Report stays disabled until the Analyse callback sets this and the panel is shown again.
  bool analysed = false;
  TRoiAnalysisOptions options;
  TReportUnits units = kDefaultReportUnits;
  int unit = 4; // Bq
  std::vector<std::string> calls;
  TRoiAnalysisPanel panel{{
      [this](int to) {
        calls.push_back("Select " + std::to_string(to));
        r = to;
        Reshow();
      },
      [this](const TRoiAnalysisOptions& o) {
        calls.push_back("Options");
        options = o;
        Reshow();
      },
      [this] {
        calls.push_back("Analyse");
        analysed = true;
        Reshow();
      },
      [this](int unitIndex) {
        calls.push_back("Unit " + std::to_string(unitIndex));
        unit = unitIndex;
        Reshow();
      },
      [this](const TReportUnits& u) {
        calls.push_back("Units");
        units = u;
        Reshow();
      },
      [this] { calls.push_back("Report"); },
  }};
};

TEST_F(RoiAnalysisPanelTest, ShowsRowRAndItsActivityInTheChosenUnit) {
  EXPECT_EQ(panel.objectName(), "pnlRoiBased");
  EXPECT_EQ(panel.spnRoiNumber->value(), 2);
  EXPECT_EQ(panel.edtRoiName->text(), "Co peak");
  EXPECT_EQ(panel.edtEnergyRange->text(), "1300 to 1360");
  // 1234.5678 is shown as 1235 and 2.512345678 as 2.51235, fewer digits than stored.
  EXPECT_EQ(panel.edtNetRate->text(), "1235");
  EXPECT_EQ(panel.edtNuclide->text(), "Co-60, 1332 keV @ 99.98%");
  EXPECT_EQ(panel.edtEfficiency->text(), "2.51235");
  EXPECT_EQ(panel.edtActivity->text(), "49382.7");
  EXPECT_EQ(panel.cmbUnit->currentText(), "Bq");
  EXPECT_EQ(panel.edtConverted->text(), "823.045");
  EXPECT_TRUE(calls.empty()) << "showing forwards nothing";

  const int microCi = static_cast<int>(TActivityUnit::MicroCi);
  // Here setCurrentIndex alone forwards the unit; no activated signal has to be emitted by hand.
  panel.cmbUnit->setCurrentIndex(microCi);
  EXPECT_EQ(calls, std::vector<std::string>{"Unit " + std::to_string(microCi)});
  EXPECT_EQ(panel.edtConverted->text(), "0.0222445");

  // A value without a number stays "n/a"; an empty row shows empty fields.
  panel.spnRoiNumber->stepUp();
  EXPECT_EQ(calls.back(), "Select 3");
  EXPECT_EQ(panel.edtNetRate->text(), "n/a");
  EXPECT_EQ(panel.edtConverted->text(), "n/a");
  panel.spnRoiNumber->stepUp();
  EXPECT_EQ(panel.edtRoiName->text(), "");
  EXPECT_EQ(panel.edtActivity->text(), "");
  EXPECT_EQ(panel.edtConverted->text(), "");
}

TEST_F(RoiAnalysisPanelTest, ReportIsDisabledUntilAnAnalysisHasRun) {
  EXPECT_FALSE(panel.btnReport->isEnabled());
  panel.btnAnalyse->click();
  EXPECT_TRUE(panel.btnReport->isEnabled());
  panel.btnReport->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"Analyse", "Report"}));
}

TEST_F(RoiAnalysisPanelTest, OptionsAndReportUnitsAreForwardedWhole) {
  EXPECT_FALSE(panel.chkStripCompton->isChecked());
  EXPECT_FALSE(panel.chkNegativeAsZero->isChecked());
  EXPECT_TRUE(panel.chkCompensated->isChecked());
  panel.chkStripCompton->click();
  // Each click forwards the whole option set; Compensated starts checked, so this click clears it.
  panel.chkCompensated->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"Options", "Options"}));
  EXPECT_TRUE(options.StripCompton);
  EXPECT_FALSE(options.NegativeAsZero);
  EXPECT_FALSE(options.Compensated);
  EXPECT_TRUE(options.DualMca) << "the mode shown is handed back unchanged";

  ASSERT_EQ(panel.chkReportUnits[5]->text(), "&kBq");
  EXPECT_EQ(panel.chkReportUnits[2]->text(), QString::fromUtf8("&\u00b5Ci"));
  panel.chkReportUnits[5]->click();
  panel.chkReportUnits[0]->click();
  // Only boxes 5 and 0 were clicked, and 0 ends unchecked, so the defaults had box 0 on and every
  // other box off.
  EXPECT_EQ(units, (TReportUnits{false, false, false, false, false, true, false, false}));

  // What is shown comes from the workstation and is not sent back.
  calls.clear();
  // Values set from outside and then shown must change the boxes without any callback, since
  // showing never forwards.
  options = {true, true, true, false};
  units = {false, true, false, false, false, false, false, true};
  Reshow();
  EXPECT_TRUE(panel.chkNegativeAsZero->isChecked());
  EXPECT_TRUE(panel.chkReportUnits[7]->isChecked());
  EXPECT_FALSE(panel.chkReportUnits[5]->isChecked());
  EXPECT_TRUE(calls.empty());
}

TEST_F(RoiAnalysisPanelTest, ScreenshotAtTheLowerPanelHeight) {
  // Marking the analysis as run enables Report, so the screenshot shows the panel as it is after
  // an analysis.
  analysed = true;
  Reshow();
  TRoiPanel roiPanel{{}};
  EXPECT_LE(panel.sizeHint().height(), roiPanel.sizeHint().height()) << "no taller than the ROI panel";
  panel.resize(1000, LowerPanelHeight());
  panel.show();
  testing::SaveScreenshotIfAsked(panel, "roi_based_panel");
}

} // namespace
} // namespace zelk::roi::ui
