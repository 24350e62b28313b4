// The main window's part of gain stabilisation and fine tuning: the menu entries, the "Fine" tool button,
// the setup, fine tuning and debug windows, and the target channel marked on the main display. Each forwards
// to the controller and shows what it gives back.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include "core/ui/spectrum_chart.h"
#include "device/ui/hardware_panel.h"
#include "monitor/ui/stabilisation_windows.h"
#include "workstation/ui/main_window.h"

namespace zelk::workstation::ui {

namespace {
QMenu* MenuTitled(QMenuBar* bar, const QString& title) {
  for (QAction* a : bar->actions())
    if (a->menu() && a->text() == title)
      return a->menu();
  return bar->addMenu(title);
}
} // namespace

void TfrmZELKMCA::BuildStabilisationMenu() {
  // The setup window's only callback switches whether the controller reports a stabilisation
  // target marker.
  frmGainStabSetup = new monitor::ui::TfrmGainStabSetup([this](bool on) { ctl_.SetShowStabTarget(on); }, this);
  monitor::ui::TfrmFineTune::Services tune;
  tune.SelectNuclide = [this](const std::string& n) { ctl_.SelectFineTuneNuclide(n); };
  tune.SelectLine = [this](const std::string& l) { ctl_.SelectFineTuneLine(l); };
  tune.FineTune = [this] { ctl_.FineTune(); };
  tune.Cancel = [this] { ctl_.CancelFineTuning(); };
  tune.Closed = [this] { ctl_.CloseFineTuning(); };
  frmFineTune = new monitor::ui::TfrmFineTune(std::move(tune), this);
  // Closing the debug window tells the controller it is hidden, so the menu check follows on the
  // next StabilisationChanged.
  frmStabDebug = new monitor::ui::TfrmStabDebug([this] { ctl_.SetStabDebugShown(false); }, this);

  // MenuTitled matches the caption exactly, ampersand included, so these entries join the existing
  // Calibrate menu instead of a second one.
  QMenu* menu = MenuTitled(menuBar(), "&Calibrate");
  menu->addSeparator();
  mnuFineTune = menu->addAction("Fine Tune...", this, [this] { FineTuneClick(); });
  mnuFineTune->setStatusTip("Step the fine gain until a check source's line sits where the energy calibration puts it");
  menu->addAction("Auto Background Gain Stablization Setup...", this, [this] { GainStabSetupClick(); })
      ->setStatusTip("The channel a background peak is kept on while acquiring, and how it is checked");
  mnuAutoStab = menu->addAction("Apply Auto Background Gain Stabilization");
  mnuAutoStab->setCheckable(true);
  // The checked state is ignored here: the controller toggles its own setting, and
  // StabilisationChanged sets the check back from it.
  connect(mnuAutoStab, &QAction::triggered, this, [this] { ctl_.ToggleAutoStab(); });
  mnuStabDebug = menu->addAction("Show auto gain stabilization messages (debug)");
  mnuStabDebug->setCheckable(true);
  connect(mnuStabDebug, &QAction::triggered, this, [this](bool on) { ctl_.SetStabDebugShown(on); });

  btnFine = new QPushButton("Fine", this);
  btnFine->setObjectName("btnFine");
  btnFine->setStatusTip("Fine tune the gain with a check source");
  connect(btnFine, &QPushButton::clicked, this, [this] { FineTuneClick(); });
  // Runs last because it reads every widget created above.
  StabilisationChanged();
}

void TfrmZELKMCA::GainStabSetupClick() {
  // Empty on Cancel; the second argument says whether a target marker is shown now.
  const auto edited = frmGainStabSetup->Edit(ctl_.GainStabSettings(), ctl_.StabTargetMarker().has_value());
  if (!edited)
    return;
  // Even after a refused store the window refreshes, so it shows what the controller kept.
  if (const Status stored = ctl_.SetGainStabSettings(*edited); !stored)
    platform_.Prompts.Message(stored.Message, platform::PromptIcon::Warning);
  StabilisationChanged();
}

void TfrmZELKMCA::FineTuneClick() {
  if (ctl_.OpenFineTuning())
    ViewButtonClick(kViewHardware); // the hardware panel shows the fine gain as it moves
}

void TfrmZELKMCA::StabilisationChanged() {
  // Until BuildStabilisationMenu has run, the windows and actions are null and nothing is updated.
  if (!frmFineTune)
    return;
  mnuAutoStab->setChecked(ctl_.GainStabSettings().AutoStab);
  const bool online = !ws_.Offline();
  mnuFineTune->setEnabled(online);
  btnFine->setEnabled(online);

  const auto& w = ctl_.FineTuneWindow();
  // Each call refreshes the window's contents; show() runs only when it is hidden.
  if (w.Shown) {
    frmFineTune->Show({w.Nuclides, w.Lines, w.Nuclide, w.Line, w.Label, w.FineTuneEnabled});
    if (!frmFineTune->isVisible())
      frmFineTune->show();
  } else if (frmFineTune->isVisible()) {
    frmFineTune->HideFromLogic();
    for (auto* chart : charts)
      if (chart)
        chart->UndoZoom(); // the display returns to full scale
  }

  mnuStabDebug->setChecked(ctl_.StabDebugShown());
  if (ctl_.StabDebugShown()) {
    frmStabDebug->Show(ctl_.StabDebugLog());
    if (!frmStabDebug->isVisible())
      frmStabDebug->show();
  } else if (frmStabDebug->isVisible()) {
    frmStabDebug->hide();
  }

  // Only the main display carries the target marker.
  if (charts[0]) {
    std::vector<TSpectrumChart::TLineMarker> bars;
    if (const auto target = ctl_.StabTargetMarker()) {
      const auto& counts = ws_.Slot(1).Spectrum.Counts;
      // The bar spans the tallest channel of slot 1, at least 1: a peak of 350 counts gives a bar
      // 350 high, and an all-zero spectrum gives 1.
      const double top = std::max(1.0, *std::max_element(counts.begin(), counts.end()));
      bars.push_back({static_cast<double>(*target), top, "Stabilization target"});
    }
    // With no target the empty list clears any bar drawn before.
    charts[0]->SetBars("Stabilization target", bars, QColor(255, 160, 0));
  }
}

void TfrmZELKMCA::ShowPendingFineGain(int slot, int position) {
  // Only slot 1 feeds the hardware panel; positions for other slots are dropped.
  if (slot == 1 && pnlHardware)
    pnlHardware->intedtFineGain->setValue(position); // "Set Fine" becomes pending
}

} // namespace zelk::workstation::ui
