#pragma once
// The first row shared by the ROI Efficiency and ROI-Based panels: the ROI number, the ROI's name and its
// energy range, the last two read-only.
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "roi/roi_set.h"

namespace zelk::roi::ui {

inline QLineEdit* ReadOnlyField(const char* name, const char* tip, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setStatusTip(tip);
  field->setReadOnly(true);
  field->setFocusPolicy(Qt::ClickFocus);
  return field;
}

struct TRoiHeaderRow {
  QSpinBox* Number = nullptr;
  QLineEdit* Name = nullptr;
  QLineEdit* Range = nullptr;
};

// Columns 0..5 of the grid's row 0; the object names are prefix + "Number", "Name" and "Range".
inline TRoiHeaderRow AddRoiHeaderRow(QGridLayout* grid, QWidget* parent, const QString& prefix,
                                     const char* numberTip) {
  TRoiHeaderRow row;
  row.Number = new QSpinBox(parent);
  row.Number->setObjectName("spn" + prefix + "Number");
  row.Number->setRange(1, kMaxRois);
  row.Number->setMaximumWidth(70);
  row.Number->setStatusTip(numberTip);
  grid->addWidget(new QLabel("ROI #", parent), 0, 0);
  grid->addWidget(row.Number, 0, 1);
  row.Name = ReadOnlyField(("edt" + prefix + "Name").toUtf8().constData(), "The ROI's name", parent);
  grid->addWidget(new QLabel("Name", parent), 0, 2);
  grid->addWidget(row.Name, 0, 3);
  row.Range = ReadOnlyField(("edt" + prefix + "Range").toUtf8().constData(), "The ROI's energy range", parent);
  grid->addWidget(new QLabel("keV", parent), 0, 4);
  grid->addWidget(row.Range, 0, 5);
  return row;
}

} // namespace zelk::roi::ui
