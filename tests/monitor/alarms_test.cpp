// The rate and delta alarms: rates over the response time weighted by each update's length, gross and
// delta alarms with their log lines, acknowledging and clearing, and the output switches they ask for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/alarms.h"

namespace zelk::monitor {
namespace {

using Switch = std::pair<int, bool>;

std::vector<Switch> Sent(const TOutputSwitches& switches) {
  std::vector<Switch> sent;
  for (const auto& s : switches.View())
    sent.emplace_back(s.Output, s.On);
  return sent;
}

// One alarm state fed update by update; every alarm watches "Overall" unless a test says otherwise.
struct AlarmRig {
  std::unique_ptr<TAlarmState> state = NewAlarmState();
  TAlarmSettings settings;
  TAlarmRois rois{};
  TAlarmInput input;
  std::array<double, core::kMaxChannels> counts{};

  AlarmRig() {
    settings.MasterEnable = true;
    input.Rois = &rois;
    input.Now = [] { return std::string("12:00"); };
  }
  // An update of `total` counts (in channel `channel`) lasting `seconds`.
  TAlarmOutcome Update(double total, double seconds = 1, int channel = 100) {
    counts.fill(0);
    counts[static_cast<std::size_t>(channel)] = total;
    PushUpdate(*state, counts, seconds);
    return EvaluateAlarms(*state, settings, input);
  }
  double Rate(int row = 1) const { return RoiRate(*state, rois[static_cast<std::size_t>(row - 1)], input.ChannelCount); }
  const std::vector<std::string>& Log() const { return state->Log; }
};

TEST(AlarmRatesTest, RatesBuildUpOverTheResponseTimeWeightedByEachUpdatesLength) {
  struct Case {
    int responseUpdates;
    std::vector<std::pair<double, double>> updates; // counts, seconds
    std::vector<double> rates;                      // cpm after each update
  };
  const Case cases[] = {
      {4, {{100, 1}, {100, 1}, {100, 1}, {100, 1}, {100, 1}}, {1500, 3000, 4500, 6000, 6000}},
      {2, {{100, 1}, {100, 1}, {100, 1}}, {3000, 6000, 6000}},
      {8, {{100, 1}, {100, 1}, {100, 1}, {100, 1}, {100, 1}, {100, 1}, {100, 1}, {100, 1}, {100, 1}},
       {750, 1500, 2250, 3000, 3750, 4500, 5250, 6000, 6000}},
      // A late update of two seconds brings twice the counts: the rate stays where it was.
      {4, {{100, 1}, {100, 1}, {100, 1}, {100, 1}, {200, 2}, {100, 1}, {100, 1}}, {1500, 3000, 4500, 6000, 6000, 6000, 6000}},
      // An update without counts is one of zeros: the rate falls away.
      {2, {{100, 1}, {100, 1}, {0, 1}, {0, 1}}, {3000, 6000, 3000, 0}},
  };
  for (const auto& c : cases) {
    AlarmRig rig;
    rig.settings.ResponseUpdates = c.responseUpdates;
    for (std::size_t i = 0; i < c.updates.size(); ++i) {
      rig.Update(c.updates[i].first, c.updates[i].second);
      EXPECT_DOUBLE_EQ(rig.Rate(), c.rates[i]) << c.responseUpdates << " updates, after update " << i + 1;
    }
  }
}

TEST(AlarmRatesTest, TheWindowFollowingEachUpdateAgreesWithSummingTheHistoryAfresh) {
  // Varying counts in every channel, the response time and the channel count changed now and then, an update
  // skipped by the evaluation: every ROI rate equals the direct sum over the history.
  AlarmRig rig;
  rig.rois[1] = {true, false, 100, 900, "Mid"};
  unsigned seed = 12345;
  const int responses[] = {4, 8, 2, 8};
  for (int update = 0; update < 60; ++update) {
    rig.settings.ResponseUpdates = responses[(update / 13) % 4];
    rig.input.ChannelCount = update < 40 ? 4096 : 1024;
    for (auto& c : rig.counts) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<double>((seed >> 16) % 7);
    }
    PushUpdate(*rig.state, rig.counts, 1 + (update % 3) * 0.5);
    if (update % 17 == 5)
      continue; // pushed twice before the next evaluation
    EvaluateAlarms(*rig.state, rig.settings, rig.input);
    const int n = rig.settings.ResponseUpdates;
    ASSERT_DOUBLE_EQ(rig.Rate(2), HistoryRate(*rig.state, n, 100, 900)) << "update " << update;
    ASSERT_DOUBLE_EQ(rig.Rate(1), HistoryRate(*rig.state, n, 0, rig.input.ChannelCount - 1)) << "update " << update;
  }
}

TEST(AlarmRatesTest, AnRoiSumsItsChannelsFromStartToEndInclusive) {
  AlarmRig rig;
  rig.settings.ResponseUpdates = 2;
  rig.rois[0] = {true, false, 10, 12, "Cs"};
  rig.counts.fill(0);
  rig.counts[9] = 1000; // just outside
  rig.counts[10] = 1;
  rig.counts[12] = 2;
  rig.counts[13] = 1000; // just outside
  PushUpdate(*rig.state, rig.counts, 1);
  PushUpdate(*rig.state, rig.counts, 1);
  EvaluateAlarms(*rig.state, rig.settings, rig.input);
  EXPECT_DOUBLE_EQ(rig.Rate(1), (1 + 2) * 2 * 30.0);
  EXPECT_DOUBLE_EQ(rig.state->ChannelRate[12], 2 * 2 * 30.0);
  // Channels beyond the spectrum's channel count are not read.
  rig.rois[0] = {true, false, 4000, 5000, "Far"};
  rig.input.ChannelCount = 1024;
  EXPECT_DOUBLE_EQ(rig.Rate(1), 0);
}

TEST(GrossAlarmTest, RaisedAboveTheThresholdAndEndedAtIt) {
  AlarmRig rig;
  rig.settings.GrossCpm[0] = 6000;
  rig.settings.OutputInUse[0] = true; // gross 1 drives output 0
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(rig.Update(100).Switches.Count, 0) << "6000 cpm is not above 6000";
  EXPECT_FALSE(rig.state->GrossActive[0]);
  EXPECT_TRUE(rig.Log().empty());

  const auto raised = rig.Update(120);
  EXPECT_DOUBLE_EQ(rig.Rate(), 6300);
  EXPECT_EQ(rig.Log(), std::vector<std::string>{"Rate Alarm: Overall exceeded 6000 cpm at 12:00"});
  EXPECT_EQ(Sent(raised.Switches), (std::vector<Switch>{{0, true}}));
  EXPECT_TRUE(raised.ShowWindow);
  EXPECT_TRUE(raised.Beep);

  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rig.Update(100).Switches.Count, 0) << "still above while the 120 is in the window";
  const auto ended = rig.Update(100);
  EXPECT_DOUBLE_EQ(rig.Rate(), 6000);
  EXPECT_EQ(rig.Log().back(), "Rate Alarm Ended: Overall dropped below 6000 cpm at 12:00");
  EXPECT_EQ(Sent(ended.Switches), (std::vector<Switch>{{0, false}}));
  EXPECT_FALSE(ended.ShowWindow);
  EXPECT_FALSE(ended.Beep);
}

