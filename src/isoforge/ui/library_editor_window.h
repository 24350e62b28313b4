#pragma once
// "ZELK Library Editor": the main window of the library editor. It forwards what the operator does to the
// editor logic and shows the library it holds; a service key (Ctrl+Shift+Alt+R in the element field) shows
// or hides the raw rows of the file below the lines grid.
#include <QMainWindow>
#include <filesystem>

#include "isoforge/library_editor.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace zelk::isoforge::ui {

class TfrmLibraryEditor : public QMainWindow {
  Q_OBJECT
public:
  TfrmLibraryEditor(platform::Prompts& prompts, platform::Sound& sound, std::filesystem::path libraryFolder,
                    QWidget* parent = nullptr);

  TLibraryEditor& Editor() { return editor_; }
  // Shows the editor's state in every control.
  void Redisplay();
  bool RawViewShown() const;

  // Controls, named as the operator knows them.
  QLabel* lblLibraryFile = nullptr;
  QPushButton* btnOpen = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnClose = nullptr;
  QComboBox* cmbIsotope = nullptr;
  QRadioButton* rdoEnabled = nullptr;
  QRadioButton* rdoDisabled = nullptr;
  QCheckBox* chkAllowEdit = nullptr;
  QLineEdit* edtElement = nullptr;
  QLineEdit* edtHalfLife = nullptr;
  QComboBox* cmbUnits = nullptr;
  QPushButton* btnAddEnergy = nullptr;
  QPushButton* btnAddIsotope = nullptr;
  QPushButton* btnKillEnergy = nullptr;
  QPushButton* btnKillIsotope = nullptr;
  QTableWidget* LinesGrid = nullptr;
  QTableWidget* grdRawTable = nullptr;
  QAction* actOpen = nullptr;
  QAction* actSave = nullptr;
  QAction* actExit = nullptr;
  QAction* actAddEnergy = nullptr;
  QAction* actAddIsotope = nullptr;
  QAction* actKillEnergy = nullptr;
  QAction* actKillIsotope = nullptr;
  QAction* actHelp = nullptr;
  QAction* actAbout = nullptr;

  // The operator's commands (buttons and menu entries).
  void btnOpenClick();
  void btnSaveClick();
  void btnAddEnergyClick();
  void btnAddIsotopeClick();
  void btnKillEnergyClick();
  void btnKillIsotopeClick();
  void ToggleRawView();

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildMenus();
  void FillLines();
  void FillRawTable();
  void UpdateState();
  void LinesGridItemChanged(int row, int column);
  void RawTableItemChanged(int row, int column);
  int CurrentLine() const; // k of the grid's current row, 0 when none

  TLibraryEditor editor_;
  bool filling_ = false;
};

} // namespace zelk::isoforge::ui
