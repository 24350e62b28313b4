#pragma once
// The report window: a paged print preview of a report document with paging, zoom, printing and saving as text
// or rich text. Every report of the workstation is shown in it, modally.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "roi/report_document.h"

class QKeyEvent;
class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;
class QSlider;
class QTextDocument;

namespace zelk::roi::ui {

inline constexpr int kMinZoomPercent = 20;
inline constexpr int kMaxZoomPercent = 200;
inline constexpr int kZoomStepPercent = 10;
inline constexpr int kScrollStepPixels = 16;

// The save dialog's filters, rich text preselected.
inline constexpr const char* kTextFilesFilter = "Text Files (*.TXT)";
inline constexpr const char* kRichTextFilter = "Rich Text File (*.RTF)";

struct TSaveChoice {
  QString Path;
  TReportFormat Format = TReportFormat::RichText; // the filter chosen
};

// The dialogs the window opens. The program uses the Qt ones; tests answer them.
struct TReportDialogs {
  // The save dialog opened in folder with the file name preset; nothing when cancelled.
  std::function<std::optional<TSaveChoice>(QWidget* parent, const QString& folder, const QString& fileName)>
      ChooseSaveFile;
  // Whether the computer has a printer; without one, printing writes a PDF file.
  std::function<bool()> HasPrinter;
  // The print dialog for the printer given; false when cancelled.
  std::function<bool(QWidget* parent, QPrinter& printer)> ConfirmPrint;
  // The PDF file printed into when there is no printer; nothing when cancelled.
  std::function<std::optional<QString>(QWidget* parent, const QString& folder, const QString& fileName)> ChoosePdfFile;
  // A failed save or print.
  std::function<void(QWidget* parent, const QString& text)> ShowError;
};

TReportDialogs QtReportDialogs();

// The document as the window shows and prints it: sans-serif, each paragraph with its size and weight, left
// aligned.
std::unique_ptr<QTextDocument> BuildTextDocument(const TReportDocument& report);
// Portrait, 25.4 mm margins all round, A4 (Letter where the locale measures in inches).
void ApplyReportPageLayout(QPrinter& printer);
// Lays the document out on the printer's pages and prints them all; false when the printer could not start
// (a PDF file that cannot be written).
bool PrintReport(const TReportDocument& report, QPrinter& printer);

class TfrmReport : public QDialog {
  Q_OBJECT
public:
  TfrmReport(TReportDocument report, QString startFolder, TReportDialogs dialogs = QtReportDialogs(),
             QWidget* parent = nullptr);
  ~TfrmReport() override;

  int CurrentPage() const;
  int PageCount() const;
  int ZoomPercent() const;

  // "&Print...": the print dialog, or a PDF file when there is no printer.
  void btnPrintClick();
  // "&Save...": the save dialog, then the text or rich-text file; a failure is shown and the window stays.
  void btnSaveClick();

  QPrintPreviewWidget* pvwReport = nullptr;
  QPushButton* btnPrint = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnReturn = nullptr;
  QPushButton* btnPreviousPage = nullptr;
  QPushButton* btnNextPage = nullptr;
  QLabel* lblPage = nullptr;
  QPushButton* btnZoomOut = nullptr;
  QPushButton* btnZoomIn = nullptr;
  QSlider* trkZoom = nullptr;
  QLabel* lblZoom = nullptr;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool HandleKey(const QKeyEvent& event);
  void ShowPage(int page);
  void ScrollBy(int pixels);
  void ZoomChanged(int percent);
  void RefreshPaging();

  TReportDocument report_;
  QString startFolder_;
  TReportDialogs dialogs_;
  std::unique_ptr<QPrinter> previewPrinter_;
};

// Shows the report modally in a new window opened in startFolder; returns when the operator closes it.
void ShowReport(QWidget* parent, TReportDocument report, const QString& startFolder);

} // namespace zelk::roi::ui
