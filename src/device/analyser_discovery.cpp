/*
 * Finds the first analyser on a serial port at start-up and prepares slot 1. StartFirstAnalyser
 * picks the kind of search from the options and settings, runs FindAnalyser under the link's busy
 * flag, identifies the analyser, reads its alias and detector table, and then calls
 * ConfigureFirstAnalyser. That function turns the selected detector row into a TSlotSettingsPlan
 * through PlanSlotSettings. It sends both alarm outputs and five settings while holding the busy
 * flag, then asks the high-voltage question and records the answer in the slot, the workstation
 * and the outcome. On success the search leaves the link open on the port it found, and every
 * later send uses that open link.
 */
#include "device/analyser_discovery.h"

#include <cstdio>

#include <algorithm>
#include <cmath>

#include "core/startup.h"
#include "device/analyser_alias.h"
#include "device/detector_database.h"
#include "device/hardware_operations.h"
#include "device/protocol_encoding.h"
#include "files/number_format.h"

namespace zelk::device {

namespace col = core::detector_column;

namespace {

void Say(const std::function<void(const std::string&)>& f, const std::string& text) {
  // An unset callback is skipped, so Feedback and Debug may be left empty by callers.
  if (f) f(text);
}

} // namespace

Result<TPortEntry> FindAnalyser(TLinkContext& ctx, const std::vector<TPortEntry>& catalogue,
                                const TFindRequest& request, std::string_view analyserName) {
  platform::BusyGuard guard(ctx.Busy);
  // When the flag is already taken, nothing is probed and kBusyMessage is returned; steps::Find is
  // for sequences that already hold it.
  if (!guard.Acquired()) return Result<TPortEntry>::Failure(std::string(kBusyMessage));
  return steps::Find(ctx, catalogue, request, analyserName);
}

Result<TPortEntry> steps::Find(TLinkContext& ctx, const std::vector<TPortEntry>& catalogue, const TFindRequest& request,
                               std::string_view analyserName) {
  const std::string notFound = std::string(analyserName) + " Not Found.";
  std::vector<TPortEntry> candidates;
  // A direct port skips the COM range. If the catalogue does not know it, the list stays empty and
  // the result is "Not Found." without opening any port.
  if (!request.DirectPort.empty()) {
    if (auto entry = ResolvePort(catalogue, request.DirectPort)) {
      candidates.push_back(*entry);
    } else {
      if (ctx.Debug) ctx.Debug("Port " + request.DirectPort + " does not exist");
    }
  } else {
    candidates = PortsInRange(catalogue, request.FirstCom, request.LastCom);
  }

  // A negative limit counts as 0. Then the deadline equals the start time and the first check
  // breaks out before any probe.
  const long long deadline = ctx.Clock.SteadyMs() + std::max(0, request.SearchTimeLimitMs);
  for (const TPortEntry& port : candidates) {
    // The time is checked only before each port, so a probe that has started runs to its end; the
    // limit bounds when new probes may begin.
    if (ctx.Clock.SteadyMs() >= deadline) {
      if (ctx.Debug) ctx.Debug("The search for an analyser reached its time limit");
      break;
    }
    // Only entries with a positive Number produce feedback.
    if (request.Feedback && port.Number > 0) request.Feedback(port.Number);
    // The link holds one port at a time, so any port still open is closed before the next one is
    // opened.
    if (ctx.Link.IsOpen()) ctx.Link.Close();
    if (Status opened = ctx.Link.Open(port.Device.string(), kNormalBaud); !opened) {
      if (ctx.Debug) ctx.Debug(port.Name + ": " + opened.Message);
      continue;
    }
    // On success the link stays open on this port for identification and settings; a failed probe
    // closes it before the next candidate.
    if (Status probed = steps::Probe(ctx, request.Kind); probed) return port;
    ctx.Link.Close();
  }
  // After a failed search the link is always closed, whichever way the loop ended.
  if (ctx.Link.IsOpen()) ctx.Link.Close();
  return Result<TPortEntry>::Failure(notFound);
}

void StartupSettingPause(platform::Pacer& pacer) {
  // Five waits of 50 ms and one of 100 ms, 350 ms in all, all through the pacer.
  for (int i = 0; i < 5; ++i) pacer.Wait(50);
  pacer.Wait(100);
}

// With alias "Lab", serial 1234 and port "COM3" (if ComNumberFromName yields 3) this gives
// "ZELK-II # 1234 (Lab)  Found on COM 3." plus the HV line. Without an alias it is "ZELK-II # 1234
// Found on COM 3.". A port with no number is shown by its full name.
std::string EnableHvQuestion(std::string_view analyserName, const core::TMcaSlot& slot, std::string_view hvText) {
  const std::string aliasPart = slot.Alias.empty() ? std::string() : " (" + slot.Alias + ") ";
  const auto number = ComNumberFromName(slot.Port);
  const std::string port = number ? std::to_string(*number) : slot.Port;
  return std::string(analyserName) + " # " + slot.SerialNumber + aliasPart + " Found on COM " + port + "." + "\n" +
         "Enable High Voltage to " + std::string(hvText) + " volts?";
}

void LoadSlotDetectors(core::TMcaSlot& slot, const std::filesystem::path& calFiles,
                       const std::function<void(const std::string&)>& debug) {
  // The path is built even for an unsafe serial, so that the messages can name it.
  const std::filesystem::path path = DetectorTablePath(calFiles, slot.SerialNumber);
  // An unsafe serial is never read from disk; it goes down the empty-table path with its own
  // message.
  auto table = IsSafeSerialForFileName(slot.SerialNumber)
                   ? ReadDetectorTable(calFiles, slot.SerialNumber)
                   : Result<TDetectorTable>::Failure("The serial number cannot name a detector file");
  // Only a table that came from a file is used. A successful read with FromFile false also falls
  // through to the empty table.
  if (table && table.Value().FromFile) {
    for (int row : table.Value().RowsWithRefusedNames) {
      Say(debug, "Detector row " + std::to_string(row) + " of " + path.string() +
                     " holds characters that cannot be part of a file name; its calibration files are not used");
    }
    // The note about cut cells goes to both the debug list and stderr.
    if (const int cut = table.Value().CutCells; cut > 0) {
      const std::string message = std::to_string(cut) + (cut == 1 ? " cell" : " cells") + " of " + path.string() +
                                  " held more than " + std::to_string(kMaxDetectorCell) +
                                  " characters and " + (cut == 1 ? "was" : "were") + " cut to that length";
      Say(debug, message);
      std::fprintf(stderr, "%s\n", message.c_str());
    }
    // The rows are moved out, and the table is not used again afterwards.
    slot.Detectors = std::move(table.Value().Rows);
    slot.SelectedDetector = table.Value().SelectedRow;
    Say(debug, "Detector table " + path.string() + ", row " + std::to_string(slot.SelectedDetector));
    return;
  }
  if (!table) Say(debug, table.Message());
  slot.Detectors = {core::TDetector{}}; // an empty table: a detector must be entered before use
  slot.SelectedDetector = 0;
  Say(debug, "No detector table " + path.string());
}

namespace {

int CodeAt(const core::TDetector& row, int column, int low, int high, int fallback) {
  // A missing, non-integer or out-of-range value gives the fallback. For example, a coarse gain of
  // 7 against 0..5 gives 0.
  const auto v = row.IntegerAt(column);
  if (!v || *v < low || *v > high) return fallback;
  return static_cast<int>(*v);
}

} // namespace

TSlotSettingsPlan PlanSlotSettings(const core::TMcaSlot& slot, const std::function<void(const std::string&)>& debug) {
  const int rowIndex = slot.SelectedDetector;
  // A selection of -1, or one past the end, uses the generic row built from the slot's HV unit.
  const core::TDetector row = rowIndex >= 0 && rowIndex < static_cast<int>(slot.Detectors.size())
                                  ? slot.Detectors[static_cast<std::size_t>(rowIndex)]
                                  : GenericDetectorRow(slot.Settings.HvUnit);

  TSlotSettingsPlan plan;
  core::THardwareSettings& next = plan.Settings;
  // The plan starts as a copy of the slot's settings, so fields the row does not set (such as
  // HvUnit and HighVoltage) carry over unchanged.
  next = slot.Settings;
  next.InputPolarityCode = CodeAt(row, col::kInputPolarity, 0, core::kInputPolarityCodeCount - 1, 0);
  // Input/polarity code 4 forces the shaped code, whatever the shaping column holds.
  next.ShapingTimeCode = next.InputPolarityCode == 4 ? core::kShapedCode
                                                     : CodeAt(row, col::kShapingTime, 0, core::kShapedCode, 0);
  next.CoarseGainCode = CodeAt(row, col::kCoarseGain, 0, 5, 0);
  next.FineGainPosition = row.FineGainPosition();
  const auto threshold = row.IntegerAt(col::kThreshold);
  // A missing threshold gives 20 mV. An out-of-range one is clamped and logged; for example, 3000
  // becomes 2047.
  next.ThresholdMv = threshold ? static_cast<int>(std::clamp<long long>(*threshold, 0, 2047)) : 20;
  if (threshold && *threshold != next.ThresholdMv) {
    Say(debug, "Detector threshold " + std::to_string(*threshold) + " mV is outside 0..2047; " +
                   std::to_string(next.ThresholdMv) + " mV sent");
  }
  // The offset follows the threshold after clamping, so it matches what is actually sent.
  next.Offset = OffsetForThreshold(next.ThresholdMv);
  const double ntev = row.RealAt(col::kNotToExceedVoltage).value_or(0);
  next.NotToExceedVoltage = ntev;
  // An NTEV of 0 or less (or a missing one) adds no limit beyond the HV unit. For example, NTEV
  // 1500 with unit 2000 gives a bound of 1500, and a row HV of 1800 becomes Hv 1500 while HvText
  // stays "1800".
  const double bound = ntev > 0 ? std::min(ntev, static_cast<double>(next.HvUnit)) : next.HvUnit;
  plan.HvText = row.Text(col::kHighVoltage).empty() ? "0" : row.Text(col::kHighVoltage);
  const double rowHv = row.RealAt(col::kHighVoltage).value_or(0);
  // A non-finite value becomes 0 instead of being clamped.
  plan.Hv = std::isfinite(rowHv) ? std::clamp(rowHv, 0.0, bound) : 0.0;
  // What is shown once the HV is on: the row's text, or the limited value when the row asks for more than the
  // detector's limit (the question keeps the row's text, as the operator entered it).
  plan.SentHvText = plan.Hv == rowHv ? plan.HvText : HvColumnText(plan.Hv);
  // Only codes 0..4 set AdcCode; any other value leaves it empty, so no ADC resolution is sent
  // from this row.
  if (const auto adc = row.IntegerAt(col::kAdcChannels); adc && *adc >= 0 && *adc <= 4) {
    plan.AdcCode = static_cast<int>(*adc);
  }
  return plan;
}

Result<TFirstAnalyserOutcome> ConfigureFirstAnalyser(core::TWorkstation& ws, TFirstAnalyserEnv& env) {
  using R = Result<TFirstAnalyserOutcome>;
  TLinkContext& ctx = env.Link;
  core::TMcaSlot& slot = ws.Slot(1);
  const std::string name = core::AnalyserNameOf(ws.Edition);

  // The plan reads only slot state, so it is built before the busy flag is taken.
  const TSlotSettingsPlan plan = PlanSlotSettings(slot, env.Debug);
  const core::THardwareSettings& next = plan.Settings;
  const std::string& hvText = plan.HvText;
  const double hv = plan.Hv;
  const std::string& sentHvText = plan.SentHvText;

  // The flag is held until return, including while the question is open.
  platform::BusyGuard guard(ctx.Busy);
  if (!guard.Acquired()) return R::Failure(std::string(kBusyMessage));

  // The alarm outputs go first, without pauses. Each setting then shows its feedback, waits
  // StartupSettingPause and is sent. The first failure stops the rest and leaves slot.Settings
  // unchanged.
  const auto sendAll = [&]() -> Status {
    if (Status s = steps::SetAlarmOutput(ctx, 0, false); !s) return s;
    if (Status s = steps::SetAlarmOutput(ctx, 1, false); !s) return s;
    const struct {
      const char* feedback;
      std::function<Status()> send;
    } settings[] = {
        {"Setting Input and Polarity", [&] { return steps::SetInput(ctx, next.InputPolarityCode); }},
        {"Setting Shaping Time", [&] { return steps::SetShapingTime(ctx, next.ShapingTimeCode); }},
        {"Setting Coarse Gain", [&] { return steps::SetCoarseGain(ctx, next.CoarseGainCode); }},
        {"Setting Fine Gain", [&] { return steps::SetFineGain(ctx, next.FineGainPosition); }},
        {"Setting Threshold", [&] { return steps::SetThresholdOffset(ctx, next.ThresholdMv, next.Offset); }},
    };
    for (const auto& s : settings) {
      Say(env.Feedback, s.feedback);
      StartupSettingPause(ctx.Pacer);
      if (Status st = s.send(); !st) return st;
    }
    return Status::Success();
  };
  if (Status s = sendAll(); !s) return R::Failure(s.Message);
  // The slot and its panel memory take the new settings only after every send has succeeded.
  slot.Settings = next;
  slot.PanelMemory.Settings = next;
  slot.PanelMemory.HighVoltageText = hvText;

  TFirstAnalyserOutcome out;
  out.Found = true;
  out.HvText = hvText;
  const auto& opts = ws.Settings.Options;
  platform::PromptAnswer answer = platform::PromptAnswer::Yes;
  // In RadNet mode with an acquisition mode, no question is asked and the answer is Yes; Question
  // stays empty.
  if (!(opts.RadNetMode && opts.RadNetAcqMode != core::TRadNetAcqMode::None)) {
    out.Question = EnableHvQuestion(name, slot, hvText);
    answer = env.Prompts.Ask(out.Question, platform::PromptButtons::YesNoAbort, platform::PromptIcon::Question);
  }
  // Abort sends no HV, but the settings already sent remain stored in the slot.
  if (answer == platform::PromptAnswer::Abort) {
    out.EndProgram = true;
    return out;
  }
  if (answer == platform::PromptAnswer::Yes) {
    Say(env.Feedback, "Setting High Voltage");
    // If the HV send fails, a failure is returned and the slot's HV values stay unchanged.
    if (Status s = steps::SetHv(ctx, hv, slot.Settings.HvUnit); !s) return R::Failure(s.Message);
    // The ramp starts from the HV stored before the line below overwrites it, so the order of
    // these two steps matters.
    if (env.ShowHvRamp) env.ShowHvRamp(slot.Settings.HighVoltage, sentHvText);
    slot.Settings.HighVoltage = hv;
    slot.OperatingHv = hv;
    ws.HvEnabled = true;
    out.HvOn = true;
    out.HvStatus = "On";
    out.HvStatusText = sentHvText + " V";
    out.HvMenuCaption = "Disable High &Voltage";
  } else {
    // No sends nothing; the slot records 0 V, and OperatingHv keeps its earlier value.
    slot.Settings.HighVoltage = 0;
    ws.HvEnabled = false;
    out.HvStatus = "Off";
    out.HvStatusText = "0 V";
    out.HvMenuCaption = "Enable High &Voltage";
  }
  return out;
}

Result<TFirstAnalyserOutcome> StartFirstAnalyser(core::TWorkstation& ws, TFirstAnalyserEnv& env) {
  using R = Result<TFirstAnalyserOutcome>;
  TLinkContext& ctx = env.Link;
  const auto& opts = ws.Settings.Options;
  // The RadNet flag is set on the link context before any step of this start-up uses the link.
  ctx.RadNet = opts.RadNetMode;
  const std::string name = core::AnalyserNameOf(ws.Edition);

  TFindRequest request;
  request.SearchTimeLimitMs = env.SearchTimeLimitMs;
  // The order of precedence is: a device path from the options, then a COM number, then the port
  // dialog (only when SpecifyCOMPort is set and a dialog exists), and last the catalogue search.
  if (!opts.ComDevicePath.empty()) {
    request.Kind = TProbeKind::CommandLinePort;
    request.DirectPort = opts.ComDevicePath;
  } else if (opts.ComPort != core::kSearchComPort) {
    request.Kind = TProbeKind::CommandLinePort;
    request.DirectPort = ComName(opts.ComPort);
  } else if (ws.Settings.Values.SpecifyCOMPort && env.ChoosePort) {
    const auto chosen = env.ChoosePort();
    // Cancel returns Found false without probing anything.
    if (!chosen) return TFirstAnalyserOutcome{};
    request.Kind = TProbeKind::StartupChosenPort;
    request.DirectPort = *chosen;
  } else {
    request.Kind = TProbeKind::StartupSearch;
    request.Feedback = [&](int n) { Say(env.Feedback, core::feedback::LookingForAnalyser(ws.Edition, n)); };
  }

  auto found = FindAnalyser(ctx, env.Ports, request, name);
  // Not finding an analyser is not an error: the message goes only to the debug list, and the
  // outcome has Found false.
  if (!found) {
    Say(env.Debug, found.Message());
    return TFirstAnalyserOutcome{};
  }

  Say(env.Feedback, "Reading " + name + " Serial Number");
  TIdentifyOptions idOptions;
  idOptions.Kind = request.Kind;
  idOptions.BeforeFirmware = [&](const std::string& serial) {
    Say(env.Feedback, "Reading " + name + " #" + serial + " Firmware Revision");
  };
  auto identity = ReadIdentity(ctx, idOptions);
  if (!identity) {
    // The search left the link open on the found port, so it is closed before the failure is
    // returned.
    ctx.Link.Close();
    return R::Failure(identity.Message());
  }

  core::TMcaSlot& slot = ws.Slot(1);
  ApplyIdentity(slot, identity.Value());
  slot.Port = found.Value().Name;
  slot.IsOpen = true;
  // Any alias problem (unsafe serial, unreadable file, forbidden characters) is only logged, and
  // the slot gets an empty alias.
  auto alias = ReadAliasFile(ws.Paths.Root, slot.SerialNumber);
  if (!alias) Say(env.Debug, alias.Message());
  slot.Alias = alias ? alias.Value() : std::string();

  Say(env.Feedback, "Obtaining Detector Information");
  LoadSlotDetectors(slot, ws.Paths.CalFiles, env.Debug);
  // A refused selection ends the program with Found true, before any setting is sent.
  if (env.ChooseDetector && !env.ChooseDetector(slot)) {
    TFirstAnalyserOutcome out;
    out.Found = true;
    out.EndProgram = true;
    return out;
  }
  // A table that is still empty after the choice gets the generic row, so PlanSlotSettings always
  // has a row to read.
  if (IsDetectorTableEmpty(slot.Detectors)) {
    slot.Detectors = {GenericDetectorRow(slot.Settings.HvUnit)};
    slot.SelectedDetector = 0;
    Say(env.Debug, "No detector chosen: generic detector settings");
  }
  return ConfigureFirstAnalyser(ws, env);
}

} // namespace zelk::device
