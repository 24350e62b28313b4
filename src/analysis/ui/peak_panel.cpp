/*
 * Builds the "Peak-Based" view and carries settings between its controls and the workstation
 * through the services. LoadSettings copies services_.Settings() into the fields, and
 * SettingsEdited reads the fields back over a fresh copy of those settings and hands it to
 * SetSettings; filling_ is raised while the panel writes its own controls so the signals this
 * fires are not forwarded. ShowPeaks fills the peak table and the selected peak's fields from what
 * it is passed, and EnableEditing then switches the channel step buttons kept in editControls_.
 * Searching, clearing, ROI making and peak edits are forwarded to the services.
 */
#include "analysis/ui/peak_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "files/number_format.h"

namespace zelk::analysis::ui {

// The step grows with the value: 0.01 below 0.1, 0.1 up to 1, then 1. Each bound belongs to the
// range being left, so stepping up from 0.1 uses 0.1 (to 0.2) while stepping down uses 0.01 (to
// 0.09); likewise from 1, up goes to 2 and down to 0.9.
double SensitivityStep(double value, bool up) {
  if (up ? value < 0.1 : value <= 0.1)
    return 0.01;
  if (up ? value >= 1 : value > 1)
    return 1;
  return 0.1;
}

// The same rule with two grades: 1 steps up to 2 but down to 0.9, and 0.5 steps to 0.6 or 0.4.
double SignificanceStep(double value, bool up) {
  return (up ? value >= 1 : value > 1) ? 1 : 0.1;
}

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Number(double value) { return Q(files::FormatGeneral(value, 6)); }
// Trims and parses; text that does not parse, or parses to an infinity or NaN, yields the
// fallback, e.g. "abc" with fallback 2 gives 2.
double Read(const QLineEdit* field, double fallback) {
  bool ok = false;
  const double value = field->text().trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? value : fallback;
}
// Rounded to the step's grid so that repeated steps stay on 0.01, 0.1 or 1.
// A caption whose mnemonic moves the focus to its field.
QLabel* Buddy(const char* caption, QWidget* field, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(field);
  return label;
}
// Rounds to a thousandth of the step, which removes the floating-point remainder of an addition
// without snapping to the grid: 0.3 plus 0.1 comes back as 0.4, but 0.123 stepped by 0.1 gives
// 0.223.
double Stepped(double value, double step) { return std::round(value / step * 1000) / 1000 * step; }

} // namespace

