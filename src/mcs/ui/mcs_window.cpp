/*
 * A modal Qt dialog that shows and edits a multichannel scaling run held by the workstation
 * controller. The controller owns the run data and settings. Open or Run first asks the controller
 * to open the run, and only then does McsChanged pull everything from McsRun and McsSettings into
 * the widgets: status panels, ratemeter, trace and the optional tables. Edits flow the other way:
 * each spin box, check box, radio button and the low-activity menu item passes a lambda that
 * changes one field to ChangeSettings. ShowSettings writes values back with signals blocked so
 * those writes do not trigger ChangeSettings again. Closing, by Exit, Esc or the close box, asks
 * the controller through CloseMcs and stays open if it refuses.
 */
#include "mcs/ui/mcs_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "core/ui/spectrum_chart.h"
#include "mcs/mcs_files.h"
#include "mcs/ui/ratemeter_gauge.h"
#include "platform/qt/qt_platform.h"

namespace zelk::mcs::ui {

using platform::FromQString;
using platform::ToQString;

namespace {

// With keyboard tracking off, valueChanged fires only when an edit is finished (Enter, focus loss
// or the arrows), not on each keystroke. Typing 45 therefore sends one change of 45, not a 4
// followed by a 45.
QSpinBox* IntEdit(QWidget* parent, const char* name, int minimum, int maximum) {
  auto* edit = new QSpinBox(parent);
  edit->setObjectName(name);
  edit->setRange(minimum, maximum);
  edit->setKeyboardTracking(false);
  return edit;
}

} // namespace

// Menus are built before controls because BuildControls hands mnuMain to the layout's setMenuBar.
// ConnectEdits runs last because it needs every widget to exist. No controller data is shown until
// Open or Run calls McsChanged.
TfrmMCS::TfrmMCS(workstation::TWorkstationController& ctl, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), ctl_(ctl), prompts_(prompts) {
  setObjectName("frmMCS");
  setWindowTitle(ToQString(ctl_.McsCaption()));
  setModal(true);
  resize(1180, 760);
  BuildMenus();
  BuildControls();
  ConnectEdits();
}

// If the dialog is destroyed while still open (closeEvent never accepted), the run is closed here
// through CloseMcs(false).
TfrmMCS::~TfrmMCS() {
  if (opened_)
    ctl_.CloseMcs(false);
}

// Shows the dialog modelessly. If the controller refuses to open the run, it returns false and the
// dialog is never shown. opened_ is set before the first refresh so that a later close or
// destruction calls CloseMcs.
bool TfrmMCS::Open() {
  if (!ctl_.OpenMcs(*this, tmrStep_))
    return false;
  opened_ = true;
  McsChanged();
  show();
  return true;
}

// Same steps as Open, but exec blocks until done() in closeEvent ends the loop. It returns true
// once the dialog has finished, whatever the dialog's result.
bool TfrmMCS::Run() {
  if (!ctl_.OpenMcs(*this, tmrStep_))
    return false;
  opened_ = true;
  McsChanged();
  exec();
  return true;
}

// Each Utility action calls the same handler as its button. The low-activity item is the only menu
// entry that changes settings.
void TfrmMCS::BuildMenus() {
  mnuMain = new QMenuBar(this);
  auto* file = mnuMain->addMenu("&File");
  file->addAction("Save Chart as &csv...", this, [this] { ctl_.SaveMcsChart(false); });
  file->addAction("Save Chart as &Excel Sheet...", this, [this] { ctl_.SaveMcsChart(true); });
  mnuSaveLowActCsv =
      file->addAction("Save Low Activity data as csv...", this, [this] { ctl_.SaveMcsLowActivity(false); });
  mnuSaveLowActExcel =
      file->addAction("Save Low Activity data as Excel Sheet...", this, [this] { ctl_.SaveMcsLowActivity(true); });
  file->addSeparator();
  file->addAction("Capture Chart to &Clipboard", this, [this] { CaptureToClipboard(); });
  // The file type is decided later by SaveGraphicTo from the chosen name's suffix, not from the
  // selected filter.
  file->addAction("Save Chart as &Graphic...", this, [this] {
    platform::FileDialogRequest request;
    request.Save = true;
    request.Title = "Save Chart as Graphic";
    request.Filter = "PNG Image (*.png);;Bitmap (*.bmp)";
    request.DefaultSuffix = "png";
    request.Folder = ctl_.McsFolder().string();
    if (const auto chosen = prompts_.ChooseFile(request))
      SaveGraphicTo(*chosen);
  });
  file->addAction("&Print Chart as Graphic...", this, [this] { PrintChart(false); });
  file->addAction("Print Chart &Data...", this, [this] { PrintChart(true); });
  file->addSeparator();
  // Exit goes through close(), so closeEvent still consults the controller.
  file->addAction("E&xit", this, &QWidget::close);

  auto* utility = mnuMain->addMenu("&Utility");
  mnuGo = utility->addAction("&Start (or Restart)", this, [this] { btbtnGoClick(); });
  mnuGo->setShortcut(Qt::Key_F9);
  mnuStop = utility->addAction("S&top", this, [this] { btbtnStopClick(); });
  mnuStop->setShortcut(Qt::Key_F10);
  mnuKill = utility->addAction("&Clear Chart", this, [this] { btbtnKillClick(); });
  mnuKill->setShortcut(Qt::Key_F11);
  mnuKillGo = utility->addAction("Clear Chart &and Restart", this, [this] { btbtnKillGoClick(); });
  mnuKillGo->setShortcut(Qt::Key_F12);
  utility->addSeparator();
  mnuLowActivity = utility->addAction("Low Activity Sample");
  mnuLowActivity->setCheckable(true);
  connect(mnuLowActivity, &QAction::triggered, this,
          [this](bool on) { ChangeSettings([on](TMcsSettings& s) { s.LowActivity = on; }); });
  // WindowShortcut lets F9 to F12 work from any widget in this dialog, not only while the menu bar
  // has focus.
  for (auto* action : {mnuGo, mnuStop, mnuKill, mnuKillGo})
    action->setShortcutContext(Qt::WindowShortcut);
}

void TfrmMCS::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(mnuMain);

