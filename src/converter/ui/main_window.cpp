/*
 * A Qt main window converts N42 spectra to USF, and a timed about box goes with it. The window
 * keeps one read file in file_ and the index of the spectrum on show in shown_. LoadFile and
 * FormCreate fill file_, Button4Click paints the panes from a spectrum's prepared panes, and the
 * save paths rebuild USF lines from the shown spectrum's reading. With a command line naming a
 * file, FormCreate converts at once and leaves the window open only on failure or when the
 * operator must pick one of several spectra, which btnConvertChosenClick then writes. exitCode_
 * records whether that conversion wrote anything.
 */
#include "converter/ui/main_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "converter/usf_export.h"
#include "core/version.h"

namespace zelk::converter::ui {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Each TPane line becomes its own text block in its own weight. A block break goes only between
// lines, so no empty block trails. The cursor and scroll bar go back to the top so a new spectrum
// is shown from its start.
void FillPane(QTextEdit* pane, const TPane& lines) {
  pane->clear();
  QTextCursor cursor(pane->document());
  QTextCharFormat normal, bold;
  bold.setFontWeight(QFont::Bold);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      cursor.insertBlock();
    cursor.insertText(Q(lines[i].Text), lines[i].Bold ? bold : normal);
  }
  pane->moveCursor(QTextCursor::Start);
  pane->verticalScrollBar()->setValue(0);
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About");
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel("<b>Nuxport</b><br>N42 to USF converter", this);
  lblVersion = new QLabel(QString("Version %1.%2.%3.%4")
                              .arg(core::kVersionMajor)
                              .arg(core::kVersionMinor)
                              .arg(core::kVersionRelease)
                              .arg(core::kVersionBuild),
                          this);
  btnClose = new QPushButton("Close", this);
  btnClose->setObjectName("btnClose");
  btnClose->setVisible(false);
  layout->addWidget(name);
  layout->addWidget(lblVersion);
  layout->addWidget(btnClose, 0, Qt::AlignRight);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  // The timer repeats, but Timer1Timer stops it at the first timeout. It starts here, when the
  // main window builds the box, not when the box is shown.
  Timer1.setInterval(2000);
  Timer1.setSingleShot(false);
  connect(&Timer1, &QTimer::timeout, this, &TfrmAbout::Timer1Timer);
  Timer1.start();
}

// If the box is open when the two seconds pass, it is accepted and closes. If it is not open, the
// timer simply stops, and any later About shows the Close button and stays until it is pressed.
void TfrmAbout::Timer1Timer() {
  Timer1.stop();
  btnClose->setVisible(true);
  if (isVisible())
    accept();
}

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  setWindowTitle("KT360 Spectrum Viewer");
  // Each call reads the clock anew, so every save stamps its own time.
  Now = [] { return DateTimeText(std::chrono::system_clock::now()); };

  auto* fileMenu = menuBar()->addMenu("File");
  OpenFile1 = fileMenu->addAction("Open Spectrum File...", this, &TfrmMain::Button5Click);
  SaveasUSF1 = fileMenu->addAction("Save as USF...", this, &TfrmMain::SaveasUSF1Click);
  fileMenu->addSeparator();
  Exit1 = fileMenu->addAction("Exit", this, &QWidget::close);
  auto* helpMenu = menuBar()->addMenu("Help");
  About1 = helpMenu->addAction("About...", this, [this] { frmAbout->exec(); });

  Memo1 = new QTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo2 = new QTextEdit(this);
  Memo2->setObjectName("Memo2");
  Memo2->setReadOnly(true);
  for (QTextEdit* pane : {Memo1, Memo2})
    pane->setTabStopDistance(28);
  txtUSF = new QPlainTextEdit(this);
  txtUSF->setObjectName("txtUSF");
  txtUSF->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtUSF->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtUSF->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  lblMessage = new QLabel(this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  lblMessage->setStyleSheet("QLabel { color: #a00000; font-weight: bold; }");
  lblMessage->setVisible(false);
  lblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lstSpectra = new QListWidget(this);
  lstSpectra->setObjectName("lstSpectra");
  btnConvertChosen = new QPushButton("Convert the chosen spectrum", this);
  btnConvertChosen->setObjectName("btnConvertChosen");
  connect(btnConvertChosen, &QPushButton::clicked, this, &TfrmMain::btnConvertChosenClick);
  // Clearing the list reports row -1, which is skipped here; Button4Click also checks its range.
  connect(lstSpectra, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0)
      Button4Click(row);
  });

  auto* chooser = new QWidget(this);
  auto* chooserLayout = new QVBoxLayout(chooser);
  chooserLayout->setContentsMargins(0, 0, 0, 0);
  chooserLayout->addWidget(new QLabel("Spectra of the file (detector, class, live time):", chooser));
  chooserLayout->addWidget(lstSpectra);
  chooserLayout->addWidget(btnConvertChosen, 0, Qt::AlignRight);
  chooser->setObjectName("pnlSpectra");
  // Hidden until ListSpectra finds several spectra; ListSpectra reaches this widget as
  // lstSpectra's parent.
  chooser->setVisible(false);

  auto* left = new QSplitter(Qt::Vertical, this);
  left->addWidget(chooser);
  left->addWidget(Memo1);
  left->addWidget(Memo2);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(left);
  split->addWidget(txtUSF);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(lblMessage);
  layout->addWidget(split, 1);
  setCentralWidget(central);
  resize(1100, 720);

  // The about box is owned by the window, so its timer starts as soon as the window is built.
  frmAbout = new TfrmAbout(this);
}

