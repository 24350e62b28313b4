/*
 * Shows and edits one ROI's efficiency-calibration inputs: nuclide and line from the nuclide
 * library, the known activity with its unit and dpm equivalent, and the Unknown mark. Every edit
 * goes out through the Services functions, keyed by the shown ROI number shown_. Show refreshes
 * the panel from the ROI set, the efficiency table and the library under filling_, and keeps an
 * activity still being typed in the same ROI. The typed activity is sent on leaving the field,
 * before a move to another ROI, on a unit change and before calibration. Allow Edit gates editing,
 * and any operator edit enables Cancel.
 */
#include "roi/ui/roi_efficiency_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "files/number_format.h"
#include "roi/activity_unit.h"
#include "roi/roi_efficiency.h"
#include "roi/ui/roi_header_row.h"

namespace zelk::roi::ui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A caption whose mnemonic moves the focus to its field.
QLabel* Buddy(const char* caption, QWidget* field, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(field);
  return label;
}

// The items of a list, replaced only when they differ (a refill would close an open list).
void SetItems(QComboBox* list, const std::vector<std::string>& items) {
  // The lists match only if every text matches in order. An unchanged list also keeps its current
  // index.
  bool same = list->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < list->count(); ++i)
    same = list->itemText(i) == Q(items[static_cast<std::size_t>(i)]);
  if (same)
    return;
  list->clear();
  for (const auto& item : items)
    list->addItem(Q(item));
}

// Shows text as the list's choice; a text the list does not hold (the library has changed since it was
// stored) is added so that what the table holds is what the operator sees. Empty: no choice.
void Choose(QComboBox* list, const std::string& text) {
  if (text.empty()) {
    list->setCurrentIndex(-1);
    return;
  }
  int index = list->findText(Q(text), Qt::MatchExactly);
  if (index < 0) {
    list->addItem(Q(text));
    index = list->count() - 1;
  }
  list->setCurrentIndex(index);
}

} // namespace

// Energy and yield are each formatted by FormatGeneral with 4, and joined as "<energy> keV @
// <yield>%". Stored line cells are matched exactly against this text, so a change of format makes
// old lines show as extra items.
std::string LibraryLineText(double energyKeV, double yieldPct) {
  return files::FormatGeneral(energyKeV, 4) + " keV @ " + files::FormatGeneral(yieldPct, 4) + "%";
}

// Rows before the first nuclide row are skipped. Line rows whose column 3 or 4 does not parse are
// dropped. A nuclide with no usable lines still appears, with an empty line list.
std::vector<TLibraryNuclideLines> LibraryNuclideLines(const analysis::TNuclideLibrary& library) {
  // ActiveLines: per enabled nuclide its nuclide row (use mark "11"), then its enabled lines.
  std::vector<TLibraryNuclideLines> nuclides;
  for (const auto& row : library.ActiveLines) {
    if (row[1] == "11") {
      nuclides.push_back({row[0], {}});
      continue;
    }
    if (nuclides.empty())
      continue;
    const auto energy = files::ParseReal(row[3]);
    const auto yield = files::ParseReal(row[4]);
    if (energy && yield)
      nuclides.back().Lines.push_back(LibraryLineText(*energy, *yield));
  }
  return nuclides;
}

