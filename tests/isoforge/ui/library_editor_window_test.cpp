// The library editor's window driven offscreen as an operator would: open, choose, edit cells, click the
// marks, the service key, the add windows, kill and close. With ZELK_SCREENSHOTS=DIR set, the windows are
// saved as PNG files there.
#include "isoforge/ui/library_editor_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "files/atomic_file.h"
#include "isoforge/ui/library_dialogs.h"
#include "support/fakes.h"

namespace zelk::isoforge::ui {
namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;
const fs::path kLibraryData = fs::path(ZELK_TEST_DATA_DIR) / "library";

// Creates one QApplication on first call and never deletes it. argc and argv are static because
// QApplication keeps referring to them for its lifetime. The offscreen platform is set before
// construction and only when the environment does not already choose one.
QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "zelk_isoforge_ui_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Does nothing unless ZELK_SCREENSHOTS names a folder. Pending events are processed first so that
// the grab shows the widget as last changed. A failed save fails the test and names the path.
void SaveScreenshotIfAsked(QWidget& widget, const std::string& name) {
  const char* dir = std::getenv("ZELK_SCREENSHOTS");
  if (dir == nullptr || *dir == 0)
    return;
  QApplication::processEvents();
  const auto path = fs::path(dir) / (name + ".png");
  EXPECT_TRUE(widget.grab().save(QString::fromStdString(path.string()))) << path;
}

// Runs act on the next modal window of type T, as the operator would answer it.
template <class T>
void WhenModal(std::function<void(T*)> act) {
  // Must be called before the click that opens the modal window, because that click blocks in the
  // window's own event loop. The timer polls every 10 ms. It stops and schedules its own deletion
  // before running act, so act runs only once even when act clicks buttons that spin further
  // loops.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(window);
    }
  });
  timer->start(10);
}

// Three rounds let posted events that queue further events finish as well.
void Settle() {
  for (int i = 0; i < 3; ++i)
    QApplication::processEvents();
}

class LibraryEditorWindowTest : public ::testing::Test {
protected:
  // The library is copied into the same Library folder the window was built with.
  void SetUp() override {
    fs::create_directories(folder.Path() / "Library");
    fs::copy_file(kLibraryData / "basic.lib", LibPath());
    window.show();
  }
  fs::path LibPath() const { return folder.Path() / "Library" / "basic.lib"; }
  // The queued path answers the open dialog that the click brings up.
  void OpenBasic() {
    prompts.files = {LibPath().string()};
    window.btnOpen->click();
    Settle();
  }
  // An empty cell with no item gives an empty string rather than a null dereference.
  QString Cell(int row, int column) const {
    auto* item = window.LinesGrid->item(row, column);
    return item ? item->text() : QString();
  }
  // The primary and secondary marks are radio buttons placed as cell widgets in columns 2 and 3. A
  // cell holding anything else gives null.
  QRadioButton* Mark(int row, int column) const {
    return qobject_cast<QRadioButton*>(window.LinesGrid->cellWidget(row, column));
  }
  // The ASSERT returns only from Choose, so the calling test goes on with the previous choice if
  // the text is missing.
  void Choose(const QString& text) {
    const int index = window.cmbIsotope->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    window.cmbIsotope->setCurrentIndex(index);
    Settle();
  }

  // Members are built in declaration order, so the application exists before the window. The
  // window is declared last, so folder, prompts and sound exist before it takes them.
  bool appReady_ = (TestApplication(), true); // before any widget
  testing::TempFolder folder;
  testing::ScriptedPrompts prompts;
  testing::SilentSound sound;
  TfrmLibraryEditor window{prompts, sound, folder.Path() / "Library"};
};

// Besides the enabled states, this checks what opening shows: the file path, five nuclides with
// the first chosen, its two lines, and one prompt for all bad rows.
TEST_F(LibraryEditorWindowTest, OnlyOpenAndCloseWorkUntilALibraryIsOpen) {
  SaveScreenshotIfAsked(window, "isoforge_empty");
  EXPECT_TRUE(window.btnOpen->isEnabled());
  EXPECT_TRUE(window.btnClose->isEnabled());
  for (QWidget* w : std::initializer_list<QWidget*>{window.btnSave, window.cmbIsotope, window.rdoEnabled,
                                                    window.chkAllowEdit, window.btnAddEnergy, window.btnAddIsotope,
                                                    window.btnKillEnergy, window.btnKillIsotope, window.LinesGrid})
    EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();

  OpenBasic();
  EXPECT_EQ(window.lblLibraryFile->text().toStdString(), LibPath().string());
  EXPECT_EQ(window.cmbIsotope->count(), 5);
  EXPECT_EQ(window.cmbIsotope->currentText(), "*Am-241");
  ASSERT_EQ(window.LinesGrid->rowCount(), 2);
  EXPECT_EQ(Cell(1, 4), "59.5409");
  EXPECT_TRUE(Mark(1, 2)->isChecked() && Mark(1, 3)->isChecked());
  EXPECT_EQ(window.edtElement->text(), "Americium");
  EXPECT_FALSE(window.edtElement->isEnabled()); // until editing names is allowed
  window.chkAllowEdit->setChecked(true);
  EXPECT_TRUE(window.edtElement->isEnabled() && window.edtHalfLife->isEnabled() && window.cmbUnits->isEnabled());
  EXPECT_EQ(window.btnClose->text(), "&Close");
  ASSERT_EQ(prompts.Texts().size(), 1u); // the two unusable lines, listed once
  EXPECT_NE(prompts.Texts()[0].find("line 13: field 2 is \"7\""), std::string::npos);
  SaveScreenshotIfAsked(window, "isoforge_open");
}

