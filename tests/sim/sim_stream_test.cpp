// The event stream: frames read back with the reference reader give exactly the simulator's tally,
// and the channels follow the detector physics and the analyser settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "frame_reader.h"
#include "sim_analyser.h"

namespace zelk::sim {
namespace {

using test::TDecoded;

TSimConfig Config(double rate, uint64_t seed = 11) {
  TSimConfig config;
  config.RateCps = rate;
  config.Seed = seed;
  return config;
}

// Runs an acquisition in uneven steps and returns every byte sent.
std::string Acquire(TAnalyser& analyser, double seconds) {
  std::string stream = analyser.Receive("G");
  for (double t = 0; t < seconds; t += 0.0137)
    stream += analyser.Advance(0.0137);
  stream += analyser.Receive("R");
  return stream;
}

void ExpectMatchesTally(const TDecoded& decoded, const TTally& tally) {
  EXPECT_EQ(decoded.Skipped, 0u);
  EXPECT_EQ(decoded.Events, tally.EventsTotal);
  EXPECT_EQ(decoded.Pulses, tally.PulsesTotal);
  for (int c = 0; c < 4096; ++c) {
    const auto it = decoded.PerChannel.find(c);
    const auto events = it == decoded.PerChannel.end() ? 0 : it->second.first;
    const auto pulses = it == decoded.PerChannel.end() ? 0 : it->second.second;
    ASSERT_EQ(events, tally.Events[c]) << "channel " << c;
    ASSERT_EQ(pulses, tally.Pulses[c]) << "channel " << c;
  }
}

TEST(SimStream, BothFrameFormatsDecodeToTheTallyWithPileUpAtHighRate) {
  struct TCase {
    const char* Name;
    const char* Format;
    int MaxPulses;
  } cases[] = {{"three-byte", "k", 15}, {"two-byte", "K", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAnalyser analyser(Config(150000));
    analyser.Receive(c.Format);
    const std::string stream = Acquire(analyser, 0.2);
    const TDecoded decoded = std::string(c.Format) == "K" ? test::DecodeTwoByte(stream) : test::DecodeThreeByte(stream);
    ASSERT_GT(decoded.Events, 10000u);
    ExpectMatchesTally(decoded, analyser.Tally());
    // At this rate many conversions see further pulses in their dead time.
    const auto piled =
        std::count_if(decoded.PulseCounts.begin(), decoded.PulseCounts.end(), [](int s) { return s > 1; });
    EXPECT_GT(piled, static_cast<long>(decoded.Events / 20));
    EXPECT_LE(*std::max_element(decoded.PulseCounts.begin(), decoded.PulseCounts.end()), c.MaxPulses);
    EXPECT_GE(*std::min_element(decoded.PulseCounts.begin(), decoded.PulseCounts.end()), 1);
  }
}

TEST(SimStream, LowRateEventsAreSinglePulses) {
  TAnalyser analyser(Config(200));
  const TDecoded decoded = test::DecodeThreeByte(Acquire(analyser, 2.0));
  ASSERT_GT(decoded.Events, 100u);
  EXPECT_EQ(decoded.Pulses, decoded.Events);
  ExpectMatchesTally(decoded, analyser.Tally());
}

TEST(SimStream, StatusFrameInsideTheStreamCarriesTheBattery) {
  TAnalyser analyser(Config(5000));
  std::string stream = analyser.Receive("G");
  stream += analyser.Advance(0.1);
  stream += analyser.Receive("B");
  stream += analyser.Advance(0.1);
  const TDecoded decoded = test::DecodeThreeByte(stream);
  ASSERT_EQ(decoded.StatusValues.size(), 1u);
  EXPECT_EQ(decoded.StatusValues[0], analyser.BatteryWord());
  EXPECT_GT(decoded.StatusValues[0], 426); // shown by the workstation as a voltage
  ExpectMatchesTally(decoded, analyser.Tally());
  EXPECT_EQ(analyser.Tally().StatusFrames, 1u);
}

TEST(SimStream, SameSeedSameBytes) {
  TAnalyser a(Config(3000, 42)), b(Config(3000, 42)), other(Config(3000, 43));
  const std::string first = Acquire(a, 0.5);
  EXPECT_EQ(first, Acquire(b, 0.5));
  EXPECT_NE(first, Acquire(other, 0.5));
}

TEST(SimStream, QuietAfterEventsKeepsAcquiringButSendsNothing) {
  TSimConfig config = Config(5000);
  config.QuietAfterEvents = 100;
  TAnalyser analyser(config);
  analyser.Receive("G");
  std::string stream;
  for (int i = 0; i < 50; ++i)
    stream += analyser.Advance(0.01);
  EXPECT_EQ(test::DecodeThreeByte(stream).Events, 100u);
  EXPECT_TRUE(analyser.Settings().Acquiring);
  EXPECT_EQ(analyser.Advance(1.0), "");
}

TEST(SimStream, BlockedLinkLosesPulsesWithoutTallyingThem) {
  TAnalyser analyser(Config(5000));
  analyser.Receive("G");
  EXPECT_EQ(analyser.Advance(0.5, false), "");
  EXPECT_EQ(analyser.Tally().EventsTotal, 0u);
}

// The channel of an energy: 661.657 keV lands near 2000 of 4096 with coarse 2, fine 127, 800 V,
// and moves with fine gain, HV, ADC size and offset as the formula says.
TEST(SimStream, ChannelFollowsGainHvAdcAndOffset) {
  const auto channelAfter = [](const std::string& commands, double hv) {
    TSimConfig config = Config(0);
    config.InitialHv = hv;
    TAnalyser analyser(config);
    analyser.Receive(commands);
    return analyser.ChannelOf(661.657);
  };
  const std::string zeroOffset("T\x02\x80\x00", 4); // threshold 20 mV, offset 0
  EXPECT_NEAR(channelAfter(zeroOffset, 800), 2000, 2);
  EXPECT_NEAR(channelAfter(zeroOffset + "M2", 800), 1000, 1);
  EXPECT_NEAR(channelAfter(zeroOffset + std::string{'F', 63}, 800), 1000, 1);
  EXPECT_NEAR(channelAfter(zeroOffset + "C1", 800), 2000 * 4 / 15.0, 1);
  EXPECT_NEAR(channelAfter(zeroOffset, 700), 2000 * std::pow(700 / 800.0, 7), 3);
  // Offset 250 shifts the ADC zero by 25 mV: 50 channels of 4096.
  EXPECT_NEAR(channelAfter(zeroOffset, 800) - channelAfter(std::string("T\x02\x81\xF4", 4), 800), 50, 1);
  // Coarse code 3 pushes the line beyond the last channel: not sent.
  EXPECT_LT(channelAfter(zeroOffset + "C3", 800), 0);
}

TEST(SimStream, PhotopeakSitsAtTheChannelOfItsLine) {
  TSimConfig config = Config(20000);
  config.Source.Detector = TDetectorKind::HPGe;
  TAnalyser analyser(config);
  const TDecoded decoded = test::DecodeThreeByte(Acquire(analyser, 1.0));
  int best = 0;
  uint64_t bestCount = 0;
  for (const auto& [channel, counts] : decoded.PerChannel)
    if (channel > 1000 && counts.first > bestCount)
      best = channel, bestCount = counts.first;
  EXPECT_NEAR(best, analyser.ChannelOf(661.657), 3);
  EXPECT_GT(bestCount, 200u);
}

TEST(SimStream, ThresholdCutsLowChannels) {
  TAnalyser analyser(Config(20000));
  analyser.Receive(std::string{'T', 0x19, 0x00, 0x00}); // 200 mV, offset 0
  const TDecoded decoded = test::DecodeThreeByte(Acquire(analyser, 0.3));
  ASSERT_GT(decoded.Events, 1000u);
  // 200 mV is channel 400; piled-up pulses may add up from below but never land lower.
  EXPECT_GE(decoded.PerChannel.begin()->first, 400);
}

TEST(SimStream, GainDriftMovesThePeakOverTime) {
  TSimConfig config = Config(0);
  config.DriftPpmPerSec = 100;
  TAnalyser analyser(config);
  const double before = analyser.ChannelOf(661.657);
  analyser.Advance(100); // 1 % after 100 s
  EXPECT_NEAR(analyser.ChannelOf(661.657) / before, 1.01, 1e-3);
}

} // namespace
} // namespace zelk::sim
