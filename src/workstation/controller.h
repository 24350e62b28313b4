#pragma once
// The workstation's controller: it owns the run's state (the workstation record, the acquisition, the serial
// links with their busy flags, the spectrum-file state, the display state, the library, the detector
// selection, the battery table) and carries out every operator and remote action as whole sequences: what
// each stops and restarts, saves, and which flags it sets. A button, a key, an external command, a script and
// a test run the same method. It speaks to the operator only through the prompts and the view.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/acquisition_control.h"
#include "acquisition/sequence.h"
#include "acquisition/battery_table.h"
#include "analysis/nuclide_library.h"
#include "core/display.h"
#include "core/radnet_settings.h"
#include "core/startup.h"
#include "core/workstation.h"
#include "device/analyser_protocol.h"
#include "device/detector_database.h"
#include "device/hardware_operations.h"
#include "device/port_catalogue.h"
#include "files/usf/usf_file.h"
#include "monitor/alarms.h"
#include "monitor/met_station.h"
#include "monitor/fine_tuning.h"
#include "monitor/gain_stabilisation.h"
#include "monitor/roi_bar_graph.h"
#include "monitor/radnet.h"
#include "mcs/mcs_run.h"
#include "mcs/mcs_settings.h"
#include "platform/clock.h"
#include "platform/pacer.h"
#include "platform/prompts.h"
#include "platform/serial_link.h"
#include "platform/sound.h"
#include "platform/timer.h"
#include "analysis/background.h"
#include "analysis/energy_calibration.h"
#include "analysis/static_spectrum.h"
#include "analysis/fwhm_calibration.h"
#include "analysis/shape_calibration.h"
#include "analysis/shape_window.h"
#include "analysis/spectrum_analysis.h"
#include "analysis/library_analysis.h"
#include "analysis/peak_search.h"
#include "roi/library_report.h"
#include "roi/peak_report.h"
#include "roi/roi_analysis.h"
#include "roi/roi_efficiency.h"
#include "roi/roi_reports.h"
#include "roi/roi_set.h"
#include "workstation/mcs_view.h"
#include "workstation/view.h"
#include "platform/program_runner.h"

namespace zelk::workstation {

struct TControllerPlatform {
  platform::Prompts& Prompts;
  platform::Pacer& Pacer;
  platform::Sound& Sound;
  const platform::Clock& Clock;
  platform::Timer& AcquisitionTimer; // 1000 ms while acquiring
  platform::Timer& StatusTimer;      // the 30-second status poll
  platform::EventQueue& Queue;
  std::function<std::unique_ptr<platform::SerialLink>()> NewLink;   // a closed serial link
  std::function<std::vector<std::filesystem::path>()> SystemPorts;  // the machine's serial ports
  platform::ProgramRunner& Programs; // the library editor and the N42 converter
};

enum class TEndSound { None, RingOnce, RingUntilAcknowledged };
enum class TCloseMode {
  Interactive,      // the window's close box, "Exit", "X": the questions of the close sequence
  WithoutQuestions, // a termination signal: stop, keep an unsaved spectrum in a file, HV off, end
};

// A port busy with a short sequence (the status poll, a Set) is waited for this long, in steps, by an external
// command and by the close, before they go ahead.
inline constexpr int kBusyRetryStepMs = 50;
inline constexpr int kExternalCommandBusyWaitMs = 3000;
inline constexpr int kCloseBusyWaitMs = 5000;

class TWorkstationController {
public:
  TWorkstationController(TControllerPlatform platform, TWorkstationView& view);
  ~TWorkstationController();
  TWorkstationController(const TWorkstationController&) = delete;
  TWorkstationController& operator=(const TWorkstationController&) = delete;

  // ---- the run's state
  core::TWorkstation& Workstation() { return ws_; }
  const core::TWorkstation& Workstation() const { return ws_; }
  acquisition::TAcquisition& Acquisition() { return acq_; }
  const usf::TSpectrumFileState& SpectrumFiles() const { return files_; }
  const analysis::TNuclideLibrary& Library() const { return library_; }
  core::TDisplayState& Display() { return display_; }
  const core::TDisplayState& Display() const { return display_; }
  acquisition::TBatteryTable& Battery() { return battery_; }
  const TMainViewState& ViewState() const { return state_; }
  bool SaveOnEnd() const { return saveOnEnd_; }
  TEndSound EndSound() const { return endSound_; }
  bool TwoByteEvents() const { return acq_.Slot1Format == acquisition::TEventFormat::TwoByte; }
  bool BatteryTracking() const { return trackBattery_; }
  // The link of an open slot; null while the slot is closed.
  device::TLinkContext* LinkFor(int slot);
  bool Closed() const { return closed_; }

  // ---- start-up, in the order the window runs it
  // The edition from the application title; false ends the program (the reason was shown).
  bool ChooseEdition(const std::string& applicationTitle);
  void ApplyCommandLine(const std::vector<std::string>& args);
  // Folders, library, settings, the first analyser or offline mode and the status poll.
  // documents: the user's documents folder (RadNet). False ends the program.
  bool StartUp(const std::filesystem::path& dataRoot, const std::filesystem::path& documents);
  // Loads the spectrum file named on the command line (after the window has set itself up).
  void OpenFileOfCommandLine();
  // The window has shown: start-up is over.
  void StartUpFinished();

  // ---- acquisition: buttons, F9..F12, external commands and scripts end here
  Status Start();
  Status Stop();
  Status Clear();
  Status ClearAndRestart();
  void AcquisitionTimerTimer();
  void SetPresets(const acquisition::TPresets& presets);
  Status SetDeadTimeCorrection(bool correct);
  void SetSaveOnEnd(bool on);
  void SetEndSound(TEndSound sound);
  void SetListMode(bool on);
  void SetBatteryTracking(bool on) { trackBattery_ = on; }
  // An external command text; the reply is sent at once (the code of its first character). A command that
  // meets a port busy with a short sequence waits for it (bounded) and then runs; its messages never hold
  // up the reply.
  int ExternalCommand(const std::string& text);

  // ---- spectrum files
  // "Save Spectrum as File..." / "Save Spectrum": the file dialog, then (stopping and restarting a running
  // acquisition around the write) the file. False when nothing was written.
  bool SaveSpectrumAs();
  // Writes a slot's spectrum into a file, stopping and restarting a running acquisition around it.
  Status SaveSpectrumTo(int slot, const std::filesystem::path& path);
  // "Load Spectrum to Live..." .. "Load Spectrum to 4...": the file dialog, then LoadSpectrumFrom.
  void LoadSpectrum(int slot);
  // Stops a running acquisition, reads the file into the slot and shows it; false when refused (shown).
  bool LoadSpectrumFrom(int slot, const std::filesystem::path& path);
  void LoadCalData();
  void SetSampleInfo(const core::TSampleInfo& sample);

