/*
 * Runs the FWHM calibration window and its resolution report. The controls forward each user
 * action to the services, and the workstation answers by calling ShowState with the window state,
 * the report lines and the picture. ShowState fills the controls while filling_ is set, enables
 * them only once a peak is measured, keeps the lines and picture, and rebuilds the report. The
 * report is one plot whose layout holds the title lines as text rows above the axis rect and the
 * footer lines below it. BuildPicture strips and re-adds these rows, and the copy buttons render
 * the plot with or without them.
 */
#include "analysis/ui/fwhm_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleValidator>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <qcustomplot.h>

namespace zelk::analysis::ui {

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// A text element of the report picture; tabs shown as indentation.
QCPTextElement* LineElement(QCustomPlot* plot, const std::string& text, bool heading) {
  auto* element = new QCPTextElement(plot);
  element->setText(Q(text).replace('\t', "        "));
  element->setTextFlags(heading ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
  // A line fits the 14 pixels the picture grows by for it.
  QFont font = plot->font();
  // Headings are 16-pixel bold and centred in a row of at most 24 pixels; other lines are 11
  // pixels and left-aligned.
  font.setPixelSize(heading ? 16 : 11);
  font.setBold(heading);
  element->setFont(font);
  // Each line has 12 pixels on either side; only a heading gets a top margin, of 4.
  element->setMargins(QMargins(12, heading ? 4 : 0, 12, 0));
  element->setMaximumSize(QWIDGETSIZE_MAX, heading ? 24 : 14);
  return element;
}

} // namespace

TfrmFwhmCalibration::TfrmFwhmCalibration(Services services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName("frmFwhmCalibration");
  setWindowTitle(Q(std::string(kFwhmCaption)));
  auto* top = new QHBoxLayout(this);
  auto* controls = new QVBoxLayout();
  top->addLayout(controls);

  // The instructions and the finish line are joined into one wrapped label at most 330 pixels
  // wide.
  lblInstructions = new QLabel(Q(std::string(kFwhmInstructions)) + "\n" + Q(std::string(kFwhmFinishLine)), this);
  lblInstructions->setWordWrap(true);
  lblInstructions->setMaximumWidth(330);
  controls->addWidget(lblInstructions);

  auto* measureRow = new QHBoxLayout();
  btnFwhmCal = new QPushButton("FWHM Cal", this);
  btnFwhmCal->setObjectName("btnFwhmCal");
  btnRefresh = new QPushButton("Refresh", this);
  btnRefresh->setObjectName("btnRefresh");
  btnRefresh->setVisible(false);
  measureRow->addWidget(btnFwhmCal);
  measureRow->addWidget(btnRefresh);
  measureRow->addStretch();
  controls->addLayout(measureRow);

  pnlResolution = new QGroupBox(this);
  pnlResolution->setObjectName("pnlResolution");
  auto* resolution = new QGridLayout(pnlResolution);
  lblCentroid = new QLabel("Centroid energy = ", pnlResolution);
  lblCentroid->setObjectName("lblCentroid");
  lblResolution = new QLabel("Resolution = ", pnlResolution);
  lblResolution->setObjectName("lblResolution");
  resolution->addWidget(lblCentroid, 0, 0, 1, 2);
  resolution->addWidget(lblResolution, 1, 0, 1, 2);
  resolution->addWidget(new QLabel("Sqrt-to-FWHM Multiplier:", pnlResolution), 2, 0);
  fltedtSqrtToFwhm = new QLineEdit(pnlResolution);
  fltedtSqrtToFwhm->setObjectName("fltedtSqrtToFwhm");
  // Uses the C locale so '.' is the decimal point; scientific notation is allowed, within 0 .. 1e6
  // with 6 decimals.
  auto* sqrtValidator = new QDoubleValidator(0, 1e6, 6, fltedtSqrtToFwhm);
  sqrtValidator->setNotation(QDoubleValidator::ScientificNotation);
  sqrtValidator->setLocale(QLocale::c());
  fltedtSqrtToFwhm->setValidator(sqrtValidator);
  resolution->addWidget(fltedtSqrtToFwhm, 2, 1);
  resolution->addWidget(new QLabel("FWHM-to-Peak Multiplier:", pnlResolution), 3, 0);
  fltedtFwhmToPeak = new QLineEdit(pnlResolution);
  fltedtFwhmToPeak->setObjectName("fltedtFwhmToPeak");
  // Limited to the peak width multiplier range, with 3 decimals.
  auto* peakValidator = new QDoubleValidator(kMinPeakWidthMultiplier, kMaxPeakWidthMultiplier, 3, fltedtFwhmToPeak);
  peakValidator->setNotation(QDoubleValidator::StandardNotation);
  peakValidator->setLocale(QLocale::c());
  fltedtFwhmToPeak->setValidator(peakValidator);
  resolution->addWidget(fltedtFwhmToPeak, 3, 1);
  controls->addWidget(pnlResolution);

  auto* steps = new QGroupBox("Peak area", this);
  auto* stepGrid = new QGridLayout(steps);
  btnWiderSmall = new QPushButton("Wider, small steps", steps);
  btnNarrowerSmall = new QPushButton("Narrower, small steps", steps);
  btnWiderLarge = new QPushButton("Wider, large steps", steps);
  btnNarrowerLarge = new QPushButton("Narrower, large steps", steps);
  stepGrid->addWidget(btnWiderSmall, 0, 0);
  stepGrid->addWidget(btnNarrowerSmall, 0, 1);
  stepGrid->addWidget(btnWiderLarge, 1, 0);
  stepGrid->addWidget(btnNarrowerLarge, 1, 1);
  controls->addWidget(steps);

  btnShapeCal = new QPushButton("Shape Cal", this);
  btnShapeCal->setObjectName("btnShapeCal");
  controls->addWidget(btnShapeCal);

  auto* report = new QGroupBox("Resolution Report", this);
  auto* reportLayout = new QVBoxLayout(report);
  chkNet = new QCheckBox("Display shows net", report);
  chkZELKHardware = new QCheckBox("Include MCA Hardware Settings", report);
  chkZELKData = new QCheckBox("Include MCA S/N", report);
  chkDetInfo = new QCheckBox("Include Detector Information", report);
  chkSums = new QCheckBox("Include Peak Gross, Net, and Bkgd", report);
  chkComment = new QCheckBox("Include Comment", report);
  for (auto* box : {chkNet, chkZELKHardware, chkZELKData, chkDetInfo, chkSums, chkComment}) {
    reportLayout->addWidget(box);
    // clicked fires only for user clicks and not for setChecked, so ShowState does not echo
    // settings back.
    connect(box, &QCheckBox::clicked, this, &TfrmFwhmCalibration::ReportSettingsChanged);
  }
  memComment = new QPlainTextEdit(report);
  memComment->setObjectName("memComment");
  memComment->setMaximumHeight(60);
  // The comment is sent when the field loses focus (see eventFilter), not at each keystroke.
  memComment->installEventFilter(this);
  reportLayout->addWidget(memComment);
  controls->addWidget(report);

  btnCopyReport = new QPushButton("Copy Entire Report to Clipboard (as Bitmap)", this);
  btnCopySpectrum = new QPushButton("Copy Only Spectrum to Clipboard (as Bitmap)", this);
  btnCopyText = new QPushButton("Copy Header and Footer Text to Clipboard", this);
  for (auto* b : {btnCopyReport, btnCopySpectrum, btnCopyText})
    controls->addWidget(b);
  controls->addStretch();
  // No push button, including those inside group boxes, is auto-default, so Return in a field
  // presses none of them.
  for (auto* b : findChildren<QPushButton*>())
    b->setAutoDefault(false);

  chtReport = new QCustomPlot(this);
  chtReport->setObjectName("chtReport");
  chtReport->setMinimumWidth(560);
  chtReport->setBackground(Qt::white);
  // No spacing between layout rows, so the text rows and the axis rect stack tightly.
  chtReport->plotLayout()->setRowSpacing(0);
  chtReport->xAxis->setLabel("Energy (keV)");
  chtReport->yAxis->setLabel("Counts");
  for (int g = 0; g < 3; ++g)
    chtReport->addGraph();
  // Graph 0 is the spectrum, graph 1 the region filled below its line, and graph 2 the bars drawn
  // as impulses; BuildPicture fills them by these indices.
  chtReport->graph(0)->setPen(QPen(QColor(40, 40, 160)));
  chtReport->graph(1)->setPen(QPen(QColor(200, 0, 0), 2));
  chtReport->graph(1)->setBrush(QBrush(QColor(255, 120, 120, 90)));
  chtReport->graph(2)->setPen(QPen(QColor(0, 140, 0), 2));
  chtReport->graph(2)->setLineStyle(QCPGraph::lsImpulse);
  auto* pictureColumn = new QVBoxLayout();
  pictureColumn->addWidget(chtReport);
  pictureColumn->addStretch();
  top->addLayout(pictureColumn, 1);

  connect(btnFwhmCal, &QPushButton::clicked, this, [this] { services_.Measure(); });
  connect(btnRefresh, &QPushButton::clicked, this, [this] { services_.Refresh(); });
  connect(fltedtFwhmToPeak, &QLineEdit::textEdited, this,
          [this](const QString& text) { services_.PeakWidthEdited(text.trimmed().toStdString()); });
  connect(fltedtSqrtToFwhm, &QLineEdit::textEdited, this,
          [this](const QString& text) { services_.SqrtEdited(text.trimmed().toStdString()); });
  connect(btnWiderSmall, &QPushButton::clicked, this, [this] { services_.Step(kSmallStep); });
  connect(btnNarrowerSmall, &QPushButton::clicked, this, [this] { services_.Step(-kSmallStep); });
  connect(btnWiderLarge, &QPushButton::clicked, this, [this] { services_.Step(kLargeStep); });
  connect(btnNarrowerLarge, &QPushButton::clicked, this, [this] { services_.Step(-kLargeStep); });
  connect(btnShapeCal, &QPushButton::clicked, this, [this] { services_.Store(); });
  connect(btnCopyReport, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setPixmap(chtReport->toPixmap(chtReport->width(), lines_.Height)); });
  connect(btnCopySpectrum, &QPushButton::clicked, this, &TfrmFwhmCalibration::CopySpectrumOnly);
  connect(btnCopyText, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(HeaderAndFooterText()); });
  // Starts unmeasured: every control except the report settings is disabled and the picture is
  // empty.
  ShowState({}, {}, {});
}

