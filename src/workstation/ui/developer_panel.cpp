/*
 * Builds the developer view of the main window from three group boxes and keeps them in step with
 * the workstation. The alarm buttons, "Create Bkgd" and "2nd deriv line" pass their clicks to the
 * Services callbacks. The three spin boxes write straight into the settings values through member
 * pointers. LoadSettings writes those values back into the fields with their signals blocked, so
 * loading does not echo a change. Show is called with each main-window state: it marks the
 * last-sent alarm state in bold and, only while the panel can be seen, fills the decoder table
 * with one row per analyser slot.
 */
#include "workstation/ui/developer_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

namespace zelk::workstation::ui {

namespace {

// The peak-search widths that "Defaults" restores, with the identification windows it resets.
constexpr int kDefaultSmooth = 14;
constexpr int kDefaultMinWidth = 10;
constexpr int kDefaultMaxWidth = 50;
// The two identification windows are reset by "Defaults" but have no field on this panel, so
// LoadSettings shows only the three widths after a reset.
constexpr double kDefaultKeVWindow = 15;
constexpr double kDefaultPercentWindow = 3;

// Column order of the decoder table. Show fills each row's cells in this same order from the
// slot's counters, and the last column holds the size of the slot's receive buffer rather than a
// counter.
const char* const kDecoderColumns[] = {"Events", "Pulses", "Weighted", "Errors", "Carried"};

} // namespace

TDeveloperPanel::TDeveloperPanel(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName("pnlDeveloper");
  auto* layout = new QHBoxLayout(this);

  auto* alarms = new QGroupBox("Alarm Outputs (MCA #1)", this);
  auto* alarmGrid = new QGridLayout(alarms);
  const char* captions[] = {"Alarm0 On", "Alarm0 Off", "Alarm1 On", "Alarm1 Off"};
  // Button i drives output i / 2 and switches it on for even i. Buttons 0 and 1 are output 0 on
  // and off, buttons 2 and 3 are output 1 on and off. The grid gives each output its own row, with
  // On left of Off.
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(captions[i], alarms);
    button->setObjectName(QString("btnAlarm%1%2").arg(i / 2).arg(i % 2 == 0 ? "On" : "Off"));
    const int output = i / 2;
    const bool on = i % 2 == 0;
    button->setStatusTip(QString("Switch alarm output %1 of MCA #1 %2").arg(output).arg(on ? "on" : "off"));
    // The output and direction are captured by value, so each button keeps its own pair after the
    // loop has moved on.
    connect(button, &QPushButton::clicked, this, [this, output, on] { services_.SetAlarmOutput(output, on); });
    alarmGrid->addWidget(button, output, i % 2);
    // btnAlarm keeps this construction order, and Show relies on it to map an index back to its
    // output and direction.
    btnAlarm[static_cast<std::size_t>(i)] = button;
  }
  layout->addWidget(alarms);

  auto* widths = new QGroupBox("Peak Search", this);
  auto* widthGrid = new QGridLayout(widths);
  // Makes one labelled spin box in the given grid row with the given range, and binds it to one
  // integer member of the settings values through the member pointer key. Every value change is
  // written to that member at once.
  const auto field = [this, widths, widthGrid](const char* caption, const char* name, int row, int low, int high,
                                               int core::TSettingsValues::*key) {
    auto* spin = new QSpinBox(widths);
    spin->setObjectName(name);
    spin->setRange(low, high);
    widthGrid->addWidget(new QLabel(caption, widths), row, 0);
    widthGrid->addWidget(spin, row, 1);
    connect(spin, &QSpinBox::valueChanged, this, [this, key](int value) { services_.Ws.Settings.Values.*key = value; });
    return spin;
  };
  intedtSmooth = field("Smooth", "intedtSmooth", 0, 1, 200, &core::TSettingsValues::Smooth);
  intedtMinWidth = field("MinWidth", "intedtMinWidth", 1, 1, 4096, &core::TSettingsValues::MinWidth);
  intedtMaxWidth = field("MaxWidth", "intedtMaxWidth", 2, 1, 4096, &core::TSettingsValues::MaxWidth);
  btnDefaults = new QPushButton("Defa&ults", widths);
  btnDefaults->setObjectName("btnDefaults");
  btnDefaults->setStatusTip("Smooth 14, widths 10 and 50, identification windows 15 keV and 3 %");
  // Writes the five defaults into the settings, then LoadSettings refreshes the three width
  // fields. LoadSettings blocks their signals, so the refresh does not write the values a second
  // time.
  connect(btnDefaults, &QPushButton::clicked, this, [this] {
    auto& v = services_.Ws.Settings.Values;
    v.Smooth = kDefaultSmooth;
    v.MinWidth = kDefaultMinWidth;
    v.MaxWidth = kDefaultMaxWidth;
    v.keVofCentroid = kDefaultKeVWindow;
    v.PercentofCentroid = kDefaultPercentWindow;
    LoadSettings();
  });
  widthGrid->addWidget(btnDefaults, 3, 0, 1, 2);
  btnCreateBkgd = new QPushButton("Create Bkgd", widths);
  btnCreateBkgd->setObjectName("btnCreateBkgd");
  btnCreateBkgd->setStatusTip("Draw the continuum baseline under the peaks of MCA #1's spectrum");
  connect(btnCreateBkgd, &QPushButton::clicked, this, [this] { services_.CreateBackground(); });
  widthGrid->addWidget(btnCreateBkgd, 4, 0, 1, 2);
  chk2ndDeriv = new QCheckBox("2nd deriv line", widths);
  chk2ndDeriv->setObjectName("chk2ndDeriv");
  chk2ndDeriv->setStatusTip("Draw -10 x the smoothed second derivative with the baseline");
  connect(chk2ndDeriv, &QCheckBox::toggled, this, [this](bool on) { services_.ShowSecondDerivative(on); });
  widthGrid->addWidget(chk2ndDeriv, 5, 0, 1, 2);
  layout->addWidget(widths);