// A message is appended on a new line while the label is visible with text, and otherwise it
// replaces the text. For example, a file type note followed by a read failure shows as two lines.
// LoadFile hides the label first, so each load starts afresh.
void TfrmMain::ShowMessage(const std::string& text) {
  const QString shown = lblMessage->text();
  lblMessage->setText(shown.isEmpty() || !lblMessage->isVisibleTo(this) ? Q(text) : shown + "\n" + Q(text));
  lblMessage->setVisible(true);
}

std::string TfrmMain::MessageText() const {
  // isVisibleTo needs a non-const pointer, hence the cast. Text left in a hidden label counts as
  // no message.
  return lblMessage->isVisibleTo(const_cast<TfrmMain*>(this)) ? lblMessage->text().toStdString() : std::string();
}

void TfrmMain::EmptyLeftPanes() {
  Memo1->clear();
  Memo2->clear();
}

bool TfrmMain::FormCreate(const TCommandLine& commandLine) {
  // Plain Window start-up returns with exit code 0 and no message. The Switch, Usage and Batch
  // modes show their message and set exit code 1.
  switch (commandLine.Mode) {
  case TCommandLine::Kind::Window:
    return false;
  case TCommandLine::Kind::Switch:
  case TCommandLine::Kind::Usage:
  case TCommandLine::Kind::Batch:
    ShowMessage(commandLine.Message);
    exitCode_ = 1;
    return false;
  case TCommandLine::Kind::Convert:
    break;
  }
  // Exit code 1 stays until a write succeeds.
  exitCode_ = 1;
  commandLineFile_ = commandLine.File;
  if (const std::string note = FileTypeNote(commandLine.File); !note.empty())
    ShowMessage(note);
  auto read = ReadN42File(commandLine.File);
  if (!read) {
    EmptyLeftPanes();
    ShowMessage(read.Message());
    setWindowTitle("N42 to USF");
    return false;
  }
  file_ = std::move(read.Value());
  auto written = WriteUsfFiles(*file_, commandLine.File, commandLine.Choice, Now());
  if (written) {
    exitCode_ = 0;
    return true;
  }
  // When the write fails for a file of several spectra and neither All nor a spectrum was chosen,
  // the window becomes a prompt. written's message is not shown in this case, and
  // btnConvertChosenClick finishes the job.
  if (file_->Spectra.size() > 1 && !commandLine.Choice.All && !commandLine.Choice.Spectrum) {
    // The operator chooses the spectrum to convert.
    convertingFromCommandLine_ = true;
    ListSpectra();
    ShowMessage("The file holds " + std::to_string(file_->Spectra.size()) +
                " spectra: choose the one to convert into " + UsfPathFor(commandLine.File, std::nullopt).string());
    return false;
  }
  // In every other failure the first spectrum is shown with the write's message.
  Button4Click(0);
  ShowMessage(written.Message());
  return false;
}

