// Arbitrary bytes as a ".ush" shape calibration file, then the model fits. Properties checked:
// - the reader gives at least 51 columns for any row it reads;
// - the fits never leave the calibration valid with a coefficient that is not finite, and a failed fit
//   keeps no coefficient;
// - the efficiency curve is finite and positive at every channel tried, the points' own included.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "analysis/shape_calibration.h"
#include "files/number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelk::analysis;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  TShapeCalibration calibration;
  calibration.Table = ReadShapeCalText(bytes);
  if (calibration.Table.RowCount() > 0 && calibration.Table.ColCount() < kShapeCalColumnCount)
    std::abort();

  const bool valid = BuildShapeModels(calibration);
  if (valid != calibration.ShapeCalValid)
    std::abort();
  const TShapeCalibration& k = calibration;
  for (double v : {k.FwhmA, k.FwhmB, k.FwhmR2, k.FwhmQ0, k.FwhmQ1, k.FwhmQ2, k.FwhmQR2, k.EffE0, k.EffE1, k.EffE2,
                   k.EffER2, k.EffPowerA, k.EffPowerB, k.EffPowerR2}) {
    if (!std::isfinite(v))
      std::abort();
    if (!valid && v != 0)
      std::abort();
  }

  std::vector<double> channels = {-1, 0, 0.5, 1, 100.5, 1024, 4095};
  for (int r = 1; r < calibration.Table.RowCount() && r <= 64; ++r)
    if (const auto c = zelk::files::ParseReal(calibration.Table.Cell(shape_column::kCentroidChn, r)))
      for (double d : {-1.0, -0.5, 0.0, 0.5, 1.0})
        channels.push_back(*c + d);
  for (double c : channels) {
    const double e = EfficiencyAtChannel(calibration, c);
    if (!std::isfinite(e) || !(e > 0))
      std::abort();
  }
  return 0;
}
