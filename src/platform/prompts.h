#pragma once
#include <optional>
#include <string>

namespace zelk::platform {

enum class PromptIcon { Information, Warning, Error, Question };

// Buttons offered by a question; the answer is the button pressed (Closed when the box was closed).
enum class PromptButtons { Ok, YesNo, YesNoAbort, OkCancel };
enum class PromptAnswer { Ok, Yes, No, Abort, Cancel, Closed };

// A file dialog: the title, the filter ("Spectrum File (*.usf)"), the suffix added to a name typed
// without one, and the folder it opens in. Saving asks before a file is overwritten.
struct FileDialogRequest {
  bool Save = false;
  std::string Title;
  std::string Filter;
  std::string DefaultSuffix;
  std::string Folder;
};

// Message boxes and file dialogs. The program shows real boxes; tests script the answers and record the texts.
class Prompts {
public:
  virtual ~Prompts() = default;
  virtual void Message(const std::string& text, PromptIcon icon = PromptIcon::Information,
                       const std::string& title = {}) = 0;
  virtual PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon = PromptIcon::Question,
                           const std::string& title = {}) = 0;
  // The chosen file, or nothing when the dialog was cancelled.
  virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;
};

}  // namespace zelk::platform