  // The main window's status line, the battery in the last panel.
  auto* status = new QHBoxLayout();
  for (std::size_t k = 0; k < pnlStatus.size(); ++k) {
    pnlStatus[k] = new QLabel(this);
    pnlStatus[k]->setObjectName(QString("pnlStatus%1").arg(k + 1));
    pnlStatus[k]->setFrameShape(QFrame::StyledPanel);
    pnlStatus[k]->setMinimumWidth(60);
    // The panel at index 6 gets stretch 2 and takes the spare width; in McsChanged that panel
    // shows the detector description.
    status->addWidget(pnlStatus[k], k == 6 ? 2 : 0);
  }
  layout->addLayout(status);

  auto* body = new QHBoxLayout();
  layout->addLayout(body, 1);

  // Left: the run and its settings.
  auto* left = new QVBoxLayout();
  body->addLayout(left);
  lblIndicator = new QLabel(this);
  lblIndicator->setObjectName("lblIndicator");
  lblIndicator->setAlignment(Qt::AlignCenter);
  lblIndicator->setMinimumHeight(28);
  left->addWidget(lblIndicator);
  auto* keys = new QGridLayout();
  btbtnGo = new QPushButton("Go (F9)", this);
  btbtnStop = new QPushButton("Stop (F10)", this);
  btbtnKill = new QPushButton("Clear (F11)", this);
  btbtnKillGo = new QPushButton("Clear + Go (F12)", this);
  btbtnGo->setObjectName("btbtnGo");
  btbtnStop->setObjectName("btbtnStop");
  btbtnKill->setObjectName("btbtnKill");
  btbtnKillGo->setObjectName("btbtnKillGo");
  keys->addWidget(btbtnGo, 0, 0);
  keys->addWidget(btbtnStop, 0, 1);
  keys->addWidget(btbtnKill, 1, 0);
  keys->addWidget(btbtnKillGo, 1, 1);
  for (auto* b : {btbtnGo, btbtnStop, btbtnKill, btbtnKillGo})
    b->setAutoDefault(false);
  connect(btbtnGo, &QPushButton::clicked, this, [this] { btbtnGoClick(); });
  connect(btbtnStop, &QPushButton::clicked, this, [this] { btbtnStopClick(); });
  connect(btbtnKill, &QPushButton::clicked, this, [this] { btbtnKillClick(); });
  connect(btbtnKillGo, &QPushButton::clicked, this, [this] { btbtnKillGoClick(); });
  left->addLayout(keys);