// Entries are numbered from 1. The convert button appears only in command-line mode.
void TfrmMain::ListSpectra() {
  lstSpectra->clear();
  for (size_t k = 0; k < file_->Spectra.size(); ++k)
    lstSpectra->addItem(QString("%1: %2").arg(k + 1).arg(Q(file_->Spectra[k].Reading.ChoiceLabel)));
  lstSpectra->parentWidget()->setVisible(file_->Spectra.size() > 1);
  btnConvertChosen->setVisible(convertingFromCommandLine_);
  lstSpectra->setCurrentRow(0);
}

void TfrmMain::Button5Click() {
  QFileDialog dialog(this, "Open Spectrum File");
  dialog.setObjectName("OpenDialog1");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setDefaultSuffix("n42");
  dialog.setNameFilters({"ANSI-Compliant KT360 files (*.n42 *.N42)", "All files (*)"});
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  LoadFile(dialog.selectedFiles().front().toStdString());
}

// On a failed read, file_ and shown_ keep their previous values; only the two left panes are
// emptied.
bool TfrmMain::LoadFile(const std::filesystem::path& path) {
  lblMessage->clear();
  lblMessage->setVisible(false);
  auto read = ReadN42File(path);
  if (!read) {
    EmptyLeftPanes();
    ShowMessage(read.Message());
    return false;
  }
  file_ = std::move(read.Value());
  // A file opened from the menu leaves command-line mode, which hides the convert button.
  convertingFromCommandLine_ = false;
  ListSpectra();
  Button4Click(0);
  return true;
}

// shown_ decides what SaveUSFFile writes. The output pane gets the spectrum's prepared OutputPane,
// not freshly built USF lines.
void TfrmMain::Button4Click(int k) {
  if (!file_ || k < 0 || k >= static_cast<int>(file_->Spectra.size()))
    return;
  shown_ = k;
  const auto& s = file_->Spectra[static_cast<size_t>(k)];
  FillPane(Memo1, s.InstrumentPane);
  FillPane(Memo2, s.MeasurementPane);
  QStringList points;
  for (const auto& line : s.OutputPane)
    points << Q(line);
  txtUSF->setPlainText(points.join('\n'));
}

bool TfrmMain::SaveUSFFile(const std::filesystem::path& fileName) {
  if (!file_ || shown_ < 0) {
    ShowMessage(kNoGroupSize);
    return false;
  }
  // The lines are rebuilt with a fresh time stamp, and the output pane shows them even if the
  // write below fails. Notes are shown only after a successful write.
  auto text = BuildUsfLines(file_->Spectra[static_cast<size_t>(shown_)].Reading, Now());
  if (!text) {
    ShowMessage(text.Message());
    return false;
  }
  txtUSF->setPlainText(Q(text.Value().Lines.Text()));
  if (const Status saved = converter::SaveUSFFile(fileName, text.Value().Lines); !saved) {
    ShowMessage(saved.Message);
    return false;
  }
  for (const auto& note : text.Value().Notes)
    ShowMessage(note);
  return true;
}

void TfrmMain::SaveasUSF1Click() {
  // The check comes before the dialog, so no dialog opens when there is nothing to save.
  if (!file_ || shown_ < 0) {
    ShowMessage(kNoGroupSize);
    return;
  }
  QFileDialog dialog(this, "Save as USF");
  dialog.setObjectName("SaveDialog1");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter("USF (*.usf)");
  dialog.setDefaultSuffix("usf");
  dialog.setFileMode(QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  SaveUSFFile(dialog.selectedFiles().front().toStdString());
}

void TfrmMain::btnConvertChosenClick() {
  if (!convertingFromCommandLine_ || !file_ || lstSpectra->currentRow() < 0)
    return;
  TSpectrumChoice choice;
  // List rows count from 0 and Spectrum counts from 1, so row 0 asks for spectrum 1.
  choice.Spectrum = lstSpectra->currentRow() + 1;
  auto written = WriteUsfFiles(*file_, commandLineFile_, choice, Now());
  if (!written) {
    ShowMessage(written.Message());
    return;
  }
  // Success ends the run with exit code 0. On failure the window stays open with the message,
  // ready for another choice.
  exitCode_ = 0;
  close();
}

} // namespace zelk::converter::ui
