/*
 * Builds the "ROI-Based" grid: the ROI header row, the result fields, the three option boxes and
 * one report-unit box per activity unit. Every operator change is forwarded through the Services
 * functions. Show fills all widgets from an activity table under the filling_ flag, so the signals
 * the filling raises do not call back into the services. The converted activity is computed
 * locally from the stored activity text and the chosen unit. The options and report units are read
 * back from the check boxes whenever one changes, with DualMca carried in dualMca_ since no box
 * shows it.
 */
#include "roi/ui/roi_analysis_panel.h"
#include "roi/ui/roi_header_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

namespace zelk::roi::ui {

namespace {

// UTF-8 conversion for a std::string.
QString Q(const std::string& text) { return QString::fromStdString(text); }
// A string_view need not end in a null character, so its length is passed explicitly.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The report units' check boxes: "&dpm", "&pCi", ... in TActivityUnit order.
constexpr std::array<const char*, kActivityUnitCount> kReportUnitNames{
    "chkReportDpm", "chkReportPCi", "chkReportMicroCi", "chkReportMCi",
    "chkReportBq",  "chkReportKBq", "chkReportMBq",     "chkReportGBq"};

} // namespace

// Compensated starts checked and the report boxes start at kDefaultReportUnits. Report stays
// disabled until Show reports that an analysis has run.
TRoiAnalysisPanel::TRoiAnalysisPanel(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName("pnlRoiBased");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(4);

  // Row 0: which ROI, and the analysis.
  const TRoiHeaderRow header = AddRoiHeaderRow(grid, this, "RoiBased", "The ROI whose results are shown (1 to 50)");
  spnRoiNumber = header.Number;
  edtRoiName = header.Name;
  edtEnergyRange = header.Range;
  btnAnalyse = new QPushButton("ROI &Analysis", this);
  btnAnalyse->setObjectName("btnRoiAnalysis");
  btnAnalyse->setStatusTip("Compute the net count rate and the activity of every ROI");
  grid->addWidget(btnAnalyse, 0, 6);

  // Rows 1 and 2: the results of the ROI.
  edtNuclide = ReadOnlyField("edtRoiBasedNuclide", "The nuclide and line the ROI was calibrated with", this);
  grid->addWidget(new QLabel("Nuclide", this), 1, 0);
  grid->addWidget(edtNuclide, 1, 1, 1, 3);
  edtNetRate = ReadOnlyField("edtRoiBasedNetRate", "The net count rate in counts per minute", this);
  grid->addWidget(new QLabel("Net cpm", this), 1, 4);
  grid->addWidget(edtNetRate, 1, 5);
  edtEfficiency = ReadOnlyField("edtRoiBasedEfficiency", "The ROI's efficiency in percent", this);
  grid->addWidget(new QLabel("Eff. %", this), 2, 0);
  grid->addWidget(edtEfficiency, 2, 1);
  edtActivity = ReadOnlyField("edtRoiBasedActivity", "The activity in dpm", this);
  grid->addWidget(new QLabel("Activity dpm", this), 2, 2);
  grid->addWidget(edtActivity, 2, 3);
  cmbUnit = new QComboBox(this);
  cmbUnit->setObjectName("cmbRoiBasedUnit");
  cmbUnit->setStatusTip("The unit of the converted activity");
  // The items follow kActivityUnits order, so a combo index equals a TActivityUnit value, as the
  // static_cast in the unit handler relies on.
  for (const auto& unit : kActivityUnits)
    cmbUnit->addItem(Q(unit.Text));
  grid->addWidget(cmbUnit, 2, 4);
  edtConverted = ReadOnlyField("edtRoiBasedConverted", "The activity in the chosen unit", this);
  grid->addWidget(edtConverted, 2, 5);

  // The options, beside the results.
  chkStripCompton = new QCheckBox("Strip Compton", this);
  chkStripCompton->setObjectName("chkStripCompton");
  chkStripCompton->setStatusTip("Subtract the Compton continuum under each peak, estimated from the ROI's edges");
  grid->addWidget(chkStripCompton, 1, 6);
  chkNegativeAsZero = new QCheckBox("Report Negative Results as Zero", this);
  chkNegativeAsZero->setObjectName("chkNegativeAsZero");
  chkNegativeAsZero->setStatusTip("Show a negative activity as 0");
  grid->addWidget(chkNegativeAsZero, 2, 6);
  chkCompensated = new QCheckBox("Compensated", this);
  chkCompensated->setObjectName("chkCompensated");
  chkCompensated->setStatusTip("Count the background-subtracted, smoothed spectrum");
  chkCompensated->setChecked(true);
  grid->addWidget(chkCompensated, 3, 6);

  // Row 3: the activity report.
  auto* report = new QHBoxLayout();
  report->setSpacing(8);
  report->addWidget(new QLabel("Report in:", this));
  // Each box is labelled "&" plus the unit text, so the unit's first letter becomes its mnemonic.
  for (int u = 0; u < kActivityUnitCount; ++u) {
    auto* box = new QCheckBox("&" + Q(kActivityUnits[static_cast<std::size_t>(u)].Text), this);
    box->setObjectName(kReportUnitNames[static_cast<std::size_t>(u)]);
    box->setStatusTip("Print the activities in " + Q(kActivityUnits[static_cast<std::size_t>(u)].Text) +
                      " in the activity report");
    box->setChecked(kDefaultReportUnits[static_cast<std::size_t>(u)]);
    chkReportUnits[static_cast<std::size_t>(u)] = box;
    report->addWidget(box);
  }
  report->addStretch(1);
  btnReport = new QPushButton("Re&port...", this);
  btnReport->setObjectName("btnRoiBasedReport");
  btnReport->setStatusTip("The activity report of the last ROI analysis");
  btnReport->setEnabled(false);
  report->addWidget(btnReport);
  grid->addLayout(report, 3, 0, 1, 6);
  grid->setColumnStretch(3, 1);
  grid->setColumnStretch(5, 1);
  grid->setRowStretch(4, 1); // in a taller lower panel the fields stay together at the top

  // Show sets the spin box, which emits valueChanged. The filling_ guard keeps that from calling
  // Select back.
  connect(spnRoiNumber, &QSpinBox::valueChanged, this, [this](int r) {
    if (!filling_ && services_.Select)
      services_.Select(r);
  });
  // Any of the three boxes sends the whole option set, including the DualMca value last given to
  // Show.
  for (QCheckBox* box : {chkStripCompton, chkNegativeAsZero, chkCompensated})
    connect(box, &QCheckBox::toggled, this, [this] {
      if (!filling_ && services_.SetOptions)
        services_.SetOptions(Options());
    });
  for (QCheckBox* box : chkReportUnits)
    connect(box, &QCheckBox::toggled, this, [this] {
      if (!filling_ && services_.SetReportUnits)
        services_.SetReportUnits(ReportUnits());
    });
  // The converted text is updated even while filling. An index of -1, from an emptied combo,
  // leaves it unchanged. SetUnit is forwarded only for operator changes.
  connect(cmbUnit, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0)
      edtConverted->setText(Q(ConvertedActivityText(activity_, static_cast<TActivityUnit>(index))));
    if (!filling_ && services_.SetUnit)
      services_.SetUnit(index);
  });
  connect(btnAnalyse, &QPushButton::clicked, this, [this] {
    if (services_.Analyse)
      services_.Analyse();
  });
  connect(btnReport, &QPushButton::clicked, this, [this] {
    if (services_.Report)
      services_.Report();
  });
}