  auto* decoder = new QGroupBox("Event Decoder", this);
  auto* decoderLayout = new QHBoxLayout(decoder);
  // One row per analyser slot (core::kSlotCount) and one column per entry of kDecoderColumns.
  grdDecoder = new QTableWidget(core::kSlotCount, static_cast<int>(std::size(kDecoderColumns)), decoder);
  grdDecoder->setObjectName("grdDecoder");
  grdDecoder->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int c = 0; c < grdDecoder->columnCount(); ++c)
    grdDecoder->setHorizontalHeaderItem(c, new QTableWidgetItem(kDecoderColumns[c]));
  for (int r = 0; r < core::kSlotCount; ++r) {
    grdDecoder->setVerticalHeaderItem(r, new QTableWidgetItem(QString("MCA #%1").arg(r + 1)));
    for (int c = 0; c < grdDecoder->columnCount(); ++c)
      grdDecoder->setItem(r, c, new QTableWidgetItem());
  }
  grdDecoder->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  grdDecoder->verticalHeader()->setDefaultSectionSize(grdDecoder->fontMetrics().height() + 6);
  // The table is exactly as high as its header, kSlotCount rows and its frame, plus 2 pixels, so
  // all rows fit without scrolling.
  grdDecoder->setFixedHeight(grdDecoder->horizontalHeader()->sizeHint().height() +
                             core::kSlotCount * grdDecoder->verticalHeader()->defaultSectionSize() +
                             2 * grdDecoder->frameWidth() + 2);
  decoderLayout->addWidget(grdDecoder);
  layout->addWidget(decoder, 1);
  // As high as its contents: the spectra keep the rest of the window.
  for (auto* box : {alarms, widths, decoder})
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  layout->setAlignment(Qt::AlignTop);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  // The fields take their first values from the settings already held by the workstation passed in
  // the services.
  LoadSettings();
}

void TDeveloperPanel::LoadSettings() {
  const auto& v = services_.Ws.Settings.Values;
  // QSignalBlocker stops valueChanged while the fields are set, so the lambdas bound in the
  // constructor do not write the same values back into the settings. The blockers are released at
  // the end of the function.
  const QSignalBlocker a(intedtSmooth), b(intedtMinWidth), c(intedtMaxWidth);
  intedtSmooth->setValue(v.Smooth);
  intedtMinWidth->setValue(v.MinWidth);
  intedtMaxWidth->setValue(v.MaxWidth);
}

void TDeveloperPanel::Show(const TMainViewState& state) {
  for (std::size_t i = 0; i < btnAlarm.size(); ++i) {
    // A negative entry means no known state, so neither of the output's buttons is bold; 1 means
    // on, any other value off. For example, AlarmOutputs[0] == 1 bolds button 0 ("Alarm0 On"), and
    // AlarmOutputs[0] == 0 bolds button 1 ("Alarm0 Off").
    const int current = state.AlarmOutputs[i / 2];
    const bool isCurrent = current >= 0 && (current == 1) == (i % 2 == 0);
    QFont font = btnAlarm[i]->font();
    if (font.bold() != isCurrent) {
      font.setBold(isCurrent);
      btnAlarm[i]->setFont(font);
    }
  }
  if (!isVisible())
    return; // the table is filled only while it can be seen
  for (int r = 0; r < core::kSlotCount; ++r) {
    // Slots are numbered from 1 and table rows from 0.
    const auto& slot = services_.Ws.Slot(r + 1);
    const long long values[] = {static_cast<long long>(slot.EventsTotal), static_cast<long long>(slot.PulsesTotal),
                                static_cast<long long>(slot.WeightedTotal), static_cast<long long>(slot.ErrorCount),
                                static_cast<long long>(slot.RxBuffer.size())};
    for (int c = 0; c < grdDecoder->columnCount(); ++c)
      grdDecoder->item(r, c)->setText(state.SlotOpen[static_cast<std::size_t>(r)] ? QString::number(values[c])
                                                                                   : QString());
  }
}

} // namespace zelk::workstation::ui
