// Scripts on the workstation: "Run Script...", "Run Last Script" and the host through which a script's
// commands act on the analysers, the files and the dialogs.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "analysis/spectrum_analysis.h"
#include "files/atomic_file.h"
#include "files/number_format.h"
#include "script/script_runner.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptIcon;

namespace {

// How often the wait for a preset end looks again; the window stays responsive in between.
constexpr int kScriptWaitStepMs = 50;

// tm_year counts from 1900 and tm_mon from 0, so both are shifted to give the calendar year and a
// month from 1 to 12; localtime_r fills a local copy, so no shared buffer is involved.
script::TLocalTime LocalTimeOf(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

} // namespace

// Each script command is forwarded to the controller's own operations. The host also keeps the
// analysis buffers and one ROI activity table per slot. AnalyseSlot's records point into those
// tables, so they are valid only while this host lives, which is the span of RunScript's call to
// RunScriptLines.
class TWorkstationController::TScriptHostOnController final : public script::TScriptHost {
public:
  explicit TScriptHostOnController(TWorkstationController& c) : c_(c) {}

  void ShowScriptError(const std::string& message) override { c_.P().Message(message, PromptIcon::Warning); }
  void SelectAllAnalysers() override { c_.SetAnalyserChooser(0); }
  // The outcome of Clear and of Stop is discarded, so the script goes on whether they succeed or
  // not.
  void ClearSpectrum() override { (void)c_.Clear(); }
  void StopAcquisition() override { (void)c_.Stop(); }

  // The method returns only when the acquisition has ended. While waiting, the pacer lets the
  // window run kScriptWaitStepMs at a time. Without a checked time or count preset, only a stop or
  // a close could end the wait, so that case is refused before anything starts.
  Status BeginAcquisitionAndWait() override {
    const auto& presets = c_.acq_.Presets;
    if (!presets.TimeChecked && !presets.CountsChecked)
      return Status::Failure("no preset is checked, so it would never end");
    if (const Status started = c_.Start(); !started)
      return Status::Failure("it could not start (" + started.Message + ")");
    c_.scriptWaiting_ = true;
    // The preset end clears the flag; anything else that ends the acquisition ends the wait too.
    while (c_.scriptWaiting_) {
      // On every early return the flag is reset first, so the controller no longer sees a script
      // waiting.
      if (c_.closed_ || c_.closePending_ || c_.ws_.Closing) {
        c_.scriptWaiting_ = false;
        return Status::Failure("the program is closing");
      }
      // This is reached only while the flag is still set, so a stopped timer here means the
      // acquisition ended without the preset end clearing it.
      if (!c_.acq_.TimerRunning) {
        c_.scriptWaiting_ = false;
        return Status::Failure("it was stopped before its preset");
      }
      c_.platform_.Pacer.Wait(kScriptWaitStepMs);
    }
    return Status::Success();
  }

  void MessageWait(const std::string& text) override { c_.P().Message(text); }

  Status LoadRoiFile(const std::filesystem::path& path) override {
    // Only a successful load turns the ROI display on and redraws. A failure is returned as it is,
    // with the display unchanged.
    const Status loaded = c_.LoadRoiSetFrom(path, true);
    if (loaded) {
      c_.ChangeDisplay([](core::TDisplayState& d) { d.ShowRois = true; });
      c_.view_.Redraw();
    }
    return loaded;
  }

  Status SetRealTimePreset(long long seconds) override {
    // Working on a copy of the current presets keeps the count preset and its check as they were.
    // The time preset is checked so the next acquisition ends at it.
    auto presets = c_.acq_.Presets;
    presets.TimeSec = static_cast<int>(seconds);
    presets.TimeChecked = true;
    c_.SetPresets(presets);
    c_.view_.PresetsChanged();
    return Status::Success();
  }

  Status SaveSpectrum(const std::filesystem::path& path) override {
    const Status saved = c_.SaveSpectrumTo(1, path);
    // Only a successful save clears the unsaved mark and publishes the state.
    if (saved) {
      c_.ws_.SpectrumNotSaved = false;
      c_.Publish();
    }
    return saved;
  }

  std::optional<std::string> EnterData(const std::string& caption, const std::string& label,
                                       const std::string& proposed) override {
    return c_.view_.EnterDataEntry(TDataEntry{caption, label, proposed});
  }

  std::optional<std::array<std::string, 4>> ScanBarCodes(const std::array<bool, 4>& open) override {
    return c_.view_.ScanBarCodes(open);
  }

  Status SetSampleQuantity(const std::string& text) override {
    // Once ParseReal accepts the text, the text itself is stored, not the parsed value.
    // UseQuantity is set so the quantity takes effect.
    if (!files::ParseReal(text))
      return Status::Failure("not a number");
    c_.ws_.Sample.Quantity = text;
    c_.ws_.Sample.UseQuantity = true;
    c_.view_.ShowSampleInfo(c_.ws_.Sample);
    return Status::Success();
  }

  void SetSampleQuantityUnit(int index) override {
    c_.ws_.Sample.Units = core::SampleQuantityUnitText(index);
    c_.view_.ShowSampleInfo(c_.ws_.Sample);
  }

  std::array<bool, 4> OpenSlots() const override {
    std::array<bool, 4> open{};
    // Entry k-1 holds whether slot k is open.
    for (int k = 1; k <= core::kSlotCount; ++k)
      open[static_cast<std::size_t>(k - 1)] = c_.ws_.Slot(k).IsOpen;
    return open;
  }

  std::string SlotTitle(int slot) const override {
    const auto& alias = c_.ws_.Slot(slot).Alias;
    // Slot 2 with alias "Well" gives "MCA 2: Well"; with an empty alias it gives "MCA 2".
    return "MCA " + std::to_string(slot) + (alias.empty() ? "" : ": " + alias);
  }