  // ---- hardware
  // The slot the panel's operations address: the opening in progress, else the analyser chooser in the
  // four-analyser layout, the panel choice in dual-analyser mode, else slot 1.
  int HardwareTargetSlot() const;
  void SetAnalyserChooser(int choice); // 0 = "All ZELK-IIs", 1..4
  int AnalyserChooser() const { return chooser_; }
  void SetPanelChoice(int slot);       // dual-analyser mode: 1 or 2
  int PanelChoice() const { return panelChoice_; }
  void SetDisplayChoice(int choice);   // dual-analyser mode: "MCA #1", "MCA #2", "Combined", "Split"
  int DisplayChoice() const { return displayChoice_; }
  // One "Set" of the hardware panel on the target slot (the service panel's "Set Offset": slot 1). A running
  // acquisition is stopped before and started again after; the HV is limited by the slot's own
  // not-to-exceed voltage; Set HV shows the ramp window. Failures carry the operator's message.
  Result<device::THardwareOutcome> RunHardwareOperation(device::THardwareOperation op, device::TPanelValues values);
  // "Enable High Voltage" / "Disable High Voltage": slot 1's HV to its operating value or 0.
  Status ToggleHighVoltage();
  // ADC resolution buttons: stop, "M" + code, the slot's channel count and axis, the correction bits.
  Status SetAdcResolution(int adcCode);
  Status SetAdcCorrectionBits(int bits);
  // "Disable ADC Corrections": 0 bits, or the bits of the target slot's resolution.
  Status SetAdcCorrectionsDisabled(bool disabled);
  // "Two-byte events": the analyser's frame format and slot 1's decoder change together, around a stop and
  // restart of a running acquisition.
  Status SetTwoByteEvents(bool on);
  void StatusTimerTimer();
  // The HV the slot's analyser reports ("Cancel" of the ramp window); nothing when it does not answer.
  std::optional<double> ReadBackHv(int slot);
  // What the analyser chooser of the four-analyser layout leaves the acquisition buttons and hardware view.
  struct TChooserView {
    bool AllSlots = true; // "All ZELK-IIs": the buttons follow the acquisition as a whole
    bool GoEnabled = false, StopEnabled = false, ClearEnabled = true, ClearGoEnabled = false;
    bool HardwareView = false;
    std::optional<core::TPanelMemory> Panel; // the chosen slot's detector row for the panel
  };
  TChooserView ChooserView();
  // Starts the 30-second status poll again when it may run: online, outside RadNet mode, not acquiring.
  void RestartStatusPoll();

  // ---- detectors and analysers
  // "Use this detector" for a slot: confirms the selected row, sends its settings and shows them.
  Status ConfirmDetectorFor(int slot);
  // "Select/Change...".
  void ChangeDetector();
  // "Open MCA #1..." .. "OpenMCA #4...", "Open Second MCA...", "Set Alias for MCA #n...".
  void OpenAnalyserSlot(int n);
  void OpenSecondAnalyser();
  void SetAlias(int n);
  // The ports a search may probe: links in the data folder, the settings' ports, then the machine's.
  std::vector<device::TPortEntry> PortCatalogue() const;

  // ---- service and battery
  // A service station: a "KOTMAR.txt" file in the data folder, and online.
  bool IsServiceStation() const;
  // Ctrl+Alt+Z: the developer mode on or off, with its message; true when now on.
  // "Create Bkgd" (and the analyses that start from it): the work arrays of slot 1's spectrum (slot 2 added
  // in the dual-analyser mode): net spectrum, its smoothing, the expanded spectrum, the second derivative and
  // the continuum baseline. Background rates are zero until a background spectrum is loaded.
  const analysis::TSpectrumAnalysis& PrepareSpectrumAnalysis();
  const analysis::TSpectrumAnalysis& SpectrumAnalysis() const { return analysis_; }

  // The shape and efficiency calibration of slot 1's detector: read from its ".ush" file at start-up, when a
  // spectrum is loaded into slot 1 and when MCA #1 opens; a detector without a file keeps the one before.
  void ReloadShapeCalibration();
  const analysis::TShapeCalibration& ShapeCalibration() const { return shape_; }
  // A shape and efficiency calibration given from outside (the batch program's ".ush" file), used until the
  // next one is read.
  void UseShapeCalibration(analysis::TShapeCalibration shape) { shape_ = std::move(shape); }
  // The shape file's messages also go to standard error (the window's log); a batch run tells its own.
  void SetShapeMessagesToStderr(bool on) { shapeMessagesToStderr_ = on; }
  // Slot 1's selected detector row (the energy calibration's points); null when the selection names none.
  const core::TDetector* CalibrationDetector() const;
  const std::filesystem::path& ShapeCalibrationFile() const { return shapeFile_; }

  // The energy calibration window. Opening enters the calibration mode (a double click sets the selected
  // point's channel) and remembers the detector row's points for the close box; the window shows the points
  // and fit order given back, and calibrates at once when the first two points have channels.
  struct TEnergyCalibrationStart {
    analysis::TCalibrationSlots Slots;
    bool Quadratic = false;
    bool CalibrateAtOnce = false;
    bool Refused = false; // the FWHM window is shown: its message was shown and nothing changed
  };
  TEnergyCalibrationStart OpenEnergyCalibration();
  bool EnergyCalibrationMode() const { return energyCalibrationMode_; }
  // "Enrgy Cal!": orders the points (the warnings shown), stops a running acquisition for the change, stores
  // points and fit order in slot 1's detector row, writes the detector table (unless offline), recomputes the
  // conversions. A calibration that cannot be made is refused with its message and nothing changes. Gives
  // the points as ordered, for the window to show.
  Result<analysis::TCalibrationSlots> PerformEnergyCalibration(const analysis::TCalibrationSlots& slots, bool quadratic);
  // "Use Linear Fit" / "Use Quadratic": the conversions follow at once (the quadratic one only when the
  // points give a quadratic term).
  void SetEnergyFitOrder(bool quadratic);
  // "Cancel"/"Close": the mode ends; the detector row keeps what the last calibration stored.
  void EndEnergyCalibration(const analysis::TCalibrationSlots& shown);
  // The close box: asks; Yes puts the points of the opening back (in memory only) and ends the mode.
  bool CloseEnergyCalibrationBox(const analysis::TCalibrationSlots& shown);
  // ---- the FWHM and shape calibration window; the window only shows and forwards
  // What the window shows: the two entries, the two labels, whether a peak has been measured (the controls
  // beyond the report settings enabled) and the report settings.
  using TFwhmWindowState = analysis::TFwhmWindowState;
  // "Shape Calibrate...": refused while the energy calibration window is shown or without an energy
  // calibration (the message shown, false); otherwise the empty model cells of slot 1's detector row are
  // filled, the entries loaded from them, the report settings read, the controls disabled, and the spectra
  // redrawn.
  bool OpenFwhmCalibration();
  const TFwhmWindowState& FwhmWindow() const { return fwhm_; }
  bool FwhmCalibrationShown() const { return fwhm_.Shown; }
  const analysis::TFwhmMeasurement& FwhmMeasurement() const { return fwhmMeasurement_; }
  // A double click on the main display while the window is shown: the channel (and its energy) picked, then
  // Measure. A peak outside the spectrum or at or below 0 keV is refused with its message.
  bool PickFwhmPeak(double channel);
  // "FWHM Cal": Measure again at the picked channel.
  bool MeasureFwhmPeak();
  // "Refresh" and every change of the peak-width entry; skipped while the entry holds no width in 0.001 .. 100.
  void RefreshFwhm();
  void SetFwhmPeakWidthText(const std::string& text);
  // The square-root multiplier typed by the operator (read by the next refresh and by "Shape Cal").
  void SetFwhmSqrtText(const std::string& text);
  // The four width buttons: ± analysis::kSmallStep / kLargeStep thousandths, then Refresh.
  void StepFwhmPeakWidth(int deltaThousandths);
  // "Shape Cal": the offline message first, then columns 44 and 45 of slot 1's selected detector row, and the
  // detector table written (unless offline). A multiplier that is no number above 0 is refused (said); the
  // stored model stays.
  bool StoreFwhmCalibration();
  // The five check boxes and the comment box; the report picture follows (the window rebuilds it).
  void SetFwhmReportSettings(const analysis::TFwhmReportSettings& settings);
  analysis::TFwhmReportLines FwhmReportLines() const;
  // The peak markers on the main display: bars at the centroid and both half-maximum channels and the region
  // as a line of net (or smoothed) counts, NaN outside it. Empty while nothing is measured or hidden.
  struct TFwhmMarkers {
    std::vector<std::pair<int, double>> Bars; // channel, height
    std::vector<double> Region;               // one value per channel; NaN outside the region
  };
  TFwhmMarkers FwhmMarkers() const;
  // The report picture's data over the main display's range [shownFrom, shownTo] (channels); empty while
  // nothing is measured.
  analysis::TFwhmPictureData FwhmPicture(double shownFrom, double shownTo) const;
  // Hiding: the report settings written to the settings file, the controls disabled, the markers removed.
  void HideFwhmCalibration();


