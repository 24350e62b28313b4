/*
 * Gives each batch worker a full workstation controller with no window. Prompts, timers, sound,
 * event queue, program starts and view are stubs, and the controller works in a temporary folder
 * of its own that is removed with the worker. Start applies the run's settings once (library,
 * shape calibration, ROI set, background, energy calibration and report unit), and any failure
 * there stops the run. Analyse then loads each file into slot 1, applies the per-file overrides
 * and runs the wanted analyses. It turns their reports and tables into summary rows and plot data.
 */
#include "batch/batch_worker.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "analysis/shape_calibration.h"
#include "files/number_format.h"
#include "files/usf/usf_file.h"
#include "roi/roi_efficiency.h"
#include "workstation/controller.h"
#include "workstation/view.h"

namespace zelk::batch {

namespace fs = std::filesystem;
using platform::PromptAnswer;
using platform::PromptIcon;

namespace {

// The operator's messages of a run without a window: errors and warnings kept for the file's line, questions
// answered as an operator who wants the analysis would answer them.
class BatchPrompts final : public platform::Prompts {
public:
  // Messages shown with the Error or Information icon count as errors, and the first of them
  // becomes a failure's reason. The rest are warnings, copied into the flags of the file's rows.
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  void Message(const std::string& text, PromptIcon icon, const std::string&) override {
    (icon == PromptIcon::Error || icon == PromptIcon::Information ? errors : warnings).push_back(text);
  }
  PromptAnswer Ask(const std::string&, platform::PromptButtons buttons, PromptIcon, const std::string&) override {
    // Answers Ok for Ok and OkCancel questions and Yes for every other button set, so each
    // question lets the action go on.
    return buttons == platform::PromptButtons::Ok || buttons == platform::PromptButtons::OkCancel ? PromptAnswer::Ok
                                                                                                    : PromptAnswer::Yes;
  }
  std::optional<std::string> ChooseFile(const platform::FileDialogRequest&) override { return std::nullopt; }
  void Clear() {
    errors.clear();
    warnings.clear();
  }
  std::string Reason(const std::string& fallback) const { return errors.empty() ? fallback : errors.front(); }
};

class NoPacer final : public platform::Pacer {
public:
  void Wait(int) override {}
};
class NoSound final : public platform::Sound {
public:
  void Beep() override {}
};
class NoTimer final : public platform::Timer {
public:
  // The handler is dropped, so a started timer never fires; only the Active state is kept.
  void SetHandler(std::function<void()>) override {}
  void Start(int) override { active_ = true; }
  void Stop() override { active_ = false; }
  bool Active() const override { return active_; }

private:
  bool active_ = false;
};
// Nothing of a batch run waits for the event loop: posted work is dropped.
class NoQueue final : public platform::EventQueue {
public:
  void Post(std::function<void()>, int) override {}
};
class NoPrograms final : public platform::ProgramRunner {
public:
  // Starting other programs always fails.
  bool StartDetached(const fs::path&, const std::vector<std::string>&) override { return false; }
  std::optional<int> RunAndWait(const fs::path&, const std::vector<std::string>&) override { return std::nullopt; }
};

class BatchView final : public workstation::TWorkstationView {
public:
  void ShowState(const workstation::TMainViewState&) override {}
  void Redraw() override {}
  void DisplayChanged() override {}
  void ShowPanel(int) override {}
  void ShowSampleInfo(const core::TSampleInfo&) override {}
  void ShowChartTitle(int, const std::string&) override {}
  void ShowCaption(const std::string&) override {}
  void ShowApplicationTitle(const std::string&) override {}
  void ShowOpeningCaption(const std::string&) override {}
  void ShowFeedback(const std::string&) override {}
  void Debug(const std::string&) override {}
  void ClearDebug() override {}
  std::string ShowHvRamp(int, const std::string&, const script::THvRampPlan&, bool) override { return {}; }
  // Detector questions are answered as chosen; every other view call does nothing or answers with
  // nothing.
  workstation::TDetectorChoice ChooseDetector(int, workstation::TDetectorWindowMode) override {
    return workstation::TDetectorChoice::Chosen;
  }
  std::optional<std::string> ChoosePort(const std::vector<device::TPortEntry>&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> EnterData(const std::string&, const std::string&) override { return std::nullopt; }
  void RingUntilAcknowledged() override {}
  void CloseWindow() override {}
  std::optional<usf::TPanelShown> PanelShown() override { return std::nullopt; }
  void ShowBatteryTable() override {}
  void DetectorChanged() override {}
};

// Numbers the workers of this process, so together with the process id each worker's temporary
// folder has its own name.
std::atomic<int> workerCount{0};

// Empty cells and texts that do not parse to a finite number become no value.
std::optional<double> Number(const std::string& text) {
  if (text.empty())
    return std::nullopt;
  const auto value = files::ParseReal(text);
  if (!value || !std::isfinite(*value))
    return std::nullopt;
  return value;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts)
    out += (out.empty() ? "" : "; ") + part;
  return out;
}

} // namespace

struct TBatchWorker::TState {
  TBatchOptions Options;
  fs::path Root;
  BatchPrompts Prompts;
  NoPacer Pacer;
  NoSound Sound;
  platform::SystemClock Clock;
  NoTimer AcquisitionTimer, StatusTimer;
  NoQueue Queue;
  NoPrograms Programs;
  BatchView View;
  std::unique_ptr<workstation::TWorkstationController> Ctl;
  std::optional<core::TEnergyCalibration> EnergyCal;
  std::optional<analysis::TShapeCalibration> Shape;
  fs::path RoiSetCopy;

