/*
 * Builds the one-row acquisition bar, the "Done!" dialog and the battery panel as Qt widgets whose
 * children are public pointers for the owner to wire up. Each preset pairs a spin box with its
 * check box. Typing in the field unchecks the box, Enter in the field checks it, and every change
 * emits PresetsChanged; SetPresets writes both without setting off that loop. ShowAcquiring,
 * ShowSlotFields, ShowElapsed and TBatteryPanel::Show only push the given state into the widgets
 * and keep none of their own. ApplyMonitoringLayout rearranges an already built bar, so it must
 * follow the constructor.
 */
#include "acquisition/ui/acquisition_bar.h"

#include <QBoxLayout>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace zelk::acquisition::ui {

namespace {

// A preset field: editing clears its box, Enter checks it.
class PresetSpin final : public QSpinBox {
public:
  // Presets run from 1 to INT_MAX. Keyboard tracking makes valueChanged fire on every keystroke,
  // so the connected handler unchecks the box while the operator is still typing.
  PresetSpin(QCheckBox* box, QWidget* parent) : QSpinBox(parent), box_(box) {
    setRange(1, std::numeric_limits<int>::max());
    setKeyboardTracking(true);
  }

protected:
  // Return and Enter are consumed here and never reach QSpinBox. Checking the box emits toggled
  // and therefore PresetsChanged.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      box_->setChecked(true);
      return;
    }
    QSpinBox::keyPressEvent(event);
  }

private:
  QCheckBox* box_;
};

} // namespace

TAcquisitionBar::TAcquisitionBar(QWidget* parent) : QWidget(parent) {
  setObjectName("pnlAcquisition");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  // Each button gets its hint as both tooltip and status-bar tip and is appended to the row in
  // call order.
  const auto button = [&](const char* name, const QString& caption, const QString& hint) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    layout->addWidget(b);
    return b;
  };
  btbtnGo = button("btbtnGo", "Start", "Start Acquisition (F9)");
  btbtnStop = button("btbtnStop", "Stop", "Stop Acquisition (F10)");
  btbtnClear = button("btbtnClear", "Clear", "Stop and Clear Spectrum (F11)");
  btbtnClearGo = button("btbtnClearGo", "Clear+Start", "Clear Spectrum, Restart Count (F12)");
  // Stop starts disabled, matching the stopped state that ShowAcquiring(false, false) produces.
  btbtnStop->setEnabled(false);

  layout->addSpacing(12);
  layout->addWidget(new QLabel("Elapsed Time (sec)", this));
  edtElapsed = new QLineEdit("0", this);
  edtElapsed->setObjectName("edtElapsed");
  edtElapsed->setReadOnly(true);
  edtElapsed->setMaximumWidth(90);
  layout->addWidget(edtElapsed);

  layout->addSpacing(12);
  chkPresetTime = new QCheckBox("Preset Time (s)", this);
  chkPresetTime->setObjectName("chkPresetTime");
  intedtPresetTime = new PresetSpin(chkPresetTime, this);
  intedtPresetTime->setObjectName("intedtPresetTime");
  chkPresetCounts = new QCheckBox("Total &Counts", this);
  chkPresetCounts->setObjectName("chkPresetCounts");
  intedtPresetCounts = new PresetSpin(chkPresetCounts, this);
  intedtPresetCounts->setObjectName("intedtPresetCounts");
  // Both presets get the same wiring: an edited value unchecks its box and reports a change, and
  // toggling the box reports one too. Editing a checked preset therefore emits PresetsChanged
  // twice, once through toggled and once directly.
  for (auto [box, spin] : {std::pair<QCheckBox*, QSpinBox*>{chkPresetTime, intedtPresetTime},
                           std::pair<QCheckBox*, QSpinBox*>{chkPresetCounts, intedtPresetCounts}}) {
    layout->addWidget(box);
    layout->addWidget(spin);
    connect(spin, &QSpinBox::valueChanged, this, [this, box = box] {
      box->setChecked(false); // an edited preset must be confirmed again
      emit PresetsChanged();
    });
    connect(box, &QCheckBox::toggled, this, [this] { emit PresetsChanged(); });
  }
  chkPresetTime->setStatusTip(
      "End the acquisition when the elapsed time reaches the preset (Enter in the field checks it)");
  chkPresetCounts->setStatusTip(
      "End the acquisition when the total counts reach the preset (Enter in the field checks it)");

  layout->addSpacing(12);
  layout->addWidget(new QLabel("DT Factor", this));
  fltedtSerialFactor1 = new QLineEdit(this);
  fltedtSerialFactor1->setObjectName("fltedtSerialFactor1");
  fltedtSerialFactor1->setReadOnly(true);
  fltedtSerialFactor1->setMaximumWidth(70);
  // A narrow window squeezed the factor to its last digits ("000" for 1.000).
  fltedtSerialFactor1->setMinimumWidth(fltedtSerialFactor1->fontMetrics().horizontalAdvance("10.000") + 14);
  layout->addWidget(fltedtSerialFactor1);
  // Slot 1's factor field is element 0 of the array, so all four factors can be indexed by slot;
  // the loop below fills elements 1..3.
  fltedtSerialFactor[0] = fltedtSerialFactor1;
  const auto field = [this, layout](const QString& name, const QString& tip) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setMaximumWidth(60);
    edit->setStatusTip(tip);
    layout->addWidget(edit);
    return edit;
  };
  // k runs over the slot numbers 2..4 for the names and tips, and each field is stored at k - 1.
  for (int k = 2; k <= 4; ++k)
    fltedtSerialFactor[static_cast<std::size_t>(k - 1)] =
        field(QString("fltedtSerialFactor%1").arg(k), QString("Dead-time factor of MCA #%1").arg(k));
  layout->addWidget(new QLabel("Errors", this));
  for (int k = 1; k <= 4; ++k)
    intedtErrorCounter[static_cast<std::size_t>(k - 1)] =
        field(QString("intedtErrorCounter%1").arg(k),
              QString("Bytes from MCA #%1 that were out of frame (line noise) and skipped").arg(k));
  // Sets the initial state: slot 1 only, with its error counter showing "0". The empty factor
  // strings leave slots 2..4 blank and hidden.
  ShowSlotFields({}, {"0", "0", "0", "0"}, {true, false, false, false});
  chkFile = new QCheckBox("File", this);
  chkFile->setObjectName("chkFile");
  chkFile->setStatusTip("Record the channel of every event of MCA #1 into a list-mode text file");
  layout->addWidget(chkFile);
  layout->addStretch(1);
}

