/*
 * Shows one nuclide in a small dialog: a name label, a half-life label and a read-only
 * three-column table of its lines. The owner passes the nuclide to ShowNuclide, and the Hidden
 * signal tells it when the window goes.
 */
#include "analysis/ui/nuclide_data_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zelk::analysis::ui {

TfrmNuclideData::TfrmNuclideData(QWidget* parent) : QDialog(parent) {
  setObjectName("frmNuclideData");
  setWindowTitle("Nuclide Data");
  resize(360, 320);
  auto* layout = new QVBoxLayout(this);
  lblNuclide = new QLabel("Nuclide: ", this);
  lblNuclide->setObjectName("lblNuclide");
  lblHalfLife = new QLabel(this);
  lblHalfLife->setObjectName("lblHalfLife");
  grdLines = new QTableWidget(0, 3, this);
  grdLines->setObjectName("grdLines");
  grdLines->setHorizontalHeaderLabels({"Energy (keV)", "Yield (%)", "Comments"});
  grdLines->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdLines->verticalHeader()->setVisible(false);
  grdLines->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(lblNuclide);
  layout->addWidget(lblHalfLife);
  layout->addWidget(grdLines, 1);
}

// An empty optional clears the window to "Nuclide: ", a blank half-life and no rows.
void TfrmNuclideData::ShowNuclide(const std::optional<TNuclideData>& nuclide) {
  lblNuclide->setText("Nuclide: " + (nuclide ? QString::fromStdString(nuclide->Name) : QString()));
  lblHalfLife->setText(nuclide ? QString::fromStdString(nuclide->HalfLifeText) : QString());
  // Setting the row count first drops rows left from an earlier nuclide; each remaining row's
  // three cells are then replaced.
  grdLines->setRowCount(nuclide ? static_cast<int>(nuclide->Rows.size()) : 0);
  if (!nuclide)
    return;
  for (int r = 0; r < static_cast<int>(nuclide->Rows.size()); ++r) {
    const auto& row = nuclide->Rows[static_cast<std::size_t>(r)];
    grdLines->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(row.Energy)));
    grdLines->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(row.Yield)));
    grdLines->setItem(r, 2, new QTableWidgetItem(QString::fromStdString(row.Comment)));
  }
}

// Hidden is emitted after the base handling on every hide, whether by the close box, Esc or
// hide().
void TfrmNuclideData::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  emit Hidden();
}

} // namespace zelk::analysis::ui
