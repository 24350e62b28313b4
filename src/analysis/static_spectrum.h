#pragma once
// The static spectrum: one reference curve drawn over the live display.
//
// Wiring:
//  - "Loa&d Spectrum to Static Display...": read the file (files::ReadWholeFile, usf::ReadSpectrumTable);
//    LoadStaticSpectrum(table); on failure show Message() and change nothing (the static curve and slot
//    1's last file table stay); on success replace the workstation's StaticSpectrum with the value, keep
//    the table as slot 1's last loaded file table, check "Sho&w Static Spectrum" and draw the curve.
//  - "Sa&ve Current Spectrum to Static Display..." and the offline spectrum load:
//    StaticSpectrum = CopySpectrumToStatic(main spectrum's counts, its channel count).
#include <array>

#include "core/measurement_record.h"
#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::analysis {

struct TStaticSpectrum {
  std::array<double, core::kMaxChannels> Counts{}; // channel 0 .. 4095; 0 at and above Length
  int Length = 0;                                  // channels drawn
};

// Reads field 1 of lines 1 .. 4095 up to the first empty one: Length = the number of channels read
// (a file of 1024 lines gives 1024, a file of 4096 lines 4096), channel 0 = 0. All or nothing: a field
// that is not a number refuses the whole file with the conversion error
// ("'x' is not a valid floating point value").
Result<TStaticSpectrum> LoadStaticSpectrum(const files::TextTable& fileTable);

// The main spectrum as the static curve: channels 0 .. N - 1 copied, Length = N (the allowed channel
// counts; others are clamped to 0 .. 4096).
TStaticSpectrum CopySpectrumToStatic(const std::array<double, core::kMaxChannels>& counts, int channelCount);

} // namespace zelk::analysis
