/*
 * Provides Qt dialogs for the alarm settings, the alarm log and the ROI bar graph. Each dialog
 * builds its widgets once in its constructor and passes every user edit to an optional callback in
 * its Services struct. Show refreshes a dialog from program state and blocks the affected widgets'
 * signals while setting values, so the refresh is not echoed back as edits. Each closeEvent
 * reports the close through a callback before Qt's default handling.
 */
#include "monitor/ui/alarm_windows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace zelk::monitor::ui {

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Signals are blocked because clear() and addItem change the current index and would otherwise
// send spurious ROI choices to the services.
void FillCombo(QComboBox* combo, const std::vector<std::string>& names, int current) {
  const QSignalBlocker block(combo);
  combo->clear();
  for (const auto& name : names)
    combo->addItem(Q(name));
  combo->setCurrentIndex(current);
}

template <typename T>
void Call(const std::function<T>& f, auto... args) {
  if (f)
    f(args...);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// "Alarm Settings"

TfrmAlarmSettings::TfrmAlarmSettings(Services services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setWindowTitle("Alarm Settings");
  setObjectName("frmAlarmSettings");
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout();
  chkEnableAlarms = new QCheckBox("Enable Alarms", this);
  chkEnableAlarms->setObjectName("chkEnableAlarms");
  top->addWidget(chkEnableAlarms);
  auto* response = new QGroupBox("Response Time", this);
  auto* responseRow = new QHBoxLayout(response);
  const char* responseTexts[] = {"2 sec", "4 sec", "8 sec"};
  for (int i = 0; i < 3; ++i) {
    rdoResponse[static_cast<std::size_t>(i)] = new QRadioButton(responseTexts[i], response);
    responseRow->addWidget(rdoResponse[static_cast<std::size_t>(i)]);
    connect(rdoResponse[static_cast<std::size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on)
        Call(services_.SetResponseTime, 2 << i);
    });
  }
  top->addWidget(response);
  auto* sound = new QGroupBox(this);
  auto* soundRow = new QVBoxLayout(sound);
  rdoAlarmBoth = new QRadioButton("Visual and Audible Alarms", sound);
  rdoAlarmVisualOnly = new QRadioButton("Visual Alarms Only", sound);
  soundRow->addWidget(rdoAlarmBoth);
  soundRow->addWidget(rdoAlarmVisualOnly);
  // Only the first radio reports. Both radios share a parent box, so they are mutually exclusive:
  // choosing "Visual Alarms Only" unchecks the first radio, which sends false.
  connect(rdoAlarmBoth, &QRadioButton::toggled, this, [this](bool on) { Call(services_.SetVisualAndAudible, on); });
  top->addWidget(sound);
  btnTestSound = new QPushButton("Test Sound", this);
  connect(btnTestSound, &QPushButton::clicked, this, [this] { Call(services_.TestSound); });
  top->addWidget(btnTestSound);
  layout->addLayout(top);

  grpGross = new QGroupBox("Gross Rate Alarms", this);
  auto* gross = new QGridLayout(grpGross);
  for (int k = 1; k <= kGrossAlarms; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    chkGross[i] = new QCheckBox(QString("Alarm when"), grpGross);
    cmbGrossRoi[i] = new QComboBox(grpGross);
    intedtGrossCpm[i] = new QSpinBox(grpGross);
    // The upper bound is the largest int, since QSpinBox holds an int; the value is widened to
    // long long for the service.
    intedtGrossCpm[i]->setRange(1, 2147483647);
    intedtGrossCpm[i]->setObjectName(QString("intedtGrossCpm%1").arg(k));
    gross->addWidget(new QLabel(QString("%1").arg(k), grpGross), k, 0);
    gross->addWidget(chkGross[i], k, 1);
    gross->addWidget(cmbGrossRoi[i], k, 2);
    gross->addWidget(new QLabel("exceeds", grpGross), k, 3);
    gross->addWidget(intedtGrossCpm[i], k, 4);
    gross->addWidget(new QLabel("cpm", grpGross), k, 5);
    connect(chkGross[i], &QCheckBox::toggled, this, [this, k](bool on) { Call(services_.SetAlarmEnabled, k, on); });
    connect(cmbGrossRoi[i], &QComboBox::currentIndexChanged, this,
            [this, k](int entry) { Call(services_.SetAlarmRoi, k, entry); });
    connect(intedtGrossCpm[i], &QSpinBox::valueChanged, this,
            [this, k](int cpm) { Call(services_.SetGrossThreshold, k, static_cast<long long>(cpm)); });
  }
  layout->addWidget(grpGross);

  grpDelta = new QGroupBox("Delta Rate Alarms", this);
  auto* delta = new QGridLayout(grpDelta);
  for (int k = 1; k <= kDeltaAlarms; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    chkDelta[i] = new QCheckBox("Alarm when", grpDelta);
    cmbDeltaRoi[i] = new QComboBox(grpDelta);
    fltedtDeltaPercent[i] = new QDoubleSpinBox(grpDelta);
    fltedtDeltaPercent[i]->setRange(1, kMaxDeltaCpm);
    fltedtDeltaPercent[i]->setDecimals(1);
    fltedtDeltaPercent[i]->setObjectName(QString("fltedtDeltaPercent%1").arg(k));
    intedtDeltaSec[i] = new QSpinBox(grpDelta);
    intedtDeltaSec[i]->setRange(kMinDeltaSec, kMaxDeltaSec);
    intedtDeltaSec[i]->setObjectName(QString("intedtDeltaSec%1").arg(k));
    delta->addWidget(new QLabel(QString("%1").arg(k), grpDelta), k, 0);
    delta->addWidget(chkDelta[i], k, 1);
    delta->addWidget(cmbDeltaRoi[i], k, 2);
    delta->addWidget(new QLabel("rises", grpDelta), k, 3);
    delta->addWidget(fltedtDeltaPercent[i], k, 4);
    delta->addWidget(new QLabel("cpm in", grpDelta), k, 5);
    delta->addWidget(intedtDeltaSec[i], k, 6);
    delta->addWidget(new QLabel("sec", grpDelta), k, 7);
    // Enable and ROI calls address a delta alarm by its row in the combined list, after the gross
    // rows. Threshold and interval calls use the delta alarm's own number k.
    const int row = kGrossAlarms + k;
    connect(chkDelta[i], &QCheckBox::toggled, this, [this, row](bool on) { Call(services_.SetAlarmEnabled, row, on); });
    connect(cmbDeltaRoi[i], &QComboBox::currentIndexChanged, this,
            [this, row](int entry) { Call(services_.SetAlarmRoi, row, entry); });
    connect(fltedtDeltaPercent[i], &QDoubleSpinBox::valueChanged, this,
            [this, k](double cpm) { Call(services_.SetDeltaThreshold, k, cpm); });
    connect(intedtDeltaSec[i], &QSpinBox::valueChanged, this,
            [this, k](int n) { Call(services_.SetDeltaInterval, k, n); });
  }
  layout->addWidget(grpDelta);

  auto* outputs = new QHBoxLayout();
  for (int o = 0; o < kAlarmOutputs; ++o) {
    const auto oi = static_cast<std::size_t>(o);
    // External alarm outputs are numbered from 0, while alarm rows are numbered from 1.
    auto* box = new QGroupBox(QString("External Alarm %1").arg(o), this);
    auto* grid = new QGridLayout(box);
    chkAlarm[oi] = new QCheckBox("Attach to external alarm", box);
    chkAlarm[oi]->setObjectName(QString("chkAlarm%1").arg(o));
    grid->addWidget(chkAlarm[oi], 0, 0, 1, 2);
    // The button group makes all rows of one output exclusive, even though they sit in two grid
    // columns.
    auto* group = new QButtonGroup(box);
    for (int row = 1; row <= kAlarmRows; ++row) {
      const QString text = row <= kGrossAlarms ? QString("Gross %1").arg(row) : QString("Delta %1").arg(row - kGrossAlarms);
      auto* radio = new QRadioButton(text, box);
      radio->setObjectName(QString("rdoAlarm%1_%2").arg(o).arg(row));
      group->addButton(radio);
      // Gross rows fill column 0 and delta rows fill column 1, each starting at grid row 1 below
      // the checkbox.
      grid->addWidget(radio, 1 + (row - 1) % kGrossAlarms, row <= kGrossAlarms ? 0 : 1);
      rdoAlarm[oi][static_cast<std::size_t>(row - 1)] = radio;
      connect(radio, &QRadioButton::toggled, this, [this, o, row](bool on) {
        if (on)
          Call(services_.SetOutputRow, o, row);
      });
    }
    connect(chkAlarm[oi], &QCheckBox::toggled, this, [this, o](bool on) { Call(services_.SetOutputInUse, o, on); });
    outputs->addWidget(box);
  }
  layout->addLayout(outputs);

  btnClose = new QPushButton("&Close", this);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
  layout->addWidget(btnClose, 0, Qt::AlignRight);
  // Besides informing the services, the master switch greys out or restores both alarm groups.
  connect(chkEnableAlarms, &QCheckBox::toggled, this, [this](bool on) {
    grpGross->setEnabled(on);
    grpDelta->setEnabled(on);
    Call(services_.SetAlarmsEnabled, on);
  });
}

