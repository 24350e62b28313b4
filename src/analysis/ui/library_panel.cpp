/*
 * Builds the "Lib-Based" view: a group of four validated threshold fields, a column of report
 * check boxes with the analysis button, and the compact result table with a hidden text list
 * beside it. LoadOptions copies services_.Options() into the controls with filling_ raised, so the
 * toggles this causes are not forwarded. Each finished edit or toggle calls Edited, which writes
 * the controls over a fresh copy of the options, hands it to SetOptions and reloads, so after an
 * edit the controls show what the workstation kept. The table and developer field change only
 * through the Show and Toggle methods.
 */
#include "analysis/ui/library_panel.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "files/number_format.h"

namespace zelk::analysis::ui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Trims, parses and falls back when the text is not a number or parses to an infinity or NaN: "
// 0.8 " gives 0.8, "x" gives the fallback.
double Read(const QLineEdit* field, double fallback) {
  bool ok = false;
  const double value = field->text().trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? value : fallback;
}

} // namespace

TLibraryPanel::TLibraryPanel(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
  setObjectName("pnlLibBased");
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);

  auto* criteria = new QGroupBox("Nuclide identified when", this);
  auto* grid = new QGridLayout(criteria);
  // Each field gets a validator over [lo, hi] with six decimals and commits through Edited when
  // editing finishes.
  const auto field = [&](const char* name, double lo, double hi, const char* tip) {
    auto* edit = new QLineEdit(criteria);
    edit->setObjectName(name);
    edit->setMaximumWidth(80);
    edit->setValidator(new QDoubleValidator(lo, hi, 6, edit));
    edit->setStatusTip(tip);
    connect(edit, &QLineEdit::editingFinished, this, [this] { Edited(); });
    return edit;
  };
  edtCLFactor = field("edtCLFactor", 1, 9999999,
                      "A line is found only when its net count rate exceeds this many times its critical level");
  edtCorrCoeff = field("edtCorrCoeff", -1e9, 100,
                       "The share of the nuclide's emission yield, in percent, that must be found in its lines");
  edtPeakCorr = field("edtPeakCorr", -1, 1,
                      "The least correlation of a found line with its model, and of the mean over found lines");
  edtPrimaryCorr = field("edtPrimaryCorr", -1, 1, "The least correlation of the primary line with its model");
  grid->addWidget(new QLabel("Net cpm is greater than the Critical Level times", criteria), 0, 0);
  grid->addWidget(edtCLFactor, 0, 1);
  grid->addWidget(new QLabel("AND the Correlation Coefficient exceeds", criteria), 1, 0);
  grid->addWidget(edtCorrCoeff, 1, 1);
  grid->addWidget(new QLabel("%", criteria), 1, 2);
  grid->addWidget(new QLabel("AND the Peak Corr. Coeff. exceeds", criteria), 2, 0);
  grid->addWidget(edtPeakCorr, 2, 1);
  grid->addWidget(new QLabel("AND the Primary Peak Corr. Coeff. exceeds", criteria), 3, 0);
  grid->addWidget(edtPrimaryCorr, 3, 1);
  grid->setRowStretch(4, 1);
  criteria->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  outer->addWidget(criteria);

  auto* run = new QVBoxLayout();
  // Check boxes commit on every toggle, including the ones LoadOptions causes; filling_ turns
  // those away.
  const auto check = [&](const char* name, const char* caption, const char* tip) {
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(name);
    box->setStatusTip(tip);
    connect(box, &QCheckBox::toggled, this, [this] { Edited(); });
    run->addWidget(box);
    return box;
  };
  chkQualitative = check("chkQualitative", "Qualitative ID Only", "Name the identified nuclides without activities");
  chkFullReport = check("chkFullReport", "Full Report",
                        "Print the parameters, the whole header and every line's figures in the report");
  chkTerse = check("chkTerse", "Terse Report", "Fill the compact table with the identified nuclides");
  // Hidden, but it still takes part in LoadOptions and Edited, so its stored value is carried
  // through each edit.
  chkSupressReport = check("chkSupressReport", "Supress Report", "Build the report without showing it");
  chkSupressReport->setVisible(false);
  btnLibAnalysis = new QPushButton("Library-Based Analysis", this);
  btnLibAnalysis->setObjectName("btnLibAnalysis");
  btnLibAnalysis->setStatusTip("Try every enabled nuclide of the library against the spectrum and report what is found");
  connect(btnLibAnalysis, &QPushButton::clicked, this, [this] {
    // Committing first makes a value typed but not yet confirmed count in the analysis.
    Edited(); // an entry still being typed counts
    services_.Analyse();
  });
  run->addWidget(btnLibAnalysis);
  edtDeveloper = new QLineEdit(this);
  edtDeveloper->setObjectName("edtLibDeveloper");
  edtDeveloper->setReadOnly(true);
  edtDeveloper->setMinimumWidth(200);
  edtDeveloper->setVisible(false);
  run->addWidget(edtDeveloper);
  run->addStretch(1);
  outer->addLayout(run);

  grdTerse = new QTableWidget(1, 2, this);
  grdTerse->setObjectName("grdTerse");
  grdTerse->horizontalHeader()->setVisible(false);
  grdTerse->verticalHeader()->setVisible(false);
  grdTerse->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdTerse->setStatusTip("The nuclides the last compact analysis identified");
  outer->addWidget(grdTerse, 2);
  lstTerse = new QListWidget(this);
  lstTerse->setObjectName("lstTerse");
  lstTerse->setVisible(false);
  outer->addWidget(lstTerse);
  // Starts with a one-row table, a bold "Isotope:" and an empty cell. The options are not loaded
  // here; the owner calls LoadOptions.
  ShowCompactTable({{"Isotope:", ""}}, {});
}