  auto* fields = new QGridLayout();
  edtElapsed = new QLineEdit(this);
  edtElapsed->setObjectName("edtElapsed");
  edtElapsed->setReadOnly(true);
  // The filter on this field handles the hidden Ctrl+Alt+Shift shortcuts that toggle the two
  // tables (see eventFilter).
  edtElapsed->installEventFilter(this);
  edtTotal = new QLineEdit(this);
  edtTotal->setObjectName("edtTotal");
  edtTotal->setReadOnly(true);
  fields->addWidget(new QLabel("Time (sec)", this), 0, 0);
  fields->addWidget(edtElapsed, 0, 1);
  fields->addWidget(new QLabel("Total Counts", this), 1, 0);
  fields->addWidget(edtTotal, 1, 1);
  chkUseRegion = new QCheckBox("Use Region", this);
  intedtChnLo = IntEdit(this, "intedtChnLo", 0, 4095);
  intedtChnHi = IntEdit(this, "intedtChnHi", 0, 4095);
  fields->addWidget(chkUseRegion, 2, 0, 1, 2);
  fields->addWidget(new QLabel("Low Chn", this), 3, 0);
  fields->addWidget(intedtChnLo, 3, 1);
  fields->addWidget(new QLabel("High Chn", this), 4, 0);
  fields->addWidget(intedtChnHi, 4, 1);
  intedtDwell = IntEdit(this, "intedtDwell", 1, 60);
  auto* lblDwell = new QLabel("D&well Time  (0 to 60 sec.)", this);
  lblDwell->setBuddy(intedtDwell); // the mnemonic moves to the field
  fields->addWidget(lblDwell, 5, 0);
  fields->addWidget(intedtDwell, 5, 1);
  chkScroll = new QCheckBox("Sc&roll Width", this);
  intedtScrollWidth = IntEdit(this, "intedtScrollWidth", 3, 200000);
  fields->addWidget(chkScroll, 6, 0);
  fields->addWidget(intedtScrollWidth, 6, 1);
  chkTime = new QCheckBox("Time preset (sec)", this);
  // The upper bound equals the clamp that ReadMcsSettings applies to TimePreset, so the value
  // ShowSettings casts to int fits the spin box.
  intedtTime = IntEdit(this, "intedtTime", 1, 2147483647);
  fields->addWidget(chkTime, 7, 0);
  fields->addWidget(intedtTime, 7, 1);
  chkAutosave = new QCheckBox("Autosa&ve Every", this);
  intedtSamples = IntEdit(this, "intedtSamples", 1, 1000000000);
  intedtSamples->setSuffix(" sec");
  fields->addWidget(chkAutosave, 8, 0);
  fields->addWidget(intedtSamples, 8, 1);
  // The two buttons are exclusive through lowGroup. ConnectEdits connects only rdoJustLowAct,
  // because its toggled signal also fires when rdoBoth is chosen.
  rdoJustLowAct = new QRadioButton("Just Low Activity data", this);
  rdoBoth = new QRadioButton("Both", this);
  auto* lowGroup = new QButtonGroup(this);
  lowGroup->addButton(rdoJustLowAct);
  lowGroup->addButton(rdoBoth);
  fields->addWidget(rdoJustLowAct, 9, 0);
  fields->addWidget(rdoBoth, 9, 1);
  left->addLayout(fields);

  auto* unitBox = new QGroupBox("Display Data as:", this);
  unitBox->setObjectName("grpDataUnit");
  auto* unitLayout = new QHBoxLayout(unitBox);
  const char* units[] = {"counts", "cpm", "cps"};
  auto* unitGroup = new QButtonGroup(this);
  // The button index is the TDataUnit value (counts, cpm, cps), which ConnectEdits and
  // ShowSettings both rely on.
  for (std::size_t k = 0; k < rdoDataUnit.size(); ++k) {
    rdoDataUnit[k] = new QRadioButton(units[k], unitBox);
    unitGroup->addButton(rdoDataUnit[k]);
    unitLayout->addWidget(rdoDataUnit[k]);
  }
  left->addWidget(unitBox);
  left->addStretch(1);