  // Slot k's own spectrum (with slot 2's in the dual-analyser mode for slot 1) less the background loaded
  // for it, smoothed as the ROI analysis needs, then its ROIs analysed into the run's table for slot k.
  Result<script::TScriptSlotRecords> AnalyseSlot(int slot) override {
    const auto& s = c_.ws_.Slot(slot);
    const auto index = static_cast<std::size_t>(slot - 1);
    const bool background = slot == 1 && c_.background_.has_value(); // backgrounds are slot 1's
    analysis::PrepareSpectrumAnalysis(c_.SpectrumAnalysisInput(slot), work_);
    c_.FillRoiCounts(slot, counts_);
    const roi::TRoiAnalysisInput input = c_.RoiAnalysisInput(slot, counts_, work_);
    // The slot's table is reset before each analysis, so rows from an earlier call for this slot
    // do not carry over.
    tables_[index] = roi::EmptyActivityTable();
    const auto result = roi::AnalyseRois(input, tables_[index]);
    // Any outcome other than Analysed fails the command with the analysis's own message.
    if (result.Outcome != roi::TRoiAnalysisOutcome::Analysed)
      return Result<script::TScriptSlotRecords>::Failure(result.Message);

    script::TScriptSlotRecords records;
    records.Slot = slot;
    records.Alias = s.Alias;
    records.Header = c_.CommonHeaderFields();
    auto& h = records.Header;
    h.AnalyserSerial = s.SerialNumber;
    roi::SetDetectorFields(h, core::DetectorRowOf(s));
    h.CoarseGain = core::CoarseGainText(s.Settings.CoarseGainCode);
    h.FineGain = core::FineGainFactor(s.Settings.FineGainPosition);
    // The background file fields that come from the common header are kept only when a background
    // was subtracted here, which happens only for slot 1.
    if (!background) {
      h.BackgroundFileName.clear();
      h.BackgroundFileSaved.clear();
    }
    records.ElapsedSec = s.Spectrum.RealTimeSec;
    // A real time of 299.6 s becomes "300".
    records.ElapsedText = std::to_string(std::llround(s.Spectrum.RealTimeSec)); // as the elapsed field shows it
    records.BackgroundLoaded = background;
    // The records hold pointers, not copies: the ROI set and efficiencies belong to the
    // controller, and the table belongs to this host.
    records.Set = &c_.roiSet_;
    records.Activities = &tables_[index];
    records.Efficiencies = &c_.roiEfficiency_;
    return records;
  }

  script::TLocalTime Now() const override { return LocalTimeOf(c_.platform_.Clock.Now()); }
  std::filesystem::path DataRoot() const override { return c_.ws_.Paths.Root; }

private:
  TWorkstationController& c_;
  analysis::TSpectrumAnalysis work_;
  std::vector<double> counts_;
  std::array<roi::TRoiActivityTable, core::kSlotCount> tables_{};
};

// LastScript "scripts/daily.txt" gives "Run Last Script (daily.txt)".
std::string TWorkstationController::LastScriptCaption() const {
  const auto& last = ws_.Settings.Values.LastScript;
  return last.empty() ? std::string("Run Last Script")
                      : "Run Last Script (" + std::filesystem::path(last).filename().string() + ")";
}

// Nothing happens while a script is running. The chosen file is remembered and written to the
// settings file before the run. A failed settings save is reported, but the script still runs.
void TWorkstationController::RunScriptFromDialog() {
  if (scriptRunning_)
    return;
  const auto chosen =
      P().ChooseFile({false, "Choose ZELK-II Script File to run...", "ZELK-II Script (*.txt)", "txt", ws_.Paths.Scripts.string()});
  if (!chosen)
    return;
  ws_.Settings.Values.LastScript = *chosen;
  ws_.Ini.WriteString("Values", "LastScript", *chosen);
  if (const Status saved = ws_.Ini.Save(ws_.Paths.SettingsFile); !saved)
    P().Message(saved.Message, PromptIcon::Error);
  view_.ScriptStateChanged();
  RunScript(*chosen);
}

// The remembered path is run without a dialog; if that file no longer reads, RunScript reports the
// read error.
void TWorkstationController::RunLastScript() {
  if (ws_.Settings.Values.LastScript.empty()) {
    P().Message("No script has been run yet: choose one with \"Run Script...\".", PromptIcon::Warning);
    return;
  }
  RunScript(ws_.Settings.Values.LastScript);
}

// A file that cannot be read is reported and returns false, leaving the running state untouched.
bool TWorkstationController::RunScript(const std::filesystem::path& path) {
  if (scriptRunning_)
    return false; // one run at a time: the entries are disabled meanwhile
  const auto text = files::ReadWholeFile(path);
  if (!text) {
    P().Message(text.Message(), PromptIcon::Error);
    return false;
  }
  // The running flag is set and the view is told before the run, so the script entries are
  // disabled for its whole duration.
  scriptRunning_ = true;
  view_.ScriptStateChanged();
  TScriptHostOnController host(*this);
  // The run is synchronous: every host call, including the acquisition waits, happens inside this
  // call.
  const auto result = script::RunScriptLines(script::SplitScriptLines(text.Value()), host);
  scriptRunning_ = false;
  // The wait flag is cleared as well, so it never outlives the run, however the run ended.
  scriptWaiting_ = false;
  view_.ScriptStateChanged();
  view_.Debug("Script " + path.filename().string() +
              (result.End == script::TScriptEnd::Finished ? " finished" : " ended at line " + std::to_string(result.LastLine)));
  return result.End == script::TScriptEnd::Finished;
}

} // namespace zelk::workstation