void TLibraryPanel::LoadOptions() {
  // setChecked emits toggled when a box changes, which reaches Edited and stops there; setText
  // emits no editingFinished.
  filling_ = true;
  const TLibraryAnalysisOptions o = services_.Options();
  edtCLFactor->setText(Q(o.ClFactorText));
  edtCorrCoeff->setText(Q(o.CorrCoeffText));
  edtPeakCorr->setText(Q(files::FormatGeneral(o.PeakCorrMin, 6)));
  edtPrimaryCorr->setText(Q(files::FormatGeneral(o.PrimaryCorrMin, 6)));
  chkQualitative->setChecked(o.QualitativeOnly);
  chkFullReport->setChecked(o.FullReport);
  chkTerse->setChecked(o.TerseReport);
  chkSupressReport->setChecked(o.SuppressReport);
  filling_ = false;
}

void TLibraryPanel::Edited() {
  if (filling_)
    return;
  // Starting from the stored options keeps every value this panel does not show.
  TLibraryAnalysisOptions o = services_.Options();
  // The CL factor and correlation-coefficient entries go as trimmed text for the workstation to
  // judge; the two correlation minima are parsed here and keep their old value when unreadable.
  o.ClFactorText = edtCLFactor->text().trimmed().toStdString();
  o.CorrCoeffText = edtCorrCoeff->text().trimmed().toStdString();
  o.PeakCorrMin = Read(edtPeakCorr, o.PeakCorrMin);
  o.PrimaryCorrMin = Read(edtPrimaryCorr, o.PrimaryCorrMin);
  o.QualitativeOnly = chkQualitative->isChecked();
  o.FullReport = chkFullReport->isChecked();
  o.TerseReport = chkTerse->isChecked();
  o.SuppressReport = chkSupressReport->isChecked();
  services_.SetOptions(o);
  // Reloading sets the check boxes again; without filling_ each box that changes would call Edited
  // again from inside this call.
  LoadOptions(); // refused entries show the kept values
}

void TLibraryPanel::ShowCompactTable(const std::vector<std::vector<std::string>>& cells,
                                     const std::vector<std::string>& texts) {
  // The column count comes from the first row and every row is read for that many cells; no rows
  // gives an empty 0 by 0 table.
  const int rows = static_cast<int>(cells.size());
  const int columns = cells.empty() ? 0 : static_cast<int>(cells.front().size());
  grdTerse->setRowCount(rows);
  grdTerse->setColumnCount(columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      auto* item = new QTableWidgetItem(Q(cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
      // Only the first column is bold, e.g. the "Isotope:" label of the starting table.
      if (c == 0)
        item->setFont([&] {
          QFont bold = grdTerse->font();
          bold.setBold(true);
          return bold;
        }());
      grdTerse->setItem(r, c, item);
    }
  grdTerse->resizeColumnsToContents();
  lstTerse->clear();
  for (const auto& text : texts)
    lstTerse->addItem(Q(text));
}

void TLibraryPanel::ShowDeveloperText(const std::string& text) {
  edtDeveloper->setText(Q(text));
  // Empty text hides the field, anything else shows it.
  edtDeveloper->setVisible(!text.empty());
}

void TLibraryPanel::ToggleCompactTable() {
  // isHidden reports the table's own flag, so each call flips it: shown becomes hidden and hidden
  // becomes shown.
  grdTerse->setVisible(grdTerse->isHidden());
}

} // namespace zelk::analysis::ui
