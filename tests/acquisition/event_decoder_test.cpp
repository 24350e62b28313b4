// Event stream decoding: both frame formats from a table of byte streams, resynchronisation and error
// counting, status frames, weights under the dead-time cap, and the carry-over of a partial frame:
// every stream split at every position across two reads gives the same events as one read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "acquisition/event_decoder.h"

namespace zelk::acquisition {
namespace {

// One expected event: its channel and the pulses it reports.
struct Event {
  int channel;
  int pulses;
};

struct Case {
  const char* name;
  TEventFormat format;
  std::vector<unsigned char> bytes;
  std::vector<Event> events;
  std::int64_t errors;
  std::string carried;
  int batteryRaw; // the status word received; -1: no status frame
};

// Turns a byte list into the string the decoder reads, keeping bytes such as 0x00 and 0xFF.
std::string Bytes(const std::vector<unsigned char>& b) {
  return std::string(b.begin(), b.end());
}

// Each case gives a stream with its expected events, error count, bytes carried to the next read
// and status word; both tests below walk the same table.
const std::vector<Case>& Cases() {
  constexpr auto k3 = TEventFormat::ThreeByte;
  constexpr auto k2 = TEventFormat::TwoByte;
  static const std::vector<Case> cases = {
      {"two three-byte events", k3, {0xFF, 0x13, 0x39, 0xFF, 0x12, 0x34}, {{0x339, 1}, {0x234, 1}}, 0, "", -1},
      {"status frame above the display limit", k3, {0xFF, 0x01, 0xF4}, {}, 0, "", 500},
      {"status frame below the display limit", k3, {0xFF, 0x01, 0x90}, {}, 0, "", 400},
      {"leading byte skipped, next start carried",
       k3,
       {0x13, 0xFF, 0x13, 0x39, 0xFF},
       {{0x339, 1}},
       0,
       std::string("\xFF", 1),
       -1},
      {"largest pulse count and channel",
       k3,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x00},
       {{0xFFF, 15}, {0x000, 15}},
       0,
       "",
       -1},
      {"event without pulses", k3, {0xFF, 0x0C, 0x10}, {{0xC10, 0}}, 0, "", -1},
      {"two-byte event", k2, {0xA5, 0x12}, {{658, 2}}, 0, "", -1},
      {"three two-byte pairs and one byte carried",
       k2,
       {0xA5, 0x12, 0x80, 0x01, 0xFF, 0x7F, 0x9F},
       {{658, 2}, {1, 1}, {4095, 4}},
       0,
       std::string("\x9F", 1),
       -1},
      {"two-byte pair straddling frames skipped", k2, {0x12, 0x85, 0x0A}, {{650, 1}}, 0, "", -1},
  };
  return cases;
}

struct Outcome {
  std::vector<std::int64_t> pending;
  std::int64_t events, pulses, weighted, errors;
  int batteryRaw;
  double batteryVolts;
  std::string carried;
};

// A fresh slot starts with BatteryRaw -1, so cases without a status frame expect -1. The prefix
// and the rest are decoded in turn, so split == size means one full read followed by an empty one;
// the status word compared is BatteryCandidate and the carry-over is RxBuffer.
Outcome DecodeInTwoReads(const Case& c, std::size_t split, int cap = 15) {
  core::TMcaSlot slot;
  slot.Settings.DeadTimeCap = cap;
  slot.BatteryRaw = -1;
  const std::string all = Bytes(c.bytes);
  DecodeBytes(slot, std::string_view(all).substr(0, split), c.format);
  DecodeBytes(slot, std::string_view(all).substr(split), c.format);
  return {std::vector<std::int64_t>(slot.Pending.begin(), slot.Pending.end()),
          slot.EventsTotal,
          slot.PulsesTotal,
          slot.WeightedTotal,
          slot.ErrorCount,
          slot.BatteryCandidate,
          slot.BatteryVolts,
          slot.RxBuffer};
}

TEST(EventDecoderTest, StreamsDecodeToTheirEventsStatusAndCarryOver) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome got = DecodeInTwoReads(c, c.bytes.size());
    // Each event adds min(pulses, 15) at its channel, the weight under the default cap of 15,
    // while the pulse total is summed uncapped.
    std::vector<std::int64_t> expected(core::kMaxChannels, 0);
    std::int64_t pulses = 0;
    for (const Event& e : c.events) {
      expected[e.channel] += std::min(e.pulses, 15);
      pulses += e.pulses;
    }
    EXPECT_EQ(got.pending, expected);
    EXPECT_EQ(got.events, static_cast<std::int64_t>(c.events.size()));
    EXPECT_EQ(got.pulses, pulses);
    EXPECT_EQ(got.errors, c.errors);
    EXPECT_EQ(got.carried, c.carried);
    EXPECT_EQ(got.batteryRaw, c.batteryRaw);
  }
}

