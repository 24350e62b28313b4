#pragma once
// The library editor's small windows: "Add Photon Energy Line", "Add New Isotope to Library" and the about
// window (also the welcome screen).
#include <QDialog>
#include <functional>

#include "isoforge/library_editor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelk::isoforge::ui {

// A number field of the add windows: digits with one '.' or ',' (0 to 1000000 is checked on adding).
QLineEdit* NewNumberField(QWidget* parent);

class TfrmAddEnergy : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAddEnergy(const QString& isotope, QWidget* parent = nullptr);
  QLineEdit* edtIsotope = nullptr;
  QLineEdit* fltedtEnergy = nullptr;
  QLineEdit* fltedtYield = nullptr;
  QLineEdit* edtComments = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnCancel = nullptr;
};

class TfrmAddIsotope : public QDialog {
  Q_OBJECT
public:
  // add runs on "Add to Library"; the window stays open only when it answers Duplicate.
  explicit TfrmAddIsotope(std::function<TAddIsotopeResult(const TNewIsotope&)> add, QWidget* parent = nullptr);
  TNewIsotope Entered() const;
  QLineEdit* edtAbbreviation = nullptr;
  QLineEdit* edtElement = nullptr;
  QLineEdit* fltedtHalfLife = nullptr;
  QComboBox* cmbUnits = nullptr;
  QLineEdit* fltedtEnergy = nullptr;
  QLineEdit* fltedtYield = nullptr;
  QLineEdit* edtComments = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnCancel = nullptr;

private:
  std::function<TAddIsotopeResult(const TNewIsotope&)> add_;
};

// The program title and "Interface Version a.b.c.d". As the welcome screen it has the caption "Welcome!", no
// OK button, and closes itself after 3000 ms.
class TfrmAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout(bool welcome, QWidget* parent = nullptr);
  QLabel* lblTitle = nullptr;
  QLabel* lblVersion = nullptr;
  QPushButton* btnOK = nullptr; // null on the welcome screen
};

} // namespace zelk::isoforge::ui
