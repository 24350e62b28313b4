// The multichannel scaling run second by second on a fake clock: points, meter, alarm, autorange, region,
// low-activity rows, pauses, the time preset, the battery request, autosave and the files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "files/atomic_file.h"
#include "files/grid_file.h"
#include "mcs/mcs_files.h"
#include "mcs_rig.h"

namespace zelk::mcs {
namespace {

using testing::McsRig;

std::string Golden(const std::string& name) {
  auto text = files::ReadWholeFile(std::filesystem::path(ZELK_TEST_DATA_DIR) / "mcs" / name);
  EXPECT_TRUE(text) << name;
  return text ? text.Value() : std::string();
}

std::string ChartFileText(const TMcsRun& run, const std::filesystem::path& path) {
  EXPECT_TRUE(WriteMcsCsv(path, ChartTable(run, "now")));
  return files::ReadWholeFile(path).Value();
}

std::vector<long long> Xs(const TMcsRun& run) {
  std::vector<long long> xs;
  for (const auto& p : run.Trace)
    xs.push_back(p.X);
  return xs;
}

TEST(McsRunTest, TenCountsASecondGivePointsOfFiftyAtEveryDwellInTheChosenUnit) {
  const struct {
    TDataUnit unit;
    double y;
    double axisTop;
  } cases[] = {{TDataUnit::Counts, 50, 55}, {TDataUnit::Cpm, 600, 660}, {TDataUnit::Cps, 10, 10}};
  for (const auto& c : cases) {
    McsRig rig;
    rig.settings.DwellTime = 5;
    rig.settings.DataUnit = c.unit;
    ASSERT_TRUE(rig.Go());
    rig.Seconds(17, 10);
    EXPECT_EQ(Xs(rig.run), (std::vector<long long>{5, 10, 15}));
    for (const auto& p : rig.run.Trace) {
      EXPECT_DOUBLE_EQ(p.Y, c.y);
      EXPECT_EQ(p.Counts, 50);
    }
    EXPECT_EQ(rig.run.Total, 170);
    EXPECT_EQ(rig.run.LastSeconds[0], 170);
    const TTraceAxes axes = McsTraceAxes(rig.run, rig.settings);
    EXPECT_DOUBLE_EQ(axes.YMin, -0.1);
    EXPECT_DOUBLE_EQ(axes.YMax, c.axisTop);
  }
}

TEST(McsRunTest, TheMeterAveragesTheResponseTimeAndItsAlarmHoldsOnlyWhileTheRateIsAtTheSetPoint) {
  McsRig rig;
  rig.settings.ResponseTime = 4;
  rig.settings.AlarmEnabled = true;
  rig.settings.AlarmPoint = 1200;
  ASSERT_TRUE(rig.Go());
  std::vector<double> cpm;
  std::vector<bool> red;
  for (int s = 0; s < 4; ++s) {
    rig.Second(10);
    cpm.push_back(rig.run.Meter.Cpm);
  }
  EXPECT_EQ(cpm, (std::vector<double>{150, 300, 450, 600}));
  EXPECT_DOUBLE_EQ(rig.run.Meter.Cps, 10);
  const TMeterTexts texts = MeterTexts(rig.run.Meter, rig.settings);
  EXPECT_EQ(texts.Counts, "40");
  EXPECT_EQ(texts.Cpm, "600");
  EXPECT_EQ(texts.Cps, "10");
  EXPECT_EQ(texts.Display, "600 cpm");
  EXPECT_FALSE(rig.run.Meter.Alarm);

  // 20 cps: 1200 cpm is reached with the fourth such second, not before; it ends when the rate falls.
  rig.steps.clear();
  for (int s = 0; s < 4; ++s) {
    rig.Second(20);
    red.push_back(rig.run.Meter.Alarm);
  }
  rig.Second(10);
  red.push_back(rig.run.Meter.Alarm);
  EXPECT_EQ(red, (std::vector<bool>{false, false, false, true, false}));
  std::vector<bool> beeps;
  for (const auto& step : rig.steps)
    beeps.push_back(step.Beep);
  EXPECT_EQ(beeps, red);
}

TEST(McsRunTest, AutorangeStepsUpAtThreeQuartersAndDownOnlyBelowSevenAndAHalfPercent) {
  // Scale Max 500: x1 = 500, x10 = 5000, x100 = 50000. With R = 60 the meter shows the counts as cpm.
  const struct {
    double cpm;
    int from;
    int to;
  } cases[] = {
      {600, 2, 1},   // 600 < 3750 (7.5 % of 50000): down to x10
      {600, 1, 1},   // at x10 it stays
      {400, 1, 1},   // 400 is above 375 (7.5 % of 5000), although below 10 %: no flip to x1 and back
      {400, 0, 1},   // at x1 400 >= 375 (75 % of 500): up
      {374, 1, 0},   // below 7.5 %: down
      {50, 0, 0},    // the lowest range stays
      {37500, 2, 3}, // at 75 % of x100: up
      {1e9, 4, 4},   // the highest range stays
  };
  for (const auto& c : cases) {
    TMcsSettings settings;
    settings.ResponseTime = 60;
    settings.Range = c.from;
    std::array<long long, 61> seconds{};
    seconds[1] = static_cast<long long>(c.cpm);
    TRatemeter meter;
    UpdateRatemeter(meter, seconds, settings);
    EXPECT_DOUBLE_EQ(meter.Cpm, c.cpm);
    EXPECT_EQ(settings.Range, c.to) << c.cpm << " cpm from range " << c.from;
  }

  // A steady 600 cpm settles at x10 and stays there; so does 400 cpm.
  for (const int perSecond : {10, 0}) {
    McsRig rig;
    ASSERT_TRUE(rig.Go());
    std::vector<int> ranges;
    for (int s = 0; s < 30; ++s) {
      // 400 cpm with R = 4: 26.67 counts in four seconds; 7, 7, 6 repeat with R = 3 instead.
      if (perSecond == 0)
        rig.settings.ResponseTime = 3;
      rig.Second(perSecond ? perSecond : (s % 3 == 2 ? 6 : 7));
      ranges.push_back(rig.settings.Range);
    }
    EXPECT_EQ(std::vector<int>(ranges.end() - 20, ranges.end()), std::vector<int>(20, 1)) << perSecond;
  }
}

TEST(McsRunTest, TheRegionCountsOnlyItsChannelsAndAnEmptyOrBackwardRegionCountsAll) {
  std::array<std::int64_t, core::kMaxChannels> pending{};
  for (int c = 98; c <= 106; ++c)
    pending[static_cast<std::size_t>(c)] = 1;
  pending[0] = 100;
  pending[4095] = 1000;
  const struct {
    bool use;
    int lo, hi;
    long long counts;
  } cases[] = {{true, 100, 104, 5},     {true, 104, 104, 1109}, {true, 105, 100, 1109},
               {false, 100, 104, 1109}, {true, 0, 4095, 1109},  {true, 4000, 4095, 1000}};
  for (const auto& c : cases) {
    TMcsSettings s;
    s.UseRegion = c.use;
    s.ChnLo = c.lo;
    s.ChnHi = c.hi;
    EXPECT_EQ(RegionCounts(pending, s), c.counts) << c.lo << ".." << c.hi;
  }

  McsRig rig; // through the decoder: events outside the region are not counted
  rig.settings.UseRegion = true;
  rig.settings.ChnLo = 100;
  rig.settings.ChnHi = 104;
  ASSERT_TRUE(rig.Go());
  rig.analyser.Stream(testing::Events(3, 99) + testing::Events(4, 100) + testing::Events(5, 105));
  rig.Second(2, 104);
  EXPECT_EQ(rig.run.Total, 6);
}

TEST(McsRunTest, LowActivityRowsNameTheirCountsAndTheSecondsSinceThePreviousRow) {
  McsRig rig;
  rig.settings.LowActivity = true;
  ASSERT_TRUE(rig.Go());
  for (int s = 1; s <= 10; ++s)
    rig.Second(s == 3 ? 7 : s == 4 ? 2 : s == 9 ? 1 : 0);
  ASSERT_EQ(rig.run.LowActivity.size(), 3u);
  EXPECT_EQ(rig.run.LowActivity[0].SinceLast, 3);
  EXPECT_EQ(rig.run.LowActivity[1].SinceLast, 1);
  EXPECT_EQ(rig.run.LowActivity[2].SinceLast, 5);
  const auto path = rig.folder.Path() / "low.csv";
  ASSERT_TRUE(WriteMcsCsv(path, LowActivityTable(rig.run)));
  EXPECT_EQ(files::ReadWholeFile(path).Value(), Golden("low_activity.csv"));
}

TEST(McsRunTest, AResumedRunSkipsTheFirstBoundaryAndItsNextPointCoversItsOwnDwell) {
  McsRig rig;
  rig.settings.DwellTime = 5;
  ASSERT_TRUE(rig.Go());
  rig.Seconds(12, 10);
  ASSERT_TRUE(rig.Stop());
  EXPECT_EQ(rig.run.Indicator, TMcsIndicator::Stopped);
  rig.IdleUntil(40);
  ASSERT_TRUE(rig.Go());
  rig.Second(10);
  EXPECT_GE(rig.run.ElapsedSec, 40); // the time counts from the first start, the pause included
  EXPECT_EQ(Xs(rig.run), (std::vector<long long>{5, 10}));
  rig.Seconds(5, 10);
  EXPECT_EQ(Xs(rig.run), (std::vector<long long>{5, 10, 45}));
  EXPECT_EQ(rig.run.Trace.back().Counts, 50);
  ASSERT_TRUE(rig.Stop());
  EXPECT_EQ(ChartFileText(rig.run, rig.folder.Path() / "paused.csv"), Golden("chart_paused_12_to_40.csv"));
}

TEST(McsRunTest, TheChartFileListsThePointsFromTheSecondOnWithTheStartAndTheStopOrTheSave) {
  McsRig rig;
  rig.settings.DwellTime = 5;
  ASSERT_TRUE(rig.Go());
  rig.Seconds(5, 10);
  // One point: only the header and the "Started: " row.
  const auto one = ChartTable(rig.run, "2026-01-01 00:00:05");
  ASSERT_EQ(one.RowCount(), 2);
  EXPECT_EQ(one.Row(1),
            (std::vector<std::string>{"Started: ", "2026-01-01 00:00:00", "Saved: ", "2026-01-01 00:00:05", "", ""}));
  rig.Seconds(12, 10);
  // A save while acquiring writes the run as it stands and the run goes on.
  EXPECT_TRUE(rig.run.Acquiring);
  ASSERT_TRUE(rig.Stop());
  EXPECT_EQ(ChartFileText(rig.run, rig.folder.Path() / "chart.csv"), Golden("chart_stopped_at_17.csv"));
}

TEST(McsRunTest, TheTimePresetCountsItsLastSecondAndThenRefusesToStart) {
  McsRig rig;
  rig.settings.TimeChecked = true;
  rig.settings.TimePreset = 60;
  ASSERT_TRUE(rig.Go());
  rig.Seconds(61, 10);
  EXPECT_FALSE(rig.run.Acquiring);
  EXPECT_EQ(rig.run.ElapsedSec, 60);
  EXPECT_EQ(rig.run.Total, 600);
  EXPECT_TRUE(rig.steps.back().PresetStopped);
  EXPECT_EQ(rig.analyser.WrittenBytes().back(), 'R');
  const Status refused = rig.Go();
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Message, kMcsPresetMetMessage);
  EXPECT_FALSE(rig.run.Acquiring);
}

TEST(McsRunTest, EventsSentBeforeTheStopAreCountedAndTheOwnRecordKeepsTheDeadTimeCap) {
  McsRig rig;
  rig.env.DeadTimeCap = 1; // dead-time correction off: an event of S = 3 weighs 1
  ASSERT_TRUE(rig.Go());
  rig.Seconds(3, 10);
  rig.analyser.Stream("\xFF\x33\x01\xFF\x33\x01"); // two events of pulse count 3 just before the stop
  ASSERT_TRUE(rig.Stop());
  EXPECT_EQ(rig.run.Total, 32);
  EXPECT_EQ(rig.run.Record.PulsesTotal, 36);
}

TEST(McsRunTest, TheBatteryIsAskedEveryMinuteAndItsAnswerComesThroughTheStreamWithoutLosingCounts) {
  McsRig rig;
  rig.analyser.Current().StatusWord = 550; // 6.4453 V
  ASSERT_TRUE(rig.Go());
  const auto asked = [&] {
    const std::string written = rig.analyser.WrittenBytes();
    return std::count(written.begin(), written.end(), 'B');
  };
  rig.Seconds(59, 10);
  EXPECT_EQ(asked(), 0);
  rig.Second(10);
  EXPECT_EQ(asked(), 1);
  rig.Seconds(3, 10); // the first frame is confirmed by a second one, asked for at once
  EXPECT_EQ(asked(), 2);
  EXPECT_NEAR(rig.run.BatteryVolts, 550.0 / 1024 * 12, 1e-9);
  bool shown = false;
  for (const auto& step : rig.steps)
    shown = shown || step.BatteryShown;
  EXPECT_TRUE(shown);
  // The status frames were taken out of the stream; every event was counted, every second.
  EXPECT_EQ(rig.run.Total, 630);
  for (int k = 1; k <= 60; ++k)
    EXPECT_EQ(rig.run.LastSeconds[static_cast<std::size_t>(k)], 10) << k;
  EXPECT_EQ(rig.run.Record.ErrorCount, 0);
}

TEST(McsRunTest, AutosaveWritesNumberedFilesOnceTheirSecondHasPassedAlsoAfterAPause) {
  const auto countRows = [](const std::filesystem::path& path) { return files::ReadGridFile(path).Value().RowCount(); };
  {
    McsRig rig;
    rig.settings.Autosave = true;
    rig.settings.AutosaveSeconds = 60;
    rig.settings.DwellTime = 10;
    ASSERT_TRUE(rig.Go());
    std::vector<long long> at;
    for (int s = 0; s < 130; ++s) {
      rig.Second(1);
      if (!rig.steps.back().Autosaved.empty())
        at.push_back(rig.run.ElapsedSec);
    }
    EXPECT_EQ(at, (std::vector<long long>{60, 120}));
    // Each file holds the whole trace so far: header, points from the second on, "Started: ".
    EXPECT_EQ(countRows(rig.folder.Path() / "Autosave 1.csv"), 1 + 5 + 1);
    EXPECT_EQ(countRows(rig.folder.Path() / "Autosave 2.csv"), 1 + 11 + 1);
    EXPECT_FALSE(std::filesystem::exists(rig.folder.Path() / "Autosave 3.csv"));
  }
  {
    McsRig rig;
    rig.settings.Autosave = true;
    rig.settings.AutosaveSeconds = 60;
    rig.settings.LowActivity = true; // "Just Low Activity data": no chart file
    std::ofstream(rig.folder.Path() / "Low Activity Autosave 1.csv") << "an older file\r\n";
    ASSERT_TRUE(rig.Go());
    std::vector<long long> at;
    const auto run = [&](int seconds) {
      for (int s = 0; s < seconds; ++s) {
        rig.Second(1);
        if (!rig.steps.back().Autosaved.empty())
          at.push_back(rig.run.ElapsedSec);
      }
    };
    run(50);
    ASSERT_TRUE(rig.Stop());
    rig.IdleUntil(70);
    ASSERT_TRUE(rig.Go());
    run(51); // 70 .. 120
    EXPECT_EQ(at, (std::vector<long long>{70, 120}));
    EXPECT_FALSE(std::filesystem::exists(rig.folder.Path() / "Autosave 1.csv"));
    EXPECT_EQ(countRows(rig.folder.Path() / "Low Activity Autosave 2.csv"), 1 + 51); // the rows up to 70 s
    EXPECT_TRUE(std::filesystem::exists(rig.folder.Path() / "Low Activity Autosave 3.csv"));
    EXPECT_EQ(files::ReadWholeFile(rig.folder.Path() / "Low Activity Autosave 1.csv").Value(), "an older file\r\n");
  }
}

TEST(McsRunTest, KillClearsTheRunAndTheNextGoStartsTheTimeAgain) {
  McsRig rig;
  rig.settings.DwellTime = 2;
  rig.settings.LowActivity = true;
  ASSERT_TRUE(rig.Go());
  rig.Seconds(7, 10);
  McsKill(rig.run, rig.settings, rig.env);
  EXPECT_EQ(rig.run.Indicator, TMcsIndicator::ChartClear);
  EXPECT_TRUE(rig.run.Trace.empty());
  EXPECT_TRUE(rig.run.LowActivity.empty());
  EXPECT_EQ(rig.run.Total, 0);
  EXPECT_EQ(rig.run.ElapsedSec, 0);
  EXPECT_EQ(rig.run.Meter.Cpm, 0);
  EXPECT_FALSE(rig.run.UnitLocked);
  const TTraceAxes axes = McsTraceAxes(rig.run, rig.settings);
  EXPECT_DOUBLE_EQ(axes.XMin, 1);
  EXPECT_DOUBLE_EQ(axes.XMax, 25);
  rig.clock.Advance(30000);
  ASSERT_TRUE(rig.Go());
  EXPECT_TRUE(rig.run.UnitLocked);
  rig.Seconds(2, 10);
  EXPECT_EQ(Xs(rig.run), (std::vector<long long>{2})); // a fresh start: no skipped point
}

TEST(McsRunTest, TheExcelSheetKeepsNumbersAsNumbersAndEscapesText) {
  files::TextTable table;
  table.AppendRow({"Sample #", "cpm"});
  table.AppendRow({"1", "600.5"});
  table.AppendRow({"Started: ", "a<b & \"c\""});
  const std::string xml = SpreadsheetXml(table, "MCS Data");
  EXPECT_NE(xml.find("<Worksheet ss:Name=\"MCS Data\">"), std::string::npos);
  EXPECT_NE(xml.find("<Data ss:Type=\"Number\">600.5</Data>"), std::string::npos);
  EXPECT_NE(xml.find("<Data ss:Type=\"String\">Sample #</Data>"), std::string::npos);
  EXPECT_NE(xml.find("a&lt;b &amp; &quot;c&quot;"), std::string::npos);
}

} // namespace
} // namespace zelk::mcs
