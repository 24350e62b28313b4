/*
 * Qt versions of the platform services: a pacer that waits in a nested event loop or by sleeping,
 * and message boxes and a file dialog shown over a parent window with the application title as the
 * default title. It also gives a beep with a short visible flash, and UTF-8 conversion between
 * std::string and QString.
 */
#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <thread>

namespace zelk::platform {

void QtPacer::Wait(int ms) {
  // In blocking mode the thread sleeps and no events are handled during the wait; a negative wait
  // sleeps zero.
  if (blocking_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 0));
    return;
  }
  if (ms <= 0) {
    QCoreApplication::processEvents();
    return;
  }
  // The nested loop keeps timers, buttons and incoming commands running during the wait, which is
  // why hardware sequences hold a BusyFlag.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

namespace {

QMessageBox::Icon ToQtIcon(PromptIcon icon) {
  switch (icon) {
  case PromptIcon::Information:
    return QMessageBox::Information;
  case PromptIcon::Warning:
    return QMessageBox::Warning;
  case PromptIcon::Error:
    return QMessageBox::Critical;
  case PromptIcon::Question:
    return QMessageBox::Question;
  }
  // Reached only for a value outside the enumerators.
  return QMessageBox::NoIcon;
}

}  // namespace

void QtPrompts::Message(const std::string& text, PromptIcon icon, const std::string& title) {
  QMessageBox box(ToQtIcon(icon), ToQString(title.empty() ? appTitle_ : title), ToQString(text), QMessageBox::Ok,
                  parent_.data());
  box.exec();
}

std::optional<std::string> QtPrompts::ChooseFile(const FileDialogRequest& request) {
  QFileDialog dialog(parent_, ToQString(request.Title), ToQString(request.Folder), ToQString(request.Filter));
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.DefaultSuffix.empty()) dialog.setDefaultSuffix(ToQString(request.DefaultSuffix));
  // A cancelled dialog, or one with no selected file, yields nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return FromQString(dialog.selectedFiles().front());
}

PromptAnswer QtPrompts::Ask(const std::string& text, PromptButtons buttons, PromptIcon icon, const std::string& title) {
  QMessageBox::StandardButtons qtButtons;
  switch (buttons) {
  case PromptButtons::Ok:
    qtButtons = QMessageBox::Ok;
    break;
  case PromptButtons::YesNo:
    qtButtons = QMessageBox::Yes | QMessageBox::No;
    break;
  case PromptButtons::YesNoAbort:
    qtButtons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort;
    break;
  case PromptButtons::OkCancel:
    qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
    break;
  }
  QMessageBox box(ToQtIcon(icon), ToQString(title.empty() ? appTitle_ : title), ToQString(text), qtButtons,
                  parent_.data());
  // Any other result maps to Closed.
  switch (box.exec()) {
  case QMessageBox::Ok:
    return PromptAnswer::Ok;
  case QMessageBox::Yes:
    return PromptAnswer::Yes;
  case QMessageBox::No:
    return PromptAnswer::No;
  case QMessageBox::Abort:
    return PromptAnswer::Abort;
  case QMessageBox::Cancel:
    return PromptAnswer::Cancel;
  default:
    return PromptAnswer::Closed;
  }
}

void QtSound::Beep() {
  QApplication::beep();
  // The flash needs an active window; without one only the sound is given.
  if (QWidget* window = QApplication::activeWindow()) {
    // The visible cue: a brief inverted palette, for stations where the speaker is off.
    const QPalette old = window->palette();
    QPalette flash = old;
    flash.setColor(QPalette::Window, old.color(QPalette::Highlight));
    window->setPalette(flash);
    // The window may be destroyed within the 150 ms; the guard then skips restoring the palette.
    QPointer<QWidget> guard(window);
    QTimer::singleShot(150, window, [guard, old] {
      if (guard) guard->setPalette(old);
    });
  }
}

// The length is passed explicitly, so the whole string is converted, zero bytes included.
QString ToQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

std::string FromQString(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace zelk::platform