  // Middle: the trace.
  auto* middle = new QVBoxLayout();
  body->addLayout(middle, 1);
  chtMCS = new QCustomPlot(this);
  chtMCS->setObjectName("chtMCS");
  chtMCS->setMinimumSize(480, 360);
  // The single graph created here is the graph(0) that ShowTrace fills and styles.
  chtMCS->addGraph();
  chtMCS->xAxis->setLabel("Elapsed Time (sec)");
  middle->addWidget(chtMCS, 1);
  grdSeconds = new QTableWidget(this);
  grdSeconds->setObjectName("grdSeconds");
  // Both tables start hidden and are filled only while visible; the shortcuts in eventFilter show
  // them.
  grdSeconds->setVisible(false);
  grdSeconds->setMaximumHeight(160);
  grdData = new QTableWidget(this);
  grdData->setObjectName("grdData");
  grdData->setVisible(false);
  grdData->setMaximumHeight(200);
  middle->addWidget(grdSeconds);
  middle->addWidget(grdData);

  // Right: the ratemeter.
  auto* right = new QVBoxLayout();
  body->addLayout(right);
  gauRatemeter = new TRatemeterGauge(this);
  right->addWidget(gauRatemeter);
  lblMeterDisplay = new QLabel(this);
  lblMeterDisplay->setObjectName("lblMeterDisplay");
  lblMeterDisplay->setAlignment(Qt::AlignCenter);
  QFont big = lblMeterDisplay->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  lblMeterDisplay->setFont(big);
  right->addWidget(lblMeterDisplay);
  auto* meter = new QGridLayout();
  lblMeterCounts = new QLabel(this);
  lblMeterCpm = new QLabel(this);
  lblMeterCps = new QLabel(this);
  meter->addWidget(new QLabel("counts", this), 0, 0);
  meter->addWidget(lblMeterCounts, 0, 1);
  meter->addWidget(new QLabel("cpm", this), 1, 0);
  meter->addWidget(lblMeterCpm, 1, 1);
  meter->addWidget(new QLabel("cps", this), 2, 0);
  meter->addWidget(lblMeterCps, 2, 1);
  intedtResponse = IntEdit(this, "intedtResponse", 1, 60);
  intedtResponse->setSuffix(" sec");
  auto* lblResponse = new QLabel("Meter Resp&onse Time", this);
  lblResponse->setBuddy(intedtResponse);
  meter->addWidget(lblResponse, 3, 0);
  meter->addWidget(intedtResponse, 3, 1);
  chkAlarm = new QCheckBox("A&larm at:", this);
  intedtAlarmPoint = IntEdit(this, "intedtAlarmPoint", 0, 999999999);
  meter->addWidget(chkAlarm, 4, 0);
  meter->addWidget(intedtAlarmPoint, 4, 1);
  intedtScaleMax = IntEdit(this, "intedtScaleMax", 10, 1000000);
  auto* lblScaleMax = new QLabel("Scale Ma&x", this);
  lblScaleMax->setBuddy(intedtScaleMax);
  meter->addWidget(lblScaleMax, 5, 0);
  meter->addWidget(intedtScaleMax, 5, 1);
  chkAutoRange = new QCheckBox("Autorange", this);
  meter->addWidget(chkAutoRange, 6, 0, 1, 2);
  right->addLayout(meter);
  auto* rangeBox = new QGroupBox("Range", this);
  auto* rangeLayout = new QHBoxLayout(rangeBox);
  auto* rangeGroup = new QButtonGroup(this);
  const char* ranges[] = {"x 1", "x 10", "x 100", "x 1000", "x 10000"};
  // The button index is the Range value 0..4, matching kRangeKeys and RangeMultiplier.
  for (std::size_t k = 0; k < rdoRange.size(); ++k) {
    rdoRange[k] = new QRadioButton(ranges[k], rangeBox);
    rangeGroup->addButton(rdoRange[k]);
    rangeLayout->addWidget(rdoRange[k]);
  }
  right->addWidget(rangeBox);
  auto* meterUnits = new QGroupBox("Ratemeter", this);
  auto* meterUnitsLayout = new QHBoxLayout(meterUnits);
  // The two meter-unit buttons share a parent, so Qt's auto-exclusivity makes them exclusive
  // without a QButtonGroup.
  rdoMeterCpm = new QRadioButton("cpm", meterUnits);
  rdoMeterCps = new QRadioButton("cps", meterUnits);
  meterUnitsLayout->addWidget(rdoMeterCpm);
  meterUnitsLayout->addWidget(rdoMeterCps);
  right->addWidget(meterUnits);
  right->addStretch(1);
}

