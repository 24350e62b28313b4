/*
 * Holds the editing rules and the file form of the ROI set. Every place is kept as the texts of
 * its cells: the editors here parse a cell, clamp the channel, write the text back and then
 * refresh the centre from the two channel edges. Place numbers 1..50 become array slots through
 * Place, which refuses anything else, so an out-of-range edit changes nothing.
 * RecomputeChannelEdges derives channel edges from keV edges and UpdateCentres derives the
 * centres; a caller that recomputes channels calls UpdateCentres afterwards, as MakeRoisFromPeaks
 * does. The table form maps row r to place r and column 6 of row 0 to the descriptor, and reading
 * and writing use the same columns.
 */
#include "roi/roi_set.h"

#include <algorithm>
#include <cmath>

#include "analysis/energy_calibration.h"
#include "files/grid_file.h"
#include "files/number_format.h"

namespace zelk::roi {
namespace {

// Nearest integer, halves to the even neighbour.
long long RoundHalfEven(double x) { return static_cast<long long>(std::nearbyint(x)); }

// The last channel is N − 1, with N below 1 taken as 1 so the range is never empty: with N = 1024,
// 1500 becomes 1023 and −3 becomes 0; with N = 0 every channel becomes 0.
int ClampChannel(long long channel, int channelCount) {
  const long long last = std::max(channelCount, 1) - 1;
  return static_cast<int>(std::clamp<long long>(channel, 0, last));
}

// Refuses texts ParseInteger cannot read and values beyond ±1e9, so the narrowing to int cannot
// overflow.
std::optional<int> ChannelText(const std::string& text) {
  const auto value = files::ParseInteger(text);
  if (!value || *value < -1000000000LL || *value > 1000000000LL)
    return std::nullopt;
  return static_cast<int>(*value);
}

// Only places 1..50 map to a slot (place n is Rois[n − 1]); every editor returns without change on
// nullptr.
TRoi* Place(TRoiSet& set, int n) {
  if (n < 1 || n > kMaxRois)
    return nullptr;
  return &set.Rois[static_cast<size_t>(n - 1)];
}

std::string& ChannelCell(TRoi& roi, TRoiEdge edge) { return edge == TRoiEdge::Start ? roi.StartChannel : roi.EndChannel; }
std::string& KeVCell(TRoi& roi, TRoiEdge edge) { return edge == TRoiEdge::Start ? roi.StartKeV : roi.EndKeV; }

std::string EdgeKeVText(const core::TEnergyCalibration& calibration, int channel) {
  return files::FormatGeneral(core::ChannelToKeV(calibration, channel), 4);
}

// The channel text is always the clamped value; the keV text is rewritten only when a calibration
// exists, otherwise the old keV text stays beside the new channel.
void StoreEdge(TRoi& roi, TRoiEdge edge, int channel, const core::TEnergyCalibration& calibration, int channelCount) {
  const int kept = ClampChannel(channel, channelCount);
  ChannelCell(roi, edge) = std::to_string(kept);
  if (analysis::HasEnergyCalibration(calibration))
    KeVCell(roi, edge) = EdgeKeVText(calibration, kept);
}

// Needs both channel edges readable, else the centre texts stay as they were. The centre channel
// rounds the mean half to even: edges 10 and 13 give 11.5 → 12, and edges 10 and 11 give 10.5 →
// 10. The centre keV is taken at the unrounded mean.
void UpdateCentre(TRoi& roi, const core::TEnergyCalibration& calibration) {
  const auto range = ChannelRangeOf(roi);
  if (!range)
    return;
  const double mid = (static_cast<double>(range->Start) + range->End) / 2.0;
  roi.CentreChannel = std::to_string(RoundHalfEven(mid));
  roi.CentreKeV = files::FormatShortest(core::ChannelToKeV(calibration, mid));
}

} // namespace

// The edges are not put in order: a start above the end is returned as is.
std::optional<TChannelRange> ChannelRangeOf(const TRoi& roi) {
  const auto start = ChannelText(roi.StartChannel);
  const auto end = ChannelText(roi.EndChannel);
  if (!start || !end)
    return std::nullopt;
  return TChannelRange{*start, *end};
}

bool RoiInUse(const TRoi& roi) {
  return (!roi.StartChannel.empty() && !roi.EndChannel.empty()) || (!roi.StartKeV.empty() && !roi.EndKeV.empty());
}

// Returns the highest place in use, not a count: with places 1 and 5 in use the result is 5, so
// the empty places between them are included.
int RoisInUse(const TRoiSet& set) {
  int last = 0;
  for (int n = 1; n <= kMaxRois; ++n)
    if (RoiInUse(set.Rois[static_cast<size_t>(n - 1)]))
      last = n;
  return last;
}

std::string DetectorDescriptor(const core::TDetector& detector) {
  return detector.Text(0) + " #" + detector.Text(1) + ", " + detector.Text(2) + ", " + detector.Text(3) + " " +
         detector.Text(4) + " cable";
}

// Every place is written, empty or not, so the table always has 51 rows; row 0 holds only the
// descriptor.
files::TextTable RoiSetTable(const TRoiSet& set) {
  files::TextTable table(kRoiFileColumns, kRoiFileRows);
  table.SetCell(6, 0, set.DetectorDescriptor);
  for (int r = 1; r <= kMaxRois; ++r) {
    const TRoi& roi = set.Rois[static_cast<size_t>(r - 1)];
    table.SetCell(0, r, roi.Label);
    table.SetCell(1, r, roi.Name);
    table.SetCell(2, r, roi.StartChannel);
    table.SetCell(3, r, roi.EndChannel);
    table.SetCell(4, r, roi.StartKeV);
    table.SetCell(5, r, roi.EndKeV);
    table.SetCell(7, r, roi.CentreKeV);
    table.SetCell(8, r, roi.CentreChannel);
  }
  return table;
}

Status WriteRoiSetFile(const std::filesystem::path& path, const TRoiSet& set) {
  return files::WriteGridFile(path, RoiSetTable(set));
}

// Reads at most 51 rows; row 0 supplies only the descriptor, and places with no row in a short
// table stay empty.
TRoiSetFile RoiSetFromTable(const files::TextTable& table) {
  TRoiSetFile file;
  file.DetectorDescriptor = table.Cell(6, 0);
  const int rows = std::min(table.RowCount(), kRoiFileRows);
  for (int r = 1; r < rows; ++r) {
    TRoi& roi = file.Rois[static_cast<size_t>(r - 1)];
    roi.Label = table.Cell(0, r);
    roi.Name = table.Cell(1, r);
    roi.StartChannel = table.Cell(2, r);
    roi.EndChannel = table.Cell(3, r);
    roi.StartKeV = table.Cell(4, r);
    roi.EndKeV = table.Cell(5, r);
    roi.CentreKeV = table.Cell(7, r);
    roi.CentreChannel = table.Cell(8, r);
  }
  return file;
}

Result<TRoiSetFile> ReadRoiSetFile(const std::filesystem::path& path) {
  auto table = files::ReadGridFile(path);
  if (!table)
    return Result<TRoiSetFile>::Failure(table.Message());
  return RoiSetFromTable(table.Value());
}

std::string FileNameOnly(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Each edge is handled on its own, so one place may get a new start and keep its old end. Centres
// are not touched here; UpdateCentres must follow.
void RecomputeChannelEdges(TRoiSet& set, const core::TEnergyCalibration& calibration, int channelCount) {
  if (!analysis::HasEnergyCalibration(calibration))
    return;
  for (TRoi& roi : set.Rois) {
    for (const TRoiEdge edge : {TRoiEdge::Start, TRoiEdge::End}) {
      const auto keV = files::ParseReal(KeVCell(roi, edge));
      if (!keV || !std::isfinite(*keV))
        continue;
      const double channel = core::KeVToChannel(calibration, *keV, channelCount);
      ChannelCell(roi, edge) = std::to_string(ClampChannel(RoundHalfEven(channel), channelCount));
    }
  }
}

void UpdateCentres(TRoiSet& set, const core::TEnergyCalibration& calibration) {
  for (TRoi& roi : set.Rois)
    UpdateCentre(roi, calibration);
}

void MakeRoisFromPeaks(TRoiSet& set, const std::vector<analysis::TPeak>& peaks,
                       const core::TEnergyCalibration& calibration, int channelCount) {
  // Every place and the descriptor are cleared first, so places beyond the peak count end up
  // empty, and peaks past the 50th are dropped.
  set.Rois = {};
  set.DetectorDescriptor.clear();
  const int count = std::min(static_cast<int>(peaks.size()), kMaxRois);
  for (int p = 1; p <= count; ++p) {
    const analysis::TPeak& peak = peaks[static_cast<size_t>(p - 1)];
    TRoi& roi = set.Rois[static_cast<size_t>(p - 1)];
    roi.Label = std::to_string(p);
    roi.Name = "Peak #" + std::to_string(p);
    roi.StartKeV = files::FormatGeneral(peak.AreaStartKeV, 4);
    roi.EndKeV = files::FormatGeneral(peak.AreaEndKeV, 4);
  }
  // The channels from the stored keV texts, so that the set reads back with the very same channels.
  RecomputeChannelEdges(set, calibration, channelCount);
  UpdateCentres(set, calibration);
  set.EfficiencyLoaded = false;
  set.Saved = false;
}

// Labels stay with their places while the rest of each ROI moves up: deleting place 3 puts place
// 4's ROI under place 3's label, and so on. The last place is emptied but keeps its label.
bool KillRoi(TRoiSet& set, int n) {
  TRoi* place = Place(set, n);
  if (!place || !RoiInUse(*place))
    return false;
  for (int k = n; k < kMaxRois; ++k) {
    TRoi& to = set.Rois[static_cast<size_t>(k - 1)];
    const TRoi& from = set.Rois[static_cast<size_t>(k)];
    const std::string label = to.Label;
    to = from;
    to.Label = label;
  }
  const std::string lastLabel = set.Rois[kMaxRois - 1].Label;
  set.Rois[kMaxRois - 1] = TRoi{};
  set.Rois[kMaxRois - 1].Label = lastLabel;
  set.Saved = false;
  return true;
}

void MoveRoiEdge(TRoiSet& set, int n, TRoiEdge edge, int delta, const core::TEnergyCalibration& calibration,
                 int channelCount) {
  TRoi* roi = Place(set, n);
  if (!roi)
    return;
  // An unreadable edge counts as channel 0, and the sum is made in long long so a large delta
  // cannot overflow int. With N = 1024, an edge at 1020 moved by +10 ends at 1023.
  const int from = ChannelText(ChannelCell(*roi, edge)).value_or(0);
  StoreEdge(*roi, edge, ClampChannel(static_cast<long long>(from) + delta, channelCount), calibration, channelCount);
  UpdateCentre(*roi, calibration);
  set.Saved = false;
}

void SetRoiEdgeChannel(TRoiSet& set, int n, TRoiEdge edge, int channel, const core::TEnergyCalibration& calibration,
                       int channelCount) {
  TRoi* roi = Place(set, n);
  if (!roi)
    return;
  // The edges are not reordered, so a start set past the end stays past it.
  StoreEdge(*roi, edge, channel, calibration, channelCount);
  UpdateCentre(*roi, calibration);
  set.Saved = false;
}

void SetRoiRange(TRoiSet& set, int n, int endChannel, const core::TEnergyCalibration& calibration, int channelCount) {
  TRoi* roi = Place(set, n);
  if (!roi)
    return;
  // The end is stored first so its clamped channel and keV are in place. Both edges are then read
  // back clamped and swapped when the drag ran backwards: start 500 dragged to 480 gives start
  // 480, end 500.
  StoreEdge(*roi, TRoiEdge::End, endChannel, calibration, channelCount);
  const int start = ClampChannel(ChannelText(roi->StartChannel).value_or(0), channelCount);
  const int end = ClampChannel(endChannel, channelCount);
  if (end < start) {
    StoreEdge(*roi, TRoiEdge::Start, end, calibration, channelCount);
    StoreEdge(*roi, TRoiEdge::End, start, calibration, channelCount);
  } else {
    // Storing the start again also rewrites its keV from the current calibration.
    StoreEdge(*roi, TRoiEdge::Start, start, calibration, channelCount);
  }
  UpdateCentre(*roi, calibration);
  set.Saved = false;
}

void SetRoiEdgeKeV(TRoiSet& set, int n, TRoiEdge edge, const std::string& text,
                   const core::TEnergyCalibration& calibration, int channelCount) {
  TRoi* roi = Place(set, n);
  if (!roi)
    return;
  // The text is kept verbatim even when it is not a number, and the set is marked unsaved before
  // any check; the channel and centre change only for a finite number with a calibration.
  KeVCell(*roi, edge) = text;
  set.Saved = false;
  const auto keV = files::ParseReal(text);
  if (!keV || !std::isfinite(*keV) || !analysis::HasEnergyCalibration(calibration))
    return;
  const double channel = core::KeVToChannel(calibration, *keV, channelCount);
  ChannelCell(*roi, edge) = std::to_string(ClampChannel(RoundHalfEven(channel), channelCount));
  UpdateCentre(*roi, calibration);
}

void SetRoiEdgeChannelText(TRoiSet& set, int n, TRoiEdge edge, const std::string& text,
                           const core::TEnergyCalibration& calibration, int channelCount) {
  TRoi* roi = Place(set, n);
  if (!roi)
    return;
  // Text that is not a whole number changes nothing, not even the saved flag.
  const auto channel = ChannelText(text);
  if (!channel)
    return;
  StoreEdge(*roi, edge, *channel, calibration, channelCount);
  UpdateCentre(*roi, calibration);
  set.Saved = false;
}

void SetRoiName(TRoiSet& set, int n, const std::string& text) {
  TRoi* roi = Place(set, n);
  // An unchanged name leaves the label and the saved flag alone.
  if (!roi || roi->Name == text)
    return;
  roi->Label = std::to_string(n);
  roi->Name = text;
  set.Saved = false;
}

std::optional<TRoiAtCursor> RoiAtChannel(const TRoiSet& set, int channel, std::span<const double> counts) {
  // Places are tried in order, so where ROIs overlap the lowest place wins; a range whose start
  // exceeds its end never matches.
  for (int n = 1; n <= kMaxRois; ++n) {
    const auto range = ChannelRangeOf(set.Rois[static_cast<size_t>(n - 1)]);
    if (!range || channel < range->Start || channel > range->End)
      continue;
    TRoiAtCursor at{n, 0};
    const int size = static_cast<int>(counts.size());
    // The sum covers only channels inside the counts span; with empty counts the loop does not run
    // and the sum is 0.
    for (int c = std::max(range->Start, 0); c <= std::min(range->End, size - 1); ++c)
      at.Counts += counts[static_cast<size_t>(c)];
    return at;
  }
  return std::nullopt;
}

std::string RoiAtCursorText(const TRoiSet& set, const TRoiAtCursor& at) {
  // The place is clamped to 1..50 only for indexing; the text still shows at.Number as given.
  const TRoi& roi = set.Rois[static_cast<size_t>(std::clamp(at.Number, 1, kMaxRois) - 1)];
  std::string text = "ROI " + std::to_string(at.Number);
  if (!roi.Name.empty())
    text += " " + roi.Name;
  return text + ": " + RoiReadout(set, at).Counts;
}

TRoiReadout RoiReadout(const TRoiSet& set, const TRoiAtCursor& at) {
  const TRoi& roi = set.Rois[static_cast<size_t>(std::clamp(at.Number, 1, kMaxRois) - 1)];
  // The sum is rounded to the nearest integer before formatting, so 1233.6 gives "1234 cnts".
  return {roi.Name.empty() ? "ROI " + std::to_string(at.Number) : roi.Name,
          files::FormatFixed(std::nearbyint(at.Counts), 0) + " cnts"};
}

} // namespace zelk::roi
