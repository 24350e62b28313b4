// The library editor on any file: open, a run of edits chosen by the input, save, reopen. The saved text must
// keep every row, and read back cell for cell whenever its first two lines agree on ','.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/nuclide_library.h"
#include "isoforge/library_editor.h"

namespace {

using namespace zelk;

class AnswerYes final : public platform::Prompts {
public:
  void Message(const std::string&, platform::PromptIcon, const std::string&) override {}
  platform::PromptAnswer Ask(const std::string&, platform::PromptButtons, platform::PromptIcon,
                             const std::string&) override {
    return platform::PromptAnswer::Yes;
  }
  std::optional<std::string> ChooseFile(const platform::FileDialogRequest&) override { return std::nullopt; }
};

class NoSound final : public platform::Sound {
public:
  void Beep() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first 32 bytes choose the edits, the rest is the file.
  const size_t script = size < 32 ? size : 32;
  const std::string_view ops(reinterpret_cast<const char*>(data), script);
  const std::string_view file(reinterpret_cast<const char*>(data) + script, size - script);

  AnswerYes prompts;
  NoSound sound;
  isoforge::TLibraryEditor editor(prompts, sound, "/nonexistent");
  editor.OpenRows(isoforge::ParseLibraryRows(file), "/nonexistent/fuzz.lib");
  for (size_t i = 0; i + 1 < ops.size(); i += 2) {
    const int k = static_cast<unsigned char>(ops[i + 1]) % 6;
    switch (static_cast<unsigned char>(ops[i]) % 12) {
    case 0: editor.Select(k); break;
    case 1: editor.SetPrimary(k); break;
    case 2: editor.SetSecondary(k); break;
    case 3: editor.EditCell(k, isoforge::TLineColumn::Energy, std::to_string(k * 7) + ",5"); break;
    case 4: editor.EditCell(k, isoforge::TLineColumn::Comments, "a,\"b\""); break;
    case 5: editor.InsertLine(k); break;
    case 6: editor.DeleteLine(k); break;
    case 7: editor.AddEnergy(std::to_string(k + 1), "2", ""); break;
    case 8: editor.KillEnergy(k); break;
    case 9: editor.KillIsotope(); break;
    case 10: editor.AddIsotope({std::string(1, static_cast<char>('a' + k)) + "-1", "E", "1", "days", "5", "1", ""}); break;
    case 11: editor.SetNuclideEnabled(k % 2 == 0); break;
    }
  }
  // Every row goes back as one line of the file.
  const std::string saved = isoforge::LibraryRowsText(editor.RawTable());
  const auto again = isoforge::ParseLibraryRows(saved);
  if (again.Rows.size() != editor.RawTable().size())
    std::abort();
  // With ',' found between the cells, every cell reads back as held (line breaks in a cell are written as blanks).
  const auto& rows = editor.RawTable();
  bool lineBreaks = false;
  for (const auto& row : rows)
    for (const auto& cell : row)
      lineBreaks = lineBreaks || cell.find_first_of("\r\n") != std::string::npos;
  const size_t end1 = saved.find("\r\n");
  const size_t end2 = end1 == std::string::npos ? end1 : saved.find("\r\n", end1 + 2);
  if (!lineBreaks && end2 != std::string::npos &&
      analysis::DetectLibrarySeparator(std::string_view(saved).substr(0, end1),
                                       std::string_view(saved).substr(end1 + 2, end2 - end1 - 2)) == ',' &&
      again.Rows != rows)
    std::abort();
  return 0;
}