// Fields are listed in the order TimeChecked, TimeSec, CountsChecked, Counts, as SetPresets reads
// them.
TPresets TAcquisitionBar::Presets() const {
  return {chkPresetTime->isChecked(), intedtPresetTime->value(), chkPresetCounts->isChecked(),
          intedtPresetCounts->value()};
}

void TAcquisitionBar::SetPresets(const TPresets& presets) {
  // The blockers stop setValue from unchecking the boxes through the valueChanged handler and keep
  // PresetsChanged silent for the whole update.
  const QSignalBlocker a(intedtPresetTime), b(intedtPresetCounts), c(chkPresetTime), d(chkPresetCounts);
  // Values outside the spin boxes' range are pinned rather than wrapped: 0 becomes 1 and
  // 5000000000 becomes INT_MAX.
  const auto clampToField = [](long long v) {
    return static_cast<int>(std::clamp<long long>(v, 1, std::numeric_limits<int>::max()));
  };
  intedtPresetTime->setValue(clampToField(presets.TimeSec));
  intedtPresetCounts->setValue(clampToField(presets.Counts));
  chkPresetTime->setChecked(presets.TimeChecked);
  chkPresetCounts->setChecked(presets.CountsChecked);
}

void TAcquisitionBar::ShowAcquiring(bool acquiring, bool offline) {
  // Go needs a stopped, online device, Stop needs an acquiring, online one, and Clear+Start needs
  // only being online; Clear is not touched here.
  btbtnGo->setEnabled(!acquiring && !offline);
  btbtnStop->setEnabled(acquiring && !offline);
  btbtnClearGo->setEnabled(!offline);
}

