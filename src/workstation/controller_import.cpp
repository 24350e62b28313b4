// The companion programs as the workstation starts them: the library editor, and the N42 converter whose
// output becomes MCA #1's spectrum.
#include "platform/data_root.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptIcon;

namespace {

constexpr const char* kConversionFailed = "Unable to complete the conversion";

// The library editor of an edition: "Isoforge", "BRIX_Isoforge" or "KOVA_Isoforge".
std::string LibraryEditorName(int editionCode) {
  switch (editionCode) {
  case 1:
    return "BRIX_Isoforge";
  case 2:
    return "KOVA_Isoforge";
  default:
    return "Isoforge";
  }
}

} // namespace

void TWorkstationController::OpenLibraryEditor() {
  // Neither waited for nor checked: a missing editor gives no message.
  (void)platform_.Programs.StartDetached(platform::ProgramDirectory() / LibraryEditorName(ws_.Edition.EditionCode),
                                         {});
}

bool TWorkstationController::ImportN42File() {
  if (importRunning_)
    return false;
  platform::FileDialogRequest request;
  request.Title = "Open";
  request.Filter = "N42 Files (*.N42 *.n42)";
  request.Folder = ws_.Paths.Spectra.string();
  const auto chosen = P().ChooseFile(request);
  return chosen && ImportN42FileFrom(*chosen);
}

bool TWorkstationController::ImportN42FileFrom(const std::filesystem::path& n42) {
  if (importRunning_)
    return false; // the menu entry is greyed while a conversion runs; a second one never nests
  importRunning_ = true;
  view_.ImportStateChanged();
  // The converter writes "<file>.usf" through a temporary and a rename, and ends with 0 only when it did: an
  // older file of that name is never taken for the new conversion.
  const std::optional<int> exitCode =
      platform_.Programs.RunAndWait(platform::ProgramDirectory() / "Nuxport", {n42.string()});
  importRunning_ = false;
  if (closed_)
    return false; // the workstation ended during the wait
  view_.ImportStateChanged();
  if (!exitCode || *exitCode != 0) {
    P().Message(kConversionFailed, PromptIcon::Error);
    return false;
  }
  std::filesystem::path usf = n42;
  usf += ".usf";
  return LoadSpectrumFrom(1, usf);
}

} // namespace zelk::workstation