  // The controller is destroyed before its folder is removed.
  ~TState() {
    Ctl.reset();
    std::error_code ec;
    if (!Root.empty())
      fs::remove_all(Root, ec);
  }
};

TBatchWorker::TBatchWorker(std::unique_ptr<TState> state) : s_(std::move(state)) {}
TBatchWorker::~TBatchWorker() = default;

namespace {

// The spectrum of a file as a slot holds it, read into a copy of the workstation so nothing of it changes.
Result<core::TWorkstation> ReadSpectrumInto(const core::TWorkstation& ws, const fs::path& path) {
  core::TWorkstation copy = ws;
  // Only slot 1 of the copy is loaded, and callers read only that slot.
  auto loaded = usf::LoadSpectrumFile(copy, 1, path, usf::TLoadContext{});
  if (!loaded)
    return Result<core::TWorkstation>::Failure(path.string() + ": " + loaded.Message());
  return copy;
}

} // namespace

Result<std::unique_ptr<TBatchWorker>> TBatchWorker::Start(const TBatchOptions& options) {
  using R = Result<std::unique_ptr<TBatchWorker>>;
  auto s = std::make_unique<TState>();
  s->Options = options;
  std::error_code ec;
  // A folder such as zelk-analyse-4242-0 under the system temporary folder; a leftover folder of
  // that name is removed first.
  s->Root = fs::temp_directory_path(ec) /
            ("zelk-analyse-" + std::to_string(::getpid()) + "-" + std::to_string(workerCount.fetch_add(1)));
  fs::remove_all(s->Root, ec);
  // The controller gets stubs for every device and host service; the serial link factory gives no
  // link and the port list is empty.
  s->Ctl = std::make_unique<workstation::TWorkstationController>(
      workstation::TControllerPlatform{s->Prompts, s->Pacer, s->Sound, s->Clock, s->AcquisitionTimer, s->StatusTimer,
                                       s->Queue, [] { return std::unique_ptr<platform::SerialLink>(); },
                                       [] { return std::vector<fs::path>{}; }, s->Programs},
      s->View);
  auto& ctl = *s->Ctl;
  ctl.SetShapeMessagesToStderr(false);
  if (!ctl.ChooseEdition("ZELK-II MCA"))
    return R::Failure(s->Prompts.Reason("the workstation edition cannot be chosen"));
  // Offline mode, then StartUp with the private folder as both of its folders.
  ctl.ApplyCommandLine({"-Offline"});
  if (!ctl.StartUp(s->Root, s->Root))
    return R::Failure(s->Prompts.Reason("the workstation cannot start in " + s->Root.string()));
  ctl.StartUpFinished();
  // Startup messages are cleared so they are not taken as a later failure's reason.
  s->Prompts.Clear();

  if (options.Library) {
    // The library must be a regular file, and the workstation's own message is preferred as the
    // reason.
    if (!fs::is_regular_file(*options.Library, ec) || !ctl.LoadLibrary(*options.Library))
      return R::Failure(options.Library->string() + ": " + s->Prompts.Reason("the library cannot be read"));
  }
  if (options.Shape) {
    auto load = analysis::LoadShapeCalibration(*options.Shape);
    if (!load.Loaded)
      return R::Failure(options.Shape->string() + ": " +
                        (load.Message.empty() ? std::string("the shape calibration cannot be read") : load.Message));
    s->Shape = std::move(load.Calibration);
  }
  auto& ws = ctl.Workstation();
  if (options.RoiSet) {
    // The set and its efficiency files (named after the set) go into the private calibration folder, where
    // the workstation looks for them.
    const fs::path set = *options.RoiSet;
    if (!fs::is_regular_file(set, ec))
      return R::Failure(set.string() + ": the ROI set file does not exist");
    const std::string stem = set.stem().string();
    // Copies every regular file whose name begins with the set's stem, so "a.roi" brings "a.roi",
    // "a_eff.txt" and also "abc.roi". Copy errors are ignored, and only the set itself is checked
    // below.
    for (const auto& entry : fs::directory_iterator(set.parent_path().empty() ? fs::path(".") : set.parent_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file(ec) && name.rfind(stem, 0) == 0)
        fs::copy_file(entry.path(), ws.Paths.CalFiles / name, fs::copy_options::overwrite_existing, ec);
    }
    // This copy is what each Analyse loads.
    s->RoiSetCopy = ws.Paths.CalFiles / set.filename();
    if (!fs::is_regular_file(s->RoiSetCopy, ec))
      return R::Failure(set.string() + ": the ROI set cannot be copied");
  }
  if (options.Background) {
    auto read = ReadSpectrumInto(ws, *options.Background);
    if (!read)
      return R::Failure(read.Message());
    const auto& spectrum = read.Value().Slot(1).Spectrum;
    workstation::TWorkstationController::TBackgroundSpectrum background;
    // Only the first ChannelCount counts are taken, with the background file's real time as its
    // counting time.
    background.Counts.assign(spectrum.Counts.begin(), spectrum.Counts.begin() + spectrum.ChannelCount);
    background.CountingTimeSec = spectrum.RealTimeSec;
    background.FileName = options.Background->string();
    background.FileSaved = roi::LastModifiedText(*options.Background, usf::DateTimeText);
    ctl.SetBackgroundSpectrum(std::move(background));
  }
  if (options.EnergyCalFrom) {
    auto read = ReadSpectrumInto(ws, *options.EnergyCalFrom);
    if (!read)
      return R::Failure(read.Message());
    // The calibration comes from the detector row that file's slot names; without a linear part
    // Start fails.
    const core::TDetector* row = core::DetectorRowOf(read.Value().Slot(1));
    if (!row)
      return R::Failure(options.EnergyCalFrom->string() + ": the file names no detector");
    s->EnergyCal = analysis::EnergyCalibrationFromDetector(*row);
    if (!s->EnergyCal->HasLinear)
      return R::Failure(options.EnergyCalFrom->string() + ": the file has no energy calibration");
  }
  // Only the chosen unit is switched on for the reports.
  roi::TReportUnits units{};
  units[static_cast<std::size_t>(options.Unit)] = true;
  ctl.SetReportUnits(units);
  s->Prompts.Clear();
  return std::unique_ptr<TBatchWorker>(new TBatchWorker(std::move(s)));
}

Result<TFileAnalysis> TBatchWorker::Analyse(const fs::path& usf, const std::string& shownName) {
  using R = Result<TFileAnalysis>;
  auto& s = *s_;
  auto& ctl = *s.Ctl;
  auto& ws = ctl.Workstation();
  const auto& o = s.Options;
  // The previous file's messages are dropped so reasons and warnings belong to this file.
  s.Prompts.Clear();
  // Nothing of the file before may reach this one's analyses.
  ctl.ClearPeaks();
  std::error_code ec;
  // An existing file of size zero is refused before any load.
  if (fs::is_regular_file(usf, ec) && fs::file_size(usf, ec) == 0)
    return R::Failure("the file is empty");
  if (!ctl.LoadSpectrumFrom(1, usf))
    return R::Failure(s.Prompts.Reason("the file cannot be read"));
  // The workstation takes what it can from any text; a batch wants spectra: a file without the channel count
  // line or with fewer lines than channels is no spectrum file.
  {
    // The table of the loaded file backs the check: a file naming 1024 channels but holding 900
    // lines is refused.
    const files::TextTable& table = ctl.SpectrumFiles().FileTables[0];
    const std::string& channels = table.Cell(usf::kValueField, usf::line::kChannels);
    if (channels.empty())
      return R::Failure("not a spectrum file: it gives no number of channels");
    if (table.RowCount() < ws.Slot(1).Spectrum.ChannelCount)
      return R::Failure("not a spectrum file: " + channels + " channels but " + std::to_string(table.RowCount()) +
                        " lines");
  }
  // Overrides are applied to each file after it is loaded. First comes the --energy-cal
  // calibration, then the FWHM multiplier, written as 15-digit text into the detector row the slot
  // names, if any.
  if (s.EnergyCal)
    ws.EnergyCalibration = *s.EnergyCal;
  if (o.FwhmMultiplier)
    if (core::TDetector* row = core::DetectorRowOf(ws.Slot(1)))
      row->SetText(core::detector_column::kSqrtToFwhm, files::FormatGeneral(*o.FwhmMultiplier, 15));
  if (s.Shape)
    ctl.UseShapeCalibration(*s.Shape);
  // The ROI set is loaded again for every file, from the private copy.
  if (!s.RoiSetCopy.empty())
    if (Status loaded = ctl.LoadRoiSetFrom(s.RoiSetCopy, true); !loaded)
      return R::Failure(loaded.Message);

  const bool linear = ws.EnergyCalibration.HasLinear;
  const bool shape = ctl.ShapeCalibration().ShapeCalValid;
  const bool chosen = o.Analyses.has_value();
  // Without --analyses, peaks run when the file has a linear energy calibration, library when it
  // also has a valid shape calibration, and ROI when a set was given. A chosen analysis that
  // cannot run is a failure instead.
  const TAnalysisChoice want = chosen ? *o.Analyses : TAnalysisChoice{linear, linear && shape, !s.RoiSetCopy.empty()};
  TFileAnalysis out;
  const double realTime = ws.Slot(1).Spectrum.RealTimeSec;
  const auto unitFactor = roi::ActivityUnitInfo(o.Unit).DpmFactor;
  // Warnings from loading, repeated in the flags of each of this file's rows.
  std::vector<std::string> notes = s.Prompts.warnings;

  if (want.Peaks) {
    if (!linear)
      return R::Failure("Energy Calibration must be performed before using Peak Search and Identify.");
    ctl.FindPeaks();
    // The window has no report for a search that found nothing; the summary says so.
    const std::size_t found = ctl.Peaks().size();
    // A search that finds nothing may give no report, but its summary row is always made.
    if (auto doc = ctl.PeakReport())
      out.Reports.push_back({"peaks", std::move(*doc)});
    TSummaryRow row;
    row.File = shownName;
    row.Kind = "peaks";
    row.Name = "peak search";
    std::vector<std::string> flags = notes;
    flags.push_back(found == 0 ? std::string("no peaks found") : std::to_string(found) + " peaks found");
    row.Flags = Join(flags);
    out.Rows.push_back(std::move(row));
  }
  if (want.Library) {
    s.Prompts.Clear();
    // Messages are cleared first so a failure's reason comes from this analysis.
    auto doc = ctl.RunLibraryAnalysis(false);
    if (!doc)
      return R::Failure(s.Prompts.Reason("the library-based analysis did not run"));
    out.Reports.push_back({"library", std::move(*doc)});
    for (const auto& nuclide : ctl.LibraryAnalysisResult()->Nuclides) {
      TSummaryRow row;
      row.File = shownName;
      row.Kind = "nuclide";
      row.Name = nuclide.Name;
      const analysis::TLibraryLineResult* primary = nullptr;
      // The primary line is the one at PrimaryLine when that index is set; otherwise it is the
      // last line flagged Primary, used only for the energy.
      if (nuclide.PrimaryLine >= 0)
        primary = &nuclide.Lines[static_cast<std::size_t>(nuclide.PrimaryLine)];
      else
        for (const auto& line : nuclide.Lines)
          if (line.Primary)
            primary = &line;
      if (primary)
        row.EnergyKeV = primary->EnergyKeV;
      if (nuclide.PrimaryLine >= 0) {
        row.NetCpm = nuclide.PrimaryNetCpm;
        // Counts follow from the rate over the real time: 120 cpm over 300 s gives 600 counts.
        row.NetCounts = nuclide.PrimaryNetCpm * realTime / 60.0;
      }
      if (nuclide.ActivityDpm)
        row.Activity = *nuclide.ActivityDpm / unitFactor;
      row.Identified = nuclide.Identified;
      std::vector<std::string> flags = notes;
      // Flags a nuclide with no line flagged primary, a flagged primary line that was not found,
      // and a found primary line without an activity as no efficiency.
      if (!primary)
        flags.emplace_back("no primary line");
      else if (nuclide.PrimaryLine < 0)
        flags.emplace_back("primary line not found");
      if (nuclide.PrimaryLine >= 0 && !nuclide.ActivityDpm)
        flags.emplace_back("no efficiency");
      row.Flags = Join(flags);
      out.Rows.push_back(std::move(row));
    }
  }
  if (want.Roi) {
    if (s.RoiSetCopy.empty())
      return R::Failure("the ROI analysis needs an ROI set (--roi-set)");
    s.Prompts.Clear();
    auto doc = ctl.ActivityRoiReport();
    if (!doc)
      return R::Failure(s.Prompts.Reason("the ROI analysis did not run"));
    out.Reports.push_back({"roi", std::move(*doc)});
    const auto& table = ctl.RoiActivities();
    const auto& set = ctl.RoiSet();
    // ROIs are numbered from 1 in the table and from 0 in the set; an ROI with no end channel or
    // no gross value is left out.
    for (int r = 1; r <= roi::kMaxRois; ++r) {
      const auto& place = set.Rois[static_cast<std::size_t>(r - 1)];
      if (place.EndChannel.empty() || table.Cell(roi::kActGross, r).empty())
        continue;
      TSummaryRow row;
      row.File = shownName;
      row.Kind = "roi";
      const std::string name = table.Cell(roi::kActName, r);
      // An unnamed ROI is called by its number, such as "ROI 3".
      row.Name = name.empty() ? "ROI " + std::to_string(r) : name;
      row.EnergyKeV = Number(place.CentreKeV);
      row.NetCpm = Number(table.Cell(roi::kActNetRate, r));
      const auto t = Number(table.Cell(roi::kActTime, r));
      if (row.NetCpm && t)
        row.NetCounts = *row.NetCpm * *t / 60.0;
      if (const auto a = Number(table.Cell(roi::kActActivity, r)))
        row.Activity = *a / unitFactor;
      if (const auto u = Number(table.Cell(roi::kActUncertainty, r)))
        row.Uncertainty = *u / unitFactor;
      if (const auto m = Number(table.Cell(roi::kActMda, r)))
        row.Mda = *m / unitFactor;
      std::vector<std::string> flags = notes;
      if (const std::string nuclide = table.Cell(roi::kActNuclide, r); !nuclide.empty())
        flags.push_back("nuclide " + nuclide);
      row.Flags = Join(flags);
      out.Rows.push_back(std::move(row));
    }
  }
  if (o.Plot) {
    TPlotData plot;
    const auto& spectrum = ws.Slot(1).Spectrum;
    // Live time: the counting (real) time less the spectrum's average dead time.
    const double liveTime = realTime * (1.0 - std::clamp(spectrum.AverageDeadTimePct, 0.0, 100.0) / 100.0);
    plot.Title = shownName + "  (live time " + files::FormatGeneral(liveTime, 6) + " s, real time " +
                 files::FormatGeneral(realTime, 6) + " s)";
    plot.Spectrum = spectrum;
    plot.Calibration = ws.EnergyCalibration;
    for (const auto& peak : ctl.Peaks())
      plot.Peaks.push_back({static_cast<double>(peak.CentroidChn), peak.Isotope});
    // Library lines are drawn only when the library analysis was wanted for this file, and only
    // the found lines of identified nuclides.
    if (const auto& result = ctl.LibraryAnalysisResult(); result && want.Library)
      for (const auto& nuclide : result->Nuclides)
        if (nuclide.Identified)
          for (const auto& line : nuclide.Lines)
            if (line.Found)
              plot.Lines.push_back({static_cast<double>(line.CentreChannel), nuclide.Name + " " + line.EnergyText});
    out.Plot = std::move(plot);
  }
  return out;
}

} // namespace zelk::batch
