/*
 * Shows and edits the calibration points and the fit order, and hands every decision to the
 * services. Each point has a radio button, an energy field and a channel spin. Selecting a point
 * highlights it in yellow and moves the spectrum marker to its channel. filling_ is set while the
 * code itself fills widgets, so those changes are not taken as user edits. A successful
 * calibration shows the stored points, turns Cancel into Close and disables the calibrate button
 * until the next edit; the Cancel button and the close box or Esc leave by separate paths.
 */
#include "analysis/ui/energy_calibration_window.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zelk::analysis::ui {

namespace {

// A point's channel: 0 shows empty; the step buttons hold it within 1 .. 4095 (typing allows 0 .. 4096).
class TChannelSpin final : public QSpinBox {
public:
  // The range is 0 .. 4096 with 0 as the minimum, so the special value text shows a blank for an
  // unset point.
  explicit TChannelSpin(QWidget* parent) : QSpinBox(parent) {
    setRange(0, 4096);
    setSpecialValueText(" ");
  }
  // Steps stop at 1 and 4095: from 0 one step up gives 1, from 4096 one step down gives 4095, and
  // neither button can reach 0 or 4096.
  void stepBy(int steps) override {
    const int next = value() + steps;
    if (steps > 0 && value() < 4095)
      setValue(std::min(next, 4095));
    else if (steps < 0 && value() > 1)
      setValue(std::max(next, 1));
  }

protected:
  // Greys out each arrow in exactly the cases where stepBy would ignore it.
  StepEnabled stepEnabled() const override {
    StepEnabled enabled = StepNone;
    if (value() < 4095)
      enabled |= StepUpEnabled;
    if (value() > 1)
      enabled |= StepDownEnabled;
    return enabled;
  }
};

} // namespace

