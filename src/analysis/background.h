#pragma once
// Background spectra of the analyser slots: loading a spectrum file's table as a slot's background
// (all or nothing), the background rates and the "Smooth Bkgd" running mean.
//
// Wiring ("Load Spectrum as &Background...", its slot 2..4 twins and "Save Spectrum and Load as
// B&ackground..."):
//   1. read the file: files::ReadWholeFile(path), then usf::ReadSpectrumTable(bytes) (a failed read
//      shows its message and ends the command);
//   2. PrepareBackgroundLoad(table, name, slot's selected TDetector, slot's channel count, panel for
//      slot 1 only) -- on failure show Message() and change nothing: the slot's old background and
//      the program-wide background file name stay;
//   3. show each text of Warnings() in its own message box (slot 1 only), then assign the value to the
//      slot's TBackgroundSpectrum and its FileName to the program-wide background file name;
//   4. enable and check "Show &Background Subtracted"; the indicator shows "Bkgd Subtracted";
//   5. slot 1's rates used by the display and the analyses = BackgroundRatesInUse(slot 1's background,
//      "Smooth Bkgd" checked) (also run again whenever "Smooth Bkgd" is toggled); redraw.
// "Save Spectrum and Load as B&ackground..." runs the same steps 2..5 on the file it has just written.
// "C&lear Background": reset every slot's TBackgroundSpectrum to {} and clear the file name.
#include <array>
#include <string>
#include <vector>

#include "core/measurement_record.h"
#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::analysis {

inline constexpr const char* kBackgroundDifferentDetectorMessage =
    "Spectrum taken using different detector.  Cannot be loaded as background.";
// Refusals of a file that would give no usable rates.
inline constexpr const char* kBackgroundCountingTimeMessage =
    "Spectrum has no counting time above 0.  Cannot be loaded as background.";
inline constexpr const char* kBackgroundChannelCountMessage =
    "Spectrum has a different number of channels.  Cannot be loaded as background.";

struct TBackgroundSpectrum {
  bool Loaded = false;
  files::TextTable FileTable;                      // the background file's table as read
  double CountingTimeSec = 0;                      // tb: line 15 ("Counting Time (sec):"), field 3
  int ChannelCount = 0;                            // N of the slot when loaded
  std::array<double, core::kMaxChannels> Counts{}; // field 1 of lines 0 .. N - 1; 0 above
  std::array<double, core::kMaxChannels> Rates{};  // counts / tb, counts per second; 0 above N - 1
};

// What the hardware panel shows (slot 1): the load warns when the file differs.
struct TBackgroundPanelShown {
  double HighVoltage = 0; // V
  int CoarseGainCode = 0; // 0..5
  int ThresholdMv = 0;
};

struct TPreparedBackground {
  TBackgroundSpectrum Background;
  std::string FileName;              // becomes the program-wide background file name
  std::vector<std::string> Warnings; // "Warning:  Spectrum taken using different ...", in order
};

// Checks everything before anything is committed. Refusals (the message to show):
//  - lines 1..5 (field 3) differ, as texts, from detector columns 0..4: the different-detector message;
//  - line 39 ("Number of Channels:") names a count other than slotChannelCount, or slotChannelCount is
//    not an allowed channel count: kBackgroundChannelCountMessage;
//  - line 15's counting time not a number: the conversion error ("'x' is not a valid floating point
//    value"); not above 0: kBackgroundCountingTimeMessage;
//  - a count of lines 0 .. N - 1 that is missing or not a number: the conversion error.
// panel: given for slot 1 only; yields the high-voltage, coarse-gain and threshold warnings.
Result<TPreparedBackground> PrepareBackgroundLoad(const files::TextTable& fileTable, std::string fileName,
                                                  const core::TDetector& detector, int slotChannelCount,
                                                  const TBackgroundPanelShown* panel);

// "Smooth Bkgd" width for a channel count: round(32 x N / 4096) -> 32, 16, 8, 4, 2.
int SmoothBackgroundWidth(int channelCount);

// Running mean of width w = SmoothBackgroundWidth(N): out[c] = mean of in[c - w/2 .. c + w/2 - 1]
// over the channels of that window inside 0 .. N - 1 (a flat background stays flat at the ends).
// Reads only the input, never its own output. Channels at and above N are 0.
std::array<double, core::kMaxChannels> SmoothBackgroundRates(const std::array<double, core::kMaxChannels>& rates,
                                                             int channelCount);

// The rates the display and the analyses subtract for a background: its rates, smoothed when "Smooth
// Bkgd" is checked; all 0 when nothing is loaded.
std::array<double, core::kMaxChannels> BackgroundRatesInUse(const TBackgroundSpectrum& background, bool smooth);

} // namespace zelk::analysis
