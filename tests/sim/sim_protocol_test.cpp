// The simulated analyser's command interpreter, driven without a pseudo-terminal.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim_analyser.h"

namespace zelk::sim {
namespace {

// Turns each value into one char, so byte parameters such as 0x80 or 0x00 can be written as
// numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s += static_cast<char>(v);
  return s;
}

// Serial 201234 is what the "@" case expects back, and the fixed seed makes every run draw the
// same events.
TSimConfig Config() {
  TSimConfig config;
  config.Serial = "201234";
  config.Seed = 5;
  return config;
}

// One command case: the bytes sent, the exact reply expected, and an optional settings check; with
// a null Check only the reply and the received log are compared.
struct TCommandCase {
  const char* Name;
  std::string Sent;
  std::string Reply;
  std::function<void(const TSimSettings&)> Check;
};

TEST(SimProtocol, CommandsGiveTheirRepliesAndSettings) {
  const std::vector<TCommandCase> cases = {
      {"identify", "U", "ZELK2", nullptr},
      {"serial", "@", "201234", nullptr},
      {"serial written then read", "#212345@", "212345", nullptr},
      {"firmware", "f", "1.08", nullptr},
      {"polarity as sent together with the unit query", "%2", Bytes({'+', 0x07, 0xD0}), nullptr},
      {"polarity written", "-%", "-", [](const TSimSettings& s) { EXPECT_EQ(s.Polarity, '-'); }},
      {"HV unit written then read", Bytes({'1', 0x05, 0xDC, '2'}), Bytes({0x05, 0xDC}),
       [](const TSimSettings& s) { EXPECT_EQ(s.HvUnit, 1500); }},
      {"battery word outside acquisition", "B", Bytes({0x02, 0xCD}), nullptr}, // 8.4 V -> 717
      {"HV 1000 V", Bytes({'V', 0x80, 0x00}), "",
       [](const TSimSettings& s) {
         // 0x8000 is the middle of the word's range, so the target is half of 2000 V; the 0.1 V
         // margin allows for the word's rounding.
         EXPECT_EQ(s.HvWord, 0x8000);
         EXPECT_NEAR(s.HvTarget, 1000.0, 0.1);
       }},
      {"HV 2000 V", Bytes({'V', 0xFF, 0xFC}), "", [](const TSimSettings& s) { EXPECT_NEAR(s.HvTarget, 2000, 1e-9); }},
      {"threshold 30 mV, offset 60", Bytes({'T', 0x03, 0xC0, 0x78}), "",
       [](const TSimSettings& s) {
         // The parameter bytes 03 C0 78 split into two 12-bit fields, 0x03C = 60 and 0x078 = 120,
         // twice the 30 and 60 in the case name.
         EXPECT_EQ(s.ThresholdX, 60);
         EXPECT_EQ(s.OffsetY, 120);
       }},
      {"threshold 150 mV, offset 250", Bytes({'T', 0x12, 0xC1, 0xF4}), "",
       [](const TSimSettings& s) {
         // Same split: 12 C1 F4 gives 0x12C = 300 and 0x1F4 = 500.
         EXPECT_EQ(s.ThresholdX, 300);
         EXPECT_EQ(s.OffsetY, 500);
       }},
      {"coarse gain 5", "C5", "", [](const TSimSettings& s) { EXPECT_EQ(s.CoarseCode, 5); }},
      {"coarse gain code out of range is ignored", "C9", "", [](const TSimSettings& s) { EXPECT_EQ(s.CoarseCode, 2); }},
      {"fine gain 200", Bytes({'F', 0xC8}), "", [](const TSimSettings& s) { EXPECT_EQ(s.FinePosition, 200); }},
      {"input and shaping", "I4S8", "",
       [](const TSimSettings& s) {
         EXPECT_EQ(s.InputCode, 4);
         EXPECT_EQ(s.ShapingCode, 8);
       }},
      {"ADC 256 channels and correction bits", "M5X1", "",
       [](const TSimSettings& s) {
         EXPECT_EQ(s.AdcChannels, 256);
         EXPECT_EQ(s.CorrectionBits, 1);
       }},
      {"two-byte format on", "(K", "", [](const TSimSettings& s) { EXPECT_TRUE(s.TwoByte); }},
      {"two-byte format off again", "Kk)", "", [](const TSimSettings& s) { EXPECT_FALSE(s.TwoByte); }},
      {"alarm outputs", "ZW", "",
       [](const TSimSettings& s) {
         EXPECT_TRUE(s.Alarm0);
         EXPECT_TRUE(s.Alarm1);
       }},
      {"alarm outputs off", "ZWzw", "",
       [](const TSimSettings& s) {
         EXPECT_FALSE(s.Alarm0);
         EXPECT_FALSE(s.Alarm1);
       }},
      {"baud switches", "H", "", [](const TSimSettings& s) { EXPECT_EQ(s.Baud, 256000); }},
      {"start then stop", "GR", "", [](const TSimSettings& s) { EXPECT_FALSE(s.Acquiring); }},
      {"start", "G", "", [](const TSimSettings& s) { EXPECT_TRUE(s.Acquiring); }},
      {"close-time and service bytes take no parameters", "NpdvU", "ZELK2", nullptr},
      // A parameter byte equal to a command letter is a parameter, not a command.
      {"parameter bytes are not commands", Bytes({'F', 'U', 'U'}), "ZELK2",
       [](const TSimSettings& s) { EXPECT_EQ(s.FinePosition, 'U'); }},
  };
  // Each case runs twice on a fresh analyser, so no setting carries over between cases or between
  // the whole and the split run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Whole and byte by byte: a command split across reads must give the same result.
    for (bool split : {false, true}) {
      TAnalyser analyser(Config());
      std::string reply;
      if (split)
        for (char b : c.Sent)
          reply += analyser.Receive(std::string(1, b));
      else
        reply = analyser.Receive(c.Sent);
      // A split send concatenates the replies of each byte, so a reply may come in pieces but must
      // add up to the same bytes.
      EXPECT_EQ(reply, c.Reply) << "split=" << split;
      if (c.Check)
        c.Check(analyser.Settings());
      // Received() logs every byte sent, parameters included, in order, however the bytes were
      // split.
      EXPECT_EQ(analyser.Received(), c.Sent);
    }
  }
}

