/*
 * Builds the ROI panel's grid of fields, edge buttons, radio groups and command buttons, and turns
 * each user action into a call on the matching service; apart from the services it keeps only the
 * filling_ flag. Show refills the widgets from a TRoiSet with filling_ raised, so the handlers
 * that test that flag (ROI number, channel fields, double-click edge) do not report the refill
 * back as edits. Each edge button checks its edge's double-click radio before calling MoveEdge.
 * The event filter lets the arrow keys step the ROI number, and RangeSelectDone puts the drag mode
 * back to zoom once the workstation has finished a drag.
 */
#include "roi/ui/roi_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QButtonGroup>

namespace zelk::roi::ui {

namespace {

// QString::fromStdString reads the std::string as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

TRoiPanel::TRoiPanel(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
  setObjectName("pnlRoi");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);

  grid->addWidget(new QLabel("ROI #", this), 0, 0);
  spnRoiNumber = new QSpinBox(this);
  spnRoiNumber->setObjectName("spnRoiNumber");
  spnRoiNumber->setRange(1, kMaxRois);
  spnRoiNumber->setStatusTip("The ROI shown and edited (1 to 50)");
  // Routes key presses on the spin box through eventFilter below, so Left and Right step the
  // number just as Down and Up do.
  spnRoiNumber->installEventFilter(this);
  grid->addWidget(spnRoiNumber, 0, 1);
  grid->addWidget(new QLabel("Name", this), 0, 2);
  edtRoiName = new QLineEdit(this);
  edtRoiName->setObjectName("edtRoiName");
  edtRoiName->setStatusTip("The ROI's name, shown in the reports");
  grid->addWidget(edtRoiName, 0, 3, 1, 3);

  // One validator, owned by the panel, serves both channel fields; it accepts whole numbers from 0
  // to 4095 and lets partial input stand while typing.
  auto* channelValidator = new QIntValidator(0, 4095, this);
  grid->addWidget(new QLabel("Left Edge (chn)", this), 1, 0);
  edtStartChannel = new QLineEdit(this);
  edtStartChannel->setObjectName("edtStartChannel");
  edtStartChannel->setValidator(channelValidator);
  grid->addWidget(edtStartChannel, 1, 1);
  grid->addWidget(new QLabel("keV", this), 1, 2);
  edtStartKeV = new QLineEdit(this);
  edtStartKeV->setObjectName("edtStartKeV");
  grid->addWidget(edtStartKeV, 1, 3);
  grid->addWidget(EdgeButtons(TRoiEdge::Start), 1, 4);
  rdoDblClickLeft = new QRadioButton("D&bl Click to set", this);
  rdoDblClickLeft->setObjectName("rdoDblClickLeft");
  rdoDblClickLeft->setStatusTip("A double click on the spectrum sets the left edge");
  // The left edge starts as the double-click target and zoom as the drag mode; both are set before
  // the toggled handlers are connected at the end of the constructor, so these first choices reach
  // no service.
  rdoDblClickLeft->setChecked(true);
  grid->addWidget(rdoDblClickLeft, 1, 5);

  grid->addWidget(new QLabel("Right Edge (chn)", this), 2, 0);
  edtEndChannel = new QLineEdit(this);
  edtEndChannel->setObjectName("edtEndChannel");
  edtEndChannel->setValidator(channelValidator);
  grid->addWidget(edtEndChannel, 2, 1);
  grid->addWidget(new QLabel("keV", this), 2, 2);
  edtEndKeV = new QLineEdit(this);
  edtEndKeV->setObjectName("edtEndKeV");
  grid->addWidget(edtEndKeV, 2, 3);
  grid->addWidget(EdgeButtons(TRoiEdge::End), 2, 4);
  rdoDblClickRight = new QRadioButton("Db&l Click to set", this);
  rdoDblClickRight->setObjectName("rdoDblClickRight");
  rdoDblClickRight->setStatusTip("A double click on the spectrum sets the right edge");
  grid->addWidget(rdoDblClickRight, 2, 5);
  // All four radio buttons share the panel as parent, so without the two groups Qt's
  // auto-exclusivity would treat them as one set; each group makes only its own pair exclusive.
  auto* edgeGroup = new QButtonGroup(this);
  edgeGroup->addButton(rdoDblClickLeft);
  edgeGroup->addButton(rdoDblClickRight);

