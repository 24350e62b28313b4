/*
 * Builds the calibration dialog and keeps it a thin view over the workstation. Each of the kSlots
 * rows (a radio button, nuclide and line lists, certified activity, a decay check box, a reference
 * date, and read-only corrected activity and half-life) forwards edits to a Services callback
 * tagged with its 1-based slot number. The same happens for the unit list, the buttons and the
 * FWHM/Eff choice. ShowState writes the workstation's state back with filling_ set, so the signals
 * those writes raise are not forwarded again. It then redraws the QCustomPlot chart through
 * DrawChart. Hiding the dialog reports Hidden, and Ctrl+Alt+Shift+D in the unit list toggles the
 * diagnostics row and table.
 */
#include "analysis/ui/shape_eff_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

namespace zelk::analysis::ui {

namespace {

// Qt reads the std::string as UTF-8.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// One format serves the date editors' display, the text sent to DateChanged and the parsing of
// CertDate in ShowState, so a date survives the round trip unchanged.
constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm:ss";
// The units of the activity list, in the order of their stored index.
const char* const kUnitTexts[] = {"dpm", "pCi", "\u00b5Ci", "mCi", "Bq", "kBq", "MBq", "GBq"};
// The letter that, with Ctrl, Alt and Shift, shows or hides the diagnostics.
constexpr int kServiceKey = Qt::Key_D;

// QCustomPlot's setData takes QVectors, so the values are copied element by element.
QVector<double> V(const std::vector<double>& values) {
  return QVector<double>(values.begin(), values.end());
}

// Builds the wanted list from the library items and appends the current value when it is missing,
// so a stored entry can still be shown and selected. For example, items {A, B} with current C give
// {A, B, C} and index 2. The box is cleared and refilled only when its texts differ, which keeps
// an unchanged list and its selection as they are. An empty current gives index -1, a blank box;
// otherwise the current text is always in the list, so findText finds it.
void SetItems(QComboBox* box, const std::vector<std::string>& items, const std::string& current) {
  QStringList texts;
  for (const auto& item : items)
    texts << Q(item);
  if (!current.empty() && !texts.contains(Q(current)))
    texts << Q(current); // a line from a file that the library no longer lists
  QStringList shown;
  for (int i = 0; i < box->count(); ++i)
    shown << box->itemText(i);
  if (shown != texts) {
    box->clear();
    box->addItems(texts);
  }
  box->setCurrentIndex(current.empty() ? -1 : box->findText(Q(current)));
}

} // namespace

// filling_ starts true (its initializer in the class), so signals raised while the widgets are
// built and connected are not forwarded until the end of the constructor.
TfrmShapeEffCalibration::TfrmShapeEffCalibration(Services services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName("frmShapeEffCalibration");
  setWindowTitle("Shape and Efficiency Calibration");
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout();
  top->addLayout(left);

  auto* slotBox = new QGroupBox("Calibration peaks", this);
  auto* grid = new QGridLayout(slotBox);
  const char* headings[] = {"", "Nuclide", "Line", "Certified activity", "", "Reference date", "Corrected activity",
                            "Half-life (days)"};
  for (int c = 0; c < 8; ++c)
    grid->addWidget(new QLabel(headings[c], slotBox), 0, c);
  // k is the 1-based slot number handed to the services; i is the 0-based index into the widget
  // arrays.
  for (int k = 1; k <= kSlots; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    rbSlot[i] = new QRadioButton(QString::number(k), slotBox);
    rbSlot[i]->setObjectName(QString("rbSlot%1").arg(k));
    cmbNuclide[i] = new QComboBox(slotBox);
    cmbNuclide[i]->setObjectName(QString("cmbNuclide%1").arg(k));
    cmbNuclide[i]->setMinimumWidth(80);
    cmbLine[i] = new QComboBox(slotBox);
    cmbLine[i]->setObjectName(QString("cmbLine%1").arg(k));
    cmbLine[i]->setMinimumWidth(140);
    edtCertified[i] = new QLineEdit(slotBox);
    edtCertified[i]->setObjectName(QString("edtCertified%1").arg(k));
    edtCertified[i]->setMaximumWidth(90);
    chkDecay[i] = new QCheckBox("DK", slotBox);
    chkDecay[i]->setObjectName(QString("chkDecay%1").arg(k));
    dteCertDate[i] = new QDateTimeEdit(slotBox);
    dteCertDate[i]->setObjectName(QString("dteCertDate%1").arg(k));
    dteCertDate[i]->setDisplayFormat(kDateFormat);
    dteCertDate[i]->setCalendarPopup(true);
    edtCorrected[i] = new QLineEdit(slotBox);
    edtCorrected[i]->setObjectName(QString("edtCorrected%1").arg(k));
    edtCorrected[i]->setReadOnly(true);
    edtCorrected[i]->setMaximumWidth(90);
    edtHalfLife[i] = new QLineEdit(slotBox);
    edtHalfLife[i]->setObjectName(QString("edtHalfLife%1").arg(k));
    edtHalfLife[i]->setReadOnly(true);
    edtHalfLife[i]->setMaximumWidth(90);
    QWidget* row[] = {rbSlot[i], cmbNuclide[i], cmbLine[i], edtCertified[i], chkDecay[i], dteCertDate[i],
                      edtCorrected[i], edtHalfLife[i]};
    for (int c = 0; c < 8; ++c)
      grid->addWidget(row[c], k, c);

    // clicked fires only on an operator click, not on the setChecked calls in ShowState.
    connect(rbSlot[i], &QRadioButton::clicked, this, [this, k] {
      if (!filling_)
        services_.SelectSlot(k);
    });
    connect(cmbNuclide[i], &QComboBox::currentTextChanged, this, [this, k](const QString& text) {
      if (!filling_)
        services_.NuclideChanged(k, text.toStdString());
    });
    connect(cmbLine[i], &QComboBox::currentTextChanged, this, [this, k](const QString& text) {
      if (!filling_)
        services_.LineChanged(k, text.toStdString());
    });
    // textEdited, unlike textChanged, fires only on typing, so setText in ShowState raises nothing
    // here.
    connect(edtCertified[i], &QLineEdit::textEdited, this, [this, k](const QString& text) {
      if (!filling_)
        services_.CertifiedChanged(k, text.toStdString());
    });
    connect(chkDecay[i], &QCheckBox::toggled, this, [this, k](bool on) {
      if (!filling_)
        services_.DecayChanged(k, on);
    });
    // dateTimeChanged also fires on setDateTime from ShowState, so here the filling_ check is what
    // stops the echo. The date is passed on as text in kDateFormat.
    connect(dteCertDate[i], &QDateTimeEdit::dateTimeChanged, this, [this, k](const QDateTime& at) {
      if (!filling_)
        services_.DateChanged(k, at.toString(kDateFormat).toStdString());
    });
  }
  left->addWidget(slotBox);

  auto* unitRow = new QHBoxLayout();
  unitRow->addWidget(new QLabel("Activity units:", this));
  cmbUnits = new QComboBox(this);
  cmbUnits->setObjectName("cmbUnits");
  for (const char* unit : kUnitTexts)
    cmbUnits->addItem(QString::fromUtf8(unit));
  cmbUnits->installEventFilter(this);
  // The index is the position in kUnitTexts. An index of -1 means an empty selection and is not
  // forwarded.
  connect(cmbUnits, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_ && index >= 0)
      services_.UnitChanged(index);
  });
  unitRow->addWidget(cmbUnits);
  unitRow->addStretch();
  left->addLayout(unitRow);

  lblCentroid = new QLabel(this);
  lblCentroid->setObjectName("lblCentroid");
  lblFwhm = new QLabel(this);
  lblFwhm->setObjectName("lblFwhm");
  left->addWidget(lblCentroid);
  left->addWidget(lblFwhm);

  auto* buttons = new QHBoxLayout();
  // buttons is captured by reference, so each button goes into whichever row buttons points to
  // when the helper is called. Clicks are dropped while filling_ is set.
  const auto button = [this, &buttons](QPushButton*& b, const char* text, const char* name, std::function<void()> run) {
    b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, run = std::move(run)] {
      if (!filling_)
        run();
    });
  };
  button(btnShapeCal, "Shape Cal", "btnShapeCal", [this] { services_.ShapeCal(); });
  button(btnClearAll, "Clear All", "btnClearAll", [this] { services_.ClearAll(); });
  button(btnClearSelected, "Clear Selected", "btnClearSelected", [this] { services_.ClearSelected(); });
  button(btnCancel, "Cancel", "btnCancel", [this] { services_.Cancel(); });
  // Close only hides the dialog; hideEvent then reports Hidden.
  button(btnClose, "Close", "btnClose", [this] { hide(); });
  button(btnReport, "Report...", "btnReport", [this] { services_.Report(); });
  left->addLayout(buttons);

  auto* diagnostics = new QHBoxLayout();
  // From here on the helper places buttons in the diagnostics row.
  buttons = diagnostics;
  button(btnChartEdit, "Chart Edit", "btnChartEdit", [this] {
    // The chart editor: dragging and wheel zooming of the chart on or off.
    const bool on = !chtCalibration->interactions().testFlag(QCP::iRangeDrag);
    chtCalibration->setInteractions(on ? QCP::iRangeDrag | QCP::iRangeZoom : QCP::Interactions());
  });
  button(btnSaveShapeCal, "SaveShapeCal", "btnSaveShapeCal", [this] { services_.SaveTestTable(); });
  button(btnShapeCalFalse, "ShapeCal=F", "btnShapeCalFalse", [this] { services_.Invalidate(); });
  button(btnLoadShapeCal, "LoadShapeCal", "btnLoadShapeCal", [this] { services_.LoadFile(); });
  left->addLayout(diagnostics);
  grdTable = new QTableWidget(this);
  grdTable->setObjectName("grdTable");
  grdTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdTable->setMinimumHeight(160);
  left->addWidget(grdTable);
  left->addStretch();

  auto* right = new QVBoxLayout();
  top->addLayout(right, 1);
  auto* views = new QHBoxLayout();
  rbFwhm = new QRadioButton("FWHM", this);
  rbFwhm->setObjectName("rbFwhm");
  rbEff = new QRadioButton("Eff", this);
  rbEff->setObjectName("rbEff");
  rbFwhm->setChecked(true);
  views->addWidget(rbFwhm);
  views->addWidget(rbEff);
  views->addStretch();
  right->addLayout(views);
  connect(rbFwhm, &QRadioButton::clicked, this, [this] {
    if (!filling_)
      services_.ViewChanged(TShapeChartView::Fwhm);
  });
  connect(rbEff, &QRadioButton::clicked, this, [this] {
    if (!filling_)
      services_.ViewChanged(TShapeChartView::Efficiency);
  });
  chtCalibration = new QCustomPlot(this);
  chtCalibration->setObjectName("chtCalibration");
  chtCalibration->setMinimumSize(460, 420);
  right->addWidget(chtCalibration, 1);

  // The diagnostics widgets stay hidden until ShowState is given a state with Diagnostics set.
  for (QWidget* w : std::initializer_list<QWidget*>{grdTable, btnChartEdit, btnSaveShapeCal, btnShapeCalFalse,
                                                     btnLoadShapeCal})
    w->setVisible(false);
  // From here operator changes are forwarded.
  filling_ = false;
}

