// The detector windows driven offscreen as an operator drives them: the selection window with its "must be
// entered" flow, adding, refused characters, deleting, confirming a detector and a detector change. The
// analyser is a link that records every byte; the pauses pass on a fake clock.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "device/detector_database.h"
#include "device/detector_table.h"
#include "device/hardware_operations.h"
#include "device/ui/detector_windows.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

namespace col = core::detector_column;
using device::ui::TfrmAddDetector;
using device::ui::TfrmDeleteDetector;
using device::ui::TfrmSelectDetector;

// An analyser that answers nothing and keeps every byte written to it.
class RecordingLink final : public platform::SerialLink {
public:
  // Opening, closing and baud changes always succeed and do nothing, so every operation reaches
  // its writes.
  Status Open(const std::string&, int) override { return Status::Success(); }
  void Close() override {}
  bool IsOpen() const override { return true; }
  std::string Device() const override { return "/dev/recorder"; }
  Status SetBaudRate(int) override { return Status::Success(); }
  // Each write is appended, so a test can read the whole byte sequence sent during one operation.
  Status Write(std::string_view bytes) override {
    written += bytes;
    return Status::Success();
  }
  // Nothing is ever readable, so no operation gets an answer from the analyser.
  std::size_t BytesAvailable() override { return 0; }
  std::string Read(std::size_t) override { return {}; }
  void DiscardInput() override {}
  std::string written;
};

// Builds a detector row from maker, serial and ADC code. The fixed cells in between give each row
// a 36 in. cable and a high voltage of 700.
core::TDetector Row(const char* maker, const char* serial, const char* adcCode = "0") {
  core::TDetector row;
  const char* cells[] = {maker, serial, "Well", "36", "in.", "1", "700", "1000", "2", "200", "3", "30", adcCode};
  // Each column from 0 to kAdcChannels takes the cell at the same index.
  for (int c = 0; c <= col::kAdcChannels; ++c)
    row.SetText(c, cells[c]);
  return row;
}

// One slot with serial 200001 on a fake clock and recording link. Members are declared in
// dependency order: the pacer needs the clock, and the link context needs the link, pacer, clock
// and busy flag before it is built.
struct Rig {
  testing::TempFolder folder;
  testing::ScriptedPrompts prompts;
  testing::SilentSound sound;
  testing::FakeClock clock;
  testing::FakePacer pacer{clock};
  RecordingLink link;
  platform::BusyFlag busy;
  device::TLinkContext ctx{link, pacer, clock, busy};
  core::TWorkstation ws;
  device::TDetectorSelectionState state;

  Rig() {
    testing::TestApplication();
    ws.Paths = core::WorkingPathsUnder(folder.Path());
    // The calibration folder must exist for the detector table to be written when a window closes.
    std::filesystem::create_directories(ws.Paths.CalFiles);
    // Not starting up by default; the first test sets it back to true to get the start-up flow.
    ws.StartingUp = false;
    auto& slot = ws.Slot(1);
    slot.Index = 1;
    slot.SerialNumber = "200001";
    slot.IsOpen = true;
    slot.Detectors.resize(1);
  }
  core::TMcaSlot& Slot() { return ws.Slot(1); }
  // Confirming a detector runs the real ConfirmDetector through the recording context and the
  // shared selection state, so confirmation bytes land in link.written.
  device::ui::TDetectorWindowEnv Env() {
    return {
        ws, prompts, sound, "ZELK-II", [this](int n) { return device::ConfirmDetector(ws, n, &ctx, state).ToStatus(); },
        {}};
  }
  std::vector<std::string> Texts() const { return prompts.Texts(); }
};

// Runs action on the modal window of type T once it is up. A window that never comes up fails the test and
// closes whatever modal window is open, so that no exec() waits for ever.
template <typename T> void OnModal(std::function<void(T&)> action, int tries = 300) {
  // Scheduled on a timer because the modal window's exec blocks the caller. Each try waits 5 ms,
  // so the default 300 tries give it roughly 1.5 s to come up.
  QTimer::singleShot(5, [action, tries] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* window = qobject_cast<T*>(w); window && window->isVisible()) {
        action(*window);
        return;
      }
    }
    // Not up yet: schedule another try with one fewer left.
    if (tries > 0)
      return OnModal<T>(action, tries - 1);
    // Out of tries: rejecting every visible dialog lets the blocked exec return, so the test fails
    // instead of hanging.
    ADD_FAILURE() << "the expected window did not come up";
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* open = qobject_cast<QDialog*>(w); open && open->isVisible())
        open->reject();
    }
  });
}