  // ---- the shape and efficiency calibration window; the window only shows and forwards
  // "Advanced Shape and Eff Calibrate...": refused (the message shown, false) while the energy calibration
  // window is shown, without a linear energy calibration or without found peaks. Otherwise the main display
  // goes to channels, the window's own copy of the calibration table is taken with its backup, the models
  // built, the nuclide lists filled and every slot loaded from its row.
  bool OpenShapeCalibration();
  const analysis::TShapeWindowState& ShapeWindow() const { return shapeWindow_; }
  bool ShapeCalibrationShown() const { return shapeWindow_.Shown; }
  // The window's copy of the table with its fitted models (the diagnostics' table, the chart).
  const analysis::TShapeCalibration& ShapeWindowCalibration() const { return shapeTable_; }
  // The radio buttons "1".."9": the slot's labels and its markers on the main display.
  void SelectShapeSlot(int slot);
  // A double click on the main display while the window is shown: the found peak whose area holds the channel
  // is picked into the selected slot and measured; refused with its message.
  bool PickShapePeak(double channel);
  // The entries of a slot; each enables "Cancel". A nuclide fills the slot's line list; the nuclide, the
  // certified activity, "DK" and the certificate date recompute the corrected activity.
  void SetShapeSlotNuclide(int slot, const std::string& nuclide);
  void SetShapeSlotLine(int slot, const std::string& line);
  void SetShapeSlotCertifiedActivity(int slot, const std::string& text);
  void SetShapeSlotDecayCorrected(int slot, bool on);
  void SetShapeSlotCertDate(int slot, const std::string& dateTime);
  void SetShapeUnit(int unitIndex);
  // "Shape Cal": the slots written into the table, the efficiencies computed, the points sorted and fitted,
  // handed to the workstation's calibration, saved as the detector's ".ush" file, the slots reloaded and the
  // report written. A point whose efficiency has no number is refused naming its slot: nothing saved, the
  // workstation's calibration unchanged.
  bool PerformShapeCalibration();
  // "Report...": the report of the last "Shape Cal" of this detector in the report window.
  bool ShowShapeReport();
  // "Clear All" / "Clear Selected": asked first; only the window's table and controls are emptied.
  void ClearAllShapeSlots();
  void ClearSelectedShapeSlot();
  // "Cancel": the table as it was when the window was shown, in the window and the workstation; closes. While
  // Cancel is disabled (nothing entered since the window was shown or since "Shape Cal") it only closes.
  void CancelShapeCalibration();
  // "Close", the close box: the window hides; "Shape Cal" and the labels are disabled, the markers removed.
  void HideShapeCalibration();
  void SetShapeChartView(analysis::TShapeChartView view);
  analysis::TShapeChartData ShapeChart() const;
  analysis::TShapeMarkers ShapeMarkers() const;
  // The service key in the unit list: the table and the diagnostic buttons shown or hidden.
  void ToggleShapeDiagnostics();
  // "SaveShapeCal": the window's table as "TestShape.txt" in the working directory, in the ".ush" layout.
  bool SaveShapeTestTable();
  // "ShapeCal=F".
  void InvalidateShapeCalibration();
  // "LoadShapeCal": a ".ush" file chosen and loaded into the window's table and its slots.
  bool LoadShapeCalibrationIntoWindow();

  // ==== Rate and delta alarms, the alarm window, the ROI bar graph (controller_alarms.cpp) ==================
  // Alarms watch slot 1: the counts of each of its display updates join the history, and the alarms are
  // evaluated once per update while "Enable Alarms" is set. Their switches go to MCA 1's outputs; a switch
  // that meets the port busy is sent as soon as it is free.
  const monitor::TAlarmSettings& AlarmSettings() const;
  const monitor::TAlarmState& AlarmState() const;
  // The ROI list of the settings window ("Overall", then the set's ROIs).
  const std::vector<std::string>& AlarmRoiNames() const;
  struct TAlarmWindowView {
    bool Shown = false;          // the always-on-top "Alarm Window"
    bool Red = false;            // an alarm is active
    bool Silenced = false;       // "Silence Alarm"
    bool SilenceEnabled = true;  // disabled with "Visual Alarms Only"
  };
  const TAlarmWindowView& AlarmWindow() const;
  // "Alarms Settings...": the ROI lists rebuilt (a choice is kept while its entry is listed), then shown.
  void ShowAlarmSettings();
  // The settings window's items, each applied at once (with the output switches it asks for).
  void SetAlarmsEnabled(bool on);
  void SetAlarmResponseTime(int updates); // 2, 4 or 8
  void SetAlarmVisualAndAudible(bool both);
  void SetAlarmEnabled(int row, bool on); // rows 1..5 gross, 6..10 delta
  void SetGrossThreshold(int k, long long cpm);
  void SetDeltaThreshold(int k, double cpm);
  void SetDeltaInterval(int k, int updates);
  void SetAlarmRoi(int row, int entry);
  void SetAlarmOutputInUse(int output, bool inUse);
  void SetAlarmOutputRow(int output, int row);
  void TestAlarmSound();
  // The settings window closed: the settings written to the settings file.
  void CloseAlarmSettings();
  // "Show Alarm Window...", "&Close".
  void ShowAlarmWindow(bool shown);
  void SetAlarmSilenced(bool on);
  void AcknowledgeAlarms();
  void ClearAlarms();
  // "Save...": the save dialog, then the log as plain text. False when nothing was written.
  bool SaveAlarmLog();
  Status SaveAlarmLogTo(const std::filesystem::path& path);
  // Alarm output switches waiting for MCA 1's port.
  std::size_t PendingAlarmSwitches() const;