void TfrmFwhmCalibration::ShowState(const TFwhmWindowState& state, const TFwhmReportLines& lines,
                                    const TFwhmPicture& picture) {
  filling_ = true;
  // Rewrites a field only when its trimmed text differs, so a value the user is typing that
  // already reads the same is left alone, cursor and all.
  const auto setText = [](QLineEdit* edit, const std::string& text) {
    const QSignalBlocker block(edit);
    if (edit->text().trimmed() != Q(text).trimmed())
      edit->setText(Q(text));
  };
  setText(fltedtSqrtToFwhm, state.SqrtText);
  setText(fltedtFwhmToPeak, state.PeakWidthText);
  // Before a measurement, the labels show their bare captions.
  lblCentroid->setText(state.Measured ? Q(state.CentroidLabel) : QString("Centroid energy = "));
  lblResolution->setText(state.Measured ? Q(state.ResolutionLabel) : QString("Resolution = "));
  const auto& r = state.Report;
  const std::pair<QCheckBox*, bool> boxes[] = {{chkNet, r.Net},          {chkZELKHardware, r.Hardware},
                                               {chkZELKData, r.McaData}, {chkDetInfo, r.DetInfo},
                                               {chkSums, r.Sums},        {chkComment, r.Comment}};
  for (const auto& [box, on] : boxes) {
    const QSignalBlocker block(box);
    box->setChecked(on);
  }
  // Left as it is while it has focus, so text being typed is not replaced by a state that arrives
  // before focus-out sends it.
  if (!memComment->hasFocus() && memComment->toPlainText() != Q(r.CommentText)) {
    const QSignalBlocker block(memComment);
    memComment->setPlainText(Q(r.CommentText));
  }
  // Everything but the report settings waits for a measured peak.
  for (QWidget* w : std::initializer_list<QWidget*>{btnFwhmCal, btnRefresh, pnlResolution, btnWiderSmall,
                                                    btnNarrowerSmall, btnWiderLarge, btnNarrowerLarge, btnShapeCal,
                                                    btnCopyReport, btnCopySpectrum, btnCopyText, chtReport})
    w->setEnabled(state.Measured);
  // BuildPicture reads these, so they are stored first.
  lines_ = lines;
  picture_ = picture;
  // Rebuilt with text every time, so the window always shows the full report.
  BuildPicture(true);
  filling_ = false;
}

