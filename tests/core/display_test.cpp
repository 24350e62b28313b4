/*
 * Tests the display functions. SmoothForDisplay applies a moving average whose windows depend on
 * the factor. BuildDisplaySeries turns a TSpectrum, an energy calibration and a TDisplayState into
 * points and axis ranges. Further tests cover axis warping and its inverse back to channels, tick
 * and cursor texts, zoom drags, the display state's trip through the settings file, and combining
 * two analysers. Spectra are written as sparse channel maps and expanded to full vectors, so each
 * expected value traces back to a single spike divided by a window width.
 */
#include "support/calibrations.h"
#include "core/display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/ini_file.h"

namespace zelk::core {
namespace {

using Channels = std::map<int, double>; // channel -> value; every other channel is zero

// Expands the sparse map into n zeros; every listed channel must lie in [0, n), or the write goes
// out of range.
std::vector<double> FromChannels(int n, const Channels& values) {
  std::vector<double> s(static_cast<std::size_t>(n), 0.0);
  for (const auto& [c, v] : values)
    s[static_cast<std::size_t>(c)] = v;
  return s;
}

// Single spikes on an empty spectrum show each window: where the spike spreads, with what weight,
// and which channels at the edges keep their own counts.
TEST(DisplaySmoothing, SpikesSpreadOverTheWindowOfEachFactor) {
  // Example for factor 8: a spike of 30 at channel 10 becomes 10 on channels 9, 10 and 11 (30/3).
  // At channel 254 the spike keeps its 30, because the last two channels are not averaged, yet
  // channel 253's window 252..254 still reaches it and takes 10. For factor 16, channel 1's 3-mean
  // of the 60 gives 20, and channels 2 and 3 take 60/5 = 12.
  const struct {
    const char* name;
    int n;
    int factor;
    Channels source;
    Channels expected;
  } cases[] = {
      {"1 unchanged", 256, 1, {{5, 7}, {255, 9}}, {{5, 7}, {255, 9}}},
      {"unknown factor unchanged", 256, 5, {{5, 7}, {255, 9}}, {{5, 7}, {255, 9}}},
      {"8: 3-mean on 1..N-3, channel 0 and the last two keep s",
       256,
       8,
       {{0, 30}, {10, 30}, {254, 30}},
       {{0, 30}, {1, 10}, {9, 10}, {10, 10}, {11, 10}, {253, 10}, {254, 30}}},
      {"16: channel 1 3-mean, 2..N-3 5-mean",
       256,
       16,
       {{1, 60}, {100, 50}, {255, 60}},
       {{1, 20}, {2, 12}, {3, 12}, {98, 10}, {99, 10}, {100, 10}, {101, 10}, {102, 10}, {253, 12}, {255, 60}}},
      {"24: channels 1 and 2 narrower, 3..N-4 7-mean",
       256,
       24,
       {{2, 70}, {100, 70}, {255, 70}},
       {{1, 70.0 / 3},
        {2, 14},
        {3, 10},
        {4, 10},
        {5, 10},
        {97, 10},
        {98, 10},
        {99, 10},
        {100, 10},
        {101, 10},
        {102, 10},
        {103, 10},
        {252, 10},
        {255, 70}}},
      // Width 1 up to channel 6, 3 from 7, 9 around 100 and 15 at the top; the window stops at N-2
      // and is still divided by the full width.
      {"36: odd root width, cut at N-2, last keeps s",
       256,
       36,
       {{0, 5}, {8, 9}, {100, 90}, {254, 15}, {255, 1000}},
       {{0, 5},    {7, 3},    {8, 3},    {9, 3},    {96, 10},  {97, 10},   {98, 10}, {99, 10},
        {100, 10}, {101, 10}, {102, 10}, {103, 10}, {104, 10}, {247, 1},   {248, 1}, {249, 1},
        {250, 1},  {251, 1},  {252, 1},  {253, 1},  {254, 1},  {255, 1000}}},
      {"36: width 63 at the top of 4096 channels",
       4096,
       36,
       {{4094, 63}, {4095, 500}},
       [] {
         // At the top of 4096 channels the width is 63 (half width 31). Channels 4063..4094 reach
         // the spike of 63 at channel 4094, and each takes 63/63 = 1 even though its window stops
         // at 4094. Channel 4095 keeps its 500.
         Channels e{{4095, 500}};
         for (int c = 4063; c <= 4094; ++c)
           e[c] = 1;
         return e;
       }()},
      // N = 256: F = 2, G = 248, half width 1 from channel 64; channels 247..254 repeat channel 246.
      {"48: 256 channels",
       256,
       48,
       {{1, 4}, {50, 7}, {100, 30}, {246, 30}, {250, 300}, {255, 8}},
       [] {
         // The 300 at channel 250 disappears, because channels 247..254 copy channel 246, whose
         // 3-mean of the 30 there is 10. Channel 50 keeps its 7 because it lies below 64, where
         // the width is 1.
         Channels e{{1, 4}, {50, 7}, {99, 10}, {100, 10}, {101, 10}, {245, 10}, {255, 8}};
         for (int c = 246; c <= 254; ++c)
           e[c] = 10;
         return e;
       }()},
      // N = 4096: F = 32 keeps s, channel 33 takes a 5-wide and 1000 a 31-wide mean.
      {"48: 4096 channels",
       4096,
       48,
       {{32, 50}, {1000, 110}, {4095, 5}},
       [] {
         // Channel 34's 5-wide window 32..36 also reaches the 50 at channel 32, so channels 33 and
         // 34 both show 10; the 110 at channel 1000 becomes 110/31 on channels 985..1015.
         Channels e{{32, 50}, {33, 10}, {34, 10}, {4095, 5}};
         for (int c = 985; c <= 1015; ++c)
           e[c] = 110.0 / 31;
         return e;
       }()},
  };
  // Sizes are asserted first, so the per-channel loop may index both vectors; values are compared
  // within 1e-9 because the means are divisions.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto s = FromChannels(k.n, k.source);
    const auto d = SmoothForDisplay(s, k.n, k.factor);
    const auto expected = FromChannels(k.n, k.expected);
    ASSERT_EQ(d.size(), expected.size());
    for (std::size_t c = 0; c < d.size(); ++c)
      EXPECT_NEAR(d[c], expected[c], 1e-9) << "channel " << c;
  }
}

// Limited to the 5 source values, factor 8 averages only channels 1 and 2. On a straight line each
// 3-mean equals its middle value, so the input comes back unchanged; a negative count gives an
// empty result.
TEST(DisplaySmoothing, ChannelCountBeyondTheSourceIsLimitedToIt) {
  const std::vector<double> s = {1, 2, 3, 4, 5};
  EXPECT_EQ(SmoothForDisplay(s, 4096, 8), (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(SmoothForDisplay(s, -1, 48).empty());
}


// Sets ChannelCount and only the listed counts; the channels are indexed straight into Counts, so
// each must be within its size.
TSpectrum Spectrum(int n, const Channels& values) {
  TSpectrum spectrum;
  spectrum.ChannelCount = n;
  for (const auto& [c, v] : values)
    spectrum.Counts[static_cast<std::size_t>(c)] = v;
  return spectrum;
}

// Every count is 7 except 37 at channel 99. Without smoothing, channels below the threshold 100
// draw as 0. With factor 8, channel 100 shows (37 + 7 + 7) / 3 = 17, which proves the threshold is
// applied after smoothing.
TEST(DisplaySeries, DigitalThresholdDrawsTheLowChannelsAtZeroAfterSmoothing) {
  TSpectrum spectrum;
  spectrum.Counts.fill(7);
  spectrum.Counts[99] = 37;
  TDisplayState state;
  state.DigitalThreshold = 100;
  auto series = BuildDisplaySeries(spectrum, {}, state);
  for (int c = 0; c < 100; ++c)
    ASSERT_EQ(series.Y[c], 0) << c;
  EXPECT_EQ(series.Y[100], 7);

  // The threshold cuts the smoothed curve: channel 100 still averages channel 99's counts.
  state.SmoothingFactor = 8;
  series = BuildDisplaySeries(spectrum, {}, state);
  EXPECT_EQ(series.Y[99], 0);
  EXPECT_DOUBLE_EQ(series.Y[100], 17);
}

// 4096 channels give 4095 points and an axis end of 4094, while 1024 and 256 channels give all n
// points and an axis end of n - 2. Undoing the zoom widens the end by one channel. The 1e6 in the
// last channel lies past the axis end, so YMax is 1.05 × 100 = 105.
TEST(DisplaySeries, ChannelAxisEndsAndPointsLeaveOutTheOverflowChannel) {
  const struct {
    int n;
    std::size_t points;
    double xMax, xMaxAfterUndo;
  } cases[] = {{4096, 4095, 4094, 4095}, {1024, 1024, 1022, 1023}, {256, 256, 254, 255}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.n);
    // The last channel is full of counts: the automatic maximum ignores it beyond the axis end.
    const auto series = BuildDisplaySeries(Spectrum(k.n, {{10, 100}, {k.n - 1, 1e6}}), {}, TDisplayState{});
    EXPECT_EQ(series.AxisTitle, "Channel");
    EXPECT_EQ(series.X.size(), k.points);
    EXPECT_EQ(series.Y.size(), k.points);
    EXPECT_EQ(series.X[10], 10);
    EXPECT_EQ(series.XMin, 0);
    EXPECT_EQ(series.XMax, k.xMax);
    EXPECT_EQ(series.XMaxAfterUndoZoom, k.xMaxAfterUndo);
    EXPECT_DOUBLE_EQ(series.YMax, 105);
  }
}

// A linear axis starts at 0 and a logarithmic one at 0.1. Without quick grow the top is 1.05 × the
// peak, or 1 when the spectrum is empty. Quick grow keeps the top at least 50, gives 1050 for a
// linear peak of 1000, and gives 1500 (1.5 ×) on a log axis.
TEST(DisplaySeries, VerticalRangeLinearLogarithmicAndQuickGrow) {
  const struct {
    double peak;
    bool log, quickGrow;
    double yMin, yMax;
  } cases[] = {
      {0, true, false, 0.1, 1}, // empty spectrum: the logarithmic axis starts at 0.1
      {0, true, true, 0.1, 50}, //
      {0, false, false, 0, 1},  //
      {0, false, true, 0, 50},  //
      {10, false, true, 0, 50}, // quick grow keeps the top at 50
      {10, false, false, 0, 10.5}, {1000, false, true, 0, 1050}, {1000, true, true, 0.1, 1500},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.peak << (k.log ? " log" : " linear") << (k.quickGrow ? " grow" : ""));
    TDisplayState state;
    state.LogYAxis = k.log;
    state.QuickGrow = k.quickGrow;
    const auto series = BuildDisplaySeries(Spectrum(4096, {{500, k.peak}}), {}, state);
    EXPECT_DOUBLE_EQ(series.YMin, k.yMin);
    EXPECT_DOUBLE_EQ(series.YMax, k.yMax);
  }
}

// With 0.5 keV per channel and an offset of 10, channel 100 is at 60 keV and channel 4095 at
// 2057.5 keV. Unlike the channel axis, the energy axis ends at the last channel, and the undo-zoom
// end equals XMax.
TEST(DisplaySeries, EnergyAxesRunToTheEnergyOfTheLastChannel) {
  const auto calibration = testing::LinearCalibration(0.5, 10);
  const auto spectrum = Spectrum(4096, {{100, 3}});
  TDisplayState state;
  state.XAxis = TXAxisUnit::KeV;
  auto series = BuildDisplaySeries(spectrum, calibration, state);
  EXPECT_EQ(series.Unit, TXAxisUnit::KeV);
  EXPECT_EQ(series.AxisTitle, "Energy (keV)");
  EXPECT_EQ(series.XMin, 0);
  EXPECT_DOUBLE_EQ(series.XMax, 4095 * 0.5 + 10);
  EXPECT_DOUBLE_EQ(series.XMaxAfterUndoZoom, series.XMax);
  EXPECT_DOUBLE_EQ(series.X[100], 60);
  EXPECT_EQ(series.Y[100], 3);

  state.XAxis = TXAxisUnit::MeV;
  series = BuildDisplaySeries(spectrum, calibration, state);
  EXPECT_EQ(series.AxisTitle, "Energy (MeV)");
  EXPECT_DOUBLE_EQ(series.XMax, 2.0575);
  EXPECT_DOUBLE_EQ(series.X[100], 0.06);

  // Without a calibration the axis shows channels whatever the state says.
  series = BuildDisplaySeries(spectrum, TEnergyCalibration{}, state);
  EXPECT_EQ(series.Unit, TXAxisUnit::Channels);
  EXPECT_EQ(series.AxisTitle, "Channel");
  // The channel axis falls back to its usual end of 4094.
  EXPECT_EQ(series.XMax, 4094);
}

// The offset of -20 puts channels below 40 at negative energies. Each warped X must keep the sign
// of its linear X, and UnwarpAxis followed by ChannelFromAxis must return the original channel
// within 1e-6.
TEST(DisplaySeries, SquareRootAndSquareScalesKeepTheAxisEndsAndMapBackToTheChannel) {
  const auto calibration = testing::LinearCalibration(0.5, -20); // channels below 40 lie below 0 keV
  const auto spectrum = Spectrum(4096, {{100, 3}});
  for (const auto unit : {TXAxisUnit::Channels, TXAxisUnit::KeV, TXAxisUnit::MeV}) {
    TDisplayState state;
    state.XAxis = unit;
    const auto linear = BuildDisplaySeries(spectrum, calibration, state);
    for (const auto scale : {TXAxisScale::Sqrt, TXAxisScale::Quadratic}) {
      // Combines unit and scale into one number so that a failure names both.
      SCOPED_TRACE(static_cast<int>(unit) * 10 + static_cast<int>(scale));
      state.XScale = scale;
      const auto warped = BuildDisplaySeries(spectrum, calibration, state);
      EXPECT_EQ(warped.XScale, scale);
      EXPECT_DOUBLE_EQ(warped.XMin, 0);
      EXPECT_NEAR(warped.XMax, linear.XMax, 1e-9 * linear.XMax) << "the axis end stays";
      EXPECT_EQ(warped.Y, linear.Y);
      for (const int c : {0, 10, 100, 2000, 4094}) {
        const double x = warped.X[static_cast<std::size_t>(c)];
        EXPECT_EQ(x < 0, linear.X[static_cast<std::size_t>(c)] < 0) << c;
        const double back = ChannelFromAxis(UnwarpAxis(x, scale, warped.XReference), warped.Unit, calibration, 4096);
        EXPECT_NEAR(back, c, 1e-6) << c;
      }
      // The square root spreads the low channels, the square the high ones.
      const double lowShare = (warped.X[1000] - warped.X[0]) / (warped.XMax - warped.XMin);
      const double linearShare = (linear.X[1000] - linear.X[0]) / (linear.XMax - linear.XMin);
      // Compares the share of the axis width taken by channels 0..1000 in the warped and linear
      // series.
      EXPECT_EQ(lowShare > linearShare, scale == TXAxisScale::Sqrt);
    }
  }
}

TEST(DisplaySeries, AxisTickLabelsInTheFormOfTheUnit) {
  EXPECT_EQ(FormatAxisTick(0.5, TXAxisUnit::MeV), "0.500");
  EXPECT_EQ(FormatAxisTick(1.25, TXAxisUnit::MeV), "1.250");
  EXPECT_EQ(FormatAxisTick(2, TXAxisUnit::MeV), "2.000");
  EXPECT_EQ(FormatAxisTick(661.6, TXAxisUnit::KeV), "662");
  EXPECT_EQ(FormatAxisTick(1000, TXAxisUnit::Channels), "1000");
  EXPECT_EQ(FormatAxisTick(-0.2, TXAxisUnit::Channels), "0");
}

TEST(CursorReadoutTest, FieldsOfEachChartAndUnit) {
  const auto calibration = testing::LinearCalibration(0.5003, 0); // channel 1323 -> 661.8969 keV
  const auto spectrum = Spectrum(4096, {{1323, 12.5}, {1324, 13.5}});
  const struct {
    double channel;
    TXAxisUnit unit;
    int chart;
    const char *channelText, *energy, *counts;
  } cases[] = {
      {1322.6, TXAxisUnit::Channels, 1, "1323", "661.9 keV", "12 cnts"}, // halves to even
      {1323.7, TXAxisUnit::KeV, 1, "1324", "662.4 keV", "14 cnts"},
      {1323.0, TXAxisUnit::MeV, 1, "1323", "0.6619 MeV", "12 cnts"},
      {1323.0, TXAxisUnit::MeV, 2, "1323", "661.9 keV", "12 cnts"}, // charts 2..4 always in keV
      {4095.4, TXAxisUnit::Channels, 1, "4095", "2049 keV", "0 cnts"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.channel);
    const auto readout = CursorReadout(k.channel, spectrum, calibration, k.unit, k.chart);
    ASSERT_TRUE(readout.Inside);
    EXPECT_EQ(readout.ChannelText, k.channelText);
    EXPECT_EQ(readout.EnergyText, k.energy);
    EXPECT_EQ(readout.CountsText, k.counts);
    EXPECT_EQ(readout.RoiName, "");
    EXPECT_EQ(readout.PeakNumberText, "");
  }
  // Without a calibration the energy text is empty.
  EXPECT_EQ(CursorReadout(100, spectrum, TEnergyCalibration{}, TXAxisUnit::Channels, 1).EnergyText, "");
  // Positions round to a channel first: -0.6 gives -1, 4095.6 gives 4096, and 1023.6 gives 1024,
  // which lies beyond a 1024-channel spectrum, so all three are outside.
  EXPECT_FALSE(CursorReadout(-0.6, spectrum, calibration, TXAxisUnit::Channels, 1).Inside);
  EXPECT_FALSE(CursorReadout(4095.6, spectrum, calibration, TXAxisUnit::Channels, 1).Inside);
  EXPECT_FALSE(CursorReadout(1023.6, Spectrum(1024, {}), calibration, TXAxisUnit::Channels, 1).Inside);
}

// With 0.5 keV per channel, 661.5 keV maps to channel 1323, and MeV is scaled to keV first. Totals
// use comma thousands separators, and the rate is rounded to a whole number.
TEST(CursorReadoutTest, AxisPositionToChannelAndOverallTexts) {
  const auto calibration = testing::LinearCalibration(0.5, 0);
  EXPECT_DOUBLE_EQ(ChannelFromAxis(100.4, TXAxisUnit::Channels, calibration, 4096), 100.4);
  EXPECT_DOUBLE_EQ(ChannelFromAxis(661.5, TXAxisUnit::KeV, calibration, 4096), 1323);
  EXPECT_NEAR(ChannelFromAxis(0.6615, TXAxisUnit::MeV, calibration, 4096), 1323, 1e-9);
  EXPECT_EQ(OverallCountsText(1234567), "1,234,567 cnts");
  EXPECT_EQ(OverallRateText(5678.4), "5,678 cpm");
}

// Only a drag with both offsets positive zooms and only one with both negative unzooms; mixed
// signs and a tiny movement do nothing.
TEST(ZoomGesture, DownRightZoomsUpLeftUnzooms) {
  EXPECT_EQ(ClassifyZoomDrag(50, 40), TZoomGesture::Zoom);
  EXPECT_EQ(ClassifyZoomDrag(-50, -40), TZoomGesture::Unzoom);
  EXPECT_EQ(ClassifyZoomDrag(50, -40), TZoomGesture::None);
  EXPECT_EQ(ClassifyZoomDrag(-50, 40), TZoomGesture::None);
  EXPECT_EQ(ClassifyZoomDrag(2, 2), TZoomGesture::None); // a click, not a box
}

// When several main-style keys are true, Bars wins over Pixels; a static spectrum with no true
// style key is drawn as a Line. SmoothFactor 7 is not a known factor and is read as 1. LinYAxis
// set alongside LogYAxis gives a linear axis.
TEST(DisplayStateSettings, DefaultColoursAndFirstTrueStyleKeyWins) {
  TSettingsValues values;
  EXPECT_EQ(DisplayStateFromSettings(values).Colours, TDisplayColours{});
  values.ShowMainSpectrumAsLine = false;
  values.ShowMainSpectrumAsBars = true;
  values.ShowMainSpectrumAsPixels = true;
  values.ShowStaticSpectrumAsLine = false;
  values.SmoothFactor = 7;
  values.LinYAxis = true;
  values.LogYAxis = true;
  auto state = DisplayStateFromSettings(values);
  EXPECT_EQ(state.MainStyle, TSpectrumStyle::Bars);
  EXPECT_EQ(state.StaticStyle, TSpectrumStyle::Line);
  EXPECT_EQ(state.SmoothingFactor, 1);
  EXPECT_FALSE(state.LogYAxis);
  // Both energy keys false: channels; otherwise "UsekeV" chooses keV or MeV.
  const struct {
    bool energy, energyMeV, usekeV;
    TXAxisUnit unit;
  } axes[] = {{false, false, true, TXAxisUnit::Channels},
              {true, false, true, TXAxisUnit::KeV},
              {false, true, true, TXAxisUnit::KeV},
              {true, true, false, TXAxisUnit::MeV},
              {true, true, true, TXAxisUnit::KeV}};
  for (const auto& a : axes) {
    values.XAxisAsEnergy = a.energy;
    values.XAxisAsEnergyMeV = a.energyMeV;
    values.UsekeV = a.usekeV;
    EXPECT_EQ(DisplayStateFromSettings(values).XAxis, a.unit) << a.energy << a.energyMeV << a.usekeV;
  }
}

// The state goes through WriteDisplayState, the settings values, ini text, a fresh parse and
// ReadSettingsValues, and must compare equal at the end. ShowAxisLabels comes out true here even
// though AxesShown is false.
TEST(DisplayStateSettings, EveryStoredFieldSurvivesTheSettingsFile) {
  const auto edition = *EditionFromTitle("ZELK-II MCA");
  TDisplayState state;
  state.SmoothingFactor = 36;
  state.DigitalThreshold = 12.5;
  state.XAxis = TXAxisUnit::KeV;
  state.LogYAxis = true;
  state.QuickGrow = false;
  state.MainStyle = TSpectrumStyle::Bars;
  state.StaticStyle = TSpectrumStyle::Pixels;
  state.ShowGrid = false;
  state.AxesShown = false;
  state.ShowRois = true;
  state.Colours = {0x800000, 0x00FFFF, 0x123456, 0x010203, 0x0A0B0C, 0x445566, 0x778899, 0xC0C0C0, 0x202020};

  auto values = DefaultSettingsValues(edition);
  WriteDisplayState(state, values);
  EXPECT_TRUE(values.ShowAxisLabels);
  EXPECT_FALSE(values.ShowMainSpectrumAsLine);
  EXPECT_FALSE(values.ShowMainSpectrumAsPixels);
  TIniFile ini;
  WriteSettingsValues(ini, values, edition);
  const auto read = ReadSettingsValues(TIniFile::Parse(ini.ToText()), edition);
  EXPECT_EQ(DisplayStateFromSettings(read.Values), state);

  // MeV is checked straight on the values, without the settings file.
  state.XAxis = TXAxisUnit::MeV;
  WriteDisplayState(state, values);
  EXPECT_EQ(DisplayStateFromSettings(values).XAxis, TXAxisUnit::MeV);
}

// Counts are added channel by channel, channel 4095 included, and RealTimeSec is taken from the
// first spectrum.
TEST(CombinedSpectrum, AddsTheSecondAnalysersCountsChannelByChannel) {
  TSpectrum first, second;
  first.Counts[10] = 7;
  second.Counts[10] = 5;
  second.Counts[4095] = 2;
  first.RealTimeSec = 30;
  const TSpectrum sum = CombinedSpectrum(first, second);
  EXPECT_EQ(sum.Counts[10], 12);
  EXPECT_EQ(sum.Counts[4095], 2);
  EXPECT_EQ(sum.RealTimeSec, 30);
}

// Choice 0 shows the first analyser, 1 the second, 2 the sum, and 3 the first again. TotalCounts
// sums every channel, so the second gives 5 + 3 = 8, and the sum gives 15 with 100 + 40 = 140 cpm.
TEST(DualView, EachDisplayChoiceShowsItsCountsAndRate) {
  TMcaSlot first, second;
  first.Spectrum.Counts[10] = 7;
  second.Spectrum.Counts[10] = 5;
  second.Spectrum.Counts[20] = 3;
  first.CountRateCpm = 100;
  second.CountRateCpm = 40;
  const struct {
    int choice;
    double at10, total, cpm;
  } cases[] = {{0, 7, 7, 100}, {1, 5, 8, 40}, {2, 12, 15, 140}, {3, 7, 7, 100}};
  for (const auto& c : cases) {
    const TDualView view = DualView(first, second, c.choice);
    EXPECT_EQ(view.Spectrum.Counts[10], c.at10) << c.choice;
    EXPECT_EQ(view.TotalCounts, c.total) << c.choice;
    EXPECT_EQ(view.CountRateCpm, c.cpm) << c.choice;
  }
}

} // namespace
} // namespace zelk::core
