#pragma once
// What the workstation shows, as plain values, and the view interface the main window implements. The
// controller fills the state after every operation and hands it over whole; the window only copies it
// into its widgets. A test's fake view keeps the last state and reads what the operator would see.
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "core/measurement_record.h"
#include "device/analyser_opening.h"
#include "files/usf/usf_file.h"
#include "roi/report_document.h"
#include "script/hv_ramp.h"

namespace zelk::workstation {

enum class TIndicator { SpectrumClear, Acquiring, AcquisitionStopped, SpectrumLoaded };

// "Spectrum Clear" on red, "Acquiring" on lime, "Acquisition Stopped" on yellow, "Spectrum Loaded" on yellow.
const char* IndicatorText(TIndicator indicator);
const char* IndicatorColour(TIndicator indicator);

// One hardware status line (slot 1's, and the second analyser's in dual-analyser mode).
struct TStatusLineView {
  std::string Serial = "------";
  std::string HvStatus = "Off";
  std::string HvText = "0 V";
  std::string Power;
  std::string DeadTime;
  std::string DetectorSerial; // first line only
  std::string DetectorDescription;
  device::TBatteryWarning Battery;
  bool operator==(const TStatusLineView&) const = default;
};

struct TMainViewState {
  TIndicator Indicator = TIndicator::SpectrumClear;
  bool NotSaved = false;         // "Spectrum Not Saved!"
  std::string SpectrumFile;      // the saved or loaded file's name
  std::string Counts;            // "1,234 cnts"
  std::string Rate;              // "5,678 cpm"
  std::string DeadTimeFactor;    // slot 1's dead-time factor field
  std::array<std::string, core::kSlotCount> SlotFactors{};                // the factor fields of slots 1..4
  std::array<std::string, core::kSlotCount> ErrorCounts{"0", "0", "0", "0"}; // bytes skipped out of frame
  std::array<bool, core::kSlotCount> SlotOpen{};                           // slots whose fields show
  std::array<int, 2> AlarmOutputs{-1, -1}; // MCA #1's alarm outputs as last switched: 1 on, 0 off, -1 unknown
  double ElapsedSec = 0;         // "Elapsed Time (sec)"
  std::array<TStatusLineView, 2> Status{};
  std::string HvMenuCaption = "Enable High &Voltage";
  bool Acquiring = false;        // Start disabled, Stop enabled, dead-time switch disabled
  bool Offline = false;
  bool LoadCalDataEnabled = false;
  bool DualMode = false;         // the second status line and the panel/display choices
  bool HardwareCommandsDisabled = false; // a spectrum loaded offline: the panel's sends are off
  bool SaveOnEnd = false;
  bool TwoByteEvents = false;
  int Chooser = 0; // the analyser chooser of the four-analyser layout: 0 "All ZELK-IIs", 1..4
  // Backgrounds and the static curve: the indicator ("Bkgd Subtracted", "Bkgd Loaded", empty = hidden), the
  // check marks and the enabled state of "Show &Background Subtracted".
  std::string BackgroundIndicator;
  bool BackgroundLoaded = false;
  bool BackgroundSubtracted = false;
  bool StaticShown = false;
  // RadNet: the rate field and the large rate label of the last download
  std::string RadNetRate;
  std::string RadNetLargeRate;
  bool operator==(const TMainViewState&) const = default;
};

// How a detector selection window is run.
enum class TDetectorWindowMode { StartUp, Opening, Change };
enum class TDetectorChoice { Chosen, Cancelled, EndProgram };

// What the "Enter Data" window shows: its caption, the label above the field, the field's preset text.
struct TDataEntry {
  std::string Caption;
  std::string Label;
  std::string Text;
};

class TWorkstationView {
public:
  virtual ~TWorkstationView() = default;
  virtual void ShowState(const TMainViewState& state) = 0;
  // The spectrum charts draw the slots again.
  virtual void Redraw() = 0;
  // The display state or the energy calibration changed: the axis entries follow (keV and MeV only with a
  // calibration) and the charts are drawn again.
  virtual void DisplayChanged() = 0;
  // The hardware panel shows the slot's settings (nothing pending).
  virtual void ShowPanel(int slot) = 0;
  virtual void ShowSampleInfo(const core::TSampleInfo& sample) = 0;
  virtual void ShowChartTitle(int chart, const std::string& title) = 0;
  virtual void ShowCaption(const std::string& caption) = 0;
  // The application's title (task bar, message boxes): the edition's, or the first analyser's alias.
  virtual void ShowApplicationTitle(const std::string& title) = 0;
  // The title of the welcome window of "Open MCA #n..." once the analyser is known.
  virtual void ShowOpeningCaption(const std::string& caption) = 0;
  // The feedback line of the welcome window during start-up and openings.
  virtual void ShowFeedback(const std::string& text) = 0;
  virtual void Debug(const std::string& line) = 0;
  virtual void ClearDebug() = 0;
  // The modal "High Voltage Ramp" window of an HV change of a slot to toText; its Cancel reads the HV back
  // through the controller's ReadBackHv. Returns the HV read back on Cancel, empty when it ran to its end.
  virtual std::string ShowHvRamp(int slot, const std::string& toText, const script::THvRampPlan& plan,
                                 bool showCancel) = 0;
  // The modal "Select Detector" window of a slot; its "Use this detector" calls ConfirmDetectorFor.
  virtual TDetectorChoice ChooseDetector(int slot, TDetectorWindowMode mode) = 0;
  // The port dialog preset with `last`; the chosen "COMn" or nothing.
  virtual std::optional<std::string> ChoosePort(const std::vector<device::TPortEntry>& ports,
                                                const std::string& last) = 0;
  // The "Enter Data" window: the text on OK, nothing otherwise.
  virtual std::optional<std::string> EnterData(const std::string& prompt, const std::string& current) = 0;
  // The same "Enter Data" window with its own caption and centred label, as scripts ask for sample data.
  virtual std::optional<std::string> EnterDataEntry(const TDataEntry& entry) {
    return EnterData(entry.Label, entry.Text);
  }
  // The "Scan Bar Codes" window: fields "MCA 1" .. "MCA 4", those of closed analysers disabled and grey; the
  // four texts on OK, nothing on Cancel.
  virtual std::optional<std::array<std::string, 4>> ScanBarCodes(const std::array<bool, 4>& /*open*/) {
    return std::nullopt;
  }
  // The sequential spectra window's state changed (its panels, texts, time; shown or closed).
  virtual void SequenceChanged() {}
  // A script started or ended, or the last script changed: the script entries and button follow.
  virtual void ScriptStateChanged() {}
  // An N42 conversion started or ended: "Import N42 File..." is greyed while one runs.
  virtual void ImportStateChanged() {}
  // The presets were set other than on the acquisition bar (a script): the bar shows them.
  virtual void PresetsChanged() {}
  // "Ring Until Acknowledged": the "Done!" window that beeps until acknowledged.
  virtual void RingUntilAcknowledged() = 0;
  // The close sequence has run: the window goes (and with it the program).
  virtual void CloseWindow() = 0;
  // What the hardware panel shows (HV, coarse gain, threshold), for the warnings of a spectrum load.
  virtual std::optional<usf::TPanelShown> PanelShown() = 0;
  // The battery table of the hardware view changed.
  virtual void ShowBatteryTable() = 0;
  // A detector or its calibration changed: an open status window refreshes.
  virtual void DetectorChanged() = 0;
  // The ROI set or the ROI shown changed: the ROI panel and the ROIs on the spectrum follow.
  virtual void RoiSetChanged() {}
  // Show the ROI panel (after "Make ROI").
  virtual void ShowRoiPanel() {}
  // The found peaks changed (a search, an edit, a clear): the markers, fits and the peak panel follow.
  virtual void PeaksChanged() {}
  // A report is ready to be shown in the report window (the window starts its saves in startFolder).
  virtual void ShowReport(const roi::TReportDocument&, const std::filesystem::path& /*startFolder*/) {}
  // The ROI efficiencies or the ROI activity table changed: the efficiency and ROI-based panels follow.
  virtual void RoiResultsChanged() {}
  // A long computation runs: the busy cursor on (true) and off.
  virtual void Busy(bool) {}
  // The FWHM window's state changed (shown, measured, refreshed, hidden): the window and the peak markers on
  // the main display follow.
  virtual void FwhmChanged() {}
  // A library-based analysis ran: the compact table and the developer curve follow.
  virtual void LibraryAnalysisChanged() {}
  // The shape and efficiency window's state changed: the window, its chart and the markers on the main display
  // follow.
  virtual void ShapeChanged() {}
  // ---- alarms
  // The alarm state changed (log, colour, shown, silence): the alarm window follows; a new log line scrolls
  // the log to its end.
  virtual void AlarmsChanged() {}
  // "Alarms Settings...": the settings window shows the controller's alarm settings.
  virtual void ShowAlarmSettings() {}
  // The ROI bar graph shows or closes, or its bars changed.
  virtual void RoiBarGraphChanged() {}
  // "Would you like to load a background spectrum now?" answered Yes: the background spectrum load; true
  // when one was loaded.
  virtual bool LoadBackgroundSpectrum() { return false; }
  // The weather station's port opened or closed, or new readings: the menu caption and the panel.
  virtual void MetChanged() {}
  // "Copy Spectrum Column to Clipboard": the text goes to the desktop's clipboard.
  virtual void CopyToClipboard(const std::string& /*text*/) {}
  // A written spreadsheet view opens in the program the desktop associates with its extension.
  virtual void OpenWithDesktop(const std::filesystem::path& /*path*/) {}
  // ---- gain stabilisation
  // The fine tuning window, the stabilisation's debug log or its target marker changed.
  virtual void StabilisationChanged() {}
  // A fine-gain position left on the hardware panel of a slot to be sent by the operator ("Set Fine" enabled).
  virtual void ShowPendingFineGain(int /*slot*/, int /*position*/) {}
};

} // namespace zelk::workstation
