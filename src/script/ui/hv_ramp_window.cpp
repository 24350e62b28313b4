/*
 * Counts an announced HV change down in a modal dialog and then closes it. The constructor lays
 * out the plan's message, a progress bar spanning the plan's seconds and a time line, then starts
 * a timer that repeats every tickMs_. Each tick moves the bar one step and rewrites the time line.
 * When the count reaches the plan's duration, the timer stops, "COMPLETE!" shows one tick later,
 * and the dialog accepts one tick after that. Cancel stops the count at once, keeps whatever HV
 * the callback reads back, and accepts.
 */
#include "script/ui/hv_ramp_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "files/number_format.h"

namespace zelk::script::ui {

TfrmHvRamp::TfrmHvRamp(const THvRampPlan& plan, bool showCancel, std::function<std::optional<double>()> readBackHv,
                       QWidget* parent, int tickMs)
    : QDialog(parent), plan_(plan), readBackHv_(std::move(readBackHv)), tickMs_(tickMs) {
  setWindowTitle("High Voltage Ramp");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  lblMessage = new QLabel(QString::fromStdString(plan.Message), this);
  lblMessage->setWordWrap(true);
  lblMessage->setMinimumWidth(380);
  prgRamp = new QProgressBar(this);
  // The maximum is at least 1 so that a zero-second plan still has a range: with DurationSec 0 the
  // range is 0..1, and the first tick fills the bar and ends the count.
  prgRamp->setRange(0, std::max(plan.DurationSec, 1));
  prgRamp->setValue(0);
  lblTime = new QLabel(QString::fromStdString(RampTimeLine(plan.DurationSec, 0)), this);
  lblTime->setAlignment(Qt::AlignCenter);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setVisible(showCancel);
  layout->addWidget(lblMessage);
  layout->addWidget(prgRamp);
  layout->addWidget(lblTime);
  layout->addWidget(btnCancel, 0, Qt::AlignCenter);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmHvRamp::btnCancelClick);
  Timer1 = new QTimer(this);
  Timer1->setInterval(tickMs_);
  connect(Timer1, &QTimer::timeout, this, &TfrmHvRamp::Timer1Timer);
  Timer1->start();
}

int TfrmHvRamp::Progress() const { return prgRamp->value(); }

QString TfrmHvRamp::TimeLine() const { return lblTime->text(); }

void TfrmHvRamp::Timer1Timer() {
  const int progress = prgRamp->value() + 1;
  prgRamp->setValue(std::min(progress, prgRamp->maximum()));
  lblTime->setText(QString::fromStdString(RampTimeLine(plan_.DurationSec, progress)));
  if (progress < plan_.DurationSec)
    return;
  Timer1->stop();
  QTimer::singleShot(tickMs_, this, [this] {
    lblTime->setText("COMPLETE!");
    QCoreApplication::processEvents();
    QTimer::singleShot(tickMs_, this, [this] { accept(); });
  });
}

void TfrmHvRamp::reject() {
  // Esc and the close box: the window only informs and closes itself; where Cancel is offered, they cancel.
  if (!btnCancel->isHidden() && btnCancel->isEnabled())
    btnCancelClick();
}

void TfrmHvRamp::btnCancelClick() {
  Timer1->stop();
  // Disabling the button makes reject ignore a later Esc or close box, so a Cancel is handled only
  // once.
  btnCancel->setEnabled(false);
  if (readBackHv_) {
    // ReadBackText stays empty when there is no callback or the callback returns nothing.
    if (const auto hv = readBackHv_()) readBackText_ = QString::fromStdString(files::FormatFixed(*hv, 1));
  }
  accept();
}

}  // namespace zelk::script::ui