// Allow Edit starts unticked, so the closing EnableEditing leaves the nuclide, line, unit,
// activity and calibrate controls disabled. Cancel starts disabled too.
TRoiEfficiencyPanel::TRoiEfficiencyPanel(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName("pnlRoiEfficiency");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(4);

  // Row 0: which ROI.
  const TRoiHeaderRow header = AddRoiHeaderRow(grid, this, "RoiEff", "The ROI shown and edited (1 to 50)");
  spnRoiNumber = header.Number;
  edtRoiName = header.Name;
  edtEnergyRange = header.Range;
  chkAllowEdit = new QCheckBox("Allo&w Edit", this);
  chkAllowEdit->setObjectName("chkRoiEffAllowEdit");
  chkAllowEdit->setStatusTip("Allow the nuclides, lines and activities of the ROIs to be edited");
  grid->addWidget(chkAllowEdit, 0, 6);

  // Row 1: what the ROI counts.
  cmbNuclide = new QComboBox(this);
  cmbNuclide->setObjectName("cmbRoiEffNuclide");
  cmbNuclide->setStatusTip("The nuclide of the calibration source counted in this ROI");
  cmbNuclide->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbNuclide->setMinimumContentsLength(8);
  grid->addWidget(Buddy("&Nuclide", cmbNuclide, this), 1, 0);
  grid->addWidget(cmbNuclide, 1, 1);
  cmbLine = new QComboBox(this);
  cmbLine->setObjectName("cmbRoiEffLine");
  cmbLine->setStatusTip("The nuclide's line counted in this ROI: energy and yield");
  cmbLine->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbLine->setMinimumContentsLength(16);
  grid->addWidget(Buddy("&Line", cmbLine, this), 1, 2);
  grid->addWidget(cmbLine, 1, 3, 1, 3);
  chkUnknown = new QCheckBox("Assign ROI as Un&known", this);
  chkUnknown->setObjectName("chkRoiEffUnknown");
  chkUnknown->setStatusTip("The ROI has no known activity: its efficiency is interpolated from the known ROIs");
  grid->addWidget(chkUnknown, 1, 6);

  // Row 2: the known activity and the efficiency.
  edtActivity = new QLineEdit(this);
  edtActivity->setObjectName("edtRoiEffActivity");
  edtActivity->setStatusTip("The known activity of the source's nuclide, in the chosen unit");
  grid->addWidget(Buddy("Ac&tivity", edtActivity, this), 2, 0);
  grid->addWidget(edtActivity, 2, 1);
  auto* units = new QHBoxLayout();
  cmbUnit = new QComboBox(this);
  cmbUnit->setObjectName("cmbRoiEffUnit");
  cmbUnit->setStatusTip("The unit in which the activities are entered");
  for (const auto& unit : kActivityUnits)
    cmbUnit->addItem(Q(unit.Text));
  units->addWidget(cmbUnit);
  edtActivityDpm = ReadOnlyField("edtRoiEffActivityDpm", "The known activity in dpm", this);
  units->addWidget(edtActivityDpm, 1);
  units->addWidget(new QLabel("dpm", this));
  grid->addLayout(units, 2, 2, 1, 2);
  edtEfficiency = ReadOnlyField("edtRoiEffEfficiency", "The ROI's efficiency from the last calibration", this);
  grid->addWidget(new QLabel("Efficiency", this), 2, 4);
  grid->addWidget(edtEfficiency, 2, 5);

  // Row 3: the commands.
  auto* commands = new QHBoxLayout();
  const auto command = [&](const char* caption, const char* name, const char* tip) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setStatusTip(tip);
    commands->addWidget(button);
    return button;
  };
  btnCalibrate = command("R&OI Eff. Cal!", "btnRoiEffCalibrate",
                         "Calibrate the efficiency of every ROI from the spectrum of the calibration source");
  btnCancel = command("Canc&el", "btnRoiEffCancel", "Undo the edits: read the set's efficiency file again");
  btnReport = command("Re&port...", "btnRoiEffReport", "Show the report of the last efficiency calibration");
  commands->addStretch(1);
  grid->addLayout(commands, 3, 0, 1, 7);
  grid->setColumnStretch(3, 1);
  grid->setColumnStretch(5, 1);
  grid->setRowStretch(4, 1); // in a taller lower panel the fields stay together at the top

  // The activity typed for the old ROI is stored while shown_ still names it. Only then does
  // shown_ move to n and Select run.
  connect(spnRoiNumber, &QSpinBox::valueChanged, this, [this](int n) {
    if (filling_)
      return;
    StoreShownActivity();
    shown_ = n;
    if (services_.Select)
      services_.Select(n);
  });
  // Unticking disables Cancel, while ticking leaves Cancel as it was.
  connect(chkAllowEdit, &QCheckBox::toggled, this, [this](bool on) {
    if (!on)
      btnCancel->setEnabled(false);
    EnableEditing();
  });
  // activated fires only on an operator's choice, so Show's setCurrentIndex does not reach the
  // services. A line whose text also appears among the new nuclide's lines is kept.
  connect(cmbNuclide, &QComboBox::activated, this, [this](int index) {
    const std::string nuclide = cmbNuclide->itemText(index).toStdString();
    const std::string line = cmbLine->currentText().toStdString();
    const auto it = std::find_if(library_.begin(), library_.end(), [&](const auto& e) { return e.Name == nuclide; });
    // A line of the nuclide chosen before is no line of this one: it must not stay associated unseen.
    const bool keepLine = it != library_.end() && std::find(it->Lines.begin(), it->Lines.end(), line) != it->Lines.end();
    const int n = shown_;
    if (services_.SetNuclide)
      services_.SetNuclide(n, nuclide);
    // The line is cleared only when one was set and it does not belong to the new nuclide.
    if (!keepLine && !line.empty() && services_.SetLine)
      services_.SetLine(n, "");
    ShowLines(nuclide, keepLine ? line : std::string());
    Edited();
  });
  connect(cmbLine, &QComboBox::activated, this, [this](int index) {
    if (services_.SetLine)
      services_.SetLine(shown_, cmbLine->itemText(index).toStdString());
    Edited();
  });
  // textEdited fires only on typing. The dpm is updated at once, and the value is stored later on
  // editingFinished.
  connect(edtActivity, &QLineEdit::textEdited, this, [this] {
    ShowDpm();
    Edited();
  });
  // Fires on Enter or loss of focus. An unmodified field stores nothing, and neither does one
  // changed by Show.
  connect(edtActivity, &QLineEdit::editingFinished, this, [this] {
    if (!filling_ && edtActivity->isModified()) {
      StoreShownActivity();
      edtActivity->setModified(false);
    }
  });
  connect(cmbUnit, &QComboBox::activated, this, [this](int index) {
    // The number in the field is taken in the new unit, as every other ROI's entered activity is.
    if (services_.StoreActivity)
      services_.StoreActivity(shown_, edtActivity->text().trimmed().toStdString(), index);
    if (services_.SetUnit)
      services_.SetUnit(index);
    ShowDpm();
    Edited();
  });
  // clicked, unlike toggled, does not fire on Show's setChecked. Ticking Unknown clears both
  // activity fields, and unticking leaves them empty.
  connect(chkUnknown, &QCheckBox::clicked, this, [this](bool on) {
    if (services_.SetUnknown)
      services_.SetUnknown(shown_, on);
    if (on) {
      edtActivity->clear();
      edtActivityDpm->clear();
    }
    EnableEditing();
    Edited();
  });
  connect(btnCalibrate, &QPushButton::clicked, this, [this] {
    // The text still in the field counts in the calibration even if editingFinished has not fired.
    StoreShownActivity();
    if (services_.Calibrate)
      services_.Calibrate();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    btnCancel->setEnabled(false);
    if (services_.Cancel)
      services_.Cancel();
  });
  connect(btnReport, &QPushButton::clicked, this, [this] {
    if (services_.ShowReport)
      services_.ShowReport();
  });
  btnCancel->setEnabled(false);
  EnableEditing();
}