  // "Show ROI Activity Bar Graph": needs a loaded ROI set and a background spectrum (asked for first); a
  // second choice closes the window. True when it is shown now.
  bool ToggleRoiBarGraph();
  void CloseRoiBarGraph();
  bool RoiBarGraphShown() const;
  monitor::TBarGraphSettings& RoiBarGraphSettings();
  std::vector<std::string> RoiBarGraphChoices() const;
  // What the bars show now (their rates as the alarms compute them, the backgrounds, the alarm colours).
  std::array<monitor::TBarView, monitor::kBars> RoiBarGraphView() const;
  void ResetRoiBarAlarm(int bar);
  // ==== end of the alarms block =============================================================================

  // ==== Gain stabilisation and fine tuning (controller_stabilisation.cpp) ===================================
  monitor::TGainStabSettings GainStabSettings() const;
  // The setup window's OK: kept in memory (written with the other settings); refused with its message when a
  // value is out of range.
  Status SetGainStabSettings(const monitor::TGainStabSettings& settings);
  // "Apply Auto Background Gain Stabilization".
  void ToggleAutoStab();
  const monitor::TStabStats& StabStats() const;
  // The fine-gain position this controller last sent to a slot's analyser (1 or 2).
  int RememberedFineGain(int slot) const;
  // "Show": the target channel marked on the main display; nothing while unchecked.
  void SetShowStabTarget(bool on);
  std::optional<int> StabTargetMarker() const;
  // The debug log of the stabilisation and its window ("Show auto gain stabilization messages (debug)").
  const std::vector<std::string>& StabDebugLog() const;
  void SetStabDebugShown(bool shown);
  bool StabDebugShown() const;
  // Sends a fine-gain position to analyser 1 without stopping its acquisition, and remembers it.
  Status SendFineGainDirect(int position);
  // The "Fine Tuning" window as plain values.
  struct TFineTuneView {
    bool Shown = false;
    std::vector<std::string> Nuclides; // the library's enabled nuclides
    std::vector<std::string> Lines;    // the enabled lines of the chosen nuclide, general 4
    std::string Nuclide, Line;         // the choices; empty for none
    std::string Label = "Select isotope and energy to perform fine tuning with.";
    bool FineTuneEnabled = true;
    bool Running = false; // a procedure runs (acquisitions, sends)
  };
  const TFineTuneView& FineTuneWindow() const;
  bool FineTuningActive() const;
  // "Fine Tune..." and the "Fine" tool button: stops a running acquisition and shows the window.
  bool OpenFineTuning();
  void SelectFineTuneNuclide(const std::string& nuclide);
  void SelectFineTuneLine(const std::string& line);
  // "&Fine Tune": the questions, then the passes, driven by posted work; returns at once.
  void FineTune();
  void CancelFineTuning();
  // Closing the window: the presets of before the procedure, the display at full scale.
  void CloseFineTuning();
  // ==== end of gain stabilisation ============================================================================

  // The developer panel's alarm buttons: output 0 or 1 of MCA #1 on or off (250 ms after it in RadNet mode).
  Status SetAlarmOutput(int output, bool on);
  bool ToggleDeveloperMode();
  // The service keys in the hardware panel's not-to-exceed field: RadNet's debug log on or off (`DebugMode`).
  bool ToggleDebugMode();
  // The battery panel's "Clear" (asks first) and "Save" (a file dialog, then the table's file).
  void ClearBatteryTable();
  void SaveBatteryTable();

  // ---- library
  bool LoadLibrary(const std::filesystem::path& path);
  // "&Load Library...": the file dialog on the Library folder; the chosen file is loaded and becomes the
  // library the settings remember; cancelling reloads the current library.
  bool ChooseAndLoadLibrary();
  void RefreshLibrary();
  // "&Open Library Editor...": starts the edition's library editor from the program's folder, without
  // arguments and without waiting; the edits reach the workstation with the next load or refresh.
  void OpenLibraryEditor();

  // ---- "Import N42 File..."
  // The open dialog of N42 files, then ImportN42FileFrom.
  bool ImportN42File();
  // Converts the file with the converter beside the program, waits for its end (the windows stay responsive)
  // and loads "<file>.usf" into MCA #1 when, and only when, the converter wrote it; otherwise "Unable to
  // complete the conversion" and nothing is loaded. One conversion at a time.
  bool ImportN42FileFrom(const std::filesystem::path& n42);
  bool ImportRunning() const { return importRunning_; }

  // ---- peak search ("Peak-Based" panel; scripts and the monitoring cycle run the same)
  // The search settings as the panel shows them: the settings file's keys and the panel's own options.
  analysis::TPeakSearchSettings PeakSearchSettings() const;
  // Takes the panel's settings; a change of the identification windows while peaks exist gives every peak
  // its new window and label without a new search.
  void SetPeakSearchSettings(const analysis::TPeakSearchSettings& settings);
  // The "Peak-Based" view needs a linear energy calibration; false (with the message) without one.
  bool PeakPanelAllowed();
  // "Find Peaks": searches slot 1's spectrum, identifies and evaluates the peaks; peak 1 selected.
  void FindPeaks();
  // "Clear Peaks".
  void ClearPeaks();
  // "&Report...": the "Peak-Based ID and Activity Report" of the found peaks, shown in the report window (empty
  // cells of the detector's columns 44 and 45 get their defaults first). Nothing without found peaks.
  std::optional<roi::TReportDocument> PeakReport();
  // "Qualitative ID Only": the peak report names the nuclides without efficiencies and activities.
  void SetQualitativeIdOnly(bool on) { qualitativeIdOnly_ = on; }
  bool QualitativeIdOnly() const { return qualitativeIdOnly_; }
  const std::vector<analysis::TPeak>& Peaks() const;
  bool PeaksFound() const { return peaksFound_; }
  // The selected peak, 0-based; -1 when there is none.
  int SelectedPeak() const;
  const analysis::TSpectrumAnalysis& PeakAnalysis() const { return peakSearch_.Analysis; }
  // Editing the found peaks ("Allow Edit" is the panel's): each edit re-labels and re-evaluates the table.
  void SelectPeak(int delta); // -1 previous, +1 next
  void MovePeakCentroid(int delta);
  void MovePeakEdge(analysis::TPeakEdge edge, int delta);
  void KillPeak();
  // "Double Click Adds Peak": the option, cleared when the energy calibration window opens.
  void SetDoubleClickAddsPeak(bool on) { doubleClickAddsPeak_ = on; }
  bool DoubleClickAddsPeak() const { return doubleClickAddsPeak_; }
  // A double click on the spectrum with the option on: a peak at the channel; refused with its message
  // outside the spectrum or below the calibration's zero energy.
  bool AddPeakAt(double channel);
  // The read-out bar's peak fields at a channel of chart 1: the number of the first found peak whose region
  // holds it and the rounded sum of slot 1's counts over that region ("123 cnts").
  struct TPeakReadout {
    std::string Number;
    std::string Counts;
  };
  std::optional<TPeakReadout> PeakReadoutAt(int channel) const;

