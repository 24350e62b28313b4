#pragma once
// The "ROI Efficiency" view: the ROI number with its up and down buttons, the ROI's name and energy range,
// its nuclide and line from the library, the known activity of the calibration source in the chosen unit
// (with the same activity in dpm beside it), "Assign ROI as Unknown", the calibration, "Cancel" of the edits,
// the efficiency report and the ROI's efficiency. It shows the set and the efficiency table it is given and
// forwards every edit; the table and its files belong to the workstation, reached through the services.
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/nuclide_library.h"
#include "files/text_table.h"
#include "roi/roi_set.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zelk::roi::ui {

// A library line as the line list and the efficiency table write it: energy (general, 4 digits) + " keV @ " +
// yield in percent (general, 4 digits) + "%", e.g. "661.7 keV @ 85.1%".
std::string LibraryLineText(double energyKeV, double yieldPct);

// The enabled nuclides of a library, in file order, each with the texts of its enabled lines. A line whose
// energy or yield is no number is left out (it could not be calibrated with).
struct TLibraryNuclideLines {
  std::string Name;
  std::vector<std::string> Lines;
};
std::vector<TLibraryNuclideLines> LibraryNuclideLines(const analysis::TNuclideLibrary& library);

class TRoiEfficiencyPanel : public QWidget {
  Q_OBJECT
public:
  struct Services {
    // The ROI number moved to n; the activity of the ROI shown before has been stored (StoreActivity).
    std::function<void(int n)> Select;
    // The activity of ROI n as entered (the field's text) in the unit of index unitIndex (0..7).
    std::function<void(int n, const std::string& entered, int unitIndex)> StoreActivity;
    std::function<void(int n, const std::string& nuclide)> SetNuclide;
    std::function<void(int n, const std::string& line)> SetLine; // "" clears the line
    std::function<void(int unitIndex)> SetUnit;                  // the unit list: every ROI's activity
    std::function<void(int n, bool unknown)> SetUnknown;
    std::function<void()> Calibrate, Cancel, ShowReport;
  };
  explicit TRoiEfficiencyPanel(Services services, QWidget* parent = nullptr);

  // Shows ROI n (1..50) of the set with its row of the efficiency table: name, energy range, nuclide, line,
  // activity as entered (column 13) in its unit (column 14; unitIndex when that is none), the activity in
  // dpm, unknown (column 15) and the efficiency. The nuclide list holds the library's enabled nuclides.
  // An activity being typed in (the field has the focus) is kept while the same ROI is shown again.
  void Show(const TRoiSet& set, const files::TextTable& efficiencies, int n, int unitIndex,
            const analysis::TNuclideLibrary& library);

  int ShownRoi() const { return shown_; }

  QSpinBox* spnRoiNumber = nullptr;
  QLineEdit* edtRoiName = nullptr;
  QLineEdit* edtEnergyRange = nullptr;
  QCheckBox* chkAllowEdit = nullptr;
  QComboBox* cmbNuclide = nullptr;
  QComboBox* cmbLine = nullptr;
  QCheckBox* chkUnknown = nullptr;
  QLineEdit* edtActivity = nullptr;
  QComboBox* cmbUnit = nullptr;
  QLineEdit* edtActivityDpm = nullptr;
  QLineEdit* edtEfficiency = nullptr;
  QPushButton* btnCalibrate = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnReport = nullptr;

private:
  void StoreShownActivity();
  void ShowLines(const std::string& nuclide, const std::string& line);
  void ShowDpm();
  void EnableEditing();
  void Edited(); // an edit that "Cancel" can undo
  Services services_;
  std::vector<TLibraryNuclideLines> library_;
  int shown_ = 1;
  bool filling_ = false;
};

} // namespace zelk::roi::ui