void TfrmShapeEffCalibration::ShowState(const TShapeWindowState& state, const files::TextTable& table,
                                        const TShapeChartData& chart) {
  // Every setter below may emit a signal connected in the constructor; with filling_ set, none of
  // them reaches the services.
  filling_ = true;
  for (int k = 1; k <= kSlots; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    const TShapeSlotControls& s = state.Slots[i];
    const bool selected = k == state.SelectedSlot;
    rbSlot[i]->setChecked(selected);
    SetItems(cmbNuclide[i], state.Nuclides, s.Nuclide);
    SetItems(cmbLine[i], s.Lines, s.Line);
    // setText moves the cursor to the end of the field, so an unchanged text is left alone, for
    // example while the operator is typing in it.
    if (edtCertified[i]->text() != Q(s.CertifiedActivity))
      edtCertified[i]->setText(Q(s.CertifiedActivity));
    chkDecay[i]->setChecked(s.DecayCorrected);
    // A CertDate that does not parse in kDateFormat leaves the editor's previous date in place.
    const QDateTime at = QDateTime::fromString(Q(s.CertDate), kDateFormat);
    if (at.isValid())
      dteCertDate[i]->setDateTime(at);
    edtCorrected[i]->setText(Q(s.CorrectedActivity));
    edtHalfLife[i]->setText(Q(s.HalfLifeDays));
    // Only the selected slot can be edited, and its date only when the decay correction is on.
    for (QWidget* w : std::initializer_list<QWidget*>{cmbNuclide[i], cmbLine[i], edtCertified[i], chkDecay[i],
                                                       edtCorrected[i], edtHalfLife[i]})
      w->setEnabled(selected);
    dteCertDate[i]->setEnabled(selected && s.DecayCorrected);
  }
  cmbUnits->setCurrentIndex(state.UnitIndex);
  lblCentroid->setText(Q(state.CentroidLabel));
  lblFwhm->setText(Q(state.FwhmLabel));
  lblCentroid->setEnabled(state.LabelsEnabled);
  lblFwhm->setEnabled(state.LabelsEnabled);
  btnShapeCal->setEnabled(state.ShapeCalEnabled);
  btnCancel->setEnabled(state.CancelEnabled);
  rbFwhm->setChecked(state.View == TShapeChartView::Fwhm);
  rbEff->setChecked(state.View == TShapeChartView::Efficiency);
  for (QWidget* w : std::initializer_list<QWidget*>{grdTable, btnChartEdit, btnSaveShapeCal, btnShapeCalFalse,
                                                     btnLoadShapeCal})
    w->setVisible(state.Diagnostics);
  // The table is copied only while diagnostics are shown; Cell takes the column first, then the
  // row.
  if (state.Diagnostics) {
    grdTable->setRowCount(table.RowCount());
    grdTable->setColumnCount(table.ColCount());
    for (int r = 0; r < table.RowCount(); ++r)
      for (int c = 0; c < table.ColCount(); ++c)
        grdTable->setItem(r, c, new QTableWidgetItem(Q(table.Cell(c, r))));
  }
  DrawChart(chart);
  filling_ = false;
}