TEST(GrossAlarmTest, VisualOnlyOrSilencedDoesNotBeep) {
  AlarmRig rig;
  rig.settings.GrossCpm[0] = 100;
  rig.settings.AlarmBoth = false;
  EXPECT_FALSE(rig.Update(100).Beep);
  rig.settings.AlarmBoth = true;
  rig.input.Silenced = true;
  const auto outcome = rig.Update(100);
  EXPECT_FALSE(outcome.Beep);
  EXPECT_TRUE(outcome.ShowWindow);
}

TEST(DeltaAlarmTest, AStepInTheRoiRateRaisesItOnceWithBothRates) {
  // Updates of 1.5 s, "2 sec": 25 counts per update are 1000 cpm, a step to 325 counts 7000 cpm.
  AlarmRig rig;
  rig.settings.GrossEnable[0] = false;
  rig.settings.ResponseUpdates = 2;
  rig.settings.DeltaSec[0] = 5;
  rig.settings.OutputInUse[1] = true;
  rig.settings.OutputRow[1] = 6; // delta 1 drives output 1
  for (int i = 0; i < 9; ++i)
    rig.Update(25, 1.5);
  EXPECT_EQ(rig.state->DeltaHistory[0][0], 1000);
  EXPECT_TRUE(rig.Log().empty());
  const auto raised = rig.Update(325, 1.5);
  EXPECT_EQ(rig.state->DeltaHistory[0][0], 7000);
  EXPECT_EQ(rig.Log(), (std::vector<std::string>{"Delta Alarm: Overall increased 5000 cpm in 5 sec at 12:00",
                                                 "   from 1000 cpm to 7000 cpm"}));
  EXPECT_EQ(Sent(raised.Switches), (std::vector<Switch>{{1, true}}));
  for (int i = 0; i < 5; ++i) {
    rig.Update(i < 2 ? 325 : 25, 1.5);
    EXPECT_TRUE(rig.state->DeltaActive[0]) << "a delta alarm has no end of its own";
  }
  EXPECT_EQ(rig.Log().size(), 2u) << "nothing more while it stays active";
}