TPeakPanel::TPeakPanel(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
  setObjectName("pnlPeakBased");
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);

  // Search settings.
  auto* search = new QGroupBox("Peak Search", this);
  auto* grid = new QGridLayout(search);
  const auto field = [&](const char* name, const char* tip) {
    auto* edit = new QLineEdit(search);
    edit->setObjectName(name);
    edit->setStatusTip(tip);
    edit->setMaximumWidth(70);
    // The validator only shapes typing; SettingsEdited applies its own limits to what it reads.
    edit->setValidator(new QDoubleValidator(0, 1000, 6, edit));
    return edit;
  };
  const auto stepButton = [&](const char* name, const char* caption, const char* tip) {
    auto* button = new QPushButton(caption, search);
    button->setObjectName(name);
    button->setStatusTip(tip);
    button->setMaximumWidth(24);
    return button;
  };
  grid->addWidget(new QLabel("Sensitivity", search), 0, 0);
  fltedtSensitivity = field("fltedtSensitivity", "How deep a second-derivative minimum must be to count as a peak; "
                                                 "Enter searches");
  grid->addWidget(fltedtSensitivity, 0, 1);
  btnSensitivityDown = stepButton("btnSensitivityDown", "-", "Lower the sensitivity threshold: finds more peaks");
  btnSensitivityUp = stepButton("btnSensitivityUp", "+", "Raise the sensitivity threshold: finds fewer peaks");
  grid->addWidget(btnSensitivityDown, 0, 2);
  grid->addWidget(btnSensitivityUp, 0, 3);
  grid->addWidget(new QLabel("Significance", search), 1, 0);
  fltedtMinSignificance = field("fltedtMinSignificance", "The least significance a peak must reach; 0 keeps every peak");
  grid->addWidget(fltedtMinSignificance, 1, 1);
  btnSignificanceDown = stepButton("btnSignificanceDown", "-", "Lower the least significance");
  btnSignificanceUp = stepButton("btnSignificanceUp", "+", "Raise the least significance");
  grid->addWidget(btnSignificanceDown, 1, 2);
  grid->addWidget(btnSignificanceUp, 1, 3);
  grid->addWidget(new QLabel("Low Cutoff Chn", search), 2, 0);
  intLowCutoff = new QSpinBox(search);
  intLowCutoff->setObjectName("intLowCutoff");
  // A stored cutoff outside 0 to 4095 is clamped by the spin box when LoadSettings sets it.
  intLowCutoff->setRange(0, 4095);
  intLowCutoff->setStatusTip("Peaks below this channel are dropped");
  grid->addWidget(intLowCutoff, 2, 1);
  chkG = new QCheckBox("Width from shape cal", search);
  chkG->setObjectName("chkG");
  chkG->setStatusTip("Take the peak width from the shape calibration when it is valid");
  grid->addWidget(chkG, 3, 0, 1, 4);
  btnFindPeaks = new QPushButton("Find &Peaks", search);
  btnFindPeaks->setObjectName("btnFindPeaks");
  btnFindPeaks->setStatusTip("Search the spectrum of MCA #1 for peaks and identify them from the library");
  btnClearPeaks = new QPushButton("C&lear Peaks", search);
  btnClearPeaks->setObjectName("btnClearPeaks");
  btnClearPeaks->setStatusTip("Remove the found peaks");
  btnMakeRoi = new QPushButton("&Make ROI", search);
  btnMakeRoi->setObjectName("btnMakeRoi");
  btnMakeRoi->setStatusTip("Make a new ROI set with one ROI per found peak");
  grid->addWidget(btnFindPeaks, 4, 0, 1, 2);
  grid->addWidget(btnClearPeaks, 4, 2, 1, 2);
  grid->addWidget(btnMakeRoi, 5, 0, 1, 2);
  btnReport = new QPushButton("&Report...", search);
  btnReport->setObjectName("btnPeakReport");
  btnReport->setStatusTip("The peak-based identification and activity report of the found peaks");
  grid->addWidget(btnReport, 5, 2, 1, 2);
  chkQualitative = new QCheckBox("Qualitative ID Only", search);
  chkQualitative->setObjectName("chkQualitative");
  chkQualitative->setStatusTip("The peak report names the nuclides without efficiencies and activities");
  grid->addWidget(chkQualitative, 6, 0, 1, 4);
  outer->addWidget(search);

  // Identification window.
  auto* id = new QGroupBox("Identify within", this);
  auto* idGrid = new QGridLayout(id);
  rdoKeV = new QRadioButton(QString::fromUtf8("\u00B1 keV of centroid"), id);
  rdoKeV->setObjectName("rdoKeV");
  rdoPercent = new QRadioButton(QString::fromUtf8("\u00B1 % of centroid"), id);
  rdoPercent->setObjectName("rdoPercent");
  rdoArea = new QRadioButton("within a&rea", id);
  rdoArea->setObjectName("rdoArea");
  rdoFwhm = new QRadioButton("within FW&HM *", id);
  rdoFwhm->setObjectName("rdoFwhm");
  // The group makes the four radio buttons exclusive, so the checked one can stand for the
  // identification mode.
  auto* group = new QButtonGroup(id);
  for (auto* r : {rdoKeV, rdoPercent, rdoArea, rdoFwhm})
    group->addButton(r);
  fltedtkeVSpread = new QLineEdit(id);
  fltedtkeVSpread->setObjectName("fltedtkeVSpread");
  fltedtkeVSpread->setValidator(new QDoubleValidator(0, 10000, 4, fltedtkeVSpread));
  fltedtPercentSpread = new QLineEdit(id);
  fltedtPercentSpread->setObjectName("fltedtPercentSpread");
  fltedtPercentSpread->setValidator(new QDoubleValidator(0, 100, 4, fltedtPercentSpread));
  fltFWHMMult = new QLineEdit(id);
  fltFWHMMult->setObjectName("fltFWHMMult");
  fltFWHMMult->setValidator(new QDoubleValidator(0.01, 5, 3, fltFWHMMult));
  for (auto* e : {fltedtkeVSpread, fltedtPercentSpread, fltFWHMMult})
    e->setMaximumWidth(60);
  idGrid->addWidget(rdoKeV, 0, 0);
  idGrid->addWidget(fltedtkeVSpread, 0, 1);
  idGrid->addWidget(rdoPercent, 1, 0);
  idGrid->addWidget(fltedtPercentSpread, 1, 1);
  idGrid->addWidget(rdoArea, 2, 0);
  idGrid->addWidget(rdoFwhm, 3, 0);
  idGrid->addWidget(fltFWHMMult, 3, 1);
  rdoKeV->setStatusTip("A library line matches a peak within this many keV of its centroid");
  rdoPercent->setStatusTip("A library line matches a peak within this percentage of its centroid energy");
  rdoArea->setStatusTip("A library line matches a peak between its edges");
  rdoFwhm->setStatusTip("A library line matches a peak within this multiple of its FWHM");
  outer->addWidget(id);

  // Display and editing.
  auto* edit = new QGroupBox("Peaks", this);
  auto* editGrid = new QGridLayout(edit);
  chkShowLabels = new QCheckBox("Show Peak Labels", edit);
  chkShowLabels->setObjectName("chkShowPeakLabels");
  chkShowLabels->setChecked(true);
  chkShowGaussFit = new QCheckBox("Show Gauss Fit", edit);
  chkShowGaussFit->setObjectName("chkShowGaussFit");
  chkShowExpanded = new QCheckBox("Show Expanded", edit);
  chkShowExpanded->setObjectName("chkShowExpanded");
  trkExpansion = new QSlider(Qt::Horizontal, edit);
  trkExpansion->setObjectName("trkExpansion");
  // Positions 1 to 50 are hundredths of the exponent, so the 50 set here means 0.5 until
  // LoadSettings replaces it.
  trkExpansion->setRange(1, 50);
  trkExpansion->setValue(50);
  trkExpansion->setStatusTip("The exponent of the channel weighting of the expanded spectrum (0.01 to 0.5)");
  editGrid->addWidget(chkShowLabels, 0, 0);
  editGrid->addWidget(chkShowGaussFit, 0, 1);
  editGrid->addWidget(chkShowExpanded, 0, 2);
  chkSmoothBkgd = new QCheckBox("Smooth Bkgd", edit);
  chkSmoothBkgd->setObjectName("chkSmoothBkgd");
  chkSmoothBkgd->setStatusTip("Subtract the background's running mean instead of its channel counts");
  // Set before its toggled signal is connected, so this first state is not sent back.
  chkSmoothBkgd->setChecked(services_.SmoothBackground);
  editGrid->addWidget(chkSmoothBkgd, 0, 4);
  editGrid->addWidget(trkExpansion, 0, 3);
  chkAllowEdit = new QCheckBox("&Allow Edit", edit);
  chkAllowEdit->setObjectName("chkAllowEdit");
  chkDoubleClickAdds = new QCheckBox("&Double Click Adds Peak", edit);
  chkDoubleClickAdds->setObjectName("chkDoubleClickAdds");
  editGrid->addWidget(chkAllowEdit, 1, 0);
  editGrid->addWidget(chkDoubleClickAdds, 1, 1, 1, 2);
  lblSelectedPeak = new QLabel("Selected Peak: -", edit);
  lblSelectedPeak->setObjectName("lblSelectedPeak");
  editGrid->addWidget(lblSelectedPeak, 2, 0);
  // The lambda reduces any delta to its sign before asking for the previous or next peak.
  editGrid->addWidget(StepButtons([this](int d) { services_.SelectPeak(d > 0 ? 1 : -1); }, "select"), 2, 1);
  btnKillPeak = new QPushButton("&Kill Peak", edit);
  btnKillPeak->setObjectName("btnKillPeak");
  btnKillPeak->setStatusTip("Delete the selected peak");
  editGrid->addWidget(btnKillPeak, 2, 2);
  // These fields are written only by ShowPeaks; the operator moves a peak through the step buttons
  // beside them.
  const auto readOnly = [&](const char* name) {
    auto* e = new QLineEdit(edit);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setMaximumWidth(80);
    return e;
  };
  edtCentroid = readOnly("edtCentroid");
  edtLeftEdge = readOnly("edtLeftEdge");
  edtRightEdge = readOnly("edtRightEdge");
  editGrid->addWidget(Buddy("Ce&ntroid (keV)", edtCentroid, edit), 3, 0);
  editGrid->addWidget(edtCentroid, 3, 1);
  editGrid->addWidget(StepButtons([this](int d) { services_.MoveCentroid(d); }, "the centroid"), 3, 2);
  editGrid->addWidget(Buddy("L&eft Edge (keV)", edtLeftEdge, edit), 4, 0);
  editGrid->addWidget(edtLeftEdge, 4, 1);
  editGrid->addWidget(StepButtons([this](int d) { services_.MoveEdge(TPeakEdge::Left, d); }, "the left edge"), 4, 2);
  editGrid->addWidget(Buddy("Ri&ght Edge (keV)", edtRightEdge, edit), 5, 0);
  editGrid->addWidget(edtRightEdge, 5, 1);
  editGrid->addWidget(StepButtons([this](int d) { services_.MoveEdge(TPeakEdge::Right, d); }, "the right edge"), 5, 2);
  outer->addWidget(edit);

  // Five columns, matching the cells ShowPeaks writes; whole rows are selected and nothing is
  // editable.
  tblPeaks = new QTableWidget(0, 5, this);
  tblPeaks->setObjectName("tblPeaks");
  tblPeaks->setHorizontalHeaderLabels({"keV", "Isotope", "Net cpm", "FWHM %", "Sig"});
  tblPeaks->verticalHeader()->setDefaultSectionSize(18);
  tblPeaks->horizontalHeader()->setStretchLastSection(true);
  tblPeaks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblPeaks->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblPeaks->setMinimumWidth(320);
  tblPeaks->setMaximumHeight(190);
  outer->addWidget(tblPeaks, 1);

  // Forwarding.
  connect(btnFindPeaks, &QPushButton::clicked, this, [this] {
    // Committing first makes a value typed but not yet confirmed count in the search.
    SettingsEdited();
    services_.FindPeaks();
  });
  // Enter in the sensitivity field commits and searches in one step.
  connect(fltedtSensitivity, &QLineEdit::returnPressed, this, [this] {
    SettingsEdited();
    services_.FindPeaks();
  });
  connect(btnClearPeaks, &QPushButton::clicked, this, [this] { services_.ClearPeaks(); });
  connect(btnMakeRoi, &QPushButton::clicked, this, [this] { services_.MakeRois(); });
  // Report may be left empty, in which case the button does nothing.
  connect(btnReport, &QPushButton::clicked, this, [this] {
    if (services_.Report)
      services_.Report();
  });
  connect(chkSmoothBkgd, &QCheckBox::toggled, this, [this](bool on) {
    if (services_.SetSmoothBackground)
      services_.SetSmoothBackground(on);
  });
  connect(chkQualitative, &QCheckBox::toggled, this, [this](bool on) {
    if (services_.SetQualitativeOnly)
      services_.SetQualitativeOnly(on);
  });
  connect(btnKillPeak, &QPushButton::clicked, this, [this] { services_.KillPeak(); });
  // Shared by the four +/- buttons: reads the field (unreadable text counts as 0), picks the step
  // for that value and direction, rounds, limits, writes it back and commits. Example: sensitivity
  // 0.02 down steps 0.01 to 0.01; down again gives 0, clamped to 0.001; up from there steps 0.01
  // to 0.011.
  const auto stepField = [this](QLineEdit* target, bool up, bool sensitivity) {
    const double value = Read(target, 0);
    const double step = sensitivity ? SensitivityStep(value, up) : SignificanceStep(value, up);
    double next = Stepped(value + (up ? step : -step), step);
    // The same limits SettingsEdited applies, so the shown value is the one stored.
    next = sensitivity ? std::clamp(next, 0.001, 1000.0) : std::max(next, 0.0);
    target->setText(Number(next));
    SettingsEdited();
  };
  connect(btnSensitivityUp, &QPushButton::clicked, this, [this, stepField] { stepField(fltedtSensitivity, true, true); });
  connect(btnSensitivityDown, &QPushButton::clicked, this, [this, stepField] { stepField(fltedtSensitivity, false, true); });
  connect(btnSignificanceUp, &QPushButton::clicked, this, [this, stepField] { stepField(fltedtMinSignificance, true, false); });
  connect(btnSignificanceDown, &QPushButton::clicked, this, [this, stepField] { stepField(fltedtMinSignificance, false, false); });
  for (auto* e : {fltedtSensitivity, fltedtMinSignificance, fltedtkeVSpread, fltedtPercentSpread, fltFWHMMult})
    connect(e, &QLineEdit::editingFinished, this, [this] { SettingsEdited(); });
  connect(intLowCutoff, &QSpinBox::valueChanged, this, [this] { SettingsEdited(); });
  for (auto* r : {rdoKeV, rdoPercent, rdoArea, rdoFwhm})
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      // A mode switch toggles two buttons; only the one turned on commits, so the change is sent
      // once.
      if (on)
        SettingsEdited();
    });
  connect(chkG, &QCheckBox::toggled, this, [this] { SettingsEdited(); });
  // The exponent is both a setting and a display option; while filling_ is set the settings are
  // not sent but DisplayOptionsChanged still is.
  connect(trkExpansion, &QSlider::valueChanged, this, [this] {
    SettingsEdited();
    services_.DisplayOptionsChanged();
  });
  // Labels, fit and expanded view stay out of the settings; the workstation reads them through
  // ShowLabels and its neighbours.
  for (auto* c : {chkShowLabels, chkShowGaussFit, chkShowExpanded})
    connect(c, &QCheckBox::toggled, this, [this] { services_.DisplayOptionsChanged(); });
  // Allow Edit only changes which controls are enabled and is not forwarded.
  connect(chkAllowEdit, &QCheckBox::toggled, this, [this] { EnableEditing(); });
  connect(chkDoubleClickAdds, &QCheckBox::toggled, this, [this](bool on) {
    // ShowPeaks sets this box from the workstation's state under filling_, so only the operator's
    // clicks are forwarded.
    if (!filling_)
      services_.SetDoubleClickAddsPeak(on);
  });
  // Runs after the connections with filling_ raised, so filling the controls sends no settings
  // back.
  LoadSettings();
  // Starts with an empty table and no found peaks, leaving Clear Peaks, Make ROI and Report
  // disabled.
  ShowPeaks({}, -1, false, false);
}