  // ---- library-based identification ("Lib-Based" panel; the monitoring cycle runs the silent form)
  using TLibraryAnalysisOptions = analysis::TLibraryAnalysisOptions;
  TLibraryAnalysisOptions LibraryAnalysisOptions() const;
  // The two threshold entries are kept only when they read as numbers in their ranges (1 .. 9999999, up to
  // 100); the settings keys follow.
  void SetLibraryAnalysisOptions(const TLibraryAnalysisOptions& options);
  // The "Lib-Based" view needs a linear energy calibration; false (with the message) without one.
  bool LibraryPanelAllowed();
  // "Library-Based Analysis" (silent: the monitoring cycle's end-of-acquisition step: no message, no report,
  // an identified nuclide marks the spectrum interesting). Gives the report when one was built.
  std::optional<roi::TReportDocument> RunLibraryAnalysis(bool silent);
  const std::optional<analysis::TLibraryAnalysis>& LibraryAnalysisResult() const { return libraryResult_; }
  const roi::TLibraryCompactTable& LibraryCompactTable() const { return libraryTable_; }
  // The monitoring cycle's mark: an identified nuclide (silent analysis) makes the spectrum worth saving.
  bool SpectrumInteresting() const { return spectrumInteresting_; }
  void ClearSpectrumInteresting() { spectrumInteresting_ = false; }
  // The developer curve of a nuclide of the last analysis (baseline plus model of each of its lines, NaN
  // elsewhere) and the text of its lines' correlations; empty in normal mode or when it was not analysed.
  std::vector<double> LibraryDeveloperCurve(const std::string& nuclide) const;
  std::string LibraryDeveloperCorrelations(const std::string& nuclide) const;

  // ---- ROI sets (slot 1's current set; the ROI panel, the menu, scripts and the monitoring cycle)
  const roi::TRoiSet& RoiSet() const { return roiSet_; }
  // The ROI shown on the panel (1..50).
  int CurrentRoi() const { return currentRoi_; }
  void SelectRoi(int n);
  // "Save ROI Set": the save dialog on the CalFiles folder, then SaveRoiSetTo; false when nothing was saved.
  bool SaveRoiSet();
  // Writes the set (stopping and restarting a running acquisition around it); the set is named after the
  // file, slot 1's detector row and the settings remember it. A failure is shown and changes nothing.
  Status SaveRoiSetTo(const std::filesystem::path& path);
  // "Load ROI Set..." of the menu (F6): refused without an energy calibration; then LoadRoiSet.
  bool LoadRoiSetFromMenu();
  // "Load ROI Set" of the panel: an unsaved set may be saved first; the open dialog; LoadRoiSetFrom.
  bool LoadRoiSet();
  // Reads a set file (stopping and restarting a running acquisition around it): channel edges from its keV
  // edges with the current calibration, the current detector's descriptor, ROI 1 shown. A file that cannot
  // be read changes nothing. scriptDriven: no question about an unsaved set and no message (the caller
  // reports the failure).
  Status LoadRoiSetFrom(const std::filesystem::path& path, bool scriptDriven);
  // "New ROI Set": an unsaved set may be saved first; all places cleared, then the save dialog names it.
  void NewRoiSet();
  // "Make ROI": one ROI per found peak (at most 50), then the save dialog names the set.
  void MakeRoisFromPeaks();
  // "Kill ROI" on the ROI shown.
  void KillRoi();
  // "Cancel": the set's file read again (stopping and restarting a running acquisition around it).
  void CancelRoiEdits();
  // Editing the ROI shown; each edit marks the set unsaved.
  void MoveRoiEdge(roi::TRoiEdge edge, int delta);
  void SetRoiDoubleClickEdge(roi::TRoiEdge edge) { roiClickEdge_ = edge; }
  roi::TRoiEdge RoiDoubleClickEdge() const { return roiClickEdge_; }
  void SetRoiEdgeAtChannel(double channel); // a double click on the spectrum: the chosen edge
  void DragRoiTo(double startChannel, double endChannel); // "Set ROI": a drag on the spectrum
  void EditRoiKeV(roi::TRoiEdge edge, const std::string& text);
  void EditRoiChannel(roi::TRoiEdge edge, const std::string& text);
  void EditRoiName(const std::string& text);
  // The status line's text for the cursor over a channel of chart 1: the first ROI enclosing it and the sum
  // of slot 1's counts over it; empty when no ROI encloses it or ROIs are not shown.
  std::string RoiAtCursor(int channel) const;
  // The read-out bar's ROI fields for a chart's slot (1..4) at a channel; nothing when ROIs are not shown
  // or none encloses the channel.
  std::optional<roi::TRoiReadout> RoiReadoutAt(int slot, int channel) const;

  // ---- the background spectrum of slot 1 (subtracted by the analyses; loaded by the background commands)
  struct TBackgroundSpectrum {
    std::vector<double> Counts;  // counts per channel (an empty cell of its file counts as 0)
    double CountingTimeSec = 0;  // tb
    std::string FileName;        // full name
    std::string FileSaved;       // its last-modified date and time
  };
  void SetBackgroundSpectrum(std::optional<TBackgroundSpectrum> background);
  const std::optional<TBackgroundSpectrum>& BackgroundSpectrum() const { return background_; }

  // ---- the monitoring edition: the weather station and the cycle at each preset end
  bool MetPortOpen() const;
  std::string MetPortCaption() const;   // "Open COM Port to Met Station" / "Close COM Port to Met Station"
  bool ToggleMetStationPort();          // closes an open port, else the port dialog and the opening
  bool OpenMetStation(const std::string& portName, bool automatic);
  void CloseMetStation();
  void PollMetStation();                // reads what the port delivered (every 200 ms while it is open)
  const monitor::TMetReceiver& MetReceiver() const { return metReceiver_; }
  const monitor::TMetCaptures& MetCaptures() const { return metCaptures_; }
  // At each preset end of the monitoring edition: end capture, peak search, library identification, the save
  // into the spectra folder, clear and restart, start capture. A failed save stops the station (no clear).
  void MonitoringCycle();

  // ---- background and static spectra, exports of the main spectrum (File and Utility menus)
  // "Load Spectrum as &Background..." (slot 1) and its slot 2..4 twins: dialog, checks, commit or nothing.
  bool LoadBackground(int slot);
  bool LoadBackgroundFile(int slot, const std::filesystem::path& path);
  // "Save Spectrum and Load as B&ackground...".
  bool SaveSpectrumAndLoadAsBackground();
  void ClearBackgrounds();                 // "C&lear Background"
  void SetShowBackgroundSubtracted(bool on); // "Show &Background Subtracted" (only while one is loaded)
  bool AnyBackgroundLoaded() const;
  const analysis::TBackgroundSpectrum& SlotBackground(int slot) const {
    return backgrounds_[static_cast<std::size_t>(slot - 1)];
  }
  const std::string& BackgroundFileName() const { return backgroundFileName_; }
  void SetSmoothBackground(bool on); // "Smooth Bkgd"
  // What a chart draws for a slot: the spectrum, less the slot's background while subtraction is shown.
  core::TSpectrum DisplayedSpectrum(int slot, const core::TSpectrum& shown) const;
  bool LoadStatic();                              // "Loa&d Spectrum to Static Display..."
  bool LoadStaticFile(const std::filesystem::path& path);
  void SaveCurrentToStatic();                     // "Sa&ve Current Spectrum to Static Display..."
  bool SaveSpectrumAndLoadToStatic();             // "Save Spectrum and Load to Stati&c Display..."
  void SetShowStatic(bool on);                    // "Sho&w Static Spectrum"
  const analysis::TStaticSpectrum& StaticSpectrum() const { return static_; }
  bool ViewAsSpreadsheet(bool keV); // "View Spectrum as Spreadsheet..." and its "(keV)" twin
  bool SaveAs512Xls();              // "Save as 512 chn XLS..."
  void CopySpectrumColumn();        // "Copy Spectrum Column to Clipboard"
  bool AssociateUsfFiles(bool associate); // "Associate usf files..." / "Unassociate file types..."
  // The main spectrum: slot 1's counts, in the dual-analyser mode with slot 2's added.
  std::array<double, core::kMaxChannels> MainSpectrumCounts() const;

