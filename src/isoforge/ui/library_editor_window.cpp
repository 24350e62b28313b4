/*
 * Main window that joins the Qt widgets to a TLibraryEditor. Each operator action is handed to
 * editor_, and Redisplay then rebuilds every widget from the editor's state, so the widgets never
 * hold library data of their own. Redisplay sets filling_ and blocks signals so its own writes are
 * not taken as edits; UpdateState then enables controls according to whether a library is open and
 * a nuclide is shown. Handlers running inside a grid cell or radio button signal defer Redisplay
 * with a zero-delay timer. The raw view of all rows is hidden until Ctrl+Shift+Alt+R is pressed in
 * the element field, and eventFilter takes the lines grid's Insert and Ctrl+Delete keys.
 */
#include "isoforge/ui/library_editor_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "isoforge/ui/library_dialogs.h"
#include "platform/qt/qt_platform.h"

namespace zelk::isoforge::ui {

using platform::FromQString;
using platform::ToQString;

namespace {

// These column numbers come from TLineColumn, so a grid column can be cast straight back to
// EditCell's column argument in LinesGridItemChanged.
constexpr int kColUse = static_cast<int>(TLineColumn::Use);
constexpr int kColPri = static_cast<int>(TLineColumn::Primary);
constexpr int kColSec = static_cast<int>(TLineColumn::Secondary);

// Used for the isotope column and for the cells under the radio buttons. The name is not edited in
// the grid because it ties a line to its nuclide.
QTableWidgetItem* ReadOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

} // namespace

TfrmLibraryEditor::TfrmLibraryEditor(platform::Prompts& prompts, platform::Sound& sound,
                                     std::filesystem::path libraryFolder, QWidget* parent)
    : QMainWindow(parent), editor_(prompts, sound, std::move(libraryFolder)) {
  setWindowTitle(kProgramTitle);
  auto* central = new QWidget(this);
  setCentralWidget(central);

  lblLibraryFile = new QLabel(central);
  lblLibraryFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btnOpen = new QPushButton("&Open Lib.", central);
  btnSave = new QPushButton("&Save Lib.", central);
  btnClose = new QPushButton("&Close", central);

  cmbIsotope = new QComboBox(central);
  cmbIsotope->setMinimumContentsLength(12);
  auto* lblIsotope = new QLabel("&Isotope", central);
  lblIsotope->setBuddy(cmbIsotope);
  rdoEnabled = new QRadioButton("&Enabled", central);
  rdoDisabled = new QRadioButton("&Disabled", central);
  chkAllowEdit = new QCheckBox("&Allow Edit of Nuclide Name and Half Life", central);
  edtElement = new QLineEdit(central);
  edtHalfLife = new QLineEdit(central);
  cmbUnits = new QComboBox(central);
  cmbUnits->addItem("");
  for (const char* unit : kHalfLifeUnits)
    cmbUnits->addItem(unit);
  btnAddEnergy = new QPushButton("Add Energy", central);
  btnAddIsotope = new QPushButton("Add Isotope", central);
  btnKillEnergy = new QPushButton("Kill Energy", central);
  btnKillIsotope = new QPushButton("Kill Isotope", central);

  // Its 7 columns follow kLineColumnTitles and TLineColumn.
  LinesGrid = new QTableWidget(0, 7, central);
  QStringList titles;
  for (const char* title : kLineColumnTitles)
    titles << title;
  LinesGrid->setHorizontalHeaderLabels(titles);
  LinesGrid->verticalHeader()->setVisible(false);
  LinesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  LinesGrid->horizontalHeader()->setStretchLastSection(true);
  LinesGrid->setColumnWidth(0, 90);
  for (int c : {kColUse, kColPri, kColSec})
    LinesGrid->setColumnWidth(c, 42);
  LinesGrid->setColumnWidth(4, 100);
  LinesGrid->setColumnWidth(5, 80);
  LinesGrid->setToolTip("Insert: insert a line here.  Ctrl+Delete: delete the selected line.");

  // One column for each field 1..kFieldCount. It stays hidden until ToggleRawView shows it.
  grdRawTable = new QTableWidget(0, kFieldCount, central);
  grdRawTable->setHorizontalHeaderLabels({"1", "2", "3", "4", "5", "6", "7"});
  grdRawTable->setVisible(false);

  // Layout: file line and buttons, the nuclide's fields, the command buttons, the grids.
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel("Library File Being Edited:", central));
  fileRow->addWidget(lblLibraryFile, 1);
  fileRow->addWidget(btnOpen);
  fileRow->addWidget(btnSave);
  fileRow->addWidget(btnClose);