void TfrmShapeEffCalibration::DrawChart(const TShapeChartData& chart) {
  QCustomPlot* plot = chtCalibration;
  plot->clearGraphs();
  plot->clearItems();
  // At first the layout holds only the axis rect. One insertion puts a title row above it (row 0)
  // and the other a caption row below it (row 2), which gives three rows. Later calls find three
  // rows and reuse the two text elements.
  if (plot->plotLayout()->rowCount() < 3) {
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, new QCPTextElement(plot, "", QFont(font().family(), 11, QFont::Bold)));
    plot->plotLayout()->insertRow(2);
    plot->plotLayout()->addElement(2, 0, new QCPTextElement(plot, "", QFont(font().family(), 9)));
    plot->legend->setVisible(true);
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
  }
  static_cast<QCPTextElement*>(plot->plotLayout()->element(0, 0))->setText(Q(chart.Title) + "\n" + Q(chart.Subtitle));
  static_cast<QCPTextElement*>(plot->plotLayout()->element(2, 0))
      ->setText(Q(chart.Caption[0]) + "\n" + Q(chart.Caption[1]));
  plot->xAxis->setLabel(Q(chart.XLabel));
  plot->yAxis->setLabel(Q(chart.YLabel));

  // The first curve is drawn in red, the second in green.
  const QColor colours[] = {QColor(220, 0, 0), QColor(0, 160, 0)};
  for (std::size_t i = 0; i < chart.Curves.size(); ++i) {
    QCPGraph* g = plot->addGraph();
    g->setName(Q(chart.Curves[i].Name));
    g->setPen(QPen(colours[i], 1.5));
    // The true flag tells QCustomPlot the X values are already ascending, so each curve must
    // arrive sorted by X.
    g->setData(V(chart.Curves[i].X), V(chart.Curves[i].Y), true);
  }
  // The measured points are added after the curves, so they are drawn over them as discs without
  // joining lines.
  QCPGraph* points = plot->addGraph();
  points->setName(Q(chart.Points.Name));
  points->setLineStyle(QCPGraph::lsNone);
  points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(0, 0, 200), 8));
  points->setData(V(chart.Points.X), V(chart.Points.Y));

  // The horizontal range as given (else the curves'); the vertical one from the points, the curves' only
  // without points (a model far off the points does not flatten them).
  if (chart.XTo > chart.XFrom) {
    plot->xAxis->setRange(chart.XFrom, chart.XTo);
  } else {
    plot->xAxis->rescale();
  }
  double low = 0, high = 0;
  bool any = false;
  // Only finite values count. The first one sets both low and high, and later ones widen the
  // range.
  const auto take = [&](const std::vector<double>& ys) {
    for (const double y : ys)
      if (std::isfinite(y)) {
        low = any ? std::min(low, y) : y;
        high = any ? std::max(high, y) : y;
        any = true;
      }
  };
  take(chart.Points.Y);
  if (!any)
    for (const auto& curve : chart.Curves)
      take(curve.Y);
  if (any) {
    // The span is the spread of the values. When all values are equal, their size is used instead
    // (at least 1e-12). Points 2..4 give span 2 and a range from 0 to 4.6. A single point at 5
    // gives span 5 and 0 to 6.5. A single point at -3 gives -3.3 to -2.1. The lower end is never
    // above zero, and 30% of the span is added above the highest value.
    const double span = high > low ? high - low : std::max(std::abs(high), 1e-12);
    plot->yAxis->setRange(std::min(0.0, low - 0.1 * span), high + 0.3 * span);
  } else {
    // With no finite value at all, the axis falls back to 0..1.
    plot->yAxis->setRange(0, 1);
  }
  plot->replot();
}

void TfrmShapeEffCalibration::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Hides raised by the window system, such as minimizing, are spontaneous and are not reported.
  // hide(), the close box and Esc are. Hidden is optional, so it is checked before the call.
  if (!event->spontaneous() && services_.Hidden)
    services_.Hidden();
}

bool TfrmShapeEffCalibration::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cmbUnits && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Other modifiers, such as the keypad flag, are masked off, and Ctrl, Alt and Shift must all
    // be held.
    const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (key->key() == kServiceKey && mods == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) {
      services_.ToggleDiagnostics();
      // Returning true swallows the key, so the list does not also jump to an item starting with
      // that letter.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

} // namespace zelk::analysis::ui
