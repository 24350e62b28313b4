/*
 * Turns a report's paragraphs into a Qt text document and lays it out on printer pages, both for
 * the modal preview window and for real printing or PDF output. The window owns a preview printer.
 * The preview widget's paintRequested signal calls PrintReport on it, so the preview and the paper
 * go through the same layout. previewChanged and the zoom slider then refresh the page label and
 * the paging and zoom buttons. Every operator question goes through the TReportDialogs table of
 * functions, which QtReportDialogs fills with Qt dialogs. Keys reach HandleKey through
 * keyPressEvent and through an event filter on the preview's inner graphics view.
 */
#include "roi/ui/report_window.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

namespace zelk::roi::ui {

namespace {

// One inch. It is used for all four margins, both in ApplyReportPageLayout and again after the
// print dialog in btnPrintClick.
constexpr double kMarginMm = 25.4;

// completeBaseName drops only the last suffix, so "Shape and Eff X.rtf" with ".pdf" gives "Shape
// and Eff X.pdf". An empty or suffix-only name falls back to "Report", so "" gives "Report.pdf".
QString FileNameWithSuffix(const QString& fileName, const char* suffix) {
  const QString base = QFileInfo(fileName).completeBaseName();
  return (base.isEmpty() ? QString("Report") : base) + suffix;
}

// The text of a paragraph for the page: control characters other than the tab would break the line.
QString PageText(const std::string& text) {
  // Works on UTF-16 units, so carriage returns and line feeds become spaces ("A\r\nB" becomes "A
  // B"). The tab is kept, and units at 0x20 and above, surrogates included, are untouched.
  QString page = QString::fromStdString(text);
  for (auto& c : page)
    if (c.unicode() < 0x20 && c != QChar('\t'))
      c = QChar(' ');
  return page;
}

// The returned format comes from the filter selected when the operator accepts, not from the
// extension typed. btnSaveClick hands both the path and this format to ReportFormatForPath.
std::optional<TSaveChoice> QtChooseSaveFile(QWidget* parent, const QString& folder, const QString& fileName) {
  QFileDialog dialog(parent, "Save Report", folder);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({kTextFilesFilter, kRichTextFilter});
  dialog.selectNameFilter(kRichTextFilter);
  dialog.setDefaultSuffix("rtf");
  // The suffix follows the filter, so the overwrite question is asked for the file actually written.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(filter == kTextFilesFilter ? "txt" : "rtf");
  });
  if (!fileName.isEmpty())
    dialog.selectFile(fileName);
  // A cancel and an accepted dialog with no file both give nothing, which btnSaveClick treats as
  // no save.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return TSaveChoice{dialog.selectedFiles().front(),
                     dialog.selectedNameFilter() == kTextFilesFilter ? TReportFormat::Text : TReportFormat::RichText};
}

// True only when the operator accepts. Any settings chosen in the dialog are written into printer,
// which btnPrintClick then partly overrides.
bool QtConfirmPrint(QWidget* parent, QPrinter& printer) {
  QPrintDialog dialog(&printer, parent);
  // The whole document is printed.
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  return dialog.exec() == QDialog::Accepted;
}

// The dialog starts at folder joined with fileName, and an empty result means cancelled. A name
// without any suffix gets ".pdf" ("report" becomes "report.pdf"), while a name with another
// suffix, such as "report.txt", is kept as typed.
std::optional<QString> QtChoosePdfFile(QWidget* parent, const QString& folder, const QString& fileName) {
  const QString path =
      QFileDialog::getSaveFileName(parent, "Print to PDF File", QDir(folder).filePath(fileName), "PDF Files (*.pdf)");
  if (path.isEmpty())
    return std::nullopt;
  return QFileInfo(path).suffix().isEmpty() ? path + ".pdf" : path;
}

} // namespace

// Fills every member, so none of the window's null checks skip a step in the program. HasPrinter
// is true when at least one printer is installed. ShowError titles the box with the parent's
// window title, or leaves it empty with no parent.
TReportDialogs QtReportDialogs() {
  TReportDialogs dialogs;
  dialogs.ChooseSaveFile = QtChooseSaveFile;
  dialogs.HasPrinter = [] { return !QPrinterInfo::availablePrinters().isEmpty(); };
  dialogs.ConfirmPrint = QtConfirmPrint;
  dialogs.ChoosePdfFile = QtChoosePdfFile;
  dialogs.ShowError = [](QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, parent ? parent->windowTitle() : QString(), text);
  };
  return dialogs;
}

