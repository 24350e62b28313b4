/*
 * Holds the logic for remote RadNet operation. ProcessRadNetDownload parses one downloaded
 * spectrum frame and writes its counts into an MCA slot. While doing so it adds each rise in a
 * channel's count to the slot's StabCounts, and it copies the frame's probe values into
 * TRadNetReadings for the rate texts. RadNetDownloadDue decides which display updates trigger a
 * download. RadNetSaveTarget builds the save path for the acquisition mode, and in continuous mode
 * it uses FreeGFileNumber to find an unused ".U" number.
 */
#include "monitor/radnet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <system_error>

#include "device/analyser_protocol.h"
#include "files/number_format.h"
#include "files/usf/usf_file.h"

namespace zelk::monitor {

namespace {

std::string TimeStamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  // "%Y%m%d%H%M" gives twelve characters for a four-digit year, well within the buffer; strftime
  // returns the length written, and that length sizes the string.
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M", &local);
  return std::string(buffer, n);
}

// ".U" followed by exactly three digits, 001..999.
std::optional<int> GFileNumber(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // Only a five-character extension qualifies, so names ending in ".U7" or ".U0012" are ignored.
  if (dot == std::string::npos || name.size() - dot != 5 || name[dot + 1] != 'U')
    return std::nullopt;
  int number = 0;
  for (std::size_t i = dot + 2; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9')
      return std::nullopt;
    number = number * 10 + (name[i] - '0');
  }
  // ".U000" is rejected, so the only numbers ever marked as taken lie in 1..999.
  if (number < 1)
    return std::nullopt;
  return number;
}

} // namespace

std::string RadNetRateText(const TRadNetReadings& r) {
  return std::to_string(r.MastDoseRate) + " nSv/h," + std::to_string(r.BetaCounts) + " S2N" + ", HV = " +
         std::to_string(r.MeasuredHv) + "V";
}

std::string RadNetLargeRateText(const TRadNetReadings& r) {
  return std::to_string(r.MastDoseRate) + " nSv/h";
}

TRadNetDownload ProcessRadNetDownload(std::string_view text, core::TMcaSlot& slot, TRadNetReadings& readings) {
  TRadNetDownload out;
  auto frame = device::ParseSpectrumFrame(text);
  if (!frame) {
    // A frame that fails to parse leaves the slot and the readings untouched; only the parser's
    // message is returned, and Applied stays false.
    out.DebugLines.push_back(frame.Message());
    return out;
  }
  out.DebugLines.emplace_back("Processing downloaded spectrum");
  const auto& f = frame.Value();
  auto& spectrum = slot.Spectrum;
  const int channels = std::clamp(spectrum.ChannelCount, 0, static_cast<int>(core::kMaxChannels));
  double total = 0;
  for (int c = 0; c < channels; ++c) {
    const auto i = static_cast<std::size_t>(c);
    const auto v = static_cast<std::int64_t>(f.Counts[i]);
    // Rounded half away from zero without a library call per channel; a count out of any real range (or not a
    // number) is bounded first so that the conversion stays defined.
    const double was = std::min(9.0e15, std::max(-9.0e15, spectrum.Counts[i])); // operand order: NaN -> -9e15
    // Worked examples: a held 12.6 becomes 13, and a held -2.5 becomes -3.
    const auto held = was >= 0 ? static_cast<std::int64_t>(was + 0.5) : -static_cast<std::int64_t>(0.5 - was);
    // With 13 held and 15 downloaded, StabCounts gains 2; a count that falls or stays the same
    // adds nothing.
    if (v > held)
      slot.StabCounts[i] += v - held;
    spectrum.Counts[i] = static_cast<double>(v);
    total += static_cast<double>(v);
  }
  // The double sum is truncated to an integer for the slot's weighted total.
  slot.WeightedTotal = static_cast<std::int64_t>(total);
  if (total == 0)
    out.DebugLines.emplace_back("NO COUNTS RECEIVED");
  readings.AnalyserCountingSec = f.CountingTimeMs / 1000.0;
  readings.BetaAcqSec = f.BetaTimeMs / 1000.0;
  readings.BetaCounts = f.BetaCounts;
  readings.MastDoseRate = f.DoseRateNsvh;
  readings.MastSensitivity = f.Sensitivity;
  readings.MeasuredHv = f.MeasuredHv;
  out.DebugLines.push_back(files::FormatShortest(readings.AnalyserCountingSec) + " sec");
  out.Applied = true;
  out.Total = total;
  out.RateText = RadNetRateText(readings);
  out.LargeRateText = RadNetLargeRateText(readings);
  return out;
}

bool RadNetDownloadDue(long long elapsedSec, int refreshSec, bool timePresetChecked, long long presetSec) {
  // With a 10 s refresh and a checked 60 s preset, downloads happen at 10 to 50 s but not at 60 s,
  // because 60 > 60 - 10. An elapsed time of 0, or a refresh interval that is zero or negative,
  // never downloads.
  if (refreshSec <= 0 || elapsedSec <= 0 || elapsedSec % refreshSec != 0)
    return false;
  return !timePresetChecked || elapsedSec <= presetSec - refreshSec;
}

std::optional<int> FreeGFileNumber(const std::filesystem::path& folder) {
  std::array<bool, 1000> taken{};
  std::error_code error;
  // A missing or unreadable folder sets error, which ends the loop at once and leaves every number
  // free, so 1 is returned.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (const auto number = GFileNumber(it->path().filename().string()))
      taken[static_cast<std::size_t>(*number)] = true;
  }
  for (int n = 1; n <= 999; ++n)
    if (!taken[static_cast<std::size_t>(n)])
      return n;
  return std::nullopt;
}

Result<TRadNetSaveTarget> RadNetSaveTarget(const core::TRadNetSettings& settings, core::TRadNetAcqMode mode,
                                           const std::string& prefix, std::chrono::system_clock::time_point now) {
  const std::string stem = usf::CleanFileNamePart(prefix) + TimeStamp(now);
  TRadNetSaveTarget target;
  switch (mode) {
  case core::TRadNetAcqMode::Continuous: {
    const auto number = FreeGFileNumber(settings.GFiles);
    if (!number)
      return Result<TRadNetSaveTarget>::Failure(std::string(kRadNetMaxFilesMessage));
    std::string digits = std::to_string(*number);
    // Pads the number to three digits, so 7 becomes "007"; the number is never above 999, so the
    // pad count is never negative.
    digits.insert(0, 3 - digits.size(), '0');
    target.Path = settings.GFiles / (stem + ".U" + digits);
    // Only continuous mode restarts; the calibration modes return a completion message instead.
    target.Restart = true;
    return target;
  }
  case core::TRadNetAcqMode::GCal:
    target.Path = settings.GCALFiles / (stem + ".UCAL");
    target.DoneMessage = std::string(kRadNetGCalDoneMessage);
    return target;
  case core::TRadNetAcqMode::RCal:
    target.Path = settings.RCALFiles / (stem + ".RCAL");
    target.DoneMessage = std::string(kRadNetRCalDoneMessage);
    return target;
  // No mode drops out of the switch to the failure below.
  case core::TRadNetAcqMode::None:
    break;
  }
  return Result<TRadNetSaveTarget>::Failure("No RadNet acquisition mode was given: the spectrum is not saved.");
}

} // namespace zelk::monitor