// Wires each edit to ChangeSettings. onInt and onBool wrap a setter for one field, so every edit
// changes only its own field of the settings passed in.
void TfrmMCS::ConnectEdits() {
  const auto onInt = [this](QSpinBox* edit, std::function<void(TMcsSettings&, int)> set) {
    connect(edit, &QSpinBox::valueChanged, this,
            [this, set](int value) { ChangeSettings([&](TMcsSettings& s) { set(s, value); }); });
  };
  const auto onBool = [this](QAbstractButton* box, std::function<void(TMcsSettings&, bool)> set) {
    connect(box, &QAbstractButton::toggled, this,
            [this, set](bool on) { ChangeSettings([&](TMcsSettings& s) { set(s, on); }); });
  };
  onInt(intedtChnLo, [](TMcsSettings& s, int v) { s.ChnLo = v; });
  onInt(intedtChnHi, [](TMcsSettings& s, int v) { s.ChnHi = v; });
  onInt(intedtDwell, [](TMcsSettings& s, int v) { s.DwellTime = v; });
  onInt(intedtScrollWidth, [](TMcsSettings& s, int v) { s.ScrollWidth = v; });
  onInt(intedtTime, [](TMcsSettings& s, int v) { s.TimePreset = v; });
  onInt(intedtSamples, [](TMcsSettings& s, int v) { s.AutosaveSeconds = v; });
  onInt(intedtAlarmPoint, [](TMcsSettings& s, int v) { s.AlarmPoint = v; });
  onInt(intedtResponse, [](TMcsSettings& s, int v) { s.ResponseTime = v; });
  onInt(intedtScaleMax, [](TMcsSettings& s, int v) { s.ScaleMax = v; });
  onBool(chkUseRegion, [](TMcsSettings& s, bool on) { s.UseRegion = on; });
  onBool(chkScroll, [](TMcsSettings& s, bool on) { s.Scroll = on; });
  onBool(chkTime, [](TMcsSettings& s, bool on) { s.TimeChecked = on; });
  onBool(chkAutosave, [](TMcsSettings& s, bool on) { s.Autosave = on; });
  onBool(chkAlarm, [](TMcsSettings& s, bool on) { s.AlarmEnabled = on; });
  onBool(chkAutoRange, [](TMcsSettings& s, bool on) { s.AutoRange = on; });
  onBool(rdoJustLowAct, [](TMcsSettings& s, bool on) { s.SaveLowActOnly = on; });
  // rdoMeterCps is not connected: choosing it unchecks rdoMeterCpm, whose toggled(false) sets
  // RatemeterCpm to false.
  onBool(rdoMeterCpm, [](TMcsSettings& s, bool on) { s.RatemeterCpm = on; });
  const char* labels[] = {"counts", "cpm", "cps"};
  for (std::size_t k = 0; k < rdoDataUnit.size(); ++k) {
    const auto unit = static_cast<TDataUnit>(k);
    const std::string label = labels[k];
    // Only the button being turned on acts. The button turned off also emits toggled(false), and
    // ignoring it avoids a second change. The Y-axis label is switched together with the unit so
    // the chart's axis follows the chosen unit.
    connect(rdoDataUnit[k], &QRadioButton::toggled, this, [this, unit, label](bool on) {
      if (on)
        ChangeSettings([&](TMcsSettings& s) {
          s.DataUnit = unit;
          s.YAxisLabel = label;
        });
    });
  }
  for (std::size_t k = 0; k < rdoRange.size(); ++k) {
    const int range = static_cast<int>(k);
    connect(rdoRange[k], &QRadioButton::toggled, this, [this, range](bool on) {
      // Same on-only rule as the unit buttons: one range change per click.
      if (on)
        ChangeSettings([range](TMcsSettings& s) { s.Range = range; });
    });
  }
}