  // ---- ROI efficiency calibration ("ROI Efficiency" panel; scripts run the same)
  const files::TextTable& RoiEfficiencies() const { return roiEfficiency_; }
  // An ROI edge was edited since the last efficiency calibration or analysis.
  bool RoisChanged() const { return roisChanged_; }
  // The panel needs an energy calibration and an ROI 1 with an end channel; false (with the message) else.
  bool RoiEfficiencyPanelAllowed();
  // The associations of ROI n (1..50): the nuclide (column 0), the line text (columns 1 and 19), unknown.
  void SetRoiNuclide(int n, const std::string& nuclide);
  void SetRoiLine(int n, const std::string& line);
  void SetRoiUnknown(int n, bool unknown);
  // The activity of ROI n as entered in the unit of index unitIndex (0..7).
  void StoreRoiActivity(int n, const std::string& entered, int unitIndex);
  // The unit list: rewrites every ROI with both activities in the new unit.
  void SetActivityUnit(int unitIndex);
  int ActivityUnit() const { return activityUnit_; }
  // "ROI Eff. Cal!": validation first (a refusal changes nothing), the questions, the set compacted, archived
  // and rewritten, the efficiencies computed and written with their report. False when nothing was done.
  bool CalibrateRoiEfficiencies();
  // "Cancel": the set's efficiency file read again (emptied when there is none).
  void CancelRoiEfficiencyEdits();
  // The efficiency file of the current set and slot 1's detector; nothing without a set name or detector.
  std::optional<std::filesystem::path> RoiEfficiencyFile() const;
  // "Report..." of the efficiency panel: the stored report of the last calibration, shown by the view;
  // "Efficiency Report not found." when there is none.
  bool ShowRoiEfficiencyReport();
  // The absolute efficiency of the current calibration at a channel ("Eff x" markers, the analyses).
  double RoiEfficiencyAtChannel(double channel) const { return roi::RoiEfficiencyAtChannel(roiEfficiency_, channel); }

  // ---- ROI activity analysis ("ROI-Based" panel; reports, scripts and alarms run the same)
  bool RoiAnalysisPanelAllowed();
  // "Strip Compton", "Report Negative Results as Zero" (kept in the settings) and "Compensated".
  roi::TRoiAnalysisOptions RoiAnalysisOptions() const;
  void SetRoiAnalysisOptions(const roi::TRoiAnalysisOptions& options);
  // The activity units the reports print, dpm .. GBq (kept in the settings).
  roi::TReportUnits ReportUnits() const;
  void SetReportUnits(const roi::TReportUnits& units);
  const roi::TRoiActivityTable& RoiActivities() const { return roiActivity_; }
  bool RoiAnalysisDone() const { return roiAnalysed_; }
  // "ROI Analysis": the questions (changed ROIs, a running acquisition), then the activity table refilled.
  // False when it did not run (a question answered No, an empty spectrum: the table keeps its contents).
  bool AnalyseRois();
  // The three ROI reports: each runs its analysis first and builds no report when that did not run.
  std::optional<roi::TReportDocument> SimpleRoiReport();
  std::optional<roi::TReportDocument> DetailedRoiReport();
  std::optional<roi::TReportDocument> ActivityRoiReport();
  // The common report header of slot 1 as the workstation shows it now.
  roi::TCommonHeaderFields CommonHeaderFields() const;

  // ---- "Multiple Sequential Spectra": a series of timed acquisitions of slot 1, each saved as it ends
  using TSequenceView = acquisition::TSequenceView;
  const TSequenceView& Sequence() const { return sequence_; }
  // The menu entry: the window with the settings of the settings file; refused offline (false).
  bool ShowSequenceWindow();
  // "Lock 'n' Load": the set-up checked (a problem is shown and nothing changes), the run panel shown.
  Status LockSequence(const acquisition::TSequenceSettings& settings);
  // "Go!": the next acquisition of the series, or "Finished." after the last.
  void GoSequence();
  // "Stop!": the series ends and the acquisition stops; nothing starts afterwards.
  void StopSequenceRun();
  // Closing the window: the series ends, the acquisition stops, the settings are written.
  void CloseSequenceWindow(const acquisition::TSequenceSettings& settings);

  // ---- scripts ("Run Script...", "Run Last Script" and its button)
  // The open dialog on the Scripts folder; the chosen file becomes the last script, written to the settings at
  // once, and runs. Nothing on Cancel or while a script runs.
  void RunScriptFromDialog();
  // The remembered script, without a dialog.
  void RunLastScript();
  // Runs a script file to its end; one run at a time (false, nothing run, while another runs). A file that
  // cannot be read is shown and nothing runs. True when the run reached its last line.
  bool RunScript(const std::filesystem::path& path);
  bool ScriptRunning() const { return scriptRunning_; }
  // Set while a script waits for its acquisition to end at the preset.
  bool ScriptWaiting() const { return scriptWaiting_; }
  // "Run Last Script (<file name>)", or "Run Last Script" when none is remembered.
  std::string LastScriptCaption() const;
  bool LastScriptAvailable() const { return !ws_.Settings.Values.LastScript.empty(); }

  // ---- multichannel scaling: the modal "ZELK-II MCS" window (controller_mcs.cpp) --------------------------
  // While the window is shown the main acquisition and the status poll do not run (a Start or Stop, also from an
  // external command, is refused with kMcsOpenMessage): the window's run is the only user of MCA 1's stream.
  static constexpr std::string_view kMcsOpenMessage =
      "The MCS window is open: the main acquisition cannot be started or stopped until it is closed.";
  // "Mult&i Channel Scaling Mode..." and the "MCS" tool button: a running acquisition stops, the status poll
  // stops, 250 ms, the "MCS Files" folder is made (refused with a message naming it when it cannot be), the
  // MCS settings are read (unusable values named) and the run starts clear. The window gives itself and its
  // 10-ms step timer for as long as it is shown. False when refused.
  bool OpenMcs(TMcsView& view, platform::Timer& stepTimer);
  // The close box and "E&xit": asks the close question (No keeps the window, false); Yes stops, writes the MCS
  // settings to the settings file and starts the status poll again. ask = false skips the question.
  bool CloseMcs(bool ask = true);
  bool McsShown() const { return mcsView_ != nullptr; }
  std::string McsCaption() const; // "ZELK-II MCS"
  // F9 .. F12 and the "&Utility" menu.
  Status McsGo();
  Status McsStop();
  void McsKill();
  Status McsClearAndRestart();
  void McsStepTimerTimer();
  const mcs::TMcsRun& McsRun() const { return *mcsRun_; }
  const mcs::TMcsSettings& McsSettings() const { return mcsSettings_; }
  // An edit of the window's settings; the trace's unit stays as it is from Go until Kill.
  void ChangeMcsSettings(const std::function<void(mcs::TMcsSettings&)>& change);
  const std::filesystem::path& McsFolder() const { return mcsFolder_; }
  // The "&File" saves: the dialog on the "MCS Files" folder, then the file. A save while acquiring writes the
  // run as it stands and the run goes on. False when nothing was written (a failure is shown).
  bool SaveMcsChart(bool excel);
  bool SaveMcsLowActivity(bool excel);
  Status SaveMcsChartTo(const std::filesystem::path& path, bool excel);
  Status SaveMcsLowActivityTo(const std::filesystem::path& path, bool excel);
  // The texts of the window: the battery of its status line ("6.45 V", empty before a reading).
  std::string McsBatteryText() const;

