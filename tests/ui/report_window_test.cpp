// The report window: paging by buttons and keys with "Page n of m", the zoom between 20 and 200 %, printing
// into a PDF file when there is no printer (as many pages as the preview), saving in the chosen form and a
// failed save that keeps the window open.
#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/atomic_file.h"
#include "roi/ui/report_window.h"
#include "ui_test_support.h"

namespace zelk::roi::ui {
namespace {

namespace fs = std::filesystem;

// The title and 140 text lines: three pages of A4 or Letter with 25.4 mm margins.
TReportDocument ThreePageReport() {
  // The first name becomes the window title; the second is the base of the default file name
  // offered by the save and PDF dialogs ("ROI Report", "ROI Report.pdf").
  TReportDocument doc = OpenReport("Detailed ROI Report", "ROI Report");
  AddLine(doc, "ZELK-II MCA:  Detailed ROI Report", true, kTitlePointSize);
  // i % 7 gives ROI numbers 0 to 6; the text only fills the pages.
  for (int i = 1; i <= 140; ++i)
    AddLine(doc, "Line " + std::to_string(i) + "\tROI " + std::to_string(i % 7) + " = 1234.5 cpm \u00b1 2.1 %");
  return doc;
}

// Dialogs answered by the test; every question asked is recorded.
struct FakeDialogs {
  // An empty optional stands for a cancelled dialog: ChooseSaveFile and ChoosePdfFile return these
  // as they are.
  std::optional<TSaveChoice> saveChoice;
  std::optional<QString> pdfFile;
  std::vector<QString> saveRequests; // folder + "|" + file name
  std::vector<QString> pdfRequests;
  std::vector<QString> errors;
  int printDialogs = 0;

  TReportDialogs Dialogs() {
    TReportDialogs d;
    d.ChooseSaveFile = [this](QWidget*, const QString& folder, const QString& name) {
      saveRequests.push_back(folder + "|" + name);
      return saveChoice;
    };
    // Reports no printer, so printing always takes the PDF file path; ConfirmPrint is then
    // expected never to be called.
    d.HasPrinter = [] { return false; };
    d.ConfirmPrint = [this](QWidget*, QPrinter&) {
      ++printDialogs;
      return false;
    };
    d.ChoosePdfFile = [this](QWidget*, const QString& folder, const QString& name) {
      pdfRequests.push_back(folder + "|" + name);
      return pdfFile;
    };
    d.ShowError = [this](QWidget*, const QString& text) { errors.push_back(text); };
    return d;
  }
};

class ReportWindowTest : public ::testing::Test {
protected:
  void Open(TReportDocument doc) {
    // The fixture's temporary folder is the report's default folder, which the dialogs receive as
    // their folder argument.
    window =
        std::make_unique<TfrmReport>(std::move(doc), QString::fromStdString(folder.Path().string()), fake.Dialogs());
    window->show();
    // Lets the preview lay out its pages before the tests read the page count or the scroll bar.
    QApplication::processEvents();
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Keys go to the widget with focus, like a real key press; the window itself receives them
    // only when nothing has focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QApplication::processEvents();
  }
  // The print preview scrolls through a QGraphicsView inside it; its vertical scroll bar is the
  // one the arrow keys move.
  QScrollBar* VerticalScrollBar() { return window->pvwReport->findChild<QGraphicsView*>()->verticalScrollBar(); }
  void ExpectPage(int page, int count) {
    EXPECT_EQ(window->CurrentPage(), page);
    EXPECT_EQ(window->lblPage->text(), QString("Page %1 of %2").arg(page).arg(count));
    // Previous is enabled only above page 1 and Next only below the last page; with one page both
    // are disabled.
    EXPECT_EQ(window->btnPreviousPage->isEnabled(), page > 1);
    EXPECT_EQ(window->btnNextPage->isEnabled(), page < count);
  }

