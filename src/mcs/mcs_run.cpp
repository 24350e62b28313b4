/*
 * Runs a multichannel scaling acquisition on a TMcsRun. McsGo sends the start and fixes the clock
 * base. A timer calls McsStep, which does one second's work each time the steady clock passes a
 * new whole second; McsStop and McsKill end or clear the run. Each step decodes link input into
 * the run's own Pending channels, sums them with RegionCounts, shifts the 60-second history,
 * updates the ratemeter, and may add a trace point, a low-activity row or autosave files. The only
 * setting changed is Range, through the autorange.
 */
#include "mcs/mcs_run.h"

#include <algorithm>
#include <numeric>

#include "files/number_format.h"
#include "mcs/mcs_files.h"

namespace zelk::mcs {

const char* McsIndicatorText(TMcsIndicator indicator) {
  switch (indicator) {
  case TMcsIndicator::ChartClear:
    return "Chart Clear";
  case TMcsIndicator::Acquiring:
    return "Acquiring";
  case TMcsIndicator::Stopped:
    return "Acquisition Stopped";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

const char* McsIndicatorColour(TMcsIndicator indicator) {
  switch (indicator) {
  case TMcsIndicator::ChartClear:
    return "red";
  case TMcsIndicator::Acquiring:
    return "lime";
  case TMcsIndicator::Stopped:
    return "yellow";
  }
  return "red";
}

long long RegionCounts(const std::array<std::int64_t, core::kMaxChannels>& pending, const TMcsSettings& s) {
  // The region is used only when 0 <= ChnLo < ChnHi <= kMaxChannels - 1, and ChnHi is inclusive:
  // Lo 10 and Hi 20 sum 11 channels. Equal bounds or any bound out of range sum every channel.
  const bool region = s.UseRegion && s.ChnLo >= 0 && s.ChnLo < s.ChnHi && s.ChnHi <= core::kMaxChannels - 1;
  const auto first = pending.begin() + (region ? s.ChnLo : 0);
  const auto last = region ? pending.begin() + s.ChnHi + 1 : pending.end();
  return std::accumulate(first, last, std::int64_t{0});
}

double MeterMaximum(const TMcsSettings& settings) {
  return static_cast<double>(settings.ScaleMax) * static_cast<double>(RangeMultiplier(settings.Range));
}

void UpdateRatemeter(TRatemeter& meter, const std::array<long long, 61>& lastSeconds, TMcsSettings& settings) {
  // R is clamped to 1..60 so the sum stays inside the history, and index 0, the running total, is
  // skipped. With R 10 and 50 counts, Cps is 5 and Cpm is 300.
  const int r = std::clamp(settings.ResponseTime, 1, 60);
  meter.Counts = std::accumulate(lastSeconds.begin() + 1, lastSeconds.begin() + 1 + r, 0LL);
  meter.Cps = static_cast<double>(meter.Counts) / r;
  meter.Cpm = meter.Cps * 60;
  meter.Value = settings.RatemeterCpm ? meter.Cpm : meter.Cps;
  if (settings.AutoRange) {
    const double max = MeterMaximum(settings);
    // At most one range step per call. With a maximum of 1000, a value of 800 steps up and 60
    // steps down; anything from 75 to under 750 holds the range.
    if (meter.Value >= 0.75 * max && settings.Range < kRangeCount - 1)
      ++settings.Range;
    else if (meter.Value < 0.075 * max && settings.Range > 0)
      --settings.Range;
  }
  meter.Alarm = settings.AlarmEnabled && meter.Value >= static_cast<double>(settings.AlarmPoint);
}

TMeterTexts MeterTexts(const TRatemeter& meter, const TMcsSettings& settings) {
  TMeterTexts texts;
  texts.Counts = std::to_string(meter.Counts);
  texts.Cpm = files::FormatGeneral(meter.Cpm, 6);
  texts.Cps = files::FormatGeneral(meter.Cps, 6);
  texts.Display = files::FormatGeneral(meter.Value, 6) + settings.MeterDisplay;
  return texts;
}

TTraceAxes McsTraceAxes(const TMcsRun& run, const TMcsSettings& settings) {
  TTraceAxes axes;
  // A TraceMax of 50 gives a YMax of 55; any maximum up to 10 keeps 10.
  axes.YMax = run.TraceMax > 10 ? 1.1 * run.TraceMax : 10;
  const double width = settings.ScrollWidth;
  const double t = static_cast<double>(run.ElapsedSec);
  // Width 25 at 40 s shows 15..40. Before 25 s, or without scrolling, x runs from 1 to the larger
  // of the width and the time.
  if (settings.Scroll && t >= width) {
    axes.XMin = t - width;
    axes.XMax = t;
  } else {
    axes.XMin = 1;
    axes.XMax = std::max(width, t);
  }
  return axes;
}

double PointValue(long long counts, int dwell, TDataUnit unit) {
  // Dwell is floored at 1 so the rates never divide by zero: 30 counts over 10 s give 180 cpm or 3
  // cps.
  const double d = std::max(1, dwell);
  switch (unit) {
  case TDataUnit::Counts:
    return static_cast<double>(counts);
  case TDataUnit::Cpm:
    return static_cast<double>(counts) / d * 60;
  case TDataUnit::Cps:
    return static_cast<double>(counts) / d;
  }
  return static_cast<double>(counts);
}

void AddTracePoint(TMcsRun& run, long long x, long long counts, int dwell, TDataUnit unit) {
  const double y = PointValue(counts, dwell, unit);
  run.Trace.push_back({x, y, dwell, counts});
  run.TraceMax = std::max(run.TraceMax, y);
}

Status McsGo(TMcsRun& run, const TMcsSettings& settings, TMcsEnv& env) {
  if (run.Acquiring)
    return Status::Success();
  if (settings.TimeChecked && run.ElapsedSec >= settings.TimePreset)
    return Status::Failure(std::string(kMcsPresetMetMessage));
  if (!env.Link)
    return Status::Failure(std::string(kMcsNoAnalyserMessage));
  platform::BusyGuard guard(env.Link->Busy);
  if (!guard.Acquired())
    return Status::Failure(std::string(device::kBusyMessage));
  // Bytes and counts left from before the start are dropped, so they never count in this run.
  run.Record.Settings.DeadTimeCap = std::max(1, env.DeadTimeCap);
  run.Record.RxBuffer.clear();
  run.Record.Pending.fill(0);
  // If "G" cannot be sent, nothing below runs: the run stays stopped and its times are unchanged.
  if (Status sent = device::steps::Go(*env.Link); !sent)
    return sent;
  // Only a run with no elapsed time sets the start instant. A resume keeps StartSteadyMs, so the
  // paused seconds count as elapsed, and the first dwell boundary after the resume plots no point.
  if (run.ElapsedSec == 0) {
    run.StartSteadyMs = env.Clock.SteadyMs();
    run.StartTime = env.Clock.Now();
    run.StartText = env.DateTimeText ? env.DateTimeText(run.StartTime) : std::string();
  } else {
    run.SkipNextPoint = true;
  }
  run.Acquiring = true;
  run.UnitLocked = true;
  run.BatteryAsked = false;
  run.Indicator = TMcsIndicator::Acquiring;
  return Status::Success();
}

Status McsStop(TMcsRun& run, const TMcsSettings& settings, TMcsEnv& env) {
  if (!run.Acquiring)
    return Status::Success();
  // The run is marked stopped before the link check, so a stop with the link closed still ends
  // acquisition and records the stop time.
  run.Acquiring = false;
  run.StopTime = env.Clock.Now();
  run.StopText = env.DateTimeText ? env.DateTimeText(run.StopTime) : std::string();
  run.Indicator = TMcsIndicator::Stopped;
  if (!env.Link)
    return Status::Success();
  platform::BusyGuard guard(env.Link->Busy);
  const Status sent = device::steps::Send(*env.Link, "R");
  env.Pacer.Wait(50);
  // What the analyser sent before it stopped was measured: it counts in the total.
  (void)acquisition::DecodeTick(run.Record, env.Link->Link, env.Format);
  run.Total += RegionCounts(run.Record.Pending, settings);
  run.Record.Pending.fill(0);
  run.Record.RxBuffer.clear();
  env.Link->Link.DiscardInput();
  return sent;
}

void McsKill(TMcsRun& run, const TMcsSettings& settings, TMcsEnv& env) {
  (void)McsStop(run, settings, env);
  run.Trace.clear();
  // Releases the trace's storage as well as emptying it.
  run.Trace.shrink_to_fit();
  run.TraceMax = 0;
  run.LowActivity.clear();
  run.LastLowActivitySec = 0;
  run.LastSeconds.fill(0);
  run.Total = 0;
  run.ElapsedSec = 0;
  run.Meter = {};
  // Index 1 makes the next run's first autosave fall at one interval.
  run.AutosaveIndex = 1;
  run.SkipNextPoint = false;
  run.UnitLocked = false;
  run.StartText.clear();
  run.StopText.clear();
  run.Indicator = TMcsIndicator::ChartClear;
}

TMcsStepResult McsStep(TMcsRun& run, TMcsSettings& settings, TMcsEnv& env) {
  TMcsStepResult result;
  if (!run.Acquiring)
    return result;
  // Whole seconds since the start, by integer division: 2500 ms gives 2. A tick within a second
  // already handled returns with Advanced false.
  const long long elapsed = (env.Clock.SteadyMs() - run.StartSteadyMs) / 1000;
  if (elapsed <= run.ElapsedSec)
    return result;
  result.Advanced = true;
  run.ElapsedSec = elapsed;
  const bool presetReached = settings.TimeChecked && elapsed >= settings.TimePreset;

  // The second's events (the last second of a time preset included).
  const bool threeByte = env.Format == acquisition::TEventFormat::ThreeByte;
  // While the link is busy with another command, nothing is decoded this second, and the counts
  // come from whatever Pending already holds.
  if (env.Link && !env.Link->Busy.Busy()) {
    const acquisition::TDecodePass pass = acquisition::DecodeTick(run.Record, env.Link->Link, env.Format);
    if (pass.StatusFrames > 0 && !pass.StatusUnconfirmed) {
      run.BatteryVolts = core::BatteryVoltsFromRaw(run.Record.BatteryRaw);
      run.BatteryAsked = false;
      result.BatteryShown = true;
    }
    // The battery is asked for every minute; its answer comes as a status frame in the stream, so nothing
    // received is thrown away. A reading not confirmed by a second frame is asked for again.
    if (threeByte && (elapsed % 60 == 0 || pass.StatusUnconfirmed)) {
      run.BatteryAsked = true;
      (void)device::steps::Send(*env.Link, "B");
    }
  }
  const long long counts = RegionCounts(run.Record.Pending, settings);
  run.Record.Pending.fill(0);
  run.Total += counts;

  // Moves [1..59] to [2..60], dropping the oldest second, so [1] can take this second's counts.
  std::copy_backward(run.LastSeconds.begin() + 1, run.LastSeconds.begin() + 60, run.LastSeconds.begin() + 61);
  run.LastSeconds[1] = counts;
  run.LastSeconds[0] = run.Total;

  UpdateRatemeter(run.Meter, run.LastSeconds, settings);
  result.Beep = run.Meter.Alarm;

  const int dwell = std::clamp(settings.DwellTime, 1, 60);
  // Points fall only on multiples of the dwell: dwell 5 at 10 s sums LastSeconds[1..5]. A late
  // tick that jumps from 9 to 11 s adds no point for 10.
  if (elapsed % dwell == 0) {
    if (run.SkipNextPoint) {
      run.SkipNextPoint = false;
    } else {
      const long long v = std::accumulate(run.LastSeconds.begin() + 1, run.LastSeconds.begin() + 1 + dwell, 0LL);
      AddTracePoint(run, elapsed, v, dwell, settings.DataUnit);
      result.PointAdded = true;
    }
  }

  // Only seconds with counts get a row; SinceLast counts from the previous row, or from 0 for the
  // first.
  if (settings.LowActivity && counts > 0) {
    const auto now = env.Clock.Now();
    run.LowActivity.push_back(
        {env.DateTimeText ? env.DateTimeText(now) : std::string(), counts, elapsed - run.LastLowActivitySec});
    run.LastLowActivitySec = elapsed;
  }

  // Autosave once its second has passed (a pause or a late step does not end autosaving).
  const long long interval = std::max<long long>(1, settings.AutosaveSeconds);
  if (settings.Autosave && elapsed >= static_cast<long long>(run.AutosaveIndex) * interval) {
    // A failed write is only reported in Failures; the run carries on.
    const auto save = [&](const std::string& prefix, const files::TextTable& table) {
      const auto path = NextAutosaveFile(env.Folder, prefix);
      if (const Status written = WriteMcsCsv(path, table); written)
        result.Autosaved.push_back(path);
      else
        result.Failures.push_back(written.Message);
    };
    // The chart file is skipped only when LowActivity and SaveLowActOnly are both set.
    if (!(settings.LowActivity && settings.SaveLowActOnly))
      save(kChartAutosavePrefix, ChartTable(run, env.DateTimeText ? env.DateTimeText(env.Clock.Now()) : ""));
    if (settings.LowActivity)
      save(kLowActivityAutosavePrefix, LowActivityTable(run));
    // Moves the threshold past the current time: with an interval of 300, a late step at 905 s
    // saves once and sets the index to 4, so the next save comes at 1200 s.
    run.AutosaveIndex = static_cast<int>(elapsed / interval + 1);
  }

  // The stop comes after this second's counting, point and autosave, so the preset's last second
  // is measured.
  if (presetReached) {
    (void)McsStop(run, settings, env);
    result.PresetStopped = true;
  }
  return result;
}

} // namespace zelk::mcs