// Builds a row of buttons that call move with their channel delta; each button is kept in
// editControls_ so EnableEditing switches them together.
QWidget* TPeakPanel::StepButtons(const std::function<void(int)>& move, const QString& what) {
  auto* box = new QWidget(this);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  // The caption "select" chooses the previous/next pair; any other caption goes into the tips,
  // e.g. "Move the left edge by -10 channels".
  const bool selection = what == "select";
  const std::vector<int> deltas = selection ? std::vector<int>{-1, +1} : std::vector<int>{-10, -1, +1, +10};
  for (const int delta : deltas) {
    // Positive deltas get an explicit plus sign, since QString::number writes only the minus: +10,
    // +1, -1, -10.
    auto* button = new QPushButton(selection ? (delta < 0 ? "<" : ">")
                                             : (delta > 0 ? QString("+%1").arg(delta) : QString::number(delta)),
                                   box);
    button->setMaximumWidth(34);
    button->setStatusTip(selection ? (delta < 0 ? "Select the previous peak" : "Select the next peak")
                                   : QString("Move %1 by %2 channel%3").arg(what).arg(delta).arg(std::abs(delta) == 1 ? "" : "s"));
    connect(button, &QPushButton::clicked, this, [move, delta] { move(delta); });
    row->addWidget(button);
    editControls_.push_back(button);
  }
  return box;
}