// Each OnModal is scheduled before the click or Execute that opens its window. Once that window is
// open, control stays in its modal loop.
TEST(DetectorWindowsTest, NoDetectorYetAddsTheSameDetectorOnceAndAnotherChannelCountAndCancelEndsStartUp) {
  Rig rig;
  rig.ws.StartingUp = true;
  std::vector<std::string> listed;
  QString title;
  OnModal<TfrmAddDetector>([&](TfrmAddDetector& add) {
    EXPECT_EQ(add.windowTitle(), "Add New Detector");
    EXPECT_EQ(add.cmbBaseOn->count(), 1);
    EXPECT_EQ(add.cmbBaseOn->currentText(), "Generic");
    EXPECT_EQ(add.edtSerialNumber->text(), "xxxx");
    add.btnAdd->click();
    OnModal<TfrmSelectDetector>([&](TfrmSelectDetector& select) {
      title = select.windowTitle();
      OnModal<TfrmAddDetector>([&](TfrmAddDetector& again) {
        EXPECT_EQ(again.edtDescription->text(), "Generic") << "the first detector fills the fields";
        // This repeats the first detector exactly, so it is refused with "must be unique".
        again.btnAdd->click();
        EXPECT_TRUE(again.isVisible()) << "a refused detector keeps the window open";
        // A different channel count is enough to make the detector unique; the list then shows
        // 2048 channels.
        again.cmbChannels->setCurrentIndex(1);
        again.btnAdd->click();
        EXPECT_FALSE(again.isVisible());
        OnModal<TfrmSelectDetector>([&](TfrmSelectDetector& back) {
          for (int i = 0; i < back.lstDetectors->count(); ++i)
            listed.push_back(back.lstDetectors->item(i)->text().toStdString());
          back.btnCancel->click();
        });
      });
      // The add window's handler above is already waiting, since this click opens that window
      // modally.
      select.btnAdd->click();
    });
  });
  TfrmSelectDetector select(rig.Env(), 1);
  EXPECT_EQ(select.Execute(), QDialog::Rejected);
  // Cancelling selection while starting up asks the caller to end the program.
  EXPECT_TRUE(select.EndProgram()) << "cancel during start-up ends the program";
  EXPECT_EQ(title, "Select Detector for ZELK-II #200001");
  EXPECT_EQ(rig.Texts(), (std::vector<std::string>{"A detector must be entered before MCA can be opened.",
                                                   "Detector information must be unique."}));
  EXPECT_EQ(listed, (std::vector<std::string>{"Generic #xxxx, Generic, 36 in. cable, 4096 channel",
                                              "Generic #xxxx, Generic, 36 in. cable, 2048 channel"}));
  // During start-up the table is not written to disk.
  EXPECT_FALSE(std::filesystem::exists(rig.ws.Paths.CalFiles / "200001Dets.dat")) << "not written at start-up";
}

TEST(DetectorWindowsTest, ARefusedCharacterTypedOrPastedLeavesTheNameFieldsUnchanged) {
  Rig rig;
  TfrmAddDetector add(rig.Env(), 1);
  QLineEdit* edit = add.edtDescription;
  edit->setText("Well");
  const auto type = [&](QChar c) {
    // A key press carrying text, which goes through the field's character filter like real typing.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
  };
  type('x');
  ASSERT_EQ(edit->text(), "Wellx") << "typing reaches the field";
  // Ten refused characters, each leaving the text as it was and beeping once: ten beeps in all,
  // since the accepted "x" did not beep.
  for (QChar c : QString("\"#*/:<>?\\|")) {
    type(c);
    EXPECT_EQ(edit->text(), "Wellx") << "typed " << QString(c).toStdString();
  }
  EXPECT_EQ(rig.sound.beeps, 10);

  // Each paste holds one refused character, tab included, and is refused whole with one beep: 10 +
  // 3 = 13. The accepted " 3x3" paste into the serial field adds none.
  for (const char* pasted : {"1/2 inch", "tab\there", "a|b"}) {
    QApplication::clipboard()->setText(pasted);
    edit->paste();
    EXPECT_EQ(edit->text(), "Wellx") << "pasted " << pasted;
  }
  QApplication::clipboard()->setText(" 3x3");
  add.edtSerialNumber->setText("7");
  add.edtSerialNumber->paste();
  EXPECT_EQ(add.edtSerialNumber->text(), "7 3x3");
  EXPECT_EQ(rig.sound.beeps, 13);
}