  auto* nuclide = new QGroupBox(central);
  auto* grid = new QGridLayout(nuclide);
  grid->addWidget(lblIsotope, 0, 0);
  grid->addWidget(cmbIsotope, 0, 1);
  grid->addWidget(rdoEnabled, 0, 2);
  grid->addWidget(rdoDisabled, 0, 3);
  grid->addWidget(chkAllowEdit, 0, 4, 1, 3);
  grid->addWidget(new QLabel("Element", nuclide), 1, 0);
  grid->addWidget(edtElement, 1, 1);
  grid->addWidget(new QLabel("Half Life", nuclide), 1, 2);
  grid->addWidget(edtHalfLife, 1, 3);
  grid->addWidget(cmbUnits, 1, 4);
  grid->setColumnStretch(6, 1);

  auto* commands = new QHBoxLayout;
  for (auto* button : {btnAddEnergy, btnAddIsotope, btnKillEnergy, btnKillIsotope})
    commands->addWidget(button);
  commands->addStretch();

  auto* layout = new QVBoxLayout(central);
  layout->addLayout(fileRow);
  layout->addWidget(nuclide);
  layout->addLayout(commands);
  layout->addWidget(LinesGrid, 2);
  layout->addWidget(grdRawTable, 1);

  BuildMenus();

  connect(btnOpen, &QPushButton::clicked, this, &TfrmLibraryEditor::btnOpenClick);
  connect(btnSave, &QPushButton::clicked, this, &TfrmLibraryEditor::btnSaveClick);
  // Close goes through closeEvent and MayClose, the same as Exit and the window's close box.
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(btnAddEnergy, &QPushButton::clicked, this, &TfrmLibraryEditor::btnAddEnergyClick);
  connect(btnAddIsotope, &QPushButton::clicked, this, &TfrmLibraryEditor::btnAddIsotopeClick);
  connect(btnKillEnergy, &QPushButton::clicked, this, &TfrmLibraryEditor::btnKillEnergyClick);
  connect(btnKillIsotope, &QPushButton::clicked, this, &TfrmLibraryEditor::btnKillIsotopeClick);

  // Redisplay's clear, addItem and setCurrentIndex would fire this too, which is why it blocks the
  // combo box's signals.
  connect(cmbIsotope, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
    editor_.Select(index);
    Redisplay();
  });
  // Only Enabled is connected. The two buttons are auto-exclusive, so clicking Disabled turns
  // Enabled off and arrives here with false.
  connect(rdoEnabled, &QRadioButton::toggled, this, [this](bool on) {
    editor_.SetNuclideEnabled(on);
    Redisplay();
  });
  // The checkbox makes no edit; it only changes which fields UpdateState enables.
  connect(chkAllowEdit, &QCheckBox::toggled, this, [this] { UpdateState(); });
  // textEdited fires only for typing, not for Redisplay's setText. There is no Redisplay here, so
  // the field keeps its cursor while the operator types.
  connect(edtElement, &QLineEdit::textEdited, this, [this](const QString& text) {
    editor_.SetElement(FromQString(text));
    UpdateState();
  });
  connect(edtHalfLife, &QLineEdit::textEdited, this, [this](const QString& text) {
    editor_.SetHalfLife(FromQString(text));
    UpdateState();
  });
  // activated fires only when the operator picks an item, not when Redisplay sets the index.
  connect(cmbUnits, &QComboBox::activated, this, [this] {
    editor_.SetHalfLifeUnit(FromQString(cmbUnits->currentText()));
    UpdateState();
  });
  connect(LinesGrid, &QTableWidget::cellChanged, this, &TfrmLibraryEditor::LinesGridItemChanged);
  // This reports only a move from one cell to another: both rows valid and not during filling. A
  // first selection or a cleared selection is not reported.
  connect(LinesGrid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow) {
    if (!filling_ && row >= 0 && previousRow >= 0) {
      editor_.CellMoved();
      UpdateState();
    }
  });
  connect(grdRawTable, &QTableWidget::cellChanged, this, &TfrmLibraryEditor::RawTableItemChanged);
  connect(grdRawTable, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow) {
    if (!filling_ && row >= 0 && previousRow >= 0) {
      editor_.CellMoved();
      UpdateState();
    }
  });

  // The grid's own insert-row (Insert) and delete-row (Ctrl+Delete) keys are taken in eventFilter.
  LinesGrid->installEventFilter(this);
  // The element field is watched too: Ctrl+Shift+Alt+R there toggles the raw view.
  edtElement->installEventFilter(this);

  resize(820, 560);
  // With nothing open yet, this leaves the nuclide and line controls disabled.
  Redisplay();
}