TEST(DeltaAlarmTest, FromCountsTheIncreaseIsTakenNUpdatesBack) {
  AlarmRig rig;
  rig.settings.GrossEnable[0] = false;
  rig.settings.ResponseUpdates = 2;
  rig.settings.DeltaSec[0] = 2;
  for (int i = 0; i < 9; ++i)
    rig.Update(20);
  rig.Update(140); // 4800 - 1200 = 3600: not above 5000
  EXPECT_FALSE(rig.state->DeltaActive[0]);
  rig.Update(140); // 8400 - 1200
  EXPECT_TRUE(rig.state->DeltaActive[0]);
  EXPECT_EQ(rig.Log().back(), "   from 1200 cpm to 8400 cpm");
}

TEST(DeltaAlarmTest, RatesAreRoundedHalfToEven) {
  // "8 sec": one update of c counts is c x 7.5 cpm.
  const struct {
    double counts;
    long long stored;
  } cases[] = {{135, 1012}, {137, 1028}, {1, 8}, {3, 22}};
  for (const auto& c : cases) {
    AlarmRig rig;
    rig.settings.ResponseUpdates = 8;
    rig.Update(c.counts);
    EXPECT_EQ(rig.state->DeltaHistory[0][0], c.stored) << c.counts * 7.5;
  }
}

TEST(DeltaAlarmTest, NothingForEightEvaluationsAfterAThresholdEditOrSwitchingOn) {
  for (const bool edit : {true, false}) {
    AlarmRig rig;
    rig.settings.GrossEnable[0] = false;
    rig.settings.ResponseUpdates = 2;
    rig.settings.DeltaSec[0] = 2;
    for (int i = 0; i < 12; ++i)
      rig.Update(20);
    if (edit)
      RestartDeltaWarmUp(*rig.state);
    else {
      SetAlarmEnabled(*rig.state, rig.settings, 6, false);
      SetAlarmEnabled(*rig.state, rig.settings, 6, true);
    }
    // A steady climb: every update rises far more than 5000 cpm over two updates.
    for (int i = 1; i <= 8; ++i) {
      rig.Update(20 + 200.0 * i);
      EXPECT_FALSE(rig.state->DeltaActive[0]) << "evaluation " << i << " after the " << (edit ? "edit" : "switch");
    }
    rig.Update(20 + 200.0 * 9);
    EXPECT_TRUE(rig.state->DeltaActive[0]);
  }
}

TEST(AlarmOutputTest, AcknowledgeClearAndSwitchingAlarmsOffSendWhatIsAttached) {
  AlarmRig rig;
  rig.settings.GrossCpm = {6000, 6000, 6000, 6000, 6000};
  rig.settings.GrossEnable = {true, false, true, false, false};
  rig.settings.ResponseUpdates = 2;
  rig.settings.DeltaSec[0] = 2;
  rig.settings.OutputInUse = {true, true};
  rig.settings.OutputRow = {1, 6};
  for (int i = 0; i < 9; ++i)
    rig.Update(20);
  rig.Update(140);
  const auto raised = rig.Update(140); // 8400 cpm: gross 1 and 3 and delta 1
  EXPECT_EQ(Sent(raised.Switches), (std::vector<Switch>{{0, true}, {1, true}}));
  ASSERT_TRUE(rig.state->GrossActive[0] && rig.state->GrossActive[2] && rig.state->DeltaActive[0]);

  EXPECT_EQ(Sent(AcknowledgeAlarms(*rig.state, rig.settings, "12:01")),
            (std::vector<Switch>{{0, false}, {0, true}, {1, false}}));
  EXPECT_EQ(rig.Log().back(), "Alarms acknowledged at 12:01");
  EXPECT_FALSE(rig.state->DeltaActive[0]);
  EXPECT_TRUE(rig.state->GrossActive[0]) << "acknowledging keeps the gross alarms";

  EXPECT_EQ(SetAlarmEnabled(*rig.state, rig.settings, 3, false).Count, 0) << "gross 3 drives no output";
  EXPECT_FALSE(rig.state->GrossActive[2]);
  EXPECT_TRUE(rig.state->GrossActive[0]) << "only gross 3 is touched";

  const auto cleared = ClearAlarms(*rig.state, rig.settings);
  EXPECT_EQ(Sent(cleared), (std::vector<Switch>{{0, false}, {1, false}})) << "no output stays on behind a calm window";
  EXPECT_TRUE(rig.Log().empty());
  EXPECT_FALSE(rig.state->AnyActive);
}