TEST(DetectorWindowsTest, DeletingARowAboveTheActiveDetectorKeepsItAndTheActiveOneCannotGo) {
  Rig rig;
  auto& slot = rig.Slot();
  slot.Detectors = {Row("A", "1"), Row("B", "2"), Row("C", "3")};
  // Makes row 2, detector C, the active one.
  device::StoreSelectedRow(slot, 2);
  TfrmDeleteDetector del(rig.Env(), 1);
  del.show();
  EXPECT_EQ(del.lstDetectors->currentRow(), 2);
  EXPECT_EQ(del.lstDetectors->item(0)->text(), "A #1, Well, 36 in. cable, 4096 channels");

  // Choosing a row fills the fields; A's serial is "1".
  del.lstDetectors->setCurrentRow(0);
  EXPECT_EQ(del.edtSerialNumber->text(), "1");
  rig.prompts.answers = {platform::PromptAnswer::No};
  del.btnDelete->click();
  EXPECT_EQ(slot.Detectors.size(), 3u) << "No keeps the detector";

  // Deleting row 0 shifts C from row 2 to row 1. The list selection and SelectedDetector follow it
  // there.
  rig.prompts.answers = {platform::PromptAnswer::Yes};
  del.btnDelete->click();
  ASSERT_EQ(del.lstDetectors->count(), 2);
  EXPECT_EQ(del.lstDetectors->currentRow(), 1);
  EXPECT_EQ(del.edtDetector->text(), "C");
  EXPECT_EQ(slot.SelectedDetector, 1);

  // The next Set HV goes into detector C's row, now row 1.
  device::TPanelValues panel;
  panel.HighVoltage = 850;
  // Set HV must write into C's new row 1, while B in row 0 keeps the 700 from Row.
  ASSERT_TRUE(device::RunHardwareOperation(rig.ctx, slot, device::THardwareOperation::SetHv, panel));
  EXPECT_EQ(slot.Detectors[1].Text(col::kHighVoltage), "850");
  EXPECT_EQ(slot.Detectors[0].Text(col::kHighVoltage), "700");

  rig.prompts.answers = {platform::PromptAnswer::Yes};
  // Even after Yes, the active detector is refused, and the refusal closes the window.
  del.btnDelete->click(); // row 1 is the active detector
  EXPECT_EQ(slot.Detectors.size(), 2u);
  EXPECT_FALSE(del.isVisible()) << "the refusal closes the window";
  const std::string question(device::kDeleteDetectorQuestion);
  // The question is asked before each of the three deletes, including the refused one.
  EXPECT_EQ(rig.Texts(), (std::vector<std::string>{question, question, "Detector deleted.", question,
                                                   "Cannot delete active detector!"}));
}

TEST(DetectorWindowsTest, UsingA512ChannelDetectorSendsItsResolutionAndWritesTheTable) {
  Rig rig;
  auto& slot = rig.Slot();
  slot.Alias = "Lab";
  // B carries ADC code "3"; choosing it sends the 512-channel resolution.
  slot.Detectors = {Row("A", "1"), Row("B", "2", "3")};
  device::StoreSelectedRow(slot, 0);
  QString title;
  OnModal<TfrmSelectDetector>([&](TfrmSelectDetector& select) {
    title = select.windowTitle();
    EXPECT_EQ(select.lstDetectors->currentRow(), 0);
    select.lstDetectors->setCurrentRow(1);
    select.btnUse->click();
  });
  TfrmSelectDetector select(rig.Env(), 1);
  EXPECT_EQ(select.Execute(), QDialog::Accepted);
  // The slot's alias appears in brackets after the serial, followed by a space.
  EXPECT_EQ(title, "Select Detector for ZELK-II #200001 (Lab) ");
  // "M" "4" = 512 channels, "X" "2" correction bits, then the settings and the HV.
  EXPECT_EQ(rig.link.written.substr(0, 4), "M4X2");
  EXPECT_EQ(rig.link.written.substr(4, 2), "I1");
  // V is the third byte from the end: the high-voltage command comes last, followed by two bytes.
  EXPECT_EQ(rig.link.written[rig.link.written.size() - 3], 'V');
  EXPECT_EQ(slot.Spectrum.ChannelCount, 512);
  EXPECT_TRUE(rig.ws.HvEnabled);

  auto table = device::ReadDetectorTable(rig.ws.Paths.CalFiles, "200001");
  ASSERT_TRUE(table) << table.Message();
  ASSERT_TRUE(table.Value().FromFile) << "closing the window writes the table";
  ASSERT_EQ(table.Value().Rows.size(), 2u);
  // The table stores the chosen row index, 1, in every row.
  for (const auto& row : table.Value().Rows)
    EXPECT_EQ(row.Text(col::kSelectedRow), "1");
  EXPECT_EQ(table.Value().Rows[1].Text(col::kFwhmToPeak), "2.35");
}