// n is clamped to 1..kMaxRois, and sameRoi is taken before shown_ is updated. The library lines
// are rebuilt on every call. The nuclide list is replaced only when its names change, so an open
// list stays open.
void TRoiEfficiencyPanel::Show(const TRoiSet& set, const files::TextTable& efficiencies, int n, int unitIndex,
                               const analysis::TNuclideLibrary& library) {
  namespace col = efficiency_column;
  filling_ = true;
  n = std::clamp(n, 1, kMaxRois);
  const bool sameRoi = n == shown_;
  shown_ = n;
  spnRoiNumber->setValue(n);
  const TRoi& roi = set.Rois[static_cast<std::size_t>(n - 1)];
  edtRoiName->setText(Q(roi.Name));
  edtEnergyRange->setText(roi.StartKeV.empty() || roi.EndKeV.empty() ? QString()
                                                                     : Q(roi.StartKeV + " to " + roi.EndKeV));

  library_ = LibraryNuclideLines(library);
  std::vector<std::string> names;
  for (const auto& nuclide : library_)
    names.push_back(nuclide.Name);
  SetItems(cmbNuclide, names);
  const std::string& nuclide = efficiencies.Cell(col::kNuclide, n);
  Choose(cmbNuclide, nuclide);
  ShowLines(nuclide, efficiencies.Cell(col::kLine, n));

  const bool unknown = efficiencies.Cell(col::kUnknown, n) == "1";
  chkUnknown->setChecked(unknown);
  // The unit is the row's stored unit when valid, else unitIndex when valid, else 0. An empty cell
  // with unitIndex 3 gives 3.
  const auto storedUnit = files::ParseInteger(efficiencies.Cell(col::kUnitIndex, n));
  const int unit = storedUnit && ActivityUnitIndexValid(static_cast<int>(*storedUnit)) ? static_cast<int>(*storedUnit)
                   : ActivityUnitIndexValid(unitIndex)                                  ? unitIndex
                                                                                        : 0;
  // setCurrentIndex does not emit activated, so no StoreActivity is sent from here.
  cmbUnit->setCurrentIndex(unit);
  // A repeated Show of the same ROI keeps text the operator is still typing. A different ROI, or
  // an unmodified field, takes the table's entered text, which an Unknown row shows as empty.
  if (!(sameRoi && edtActivity->hasFocus() && edtActivity->isModified())) {
    edtActivity->setText(unknown ? QString() : Q(efficiencies.Cell(col::kActivityEntered, n)));
    edtActivity->setModified(false);
  }
  ShowDpm();
  edtEfficiency->setText(Q(RoiEfficiencyText(efficiencies, n)));
  EnableEditing();
  filling_ = false;
}

