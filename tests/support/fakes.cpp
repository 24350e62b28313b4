/*
 * ScriptedPrompts stands in for the platform's prompts in tests: it records each message, question
 * and file request in order, and answers questions and file dialogs from queues filled beforehand,
 * first in first out.
 */
#include "support/fakes.h"

namespace zelk::testing {

void ScriptedPrompts::Message(const std::string& text, platform::PromptIcon icon, const std::string& title) {
  // The last field is false for a plain message and true for a question, so tests can tell the two
  // apart in `shown`.
  shown.push_back({text, title, icon, false});
}

platform::PromptAnswer ScriptedPrompts::Ask(const std::string& text, platform::PromptButtons, platform::PromptIcon icon,
                                            const std::string& title) {
  shown.push_back({text, title, icon, true});
  // With no scripted answer left, a question reports Closed; in the same way an empty file queue
  // gives no file.
  if (answers.empty()) return platform::PromptAnswer::Closed;
  const auto answer = answers.front();
  answers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedPrompts::ChooseFile(const platform::FileDialogRequest& request) {
  fileRequests.push_back(request);
  if (files.empty()) return std::nullopt;
  auto file = files.front();
  files.pop_front();
  return file;
}

std::vector<std::string> ScriptedPrompts::Texts() const {
  std::vector<std::string> texts;
  for (const auto& s : shown) texts.push_back(s.text);
  return texts;
}

}  // namespace zelk::testing