void TPeakPanel::LoadSettings() {
  // setValue and setChecked emit valueChanged and toggled when they change a control; filling_
  // stops those at SettingsEdited.
  filling_ = true;
  const TPeakSearchSettings s = services_.Settings();
  fltedtSensitivity->setText(Number(s.Sensitivity));
  fltedtMinSignificance->setText(Number(s.Significance));
  intLowCutoff->setValue(s.CutoffChn);
  fltedtkeVSpread->setText(Number(s.KeVSpread));
  fltedtPercentSpread->setText(Number(s.PercentSpread));
  fltFWHMMult->setText(Number(s.FwhmMult));
  rdoKeV->setChecked(s.IdMode == TIdMode::KeV);
  rdoPercent->setChecked(s.IdMode == TIdMode::Percent);
  rdoArea->setChecked(s.IdMode == TIdMode::Area);
  rdoFwhm->setChecked(s.IdMode == TIdMode::Fwhm);
  chkG->setChecked(s.Width.UseShape);
  // Stored as a fraction and shown in hundredths: 0.25 becomes position 25, and a value outside
  // 0.01 to 0.5 is clamped by the slider.
  trkExpansion->setValue(static_cast<int>(std::lround(s.ExpansionExponent * 100)));
  filling_ = false;
}

// Starts from the current settings so that fields this panel does not show keep their values, and
// any entry that cannot be read keeps its stored value.
void TPeakPanel::SettingsEdited() {
  if (filling_)
    return;
  TPeakSearchSettings s = services_.Settings();
  // Sensitivity is clamped to 0.001 to 1000, significance floored at 0 and the FWHM multiple
  // clamped to 0.01 to 5; the keV and percent spreads pass as read.
  s.Sensitivity = std::clamp(Read(fltedtSensitivity, s.Sensitivity), 0.001, 1000.0);
  s.Significance = std::max(Read(fltedtMinSignificance, s.Significance), 0.0);
  s.CutoffChn = intLowCutoff->value();
  s.KeVSpread = Read(fltedtkeVSpread, s.KeVSpread);
  s.PercentSpread = Read(fltedtPercentSpread, s.PercentSpread);
  s.FwhmMult = std::clamp(Read(fltFWHMMult, s.FwhmMult), 0.01, 5.0);
  // The first checked button wins in the order percent, area, FWHM; with none checked the mode is
  // keV.
  s.IdMode = rdoPercent->isChecked() ? TIdMode::Percent
             : rdoArea->isChecked()  ? TIdMode::Area
             : rdoFwhm->isChecked()  ? TIdMode::Fwhm
                                     : TIdMode::KeV;
  s.Width.UseShape = chkG->isChecked();
  s.ExpansionExponent = trkExpansion->value() / 100.0;
  services_.SetSettings(s);
}