// Pushes the controller's settings into the widgets. QSignalBlocker silences each widget while it
// is set, so these writes do not reach ChangeSettings again. Long long fields are cast to int;
// their clamped ranges in ReadMcsSettings and the spin-box ranges fit int.
void TfrmMCS::ShowSettings() {
  const TMcsSettings& s = ctl_.McsSettings();
  const TMcsRun& run = ctl_.McsRun();
  const auto setInt = [](QSpinBox* edit, long long value) {
    const QSignalBlocker blocker(edit);
    edit->setValue(static_cast<int>(value));
  };
  const auto setBool = [](QAbstractButton* box, bool on) {
    const QSignalBlocker blocker(box);
    box->setChecked(on);
  };
  setInt(intedtChnLo, s.ChnLo);
  setInt(intedtChnHi, s.ChnHi);
  setInt(intedtDwell, s.DwellTime);
  setInt(intedtScrollWidth, s.ScrollWidth);
  setInt(intedtTime, s.TimePreset);
  setInt(intedtSamples, s.AutosaveSeconds);
  setInt(intedtAlarmPoint, s.AlarmPoint);
  setInt(intedtResponse, s.ResponseTime);
  setInt(intedtScaleMax, s.ScaleMax);
  setBool(chkUseRegion, s.UseRegion);
  setBool(chkScroll, s.Scroll);
  setBool(chkTime, s.TimeChecked);
  setBool(chkAutosave, s.Autosave);
  setBool(chkAlarm, s.AlarmEnabled);
  setBool(chkAutoRange, s.AutoRange);
  setBool(rdoJustLowAct, s.SaveLowActOnly);
  setBool(rdoBoth, !s.SaveLowActOnly);
  setBool(rdoMeterCpm, s.RatemeterCpm);
  setBool(rdoMeterCps, !s.RatemeterCpm);
  for (std::size_t k = 0; k < rdoDataUnit.size(); ++k) {
    setBool(rdoDataUnit[k], static_cast<int>(s.DataUnit) == static_cast<int>(k));
    // The data-unit buttons are disabled while the run reports UnitLocked. Their checked state is
    // still updated.
    rdoDataUnit[k]->setEnabled(!run.UnitLocked);
  }
  for (std::size_t k = 0; k < rdoRange.size(); ++k)
    setBool(rdoRange[k], s.Range == static_cast<int>(k));
  {
    const QSignalBlocker blocker(mnuLowActivity);
    mnuLowActivity->setChecked(s.LowActivity);
  }
  // The low-activity save items and the Just/Both pair are enabled and visible only while Low
  // Activity Sample is on.
  mnuSaveLowActCsv->setEnabled(s.LowActivity);
  mnuSaveLowActExcel->setEnabled(s.LowActivity);
  rdoJustLowAct->setVisible(s.LowActivity);
  rdoBoth->setVisible(s.LowActivity);
}

// Adds trace points incrementally. drawn_ counts the points already handed to the graph, and only
// newer ones are appended. If the run's trace has become shorter than drawn_, the graph is emptied
// and rebuilt from zero. For example, drawn_=10 with 12 points adds points 10 and 11, while 0
// points clears the graph. Colours, style and axes are reapplied on every call.
void TfrmMCS::ShowTrace() {
  const TMcsSettings& s = ctl_.McsSettings();
  const TMcsRun& run = ctl_.McsRun();
  QCPGraph* graph = chtMCS->graph(0);
  if (run.Trace.size() < drawn_) {
    graph->data()->clear();
    drawn_ = 0;
  }
  for (; drawn_ < run.Trace.size(); ++drawn_)
    graph->addData(static_cast<double>(run.Trace[drawn_].X), run.Trace[drawn_].Y);
  // Stored colours are 0x00BBGGRR values, converted by FromBgr.
  const QColor background = core::ui::FromBgr(s.ChartBackgroundColor);
  const QColor trace = core::ui::FromBgr(s.ChartTraceColor);
  const QColor labels = core::ui::FromBgr(s.ChartLabelsColor);
  chtMCS->setBackground(background);
  chtMCS->axisRect()->setBackground(background);
  for (QCPAxis* axis : {chtMCS->xAxis, chtMCS->yAxis}) {
    axis->setBasePen(QPen(labels));
    axis->setTickPen(QPen(labels));
    axis->setSubTickPen(QPen(labels));
    axis->setTickLabelColor(labels);
    axis->setLabelColor(labels);
  }
  chtMCS->yAxis->setLabel(ToQString(s.YAxisLabel));
  // Bars are drawn as impulse lines, so they get a thicker pen of 3 instead of 1.5.
  graph->setPen(QPen(trace, s.TraceStyle == TTraceStyle::Bars ? 3 : 1.5));
  // Only Area fills under the line, using a lighter trace colour. Every other style clears the
  // brush.
  graph->setBrush(s.TraceStyle == TTraceStyle::Area ? QBrush(trace.lighter(130), Qt::SolidPattern) : QBrush());
  switch (s.TraceStyle) {
  case TTraceStyle::Line:
  case TTraceStyle::Area:
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(QCPScatterStyle::ssNone);
    break;
  case TTraceStyle::LineWithPoints:
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
    break;
  case TTraceStyle::Bars:
    graph->setLineStyle(QCPGraph::lsImpulse);
    graph->setScatterStyle(QCPScatterStyle::ssNone);
    break;
  case TTraceStyle::Points:
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
    break;
  }
  const TTraceAxes axes = McsTraceAxes(run, s);
  chtMCS->xAxis->setRange(axes.XMin, axes.XMax);
  chtMCS->yAxis->setRange(axes.YMin, axes.YMax);
  // A queued replot coalesces repeated refreshes into one repaint from the event loop.
  chtMCS->replot(QCustomPlot::rpQueuedReplot);
}

