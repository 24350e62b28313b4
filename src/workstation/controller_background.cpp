// Background and static spectra and the spreadsheet exports of the main spectrum: "Load Spectrum as
// &Background..." and its slot 2..4 twins, "Save Spectrum and Load as B&ackground...", "C&lear Background",
// "Show &Background Subtracted", "Smooth Bkgd", the static display commands, the spreadsheet views, "Save as
// 512 chn XLS...", "Copy Spectrum Column to Clipboard" and the ".usf" association.
#include <algorithm>
#include <cmath>

#include "files/atomic_file.h"
#include "files/date_time_text.h"
#include "files/spreadsheet_export.h"
#include "files/xls_workbook.h"
#include "platform/data_root.h"
#include "roi/roi_efficiency.h"
#include "workstation/controller.h"
#include "workstation/file_association.h"

namespace zelk::workstation {

using platform::PromptIcon;
namespace fs = std::filesystem;

namespace {
constexpr const char* kSpreadsheetFilter = "Universal Spreadsheet (*.csv);;Excel Spreadsheet (*.xls)";

// The table of a spectrum file read as the loader reads it; a file that cannot be read is told.
std::optional<files::TextTable> ReadSpectrumTableOf(const fs::path& path, platform::Prompts& prompts) {
  const auto bytes = files::ReadWholeFile(path);
  if (!bytes) {
    prompts.Message(bytes.Message(), PromptIcon::Error);
    return std::nullopt;
  }
  return usf::ReadSpectrumTable(bytes.Value());
}
} // namespace

std::array<double, core::kMaxChannels> TWorkstationController::MainSpectrumCounts() const {
  std::array<double, core::kMaxChannels> counts = ws_.Slot(1).Spectrum.Counts;
  if (ws_.DualMcaMode) {
    const auto& second = ws_.Slot(2).Spectrum.Counts;
    for (std::size_t c = 0; c < counts.size(); ++c)
      counts[c] += second[c];
  }
  return counts;
}

bool TWorkstationController::MainSpectrumHasData() {
  const auto counts = MainSpectrumCounts();
  double total = 0;
  for (int c = 0; c < ws_.Slot(1).Spectrum.ChannelCount; ++c)
    total += counts[static_cast<std::size_t>(c)];
  if (const Status has = usf::CheckSpectrumHasData(total); !has) {
    P().Message(has.Message, PromptIcon::Warning);
    return false;
  }
  return true;
}

// ---- backgrounds

bool TWorkstationController::LoadBackground(int slot) {
  if (slot < 1 || slot > core::kSlotCount)
    return false;
  const auto path = P().ChooseFile({false, "Load Spectrum as Background", "Spectrum Files (*.usf)", "usf",
                                    ws_.Paths.Spectra.string()});
  if (!path)
    return false;
  // A running acquisition ends (and is not restarted): the background is compared with a still spectrum.
  if (acq_.TimerRunning) {
    if (Status stopped = Stop(); !stopped && acq_.TimerRunning)
      return false;
  }
  return LoadBackgroundFile(slot, *path);
}

bool TWorkstationController::LoadBackgroundFile(int slot, const fs::path& path) {
  auto& prompts = P();
  view_.Busy(true);
  const auto read = ReadSpectrumTableOf(path, prompts);
  if (!read) {
    view_.Busy(false);
    return false;
  }
  const files::TextTable& table = *read;
  auto& s = ws_.Slot(slot);
  const core::TDetector* detector = core::DetectorRowOf(s);
  const core::TDetector none{};
  std::optional<analysis::TBackgroundPanelShown> panel;
  if (slot == 1) {
    const auto shown = view_.PanelShown();
    panel = shown ? analysis::TBackgroundPanelShown{shown->HighVoltage, shown->CoarseGainCode, shown->ThresholdMv}
                  : analysis::TBackgroundPanelShown{s.Settings.HighVoltage, s.Settings.CoarseGainCode,
                                                    s.Settings.ThresholdMv};
  }
  auto prepared = analysis::PrepareBackgroundLoad(table, path.string(), detector ? *detector : none,
                                                  s.Spectrum.ChannelCount, panel ? &*panel : nullptr);
  view_.Busy(false);
  if (!prepared) {
    prompts.Message(prepared.Message(), PromptIcon::Warning);
    return false; // the slot's old background and the file name stay
  }
  for (const auto& warning : prepared.Value().Warnings)
    prompts.Message(warning, PromptIcon::Warning);
  backgrounds_[static_cast<std::size_t>(slot - 1)] = std::move(prepared.Value().Background);
  backgroundFileName_ = prepared.Value().FileName;
  if (slot == 1) {
    const auto& b = backgrounds_[0];
    TBackgroundSpectrum analysed;
    analysed.Counts.assign(b.Counts.begin(), b.Counts.begin() + b.ChannelCount);
    analysed.CountingTimeSec = b.CountingTimeSec;
    analysed.FileName = path.string();
    analysed.FileSaved = roi::LastModifiedText(path, usf::DateTimeText);
    SetBackgroundSpectrum(std::move(analysed));
  }
  display_.ShowBackgroundSubtracted = true;
  ApplyBackgroundRates();
  Publish();
  view_.DisplayChanged();
  view_.Redraw();
  return true;
}

void TWorkstationController::ApplyBackgroundRates() {
  for (std::size_t k = 0; k < backgrounds_.size(); ++k)
    backgroundRatesInUse_[k] = analysis::BackgroundRatesInUse(backgrounds_[k], ws_.Settings.Values.SmoothBkgd);
  // The analyses of slot 1 subtract the rates in use too (smoothed with "Smooth Bkgd").
  if (background_)
    backgroundRate_.assign(backgroundRatesInUse_[0].begin(), backgroundRatesInUse_[0].end());
}

bool TWorkstationController::SaveSpectrumAndLoadAsBackground() {
  if (!MainSpectrumHasData())
    return false;
  auto& prompts = P();
  const auto path =
      prompts.ChooseFile({true, "Save Spectrum", "Spectrum File (*.usf)", "usf", ws_.Paths.Spectra.string()});
  if (!path)
    return false;
  const bool wasAcquiring = acq_.TimerRunning;
  if (Status paused = PauseForCommand(); !paused) {
    prompts.Message(paused.Message, PromptIcon::Error);
    return false;
  }
  const Status saved = usf::SaveSpectrumFile(ws_, 1, *path, SaveOptions());
  if (!saved) {
    // Nothing was saved: the spectrum stays marked not saved, the acquisition goes on.
    prompts.Message(saved.Message, PromptIcon::Error);
    if (wasAcquiring)
      ResumeAfterCommand();
    return false;
  }
  files_.RememberSaved(*path);
  state_.SpectrumFile = files_.CurrentFile;
  Publish();
  // The background is the file just written, loaded as the load command loads it ("Smooth Bkgd" included).
  if (!LoadBackgroundFile(1, *path))
    return false; // a detector mismatch ends the command without restarting the acquisition
  if (wasAcquiring)
    ResumeAfterCommand();
  Publish();
  return true;
}

void TWorkstationController::ClearBackgrounds() {
  for (auto& b : backgrounds_)
    b = {};
  for (auto& r : backgroundRatesInUse_)
    r.fill(0.0);
  backgroundFileName_.clear();
  SetBackgroundSpectrum(std::nullopt);
  display_.ShowBackgroundSubtracted = false;
  Publish();
  view_.DisplayChanged();
  if (!acq_.TimerRunning)
    view_.Redraw();
}

bool TWorkstationController::AnyBackgroundLoaded() const {
  return std::any_of(backgrounds_.begin(), backgrounds_.end(), [](const auto& b) { return b.Loaded; });
}

void TWorkstationController::SetShowBackgroundSubtracted(bool on) {
  display_.ShowBackgroundSubtracted = on && AnyBackgroundLoaded();
  Publish();
  view_.DisplayChanged();
  if (!acq_.TimerRunning)
    view_.Redraw();
}

void TWorkstationController::SetSmoothBackground(bool on) {
  ws_.Settings.Values.SmoothBkgd = on;
  ApplyBackgroundRates();
  view_.Redraw();
}

core::TSpectrum TWorkstationController::DisplayedSpectrum(int slot, const core::TSpectrum& shown) const {
  const auto index = static_cast<std::size_t>(slot - 1);
  if (!display_.ShowBackgroundSubtracted || slot < 1 || slot > core::kSlotCount || !backgrounds_[index].Loaded)
    return shown;
  return core::BackgroundSubtracted(shown, backgroundRatesInUse_[index]);
}

// ---- the static spectrum

bool TWorkstationController::LoadStatic() {
  const auto path = P().ChooseFile(
      {false, "Load Spectrum to Static", "Spectrum Files (*.usf)", "usf", ws_.Paths.Spectra.string()});
  if (!path)
    return false;
  return LoadStaticFile(*path);
}

bool TWorkstationController::LoadStaticFile(const fs::path& path) {
  auto& prompts = P();
  auto read = ReadSpectrumTableOf(path, prompts);
  if (!read)
    return false;
  files::TextTable& table = *read;
  auto loaded = analysis::LoadStaticSpectrum(table);
  if (!loaded) {
    prompts.Message(loaded.Message(), PromptIcon::Error);
    return false; // the static curve and slot 1's last file table stay
  }
  const bool wasAcquiring = acq_.TimerRunning;
  if (Status paused = PauseForCommand(); !paused) {
    prompts.Message(paused.Message, PromptIcon::Error);
    return false;
  }
  static_ = loaded.Value();
  files_.FileTables[0] = std::move(table); // "Load Cal Data from Spectrum File" reads it
  display_.ShowStatic = true;
  Publish();
  view_.DisplayChanged();
  view_.Redraw();
  if (wasAcquiring)
    ResumeAfterCommand();
  return true;
}

void TWorkstationController::SaveCurrentToStatic() {
  static_ = analysis::CopySpectrumToStatic(MainSpectrumCounts(), ws_.Slot(1).Spectrum.ChannelCount);
  display_.ShowStatic = true;
  Publish();
  view_.DisplayChanged();
  view_.Redraw();
}

bool TWorkstationController::SaveSpectrumAndLoadToStatic() {
  if (!SaveSpectrumAs())
    return false;
  SaveCurrentToStatic();
  return true;
}

void TWorkstationController::SetShowStatic(bool on) {
  display_.ShowStatic = on;
  Publish();
  view_.DisplayChanged();
  view_.Redraw();
}

// ---- exports

bool TWorkstationController::WriteExport(const platform::FileDialogRequest& dialog,
                                         const std::function<Status(const fs::path&)>& write,
                                         std::string* writtenPath) {
  if (!MainSpectrumHasData())
    return false;
  auto& prompts = P();
  const auto path = prompts.ChooseFile(dialog);
  if (!path)
    return false;
  view_.Busy(true);
  // The export describes a still spectrum: a running acquisition stops for it and goes on afterwards.
  const bool wasAcquiring = acq_.TimerRunning;
  if (Status paused = PauseForCommand(); !paused) {
    view_.Busy(false);
    prompts.Message(paused.Message, PromptIcon::Error);
    return false;
  }
  const Status written = write(*path);
  view_.Busy(false);
  if (wasAcquiring)
    ResumeAfterCommand();
  if (!written) {
    prompts.Message(written.Message, PromptIcon::Error);
    return false;
  }
  if (writtenPath)
    *writtenPath = *path;
  return true;
}

bool TWorkstationController::ViewAsSpreadsheet(bool keV) {
  std::string path;
  const bool written = WriteExport(
      {true, "Save Spectrum", kSpreadsheetFilter, "csv", (ws_.Paths.Spectra / "Spectrum.csv").string()},
      [&](const fs::path& target) {
        const files::TextTable usfTable = usf::BuildSpectrumTable(ws_, 1, SaveOptions());
        if (!keV)
          return files::WriteSpreadsheetView(target, usfTable);
        const auto toKeV = [this](double channel) { return core::ChannelToKeV(ws_.EnergyCalibration, channel); };
        const auto& first = ws_.Slot(1).Spectrum;
        std::optional<files::TDualCounts> dual;
        if (ws_.DualMcaMode)
          dual = files::TDualCounts{first.Counts, ws_.Slot(2).Spectrum.Counts};
        const auto counts = MainSpectrumCounts();
        return files::WriteSpreadsheetView(
            target, files::BuildKeVSpreadsheetTable(counts, first.ChannelCount, toKeV, usfTable, dual));
      },
      &path);
  if (written)
    view_.OpenWithDesktop(path);
  return written;
}

bool TWorkstationController::SaveAs512Xls() {
  std::string path;
  const bool written = WriteExport(
      {true, "Save as 512 channels", "Excel Spreadsheet (*.xls)", "xls", ws_.Paths.Spectra.string()},
      [&](const fs::path& target) {
        const auto counts = MainSpectrumCounts();
        const auto toKeV = [this](double channel) { return core::ChannelToKeV(ws_.EnergyCalibration, channel); };
        const files::TextTable table = files::Build512RowWorkbookTable(
            std::span<const double, files::kWorkbookChannels>(counts.data(), counts.size()), toKeV,
            usf::BuildSpectrumTable(ws_, 1, SaveOptions()));
        return files::WriteXlsWorkbook(target, table, "Spectrum");
      },
      &path);
  // A summed export is not the spectrum: the spectrum stays marked not saved, its file name unchanged.
  if (written)
    view_.ShowFeedback("Saved " + path);
  return written;
}

void TWorkstationController::CopySpectrumColumn() {
  const auto counts = MainSpectrumCounts();
  view_.CopyToClipboard(files::SpectrumColumnText(counts, ws_.Slot(1).Spectrum.ChannelCount));
}

bool TWorkstationController::AssociateUsfFiles(bool associate) {
  const TAssociationFolders folders = AssociationFoldersFromEnvironment();
  const Status done = associate ? workstation::AssociateUsfFiles(folders, platform::ProgramDirectory() / "ZELK_II")
                                : workstation::UnassociateUsfFiles(folders);
  if (!done) {
    P().Message(done.Message, PromptIcon::Error);
    return false;
  }
  // The desktop reads the new type and entry once its caches are rebuilt; without the tools it reads them at
  // its next start.
  (void)platform_.Programs.RunAndWait("update-mime-database", {(folders.DataHome / "mime").string()});
  (void)platform_.Programs.RunAndWait("update-desktop-database", {(folders.DataHome / "applications").string()});
  return true;
}

} // namespace zelk::workstation
