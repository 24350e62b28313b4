/*
 * Looks up one nuclide in the library by exact name and turns its enabled lines into spectrum
 * markers or the rows of the nuclide data grid. FindNuclide reads the library into blocks on every
 * call, so IsotopeMarkers and NuclideDataOf each parse it anew. Both build their labels with
 * MarkedEnergyText.
 */
#include "analysis/isotope_markers.h"

#include <algorithm>

#include "files/number_format.h"

namespace zelk::analysis {

namespace {

std::optional<TNuclide> FindNuclide(const TNuclideLibrary& library, const std::string& name) {
  // A library that cannot be read as blocks is handled like an unknown name. The first block with
  // a matching name wins.
  auto blocks = NuclideBlocks(library);
  if (!blocks)
    return std::nullopt;
  for (auto& nuclide : blocks.Value())
    if (nuclide.Name == name)
      return std::move(nuclide);
  return std::nullopt;
}

} // namespace

std::string MarkedEnergyText(const TNuclideLine& line) {
  std::string text = files::FormatShortest(line.EnergyKeV);
  // Both flags are tested first so that a line with both gets ³ rather than ¹.
  if (line.Primary && line.Secondary)
    text += "\u00B3";
  else if (line.Primary)
    text += "\u00B9";
  else if (line.Secondary)
    text += "\u00B2";
  return text;
}

std::vector<TIsotopeMarker> IsotopeMarkers(const TNuclideLibrary& library, const std::string& nuclide,
                                           const core::TEnergyCalibration& calibration, int channelCount,
                                           TMarkerHeight height) {
  TMarkerHeightRule rule;
  rule.Mode = height;
  // The rule has no efficiency function, so the "Eff x" mode through this overload gives the
  // yield.
  return IsotopeMarkers(library, nuclide, calibration, channelCount, rule);
}

std::vector<TIsotopeMarker> IsotopeMarkers(const TNuclideLibrary& library, const std::string& nuclide,
                                           const core::TEnergyCalibration& calibration, int channelCount,
                                           const TMarkerHeightRule& height) {
  std::vector<TIsotopeMarker> markers;
  if (!calibration.HasLinear)
    return markers;
  const auto found = FindNuclide(library, nuclide);
  if (!found)
    return markers;
  // These are the spectrum's energy ends. min and max allow a falling calibration, and
  // max(channelCount, 1) keeps a count of 0 at channel 0.
  const double lowest = core::ChannelToKeV(calibration, 0);
  const double highest = core::ChannelToKeV(calibration, std::max(channelCount, 1) - 1);
  for (const auto& line : found->Lines) {
    // Lines beyond the spectrum's ends have no place on it (the conversion would pile them at an end).
    if (!line.Enabled || line.EnergyKeV < std::min(lowest, highest) || line.EnergyKeV > std::max(lowest, highest))
      continue;
    TIsotopeMarker marker;
    marker.KeV = line.EnergyKeV;
    marker.Channel = core::KeVToChannel(calibration, line.EnergyKeV, channelCount);
    switch (height.Mode) {
    case TMarkerHeight::Full:
      marker.Height = 100.0;
      break;
    case TMarkerHeight::EfficiencyTimes:
      // The efficiency is read at the marker's fractional channel.
      marker.Height = height.EfficiencyAtChannel
                          ? line.YieldPct * height.EfficiencyAtChannel(marker.Channel) * height.Factor
                          : line.YieldPct;
      break;
    case TMarkerHeight::Yield:
      marker.Height = line.YieldPct;
      break;
    }
    marker.Label = MarkedEnergyText(line);
    markers.push_back(std::move(marker));
  }
  return markers;
}

std::optional<TNuclideData> NuclideDataOf(const TNuclideLibrary& library, const std::string& nuclide) {
  const auto found = FindNuclide(library, nuclide);
  if (!found)
    return std::nullopt;
  TNuclideData data;
  data.Name = found->Name;
  data.HalfLifeText = "T\u00BD: " + found->HalfLife + " " + found->HalfLifeUnit;
  // The grid lists every enabled line, including lines outside the spectrum that IsotopeMarkers
  // skips.
  for (const auto& line : found->Lines)
    if (line.Enabled)
      data.Rows.push_back({MarkedEnergyText(line), files::FormatShortest(line.YieldPct), line.Comment});
  return data;
}

} // namespace zelk::analysis