void TfrmLibraryEditor::BuildMenus() {
  QMenu* file = menuBar()->addMenu("File");
  actOpen = file->addAction("Open Library", this, &TfrmLibraryEditor::btnOpenClick);
  actSave = file->addAction("Save Library", this, &TfrmLibraryEditor::btnSaveClick);
  file->addSeparator();
  actExit = file->addAction("Exit", this, &QWidget::close);
  QMenu* utility = menuBar()->addMenu("Utility");
  actAddEnergy = utility->addAction("Add Energy to Displayed Isotope", this, &TfrmLibraryEditor::btnAddEnergyClick);
  actAddIsotope = utility->addAction("Add New Isotope", this, &TfrmLibraryEditor::btnAddIsotopeClick);
  actKillEnergy = utility->addAction("Delete Selected Energy", this, &TfrmLibraryEditor::btnKillEnergyClick);
  actKillIsotope = utility->addAction("Delete Entire Isotope", this, &TfrmLibraryEditor::btnKillIsotopeClick);
  QMenu* help = menuBar()->addMenu("Help");
  actHelp = help->addAction("Help");
  // The About window, not the welcome screen, runs modally and has an OK button.
  actAbout = help->addAction("About", this, [this] {
    TfrmAbout about(false, this);
    about.exec();
  });
}

int TfrmLibraryEditor::CurrentLine() const {
  const int row = LinesGrid->currentRow();
  return row >= 0 && row < LinesGrid->rowCount() ? row + 1 : 0;
}

// isHidden reads the widget's own flag, so the answer holds even before the main window is shown.
bool TfrmLibraryEditor::RawViewShown() const { return !grdRawTable->isHidden(); }

void TfrmLibraryEditor::ToggleRawView() {
  // Show the view before filling it: FillRawTable does nothing while the view is hidden, so a
  // newly shown view gets the current rows.
  grdRawTable->setVisible(grdRawTable->isHidden());
  FillRawTable();
}

void TfrmLibraryEditor::Redisplay() {
  // filling_ is set before any widget write, so the grid handlers ignore the changes FillLines and
  // FillRawTable make. The blockers below cover only the top controls and are released before the
  // grids are filled.
  filling_ = true;
  {
    const QSignalBlocker b1(cmbIsotope), b2(rdoEnabled), b3(rdoDisabled), b4(edtElement), b5(edtHalfLife),
        b6(cmbUnits);
    cmbIsotope->clear();
    for (const auto& entry : editor_.Selector())
      cmbIsotope->addItem(ToQString(entry.Text));
    // When no nuclide is shown the index is -1, which leaves the combo box with no current item.
    cmbIsotope->setCurrentIndex(editor_.SelectedIndex());
    const bool enabled = editor_.NuclideEnabled();
    rdoEnabled->setChecked(editor_.HasNuclide() && enabled);
    rdoDisabled->setChecked(editor_.HasNuclide() && !enabled);
    edtElement->setText(ToQString(editor_.Element()));
    edtHalfLife->setText(ToQString(editor_.HalfLife()));
    // HalfLifeUnit gives "" for an unknown unit, and "" is item 0. std::max guards the -1 that
    // findText gives for a missing text.
    cmbUnits->setCurrentIndex(std::max(0, cmbUnits->findText(ToQString(editor_.HalfLifeUnit()))));
    lblLibraryFile->setText(ToQString(editor_.Path().string()));
  }
  FillLines();
  FillRawTable();
  filling_ = false;
  // This runs after filling_ is cleared, so enabling is decided from the finished display.
  UpdateState();
}

