/*
 * Builds the start-up window: a large bold caption, the version line and a feedback line. Start-up
 * code rewrites the feedback line, and the change is drawn at once even while the caller keeps the
 * thread busy.
 */
#include "core/ui/welcome_window.h"

#include <QApplication>
#include <QVBoxLayout>

namespace zelk::core::ui {

TfrmWelcome::TfrmWelcome(const QString& caption, const QString& versionLine)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(caption, this);
  QFont big = title->font();
  big.setPointSize(big.pointSize() + 8);
  big.setBold(true);
  title->setFont(big);
  title->setAlignment(Qt::AlignCenter);
  lblVersion = new QLabel(versionLine, this);
  lblVersion->setAlignment(Qt::AlignCenter);
  lblFeedback = new QLabel(this);
  lblFeedback->setAlignment(Qt::AlignCenter);
  lblFeedback->setMinimumWidth(420);
  layout->addWidget(title);
  layout->addWidget(lblVersion);
  layout->addSpacing(12);
  layout->addWidget(lblFeedback);
  setMinimumSize(480, 180);
}

void TfrmWelcome::SetFeedback(const QString& text) {
  lblFeedback->setText(text);
  // repaint() draws the label immediately, not at the next event-loop pass.
  lblFeedback->repaint();
  // Lets pending paint and layout events run, but not clicks or key presses, so nothing is
  // triggered in the middle of start-up.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace zelk::core::ui
