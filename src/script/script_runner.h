#pragma once
// The script interpreter: runs a script's lines, each to its end before the next, as calls on a host (the
// workstation's controller, or a test's fake). Reports and count records are built and written here; the
// host only analyses, acquires, saves spectra and shows dialogs.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "script/script_language.h"
#include "script/script_reports.h"

namespace zelk::script {

inline constexpr std::string_view kScriptErrorPrefix = "Script error on line ";

// What the commands do to the workstation.
class TScriptHost {
public:
  virtual ~TScriptHost() = default;
  // A modal message with an OK button.
  virtual void ShowScriptError(const std::string& message) = 0;
  // "All ZELK-IIs" on the analyser chooser, so that start, stop and clear act on every open analyser.
  virtual void SelectAllAnalysers() = 0;
  virtual void ClearSpectrum() = 0; // "Stop and Clear Spectrum"
  virtual void StopAcquisition() = 0;
  // Starts the acquisition and waits, the window responsive, until it ends at its preset. A failure says why
  // it ended otherwise: the start refused, no preset checked, stopped by hand or by the analyser, an
  // analyser lost, the program closing.
  virtual Status BeginAcquisitionAndWait() = 0;
  virtual void MessageWait(const std::string& text) = 0;
  // The script-driven ROI set load (no questions, no dialog), then "Show ROIs" checked and the displays
  // redrawn.
  virtual Status LoadRoiFile(const std::filesystem::path& path) = 0;
  // The real-time preset in seconds, checked.
  virtual Status SetRealTimePreset(long long seconds) = 0;
  // Writes slot 1's spectrum file, which becomes the current spectrum file, shown as saved.
  virtual Status SaveSpectrum(const std::filesystem::path& path) = 0;
  // The "Enter Data" dialog; nothing on Cancel.
  virtual std::optional<std::string> EnterData(const std::string& caption, const std::string& label,
                                               const std::string& proposed) = 0;
  // The "Scan Bar Codes" dialog, fields of closed analysers disabled; nothing on Cancel.
  virtual std::optional<std::array<std::string, 4>> ScanBarCodes(const std::array<bool, 4>& open) = 0;
  // The main window's sample quantity field takes the text and "Use Sample Quantity" is checked.
  virtual Status SetSampleQuantity(const std::string& text) = 0;
  // The main window's quantity unit list: "g" 0, "kg" 1, "mg" 2, "l" 3, "ml" 4, "lb" 5.
  virtual void SetSampleQuantityUnit(int index) = 0;
  virtual std::array<bool, 4> OpenSlots() const = 0;
  // The title of analyser k's spectrum display ("MCA 1: North").
  virtual std::string SlotTitle(int slot) const = 0;
  // The background-subtracted spectra of every slot, as the ROI reports prepare them.
  virtual void PrepareNetSpectra() = 0;
  // The ROI analysis of slot k and the records its report reads.
  virtual Result<TScriptSlotRecords> AnalyseSlot(int slot) = 0;
  virtual TLocalTime Now() const = 0;
  // Where relative paths of a script lie, with its "Spectra" and "Reports" folders.
  virtual std::filesystem::path DataRoot() const = 0;
};

enum class TScriptEnd {
  Finished, // after the last line
  Ended,    // stopped at a line that cannot run on; its message was shown
};

struct TScriptRunResult {
  TScriptEnd End = TScriptEnd::Finished;
  int LastLine = 0; // the line the run ended on
};

// Runs the lines in order. Every fault is shown as "Script error on line <n>" + a suffix through the host;
// an error goes on with the next keyword, an ending fault stops the run.
TScriptRunResult RunScriptLines(const std::vector<std::string>& lines, TScriptHost& host);

// A path as a script writes it: "\" read as "/", a relative path below the data root.
std::filesystem::path ScriptPath(std::string_view text, const std::filesystem::path& dataRoot);

} // namespace zelk::script
