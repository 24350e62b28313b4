#pragma once
// The "Lib-Based" view: the identification thresholds, "Qualitative ID Only", "Full Report", "Terse Report" and
// the hidden "Supress Report", the "Library-Based Analysis" button, the compact result table and, in developer
// mode, the correlations of the nuclide chosen in the nuclide list. It shows what it is given and forwards; the
// analysis belongs to the workstation, reached through the services.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "analysis/library_analysis.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace zelk::analysis::ui {

class TLibraryPanel : public QWidget {
  Q_OBJECT
public:
  struct Services {
    std::function<TLibraryAnalysisOptions()> Options;
    std::function<void(const TLibraryAnalysisOptions&)> SetOptions;
    std::function<void()> Analyse; // "Library-Based Analysis"
  };
  explicit TLibraryPanel(Services services, QWidget* parent = nullptr);

  // The options into the controls (the settings file's thresholds).
  void LoadOptions();
  // The compact table (cells [row][column]) and its text list.
  void ShowCompactTable(const std::vector<std::vector<std::string>>& cells, const std::vector<std::string>& texts);
  // The developer field: the line correlations of the chosen nuclide; hidden when empty.
  void ShowDeveloperText(const std::string& text);
  // The peak-grid service key: the compact table shown or hidden.
  void ToggleCompactTable();

  QLineEdit* edtCLFactor = nullptr;
  QLineEdit* edtCorrCoeff = nullptr;
  QLineEdit* edtPeakCorr = nullptr;
  QLineEdit* edtPrimaryCorr = nullptr;
  QCheckBox* chkQualitative = nullptr;
  QCheckBox* chkFullReport = nullptr;
  QCheckBox* chkTerse = nullptr;
  QCheckBox* chkSupressReport = nullptr;
  QPushButton* btnLibAnalysis = nullptr;
  QTableWidget* grdTerse = nullptr;
  QListWidget* lstTerse = nullptr;
  QLineEdit* edtDeveloper = nullptr;

private:
  void Edited();
  Services services_;
  bool filling_ = false;
};

} // namespace zelk::analysis::ui
