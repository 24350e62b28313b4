// The library editor opening and saving a long library: 2,000 nuclides with 5 lines each (12,001 rows, 416 kB),
// read into the editor and written back through a temporary and a rename.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "files/atomic_file.h"
#include "isoforge/library_editor.h"

namespace {

namespace fs = std::filesystem;
using namespace zelk;

// The editor never waits on a user: nothing is shown, every question is answered No, and no file
// is chosen.
class SilentPrompts final : public platform::Prompts {
public:
  void Message(const std::string&, platform::PromptIcon, const std::string&) override {}
  platform::PromptAnswer Ask(const std::string&, platform::PromptButtons, platform::PromptIcon,
                             const std::string&) override {
    return platform::PromptAnswer::No;
  }
  std::optional<std::string> ChooseFile(const platform::FileDialogRequest&) override { return std::nullopt; }
};

class NoSound final : public platform::Sound {
public:
  void Beep() override {}
};

// The text is comma-separated with CRLF endings: a header, then per nuclide one row with Use 11
// and one row per line with Use 1. That makes 1 + 2000 × 6 = 12,001 rows. Nuclide 0 starts
// "Nx-10000,11,1.25,days".
std::string LongLibrary(int nuclides, int linesPerNuclide) {
  std::string text = "Nuclide,Use,Comments,Energy,yield,Primary,Secondary\r\n";
  for (int n = 0; n < nuclides; ++n) {
    const std::string name = "Nx-" + std::to_string(10000 + n);
    text += name + ",11," + std::to_string(1 + n % 97) + ".25,days,Element " + std::to_string(n) + ",0,0\r\n";
    for (int k = 0; k < linesPerNuclide; ++k) {
      // For k = 2 and n = 5 the energy is 324.5 and the yield 3.5. Only k = 0 is Primary and only
      // k = 1 Secondary; k = 1 carries a quoted comment that contains a comma.
      text += name + ",1," + (k == 1 ? "\"x-ray, K alpha\"" : "\"\"") + "," + std::to_string(50 + 137 * k) + "." +
              std::to_string(n % 1000) + "," + std::to_string(1 + k) + ".5," + (k == 0 ? "1" : "0") + "," +
              (k == 1 ? "1" : "0") + "\r\n";
    }
  }
  return text;
}

struct BenchFolder {
  BenchFolder() {
    // mkdtemp fills in the XXXXXX inside this array in place.
    char pattern[] = "/tmp/zelk-bench-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~BenchFolder() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing.
    fs::remove_all(path, ec);
  }
  fs::path path;
};

void BM_OpenLongLibrary(benchmark::State& state) {
  BenchFolder folder;
  const auto file = folder.path / "long.lib";
  const std::string bytes = LongLibrary(2000, 5);
  // The file is written once, before timing starts; each iteration opens the same file again.
  if (!files::WriteFileAtomically(file, bytes)) {
    state.SkipWithError("cannot write the library");
    return;
  }
  SilentPrompts prompts;
  NoSound sound;
  isoforge::TLibraryEditor editor(prompts, sound, folder.path);
  for (auto _ : state) {
    if (!editor.OpenFile(file)) {
      state.SkipWithError("open failed");
      break;
    }
    // This keeps the work of the open from being optimised away.
    benchmark::DoNotOptimize(editor.Selector().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_OpenLongLibrary)->Unit(benchmark::kMillisecond);

void BM_SaveLongLibrary(benchmark::State& state) {
  BenchFolder folder;
  const auto file = folder.path / "long.lib";
  const std::string bytes = LongLibrary(2000, 5);
  SilentPrompts prompts;
  NoSound sound;
  isoforge::TLibraryEditor editor(prompts, sound, folder.path);
  // The library is opened once before the loop; every iteration then saves over the same file.
  if (!files::WriteFileAtomically(file, bytes) || !editor.OpenFile(file)) {
    state.SkipWithError("cannot open the library");
    return;
  }
  for (auto _ : state) {
    if (!editor.SaveAs(file)) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SaveLongLibrary)->Unit(benchmark::kMillisecond);

// An edit in the middle of the long library: a new nuclide placed by name, then killed again.
void BM_AddAndKillIsotopeInLongLibrary(benchmark::State& state) {
  BenchFolder folder;
  const auto file = folder.path / "long.lib";
  if (!files::WriteFileAtomically(file, LongLibrary(2000, 5))) {
    state.SkipWithError("cannot write the library");
    return;
  }
  // Unlike SilentPrompts, this answers Yes to every question, so any confirmation asked during the
  // add or the kill is accepted.
  class YesPrompts final : public platform::Prompts {
  public:
    void Message(const std::string&, platform::PromptIcon, const std::string&) override {}
    platform::PromptAnswer Ask(const std::string&, platform::PromptButtons, platform::PromptIcon,
                               const std::string&) override {
      return platform::PromptAnswer::Yes;
    }
    std::optional<std::string> ChooseFile(const platform::FileDialogRequest&) override { return std::nullopt; }
  } prompts;
  NoSound sound;
  isoforge::TLibraryEditor editor(prompts, sound, folder.path);
  if (!editor.OpenFile(file)) {
    state.SkipWithError("cannot open the library");
    return;
  }
  for (auto _ : state) {
    // "Nx-10999a" sorts into the middle of the library. Adding and then killing it leaves the
    // library the same size on every iteration.
    if (editor.AddIsotope({"Nx-10999a", "E", "1", "days", "100", "1", ""}) != isoforge::TAddIsotopeResult::Added ||
        !editor.KillIsotope()) {
      state.SkipWithError("add or kill failed");
      break;
    }
  }
}
BENCHMARK(BM_AddAndKillIsotopeInLongLibrary)->Unit(benchmark::kMicrosecond);

} // namespace