// Shows the given peaks and selection without sending anything back; found enables Clear Peaks,
// Make ROI and Report.
void TPeakPanel::ShowPeaks(const std::vector<TPeak>& peaks, int selected, bool found, bool doubleClickAddsPeak) {
  filling_ = true;
  found_ = found;
  btnClearPeaks->setEnabled(found);
  btnMakeRoi->setEnabled(found);
  btnReport->setEnabled(found);
  chkDoubleClickAdds->setChecked(doubleClickAddsPeak);
  tblPeaks->setRowCount(static_cast<int>(peaks.size()));
  for (int r = 0; r < static_cast<int>(peaks.size()); ++r) {
    const TPeak& p = peaks[static_cast<std::size_t>(r)];
    // Trimmed, and carriage returns become spaces so a multi-line name fits one cell.
    QString isotope = Q(p.Isotope).trimmed();
    isotope.replace('\r', ' ');
    // Sig stays blank when the peak's significance is not defined.
    const QString cells[] = {Number(p.CentroidKeV), isotope, Number(p.NetCpm), Q(files::FormatFixed(p.DFwhm, 2)),
                             p.SigDefined ? Q(files::FormatFixed(p.Sig, 2)) : QString()};
    for (int c = 0; c < 5; ++c) {
      // Items of rows kept from the last call are reused and only new rows get fresh items;
      // setRowCount above dropped the rows past the new count.
      auto* item = tblPeaks->item(r, c);
      if (!item) {
        item = new QTableWidgetItem();
        tblPeaks->setItem(r, c, item);
      }
      item->setText(cells[c]);
    }
  }
  // An index outside the list, -1 included, clears the selection fields; the label counts from 1,
  // so selected 0 reads "Selected Peak: 1".
  if (selected >= 0 && selected < static_cast<int>(peaks.size())) {
    const TPeak& p = peaks[static_cast<std::size_t>(selected)];
    lblSelectedPeak->setText(QString("Selected Peak: %1").arg(selected + 1));
    edtCentroid->setText(Number(p.CentroidKeV));
    edtLeftEdge->setText(Number(p.AreaStartKeV));
    edtRightEdge->setText(Number(p.AreaEndKeV));
    tblPeaks->selectRow(selected);
  } else {
    lblSelectedPeak->setText("Selected Peak: -");
    edtCentroid->clear();
    edtLeftEdge->clear();
    edtRightEdge->clear();
  }
  // Runs after the row count is set, since step editing needs at least one peak.
  EnableEditing();
  filling_ = false;
}

void TPeakPanel::EnableEditing() {
  // The step buttons need Allow Edit and at least one table row; Kill Peak needs only Allow Edit.
  const bool on = chkAllowEdit->isChecked() && tblPeaks->rowCount() > 0;
  for (auto* w : editControls_)
    w->setEnabled(on);
  btnKillPeak->setEnabled(chkAllowEdit->isChecked());
}

// Read straight from the boxes each time the workstation asks.
bool TPeakPanel::ShowLabels() const { return chkShowLabels->isChecked(); }
bool TPeakPanel::ShowGaussFit() const { return chkShowGaussFit->isChecked(); }
bool TPeakPanel::ShowExpanded() const { return chkShowExpanded->isChecked(); }

} // namespace zelk::analysis::ui