void TfrmLibraryEditor::FillLines() {
  const QSignalBlocker blocker(LinesGrid);
  // The current cell is saved and restored after the rebuild, so the operator keeps their place.
  // It is restored only if that row still exists.
  const int currentRow = LinesGrid->currentRow();
  const int currentColumn = LinesGrid->currentColumn();
  const auto lines = editor_.Lines();
  LinesGrid->clearContents();
  LinesGrid->setRowCount(static_cast<int>(lines.size()));
  for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
    const TEditorLine& line = lines[static_cast<size_t>(r)];
    const int k = r + 1;
    LinesGrid->setItem(r, 0, ReadOnlyItem(ToQString(line.Name)));
    auto* use = new QTableWidgetItem;
    // The Use cell is checkable but not text-editable. Toggling its check emits cellChanged, which
    // reaches SetLineUse.
    use->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    use->setCheckState(line.Use ? Qt::Checked : Qt::Unchecked);
    LinesGrid->setItem(r, kColUse, use);
    for (int column : {kColPri, kColSec}) {
      LinesGrid->setItem(r, column, ReadOnlyItem({}));
      auto* radio = new QRadioButton(LinesGrid);
      radio->setAutoExclusive(false);
      radio->setChecked(column == kColPri ? line.Primary : line.Secondary);
      radio->setObjectName(QString("rdo%1%2").arg(column == kColPri ? "Pri" : "Sec").arg(k));
      // k and column are captured by value. The buttons are rebuilt on each Redisplay, so a
      // captured k always matches its row.
      connect(radio, &QRadioButton::clicked, this, [this, k, column] {
        // Rebuilding the grid deletes this button: do it once its click is over.
        if (column == kColPri)
          editor_.SetPrimary(k);
        else
          editor_.SetSecondary(k);
        QTimer::singleShot(0, this, &TfrmLibraryEditor::Redisplay);
      });
      LinesGrid->setCellWidget(r, column, radio);
    }
    LinesGrid->setItem(r, 4, new QTableWidgetItem(ToQString(line.Energy)));
    LinesGrid->setItem(r, 5, new QTableWidgetItem(ToQString(line.Yield)));
    LinesGrid->setItem(r, 6, new QTableWidgetItem(ToQString(line.Comments)));
  }
  if (currentRow >= 0 && currentRow < LinesGrid->rowCount())
    LinesGrid->setCurrentCell(currentRow, std::max(0, currentColumn));
}

void TfrmLibraryEditor::FillRawTable() {
  // A hidden raw view is not filled; ToggleRawView fills it when it is shown.
  if (grdRawTable->isHidden())
    return;
  const QSignalBlocker blocker(grdRawTable);
  const auto& rows = editor_.RawTable();
  grdRawTable->clearContents();
  grdRawTable->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    // Each row shows exactly 7 cells. Missing fields show "" through FieldOf, and cells beyond
    // field 7 are not shown.
    for (int f = 1; f <= kFieldCount; ++f)
      grdRawTable->setItem(r, f - 1, new QTableWidgetItem(ToQString(FieldOf(rows[static_cast<size_t>(r)], f))));
  }
}

void TfrmLibraryEditor::UpdateState() {
  const bool open = editor_.IsOpen();
  const bool nuclide = open && editor_.HasNuclide();
  // Element, half life and units are editable only when a nuclide is shown and the checkbox is
  // ticked.
  const bool allow = nuclide && chkAllowEdit->isChecked();
  btnSave->setEnabled(open);
  actSave->setEnabled(open);
  for (QWidget* w : std::initializer_list<QWidget*>{cmbIsotope, rdoEnabled, rdoDisabled, chkAllowEdit, btnAddEnergy,
                                                    btnKillEnergy, btnKillIsotope, LinesGrid})
    w->setEnabled(nuclide);
  for (QAction* a : {actAddEnergy, actKillEnergy, actKillIsotope})
    a->setEnabled(nuclide);
  btnAddIsotope->setEnabled(open);
  actAddIsotope->setEnabled(open);
  grdRawTable->setEnabled(open);
  for (QWidget* w : std::initializer_list<QWidget*>{edtElement, edtHalfLife, cmbUnits})
    w->setEnabled(allow);
  // The button reads "&Cancel" while there are unsaved changes. It still closes the window through
  // closeEvent.
  btnClose->setText(editor_.LibraryModified() ? "&Cancel" : "&Close");
}