// The grid is ordered by energy. Raising row 0 to 1400 moves it below 1332.492, and the primary
// mark follows the line. Any change turns Close into Cancel. A yield that is not a number brings a
// message and one beep, and the cell shows its old value again.
TEST_F(LibraryEditorWindowTest, EditedEnergyReordersTheGridAndARefusedOneComesBack) {
  OpenBasic();
  Choose("*Co-60");
  window.LinesGrid->item(0, 4)->setText("1400");
  Settle();
  EXPECT_EQ(Cell(0, 4), "1332.492");
  EXPECT_EQ(Cell(1, 4), "1400");
  EXPECT_TRUE(Mark(1, 2)->isChecked());  // the primary went with its line
  EXPECT_FALSE(Mark(0, 2)->isChecked());
  EXPECT_EQ(window.btnClose->text(), "&Cancel");

  window.LinesGrid->item(0, 5)->setText("abc");
  Settle();
  EXPECT_EQ(prompts.Texts().back(), kNotANumberMessage);
  EXPECT_EQ(sound.beeps, 1);
  EXPECT_EQ(Cell(0, 5), "99.9826");
}

// Marking primary on a line whose Use box is clear shows a message, checks that box, and moves the
// primary from row 2 to row 0. Clearing row 2's Use box writes "0" into field 2 of raw row 13.
TEST_F(LibraryEditorWindowTest, PrimaryOnADisabledLineAndTheUseBox) {
  OpenBasic();
  Choose("*Cs-137");
  Mark(0, 2)->click();
  Settle();
  EXPECT_EQ(prompts.Texts().back(), kPrimaryEnableMessage);
  EXPECT_EQ(window.LinesGrid->item(0, 1)->checkState(), Qt::Checked);
  EXPECT_TRUE(Mark(0, 2)->isChecked());
  EXPECT_FALSE(Mark(2, 2)->isChecked());
  window.LinesGrid->item(2, 1)->setCheckState(Qt::Unchecked);
  Settle();
  EXPECT_EQ(FieldOf(window.Editor().RawTable()[13], 2), "0");
}

TEST_F(LibraryEditorWindowTest, ServiceKeyInTheElementFieldShowsTheRawRows) {
  OpenBasic();
  window.chkAllowEdit->setChecked(true);
  EXPECT_FALSE(window.RawViewShown());
  // Ctrl+Shift+Alt+R in the element field toggles the raw view. Sending the same event again hides
  // it.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  QApplication::sendEvent(window.edtElement, &press);
  ASSERT_TRUE(window.RawViewShown());
  EXPECT_EQ(window.grdRawTable->rowCount(), 17);
  EXPECT_EQ(window.grdRawTable->item(13, 2)->text(), "Ba-137m, in equilibrium");
  EXPECT_EQ(window.edtElement->text(), "Americium"); // the key typed nothing
  // An edit in the raw table shows up at once in the element field above the grid.
  window.grdRawTable->item(1, 4)->setText("Americio");
  Settle();
  EXPECT_EQ(window.edtElement->text(), "Americio");
  SaveScreenshotIfAsked(window, "isoforge_raw_view");
  QApplication::sendEvent(window.edtElement, &press);
  EXPECT_FALSE(window.RawViewShown());
}

// "1250,5" is accepted and shown as 1250.5, and a new line starts with its Use box clear. In the
// add-isotope window, "co-60" is refused as a duplicate regardless of case and the window stays
// open. "ba-133" is then added as "Ba-133", chosen, disabled, with one line marked both primary
// and secondary.
TEST_F(LibraryEditorWindowTest, AddWindowsAddAndADuplicateStaysOpen) {
  OpenBasic();
  Choose("*Co-60");
  WhenModal<TfrmAddEnergy>([](TfrmAddEnergy* add) {
    EXPECT_EQ(add->edtIsotope->text(), "Co-60");
    add->fltedtEnergy->setText("1250,5");
    add->fltedtYield->setText("2");
    SaveScreenshotIfAsked(*add, "isoforge_add_energy");
    add->btnAdd->click();
  });
  window.btnAddEnergy->click();
  Settle();
  ASSERT_EQ(window.LinesGrid->rowCount(), 3);
  EXPECT_EQ(Cell(1, 4), "1250.5");
  EXPECT_EQ(window.LinesGrid->item(1, 1)->checkState(), Qt::Unchecked);

  bool stayedOpen = false;
  WhenModal<TfrmAddIsotope>([&stayedOpen](TfrmAddIsotope* add) {
    add->edtAbbreviation->setText("co-60");
    add->edtElement->setText("Cobalt");
    add->fltedtHalfLife->setText("5.27");
    add->cmbUnits->setCurrentText("years");
    add->fltedtEnergy->setText("1173");
    add->fltedtYield->setText("99");
    add->btnAdd->click();
    stayedOpen = add->isVisible();
    add->edtAbbreviation->setText("ba-133");
    SaveScreenshotIfAsked(*add, "isoforge_add_isotope");
    add->btnAdd->click();
  });
  window.btnAddIsotope->click();
  Settle();
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(prompts.Texts().back(), kDuplicateIsotopeMessage);
  EXPECT_EQ(window.cmbIsotope->currentText(), "Ba-133");
  EXPECT_EQ(window.cmbIsotope->itemText(1), "Ba-133");
  EXPECT_TRUE(window.rdoDisabled->isChecked());
  ASSERT_EQ(window.LinesGrid->rowCount(), 1);
  EXPECT_TRUE(Mark(0, 2)->isChecked() && Mark(0, 3)->isChecked());
}