// Splits run from 0 to the full size inclusive, so both the all-in-the-second-read and
// all-in-the-first-read cases are covered.
TEST(EventDecoderTest, EverySplitAcrossTwoReadsGivesTheEventsOfOneRead) {
  for (const Case& c : Cases()) {
    const Outcome whole = DecodeInTwoReads(c, c.bytes.size());
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
      const Outcome parts = DecodeInTwoReads(c, split);
      EXPECT_EQ(parts.pending, whole.pending);
      EXPECT_EQ(parts.events, whole.events);
      EXPECT_EQ(parts.pulses, whole.pulses);
      EXPECT_EQ(parts.batteryRaw, whole.batteryRaw);
      EXPECT_EQ(parts.carried, whole.carried);
    }
  }
}

TEST(EventDecoderTest, BytesOutOfFrameAreSkippedAndCountedAfterTheFirstTwo) {
  // A frame followed by a byte that is not a frame start is not trusted; the bytes are skipped one by
  // one until a start byte lines up again.
  const std::string stream("\xFF\x13\x39\xAA\xFF\x12\x34", 7);
  core::TMcaSlot slot;
  const TDecodePass pass = DecodeBytes(slot, stream, TEventFormat::ThreeByte);
  // Only the frame after 0xAA counts; the frame before it is dropped, and the test expects 2
  // errors in both the pass and the slot total.
  EXPECT_EQ(pass.Events, 1);
  EXPECT_EQ(slot.Pending[0x234], 1);
  EXPECT_EQ(slot.Pending[0x339], 0);
  EXPECT_EQ(pass.Errors, 2);
  EXPECT_EQ(slot.ErrorCount, 2);
}

// One slot is reused, so each case depends on the status frames before it: 556 agrees with 555
// within 2 units and gives 556 / 1024 * 12 = 6.515625 V.
TEST(EventDecoderTest, BatteryReadingNeedsTwoAgreeingStatusFramesAndTheLimit) {
  core::TMcaSlot slot;
  const auto status = [](int word) {
    return std::string{'\xFF', static_cast<char>(word >> 8), static_cast<char>(word & 0xFF)};
  };
  struct StatusCase {
    int word;
    bool shown, unconfirmed;
    int raw;
    double volts;
    const char* what;
  } statusCases[] = {
      {500, false, true, 0, 0.0, "a first frame alone is not trusted"},
      {555, false, true, 0, 0.0, "a frame that disagrees (a stray one) is not either"},
      {556, true, false, 556, 6.515625, "two frames within 2 units give the reading"},
      {400, false, true, 556, 6.515625, "a drop to another value waits for its confirmation"},
      {401, false, false, 401, 6.515625, "a confirmed low reading keeps the last voltage shown"},
  };
  for (const auto& c : statusCases) {
    SCOPED_TRACE(c.what);
    const TDecodePass pass = DecodeBytes(slot, status(c.word), TEventFormat::ThreeByte);
    EXPECT_EQ(pass.StatusFrames, 1);
    EXPECT_EQ(pass.BatteryShown, c.shown);
    EXPECT_EQ(pass.StatusUnconfirmed, c.unconfirmed);
    EXPECT_EQ(slot.BatteryRaw, c.raw);
    EXPECT_DOUBLE_EQ(slot.BatteryVolts, c.volts);
  }
}

TEST(EventDecoderTest, WeightsFollowTheDeadTimeCap) {
  // Fifteen pulses per event: weight 15 with correction, 1 without; the average dead time is the same.
  std::string stream;
  for (int i = 0; i < 30; ++i)
    stream += std::string("\xFF\xF1\x00", 3);
  for (const int cap : {15, 1}) {
    SCOPED_TRACE(cap);
    core::TMcaSlot slot;
    slot.Settings.DeadTimeCap = cap;
    DecodeBytes(slot, stream, TEventFormat::ThreeByte);
    // Thirty events of 15 pulses weigh 30 * 15 = 450 with cap 15 and 30 with cap 1; pulses stay
    // 450, so the average dead time is 1 - 30 / 450 = 93.33% either way.
    EXPECT_EQ(slot.Pending[0x100], 30 * cap);
    EXPECT_EQ(slot.WeightedTotal, 30 * cap);
    EXPECT_EQ(slot.WeightThisUpdate, 30 * cap);
    EXPECT_EQ(slot.EventsTotal, 30);
    EXPECT_EQ(slot.PulsesTotal, 450);
    EXPECT_NEAR(core::AverageDeadTimePct(slot), 93.333, 0.001);
  }
}

// List mode records each event's channel in order, and the file holds one decimal channel per
// line: 0x339 is 825 and 0xC10 is 3088.
TEST(EventDecoderTest, ListModeRecordsTheChannelOfEveryEvent) {
  core::TMcaSlot slot;
  TListModeChannels channels;
  DecodeBytes(slot, std::string("\xFF\x13\x39\xFF\x0C\x10", 6), TEventFormat::ThreeByte, &channels);
  EXPECT_EQ(channels, (TListModeChannels{0x339, 0xC10}));
  const auto path = std::filesystem::temp_directory_path() / ("list_mode_" + std::to_string(::getpid()) + ".txt");
  ASSERT_TRUE(WriteListModeFile(channels, path));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "825\n3088\n");
  std::filesystem::remove(path);
}

} // namespace
} // namespace zelk::acquisition