// WrongId, when set, is what 'U' answers instead of ZELK2.
TEST(SimProtocol, WrongIdentityIsAnsweredWhenAsked) {
  TSimConfig config = Config();
  config.WrongId = "ZELK1";
  TAnalyser analyser(config);
  EXPECT_EQ(analyser.Receive("U"), "ZELK1");
}

// At 100 V/s from 0 V, 5 s reach 500 V, and 20 more seconds would reach 2500 V, so the second
// check shows the ramp stops at the target instead of passing it.
TEST(SimProtocol, HvRampsTowardsTheSetPointAndReportsItsWord) {
  TSimConfig config = Config();
  config.InitialHv = 0;
  config.HvRampVoltsPerSec = 100;
  TAnalyser analyser(config);
  analyser.Receive(Bytes({'V', 0x80, 0x00})); // 1000 V
  analyser.Advance(5.0);                      // halfway
  EXPECT_NEAR(analyser.Settings().HvActual, 500, 1e-6);
  // 500 V of 2000: code round(4095.75) = 4096, word 0x4000.
  EXPECT_EQ(analyser.Receive("t"), Bytes({0x40, 0x00}));
  analyser.Advance(20.0);
  EXPECT_NEAR(analyser.Settings().HvActual, analyser.Settings().HvTarget, 1e-9);
  // At the target the read-back word is 0x8000 again, the same word that set it.
  EXPECT_EQ(analyser.Receive("t"), Bytes({0x80, 0x00}));
}

TEST(SimProtocol, BatteryDrainsSlowly) {
  TAnalyser analyser(Config());
  // Read before any time has passed, so this is the fresh value.
  const int fresh = analyser.BatteryWord();
  analyser.Advance(3600);
  EXPECT_EQ(fresh, 717);                        // 8.4 V
  EXPECT_EQ(analyser.BatteryWord(), fresh - 9); // 0.1 V an hour: 8.3 V
}

TEST(SimProtocol, StateTextCarriesSettingsAlarmsAndReceivedBytes) {
  TAnalyser analyser(Config());
  analyser.Receive(Bytes({'T', 0x03, 0xC0, 0x78}));
  analyser.Receive("ZG");
  const std::string state = analyser.StateText();
  // The received bytes are T 03 C0 78 Z G in hex, six over both Receive calls; Z switches on
  // alarm0 only, so alarm1 stays 0.
  for (const char* line : {"threshold_mv=30.0\n", "offset=60.0\n", "alarm0=1\n", "alarm1=0\n", "acquiring=1\n",
                           "serial=201234\n", "received=5403c0785a47\n", "received_count=6\n"})
    EXPECT_NE(state.find(line), std::string::npos) << line << " in\n" << state;
}

TEST(SimProtocol, SpectrumFrameHoldsTheEventsSentUntilCleared) {
  TAnalyser analyser(Config());
  analyser.Receive("G");
  analyser.Advance(1.0);
  analyser.Receive("R");
  // R stops counting before Q, yet the frame still holds the counts: stopping keeps them, and only
  // Y clears them.
  const std::string frame = analyser.Receive("Q");
  // 12316 bytes: 4 for "SPEC", 3 per channel for 4096 channels (12288), then the fields read below
  // up to byte 12315.
  ASSERT_EQ(frame.size(), 12316u);
  EXPECT_EQ(frame.substr(0, 4), "SPEC");
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(frame[i])); };
  uint64_t total = 0;
  for (size_t c = 0; c < 4096; ++c) {
    // Each count is three bytes, least significant first.
    const uint32_t count = byte(4 + 3 * c) | byte(5 + 3 * c) << 8 | byte(6 + 3 * c) << 16;
    ASSERT_EQ(count, analyser.Tally().Events[c]) << "channel " << c;
    total += count;
  }
  EXPECT_GT(total, 0u);
  // The 32-bit acquisition time in ms, little-endian: exactly 1000 after one second of counting.
  const uint32_t ms = byte(12292) | byte(12293) << 8 | byte(12294) << 16 | byte(12295) << 24;
  EXPECT_EQ(ms, 1000u);
  // 800 V is the starting HV, since Config() sets none.
  const uint32_t hv = byte(12312) | byte(12313) << 8;
  EXPECT_EQ(hv, 800u);

  // Y clears the spectrum and time, then Q reads the frame, all in one call.
  const std::string cleared = analyser.Receive("YQ");
  ASSERT_EQ(cleared.size(), 12316u);
  // Every byte from 4 through 12311 must be zero.
  EXPECT_EQ(cleared.find_first_not_of('\0', 4), 12312u); // only the measured HV remains
}

} // namespace
} // namespace zelk::sim
