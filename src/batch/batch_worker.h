#pragma once
// One workstation without a window, analysing spectrum files one after the other: the controller the windows
// drive, started offline in a private data folder, with the run's library, ROI set, calibrations and
// background. Each file is loaded as "Load Spectrum to Live..." loads it and analysed by the same commands
// as the panels' buttons, so the reports are the ones the windows write.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "core/measurement_record.h"
#include "platform/result.h"
#include "roi/report_document.h"

namespace zelk::batch {

// One row of the summary: a nuclide of the library analysis or an ROI of the activity analysis.
struct TSummaryRow {
  std::string File;
  std::string Kind;  // "nuclide" or "roi"
  std::string Name;
  std::optional<double> EnergyKeV;
  std::optional<double> NetCounts;
  std::optional<double> NetCpm;
  std::optional<double> Activity; // in the run's unit
  std::optional<double> Uncertainty;
  std::optional<double> Mda;
  std::optional<bool> Identified; // nuclides only
  std::string Flags;              // ';'-separated notes
};

// A report of one spectrum: its name suffix ("peaks", "library", "roi") and the document.
struct TNamedReport {
  std::string Kind;
  roi::TReportDocument Document;
};

// What the chart of a spectrum shows: the spectrum with its energy calibration, the found peaks and the
// found lines of the identified nuclides (at their channels, labelled).
struct TPlotMark {
  double Channel = 0;
  std::string Label;
};
struct TPlotData {
  std::string Title;
  core::TSpectrum Spectrum;
  core::TEnergyCalibration Calibration;
  std::vector<TPlotMark> Peaks;
  std::vector<TPlotMark> Lines;
};

struct TFileAnalysis {
  std::vector<TNamedReport> Reports;
  std::vector<TSummaryRow> Rows;
  std::optional<TPlotData> Plot;
};

class TBatchWorker {
public:
  // Starts the workstation; a failure (a library, ROI set or calibration file that cannot be used) is told
  // in the message and the run does not start.
  static Result<std::unique_ptr<TBatchWorker>> Start(const TBatchOptions& options);
  ~TBatchWorker();
  TBatchWorker(const TBatchWorker&) = delete;
  TBatchWorker& operator=(const TBatchWorker&) = delete;

  // Analyses one USF file; shownName names it in the summary. The failure carries the reason.
  Result<TFileAnalysis> Analyse(const std::filesystem::path& usf, const std::string& shownName);

private:
  struct TState;
  explicit TBatchWorker(std::unique_ptr<TState> state);
  std::unique_ptr<TState> s_;
};

} // namespace zelk::batch