// Fills only the tables that are visible, so hidden ones cost nothing. The toggles call this again
// right after showing a table.
void TfrmMCS::ShowTables() {
  const TMcsRun& run = ctl_.McsRun();
  if (grdSeconds->isVisible()) {
    // 61 columns: column 0 shows "Total" and columns 1..60 show one value each, read from
    // LastSeconds index k. LastSeconds must therefore hold at least 61 entries.
    grdSeconds->setColumnCount(61);
    grdSeconds->setRowCount(1);
    for (int k = 0; k <= 60; ++k) {
      grdSeconds->setHorizontalHeaderItem(k, new QTableWidgetItem(k == 0 ? "Total" : QString::number(k)));
      grdSeconds->setItem(0, k, new QTableWidgetItem(QString::number(run.LastSeconds[static_cast<std::size_t>(k)])));
    }
  }
  if (grdData->isVisible()) {
    // TextTable cells are addressed as Cell(column, row).
    const files::TextTable table = ChartTable(run, "");
    grdData->setColumnCount(table.ColCount());
    grdData->setRowCount(table.RowCount());
    for (int r = 0; r < table.RowCount(); ++r)
      for (int c = 0; c < table.ColCount(); ++c)
        grdData->setItem(r, c, new QTableWidgetItem(ToQString(table.Cell(c, r))));
  }
}

// Refreshes every part of the window from the controller. Call it after any change to the run or
// settings.
void TfrmMCS::McsChanged() {
  const TMcsRun& run = ctl_.McsRun();
  const TMcsSettings& s = ctl_.McsSettings();
  lblIndicator->setText(McsIndicatorText(run.Indicator));
  // The indicator is lime while acquiring; otherwise it uses McsIndicatorColour for its state.
  lblIndicator->setStyleSheet(
      QString("background-color: %1; color: black; font-weight: bold;")
          .arg(run.Indicator == TMcsIndicator::Acquiring ? "lime" : McsIndicatorColour(run.Indicator)));
  edtElapsed->setText(QString::number(run.ElapsedSec));
  edtTotal->setText(QString::number(run.Total));
  const TMeterTexts texts = MeterTexts(run.Meter, s);
  lblMeterCounts->setText(ToQString(texts.Counts));
  lblMeterCpm->setText(ToQString(texts.Cpm));
  lblMeterCps->setText(ToQString(texts.Cps));
  lblMeterDisplay->setText(ToQString(texts.Display));
  gauRatemeter->Show(run.Meter.Value, MeterMaximum(s), run.Meter.Alarm);
  // Go and Stop, on the buttons and in the menu, are enabled opposite to each other according to
  // Acquiring.
  btbtnGo->setEnabled(!run.Acquiring);
  btbtnStop->setEnabled(run.Acquiring);
  mnuGo->setEnabled(!run.Acquiring);
  mnuStop->setEnabled(run.Acquiring);

  const auto& line = ctl_.ViewState().Status[0];
  // There are nine panels in a fixed order, with the sixth left blank. The last panel shows
  // McsBatteryText when it is non-empty and the power text otherwise.
  const std::array<std::string, 9> panels = {line.Serial,
                                             "HV " + line.HvStatus,
                                             line.HvText,
                                             line.DeadTime,
                                             line.DetectorSerial,
                                             "",
                                             line.DetectorDescription,
                                             line.Battery.Text,
                                             ctl_.McsBatteryText().empty() ? line.Power : ctl_.McsBatteryText()};
  for (std::size_t k = 0; k < panels.size(); ++k)
    pnlStatus[k]->setText(ToQString(panels[k]));
  // Settings are shown before the trace and tables; the trace and tables read the same settings
  // and run through the controller.
  ShowSettings();
  ShowTrace();
  ShowTables();
}