// The trimmed text is sent even when empty, with the unit index shown at the time.
void TRoiEfficiencyPanel::StoreShownActivity() {
  if (services_.StoreActivity)
    services_.StoreActivity(shown_, edtActivity->text().trimmed().toStdString(), cmbUnit->currentIndex());
}

// A nuclide that is empty or not in the library gives an empty line list. Choose then appends the
// stored line so it stays visible.
void TRoiEfficiencyPanel::ShowLines(const std::string& nuclide, const std::string& line) {
  const auto it = std::find_if(library_.begin(), library_.end(), [&](const auto& e) { return e.Name == nuclide; });
  SetItems(cmbLine, it == library_.end() ? std::vector<std::string>{} : it->Lines);
  Choose(cmbLine, line);
}

// The dpm is the parsed value times the chosen unit's DpmFactor, so 2 with factor f gives 2f. An
// unparsable text or invalid unit yields NAN and an empty field.
void TRoiEfficiencyPanel::ShowDpm() {
  const auto value = files::ParseReal(edtActivity->text().toStdString());
  const int unit = cmbUnit->currentIndex();
  const double dpm =
      value && ActivityUnitIndexValid(unit) ? *value * kActivityUnits[static_cast<std::size_t>(unit)].DpmFactor : NAN;
  // A number too large for the unit's factor shows nothing rather than an infinite value.
  edtActivityDpm->setText(std::isfinite(dpm) ? Q(files::FormatGeneral(dpm, 6)) : QString());
}

// Unknown also disables both activity fields, even with editing allowed.
void TRoiEfficiencyPanel::EnableEditing() {
  const bool on = chkAllowEdit->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{chkUnknown, cmbNuclide, cmbLine, cmbUnit, btnCalibrate})
    w->setEnabled(on);
  edtActivity->setEnabled(on && !chkUnknown->isChecked());
  edtActivityDpm->setEnabled(on && !chkUnknown->isChecked());
}

// Calls made during Show change nothing, so only operator edits enable Cancel.
void TRoiEfficiencyPanel::Edited() {
  if (!filling_)
    btnCancel->setEnabled(true);
}

} // namespace zelk::roi::ui