TFwhmReportSettings TfrmFwhmCalibration::ShownReportSettings() const {
  TFwhmReportSettings r;
  r.Net = chkNet->isChecked();
  r.Hardware = chkZELKHardware->isChecked();
  r.McaData = chkZELKData->isChecked();
  r.DetInfo = chkDetInfo->isChecked();
  r.Sums = chkSums->isChecked();
  r.Comment = chkComment->isChecked();
  // The comment text goes with the settings whether or not its box is ticked.
  r.CommentText = memComment->toPlainText().toStdString();
  return r;
}

QString TfrmFwhmCalibration::HeaderAndFooterText() const {
  QStringList all;
  // Title lines, then footer lines, one per line with no trailing newline; the plot itself is not
  // included.
  for (const auto& line : lines_.Title)
    all << Q(line);
  for (const auto& line : lines_.Footer)
    all << Q(line);
  return all.join('\n');
}

void TfrmFwhmCalibration::ReportSettingsChanged() {
  // Ignores changes made while ShowState is filling the controls.
  if (filling_)
    return;
  services_.ReportSettings(ShownReportSettings());
}

void TfrmFwhmCalibration::BuildPicture(bool withText) {
  auto* plot = chtReport;
  auto* layout = plot->plotLayout();
  // The text rows of the last picture go; the axis rect stays.
  for (int i = layout->elementCount() - 1; i >= 0; --i)
    if (auto* text = qobject_cast<QCPTextElement*>(layout->elementAt(i)))
      layout->remove(text);
  // simplify drops the rows and columns that the removed text elements left empty.
  layout->simplify();
  // Title line k goes into row k above the axis rect, the first one as the heading; footer lines
  // are appended below the axis rect.
  if (withText) {
    for (std::size_t k = 0; k < lines_.Title.size(); ++k) {
      layout->insertRow(static_cast<int>(k));
      layout->addElement(static_cast<int>(k), 0, LineElement(plot, lines_.Title[k], k == 0));
    }
    for (const auto& line : lines_.Footer) {
      const int row = layout->rowCount();
      layout->insertRow(row);
      layout->addElement(row, 0, LineElement(plot, line, false));
    }
  }
  const auto vec = [](const std::vector<double>& v) { return QVector<double>(v.begin(), v.end()); };
  plot->graph(0)->setData(vec(picture_.X), vec(picture_.Y), true);
  plot->graph(1)->setData(vec(picture_.RegionX), vec(picture_.RegionY), true);
  QVector<double> barX, barY;
  auto bars = picture_.Bars;
  // Sorted by x because the bars are passed as already sorted.
  std::sort(bars.begin(), bars.end());
  for (const auto& [x, y] : bars) {
    barX << x;
    barY << y;
  }
  plot->graph(2)->setData(barX, barY, true);
  plot->xAxis->setLabel(picture_.XLabel);
  // An empty or reversed range is widened to one unit above XFrom.
  plot->xAxis->setRange(picture_.XFrom, picture_.XTo > picture_.XFrom ? picture_.XTo : picture_.XFrom + 1);
  // The value axis always includes 0 and reaches at least 1. Its top follows the spectrum only,
  // its bottom also the region curve, and non-finite values are skipped. A spectrum peaking at 500
  // gives a top of 550.
  double top = 1, bottom = 0;
  for (double y : picture_.Y)
    if (std::isfinite(y)) {
      top = std::max(top, y);
      bottom = std::min(bottom, y);
    }
  for (double y : picture_.RegionY)
    if (std::isfinite(y))
      bottom = std::min(bottom, y);
  plot->yAxis->setRange(bottom, top * 1.1);
  const int height = withText ? lines_.Height : 400;
  // A fixed height makes the plot, and the pixmap copied from it, match the built layout:
  // lines_.Height with text, 400 without.
  plot->setFixedHeight(height);
  plot->replot();
}

void TfrmFwhmCalibration::CopySpectrumOnly() {
  // Rebuilds without text for a 400-pixel copy, then rebuilds with text so the window shows the
  // full report again.
  BuildPicture(false);
  QApplication::clipboard()->setPixmap(chtReport->toPixmap(chtReport->width(), 400));
  BuildPicture(true);
}

void TfrmFwhmCalibration::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Only hides made by the program, not by the window system, are reported, and only when Hidden
  // is set.
  if (!event->spontaneous() && services_.Hidden)
    services_.Hidden();
}

bool TfrmFwhmCalibration::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the comment field sends the report settings, comment text included.
  if (watched == memComment && event->type() == QEvent::FocusOut)
    ReportSettingsChanged();
  return QDialog::eventFilter(watched, event);
}

} // namespace zelk::analysis::ui