void TAcquisitionBar::ShowSlotFields(const std::array<std::string, 4>& factors,
                                     const std::array<std::string, 4>& errors, const std::array<bool, 4>& open) {
  // Index 0's factor field is never hidden or written here, and its error counter stays visible
  // whatever open[0] says.
  for (std::size_t k = 0; k < 4; ++k) {
    if (k > 0) {
      fltedtSerialFactor[k]->setVisible(open[k]);
      fltedtSerialFactor[k]->setText(QString::fromStdString(factors[k]));
    }
    intedtErrorCounter[k]->setVisible(k == 0 || open[k]);
    const QString text = QString::fromStdString(errors[k]);
    // The counter text is set only when it differs, so an unchanged value is not rewritten on each
    // refresh.
    if (intedtErrorCounter[k]->text() != text)
      intedtErrorCounter[k]->setText(text);
  }
}

void TAcquisitionBar::ApplyMonitoringLayout() {
  // The box is checked before it is hidden, so Presets() keeps reporting the time preset as on.
  chkPresetTime->setChecked(true);
  chkPresetTime->setVisible(false);
  chkPresetCounts->setVisible(false);
  intedtPresetCounts->setVisible(false);
  intedtPresetTime->setReadOnly(true);
  intedtPresetTime->setButtonSymbols(QAbstractSpinBox::NoButtons);
  intedtPresetTime->setStatusTip("Acquisition time of every monitoring acquisition (AcqTime in the settings)");
  // This happens only when the bar's layout is a box layout. The spin box is taken out first, then
  // put right after the elapsed field so it occupies one slot.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
    box->removeWidget(intedtPresetTime);
    box->insertWidget(box->indexOf(edtElapsed) + 1, intedtPresetTime);
  }
}

void TAcquisitionBar::ShowElapsed(double seconds) {
  // Rounds to the nearest whole second with halves away from zero: 12.5 shows 13 and 12.4 shows
  // 12.
  edtElapsed->setText(QString::number(std::llround(seconds)));
}

TfrmDone::TfrmDone(std::function<void()> beep, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Done!");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Either the Time or the Total Counts preset has been reached!", this));
  btnAcknowledged = new QPushButton("&Acknowledged!", this);
  layout->addWidget(btnAcknowledged);
  connect(btnAcknowledged, &QPushButton::clicked, this, &QDialog::accept);
  tmrBeep = new QTimer(this);
  // The timer belongs to the dialog and fires every 1000 ms, the first time one second after
  // construction. An empty beep function makes the ticks silent.
  connect(tmrBeep, &QTimer::timeout, this, [beep = std::move(beep)] {
    if (beep)
      beep();
  });
  tmrBeep->start(1000);
}

} // namespace zelk::acquisition::ui

namespace zelk::acquisition::ui {

TBatteryPanel::TBatteryPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("pnlBattery");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout();
  chkTrackBatt = new QCheckBox("Track Batt Volts", this);
  chkTrackBatt->setObjectName("chkTrackBatt");
  chkTrackBatt->setStatusTip("Add every battery reading of MCA #1 to the table");
  btnSaveBattery = new QPushButton("Save...", this);
  btnClearBattery = new QPushButton("Clear", this);
  top->addWidget(chkTrackBatt);
  top->addWidget(btnSaveBattery);
  top->addWidget(btnClearBattery);
  top->addStretch(1);
  layout->addLayout(top);
  // Starts with no rows and three read-only columns; the last column stretches to the table's
  // width.
  tblBattery = new QTableWidget(0, 3, this);
  tblBattery->setObjectName("tblBattery");
  tblBattery->setHorizontalHeaderLabels({"Date and Time", "Volts", "cpm"});
  tblBattery->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblBattery->horizontalHeader()->setStretchLastSection(true);
  tblBattery->setMaximumHeight(150);
  layout->addWidget(tblBattery);
}

// Rebuilds every row from the table on each call, with fresh items in the header's column order.
// Scrolls to the newest row when there is one.
void TBatteryPanel::Show(const TBatteryTable& table) {
  const auto& rows = table.Rows();
  tblBattery->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    int c = 0;
    for (const std::string* text : {&row.DateTime, &row.Volts, &row.Rate})
      tblBattery->setItem(r, c++, new QTableWidgetItem(QString::fromStdString(*text)));
  }
  if (!rows.empty())
    tblBattery->scrollToBottom();
}

} // namespace zelk::acquisition::ui