TEST(AlarmOutputTest, SwitchingOffOrReattachingFollowsTheAlarm) {
  AlarmRig rig;
  rig.settings.GrossCpm[0] = 100;
  rig.settings.OutputInUse = {true, true};
  rig.settings.OutputRow = {1, 6};
  rig.Update(1000);
  ASSERT_TRUE(rig.state->GrossActive[0]);
  // Output 1 moved to the active gross 1: off, then on again.
  EXPECT_EQ(Sent(SetOutputRow(*rig.state, rig.settings, 1, 1)), (std::vector<Switch>{{1, false}, {1, true}}));
  // Its use box off: off only.
  EXPECT_EQ(Sent(SetOutputInUse(*rig.state, rig.settings, 1, false)), (std::vector<Switch>{{1, false}}));
  // Gross 1 off: its attached outputs off.
  EXPECT_EQ(Sent(SetAlarmEnabled(*rig.state, rig.settings, 1, false)), (std::vector<Switch>{{0, false}, {1, false}}));
  // A disabled delta alarm attached to an output in use keeps it off at every run.
  rig.settings.OutputInUse[1] = true;
  rig.settings.OutputRow[1] = 6;
  rig.settings.DeltaEnable[0] = false;
  EXPECT_EQ(Sent(rig.Update(0).Switches), (std::vector<Switch>{{1, false}}));
}

TEST(AlarmRoiTest, AnUnusableRoiSkipsOnlyItsAlarmAndIsLoggedOnce) {
  AlarmRig rig;
  rig.settings.GrossEnable = {true, true, false, false, false};
  rig.settings.GrossCpm = {100, 100, 100, 100, 100};
  rig.rois[0] = {false, false, 0, 0, "Gone"};
  for (int i = 0; i < 3; ++i)
    rig.Update(1000);
  EXPECT_FALSE(rig.state->GrossActive[0]);
  EXPECT_TRUE(rig.state->GrossActive[1]) << "the later alarms still run";
  ASSERT_EQ(rig.Log().size(), 2u);
  EXPECT_EQ(rig.Log()[0], "Gross Alarm 1 skipped: its ROI \"Gone\" has no channels in the loaded ROI set at 12:00");
  EXPECT_EQ(rig.Log()[1], "Rate Alarm: Overall exceeded 100 cpm at 12:00");
}

TEST(AlarmRoiTest, ChoicesAreKeptWhileTheirEntryIsListedAndResolvedAgainstTheSet) {
  roi::TRoiSet set;
  set.Rois[0] = {"", "Cs-137", "600", "700", "", "", "", ""};
  set.Rois[1] = {"", "K-40", "1400", "1500", "", "", "", ""};
  set.Rois[2] = {"", "", "abc", "20", "", "", "", ""};
  const auto names = AlarmRoiList(set);
  EXPECT_EQ(names, (std::vector<std::string>{"Overall", "Cs-137", "K-40", "ROI 3"}));

  // First listing: row k takes entry k - 1, the last entry when the list is shorter.
  auto choices = RebuildRoiChoices({}, {}, names, false);
  EXPECT_EQ(choices, (std::array<int, kAlarmRows>{0, 1, 2, 3, 3, 0, 1, 2, 3, 3}));

  // The operator chose K-40 for gross 1; a set without Cs-137 keeps it (at its new place), others reset.
  choices[0] = 2;
  roi::TRoiSet second;
  second.Rois[0] = set.Rois[1];
  const auto secondNames = AlarmRoiList(second);
  const auto kept = RebuildRoiChoices(choices, names, secondNames, true);
  EXPECT_EQ(kept[0], 1);
  EXPECT_EQ(kept[1], 1) << "row 2 named Cs-137's entry, gone: entry 1";
  EXPECT_EQ(kept[2], 1) << "row 3 named K-40 at entry 2: found at entry 1";

  TAlarmSettings settings;
  settings.RoiChoice = {0, 1, 3, 5, 0, 0, 0, 0, 0, 0};
  const auto rois = ResolveAlarmRois(settings, names, set);
  EXPECT_TRUE(rois[0].Usable && rois[0].Overall);
  EXPECT_TRUE(rois[1].Usable);
  EXPECT_EQ(rois[1].Start, 600);
  EXPECT_EQ(rois[1].End, 700);
  EXPECT_EQ(rois[1].Name, "Cs-137");
  EXPECT_FALSE(rois[2].Usable) << "a channel edge that is no number";
  EXPECT_FALSE(rois[3].Usable) << "beyond the list";
}

} // namespace
} // namespace zelk::monitor
