/*
 * Opens an analyser into a chosen slot, or into slot 2 as the second analyser, while the program
 * runs. Also builds the texts for the status line, port information, battery warning and alias
 * entry. Both openings take the link's busy flag, search only ports that no other open slot holds,
 * read the battery status word and identify the analyser. Both then share ChooseSlotDetector,
 * PlanSlotSettings, SendSlotSettings and AnswerHvQuestion. Each opening has a closing lambda that
 * every early exit after the search goes through, because the search has already closed the link's
 * former port. The slot takes identity, settings and HV only after the step that produces each one
 * has succeeded.
 */
#include "device/analyser_opening.h"

#include <algorithm>

#include "core/startup.h"
#include "device/analyser_alias.h"
#include "device/protocol_encoding.h"
#include "device/reply_reading.h"
#include "files/number_format.h"

namespace zelk::device {

namespace {

using platform::PromptAnswer;
using replies::PollWithLimit;
using replies::Printable;
using replies::Seconds;
using replies::TryReadWord;

void Say(const std::function<void(const std::string&)>& f, const std::string& text) {
  // An unset callback is skipped, so callers may leave Feedback or Debug empty.
  if (f)
    f(text);
}

// The ports an opening may probe: every port of the catalogue but those of the other open slots, whose
// analysers would take the probe's "R" as a stop.
std::vector<TPortEntry> PortsFreeFor(const core::TWorkstation& ws, int n, const std::vector<TPortEntry>& catalogue) {
  std::vector<TPortEntry> free;
  for (const TPortEntry& port : catalogue) {
    const bool taken = std::any_of(ws.Slots.begin(), ws.Slots.end(), [&](const core::TMcaSlot& s) {
      // A port counts as taken when another open slot's Port equals its name or its device path.
      // Slot n itself is left out, so its own former port can be probed again.
      return s.Index != n && s.IsOpen && (s.Port == port.Name || s.Port == port.Device.string());
    });
    if (!taken)
      free.push_back(port);
  }
  return free;
}

// The detector table, the selection window, and the generic row when the table stays empty.
bool ChooseSlotDetector(core::TWorkstation& ws, core::TMcaSlot& slot, TOpenAnalyserEnv& env) {
  // Loading replaces the slot's detectors and selection before the window shows them.
  LoadSlotDetectors(slot, ws.Paths.CalFiles, env.Debug);
  // The selection object is optional; when there is one, its NoHvOnSelection flag is set before
  // the window runs.
  if (env.Selection != nullptr)
    env.Selection->NoHvOnSelection = true;
  // Without a window the choice counts as confirmed.
  const bool confirmed = env.ChooseDetector ? env.ChooseDetector(slot) : true;
  // The generic row is put in whatever the window answered; the return value still carries the
  // window's answer.
  if (IsDetectorTableEmpty(slot.Detectors)) {
    slot.Detectors = {GenericDetectorRow(slot.Settings.HvUnit)};
    slot.SelectedDetector = 0;
    Say(env.Debug, "No detector chosen for MCA #" + std::to_string(slot.Index) + ": generic detector settings");
  }
  return confirmed;
}

// The ADC resolution of a confirmed row, then input, shaping time, coarse gain, fine gain and threshold, each
// after its pauses (five of 50 ms and one of 100 ms each); extraShapingPause adds one more before the shaping
// time. The slot takes the settings once every byte went out.
Status SendSlotSettings(TLinkContext& ctx, core::TMcaSlot& slot, const TSlotSettingsPlan& plan, bool sendAdc,
                        bool extraShapingPause, const std::function<void(const std::string&)>& feedback) {
  const core::THardwareSettings& next = plan.Settings;
  if (sendAdc && plan.AdcCode) {
    // The ADC is sent only for a confirmed row that names a code: first the resolution, then the
    // correction bits derived from the same code.
    if (Status s = steps::SetAdcResolution(ctx, *plan.AdcCode); !s)
      return s;
    if (Status s = steps::SetAdcCorrectionBits(ctx, AdcCorrectionBitsFor(*plan.AdcCode)); !s)
      return s;
  }
  const struct {
    const char* feedback;
    int pauses;
    std::function<Status()> send;
  } settings[] = {
      {"Setting Input and Polarity", 1, [&] { return steps::SetInput(ctx, next.InputPolarityCode); }},
      {"Setting Shaping Time", extraShapingPause ? 2 : 1,
       [&] { return steps::SetShapingTime(ctx, next.ShapingTimeCode); }},
      {"Setting Coarse Gain", 1, [&] { return steps::SetCoarseGain(ctx, next.CoarseGainCode); }},
      {"Setting Fine Gain", 1, [&] { return steps::SetFineGain(ctx, next.FineGainPosition); }},
      {"Setting Threshold", 1, [&] { return steps::SetThresholdOffset(ctx, next.ThresholdMv, next.Offset); }},
  };
  for (const auto& s : settings) {
    Say(feedback, s.feedback);
    // One pause is 350 ms, so the shaping time waits 700 ms when extraShapingPause is set.
    for (int i = 0; i < s.pauses; ++i)
      StartupSettingPause(ctx.Pacer);
    if (Status st = s.send(); !st)
      return st;
  }
  // If any send fails, the slot keeps its earlier settings, even though the analyser may already
  // hold some of the new ones.
  slot.Settings = next;
  if (sendAdc && plan.AdcCode) {
    slot.Settings.AdcChannelsCode = *plan.AdcCode;
    // A code that AdcChannelsFromCode does not map gives kMaxChannels.
    slot.Spectrum.ChannelCount = core::AdcChannelsFromCode(*plan.AdcCode).value_or(core::kMaxChannels);
  }
  slot.PanelMemory.Settings = slot.Settings;
  slot.PanelMemory.HighVoltageText = plan.HvText;
  return Status::Success();
}

// The HV question (Yes without asking when askless) and the HV sent on Yes. Abort changes nothing.
Result<PromptAnswer> AnswerHvQuestion(TLinkContext& ctx, platform::Prompts& prompts, core::TMcaSlot& slot,
                                      const TSlotSettingsPlan& plan, const std::string& question, bool askless,
                                      THvAnswerOutcome& out) {
  out.HvText = plan.HvText;
  PromptAnswer answer = PromptAnswer::Yes;
  if (!askless) {
    // Question is filled in only when the operator is actually asked.
    out.Question = question;
    answer = prompts.Ask(question, platform::PromptButtons::YesNoAbort, platform::PromptIcon::Question);
  }
  if (answer == PromptAnswer::Abort)
    return answer;
  if (answer == PromptAnswer::Yes) {
    if (Status s = steps::SetHv(ctx, plan.Hv, slot.Settings.HvUnit); !s)
      return Result<PromptAnswer>::Failure(s.Message);
    out.RampDue = true;
    // The ramp's start is read before HighVoltage is overwritten below.
    out.RampFromV = slot.Settings.HighVoltage;
    out.RampToText = plan.SentHvText;
    slot.Settings.HighVoltage = plan.Hv;
    slot.OperatingHv = plan.Hv;
    out.On = true;
    out.Status = "On";
    out.StatusText = plan.SentHvText + " V";
    out.MenuCaption = "Disable High &Voltage";
    out.OperatingHv = plan.Hv;
    return answer;
  }
  // No sends nothing. The slot records 0 V, and OperatingHv keeps and reports its earlier value.
  slot.Settings.HighVoltage = 0;
  out.Status = "Off";
  out.StatusText = "0 V";
  out.MenuCaption = "Enable High &Voltage";
  out.OperatingHv = slot.OperatingHv;
  return PromptAnswer::No;
}

} // namespace

// ---------------------------------------------------------------------------------------------

Result<TOpenSlotOutcome> OpenAnalyserSlot(core::TWorkstation& ws, int n, TOpenAnalyserEnv& env) {
  using R = Result<TOpenSlotOutcome>;
  // Slots are numbered from 1 to kSlotCount.
  if (n < 1 || n > core::kSlotCount)
    return R::Failure("There is no MCA #" + std::to_string(n) + ".");
  core::TMcaSlot& slot = ws.Slot(n);
  // An acquiring slot is refused before the busy flag is taken.
  if (slot.Acquiring)
    return R::Failure("Cannot open MCA #" + std::to_string(n) + " while it is acquiring.");
  TLinkContext& ctx = env.Link;
  platform::BusyGuard guard(ctx.Busy);
  if (!guard.Acquired())
    return R::Failure(std::string(kBusyMessage));

  const auto& opts = ws.Settings.Options;
  ctx.RadNet = opts.RadNetMode;
  const std::string name = core::AnalyserNameOf(ws.Edition);
  const std::string numbered = name + " #" + std::to_string(n);
  // Whatever ends the sequence early leaves the slot closed: the search has closed its former port.
  const auto closeSlot = [&] {
    if (ctx.Link.IsOpen())
      ctx.Link.Close();
    slot.IsOpen = false;
  };

  Say(env.Feedback, core::feedback::kLoadingSettings);
  TFindRequest request;
  request.Kind = TProbeKind::OpenSlotSearch;
  request.FirstCom = 1;
  request.LastCom = kOpenSlotLastCom;
  request.SearchTimeLimitMs = env.SearchTimeLimitMs;
  request.Feedback = [&](int p) { Say(env.Feedback, "Looking for " + numbered + " on COM" + std::to_string(p)); };
  // The search covers COM1 up to kOpenSlotLastCom among the free ports only.
  auto found = steps::Find(ctx, PortsFreeFor(ws, n, env.Ports), request, name);
  if (!found) {
    closeSlot();
    if (env.Beep)
      env.Beep();
    Say(env.Feedback, numbered + " not found");
    return R::Failure(numbered + " not found");
  }

  TOpenSlotOutcome out;
  ctx.Pacer.Wait(150);
  Say(env.Feedback, "Reading Battery Voltage");
  int batteryRaw = 0;
  bool batteryAnswered = false;
  // In RadNet mode the battery word and "N" are skipped; batteryRaw stays 0 and batteryAnswered
  // stays false.
  if (!ctx.RadNet) {
    // Bytes left over from the probe are dropped so they cannot be read as the status word.
    ctx.Link.DiscardInput();
    ctx.Pacer.Wait(100);
    if (Status s = steps::Send(ctx, "B"); !s) {
      closeSlot();
      return R::Failure(s.Message);
    }
    // Reads come 50 ms apart. A missing or zero word keeps the loop going, and a non-zero word
    // ends it. The word counts as an answer only if it came within the first
    // kOpenSlotBatteryAnswerReads reads: were that 3, a word first seen on read 4 ends the loop
    // unanswered.
    for (int read = 0; read < kOpenSlotBatteryReads; ++read) {
      ctx.Pacer.Wait(50);
      if (auto word = TryReadWord(ctx)) {
        batteryRaw = *word;
        if (*word != 0) {
          batteryAnswered = read < kOpenSlotBatteryAnswerReads;
          break;
        }
      }
    }
    if (!batteryAnswered) {
      // The port identified itself but does not answer: the slot stays closed whatever the answer, and the
      // sequence never waits for a serial number from it.
      closeSlot();
      if (env.Beep)
        env.Beep();
      Say(env.Feedback, numbered + " not found");
      // No ends the program. Yes goes on offline and clears SpecifyCOMPort both in memory and in
      // the INI file; Opened stays false either way.
      out.OfflineQuestion = numbered + " Not Found.  Open in Offline Mode?";
      const PromptAnswer answer = env.Prompts.Ask(out.OfflineQuestion, platform::PromptButtons::YesNo,
                                                  platform::PromptIcon::Warning, "No Communication");
      if (answer == PromptAnswer::No) {
        out.EndProgram = true;
      } else {
        ws.Settings.Values.SpecifyCOMPort = false;
        ws.Ini.WriteBool(core::kSettingsSection, "SpecifyCOMPort", false);
        out.SpecifyComPortCleared = true;
      }
      return out;
    }
    // "N" follows the battery word, then 350 ms pass before the serial number is read.
    if (Status s = steps::Send(ctx, "N"); !s) {
      closeSlot();
      return R::Failure(s.Message);
    }
    ctx.Pacer.Wait(100);
    ctx.Pacer.Wait(250);
    Say(env.Feedback, "Reading " + numbered + " Serial Number");
  }

  TIdentifyOptions idOptions;
  idOptions.Kind = TProbeKind::OpenSlotSearch;
  idOptions.ReadBattery = false; // read above, with the offline question
  // The HV supply is not queried in quad mode.
  idOptions.QueryHvSupply = !opts.QuadMode;
  idOptions.BeforeFirmware = [&](const std::string& serial) {
    Say(env.Feedback, "Reading " + name + " #" + serial + " Firmware Revision");
  };
  auto identityRead = steps::Identity(ctx, idOptions);
  if (!identityRead) {
    closeSlot();
    return R::Failure(identityRead.Message());
  }
  TAnalyserIdentity identity = identityRead.Value();
  // The battery result from above goes into the identity, so ApplyIdentity stores it with the
  // rest.
  identity.BatteryRaw = batteryRaw;
  identity.BatteryAnswered = batteryAnswered;

  // The analyser is there: the slot becomes its own.
  core::ClearSlotCounts(slot);
  // Data from the slot's previous analyser is dropped before the new identity is stored.
  slot.RxBuffer.clear();
  ApplyIdentity(slot, identity);
  slot.Port = found.Value().Name;
  slot.IsOpen = true;
  // Alias problems are only logged, and the slot then gets an empty alias.
  auto alias = ReadAliasFile(ws.Paths.Root, slot.SerialNumber);
  if (!alias)
    Say(env.Debug, alias.Message());
  slot.Alias = alias ? alias.Value() : std::string();

  out.Port = slot.Port;
  out.SerialNumber = slot.SerialNumber;
  out.Alias = slot.Alias;
  // A chart title is produced only when there is an alias.
  if (!slot.Alias.empty())
    out.ChartTitle = "MCA " + std::to_string(n) + ": " + slot.Alias;
  // With an alias the caption ends in a space, for example "ZELK-II #1234 (Lab) ".
  out.WelcomeCaption = name + " #" + slot.SerialNumber + (slot.Alias.empty() ? "" : " (" + slot.Alias + ") ");
  out.FirmwareVersion = slot.FirmwareVersion;
  out.HvUnit = slot.Settings.HvUnit;

  Say(env.Feedback, "Obtaining Detector Information");
  const bool confirmed = ChooseSlotDetector(ws, slot, env);
  const TSlotSettingsPlan plan = PlanSlotSettings(slot, env.Debug);
  // An unconfirmed choice sends no ADC resolution, and the shaping time gets a single pause.
  if (Status s = SendSlotSettings(ctx, slot, plan, confirmed, false, env.Feedback); !s) {
    closeSlot();
    return R::Failure(s.Message);
  }
  Say(env.Feedback, "Setting High Voltage");

  const bool askless = opts.RadNetMode && opts.RadNetAcqMode != core::TRadNetAcqMode::None;
  // RadNet with an acquisition mode answers Yes without asking.
  auto answer =
      AnswerHvQuestion(ctx, env.Prompts, slot, plan, EnableHvQuestion(name, slot, plan.HvText), askless, out.Hv);
  // A failed HV send closes the slot even though its settings were sent.
  if (!answer) {
    closeSlot();
    return R::Failure(answer.Message());
  }
  out.Opened = true;
  if (!ctx.RadNet && ws.Offline()) { // an analyser found ends offline mode
    ws.Settings.Options.OfflineMode = false;
    out.OfflineEnded = true;
  }
  // After Abort the slot stays open, offline mode may already have ended, and ws.HvEnabled is left
  // as it was.
  if (answer.Value() == PromptAnswer::Abort) {
    out.EndProgram = true;
    return out;
  }
  ws.HvEnabled = out.Hv.On; // the menu entry follows the answer
  return out;
}

// ---------------------------------------------------------------------------------------------

Result<TSecondAnalyserOutcome> OpenSecondAnalyser(core::TWorkstation& ws, TOpenAnalyserEnv& env) {
  using R = Result<TSecondAnalyserOutcome>;
  // Both refusals come before the busy flag is taken and before the link is touched.
  if (ws.Offline())
    return R::Failure(std::string(kSecondOfflineRefusal));
  if (ws.Slot(1).Acquiring)
    return R::Failure(std::string(kSecondAcquiringRefusal));
  core::TMcaSlot& slot = ws.Slot(2);
  TLinkContext& ctx = env.Link;
  platform::BusyGuard guard(ctx.Busy);
  if (!guard.Acquired())
    return R::Failure(std::string(kBusyMessage));

  const std::string name = core::AnalyserNameOf(ws.Edition);
  const auto closeSecond = [&] {
    if (ctx.Link.IsOpen())
      ctx.Link.Close();
    slot.IsOpen = false;
    // Every exit through here also leaves dual-MCA mode.
    ws.DualMcaMode = false;
  };

  TFindRequest request;
  request.Kind = TProbeKind::SecondSearch;
  request.FirstCom = 1;
  request.LastCom = kSecondLastCom;
  request.SearchTimeLimitMs = env.SearchTimeLimitMs;
  const std::string notFound = name + " Not Found.";
  const auto notFoundFailure = [&] {
    if (env.Beep)
      env.Beep();
    return R::Failure(notFound);
  };
  // A chosen port still uses the SecondSearch probe kind; the range limit applies only when no
  // port was chosen.
  if (ws.Settings.Values.SpecifyCOMPort2 && env.ChoosePort) {
    const auto chosen = env.ChoosePort();
    if (!chosen)
      return notFoundFailure(); // Cancel: nothing probed, nothing closed
    request.DirectPort = *chosen;
  }
  // Find closes whatever the link held before it probes, so after a failure the second slot is
  // marked closed.
  auto found = steps::Find(ctx, PortsFreeFor(ws, 2, env.Ports), request, name);
  if (!found) {
    closeSecond();
    return notFoundFailure();
  }
  const auto fail = [&](const std::string& message) {
    closeSecond();
    return R::Failure(message);
  };

  TSecondAnalyserOutcome out;
  out.Port = found.Value().Name;

  // The status word.
  ctx.Pacer.Wait(150);
  ctx.Link.DiscardInput();
  ctx.Pacer.Wait(100);
  if (Status s = steps::Send(ctx, "B"); !s)
    return fail(s.Message);
  // The last word read is kept, and polling stops at the first non-zero word; 0 means no status
  // word came.
  PollWithLimit(ctx, 50, [&] {
    const auto word = TryReadWord(ctx);
    if (word)
      out.BatteryRaw = *word;
    return word && *word != 0;
  });
  if (out.BatteryRaw == 0)
    Say(env.Debug, "The second analyser sent no status word");
  // The volts are computed always, but the slot stores them only when they are shown, which
  // BatteryWarning relies on.
  out.BatteryShown = out.BatteryRaw > kSecondBatteryShownAbove;
  const double volts = core::BatteryVoltsFromRaw(out.BatteryRaw);
  if (out.BatteryShown)
    out.PowerText = files::FormatFixed(volts, 2);
  if (Status s = steps::Send(ctx, "N"); !s)
    return fail(s.Message);
  ctx.Pacer.Wait(100);

  // The serial number: each read is taken whole, as it came.
  ctx.Pacer.Wait(250);
  // Stale bytes are dropped so that the reply to "@" starts clean.
  ctx.Link.DiscardInput();
  if (Status s = steps::Send(ctx, "@"); !s)
    return fail(s.Message);
  const auto reply = replies::ReadSerialReply(ctx, 200);
  // Either a parsed serial or at least 6 received bytes is accepted. The raw text is cut to 64
  // characters, but the file-name check below allows at most 32 letters or digits.
  if (!reply.Serial && reply.Received.size() < 6) {
    return fail("The analyser did not send its serial number within " + Seconds(ctx.ReplyTimeLimitMs) + ".");
  }
  const std::string serial = reply.Serial ? *reply.Serial : reply.Received.substr(0, 64);
  // A serial that could not name a file refuses the whole analyser, because its detector and alias
  // files are built from it.
  if (!IsSafeSerialForFileName(serial)) {
    return fail("The analyser sent the serial number \"" + Printable(serial, 32) +
                "\", which cannot name its detector and alias files.");
  }

  // Firmware revision.
  auto firmware = steps::FirmwareRevision(ctx, 200);
  if (!firmware)
    return fail(firmware.Message());
  out.FirmwareVersion = firmware.Value();
  // Unparsable firmware counts as 0, which keeps the default HV unit unless 0 reaches
  // kFirmwareWithHvQueries.
  const double firmwareValue = files::ParseReal(out.FirmwareVersion).value_or(0.0);

  // Polarity and HV unit.
  out.HvUnit = core::kDefaultHvUnit;
  if (firmwareValue >= kFirmwareWithHvQueries) {
    auto supply = steps::HvSupply(ctx);
    if (!supply)
      return fail(supply.Message());
    out.NegativeHv = supply.Value().NegativeHv;
    out.HvUnit = supply.Value().HvUnit;
  }
  out.HvUnitText = std::to_string(out.HvUnit);

  // The analyser is there: slot 2 becomes its own.
  core::ClearSlotCounts(slot);
  slot.RxBuffer.clear();
  slot.Port = out.Port;
  slot.SerialNumber = serial;
  // The second analyser's alias is cleared here, not read from its file.
  slot.Alias.clear();
  slot.FirmwareVersion = out.FirmwareVersion;
  slot.FirmwareVersionValue = firmwareValue;
  slot.NegativeHv = out.NegativeHv;
  slot.Settings.HvUnit = out.HvUnit;
  slot.BatteryRaw = out.BatteryRaw;
  if (out.BatteryShown)
    slot.BatteryVolts = volts;
  slot.IsOpen = true;
  out.SerialNumber = serial;
  out.StatusSerialText = StatusSerialText(slot);

  // Dual mode is set before the selection window, and closeSecond resets it on every exit that
  // follows.
  ws.DualMcaMode = true;
  // A refused selection closes slot 2 and reports Cancelled, not a failure.
  if (!ChooseSlotDetector(ws, slot, env)) {
    closeSecond();
    out.Cancelled = true;
    return out;
  }
  const TSlotSettingsPlan plan = PlanSlotSettings(slot, env.Debug);
  // The ADC is sent whenever the plan names a code, the shaping time gets an extra pause, and no
  // feedback is shown.
  if (Status s = SendSlotSettings(ctx, slot, plan, true, true, {}); !s)
    return fail(s.Message);

  auto answer =
      AnswerHvQuestion(ctx, env.Prompts, slot, plan, EnableHvQuestion(name, slot, plan.HvText), false, out.Hv);
  if (!answer)
    return fail(answer.Message());
  out.Hv.MenuCaption.clear(); // the menu entry belongs to the first analyser
  // Abort closes the second slot, whereas OpenAnalyserSlot keeps its slot open and ends the
  // program.
  if (answer.Value() == PromptAnswer::Abort) {
    closeSecond();
    out.Aborted = true;
    return out;
  }
  out.Opened = true;
  out.DualMcaMode = ws.DualMcaMode;
  return out;
}

// ---------------------------------------------------------------------------------------------

std::string StatusSerialText(const core::TMcaSlot& slot) {
  // No serial gives "------"; a negative HV supply adds "N", for example "1234N".
  return slot.SerialNumber.empty() ? std::string("------") : slot.SerialNumber + (slot.NegativeHv ? "N" : "");
}

std::string PortInformationText(const core::TWorkstation& ws, bool second) {
  const std::string name = (second ? "2nd " : "") + core::AnalyserNameOf(ws.Edition);
  const core::TMcaSlot& slot = ws.Slot(second ? 2 : 1);
  // Offline mode, or a closed slot, gives the offline text whatever port is stored.
  if (ws.Offline() || !slot.IsOpen)
    return name + " is currently Offline";
  const auto number = ComNumberFromName(slot.Port);
  const std::string port = number ? std::to_string(*number) : slot.Port;
  return name + " #" + slot.SerialNumber + " is currently using COM " + port;
}

TBatteryWarning BatteryWarning(const core::TWorkstation& ws) {
  const core::TMcaSlot& slot = ws.Slot(1);
  // BatteryVolts is set only from a reading that was shown, so 0 means none yet.
  if (ws.StartingUp || ws.Offline() || !slot.IsOpen || !(slot.BatteryVolts > 0))
    return {};
  // Below 6.0 V is red, from 6.0 up to below 6.3 V is yellow, and 6.3 V or more gives no warning;
  // for example, 6.1 V gives yellow.
  if (slot.BatteryVolts < 6.0)
    return {"Batt. Voltage Critical!  FAILURE IMMINENT!", TBatteryColour::Red};
  if (slot.BatteryVolts < 6.3)
    return {"Batt. Voltage Low", TBatteryColour::Yellow};
  return {};
}

std::string AliasPrompt(std::string_view serial, int n, std::string_view analyserName) {
  // The text matches AliasPromptText, but takes the serial and slot number directly.
  return "Enter alias to be used for " + std::string(analyserName) + " #" + std::string(serial) +
         ", currently on MCA #" + std::to_string(n) + ".";
}

Result<TAliasOutcome> SetAlias(
    core::TWorkstation& ws, int n,
    const std::function<std::optional<std::string>(const std::string& prompt, const std::string& current)>& enterData) {
  using R = Result<TAliasOutcome>;
  if (n < 1 || n > core::kSlotCount)
    return R::Failure("There is no MCA #" + std::to_string(n) + ".");
  core::TMcaSlot& slot = ws.Slot(n);
  const std::string name = core::AnalyserNameOf(ws.Edition);
  if (!slot.IsOpen) {
    return R::Failure("An " + name + " must be connected to MCA #" + std::to_string(n) +
                      " in order to assign it an alias.");
  }
  // The entry window gets the prompt and the current alias as its starting text. No window, or
  // Cancel, gives kAliasNotOkMessage.
  const auto typed = enterData ? enterData(AliasPrompt(slot.SerialNumber, n, name), slot.Alias) : std::nullopt;
  if (!typed)
    return R::Failure(std::string(kAliasNotOkMessage));
  // SetSlotAlias checks the slot again, refuses blank or forbidden text and writes the file before
  // the slot changes.
  auto confirmation = SetSlotAlias(slot, ws.Paths.Root, *typed, name);
  if (!confirmation)
    return R::Failure(confirmation.Message());
  // The chart title uses the alias as stored, which is the typed text after it passed every check.
  return TAliasOutcome{confirmation.Value(), "MCA " + std::to_string(n) + ": " + slot.Alias};
}

} // namespace zelk::device
