// The display update: pending counts into the spectrum, the dead-time factor and text, and the count
// rate history with its 20-second mean.
#include <gtest/gtest.h>

#include "acquisition/acquisition_update.h"
#include "acquisition/event_decoder.h"

namespace zelk::acquisition {
namespace {

TEST(AcquisitionUpdateTest, DeadTimeTextRoundsToThreeSignificantDigits) {
  const struct {
    bool correcting;
    std::int64_t pulses, events;
    const char* text;
  } cases[] = {
      {true, 450, 30, "Correcting for 93.30% dead time"},      {false, 450, 30, "Not Correcting for 93.30% dead time"},
      {true, 100000, 99877, "Correcting for 0.12% dead time"}, {true, 10, 10, "Correcting for 0.00% dead time"},
      {true, 0, 0, "Correcting for 0.00% dead time"}, // no pulses: never 0 / 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeadTimeText(c.correcting, c.pulses, c.events), c.text);
}

TEST(AcquisitionUpdateTest, PendingCountsMoveIntoTheSpectrumOnce) {
  core::TMcaSlot slot;
  slot.Index = 1;
  slot.Spectrum.ChannelCount = 1024;
  // Two events of 3 pulses at channel 10, one of 1 pulse at 20, one beyond the channel count.
  DecodeBytes(slot, std::string("\xFF\x30\x0A\xFF\x30\x0A\xFF\x10\x14\xFF\x1F\x00", 12), TEventFormat::ThreeByte);
  const TSlotUpdate update = UpdateSlot(slot, true);
  ASSERT_TRUE(update.HadCounts);
  EXPECT_EQ(slot.Spectrum.Counts[10], 6);
  EXPECT_EQ(slot.Spectrum.Counts[20], 1);
  EXPECT_EQ(slot.Spectrum.Counts[0xF00], 0) << "channels beyond the channel count are not shown";
  EXPECT_EQ(slot.StabCounts[10], 6);
  EXPECT_EQ(slot.LastUpdateCounts[10], 6);
  EXPECT_EQ(slot.Pending[10], 0);
  EXPECT_DOUBLE_EQ(update.DeadTimeFactor, 8.0 / 4.0);
  EXPECT_EQ(update.DeadTimeText, "Correcting for 50.00% dead time");
  EXPECT_TRUE(slot.Spectrum.DeadTimeCorrected);

  const TSlotUpdate again = UpdateSlot(slot, true);
  EXPECT_FALSE(again.HadCounts) << "an update without new counts changes nothing";
  EXPECT_EQ(slot.Spectrum.Counts[10], 6);
  EXPECT_EQ(slot.LastUpdateCounts[10], 0) << "an update without counts is an update of zeros, not the last one again";
}

TEST(AcquisitionUpdateTest, CountsDecodedByAnEarlierPassGiveTheirDeadTime) {
  // The first pass came too soon for an update; the second brought nothing new.
  core::TMcaSlot slot;
  DecodeBytes(slot, std::string("\xFF\x40\x05\xFF\x40\x05", 6), TEventFormat::ThreeByte);
  DecodeBytes(slot, {}, TEventFormat::ThreeByte);
  const TSlotUpdate update = UpdateSlot(slot, true);
  EXPECT_EQ(update.DeadTimeText, "Correcting for 75.00% dead time");
  EXPECT_DOUBLE_EQ(update.DeadTimeFactor, 4.0);
}

TEST(AcquisitionUpdateTest, CountRateIsTheMeanOfTheTwentyNewestUpdates) {
  std::array<core::TMcaSlot, core::kSlotCount> slots;
  for (int second = 0; second < 25; ++second) {
    slots[0].WeightThisUpdate = 100; // 100 counts per second = 6000 cpm
    UpdateCountRates(slots, 1.0, false);
    if (second == 4) {
      EXPECT_DOUBLE_EQ(slots[0].CountRateCpm, 5 * 6000 / 20.0) << "empty entries count as 0";
    }
  }
  EXPECT_DOUBLE_EQ(slots[0].CountRateCpm, 6000);
  EXPECT_EQ(slots[0].WeightThisUpdate, 0);
  slots[1].WeightThisUpdate = 7;
  UpdateCountRates(slots, 0.0, false);
  EXPECT_EQ(slots[1].RateHistory[0], 0) << "no time passed: no rate";
  EXPECT_EQ(RateText(slots[0].CountRateCpm), "5,700 cpm");
  EXPECT_EQ(CountsText(123456789), "123,456,789 cnts");
}

} // namespace
} // namespace zelk::acquisition
