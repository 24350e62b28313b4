#pragma once
// The "FWHM and Shape Calibration" window. It shows what the workstation gives it (entries, labels,
// enabled controls, report settings, the report picture's lines and curve) and forwards what the operator
// does; the measurement, the detector row and the settings file belong to the workstation.
#include <QDialog>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "analysis/fwhm_calibration.h"

class QCheckBox;
class QCustomPlot;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zelk::analysis::ui {

// The curve of the report picture: the spectrum over the main display's horizontal range (axis units), the
// peak region and the centroid and half-maximum bars.
struct TFwhmPicture : TFwhmPictureData {
  QString XLabel = "Energy (keV)";
};

class TfrmFwhmCalibration : public QDialog {
  Q_OBJECT
public:
  struct Services {
    std::function<void()> Measure; // "FWHM Cal"
    std::function<void()> Refresh; // the hidden "Refresh"
    std::function<void(const std::string&)> PeakWidthEdited;
    std::function<void(const std::string&)> SqrtEdited;
    std::function<void(int deltaThousandths)> Step;
    std::function<void()> Store; // "Shape Cal"
    std::function<void(const TFwhmReportSettings&)> ReportSettings;
    std::function<void()> Hidden; // the window went (close box, Esc, hide)
  };
  explicit TfrmFwhmCalibration(Services services, QWidget* parent = nullptr);

  // Copies the state into the widgets (no echo back) and rebuilds the report picture.
  void ShowState(const TFwhmWindowState& state, const TFwhmReportLines& lines, const TFwhmPicture& picture);
  TFwhmReportSettings ShownReportSettings() const;
  // The picture's title and footer lines, one a line ("Copy Header and Footer Text to Clipboard").
  QString HeaderAndFooterText() const;

  QLabel* lblInstructions = nullptr;
  QPushButton* btnFwhmCal = nullptr;
  QPushButton* btnRefresh = nullptr; // hidden
  QGroupBox* pnlResolution = nullptr;
  QLabel* lblCentroid = nullptr;
  QLabel* lblResolution = nullptr;
  QLineEdit* fltedtSqrtToFwhm = nullptr;
  QLineEdit* fltedtFwhmToPeak = nullptr;
  QPushButton* btnWiderSmall = nullptr;
  QPushButton* btnNarrowerSmall = nullptr;
  QPushButton* btnWiderLarge = nullptr;
  QPushButton* btnNarrowerLarge = nullptr;
  QPushButton* btnShapeCal = nullptr;
  QCheckBox* chkNet = nullptr;
  QCheckBox* chkZELKHardware = nullptr;
  QCheckBox* chkZELKData = nullptr;
  QCheckBox* chkDetInfo = nullptr;
  QCheckBox* chkSums = nullptr;
  QCheckBox* chkComment = nullptr;
  QPlainTextEdit* memComment = nullptr;
  QPushButton* btnCopyReport = nullptr;
  QPushButton* btnCopySpectrum = nullptr;
  QPushButton* btnCopyText = nullptr;
  QCustomPlot* chtReport = nullptr;

protected:
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override; // leaving the comment box

private:
  // Draws the picture: curve and bars, the title lines above, the footer lines below, the height following.
  void BuildPicture(bool withText);
  void ReportSettingsChanged();
  void CopySpectrumOnly();

  Services services_;
  TFwhmReportLines lines_;
  TFwhmPicture picture_;
  bool filling_ = true; // clicks while the window is being created or filled are ignored
};

} // namespace zelk::analysis::ui
