#pragma once
#include <string>

namespace zelk::platform {

enum class PromptIcon { Information, Warning, Error, Question };

// Buttons offered by a question; the answer is the button pressed (Closed when the box was closed).
enum class PromptButtons { Ok, YesNo, YesNoAbort, OkCancel };
enum class PromptAnswer { Ok, Yes, No, Abort, Cancel, Closed };

// Message boxes. The program shows real boxes; tests script the answers and record the texts.
class Prompts {
public:
  virtual ~Prompts() = default;
  virtual void Message(const std::string& text, PromptIcon icon = PromptIcon::Information,
                       const std::string& title = {}) = 0;
  virtual PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon = PromptIcon::Question,
                           const std::string& title = {}) = 0;
};

}  // namespace zelk::platform