std::unique_ptr<QTextDocument> BuildTextDocument(const TReportDocument& report) {
  auto document = std::make_unique<QTextDocument>();
  QFont font("Arial");
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(kTextPointSize);
  document->setDefaultFont(font);
  document->setDocumentMargin(0); // the page margins are the printer's
  QTextCursor cursor(document.get());
  QTextBlockFormat block;
  block.setAlignment(Qt::AlignLeft);
  bool first = true;
  for (const auto& paragraph : report.Paragraphs) {
    QTextCharFormat character;
    character.setFontFamilies({font.family()});
    character.setFontStyleHint(QFont::SansSerif);
    // A size of 0 or less becomes 1 point.
    character.setFontPointSize(std::max(1, paragraph.PointSize));
    character.setFontWeight(paragraph.Bold ? QFont::Bold : QFont::Normal);
    // A new document already holds one empty block. The first paragraph takes that block over, so
    // no blank line comes before the title, and each later paragraph opens a new block.
    if (first) {
      cursor.setBlockFormat(block);
      first = false;
    } else {
      cursor.insertBlock(block);
    }
    cursor.setBlockCharFormat(character); // an empty line keeps the height of its size
    cursor.insertText(PageText(paragraph.Text), character);
  }
  return document;
}

// Only ImperialUSSystem gives Letter. Metric and ImperialUKSystem locales both get A4.
void ApplyReportPageLayout(QPrinter& printer) {
  const QPageSize size(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                          : QPageSize::A4);
  printer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                    QPageLayout::Millimeter));
}

