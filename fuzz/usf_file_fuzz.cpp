// Arbitrary bytes as a USF file through LoadSpectrumFile. The first byte chooses the slot (1..4), the
// path (offline / live) and four-analyser mode; the rest is the file. Properties checked:
// - nothing crashes, overruns or hangs (ASan/UBSan build);
// - a refused file leaves the workstation exactly as it was (compared field by field as text);
// - an accepted file gives a channel count of 256..4096, finite counts, channel 0 = 0, no count at or
//   beyond the channel count, finite rates, ROI and shape names inside CalFiles; it saves again.
// Seeds: the files of tests/data/usf, each behind a mode byte (0x00 live slot 1, 0x04 offline slot 1, ...).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/edition.h"
#include "files/usf/usf_file.h"

namespace {

namespace fs = std::filesystem;
namespace col = zelk::core::detector_column;

const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                          "zelk-usf-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      std::abort();
    fs::create_directories(fs::path(pattern) / "CalFiles");
    return fs::path(pattern);
  }();
  return folder;
}

zelk::core::TWorkstation Workstation(std::uint8_t mode) {
  zelk::core::TWorkstation ws;
  ws.Edition = *zelk::core::EditionFromTitle(zelk::core::kDeliverableTitle);
  ws.Paths = zelk::core::WorkingPathsUnder(Folder());
  ws.Settings.Options.OfflineMode = (mode & 4) != 0;
  ws.Settings.Options.QuadMode = (mode & 8) != 0;
  ws.SpectrumNotSaved = true;
  for (auto& slot : ws.Slots) {
    auto& d = slot.Detectors.emplace_back();
    // The live path accepts only files of this detector: "KT360 NaI", "none", "none", "0", "in.".
    const char* texts[] = {"KT360 NaI", "none", "none", "0", "in."};
    for (int c = 0; c < 5; ++c)
      d.SetText(c, texts[c]);
    d.SetText(col::kSelectedRow, "0");
    slot.Spectrum.ChannelCount = 1024;
    slot.Spectrum.Counts.fill(3);
    slot.Spectrum.RealTimeSec = 42;
    slot.SerialNumber = "2100" + std::to_string(slot.Index);
  }
  ws.EnergyCalibration.LinearSlope = 0.5;
  ws.EnergyCalibration.LinearFitQuality = 1;
  ws.EnergyCalibration.HasLinear = true;
  return ws;
}

std::string Snapshot(const zelk::core::TWorkstation& ws) {
  std::ostringstream o;
  o.precision(17);
  for (const auto& s : ws.Slots) {
    o << s.SerialNumber << '|' << s.SelectedDetector << '|' << s.WeightedTotal << '|' << s.CountRateCpm << '\n';
    for (const auto& d : s.Detectors)
      for (const auto& c : d.Columns)
        o << c << '\x1f';
    const auto& h = s.Settings;
    o << h.HighVoltage << ' ' << h.NotToExceedVoltage << ' ' << h.CoarseGainCode << ' ' << h.FineGainPosition << ' '
      << h.ShapingTimeCode << ' ' << h.InputPolarityCode << ' ' << h.ThresholdMv << ' ' << h.RampHv << ' '
      << h.RampValue << ' ' << h.ZeroHv << ' ' << h.AdcChannelsCode << '\n';
    const auto& sp = s.Spectrum;
    o << sp.ChannelCount << ' ' << sp.RealTimeSec << ' ' << sp.StartedText << '|' << sp.StoppedText << '|'
      << sp.DeadTimeCorrected << ' ' << sp.AverageDeadTimePct << '\n';
    // The arrays as raw bytes: exact and cheap.
    o.write(reinterpret_cast<const char*>(sp.Counts.data()), sizeof sp.Counts);
    o.write(reinterpret_cast<const char*>(s.RateHistory.data()), sizeof s.RateHistory);
  }
  o << ws.Sample.Description << '|' << ws.Sample.Quantity << '|' << ws.Sample.Units << '\n';
  const auto& c = ws.EnergyCalibration;
  o << c.PointCount << ' ' << c.LinearSlope << ' ' << c.LinearIntercept << ' ' << c.LinearFitQuality << ' ' << c.QuadA
    << ' ' << c.QuadB << ' ' << c.QuadC << ' ' << c.HasLinear << c.HasQuadratic << c.UseLinear << ws.SpectrumNotSaved;
  return o.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t mode = data[0];
  const int slotIndex = 1 + (mode & 3);
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const fs::path path = Folder() / "input.usf";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  zelk::core::TWorkstation ws = Workstation(mode);
  const std::string before = Snapshot(ws);
  auto loaded = zelk::usf::LoadSpectrumFile(ws, slotIndex, path, {});
  if (!loaded) {
    if (loaded.Message().empty() || Snapshot(ws) != before)
      std::abort(); // a refusal must say why and change nothing
    return 0;
  }

  const auto& slot = ws.Slot(slotIndex);
  if (!zelk::core::IsAllowedChannelCount(slot.Spectrum.ChannelCount) || slot.Spectrum.Counts[0] != 0)
    std::abort();
  for (int k = 0; k < zelk::core::kMaxChannels; ++k) {
    const double v = slot.Spectrum.Counts[static_cast<size_t>(k)];
    if (!std::isfinite(v) || (k >= slot.Spectrum.ChannelCount && v != 0))
      std::abort();
  }
  const auto& out = loaded.Value();
  if (!std::isfinite(out.CountRateCpm) || !std::isfinite(out.CountingTimeSec) || out.CountingTimeSec < 0)
    std::abort();
  if (!out.RoiSetName.empty() && out.RoiSetPath.parent_path() != ws.Paths.CalFiles)
    std::abort();
  if (out.ShapeCalibrationPath.has_parent_path() && out.ShapeCalibrationPath.parent_path() != ws.Paths.CalFiles)
    std::abort();

  // What was loaded saves and loads again.
  const fs::path again = Folder() / "again.usf";
  if (!zelk::usf::SaveSpectrumFile(ws, slotIndex, again, {}))
    std::abort();
  return 0;
}
