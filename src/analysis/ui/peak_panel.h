#pragma once
// The "Peak-Based" view: the search settings ("Sensitivity", "Significance", "Low Cutoff Chn", the
// identification window), "Find Peaks", "Clear Peaks", "Make ROI", the display options of the found peaks
// and their editing ("Allow Edit", the selected peak, centroid and edges, "Kill Peak", "Double Click Adds
// Peak"), with a table of the peaks found. It shows what it is given and forwards; the search belongs to the
// workstation, reached through the services.
#include <QWidget>
#include <functional>
#include <vector>

#include "analysis/peak_search.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTableWidget;

namespace zelk::analysis::ui {

// The step of the "Sensitivity" buttons: 0.01 below 0.1 (down: at or below 0.1), 1 at or above 1, else 0.1.
double SensitivityStep(double value, bool up);
// The step of the "Significance" buttons: 1 at or above 1, else 0.1.
double SignificanceStep(double value, bool up);

class TPeakPanel : public QWidget {
  Q_OBJECT
public:
  struct Services {
    std::function<TPeakSearchSettings()> Settings;
    std::function<void(const TPeakSearchSettings&)> SetSettings;
    std::function<void()> FindPeaks, ClearPeaks, MakeRois;
    std::function<void(int delta)> SelectPeak;
    std::function<void(int delta)> MoveCentroid;
    std::function<void(TPeakEdge edge, int delta)> MoveEdge;
    std::function<void()> KillPeak;
    std::function<void(bool on)> SetDoubleClickAddsPeak;
    std::function<void()> DisplayOptionsChanged; // labels, Gauss fit, expanded spectrum
    std::function<void()> Report;                    // "&Report...": the peak report
    std::function<void(bool on)> SetQualitativeOnly; // "Qualitative ID Only"
    std::function<void(bool on)> SetSmoothBackground; // "Smooth Bkgd"
    bool SmoothBackground = false;                    // its state at the start
  };
  explicit TPeakPanel(Services services, QWidget* parent = nullptr);

  // The settings into the fields (the settings file's values).
  void LoadSettings();
  // The found peaks, the selected one (0-based, -1 none) and whether a search found any.
  void ShowPeaks(const std::vector<TPeak>& peaks, int selected, bool found, bool doubleClickAddsPeak);

  bool ShowLabels() const;
  bool ShowGaussFit() const;
  bool ShowExpanded() const;

  QLineEdit* fltedtSensitivity = nullptr;
  QPushButton* btnSensitivityUp = nullptr;
  QPushButton* btnSensitivityDown = nullptr;
  QLineEdit* fltedtMinSignificance = nullptr;
  QPushButton* btnSignificanceUp = nullptr;
  QPushButton* btnSignificanceDown = nullptr;
  QSpinBox* intLowCutoff = nullptr;
  QRadioButton* rdoKeV = nullptr;
  QRadioButton* rdoPercent = nullptr;
  QRadioButton* rdoArea = nullptr;
  QRadioButton* rdoFwhm = nullptr;
  QLineEdit* fltedtkeVSpread = nullptr;
  QLineEdit* fltedtPercentSpread = nullptr;
  QLineEdit* fltFWHMMult = nullptr;
  QCheckBox* chkG = nullptr;
  QPushButton* btnFindPeaks = nullptr;
  QPushButton* btnClearPeaks = nullptr;
  QPushButton* btnMakeRoi = nullptr;
  QPushButton* btnReport = nullptr;
  QCheckBox* chkQualitative = nullptr;
  QCheckBox* chkShowLabels = nullptr;
  QCheckBox* chkShowGaussFit = nullptr;
  QCheckBox* chkShowExpanded = nullptr;
  QCheckBox* chkSmoothBkgd = nullptr;
  QSlider* trkExpansion = nullptr;
  QCheckBox* chkAllowEdit = nullptr;
  QCheckBox* chkDoubleClickAdds = nullptr;
  QLabel* lblSelectedPeak = nullptr;
  QLineEdit* edtCentroid = nullptr;
  QLineEdit* edtLeftEdge = nullptr;
  QLineEdit* edtRightEdge = nullptr;
  QPushButton* btnKillPeak = nullptr;
  QTableWidget* tblPeaks = nullptr;

private:
  void SettingsEdited();
  QWidget* StepButtons(const std::function<void(int)>& move, const QString& what);
  void EnableEditing();
  Services services_;
  std::vector<QWidget*> editControls_;
  bool filling_ = false;
  bool found_ = false;
};

} // namespace zelk::analysis::ui
