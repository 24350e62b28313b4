// Arbitrary bytes read as a ".roi" file, then every operation that reads its cells. Properties checked:
// - channel edges recomputed from the keV texts stay inside the spectrum;
// - every ROI that has channels after the recomputation gives a cursor sum without reading outside the counts;
// - writing the set and reading it back gives the same places.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "files/grid_file.h"
#include "files/number_format.h"
#include "roi/roi_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  roi::TRoiSet set;
  set.Rois = roi::RoiSetFromTable(files::ReadGridText(bytes)).Rois;

  core::TEnergyCalibration calibration;
  calibration.LinearSlope = 0.37;
  calibration.LinearIntercept = -3;
  calibration.LinearFitQuality = 1;
  calibration.HasLinear = true;
  calibration.UseLinear = true;
  calibration.PointCount = 2;
  constexpr int kChannels = 1024;

  const roi::TRoiSet asRead = set;
  files::TextTable table = roi::RoiSetTable(asRead);
  if (roi::RoiSetFromTable(files::ReadGridText(files::WriteGridText(table))).Rois != asRead.Rois) {
    // Line breaks inside a cell become blanks on writing; anything else is a fault.
    bool lineBreak = false;
    for (const auto& r : asRead.Rois)
      for (const auto* cell : {&r.Label, &r.Name, &r.StartChannel, &r.EndChannel, &r.StartKeV, &r.EndKeV,
                               &r.CentreKeV, &r.CentreChannel})
        lineBreak = lineBreak || cell->find_first_of("\r\n") != std::string::npos;
    if (!lineBreak)
      std::abort();
  }

  roi::RecomputeChannelEdges(set, calibration, kChannels);
  roi::UpdateCentres(set, calibration);
  for (const auto& r : set.Rois) {
    const auto keV = files::ParseReal(r.StartKeV);
    const auto channel = files::ParseInteger(r.StartChannel);
    if (keV && std::isfinite(*keV) && (!channel || *channel < 0 || *channel >= kChannels))
      std::abort();
  }
  const std::vector<double> counts(kChannels, 1.0);
  for (int c = -2; c < kChannels + 2; c += 97)
    if (const auto at = roi::RoiAtChannel(set, c, counts); at && (at->Counts < 0 || at->Counts > kChannels))
      std::abort();
  for (int n = 1; n <= roi::kMaxRois; ++n)
    roi::MoveRoiEdge(set, n, roi::TRoiEdge::End, 10, calibration, kChannels);
  for (const auto& r : set.Rois)
    if (const auto range = roi::ChannelRangeOf(r); range && (range->End < 0 || range->End >= kChannels))
      std::abort();
  return 0;
}