// Insert adds an empty line above the current row, carrying the nuclide name. A plain Delete
// changes nothing. Ctrl+Delete removes the current row.
TEST_F(LibraryEditorWindowTest, InsertAndCtrlDeleteKeysOfTheGrid) {
  OpenBasic();
  Choose("*Co-60");
  window.LinesGrid->setCurrentCell(1, 4);
  QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
  QApplication::sendEvent(window.LinesGrid, &insert);
  ASSERT_EQ(window.LinesGrid->rowCount(), 3);
  EXPECT_EQ(Cell(1, 0), "Co-60");
  EXPECT_EQ(Cell(1, 4), "");
  EXPECT_EQ(window.LinesGrid->item(1, 1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(Cell(2, 4), "1332.492");
  QKeyEvent plainDelete(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(window.LinesGrid, &plainDelete);
  EXPECT_EQ(window.LinesGrid->rowCount(), 3);
  QKeyEvent ctrlDelete(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
  QApplication::sendEvent(window.LinesGrid, &ctrlDelete);
  ASSERT_EQ(window.LinesGrid->rowCount(), 2);
  EXPECT_EQ(Cell(1, 4), "1332.492");
  EXPECT_EQ(window.btnClose->text(), "&Cancel");
}

TEST_F(LibraryEditorWindowTest, KillingEveryNuclideDisablesTheLineControls) {
  OpenBasic();
  // Each kill asks once and takes one queued Yes. Five kills remove all five nuclides.
  for (int i = 0; i < 5; ++i) {
    prompts.answers.push_back(PromptAnswer::Yes);
    window.btnKillIsotope->click();
  }
  EXPECT_EQ(window.cmbIsotope->count(), 0);
  EXPECT_EQ(window.LinesGrid->rowCount(), 0);
  for (QWidget* w : std::initializer_list<QWidget*>{window.cmbIsotope, window.btnKillEnergy, window.btnKillIsotope,
                                                    window.btnAddEnergy, window.LinesGrid})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(window.btnAddIsotope->isEnabled());
  EXPECT_TRUE(window.btnSave->isEnabled());
}

// Closing without changes shows no prompt. After a change, Yes followed by a cancelled save dialog
// keeps the window open. Yes followed by a path saves and closes. Reading the file back shows
// field 2 of raw row 4 as "10".
TEST_F(LibraryEditorWindowTest, CloseAsksOnlyAfterChangesAndSavesOnYes) {
  OpenBasic();
  prompts.shown.clear();
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(prompts.Texts().empty());

  window.show();
  Choose("*Co-60");
  window.rdoDisabled->click();
  Settle();
  // Disabling the nuclide removes the leading "*" from its name in the list.
  EXPECT_EQ(window.cmbIsotope->currentText(), "Co-60");
  EXPECT_EQ(window.btnClose->text(), "&Cancel");
  prompts.answers = {PromptAnswer::Yes};
  prompts.files = {std::nullopt}; // save cancelled: the window stays
  window.btnClose->click();
  EXPECT_TRUE(window.isVisible());
  prompts.answers = {PromptAnswer::Yes};
  prompts.files = {LibPath().string()};
  window.btnClose->click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(FieldOf(ReadLibraryRowsFile(LibPath()).Value().Rows[4], 2), "10");
}

// The about window shows the version line and has an OK button. The welcome window has none and
// hides itself.
TEST(LibraryEditorAboutTest, WelcomeHasNoOkAndClosesItself) {
  TestApplication();
  TfrmAbout about(false);
  EXPECT_EQ(about.lblVersion->text().toStdString(), InterfaceVersionLine());
  ASSERT_NE(about.btnOK, nullptr);
  about.show();
  SaveScreenshotIfAsked(about, "isoforge_about");
  TfrmAbout welcome(true);
  EXPECT_EQ(welcome.windowTitle(), "Welcome!");
  EXPECT_EQ(welcome.btnOK, nullptr);
  welcome.show();
  QEventLoop loop;
  // A nested event loop of 3.3 s gives the welcome window's own timer time to close it.
  QTimer::singleShot(3300, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_FALSE(welcome.isVisible());
}

} // namespace
} // namespace zelk::isoforge::ui