  // ---- close
  // Runs the close sequence, at once when no sequence holds a port, else once they have finished (bounded).
  // True when the program may end now; the view's CloseWindow is called when it ends later.
  bool RequestClose(TCloseMode mode);
  // The display is gone and the program ends right after this call: the close without questions at once,
  // whatever sequence is interrupted (its port is taken over after a bounded wait).
  void CloseWithoutDisplay();
  // A change of the display state (axis, scale, style, smoothing): kept in the settings values, and the view
  // follows. A colour change also writes every settings key to the file at once.
  void ChangeDisplay(const std::function<void(core::TDisplayState&)>& change);
  void ChangeColours(const std::function<void(core::TDisplayState&)>& change);
  // A switch of the [Values] section written to the settings file at once (a failed write is shown).
  void WriteSettingAtOnce(const std::string& key, bool on);

  // ---- RadNet (controller_radnet.cpp)
  // "Q" to MCA #1 and the reply taken into slot 1 (RadNet mode only; a failed or malformed download keeps the
  // spectrum and is logged in debug mode). stopFirst sends "R" once more before it, as every stop does.
  void DownloadRadNetSpectrum(bool stopFirst = false);
  const monitor::TRadNetReadings& RadNetReadings() const { return radNetReadings_; }
  const core::TRadNetSettings& RadNetSettings() const { return radNet_; }
  // "RadNet Refresh Rate": stored and written to "RadNet.ini" at once (a failed write is shown).
  void SetRadNetRefreshInterval(int seconds);

private:
  monitor::TRadNetReadings radNetReadings_;
  bool radNetDownloading_ = false;
  bool RadNetPeriodicDownload();           // at a display update; true when the counts preset is now met
  void RadNetAfterStop();                  // every stop: "R" again and the download
  void RadNetBeforeClear();                // "Y" to the analyser, counting and beta times zeroed
  void RadNetAfterPreset(bool scriptWaited); // the save of the acquisition mode, and the restart
  bool SaveRadNetSpectrum(bool restart);   // "T" (no restart) and the preset end
  void FillRadNetFileValues(usf::TRadNetFileValues& values) const;

public:
  // ---- end of RadNet

private:
  class DeferredPrompts;
  class TScriptHostOnController;
  TSequenceView sequence_;
  bool sequenceAcquiring_ = false; // the acquisition running is the series' own
  int sequenceGeneration_ = 0;     // changes when a series ends: its pending gap ticks do nothing
  void SequenceStep();
  void SequenceGapTick(int generation);
  void EndSequenceRun();
  friend class TScriptHostOnController;
  bool scriptRunning_ = false;
  bool scriptWaiting_ = false;
  platform::Prompts& P();
  void Publish();
  void ShowStatusLines();
  void ShowCountsAndRate();
  std::string NowText() const;
  acquisition::TSlotLinks SlotLinks();
  void CreateLink(int n);
  core::TAnalyserSearch FindFirstAnalyser();
  device::TOpenAnalyserEnv OpeningEnv(int n);
  void ReloadEnergyCalibration();
  void ShowDetectorInStatusLine();
  void SetHvState(bool on, const std::string& hvText);
  Status StopSequence(bool endActions);
  // Around a command that needs the analysers stopped (a Set, a save, a format change): stop without the
  // end actions, and start again afterwards.
  Status PauseForCommand();
  void ResumeAfterCommand();
  // Before a clear: a running acquisition ends as Stop ends it; the debug list is emptied outside debug mode.
  Status EndRunningAcquisition();
  void ClearShownCounts();
  void EndOfAcquisition();
  void SaveOnEndFile();
  bool KeepUnsavedSpectrum();
  void BatteryReading(double volts, bool fromPoll);
  // The analyser of a slot is gone (its device failed, or it stopped answering): its acquisition ends with
  // what it counted, its port is closed, its status line tells, and the operator may open it again.
  void AnalyserLost(int slot, const std::string& why);
  void OfferToReopen(int slot, const std::string& text);
  bool KeepSlotSpectrum(int slot);
  usf::TSaveOptions SaveOptions() const;
  bool AnyPortBusy() const;
  void RunWhenPortsFree(std::function<void()> work, int waitedMs, int limitMs);
  bool CloseNow(TCloseMode mode);
  void ShutdownAnalysers(platform::Pacer& pacer);
  std::string ShowHvRamp(int slot, double fromV, const std::string& toText);

