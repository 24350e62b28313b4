#pragma once
// The picture of an analysed spectrum: the workstation's spectrum chart drawn offscreen, logarithmic counts
// over a keV axis (channels without an energy calibration), the found peaks and the identified nuclides'
// lines marked, titled with the file and counting time, saved as a PNG file.
#include <filesystem>

#include "batch/batch_run.h"
#include "batch/batch_worker.h"
#include "platform/result.h"

namespace zelk::batch::ui {

inline constexpr int kPictureWidth = 1400;
inline constexpr int kPictureHeight = 800;

// Draws the picture; runs on the thread of the QApplication. The step it gives back encodes the picture and
// writes the file whole (a temporary renamed into place), on any thread.
TPictureWrite DrawSpectrumPicture(const TPlotData& data, const std::filesystem::path& path);

} // namespace zelk::batch::ui
