#pragma once
#include <QDialog>
#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <string>

#include "converter/conversion.h"
#include "converter/n42_reading.h"

class QAction;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace zelk::converter::ui {

// The about box: created at start-up with its 2000 ms timer running; when the timer fires its Close button
// appears and the box closes.
class TfrmAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout(QWidget* parent = nullptr);
  QPushButton* btnClose = nullptr;
  QTimer Timer1;
  QLabel* lblVersion = nullptr;
  void Timer1Timer();
};

// The converter's window: instrument pane, measurement pane, output pane and the list of spectra of a file
// that holds several.
class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(QWidget* parent = nullptr);

  // Start-up with the command line: true when the conversion is done and the program ends without showing
  // its window (exit code 0); false when the window opens, with the message shown in it.
  bool FormCreate(const TCommandLine& commandLine);
  // Exit code when the window closes: 1 when a conversion asked for on the command line wrote nothing.
  int ExitCode() const { return exitCode_; }

  // "Open Spectrum File...": the dialog, then LoadFile.
  void Button5Click();
  // Reads a file: its spectra are listed when there are several, else the one is shown.
  bool LoadFile(const std::filesystem::path& path);
  // Fills the panes with spectrum k of the file read.
  void Button4Click(int k);
  // "Save as USF...": the dialog, then SaveUSFFile.
  void SaveasUSF1Click();
  // Writes the shown spectrum; the output pane shows the lines written. Returns false with the message shown.
  bool SaveUSFFile(const std::filesystem::path& fileName);
  // The operator's choice in the list of spectra while converting from the command line: writes <file>.usf.
  void btnConvertChosenClick();

  QTextEdit* Memo1 = nullptr;
  QTextEdit* Memo2 = nullptr;
  QPlainTextEdit* txtUSF = nullptr;
  QLabel* lblMessage = nullptr;
  QListWidget* lstSpectra = nullptr;
  QPushButton* btnConvertChosen = nullptr;
  QAction* OpenFile1 = nullptr;
  QAction* SaveasUSF1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* About1 = nullptr;
  TfrmAbout* frmAbout = nullptr;

  // The operator's messages, shown in the window (never a modal box that would hold up a conversion).
  void ShowMessage(const std::string& text);
  std::string MessageText() const;
  // Time stamp of the "Spectrum Saved:" line; tests fix it.
  std::function<std::string()> Now;

private:
  void EmptyLeftPanes();
  void ListSpectra();
  std::optional<TN42File> file_;
  int shown_ = -1;
  std::filesystem::path commandLineFile_;
  bool convertingFromCommandLine_ = false;
  int exitCode_ = 0;
};

} // namespace zelk::converter::ui
