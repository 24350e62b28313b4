#pragma once
// "Nuclide Data": the chosen nuclide's half-life and its enabled lines (energy with its primary/secondary
// mark, yield, comment).
#include <QDialog>
#include <optional>

#include "analysis/isotope_markers.h"

class QLabel;
class QTableWidget;

namespace zelk::analysis::ui {

class TfrmNuclideData : public QDialog {
  Q_OBJECT
public:
  explicit TfrmNuclideData(QWidget* parent = nullptr);
  void ShowNuclide(const std::optional<TNuclideData>& nuclide);

  QLabel* lblNuclide = nullptr;
  QLabel* lblHalfLife = nullptr;
  QTableWidget* grdLines = nullptr;

signals:
  void Hidden();

protected:
  void hideEvent(QHideEvent* event) override;
};

} // namespace zelk::analysis::ui