TEST(DetectorWindowsTest, AfterADetectorChangeTheConfirmedDetectorKeepsTheHvOff) {
  Rig rig;
  auto& slot = rig.Slot();
  slot.Detectors = {Row("A", "1"), Row("B", "2")};
  device::StoreSelectedRow(slot, 0);
  slot.Settings.HighVoltage = 700;
  rig.ws.HvEnabled = true;

  // The detector change switches HV off first: "pV" followed by two zero bytes.
  auto change = device::ChangeDetector(rig.ws, rig.ctx, rig.state);
  ASSERT_TRUE(change) << change.Message();
  // Built with an explicit length of 4, since a plain string literal would stop at the first zero
  // byte.
  ASSERT_EQ(rig.link.written, std::string("pV\0\0", 4));
  // Cleared so the checks below see only the bytes sent when the new detector is confirmed.
  rig.link.written.clear();
  OnModal<TfrmSelectDetector>([&](TfrmSelectDetector& select) {
    EXPECT_FALSE(select.btnAdd->isEnabled());
    select.lstDetectors->setCurrentRow(1);
    select.btnUse->click();
  });
  TfrmSelectDetector select(rig.Env(), 1);
  // Add is disabled before Execute, and the handler checks it once the window is up.
  select.SetAddEnabled(false);
  EXPECT_EQ(select.Execute(), QDialog::Accepted);
  // A confirmation after a change sends no HV command and leaves HV disabled at 0. It also clears
  // NoHvOnSelection, so the next selection behaves normally.
  EXPECT_EQ(rig.link.written.find('V'), std::string::npos) << "no HV after a detector change";
  EXPECT_EQ(rig.link.written.substr(0, 2), "M1");
  EXPECT_FALSE(rig.ws.HvEnabled);
  EXPECT_FALSE(rig.state.NoHvOnSelection);
  EXPECT_EQ(slot.Settings.HighVoltage, 0);
  EXPECT_EQ(slot.SelectedDetector, 1);
  EXPECT_TRUE(select.btnAdd->isEnabled());
}

TEST(DetectorWindowsTest, StatusWindowRebuildsItsLinesOnUpdate) {
  Rig rig;
  rig.Slot().Detectors = {Row("A", "1")};
  device::TDetectorStatusInputs inputs;
  inputs.LibraryFile = "ZELKLib.lib";
  // The inputs are captured by reference, so the edits below are read when Update rebuilds the
  // lines.
  device::ui::TfrmDetectorStatus status(rig.ws, [&] { return inputs; });
  EXPECT_EQ(status.windowTitle(), "Detector Status");
  EXPECT_EQ(status.Lines().front(), "Detector: A");
  EXPECT_TRUE(status.Lines().contains("ENERGY CALIBRATION HAS NOT BEEN PERFORMED."));
  inputs.EnergyCalibrated = true;
  rig.Slot().Detectors[0].SetText(col::kDetector, "NaI");
  // Update rereads both the inputs and the slot's detector name.
  status.btnUpdate->click();
  EXPECT_EQ(status.Lines().front(), "Detector: NaI");
  EXPECT_TRUE(status.Lines().contains("Energy calibration has been performed."));
  bool closed = false;
  // Closing the window is reported through the Closed signal.
  QObject::connect(&status, &device::ui::TfrmDetectorStatus::Closed, [&] { closed = true; });
  status.show();
  status.btnClose->click();
  EXPECT_TRUE(closed);
}

} // namespace
} // namespace zelk