  auto* dragRow = new QHBoxLayout();
  rdoSetRoi = new QRadioButton("Set R&OI", this);
  rdoSetRoi->setObjectName("rdoSetRoi");
  rdoSetRoi->setStatusTip("Drag across the spectrum to set the ROI's range");
  rdoZoom = new QRadioButton("&Zoom (normal)", this);
  rdoZoom->setObjectName("rdoZoom");
  rdoZoom->setStatusTip("Drag across the spectrum to zoom");
  rdoZoom->setChecked(true);
  auto* dragGroup = new QButtonGroup(this);
  dragGroup->addButton(rdoSetRoi);
  dragGroup->addButton(rdoZoom);
  dragRow->addWidget(rdoSetRoi);
  dragRow->addWidget(rdoZoom);
  dragRow->addStretch(1);
  grid->addLayout(dragRow, 3, 0, 1, 3);

  auto* commands = new QHBoxLayout();
  // The clicked handler holds its own copy of the service, and an empty service leaves the button
  // doing nothing.
  const auto command = [&](const char* caption, const char* name, const char* tip, const std::function<void()>& run) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setStatusTip(tip);
    connect(button, &QPushButton::clicked, this, [run] {
      if (run)
        run();
    });
    commands->addWidget(button);
    return button;
  };
  btnSaveRoiSet = command("Sa&ve ROI Set", "btnSaveRoiSet", "Save the ROI set in a file", services_.Save);
  btnLoadRoiSet = command("Loa&d ROI Set", "btnLoadRoiSet", "Load an ROI set from a file", services_.Load);
  btnNewRoiSet = command("Ne&w ROI Set", "btnNewRoiSet", "Start an empty ROI set and name it", services_.New);
  btnKillRoi = command("&Kill ROI", "btnKillRoi", "Delete the ROI shown; the ROIs after it move up", services_.Kill);
  btnCancel = command("C&ancel", "btnCancelRoi", "Undo the edits since the set was saved or loaded", services_.Cancel);
  grid->addLayout(commands, 3, 3, 1, 3);

  lblSetName = new QLabel(this);
  lblSetName->setObjectName("lblRoiSetName");
  grid->addWidget(lblSetName, 4, 0, 1, 4);
  lblNotSaved = new QLabel("Not Saved!", this);
  lblNotSaved->setObjectName("lblRoiNotSaved");
  lblNotSaved->setStyleSheet("color: red; font-weight: bold;");
  lblNotSaved->setVisible(false);
  grid->addWidget(lblNotSaved, 4, 4, 1, 2);

  // Show sets the value with filling_ raised, so only the user's own changes call Select.
  connect(spnRoiNumber, &QSpinBox::valueChanged, this, [this](int n) {
    if (!filling_ && services_.Select)
      services_.Select(n);
  });
  // textEdited fires only on typing, not on setText, so these handlers need no filling_ guard; the
  // keV text is passed trimmed.
  connect(edtRoiName, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (services_.EditName)
      services_.EditName(text.toStdString());
  });
  const auto keV = [this](QLineEdit* field, TRoiEdge edge) {
    connect(field, &QLineEdit::textEdited, this, [this, edge](const QString& text) {
      if (services_.EditKeV)
        services_.EditKeV(edge, text.trimmed().toStdString());
    });
  };
  keV(edtStartKeV, TRoiEdge::Start);
  keV(edtEndKeV, TRoiEdge::End);
  const auto channel = [this](QLineEdit* field, TRoiEdge edge) {
    // editingFinished fires on Return or loss of focus, and only when the validator accepts the
    // text, so EditChannel gets whole numbers from 0 to 4095.
    connect(field, &QLineEdit::editingFinished, this, [this, field, edge] {
      if (!filling_ && services_.EditChannel)
        services_.EditChannel(edge, field->text().trimmed().toStdString());
    });
  };
  channel(edtStartChannel, TRoiEdge::Start);
  channel(edtEndChannel, TRoiEdge::End);
  // toggled fires for the button turned off as well as the one turned on; testing on makes one
  // call per change.
  connect(rdoDblClickLeft, &QRadioButton::toggled, this, [this](bool on) {
    if (on && !filling_ && services_.ChooseDoubleClickEdge)
      services_.ChooseDoubleClickEdge(TRoiEdge::Start);
  });
  connect(rdoDblClickRight, &QRadioButton::toggled, this, [this](bool on) {
    if (on && !filling_ && services_.ChooseDoubleClickEdge)
      services_.ChooseDoubleClickEdge(TRoiEdge::End);
  });
  // There is no filling_ guard here, and both directions are reported, so a switch back to zoom
  // (by the user or RangeSelectDone) sends SetRangeSelect(false).
  connect(rdoSetRoi, &QRadioButton::toggled, this, [this](bool on) {
    if (services_.SetRangeSelect)
      services_.SetRangeSelect(on);
  });
}