void TfrmLibraryEditor::LinesGridItemChanged(int row, int column) {
  if (filling_)
    return;
  const int k = row + 1;
  QTableWidgetItem* item = LinesGrid->item(row, column);
  // A cell without an item has nothing to read, so it is skipped.
  if (item == nullptr)
    return;
  if (column == kColUse)
    editor_.SetLineUse(k, item->checkState() == Qt::Checked);
  else
    editor_.EditCell(k, static_cast<TLineColumn>(column), FromQString(item->text()));
  // A refused value comes back, a taken one may have moved: show the rows as they now are, once the
  // grid has finished with the edited cell.
  QTimer::singleShot(0, this, &TfrmLibraryEditor::Redisplay);
}

void TfrmLibraryEditor::RawTableItemChanged(int row, int column) {
  if (filling_)
    return;
  if (QTableWidgetItem* item = grdRawTable->item(row, column))
    editor_.EditRawCell(row, column + 1, FromQString(item->text()));
  QTimer::singleShot(0, this, &TfrmLibraryEditor::Redisplay);
}

void TfrmLibraryEditor::btnOpenClick() {
  if (editor_.Open()) {
    // The current cell is cleared so FillLines does not restore the old library's row position in
    // the new one.
    LinesGrid->setCurrentCell(-1, -1);
    Redisplay();
  }
}

void TfrmLibraryEditor::btnSaveClick() {
  // The result is not used. Redisplay shows the path and the modified state either way.
  editor_.Save();
  Redisplay();
}

void TfrmLibraryEditor::btnAddEnergyClick() {
  if (!editor_.HasNuclide())
    return;
  // The dialog lives on the stack and runs modally. Its fields are read after exec returns, while
  // it still exists.
  TfrmAddEnergy dialog(ToQString(editor_.NuclideName()), this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // AddEnergy shows its own message when it refuses the values.
  editor_.AddEnergy(FromQString(dialog.fltedtEnergy->text()), FromQString(dialog.fltedtYield->text()),
                    FromQString(dialog.edtComments->text()));
  Redisplay();
}

void TfrmLibraryEditor::btnAddIsotopeClick() {
  if (!editor_.IsOpen())
    return;
  // The lambda captures this. The dialog is destroyed before this method returns, so editor_
  // outlives every call of the lambda. Redisplay follows whatever the dialog returned.
  TfrmAddIsotope dialog([this](const TNewIsotope& isotope) { return editor_.AddIsotope(isotope); }, this);
  dialog.exec();
  Redisplay();
}

void TfrmLibraryEditor::btnKillEnergyClick() {
  // CurrentLine is 0 when no row is current. Redisplay happens only when something was deleted.
  if (editor_.KillEnergy(CurrentLine()))
    Redisplay();
}

void TfrmLibraryEditor::btnKillIsotopeClick() {
  if (editor_.KillIsotope())
    Redisplay();
}

void TfrmLibraryEditor::closeEvent(QCloseEvent* event) {
  // MayClose may ask about saving, and ignoring the event keeps the window open. Redisplay runs in
  // both cases because a save can change the path and the modified state.
  if (editor_.MayClose())
    event->accept();
  else
    event->ignore();
  Redisplay();
}

bool TfrmLibraryEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtElement && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    // All three modifiers must be held; the mask test does not refuse others. Returning true keeps
    // the R out of the field.
    if ((key->modifiers() & mods) == mods && key->key() == Qt::Key_R) {
      ToggleRawView();
      return true;
    }
  }
  if (watched == LinesGrid && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // With a current line, the new line goes in at that line and pushes it down. With none, it
    // goes in after the last line.
    if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
      const int k = CurrentLine();
      editor_.InsertLine(k > 0 ? k : static_cast<int>(editor_.Lines().size()) + 1);
      Redisplay();
      return true;
    }
    // Only Ctrl+Delete is taken; a plain Delete goes on to the grid.
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
      editor_.DeleteLine(CurrentLine());
      Redisplay();
      return true;
    }
  }
  // Every other event goes on to the normal handling.
  return QMainWindow::eventFilter(watched, event);
}

} // namespace zelk::isoforge::ui