  QApplication& app = testing::TestApplication(); // before any widget
  testing::TempFolder folder;
  FakeDialogs fake;
  std::unique_ptr<TfrmReport> window;
};

TEST_F(ReportWindowTest, PagesByButtonsAndKeysWithPageNOfM) {
  Open(ThreePageReport());
  EXPECT_EQ(window->windowTitle(), "Detailed ROI Report");
  ASSERT_EQ(window->PageCount(), 3);
  ExpectPage(1, 3);
  zelk::testing::SaveScreenshotIfAsked(*window, "report_window");

  window->btnNextPage->click();
  ExpectPage(2, 3);
  window->btnNextPage->click();
  ExpectPage(3, 3);
  window->btnPreviousPage->click();
  ExpectPage(2, 3);

  Key(Qt::Key_PageUp);
  ExpectPage(1, 3);
  Key(Qt::Key_PageUp);
  // A second PageUp on page 1 must leave the page, label and buttons unchanged.
  ExpectPage(1, 3); // no page before the first
  Key(Qt::Key_PageDown);
  Key(Qt::Key_PageDown);
  ExpectPage(3, 3);
  Key(Qt::Key_PageDown);
  ExpectPage(3, 3);

  // Up and Down scroll by 16 pixels.
  Key(Qt::Key_PageUp);
  // Taken after returning to page 1, so the arrow keys are measured from a known page top.
  const int top = VerticalScrollBar()->value();
  Key(Qt::Key_Down);
  EXPECT_EQ(VerticalScrollBar()->value(), top + 16);
  // Down to top + 32, then Up back to top + 16: each key moves 16 pixels.
  Key(Qt::Key_Down);
  Key(Qt::Key_Up);
  EXPECT_EQ(VerticalScrollBar()->value(), top + 16);

  // Scrolling through the pages moves the page display along.
  VerticalScrollBar()->setValue(VerticalScrollBar()->maximum());
  QApplication::processEvents();
  ExpectPage(3, 3);
}

TEST_F(ReportWindowTest, OnePageDisablesBothPageButtons) {
  TReportDocument doc = OpenReport("Peak Report", "Peaks");
  AddLine(doc, "One line", true, kTitlePointSize);
  Open(doc);
  ASSERT_EQ(window->PageCount(), 1);
  ExpectPage(1, 1);
}

TEST_F(ReportWindowTest, ZoomStepsByTenAndStopsAtTwentyAndTwoHundredPercent) {
  Open(ThreePageReport());
  EXPECT_EQ(window->ZoomPercent(), 100);
  EXPECT_EQ(window->lblZoom->text(), "100 %");
  EXPECT_EQ(window->trkZoom->minimum(), 20);
  EXPECT_EQ(window->trkZoom->maximum(), 200);
  EXPECT_DOUBLE_EQ(window->pvwReport->zoomFactor(), 1.0);

  // Nine steps of 10 from 100 % reach 190 %, one step short of the maximum, so zoom in is still
  // enabled.
  for (int i = 0; i < 9; ++i)
    window->btnZoomIn->click();
  EXPECT_EQ(window->ZoomPercent(), 190);
  EXPECT_TRUE(window->btnZoomIn->isEnabled());
  Key(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(window->ZoomPercent(), 200);
  EXPECT_EQ(window->lblZoom->text(), "200 %");
  EXPECT_FALSE(window->btnZoomIn->isEnabled());
  EXPECT_TRUE(window->btnZoomOut->isEnabled());
  Key(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(window->ZoomPercent(), 200);
  // The preview's zoom factor is the percentage divided by 100.
  EXPECT_DOUBLE_EQ(window->pvwReport->zoomFactor(), 2.0);

  Key(Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(window->ZoomPercent(), 190);
  Key(Qt::Key_Minus); // the minus of the main keyboard does not zoom
  EXPECT_EQ(window->ZoomPercent(), 190);

  // Setting the slider directly to 25 puts it off the 10 % grid; the next zoom out gives 20, not
  // 15, because it stops at the slider's minimum.
  window->trkZoom->setValue(25);
  EXPECT_EQ(window->lblZoom->text(), "25 %");
  EXPECT_TRUE(window->btnZoomOut->isEnabled());
  window->btnZoomOut->click();
  EXPECT_EQ(window->ZoomPercent(), 20);
  EXPECT_EQ(window->lblZoom->text(), "20 %");
  EXPECT_FALSE(window->btnZoomOut->isEnabled());
  EXPECT_TRUE(window->btnZoomIn->isEnabled());
  EXPECT_DOUBLE_EQ(window->pvwReport->zoomFactor(), 0.2);
}

// Page objects of a PDF file: "/Type /Page" but not "/Type /Pages".
int PdfPageCount(const std::string& pdf) {
  // "/Type /Page" is 11 characters, so pdf[at + 11] is the character right after a match; an 's'
  // there means the "/Type /Pages" tree node, which is not counted, and a match at the very end
  // counts as a page.
  int pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    if (at + 11 >= pdf.size() || pdf[at + 11] != 's')
      ++pages;
  return pages;
}

TEST_F(ReportWindowTest, PrintWithoutAPrinterWritesAPdfWithThePreviewsPages) {
  Open(ThreePageReport());
  const fs::path pdf = folder.Path() / "ROI Report.pdf";

  // pdfFile is still empty here, so the fake PDF dialog returns a cancel and nothing is written.
  window->btnPrint->click(); // the file dialog cancelled: nothing is printed
  EXPECT_FALSE(fs::exists(pdf));
  ASSERT_EQ(fake.pdfRequests.size(), 1u);
  EXPECT_EQ(fake.pdfRequests[0], QString::fromStdString(folder.Path().string()) + "|ROI Report.pdf");

  fake.pdfFile = QString::fromStdString(pdf.string());
  window->btnPrint->click();
  EXPECT_EQ(fake.printDialogs, 0) << "no print dialog without a printer";
  const auto bytes = files::ReadWholeFile(pdf);
  ASSERT_TRUE(bytes.Ok());
  EXPECT_EQ(bytes.Value().rfind("%PDF", 0), 0u);
  EXPECT_EQ(PdfPageCount(bytes.Value()), window->PageCount());
  EXPECT_EQ(PdfPageCount(bytes.Value()), 3);
  EXPECT_TRUE(fake.errors.empty());

  // A PDF file that cannot be created is reported.
  const QString blocked = QString::fromStdString((pdf / "x.pdf").string());
  fake.pdfFile = blocked;
  window->btnPrint->click();
  ASSERT_EQ(fake.errors.size(), 1u);
  EXPECT_EQ(fake.errors[0], "Cannot create file " + blocked);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(ReportWindowTest, SaveWritesTheChosenFormAndAFailedSaveKeepsTheWindowOpen) {
  TReportDocument doc = ThreePageReport();
  // A copy kept for the expected output, since the original is moved into the window.
  const TReportDocument shown = doc;
  Open(std::move(doc));

  // A name without extension gets the filter's: rich text preselected.
  fake.saveChoice = TSaveChoice{QString::fromStdString((folder.Path() / "Soil 7").string()), TReportFormat::RichText};
  window->btnSave->click();
  ASSERT_EQ(fake.saveRequests.size(), 1u);
  EXPECT_EQ(fake.saveRequests[0], QString::fromStdString(folder.Path().string()) + "|ROI Report");
  EXPECT_EQ(files::ReadWholeFile(folder.Path() / "Soil 7.rtf").Value(), WriteRtf(shown));

  fake.saveChoice =
      TSaveChoice{QString::fromStdString((folder.Path() / "Soil 7.TXT").string()), TReportFormat::RichText};
  window->btnSave->click();
  EXPECT_EQ(files::ReadWholeFile(folder.Path() / "Soil 7.TXT").Value(), WriteText(shown))
      << "the .TXT extension gets text whatever the filter";
  EXPECT_TRUE(fake.errors.empty());

  // A folder that cannot be written: a file stands in its place.
  const fs::path blocked = folder.Path() / "Soil 7.rtf" / "Report.rtf";
  fake.saveChoice = TSaveChoice{QString::fromStdString(blocked.string()), TReportFormat::RichText};
  window->btnSave->click();
  ASSERT_EQ(fake.errors.size(), 1u);
  EXPECT_EQ(fake.errors[0], QString::fromStdString("Cannot create file " + blocked.string()));
  EXPECT_TRUE(window->isVisible());

  fake.saveChoice.reset(); // a cancelled dialog writes nothing
  window->btnSave->click();
  // The error count stays at 1: a cancelled save shows no error.
  EXPECT_EQ(fake.errors.size(), 1u);

  window->btnReturn->click();
  EXPECT_FALSE(window->isVisible());
  // Return closes the dialog with Accepted, after the earlier failed save left it open.
  EXPECT_EQ(window->result(), QDialog::Accepted);
}

TEST(ReportTextDocument, ParagraphsKeepTheirSizeWeightAndLeftAlignment) {
  testing::TestApplication();
  TReportDocument doc;
  AddLine(doc, "Title", true, kTitlePointSize);
  AddBlank(doc);
  AddLine(doc, "small", false, kSmallPointSize);
  // Three blocks: the blank line added by AddBlank is kept as its own empty paragraph.
  const auto text = BuildTextDocument(doc);
  ASSERT_EQ(text->blockCount(), 3);
  // Title at 12 pt, the blank line at 10 pt, the small line at 8 pt; only the title is bold.
  const int sizes[] = {12, 10, 8};
  const bool bold[] = {true, false, false};
  int i = 0;
  for (QTextBlock block = text->begin(); block.isValid(); block = block.next(), ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(block.text().toStdString(), doc.Paragraphs[i].Text);
    EXPECT_EQ(block.charFormat().fontPointSize(), sizes[i]);
    EXPECT_EQ(block.charFormat().fontWeight() == QFont::Bold, bold[i]);
    // Masks out the vertical flags so that only the horizontal alignment is compared with
    // AlignLeft.
    EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  }
}

} // namespace
} // namespace zelk::roi::ui
