/*
 * Checks a spectrum file, already split into a text table, against the detector and the slot
 * before it becomes a background, and derives per-channel count rates from it.
 * PrepareBackgroundLoad returns either a failure message or a complete TPreparedBackground with
 * warnings about differing settings. SmoothBackgroundRates applies a moving average whose width
 * scales with the channel count. BackgroundRatesInUse picks raw or smoothed rates for a loaded
 * background.
 */
#include "analysis/background.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "files/number_format.h"

namespace zelk::analysis {
namespace {

// The spectrum file's layout: field 1 holds the count of the line's channel, field 3 a labelled value.
constexpr int kCountField = 0;
constexpr int kValueField = 2;
constexpr int kFirstDetectorLine = 1; // lines 1..5: detector columns 0..4
constexpr int kDetectorLines = 5;
constexpr int kHighVoltageLine = 7;
constexpr int kCoarseGainLine = 9;
constexpr int kThresholdLine = 13;
constexpr int kCountingTimeLine = 15;
constexpr int kChannelsLine = 39;

std::string ConversionError(const std::string& text) {
  return "'" + text + "' is not a valid floating point value";
}

bool SameNumber(const std::string& text, double value) {
  const auto read = files::ParseReal(text);
  return read && *read == value;
}

} // namespace

Result<TPreparedBackground> PrepareBackgroundLoad(const files::TextTable& t, std::string fileName,
                                                  const core::TDetector& detector, int slotChannelCount,
                                                  const TBackgroundPanelShown* panel) {
  using R = Result<TPreparedBackground>;
  const auto value = [&t](int line) -> const std::string& { return t.Cell(kValueField, line); };

  for (int c = 0; c < kDetectorLines; ++c)
    if (value(kFirstDetectorLine + c) != detector.Text(c))
      return R::Failure(kBackgroundDifferentDetectorMessage);

  if (!core::IsAllowedChannelCount(slotChannelCount))
    return R::Failure(kBackgroundChannelCountMessage);
  const std::string& channelsText = value(kChannelsLine);
  // A file with nothing on that line is accepted for any allowed slot count.
  if (!channelsText.empty()) {
    const auto fileChannels = files::ParseInteger(channelsText);
    if (!fileChannels || *fileChannels != slotChannelCount)
      return R::Failure(kBackgroundChannelCountMessage);
  }

  const std::string& tbText = value(kCountingTimeLine);
  const auto tb = files::ParseReal(tbText);
  if (!tb)
    return R::Failure(ConversionError(tbText));
  // Written as !(tb > 0) so that NaN fails along with zero and negative times.
  if (!(*tb > 0))
    return R::Failure(kBackgroundCountingTimeMessage);

  TPreparedBackground p;
  TBackgroundSpectrum& b = p.Background;
  // Channel c's count is read from row c, and its rate is count / time: 1200 counts over 600 s
  // give 2 per second.
  for (int c = 0; c < slotChannelCount; ++c) {
    const std::string& text = t.Cell(kCountField, c);
    const auto count = files::ParseReal(text);
    if (!count)
      return R::Failure(ConversionError(text));
    const double rate = *count / *tb;
    if (!std::isfinite(rate)) // a tiny tb with a huge count
      return R::Failure(kBackgroundCountingTimeMessage);
    b.Counts[static_cast<size_t>(c)] = *count;
    b.Rates[static_cast<size_t>(c)] = rate;
  }

  // Warnings are produced only when a panel is given, and they never fail the load.
  if (panel != nullptr) {
    if (!SameNumber(value(kHighVoltageLine), panel->HighVoltage))
      p.Warnings.emplace_back("Warning:  Spectrum taken using different high voltage.");
    if (value(kCoarseGainLine) != core::CoarseGainText(panel->CoarseGainCode))
      p.Warnings.emplace_back("Warning:  Spectrum taken using different coarse gain.");
    if (!SameNumber(value(kThresholdLine), panel->ThresholdMv))
      p.Warnings.emplace_back("Warning:  Spectrum taken using different threshold.");
  }

  // These are filled only after every check has passed, so a failure returns nothing half-built.
  b.Loaded = true;
  b.FileTable = t;
  b.CountingTimeSec = *tb;
  b.ChannelCount = slotChannelCount;
  p.FileName = std::move(fileName);
  return p;
}

int SmoothBackgroundWidth(int channelCount) {
  // round(32 N / 4096) with halves to even; exact for every allowed channel count.
  return static_cast<int>(std::nearbyint(32.0 * channelCount / core::kMaxChannels));
}

std::array<double, core::kMaxChannels> SmoothBackgroundRates(const std::array<double, core::kMaxChannels>& in,
                                                             int channelCount) {
  std::array<double, core::kMaxChannels> out{};
  const int n = std::clamp(channelCount, 0, core::kMaxChannels);
  const int w = SmoothBackgroundWidth(n);
  // A width below 1 copies the first n rates unsmoothed.
  if (w < 1) {
    std::copy(in.begin(), in.begin() + n, out.begin());
    return out;
  }
  // Every window is summed from the untouched input (never from values already stored).
  for (int c = 0; c < n; ++c) {
    // The window is w channels long: w / 2 to the left and the rest to the right, including c, so
    // w = 8 covers c - 4..c + 3. At the edges it is cut off and averaged over fewer channels, so c
    // = 0 uses 0..3.
    const int lo = std::max(0, c - w / 2);
    const int hi = std::min(n - 1, c + (w - w / 2) - 1);
    double sum = 0;
    for (int j = lo; j <= hi; ++j)
      sum += in[static_cast<size_t>(j)];
    out[static_cast<size_t>(c)] = sum / static_cast<double>(hi - lo + 1);
  }
  // Channels from n upward stay zero.
  return out;
}

std::array<double, core::kMaxChannels> BackgroundRatesInUse(const TBackgroundSpectrum& background, bool smooth) {
  // An unloaded background gives all-zero rates.
  if (!background.Loaded)
    return {};
  return smooth ? SmoothBackgroundRates(background.Rates, background.ChannelCount) : background.Rates;
}

} // namespace zelk::analysis