  // ==== alarms (controller_alarms.cpp) ====
  struct TAlarmRun;
  static TAlarmRun* NewAlarmRun();
  static void DeleteAlarmRun(TAlarmRun* run);
  std::unique_ptr<TAlarmRun, void (*)(TAlarmRun*)> alarms_{NewAlarmRun(), &DeleteAlarmRun};
  void LoadAlarmSettings();
  void AlarmUpdate(double seconds);
  void QueueAlarmSwitches(const monitor::TOutputSwitches& switches);
  void SendPendingAlarmSwitches();
  void AlarmsChanged();
  // ==== end of alarms ====
  // ==== Gain stabilisation (controller_stabilisation.cpp) ====
  struct TStabRun;
  static TStabRun* NewStabRun();
  static void DeleteStabRun(TStabRun* run);
  std::unique_ptr<TStabRun, void (*)(TStabRun*)> stab_{NewStabRun(), &DeleteStabRun};
  void StabilisationTest();          // every run of the acquisition timer
  void ResetStabilisation();         // the clear and the start-up
  void StabiliseSlot(int slot);
  bool StepFineGain(int slot, int position);
  void StabDebug(const std::string& line);
  void FineTuneExecute(const monitor::TFineTuneStep& step);
  void FineTunePoll(int generation);
  void FineTuneEnd(const std::string& message);
  // Lines "Min Stab FG" .. "Num FG Tests" of a spectrum file (written in RadNet mode).
  void FillStabFileValues(usf::TRadNetFileValues& values) const;
  // ==== end of gain stabilisation ====
  TControllerPlatform platform_;
  TWorkstationView& view_;
  std::unique_ptr<DeferredPrompts> deferred_;
  int remoteDepth_ = 0; // > 0 while an external command runs: messages are posted, never modal
  core::TWorkstation ws_;
  analysis::TNuclideLibrary library_;
  core::TRadNetSettings radNet_;
  usf::TSpectrumFileState files_;
  std::array<std::unique_ptr<platform::SerialLink>, core::kSlotCount> links_;
  std::array<platform::BusyFlag, core::kSlotCount> busy_;
  std::array<std::unique_ptr<device::TLinkContext>, core::kSlotCount> contexts_;
  int hardwareOverride_ = 0; // the slot an opening configures; 0 = the chooser's or panel's choice
  int chooser_ = 0;
  int panelChoice_ = 2;
  int displayChoice_ = 0;
  acquisition::TAcquisition acq_;
  acquisition::TListModeChannels listMode_;
  acquisition::TBatteryTable battery_;
  bool trackBattery_ = false;
  core::TDisplayState display_;
  device::TDetectorSelectionState detectorState_;
  bool confirmWithoutLink_ = false; // an opening holds the port while its selection window runs
  bool saveOnEnd_ = false;
  TEndSound endSound_ = TEndSound::RingOnce;
  std::array<std::string, core::kSlotCount> lost_; // per slot: what the status line says of a lost analyser
  bool energyCalibrationMode_ = false;
  TFwhmWindowState fwhm_;
  analysis::TFwhmMeasurement fwhmMeasurement_;
  void ReadFwhmReportSettings();
  void WriteFwhmReportSettings();
  bool RunFwhmMeasure(double channel);
  analysis::TShapeCalibration shape_ = analysis::EmptyShapeCalibration();
  analysis::TShapeWindowState shapeWindow_;
  analysis::TShapeCalibration shapeTable_ = analysis::EmptyShapeCalibration(); // the window's copy
  files::TextTable shapeBackup_ = analysis::EmptyShapeCalTable();              // rows 1..9 when shown
  std::vector<analysis::TNuclide> ShapeNuclides() const;
  void LoadShapeSlotsFromTable();
  void ShapeEntryChanged(int slot);
  std::string TodayText() const;
  analysis::TSpectrumAnalysis analysis_;
  std::filesystem::path shapeFile_;
  bool shapeMessagesToStderr_ = true;
  analysis::TCalibrationSlots calibrationBackup_{};
  roi::TRoiSet roiSet_;
  int currentRoi_ = 1;
  roi::TRoiEdge roiClickEdge_ = roi::TRoiEdge::Start;
  core::TEnergyCalibration roiCalibration_{}; // the calibration the ROI channel edges were computed with
  core::TDetector* SelectedDetectorRow();
  analysis::TPeakSearchResult peakSearch_;          // the last search's work arrays
  std::optional<analysis::TPeakEditor> peakEditor_; // the found peaks being edited
  bool peaksFound_ = false;
  bool qualitativeIdOnly_ = false;
  bool doubleClickAddsPeak_ = false;
  bool useShapeWidth_ = true;       // "chkG"
  double fwhmMult_ = 1.0;           // "within FW&HM *"
  double expansionExponent_ = 0.5;  // the expansion track bar / 100
  analysis::TPeakEditContext PeakEditContext() const;
  void PeaksChanged();
  void RoiSetEdited();
  void FollowCalibrationWithRois();
  void ResetRoiSet();
  void LoadLastRoiSet();
  void LoadRoiSetOfSpectrumFile(const std::filesystem::path& path);
  void LoadRoiEfficienciesOfSet();
  // A saved rich-text report read back into the report window with the caption "<edition> MCA: " + title and
  // title as its file name; notFound said when the file does not exist.
  bool ShowStoredReport(const std::optional<std::filesystem::path>& path, const std::string& title,
                        std::string_view notFound);
  void ClearRoiResults();
  // What the analyses of a slot's spectrum read. Slot 1 adds slot 2 in the dual layout and has the
  // background; the other slots are analysed alone (a script's reports of every analyser).
  analysis::TSpectrumAnalysisInput SpectrumAnalysisInput(int slot) const;
  void FillRoiCounts(int slot, std::vector<double>& counts) const;
  roi::TRoiAnalysisInput RoiAnalysisInput(int slot, const std::vector<double>& counts,
                                          const analysis::TSpectrumAnalysis& work) const;
  // Slot 1's, into the workstation's own work arrays.
  void FillRoiCounts() { FillRoiCounts(1, roiCounts_); }
  roi::TRoiAnalysisInput RoiAnalysisInput() const { return RoiAnalysisInput(1, roiCounts_, analysis_); }
  roi::TRoiEfficiencyInput RoiEfficiencyInput() const;
  roi::TRoiReportInput RoiReportInput() const;
  std::optional<TBackgroundSpectrum> background_;
  std::unique_ptr<platform::SerialLink> metLink_;
  monitor::TMetReceiver metReceiver_;
  monitor::TMetCaptures metCaptures_;
  int metPollGeneration_ = 0;
  void ScheduleMetPoll(int generation);
  std::array<analysis::TBackgroundSpectrum, core::kSlotCount> backgrounds_{};
  std::array<std::array<double, core::kMaxChannels>, core::kSlotCount> backgroundRatesInUse_{};
  std::string backgroundFileName_;
  analysis::TStaticSpectrum static_;
  bool MainSpectrumHasData(); // the "no data" message when it has none
  // An export of the main spectrum: the no-data refusal, the dialog, the stop and restart around the write.
  bool WriteExport(const platform::FileDialogRequest& dialog,
                   const std::function<Status(const std::filesystem::path&)>& write, std::string* writtenPath);
  void ApplyBackgroundRates();
  analysis::TChannelArray backgroundRate_{};
  files::TextTable roiEfficiency_ = roi::MakeEfficiencyTable();
  roi::TRoiActivityTable roiActivity_ = roi::EmptyActivityTable();
  std::vector<double> roiCounts_; // slot 1's counts (with slot 2 in the dual-analyser mode) for the analyses
  bool roisChanged_ = false;
  bool roiAnalysed_ = false;
  int activityUnit_ = 0;
  bool roiCompensated_ = true;
  TLibraryAnalysisOptions libraryOptions_;
  // The last analysis's result of a nuclide in developer mode; null otherwise.
  const analysis::TLibraryNuclideResult* LibraryDeveloperNuclide(const std::string& name) const;
  std::optional<analysis::TLibraryAnalysis> libraryResult_;
  analysis::TChannelArray libraryNet_;      // the net spectrum of the last library analysis
  analysis::TChannelArray librarySmoothed_; // its running mean
  roi::TLibraryCompactTable libraryTable_;
  bool spectrumInteresting_ = false;
  // ---- multichannel scaling (controller_mcs.cpp)
  mcs::TMcsEnv McsEnv();
  void McsChangedNow();
  TMcsView* mcsView_ = nullptr;
  platform::Timer* mcsTimer_ = nullptr;
  mcs::TMcsSettings mcsSettings_;
  std::unique_ptr<mcs::TMcsRun> mcsRun_ = std::make_unique<mcs::TMcsRun>();
  std::filesystem::path mcsFolder_;
  // ---- end of multichannel scaling
  bool closePending_ = false;
  bool closed_ = false;
  bool importRunning_ = false; // a conversion is being waited for
  TMainViewState state_;
};

} // namespace zelk::workstation