void TfrmAlarmSettings::Show(const TAlarmSettings& s, const std::vector<std::string>& roiNames) {
  // Creates one blocker per child widget; all are released when the vector is destroyed at return,
  // so none of the setChecked, setValue or FillCombo calls below reach the services.
  std::vector<QSignalBlocker> blocks;
  for (auto* w : findChildren<QWidget*>())
    blocks.emplace_back(w);
  chkEnableAlarms->setChecked(s.MasterEnable);
  grpGross->setEnabled(s.MasterEnable);
  grpDelta->setEnabled(s.MasterEnable);
  // A ResponseUpdates of 2 selects the first button and 8 selects the third; any other value
  // selects the 4 sec button.
  rdoResponse[s.ResponseUpdates == 2 ? 0 : s.ResponseUpdates == 8 ? 2 : 1]->setChecked(true);
  (s.AlarmBoth ? rdoAlarmBoth : rdoAlarmVisualOnly)->setChecked(true);
  for (int k = 1; k <= kGrossAlarms; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    chkGross[i]->setChecked(s.GrossEnable[i]);
    // Gross and delta combos share RoiChoice: gross entries come first, and delta entries follow
    // at an offset of kGrossAlarms.
    FillCombo(cmbGrossRoi[i], roiNames, s.RoiChoice[i]);
    // QSpinBox clamps values to its range, so a threshold below 1 shows as 1.
    intedtGrossCpm[i]->setValue(static_cast<int>(s.GrossCpm[i]));
    chkDelta[i]->setChecked(s.DeltaEnable[i]);
    FillCombo(cmbDeltaRoi[i], roiNames, s.RoiChoice[i + kGrossAlarms]);
    fltedtDeltaPercent[i]->setValue(s.DeltaCpm[i]);
    intedtDeltaSec[i]->setValue(s.DeltaSec[i]);
  }
  for (int o = 0; o < kAlarmOutputs; ++o) {
    const auto oi = static_cast<std::size_t>(o);
    chkAlarm[oi]->setChecked(s.OutputInUse[oi]);
    // OutputRow is 1-based, like the row numbers the radios send, so it must lie in 1..kAlarmRows.
    rdoAlarm[oi][static_cast<std::size_t>(s.OutputRow[oi] - 1)]->setChecked(true);
  }
}

