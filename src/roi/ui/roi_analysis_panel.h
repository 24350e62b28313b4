#pragma once
// The "ROI-Based" view: the analysis options ("Strip Compton", "Report Negative Results as Zero",
// "Compensated"), "ROI Analysis", the results of one ROI at a time (the ROI number with its up and down
// buttons), its activity converted to a chosen unit, the units the activity report prints and the report.
// It shows the activity table it is given and forwards; the analysis belongs to the workstation, reached
// through the services.
#include <QWidget>
#include <array>
#include <functional>

#include "files/text_table.h"
#include "roi/activity_unit.h"
#include "roi/roi_analysis.h"
#include "roi/roi_reports.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zelk::roi::ui {

class TRoiAnalysisPanel : public QWidget {
  Q_OBJECT
public:
  struct Services {
    std::function<void(int r)> Select; // the ROI number moved to r
    std::function<void(const TRoiAnalysisOptions&)> SetOptions;
    std::function<void()> Analyse;
    std::function<void(int unitIndex)> SetUnit; // the unit of the converted activity (0..7)
    std::function<void(const TReportUnits&)> SetReportUnits;
    std::function<void()> Report;
  };
  explicit TRoiAnalysisPanel(Services services, QWidget* parent = nullptr);

  // Shows row r (1..50) of the activity table: name, energy range, net count rate, nuclide, efficiency,
  // activity and the activity in the unit of unitIndex; the options, the report units, and "Report..."
  // enabled when an analysis has run. DualMca of the options is kept and handed back with every change.
  void Show(const TRoiActivityTable& activities, int r, bool analysed, const TRoiAnalysisOptions& options,
            const TReportUnits& reportUnits, int unitIndex);

  QCheckBox* chkStripCompton = nullptr;
  QCheckBox* chkNegativeAsZero = nullptr;
  QCheckBox* chkCompensated = nullptr;
  QPushButton* btnAnalyse = nullptr;
  QSpinBox* spnRoiNumber = nullptr;
  QLineEdit* edtRoiName = nullptr;
  QLineEdit* edtEnergyRange = nullptr;
  QLineEdit* edtNetRate = nullptr;
  QLineEdit* edtNuclide = nullptr;
  QLineEdit* edtEfficiency = nullptr;
  QLineEdit* edtActivity = nullptr;
  QLineEdit* edtConverted = nullptr;
  QComboBox* cmbUnit = nullptr;
  std::array<QCheckBox*, kActivityUnitCount> chkReportUnits{}; // "&dpm" .. "&GBq", in TActivityUnit order
  QPushButton* btnReport = nullptr;

private:
  TRoiAnalysisOptions Options() const;
  TReportUnits ReportUnits() const;
  Services services_;
  bool dualMca_ = false;
  std::string activity_; // the shown activity cell, for the converted field
  bool filling_ = false;
};

} // namespace zelk::roi::ui