// Builds the -10, -1, +1 and +10 buttons for one edge. For example, delta -10 on Start is named
// "btnLeftMinus10" with the tip "Move the left edge by -10 channels", and +1 on End is named
// "btnRightPlus1" with the tip "Move the right edge by 1 channel".
QWidget* TRoiPanel::EdgeButtons(TRoiEdge edge) {
  auto* box = new QWidget(this);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  const char* side = edge == TRoiEdge::Start ? "Left" : "Right";
  for (const int delta : {-10, -1, +1, +10}) {
    // QString::number writes a sign only for negative values, so positive captions get their "+"
    // added here.
    auto* button = new QPushButton(delta > 0 ? QString("+%1").arg(delta) : QString::number(delta), box);
    button->setObjectName(QString("btn%1%2%3").arg(side, delta > 0 ? "Plus" : "Minus").arg(std::abs(delta)));
    button->setStatusTip(QString("Move the %1 edge by %2 channel%3")
                             .arg(QString(side).toLower())
                             .arg(delta)
                             .arg(std::abs(delta) == 1 ? "" : "s"));
    button->setMaximumWidth(36);
    connect(button, &QPushButton::clicked, this, [this, edge, delta] {
      // The edge's radio is checked quietly under filling_, so ChooseDoubleClickEdge is not
      // called; MoveEdge then moves that edge.
      filling_ = true;
      (edge == TRoiEdge::Start ? rdoDblClickLeft : rdoDblClickRight)->setChecked(true);
      filling_ = false;
      if (services_.MoveEdge)
        services_.MoveEdge(edge, delta);
    });
    row->addWidget(button);
  }
  return box;
}

void TRoiPanel::Show(const TRoiSet& set, int n) {
  filling_ = true;
  // n is clamped only for indexing Rois (n = 0 shows Rois[0]); the spin box limits the value it
  // shows to its own 1..kMaxRois range.
  const TRoi& roi = set.Rois[static_cast<std::size_t>(std::clamp(n, 1, kMaxRois) - 1)];
  spnRoiNumber->setValue(n);
  // A focused field whose text already matches is left alone, so its cursor and selection stay;
  // any other field, focused or not, gets the stored text.
  const auto put = [](QLineEdit* field, const std::string& text) {
    if (!field->hasFocus() || field->text() != Q(text))
      field->setText(Q(text));
  };
  put(edtRoiName, roi.Name);
  put(edtStartChannel, roi.StartChannel);
  put(edtEndChannel, roi.EndChannel);
  // A keV field being typed in keeps its text; the others show the stored edges.
  if (!edtStartKeV->hasFocus())
    edtStartKeV->setText(Q(roi.StartKeV));
  if (!edtEndKeV->hasFocus())
    edtEndKeV->setText(Q(roi.EndKeV));
  // An empty file name reads "ROI Set: (none)".
  lblSetName->setText(set.FileName.empty() ? QString("ROI Set: (none)") : "ROI Set: " + Q(set.FileName));
  lblNotSaved->setVisible(!set.Saved);
  // Cancel is enabled only while the set is unsaved.
  btnCancel->setEnabled(!set.Saved);
  filling_ = false;
}

// Checking zoom unchecks rdoSetRoi, whose handler then calls SetRangeSelect(false).
void TRoiPanel::RangeSelectDone() { rdoZoom->setChecked(true); }

// Right or Up steps the number up and Left or Down steps it down; returning true consumes the key
// so it does not also reach the spin box. Each step changes the value, which reaches Select
// through valueChanged. Every other event goes to the base class.
bool TRoiPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == spnRoiNumber && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Right || key == Qt::Key_Up) {
      spnRoiNumber->stepUp();
      return true;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Down) {
      spnRoiNumber->stepDown();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace zelk::roi::ui
