/*
 * Holds the three fixed lists of registry keys that the start-up modes hide and merges them into
 * one set for the chosen modes. Each list is a function-local static built on first call, so the
 * returned references stay valid for the life of the program and later calls rebuild nothing.
 * HiddenEntries is the only combiner: it adds the four-analyser-only keys unless quad mode is on,
 * then adds the simplified and RadNet lists, and the set drops keys that appear in more than one
 * list. Keys are menu captions with their '&' accelerator markers, or the entry:: control names,
 * and they must match the registry spelling exactly.
 */
#include "core/mode_visibility.h"

namespace zelk::core {

// Keys are compared exactly, '&' markers and spacing included (" Lib-Based  " keeps its padding).
// If a caption changes in the menu code but not here, the entry stays visible without any message.
const std::vector<std::string>& SimplifiedHiddenEntries() {
  // Built once on first call; C++ makes the initialisation of this local static thread-safe.
  static const std::vector<std::string> entries = {
      "Save Spectrum and Load as B&ackground...",
      "Save Spectrum and Load to Stati&c Display...",
      "Capture Spectrum to &Clipboard",
      "Capture Screen to Clipboard",
      "Save Spectrum as &Graphic...",
      "Save Screen as Graphic",
      "Prin&ter Setup...",
      "&Print Spectrum Preview (color)...",
      "P&int Spectrum Preview (B+W)...",
      "Import N42 File...",
      "Detector S&tatus...",
      "&Detector...",
      "Enable High &Voltage",
      "Disable High &Voltage",
      "Shape Calibrate...",
      "Advanced Shape and Eff Calibrate...",
      "Mult&i Channel Scaling Mode...",
      "ZELK-II COM Port...",
      "2nd ZELK-II COM Port...",
      "ECal Fit...",
      "&Alarms",
      "Collect Multiple Sequential Spectra",
      "Simple ROI Report",
      "View Spectrum as Spreadsheet...",
      "View Spectrum as Spreadsheet (keV)...",
      "Save as 512 chn XLS...",
      "Associate usf files...",
      "Unassociate file types...",
      "Specify COM Port to Open",
      "Open Second MCA...",
      "Specify COM Port to Open for Second MCA",
      "Auto Background Gain Stablization Setup...",
      "Apply Auto Background Gain Stabilization",
      "Copy Spectrum Column to Clipboard",
      "Show X Axis as Energy (MeV)",
      "Spectrum Quick Grow",
      "Sho&w Static Spectrum",
      "Sa&ve Current Spectrum to Static Display...",
      "Show &Main Spectrum as...",
      "Show &Static Spectrum As...",
      "Grid Display Settings...",
      "Show Isotope &Data",
      "Show Isotope &Lines",
      "Li&near Y Axis",
      "Lo&garithmic Y Axis",
      "&Colors",
      "&Reset to Default Colors",
      "Undo &Zoom",
      "Sample Info",
      " Lib-Based  ",
      "Peak-Based",
      entry::kTotalCountPreset,
      entry::kHardwareStatusLine,
      entry::kMcsButton,
  };
  return entries;
}

// Shown only with the quad option. Several of these keys are also in the RadNet list, so RadNet
// mode hides them even when quad mode would show them.
const std::vector<std::string>& QuadOnlyEntries() {
  static const std::vector<std::string> entries = {
      entry::kChart2,
      entry::kChart3,
      entry::kChart4,
      entry::kAnalyserChooser,
      entry::kLastScriptButton,
      "Load Spectrum 2..",
      "Load Spectrum 3...",
      "Load Spectrum to 4...",
      "Load Spectrum as Background 2...",
      "Load Spectrum as Background 3...",
      "Load Spectrum as Background 4...",
      "Open MCA #1...",
      "Open MCA #2...",
      "OpenMCA #3...",
      "OpenMCA #4...",
      "Set Alias for MCA #1...",
      "Set Alias for MCA #2...",
      "Set Alias for MCA #3...",
      "Set Alias for MCA #4...",
      "Run Script...",
      "Run Last Script",
  };
  return entries;
}

// Keeps the opening entry of MCA #1 but drops the entries of the other slots, the second port's
// information entry, every alias entry and the script entries.
const std::vector<std::string>& RadNetHiddenEntries() {
  static const std::vector<std::string> entries = {
      "Load Spectrum 2..",
      "Load Spectrum 3...",
      "Load Spectrum to 4...",
      "Load Spectrum as Background 2...",
      "Load Spectrum as Background 3...",
      "Load Spectrum as Background 4...",
      "Open MCA #2...",
      "OpenMCA #3...",
      "OpenMCA #4...",
      "2nd ZELK-II COM Port...",
      "Set Alias for MCA #1...",
      "Set Alias for MCA #2...",
      "Set Alias for MCA #3...",
      "Set Alias for MCA #4...",
      "Run Script...",
      "Run Last Script",
      entry::kLastScriptButton,
  };
  return entries;
}

// Modes combine by union and never remove a key. For example, simplified=true, quad=true,
// radNet=false gives only the simplified list, and simplified=false, quad=false, radNet=false
// gives only the quad-only list. Because nothing is taken out again, a key in the RadNet list
// stays hidden whatever quad says.
std::set<std::string> HiddenEntries(bool simplified, bool quad, bool radNet) {
  std::set<std::string> hidden;
  // QuadOnlyEntries() is called twice but returns the same static vector each time, so begin and
  // end belong to one range; this relies on the functions returning references rather than copies.
  if (!quad) hidden.insert(QuadOnlyEntries().begin(), QuadOnlyEntries().end());
  if (simplified) hidden.insert(SimplifiedHiddenEntries().begin(), SimplifiedHiddenEntries().end());
  if (radNet) hidden.insert(RadNetHiddenEntries().begin(), RadNetHiddenEntries().end());
  return hidden;
}

}  // namespace zelk::core
