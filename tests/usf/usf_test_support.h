/*
 * Builds the fixed workstation, detectors, options and weather blocks that the golden USF fixtures
 * were generated from, plus file and time helpers for the USF tests. GoldenWorkstation combines
 * GoldenDetector and SecondDetector into slots 1 and 2, and GoldenOptions pins the save time and
 * version so the output is reproducible. Snapshot turns everything a load or save may change into
 * one comparable text. UseUtc must run before any date-time text is produced.
 */
#pragma once
// The record values behind the golden USF files (tests/data/usf, written by make_fixtures.py from the
// same values) and helpers shared by the USF tests.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/edition.h"
#include "core/workstation.h"
#include "files/number_format.h"
#include "files/usf/usf_file.h"

namespace zelk::usf::testing {

namespace fs = std::filesystem;
namespace col = core::detector_column;

// ZELK_TEST_DATA_DIR comes from the build, and the fixtures live in its usf subfolder.
inline const fs::path kUsfData = fs::path(ZELK_TEST_DATA_DIR) / "usf";

// Date-time texts are local time: the tests run in UTC.
inline void UseUtc() {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
}

inline std::chrono::system_clock::time_point GoldenSavedAt() {
  using namespace std::chrono;
  // A fixed save time, so auto-save names and date-time texts are the same on every run under UTC.
  return sys_days{year{2026} / 1 / 2} + hours{10} + minutes{20} + seconds{30};
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // If the file cannot be opened, rdbuf() yields null, the insertion fails and the result is an
  // empty string rather than an exception.
  out << in.rdbuf();
  return out.str();
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  // Binary mode keeps CRLF line ends exactly as given.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline core::TDetector GoldenDetector() {
  core::TDetector d;
  // One text per detector column from 0 through kAdcChannels. The array must have at least
  // kAdcChannels + 1 entries.
  const char* texts[] = {"Bicron 3M3/3", "SN-4471", "Lab 2, shelf A", "1.5", "m", "1", "750", "1000", "2", "127", "3", "50", "4"};
  for (int c = 0; c <= col::kAdcChannels; ++c)
    d.SetText(c, texts[c]);
  const char* channels[] = {"20", "95", "205"};
  const char* energies[] = {"32.89", "661.7", "1460.8"};
  for (int k = 0; k < 3; ++k) {
    // Three calibration points, stored in the consecutive columns that follow the first channel
    // and first energy columns.
    d.SetText(col::kFirstCalibrationChannel + k, channels[k]);
    d.SetText(col::kFirstCalibrationEnergy + k, energies[k]);
  }
  // "0" selects this detector as the row of the slot that gets written.
  d.SetText(col::kSelectedRow, "0");
  d.SetText(col::kRampHv, "1");
  d.SetText(col::kHvRampValue, "10");
  d.SetText(col::kZeroHv, "0");
  d.SetText(col::kEnergyFitOrder, "2");
  return d; // columns 44 and 45 empty: the writer stores "1" and "2.35"
}

inline core::TDetector SecondDetector() {
  core::TDetector d;
  const char* texts[] = {"Ortec HPGe", "P-1234", "Well", "2", "ft.", "3", "2500", "3000", "5", "255", "7", "30", "4"};
  for (int c = 0; c <= col::kAdcChannels; ++c)
    d.SetText(c, texts[c]);
  d.SetText(col::kSelectedRow, "0");
  return d;
}

// A 256-channel slot 1 with known values. The calibration coefficients are set by hand (they are what the
// file must carry, not a fit) unless fitted is true.
inline core::TWorkstation GoldenWorkstation() {
  core::TWorkstation ws;
  ws.Edition = *core::EditionFromTitle(core::kDeliverableTitle);
  // Working paths point under a fixed root outside the test folder.
  ws.Paths = core::WorkingPathsUnder("/nonexistent-zelk-root");
  core::TMcaSlot& s = ws.Slot(1);
  s.SerialNumber = "210042";
  s.Detectors = {GoldenDetector()};
  s.Spectrum.ChannelCount = 256;
  for (int k = 0; k < 256; ++k)
    s.Spectrum.Counts[k] = (k * 37) % 1000 + (k % 4) * 0.125;
  s.Spectrum.RealTimeSec = 299.6;
  s.Spectrum.StartedText = "2026-01-02 10:15:00";
  s.Spectrum.StoppedText = "2026-01-02 10:20:00";
  s.Spectrum.DeadTimeCorrected = true;
  s.PulsesTotal = 1000;
  s.EventsTotal = 877;
  ws.Sample.Description = "Soil, site 4";
  ws.Sample.Quantity = "12.5";
  ws.Sample.Units = "g";
  auto& c = ws.EnergyCalibration;
  c.PointCount = 3;
  c.LinearIntercept = 1.25;
  c.LinearSlope = 0.5;
  c.LinearFitQuality = 0.99;
  c.QuadA = 0.75;
  c.QuadB = 0.5;
  c.QuadC = 0.0001;
  c.HasLinear = true;
  c.HasQuadratic = true;
  // With UseLinear false the quadratic coefficients set above are the ones the file must carry.
  c.UseLinear = false;

  core::TMcaSlot& s2 = ws.Slot(2);
  s2.SerialNumber = "210043";
  s2.Detectors = {SecondDetector()};
  s2.Spectrum.ChannelCount = 256;
  for (int k = 0; k < 256; ++k)
    s2.Spectrum.Counts[k] = (k % 7) * 1.5;
  return ws;
}

inline TSaveOptions GoldenOptions() {
  TSaveOptions o;
  o.SavedAt = GoldenSavedAt();
  // A fixed version text, so the golden bytes do not change with the program's real version.
  o.VersionText = "1.0.0";
  o.RoiFile = "Soil.roi";
  return o;
}

inline TWeatherBlocks GoldenWeather() {
  // Two weather blocks of 18 text fields each, written as given.
  return {{"101500", "4807.038", "N", "1131", "E", "1", "8", "0.9", "545.4", "29.92", "1.013", "21.5", "40", "7.3",
           "270", "268", "5.2", "2.7"},
          {"102000", "4807.04", "N", "1131.001", "E", "1", "9", "1", "545.6", "29.91", "1.0128", "21.75", "41", "7.5",
           "275", "273", "4.8", "2.5"}};
}

// Everything a load or a save may change, as one text: equal texts mean an unchanged workstation.
inline std::string Snapshot(const core::TWorkstation& ws) {
  std::ostringstream o;
  // Seventeen significant digits let doubles print distinctly, so a change in the last bit still
  // alters the text.
  o.precision(17);
  for (const auto& s : ws.Slots) {
    o << "slot " << s.Index << '|' << s.SerialNumber << '|' << s.SelectedDetector << '|' << s.WeightedTotal << '|'
      << s.EventsTotal << '|' << s.PulsesTotal << '|' << s.CountRateCpm << '|' << s.Acquiring << '\n';
    for (const auto& d : s.Detectors) {
      for (const auto& c : d.Columns)
        o << c << '\x1f';
      o << '\n';
    }
    const auto& h = s.Settings;
    o << h.HighVoltage << ' ' << h.NotToExceedVoltage << ' ' << h.HvUnit << ' ' << h.CoarseGainCode << ' '
      << h.FineGainPosition << ' ' << h.ShapingTimeCode << ' ' << h.InputPolarityCode << ' ' << h.ThresholdMv << ' '
      << h.Offset << ' ' << h.RampHv << ' ' << h.RampValue << ' ' << h.ZeroHv << ' ' << h.AdcChannelsCode << '\n';
    const auto& sp = s.Spectrum;
    o << sp.ChannelCount << ' ' << sp.RealTimeSec << ' ' << sp.StartedText << '|' << sp.StoppedText << '|'
      << sp.DeadTimeCorrected << ' ' << sp.AverageDeadTimePct << '\n';
    for (double v : sp.Counts)
      o << v << ',';
    for (double v : s.RateHistory)
      o << v << ',';
    o << '\n';
  }
  o << ws.Sample.Description << '|' << ws.Sample.Quantity << '|' << ws.Sample.Units << '|' << ws.Sample.UseQuantity
    << '\n';
  const auto& c = ws.EnergyCalibration;
  o << c.PointCount << ' ' << c.LinearSlope << ' ' << c.LinearIntercept << ' ' << c.LinearFitQuality << ' ' << c.QuadA
    << ' ' << c.QuadB << ' ' << c.QuadC << ' ' << c.HasLinear << c.HasQuadratic << c.UseLinear << '\n';
  for (const auto& p : c.Points)
    o << p.Channel << ':' << p.KeV << ',';
  // Both flags are included, so a save that wrongly clears SpectrumNotSaved or toggles dual mode
  // changes the snapshot.
  o << '\n' << ws.SpectrumNotSaved << ws.DualMcaMode << '\n';
  return o.str();
}

} // namespace zelk::usf::testing
