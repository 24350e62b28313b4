#pragma once
// Qt implementations of the platform interfaces used by the desktop programs.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <filesystem>

#include "platform/pacer.h"
#include "platform/prompts.h"
#include "platform/sound.h"

namespace zelk::platform {

// Waits in a nested event loop so windows stay responsive during a paced hardware sequence. Once the display
// is gone no event may be processed any more: the waits then sleep.
class QtPacer final : public Pacer {
public:
  void Wait(int ms) override;
  void SetBlocking(bool blocking) { blocking_ = blocking; }

private:
  bool blocking_ = false;
};

// Real message boxes, parented to the given window (may be null during start-up).
class QtPrompts final : public Prompts {
public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void SetApplicationTitle(const std::string& title) { appTitle_ = title; }
  void Message(const std::string& text, PromptIcon icon, const std::string& title) override;
  PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon, const std::string& title) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

private:
  QPointer<QWidget> parent_;
  std::string appTitle_;
};

// QApplication::beep() plus a short visible flash of the active window's palette.
class QtSound final : public Sound {
public:
  void Beep() override;
};

// Texts of files and the operator's messages are UTF-8 in memory.
QString ToQString(const std::string& utf8);
std::string FromQString(const QString& text);

}  // namespace zelk::platform
