#pragma once
// Which menu entries and controls the start-up modes show or hide. The main window registers each
// entry under its caption (or, for a control without caption, its control name) in one registry and
// applies these lists to it; entries a build does not have yet are simply not registered. Entries
// whose caption depends on the edition are registered under the ZELK-II caption.
#include <set>
#include <string>
#include <vector>

namespace zelk::core {

struct TCommandLineOptions;

// Entries hidden by "-Simplified".
const std::vector<std::string>& SimplifiedHiddenEntries();
// Entries visible only in four-analyser mode ("-Quad").
const std::vector<std::string>& QuadOnlyEntries();
// Entries hidden in RadNet mode ("-RNMODE"), whatever the other modes say.
const std::vector<std::string>& RadNetHiddenEntries();

// The set of registry keys to hide for the given modes.
std::set<std::string> HiddenEntries(bool simplified, bool quad, bool radNet);

// Registry key of a control without caption.
namespace entry {
inline constexpr const char* kChart2 = "pnlChart2";
inline constexpr const char* kChart3 = "pnlChart3";
inline constexpr const char* kChart4 = "pnlChart4";
inline constexpr const char* kAnalyserChooser = "cmbAnalyserChooser";
inline constexpr const char* kLastScriptButton = "btnLastScript";
inline constexpr const char* kTotalCountPreset = "PreSetCounts";
inline constexpr const char* kHardwareStatusLine = "pnlHardwareStatus";
inline constexpr const char* kMcsButton = "MCS";
}  // namespace entry

}  // namespace zelk::core