// Builds a fresh document on every call, so each preview repaint and each print lays the report
// out again.
bool PrintReport(const TReportDocument& report, QPrinter& printer) {
  const auto document = BuildTextDocument(report);
  // Laid out in the printer's own units and pages, so the preview and the paper break pages alike and no page
  // numbers are added.
  document->documentLayout()->setPaintDevice(&printer);
  // The printable rectangle is the paper less the 25.4 mm margins. With the document margin of 0,
  // text starts exactly at the printer's margin.
  document->setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
  document->print(&printer);
  // False when the printer ended in Error or Aborted, for example when the PDF file could not be
  // opened for writing.
  return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

// The page layout goes onto the preview printer before the preview widget is made from it. The
// last three steps build the pages, set the zoom and show page 1, in that order.
TfrmReport::TfrmReport(TReportDocument report, QString startFolder, TReportDialogs dialogs, QWidget* parent)
    : QDialog(parent), report_(std::move(report)), startFolder_(std::move(startFolder)), dialogs_(std::move(dialogs)),
      previewPrinter_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  setObjectName("frmReport");
  setWindowTitle(QString::fromStdString(report_.Caption));
  setModal(true);
  resize(900, 760);
  ApplyReportPageLayout(*previewPrinter_);

  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout();
  const auto button = [this, bar](const QString& text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    // Without auto-default no button becomes the dialog's default, so Enter does not press Print.
    b->setAutoDefault(false);
    bar->addWidget(b);
    return b;
  };
  btnPrint = button("&Print...", "btnPrint");
  btnSave = button("&Save...", "btnSave");
  btnReturn = button("&Return", "btnReturn");
  bar->addSpacing(16);
  btnPreviousPage = button("Previous Page", "btnPreviousPage");
  lblPage = new QLabel(this);
  lblPage->setObjectName("lblPage");
  bar->addWidget(lblPage);
  btnNextPage = button("Next Page", "btnNextPage");
  bar->addSpacing(16);
  btnZoomOut = button("Zoom Out", "btnZoomOut");
  trkZoom = new QSlider(Qt::Horizontal, this);
  trkZoom->setObjectName("trkZoom");
  trkZoom->setRange(kMinZoomPercent, kMaxZoomPercent);
  trkZoom->setSingleStep(kZoomStepPercent);
  // The page step equals the single step, so a click on the track moves the zoom by 10 percent,
  // like the buttons.
  trkZoom->setPageStep(kZoomStepPercent);
  trkZoom->setMinimumWidth(120);
  trkZoom->setFocusPolicy(Qt::NoFocus); // the arrow keys scroll the page
  bar->addWidget(trkZoom);
  btnZoomIn = button("Zoom In", "btnZoomIn");
  lblZoom = new QLabel(this);
  lblZoom->setObjectName("lblZoom");
  bar->addWidget(lblZoom);
  bar->addStretch(1);
  layout->addLayout(bar);

  pvwReport = new QPrintPreviewWidget(previewPrinter_.get(), this);
  pvwReport->setObjectName("pvwReport");
  pvwReport->setViewMode(QPrintPreviewWidget::SinglePageView);
  pvwReport->setZoomMode(QPrintPreviewWidget::CustomZoom);
  pvwReport->setZoomFactor(1.0);
  layout->addWidget(pvwReport, 1);
  // The preview asks for its pages through this signal. The result of PrintReport is ignored here,
  // since a failed preview has nothing to report.
  connect(pvwReport, &QPrintPreviewWidget::paintRequested, this,
          [this](QPrinter* printer) { PrintReport(report_, *printer); });
  connect(pvwReport, &QPrintPreviewWidget::previewChanged, this, [this] { RefreshPaging(); });
  // Keys typed in the focused graphics view are filtered through eventFilter to HandleKey. If no
  // view is found, keys reach only keyPressEvent.
  if (auto* view = pvwReport->findChild<QGraphicsView*>()) {
    view->installEventFilter(this);
    view->setFocus();
  }

  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnReturn, &QPushButton::clicked, this, [this] { accept(); });
  // ShowPage clamps, so Previous on page 1 stays on page 1.
  connect(btnPreviousPage, &QPushButton::clicked, this, [this] { ShowPage(CurrentPage() - 1); });
  connect(btnNextPage, &QPushButton::clicked, this, [this] { ShowPage(CurrentPage() + 1); });
  // The slider clamps to 20..200, so Zoom Out at 20 leaves the value unchanged and valueChanged
  // does not fire.
  connect(btnZoomOut, &QPushButton::clicked, this, [this] { trkZoom->setValue(trkZoom->value() - kZoomStepPercent); });
  connect(btnZoomIn, &QPushButton::clicked, this, [this] { trkZoom->setValue(trkZoom->value() + kZoomStepPercent); });
  connect(trkZoom, &QSlider::valueChanged, this, [this](int percent) { ZoomChanged(percent); });

  pvwReport->updatePreview(); // the pages exist before the window is first shown
  trkZoom->setValue(100);     // from the slider's minimum: shows the zoom and sets the preview's factor
  ShowPage(1);
}

TfrmReport::~TfrmReport() = default;

int TfrmReport::CurrentPage() const {
  return pvwReport->currentPage();
}

int TfrmReport::PageCount() const {
  return pvwReport->pageCount();
}

int TfrmReport::ZoomPercent() const {
  return trkZoom->value();
}

// With page 5 asked for and 3 pages, page 3 is shown. With no pages the preview is left alone, and
// the label is refreshed either way.
void TfrmReport::ShowPage(int page) {
  if (PageCount() > 0)
    pvwReport->setCurrentPage(std::clamp(page, 1, PageCount()));
  RefreshPaging();
}

// Previous is enabled only above page 1 and Next only below the count. On page 3 of 3 the label
// reads "Page 3 of 3" and Next is disabled.
void TfrmReport::RefreshPaging() {
  const int page = CurrentPage();
  const int count = PageCount();
  lblPage->setText(QString("Page %1 of %2").arg(page).arg(count));
  btnPreviousPage->setEnabled(page > 1);
  btnNextPage->setEnabled(page < count);
}

// A percent of 150 gives factor 1.5 and the label "150 %". Zoom Out is disabled at 20 and Zoom In
// at 200.
void TfrmReport::ZoomChanged(int percent) {
  pvwReport->setZoomMode(QPrintPreviewWidget::CustomZoom);
  pvwReport->setZoomFactor(percent / 100.0);
  lblZoom->setText(QString("%1 %").arg(percent));
  btnZoomOut->setEnabled(percent > kMinZoomPercent);
  btnZoomIn->setEnabled(percent < kMaxZoomPercent);
  RefreshPaging(); // the page in view may change with the scale
}