TfrmEnergyCalibration::TfrmEnergyCalibration(Services services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName("frmEnergyCalibration");
  setWindowTitle("Energy Calibration");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  grid->addWidget(new QLabel("Point", this), 0, 0);
  grid->addWidget(new QLabel("Energy (keV)", this), 0, 1);
  grid->addWidget(new QLabel("Channel", this), 0, 2);
  auto* group = new QButtonGroup(this);
  for (int k = 0; k < core::kMaxCalibrationPoints; ++k) {
    const auto i = static_cast<std::size_t>(k);
    rdoSlot[i] = new QRadioButton(QString::number(k + 1), this);
    group->addButton(rdoSlot[i], k);
    edtEnergy[i] = new QLineEdit(this);
    edtEnergy[i]->setObjectName(QString("edtEnergy%1").arg(k + 1));
    // Uses the C locale so the decimal separator is always '.', whatever the system locale;
    // accepts energies 0 .. 10000 with up to 6 decimals.
    auto* validator = new QDoubleValidator(0, 10000, 6, edtEnergy[i]);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    edtEnergy[i]->setValidator(validator);
    spnChannel[i] = new TChannelSpin(this);
    spnChannel[i]->setObjectName(QString("spnChannel%1").arg(k + 1));
    grid->addWidget(rdoSlot[i], k + 1, 0);
    grid->addWidget(edtEnergy[i], k + 1, 1);
    grid->addWidget(spnChannel[i], k + 1, 2);
    connect(rdoSlot[i], &QRadioButton::clicked, this, [this, k] { SelectSlot(k); });
    // textEdited fires only on typing, but valueChanged also fires on setValue, which is why
    // ShowPoints sets filling_.
    connect(edtEnergy[i], &QLineEdit::textEdited, this, [this, k] { Edited(k); });
    connect(spnChannel[i], &QSpinBox::valueChanged, this, [this, k] { Edited(k); });
    edtEnergy[i]->installEventFilter(this);
    spnChannel[i]->installEventFilter(this);
  }
  layout->addLayout(grid);

  auto* order = new QHBoxLayout();
  rdoLinear = new QRadioButton("Use Linear Fit", this);
  rdoQuadratic = new QRadioButton("Use Quadratic", this);
  order->addWidget(rdoLinear);
  order->addWidget(rdoQuadratic);
  layout->addLayout(order);
  // Clicking a fit order tells the workstation at once and allows a new calibration; the click is
  // ignored while Start is setting the radio.
  const auto orderChosen = [this](bool quadratic) {
    if (filling_)
      return;
    services_.SetFitOrder(quadratic);
    btnCalibrate->setEnabled(true);
  };
  connect(rdoLinear, &QRadioButton::clicked, this, [orderChosen] { orderChosen(false); });
  connect(rdoQuadratic, &QRadioButton::clicked, this, [orderChosen] { orderChosen(true); });

  auto* buttons = new QHBoxLayout();
  btnCalibrate = new QPushButton("E&nrgy Cal!", this);
  btnCalibrate->setObjectName("btnEnergyCal");
  btnShowFit = new QPushButton("Show Fit...", this);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  for (auto* b : {btnCalibrate, btnShowFit, btnCancel}) {
    // Not auto-default, so Return in a field does not press any of these buttons.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  connect(btnCalibrate, &QPushButton::clicked, this, &TfrmEnergyCalibration::Calibrate);
  connect(btnShowFit, &QPushButton::clicked, this, [this] { services_.ShowFit(); });
  connect(btnCancel, &QPushButton::clicked, this, &TfrmEnergyCalibration::Finish);
}

void TfrmEnergyCalibration::Start(const TCalibrationSlots& points, bool quadratic, bool calibrateAtOnce) {
  filling_ = true;
  (quadratic ? rdoQuadratic : rdoLinear)->setChecked(true);
  filling_ = false;
  ShowPoints(points);
  btnCancel->setText("&Cancel");
  btnCalibrate->setEnabled(true);
  // Selecting point 1 also moves the marker to its channel.
  SelectSlot(0);
  if (calibrateAtOnce)
    Calibrate();
}

void TfrmEnergyCalibration::ShowPoints(const TCalibrationSlots& points) {
  filling_ = true;
  for (std::size_t k = 0; k < points.size(); ++k) {
    edtEnergy[k]->setText(QString::fromStdString(points[k].Energy));
    bool ok = false;
    // A channel that is empty or not an integer is shown as the blank 0.
    const int channel = QString::fromStdString(points[k].Channel).toInt(&ok);
    spnChannel[k]->setValue(ok ? channel : 0);
  }
  filling_ = false;
}

TCalibrationSlots TfrmEnergyCalibration::Shown() const {
  TCalibrationSlots points;
  for (std::size_t k = 0; k < points.size(); ++k) {
    points[k].Energy = edtEnergy[k]->text().trimmed().toStdString();
    const int channel = spnChannel[k]->value();
    // Channel 0 goes back as an empty string, so a blank point stays blank on the way out.
    points[k].Channel = channel > 0 ? std::to_string(channel) : std::string();
  }
  return points;
}

void TfrmEnergyCalibration::SelectSlot(int index) {
  selected_ = std::clamp(index, 0, core::kMaxCalibrationPoints - 1);
  for (int k = 0; k < core::kMaxCalibrationPoints; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const QString style = k == selected_ ? "background: yellow;" : "";
    edtEnergy[i]->setStyleSheet(style);
    spnChannel[i]->setStyleSheet(style);
  }
  rdoSlot[static_cast<std::size_t>(selected_)]->setChecked(true);
  services_.ShowMarker(spnChannel[static_cast<std::size_t>(selected_)]->value());
}

void TfrmEnergyCalibration::SetSelectedChannel(int channel) {
  // setValue emits valueChanged only when the value changes; the explicit Edited covers a double
  // click on the channel already shown.
  spnChannel[static_cast<std::size_t>(selected_)]->setValue(std::clamp(channel, 0, 4096));
  Edited(selected_);
}

void TfrmEnergyCalibration::Edited(int index) {
  if (filling_)
    return;
  // Re-enables the button that a successful calibration disabled.
  btnCalibrate->setEnabled(true);
  SelectSlot(index);
}

void TfrmEnergyCalibration::Calibrate() {
  auto stored = services_.Calibrate(Shown(), rdoQuadratic->isChecked());
  if (!stored)
    return; // the workstation said why; the points stay as entered
  // Shows the points as stored, then reselects the current point so the marker follows its
  // channel.
  ShowPoints(stored.Value());
  btnCancel->setText("&Close");
  btnCalibrate->setEnabled(false);
  SelectSlot(selected_);
}

void TfrmEnergyCalibration::Finish() {
  // hide() sends no close event, so this path never asks CloseBox.
  services_.ShowMarker(0);
  services_.End(Shown());
  hide();
}

void TfrmEnergyCalibration::closeEvent(QCloseEvent* event) {
  // A window that is already hidden closes without asking.
  if (!isVisible()) {
    event->accept();
    return;
  }
  // When CloseBox returns false, the window stays open with its points as they are.
  if (!services_.CloseBox(Shown())) {
    event->ignore();
    return;
  }
  services_.ShowMarker(0);
  event->accept();
}

bool TfrmEnergyCalibration::eventFilter(QObject* watched, QEvent* event) {
  // Focus entering either field of a point selects that point; the event is then passed on
  // unchanged.
  if (event->type() == QEvent::FocusIn) {
    for (int k = 0; k < core::kMaxCalibrationPoints; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (watched == edtEnergy[i] || watched == spnChannel[i])
        SelectSlot(k);
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmEnergyCalibration::reject() {
  // Esc goes through close() and so through CloseBox; closeEvent does not call
  // QDialog::closeEvent, so this does not recurse.
  close();
}

} // namespace zelk::analysis::ui