bool TfrmMCS::SaveGraphicTo(const std::filesystem::path& path) {
  const QString name = ToQString(path.string());
  const QString suffix = QFileInfo(name).suffix().toLower();
  const bool ok = suffix == "bmp" ? chtMCS->saveBmp(name) : chtMCS->savePng(name);
  if (!ok)
    prompts_.Message("Cannot create file " + path.string(), platform::PromptIcon::Error);
  return ok;
}

void TfrmMCS::CaptureToClipboard() {
  QApplication::clipboard()->setPixmap(chtMCS->toPixmap());
}

// With no printer installed, the output goes to a chosen PDF file, and cancelling the file choice
// returns false. Data tables print in portrait and the chart in landscape.
bool TfrmMCS::PrintChart(bool dataTable) {
  QPrinter printer(QPrinter::HighResolution);
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    // Without a printer the printout goes into a PDF file.
    platform::FileDialogRequest request;
    request.Save = true;
    request.Title = "Print to PDF File";
    request.Filter = "PDF Files (*.pdf)";
    request.DefaultSuffix = "pdf";
    request.Folder = ctl_.McsFolder().string();
    const auto chosen = prompts_.ChooseFile(request);
    if (!chosen)
      return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(ToQString(*chosen));
  }
  printer.setPageOrientation(dataTable ? QPageLayout::Portrait : QPageLayout::Landscape);
  QPainter painter;
  if (!painter.begin(&printer)) {
    prompts_.Message("The printout could not be started.", platform::PromptIcon::Error);
    return false;
  }
  if (dataTable) {
    QTextDocument document;
    const files::TextTable table = ChartTable(ctl_.McsRun(), "");
    QString text;
    for (int r = 0; r < table.RowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < table.ColCount(); ++c)
        cells << ToQString(table.Cell(c, r));
      text += cells.join('\t') + '\n';
    }
    document.setPlainText(text);
    document.setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    // The painter is ended first because document.print opens its own painter on the printer, and
    // a device can be painted by only one painter at a time.
    painter.end();
    document.print(&printer);
  } else {
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    // The chart is rendered at a fixed 1600x1000 and then scaled to the page while keeping its
    // aspect ratio.
    const QPixmap picture = chtMCS->toPixmap(1600, 1000);
    painter.drawPixmap(page.topLeft(), picture.scaled(page.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.end();
  }
  // Success means the printer ended in neither the Error nor the Aborted state.
  return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

void TfrmMCS::ToggleSecondsTable() {
  grdSeconds->setVisible(!grdSeconds->isVisible());
  ShowTables();
}

void TfrmMCS::ToggleDataTable() {
  grdData->setVisible(!grdData->isVisible());
  ShowTables();
}

// With Ctrl, Alt and Shift all held (other modifiers are ignored), S toggles the seconds table and
// D toggles the data table, and the key press is consumed. All other events go to the base class.
bool TfrmMCS::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtElapsed && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto held = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    if ((key->modifiers() & held) == held) {
      if (key->key() == Qt::Key_S) {
        ToggleSecondsTable();
        return true;
      }
      if (key->key() == Qt::Key_D) {
        ToggleDataTable();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmMCS::closeEvent(QCloseEvent* event) {
  // If the controller refuses to close the run, the event is ignored and the dialog stays open
  // with opened_ still set.
  if (opened_ && !ctl_.CloseMcs()) {
    event->ignore();
    return;
  }
  opened_ = false;
  event->accept();
  done(QDialog::Accepted); // not QDialog::closeEvent: it would call reject(), which closes
}

// Esc would normally call reject() and close without asking. Routing it through close() sends it
// through closeEvent and CloseMcs.
void TfrmMCS::reject() {
  close(); // Esc asks like the close box
}

} // namespace zelk::mcs::ui