// The scroll bar clamps the new value to its range, so scrolling past either end stops there.
void TfrmReport::ScrollBy(int pixels) {
  if (auto* view = pvwReport->findChild<QGraphicsView*>())
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + pixels);
}

// True means the key was used. Minus and plus count only from the keypad, so the main keyboard's
// minus falls through to the dialog or the view.
bool TfrmReport::HandleKey(const QKeyEvent& event) {
  const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
  switch (event.key()) {
  case Qt::Key_PageDown:
    ShowPage(CurrentPage() + 1);
    return true;
  case Qt::Key_PageUp:
    ShowPage(CurrentPage() - 1);
    return true;
  case Qt::Key_Down:
    ScrollBy(kScrollStepPixels);
    return true;
  case Qt::Key_Up:
    ScrollBy(-kScrollStepPixels);
    return true;
  case Qt::Key_Minus:
    if (keypad)
      trkZoom->setValue(trkZoom->value() - kZoomStepPercent);
    return keypad;
  case Qt::Key_Plus:
    if (keypad)
      trkZoom->setValue(trkZoom->value() + kZoomStepPercent);
    return keypad;
  default:
    return false;
  }
}

// Keys not handled go to QDialog, which handles Escape by rejecting the dialog.
void TfrmReport::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(*event))
    event->accept();
  else
    QDialog::keyPressEvent(event);
}

// Returning true consumes the key before the graphics view sees it, so the window's paging and
// scrolling replace the view's own handling of these keys. Every other event goes on through the
// base filter.
bool TfrmReport::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && HandleKey(*static_cast<QKeyEvent*>(event)))
    return true;
  return QDialog::eventFilter(watched, event);
}

// With a printer, a new high-resolution printer gets the report layout and goes through the print
// dialog. Range, orientation and margins are then forced back before printing. Without a printer,
// the report is printed into a PDF named after its default file name. A missing dialog function
// ends the step silently.
void TfrmReport::btnPrintClick() {
  if (dialogs_.HasPrinter && dialogs_.HasPrinter()) {
    QPrinter printer(QPrinter::HighResolution);
    ApplyReportPageLayout(printer);
    if (!dialogs_.ConfirmPrint || !dialogs_.ConfirmPrint(this, printer))
      return;
    // Whatever the dialog offered: the whole document, portrait, with the report's margins.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
    if (!PrintReport(report_, printer) && dialogs_.ShowError)
      dialogs_.ShowError(this, "The report could not be printed.");
    return;
  }
  // No printer and no PDF chooser means the click does nothing.
  if (!dialogs_.ChoosePdfFile)
    return;
  const auto file = dialogs_.ChoosePdfFile(this, startFolder_,
                                           FileNameWithSuffix(QString::fromStdString(report_.DefaultFileName), ".pdf"));
  if (!file)
    return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(*file);
  ApplyReportPageLayout(printer);
  if (!PrintReport(report_, printer) && dialogs_.ShowError)
    dialogs_.ShowError(this, "Cannot create file " + *file);
}

// The chosen path and filter format go through ReportFormatForPath, and the target it returns
// decides the file and format actually written. On failure the status message is shown and the
// window stays open.
void TfrmReport::btnSaveClick() {
  if (!dialogs_.ChooseSaveFile)
    return;
  const auto choice = dialogs_.ChooseSaveFile(this, startFolder_, QString::fromStdString(report_.DefaultFileName));
  if (!choice)
    return;
  const TReportTarget target = ReportFormatForPath(std::filesystem::path(choice->Path.toStdString()), choice->Format);
  const Status saved = SaveReport(report_, target.Path, target.Format);
  if (!saved && dialogs_.ShowError)
    dialogs_.ShowError(this, QString::fromStdString(saved.Message));
}

void ShowReport(QWidget* parent, TReportDocument report, const QString& startFolder) {
  // The window lives on the stack with the Qt dialogs, and exec blocks until it is returned from
  // or closed. The report is moved in, so the caller's copy is consumed.
  TfrmReport window(std::move(report), startFolder, QtReportDialogs(), parent);
  window.exec();
}

} // namespace zelk::roi::ui