void TfrmAlarmSettings::closeEvent(QCloseEvent* event) {
  Call(services_.Closed);
  QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// "Alarm Window"

TfrmAlarms::TfrmAlarms(Services services, QWidget* parent) : QDialog(parent), services_(std::move(services)) {
  setWindowTitle("Alarm Window");
  setObjectName("frmAlarms");
  // Keeps the alarm window above other windows.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Without this, the Window colour that Show sets in the palette would not be painted as the
  // dialog background.
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  memAlarmLog = new QPlainTextEdit(this);
  memAlarmLog->setReadOnly(true);
  memAlarmLog->setObjectName("memAlarmLog");
  layout->addWidget(memAlarmLog);
  chkSilence = new QCheckBox("Silence Alarm", this);
  chkSilence->setObjectName("chkSilence");
  layout->addWidget(chkSilence);
  auto* buttons = new QHBoxLayout();
  btnAcknowledge = new QPushButton("&Acknowledge", this);
  btnClear = new QPushButton("Clear", this);
  btnSave = new QPushButton("Save...", this);
  btnClose = new QPushButton("&Close", this);
  for (auto* b : {btnAcknowledge, btnClear, btnSave, btnClose})
    buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(chkSilence, &QCheckBox::toggled, this, [this](bool on) { Call(services_.Silence, on); });
  connect(btnAcknowledge, &QPushButton::clicked, this, [this] { Call(services_.Acknowledge); });
  connect(btnClear, &QPushButton::clicked, this, [this] { Call(services_.Clear); });
  connect(btnSave, &QPushButton::clicked, this, [this] { Call(services_.Save); });
  connect(btnClose, &QPushButton::clicked, this, [this] { Call(services_.Close); });
  resize(520, 300);
}

void TfrmAlarms::Show(const std::vector<std::string>& log, bool red, bool silenced, bool silenceEnabled) {
  // A log with as many lines as last time counts as unchanged and is not redrawn; an empty log is
  // always written.
  if (log.size() != lines_ || log.empty()) {
    QString text;
    for (const auto& line : log)
      text += Q(line) + "\n";
    memAlarmLog->setPlainText(text);
    // Jumps to the newest line only when the log grew.
    if (log.size() > lines_)
      memAlarmLog->verticalScrollBar()->setValue(memAlarmLog->verticalScrollBar()->maximum());
    lines_ = log.size();
  }
  QPalette palette = this->palette();
  // The background is red while alarmed, otherwise the application's default window colour.
  palette.setColor(QPalette::Window, red ? QColor(Qt::red) : QApplication::palette().color(QPalette::Window));
  setPalette(palette);
  // Blocked so that showing the silenced state does not call Silence again.
  const QSignalBlocker block(chkSilence);
  chkSilence->setChecked(silenced);
  chkSilence->setEnabled(silenceEnabled);
}

void TfrmAlarms::closeEvent(QCloseEvent* event) {
  Call(services_.Close);
  QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// "ROI Bar Graph"

TfrmRoiBarGraph::TfrmRoiBarGraph(Services services, QWidget* parent) : QDialog(parent), services_(std::move(services)) {
  setWindowTitle("ROI Bar Graph");
  setObjectName("frmRoiBarGraph");
  auto* layout = new QVBoxLayout(this);
  auto* bars = new QGridLayout();
  for (int k = 1; k <= kBars; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    const int col = k - 1;
    cmbRoi[i] = new QComboBox(this);
    pbBar[i] = new QProgressBar(this);
    pbBar[i]->setOrientation(Qt::Vertical);
    // Bar units are percent of background: 100 is the background rate, and 1000 is ten times it,
    // the highest "Alarm at" factor.
    pbBar[i]->setRange(0, 1000);
    pbBar[i]->setTextVisible(false);
    trkBar[i] = new QSlider(Qt::Vertical, this);
    trkBar[i]->setRange(0, 1000);
    // The slider only marks the alarm level and cannot be dragged.
    trkBar[i]->setEnabled(false);
    lblRate[i] = new QLabel(this);
    lblBackground[i] = new QLabel(this);
    intedtAlarmAt[i] = new QSpinBox(this);
    intedtAlarmAt[i]->setRange(1, 10);
    intedtAlarmAt[i]->setPrefix("Alarm at ");
    intedtAlarmAt[i]->setSuffix(" x bkgd");
    btnReset[i] = new QPushButton("Reset Alarm", this);
    btnReset[i]->hide();
    auto* barRow = new QHBoxLayout();
    barRow->addWidget(pbBar[i]);
    barRow->addWidget(trkBar[i]);
    bars->addWidget(cmbRoi[i], 0, col);
    bars->addLayout(barRow, 1, col);
    bars->addWidget(lblRate[i], 2, col);
    bars->addWidget(lblBackground[i], 3, col);
    bars->addWidget(intedtAlarmAt[i], 4, col);
    bars->addWidget(btnReset[i], 5, col);
    connect(cmbRoi[i], &QComboBox::currentIndexChanged, this, [this, k](int entry) { Call(services_.ChooseRoi, k, entry); });
    connect(intedtAlarmAt[i], &QSpinBox::valueChanged, this, [this, k, i](int n) {
      // The marker follows the factor; for example, factor 3 sits at 300, three times background.
      trkBar[i]->setValue(n * 100);
      Call(services_.AlarmAt, k, static_cast<double>(n));
    });
    connect(btnReset[i], &QPushButton::clicked, this, [this, k] { Call(services_.ResetAlarm, k); });
  }
  layout->addLayout(bars, 1);
  auto* options = new QHBoxLayout();
  const char* responseTexts[] = {"2 sec", "4 sec", "8 sec"};
  for (int i = 0; i < 3; ++i) {
    rdoResponse[static_cast<std::size_t>(i)] = new QRadioButton(responseTexts[i], this);
    options->addWidget(rdoResponse[static_cast<std::size_t>(i)]);
    connect(rdoResponse[static_cast<std::size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on)
        Call(services_.ResponseTime, 2 << i);
    });
  }
  chkAudible = new QCheckBox("Audible", this);
  chkLatch = new QCheckBox("Latch", this);
  btnDisplay = new QPushButton("Mini Display", this);
  options->addWidget(chkAudible);
  options->addWidget(chkLatch);
  options->addWidget(btnDisplay);
  layout->addLayout(options);
  connect(chkAudible, &QCheckBox::toggled, this, [this](bool on) { Call(services_.Audible, on); });
  connect(chkLatch, &QCheckBox::toggled, this, [this](bool on) { Call(services_.Latch, on); });
  // The button asks for the other display size; the dialog changes only when Show later receives
  // the new FullDisplay setting.
  connect(btnDisplay, &QPushButton::clicked, this, [this] { Call(services_.Display, !full_); });
  resize(462, 452);
}

void TfrmRoiBarGraph::Show(const std::vector<std::string>& choices, const TBarGraphSettings& settings,
                           const std::array<TBarView, kBars>& bars) {
  for (int k = 1; k <= kBars; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    // The list is refilled only when its length or current entry differs, so a regular update does
    // not disturb it.
    if (cmbRoi[i]->count() != static_cast<int>(choices.size()) || cmbRoi[i]->currentIndex() != settings.Bars[i].Choice)
      FillCombo(cmbRoi[i], choices, settings.Bars[i].Choice);
    {
      const QSignalBlocker block(intedtAlarmAt[i]);
      // The factor is truncated to an int for the spin box, whose range is 1..10.
      intedtAlarmAt[i]->setValue(static_cast<int>(settings.Bars[i].AlarmFactor));
    }
    trkBar[i]->setValue(static_cast<int>(settings.Bars[i].AlarmFactor * 100));
    const TBarView& bar = bars[i];
    // For example, 250 cpm against a 100 cpm background gives 250; without a background, the bar
    // stays empty.
    const double units = bar.BackgroundCpm > 0 ? bar.RateCpm / bar.BackgroundCpm * 100 : 0;
    pbBar[i]->setValue(static_cast<int>(std::clamp(units, 0.0, 1000.0)));
    lblRate[i]->setText(bar.None ? QString() : QString("%1 cpm").arg(std::llround(bar.RateCpm)));
    lblBackground[i]->setText(bar.None ? QString() : QString("Background = %1").arg(std::llround(bar.BackgroundCpm)));
    const QString colour = bar.Red ? "color: red;" : QString();
    lblRate[i]->setStyleSheet(colour);
    lblBackground[i]->setStyleSheet(colour);
    // "Reset Alarm" appears only for a red bar; clicking it sends the bar number 1..5 to
    // ResetAlarm.
    btnReset[i]->setVisible(bar.Red);
  }
  const QSignalBlocker a(chkAudible), l(chkLatch);
  chkAudible->setChecked(settings.Audible);
  chkLatch->setChecked(settings.Latch);
  for (int i = 0; i < 3; ++i) {
    const QSignalBlocker block(rdoResponse[static_cast<std::size_t>(i)]);
    // An unexpected ResponseUpdates value leaves all three buttons unchecked.
    rdoResponse[static_cast<std::size_t>(i)]->setChecked(settings.ResponseUpdates == (2 << i));
  }
  // Visibility and size are applied only when the mode differs from the one shown, or when the
  // dialog has an empty size, so regular updates do not resize it.
  if (full_ != settings.FullDisplay || size().isEmpty()) {
    full_ = settings.FullDisplay;
    btnDisplay->setText(full_ ? "Mini Display" : "Full Display");
    for (int k = 0; k < kBars; ++k) {
      const auto i = static_cast<std::size_t>(k);
      pbBar[i]->setVisible(full_);
      trkBar[i]->setVisible(full_);
      intedtAlarmAt[i]->setVisible(full_);
    }
    if (full_)
      resize(462, 452);
    else
      resize(310, 152);
  }
}

void TfrmRoiBarGraph::closeEvent(QCloseEvent* event) {
  Call(services_.Closed);
  QDialog::closeEvent(event);
}

} // namespace zelk::monitor::ui