// An r outside 1..kMaxRois is clamped, so 0 shows row 1. An invalid unitIndex falls back to the
// first unit.
void TRoiAnalysisPanel::Show(const TRoiActivityTable& activities, int r, bool analysed,
                             const TRoiAnalysisOptions& options, const TReportUnits& reportUnits, int unitIndex) {
  filling_ = true;
  r = std::clamp(r, 1, kMaxRois);
  spnRoiNumber->setValue(r);
  const TRoiPanelTexts texts = RoiPanelTexts(activities, r);
  edtRoiName->setText(Q(texts.Name));
  edtEnergyRange->setText(Q(texts.Range));
  edtNetRate->setText(Q(texts.NetRate));
  edtNuclide->setText(Q(texts.Nuclide));
  edtEfficiency->setText(Q(texts.Efficiency));
  edtActivity->setText(Q(texts.Activity));
  // activity_ is set before the unit combo changes, so the combo's handler converts the new
  // activity rather than the old one.
  activity_ = texts.Activity;
  const int unit = ActivityUnitIndexValid(unitIndex) ? unitIndex : 0;
  cmbUnit->setCurrentIndex(unit);
  // setCurrentIndex emits nothing when the index is unchanged, so the converted text is set here
  // as well.
  edtConverted->setText(Q(ConvertedActivityText(activity_, static_cast<TActivityUnit>(unit))));

  chkStripCompton->setChecked(options.StripCompton);
  chkNegativeAsZero->setChecked(options.NegativeAsZero);
  chkCompensated->setChecked(options.Compensated);
  dualMca_ = options.DualMca;
  for (std::size_t u = 0; u < chkReportUnits.size(); ++u)
    chkReportUnits[u]->setChecked(reportUnits[u]);
  btnReport->setEnabled(analysed);
  filling_ = false;
}

// DualMca comes from the value kept at Show, so changing another option does not reset it.
TRoiAnalysisOptions TRoiAnalysisPanel::Options() const {
  TRoiAnalysisOptions options;
  options.StripCompton = chkStripCompton->isChecked();
  options.NegativeAsZero = chkNegativeAsZero->isChecked();
  options.Compensated = chkCompensated->isChecked();
  options.DualMca = dualMca_;
  return options;
}

TReportUnits TRoiAnalysisPanel::ReportUnits() const {
  TReportUnits units{};
  for (std::size_t u = 0; u < chkReportUnits.size(); ++u)
    units[u] = chkReportUnits[u]->isChecked();
  return units;
}

} // namespace zelk::roi::ui
