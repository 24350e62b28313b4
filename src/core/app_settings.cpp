/*
 * Reads and writes the "Values" section of the settings file from one table that pairs each key
 * with a member pointer of TSettingsValues, a report group, a scope and a whole-number range.
 * ReadSettingsValues starts from the edition defaults, reads each key that applies and records one
 * message per failing group. It then normalises the smoothing factor and the two stored file
 * names. WriteSettingsValues walks the same table, so a row added there is both read and written,
 * and the table order fixes the order of the group messages.
 */
#include "core/app_settings.h"

#include <algorithm>
#include <array>
#include <climits>
#include <variant>

#include "platform/data_root.h"

namespace zelk::core {
namespace {

using V = TSettingsValues;
using Field = std::variant<std::string V::*, bool V::*, int V::*, std::int64_t V::*, double V::*, TColour V::*>;

// Key groups whose unreadable values are reported, each once, in this order.
enum class Group { None, LocationAa, LocationA, LocationB };
// Always keys are read and written in every edition. MonitoringOnly keys are skipped both ways
// outside the monitoring edition. NotReadInMonitoring keys are always written but not read in the
// monitoring edition. WriteOnly keys are written and never read.
enum class Scope { Always, MonitoringOnly, NotReadInMonitoring, WriteOnly };

struct KeySpec {
  std::string_view Key; // the spelling the program writes
  Field Member;
  Group ReportGroup = Group::None;
  Scope When = Scope::Always;
  // The range is used by ReadKey only for int, int64 and TColour fields. The default
  // INT_MIN..INT_MAX would refuse int64 values beyond 32 bits, so the two int64 presets widen it
  // explicitly to INT64_MIN..INT64_MAX.
  std::int64_t Min = INT_MIN; // whole-number fields: values outside Min..Max cannot be read
  std::int64_t Max = INT_MAX;
};

// This is the largest 24-bit colour in the header's 0x00BBGGRR layout. A read value such as
// 0x1000000 is refused and the colour keeps its default.
constexpr std::int64_t kColourMax = 0xFFFFFF;

const std::vector<KeySpec>& KeyTable() {
  // Built once on first use. Trailing numbers fill Min and then Max, so the DTCounterMax row means
  // 1..INT_MAX: a 0 in the file is refused and 15 stays.
  static const std::vector<KeySpec> table = {
      {"LastScript", &V::LastScript, Group::LocationAa},
      {"CLFactor", &V::CLFactor, Group::LocationAa},
      {"CorrCoeff", &V::CorrCoeff, Group::LocationAa},
      {"SpecifyCOMPort", &V::SpecifyCOMPort, Group::LocationAa},
      {"SpecifyCOMPort2", &V::SpecifyCOMPort2, Group::LocationAa},
      // A cap below 1 would give events no weight at all.
      {"DTCounterMax", &V::DTCounterMax, Group::LocationA, Scope::Always, 1},
      {"DisableDeadTimeCorrections", &V::DisableDeadTimeCorrections, Group::LocationB},
      {"Persist", &V::Persist},
      {"GSTartgetChn", &V::GSTartgetChn},
      {"GSPlusMinus", &V::GSPlusMinus},
      {"GSTargetSum", &V::GSTargetSum},
      {"GSImbal", &V::GSImbal},
      {"AutoStab", &V::AutoStab},
      {"DigitalThresh", &V::DigitalThresh},
      {"SmoothBkgd", &V::SmoothBkgd},
      {"MinOffset", &V::MinOffset},
      // The HV full scale divides the HV set-point: zero or less is no value.
      {"HVUnit", &V::HVUnit, Group::None, Scope::Always, 1},
      {"HVUnit2", &V::HVUnit2, Group::None, Scope::Always, 1},
      {"CutoffChn", &V::CutoffChn},
      {"MainSpectrumColor", &V::MainSpectrumColor, Group::None, Scope::Always, 0, kColourMax},
      {"SecondarySpectrumColor", &V::SecondarySpectrumColor, Group::None, Scope::Always, 0, kColourMax},
      {"Backgroundcolor", &V::Backgroundcolor, Group::None, Scope::Always, 0, kColourMax},
      {"ROIColor", &V::ROIColor, Group::None, Scope::Always, 0, kColourMax},
      {"SelectedROIColor", &V::SelectedROIColor, Group::None, Scope::Always, 0, kColourMax},
      {"IsotopeLinesColor", &V::IsotopeLinesColor, Group::None, Scope::Always, 0, kColourMax},
      {"FoundPeaksColor", &V::FoundPeaksColor, Group::None, Scope::Always, 0, kColourMax},
      {"GridColor", &V::GridColor, Group::None, Scope::Always, 0, kColourMax},
      {"ChartLabelColor", &V::ChartLabelColor, Group::None, Scope::Always, 0, kColourMax},
      {"YAxisLabelColor", &V::YAxisLabelColor, Group::None, Scope::WriteOnly, 0, kColourMax},
      {"DisplayChecked", &V::DisplayChecked},
      {"ShowGridChecked", &V::ShowGridChecked},
      {"ShowAxisLabels", &V::ShowAxisLabels},
      {"SmoothFactor", &V::SmoothFactor},
      {"LastROISet", &V::LastROISet},
      {"LastLibrary", &V::LastLibrary},
      {"StripComptonChecked", &V::StripComptonChecked},
      {"ReportNegAsZeroChecked", &V::ReportNegAsZeroChecked},
      {"ShowHintsChecked", &V::ShowHintsChecked},
      {"ShowNewUserHintsChecked", &V::ShowNewUserHintsChecked},
      {"ShowMainSpectrumAsLine", &V::ShowMainSpectrumAsLine},
      {"ShowMainSpectrumAsBars", &V::ShowMainSpectrumAsBars},
      {"ShowMainSpectrumAsPixels", &V::ShowMainSpectrumAsPixels},
      {"ShowStaticSpectrumAsLine", &V::ShowStaticSpectrumAsLine},
      {"ShowStaticSpectrumAsBars", &V::ShowStaticSpectrumAsBars},
      {"ShowStaticSpectrumAsPixels", &V::ShowStaticSpectrumAsPixels},
      {"ShowROIs", &V::ShowROIs},
      {"ContinuousUpdate", &V::ContinuousUpdate},
      {"QuickGrow", &V::QuickGrow},
      {"LinYAxis", &V::LinYAxis},
      {"LogYAxis", &V::LogYAxis},
      {"XAxisAsEnergy", &V::XAxisAsEnergy},
      {"XAxisAsEnergyMeV", &V::XAxisAsEnergyMeV},
      {"UsekeV", &V::UsekeV},
      {"PreSetRealTime", &V::PreSetRealTime, Group::None, Scope::Always, INT64_MIN, INT64_MAX},
      {"PreSetRealTimeChecked", &V::PreSetRealTimeChecked, Group::None, Scope::NotReadInMonitoring},
      {"PreSetCounts", &V::PreSetCounts, Group::None, Scope::Always, INT64_MIN, INT64_MAX},
      {"PreSetCountsChecked", &V::PreSetCountsChecked},
      {"50to100MHz", &V::Period50to100MHz},
      {"100to250MHz", &V::Period100to250MHz},
      {"250to400MHz", &V::Period250to400MHz},
      {"400to600MHz", &V::Period400to600MHz},
      {"600MHzandUp", &V::Period600MHzandUp},
      {"Sensitivity", &V::Sensitivity},
      {"Significance", &V::Significance},
      {"Smooth", &V::Smooth},
      {"MinWidth", &V::MinWidth},
      {"MaxWidth", &V::MaxWidth},
      {"keVofCentroid", &V::keVofCentroid},
      {"PercentofCentroid", &V::PercentofCentroid},
      {"SearchBykeV", &V::SearchBykeV},
      {"SearchByPercent", &V::SearchByPercent},
      {"SearchByArea", &V::SearchByArea},
      {"SearchByFWHM", &V::SearchByFWHM},
      {"UseQuantity", &V::UseQuantity},
      {"SampleUnits", &V::SampleUnits},
      {"UsepCi", &V::UsepCi},
      {"UseuCi", &V::UseuCi},
      {"UsemCi", &V::UsemCi},
      {"Usedpm", &V::Usedpm},
      {"UseBq", &V::UseBq},
      {"UsekBq", &V::UsekBq},
      {"UseMBq", &V::UseMBq},
      {"UseGBq", &V::UseGBq},
      {"EffMult", &V::EffMult},
      {"LeftPeakStart", &V::LeftPeakStart},
      {"RightPeakStart", &V::RightPeakStart},
      {"NoSound", &V::NoSound},
      {"RingOnce", &V::RingOnce},
      {"RingUntil", &V::RingUntil},
      {"Sensitivity1", &V::Sensitivity1, Group::None, Scope::MonitoringOnly},
      {"Sensitivity2", &V::Sensitivity2, Group::None, Scope::MonitoringOnly},
      {"AutoConnectMet", &V::AutoConnectMet, Group::None, Scope::MonitoringOnly},
      {"AutoStart", &V::AutoStart, Group::None, Scope::MonitoringOnly},
      {"AutoConnectMCA2", &V::AutoConnectMCA2, Group::None, Scope::MonitoringOnly},
      {"LastMetStationPortNum", &V::LastMetStationPortNum, Group::None, Scope::MonitoringOnly},
      {"PeakID1", &V::PeakID1, Group::None, Scope::MonitoringOnly},
      {"LibID1", &V::LibID1, Group::None, Scope::MonitoringOnly},
      {"SaveSpec1", &V::SaveSpec1, Group::None, Scope::MonitoringOnly},
      {"SaveAlways1", &V::SaveAlways1, Group::None, Scope::MonitoringOnly},
      {"PeakID2", &V::PeakID2, Group::None, Scope::MonitoringOnly},
      {"LibID2", &V::LibID2, Group::None, Scope::MonitoringOnly},
      {"SaveSpec2", &V::SaveSpec2, Group::None, Scope::MonitoringOnly},
      {"SaveAlways2", &V::SaveAlways2, Group::None, Scope::MonitoringOnly},
      {"PeakDBFname1", &V::PeakDBFname1, Group::None, Scope::MonitoringOnly},
      {"LibDBFname1", &V::LibDBFname1, Group::None, Scope::MonitoringOnly},
      {"AlarmsDBFname1", &V::AlarmsDBFname1, Group::None, Scope::MonitoringOnly},
      {"PeakDBFname2", &V::PeakDBFname2, Group::None, Scope::MonitoringOnly},
      {"LibDBFname2", &V::LibDBFname2, Group::None, Scope::MonitoringOnly},
      {"AlarmsDBFname2", &V::AlarmsDBFname2, Group::None, Scope::MonitoringOnly},
      {"MetDBFname", &V::MetDBFname, Group::None, Scope::MonitoringOnly},
      {"AcqTime", &V::AcqTime, Group::None, Scope::MonitoringOnly},
      {"ExpRateTime", &V::ExpRateTime, Group::None, Scope::MonitoringOnly},
      {"AlmChkTime", &V::AlmChkTime, Group::None, Scope::MonitoringOnly},
      {"MetLogTime", &V::MetLogTime, Group::None, Scope::MonitoringOnly},
  };
  return table;
}

// Group::None has no message. ReadSettingsValues skips None groups before asking for one, so the
// empty result is never reported.
std::string_view GroupMessage(Group group) {
  switch (group) {
  case Group::LocationAa:
    return "Exception at location aA";
  case Group::LocationA:
    return "Exception at location A";
  case Group::LocationB:
    return "Exception at location B";
  case Group::None:
    break;
  }
  return {};
}

// Reads one key into its field; false when a present value could not be read (the default stays).
bool ReadKey(const TIniFile& ini, const KeySpec& spec, V& values) {
  const std::string_view section = kSettingsSection;
  bool unreadable = false;
  // std::visit picks the branch by the member's type at compile time. String reads take no failure
  // flag, so a string key never counts as unreadable. Bool and double reads report failure through
  // the flag passed to the ini reader.
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(values.*member)>;
        T& field = values.*member;
        if constexpr (std::is_same_v<T, std::string>) {
          field = ini.ReadString(section, spec.Key, field);
        } else if constexpr (std::is_same_v<T, bool>) {
          field = ini.ReadBool(section, spec.Key, field, &unreadable);
        } else if constexpr (std::is_same_v<T, double>) {
          field = ini.ReadFloat(section, spec.Key, field, &unreadable);
        } else {
          const std::int64_t value = ini.ReadInteger(section, spec.Key, field, &unreadable);
          if (unreadable)
            return;
          // The range check comes before the narrowing cast. A value like 3000000000 for an int
          // field, or 0x1000000 for a colour, is refused rather than wrapped, and the field is not
          // assigned, so it keeps the value it had.
          if (value < spec.Min || value > spec.Max) {
            unreadable = true;
            return;
          }
          field = static_cast<T>(value);
        }
      },
      spec.Member);
  return !unreadable;
}

// Uses the same type dispatch as ReadKey. Every integer-like field, TColour included, is widened
// and written through WriteInteger.
void WriteKey(TIniFile& ini, const KeySpec& spec, const V& values) {
  const std::string_view section = kSettingsSection;
  std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(values.*member)>;
        const T& field = values.*member;
        if constexpr (std::is_same_v<T, std::string>)
          ini.WriteString(section, spec.Key, field);
        else if constexpr (std::is_same_v<T, bool>)
          ini.WriteBool(section, spec.Key, field);
        else if constexpr (std::is_same_v<T, double>)
          ini.WriteFloat(section, spec.Key, field);
        else
          ini.WriteInteger(section, spec.Key, static_cast<std::int64_t>(field));
      },
      spec.Member);
}

// A stored path keeps only its file name; a name that could leave the folder or holds control
// characters is no name at all and gives the default.
std::string StoredFileName(const std::string& stored, const std::string& defaultName) {
  std::string name = platform::BaseNameOfStoredPath(stored);
  // Bytes below 0x20 and the byte 0x7F count as control characters. Bytes of 0x80 and above pass,
  // so names in UTF-8 or a code page are kept.
  const bool hasControl = std::any_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
  // "." and ".." would name a folder rather than a file inside it, so they fall back to the
  // default like a name with control characters.
  if (name == "." || name == ".." || hasControl)
    return defaultName;
  return name;
}

bool IsAllowedSmoothFactor(int factor) {
  // Any other factor read from the file, for example 10, is replaced by 1 in ReadSettingsValues.
  constexpr std::array<int, 6> allowed = {1, 8, 16, 24, 36, 48};
  return std::find(allowed.begin(), allowed.end(), factor) != allowed.end();
}

// Only MonitoringOnly depends on the edition here. WriteOnly and NotReadInMonitoring are filtered
// by the reader itself, so both are still written.
bool AppliesTo(const KeySpec& spec, const TEdition& edition) {
  return spec.When != Scope::MonitoringOnly || edition.IsMonitoring;
}

} // namespace

// Every other field keeps its member initialiser. Only LastLibrary takes the edition's default
// library.
TSettingsValues DefaultSettingsValues(const TEdition& edition) {
  TSettingsValues values;
  values.LastLibrary = edition.DefaultLibrary;
  return values;
}

TSettingsReadResult ReadSettingsValues(const TIniFile& ini, const TEdition& edition) {
  TSettingsReadResult result;
  // A separate copy of the defaults is kept so that the file-name fallbacks below use the edition
  // defaults rather than whatever was read into values.
  const TSettingsValues defaults = DefaultSettingsValues(edition);
  V& values = result.Values;
  values = defaults;
  std::vector<Group> reported;
  for (const KeySpec& spec : KeyTable()) {
    if (!AppliesTo(spec, edition) || spec.When == Scope::WriteOnly)
      continue;
    if (spec.When == Scope::NotReadInMonitoring && edition.IsMonitoring)
      continue;
    // A successful read, or a failure in a key with no group, moves on silently. Only the first
    // failure within a group adds that group's message: an unreadable CLFactor and SpecifyCOMPort
    // together give a single "Exception at location aA".
    if (ReadKey(ini, spec, values) || spec.ReportGroup == Group::None)
      continue;
    if (std::find(reported.begin(), reported.end(), spec.ReportGroup) != reported.end())
      continue;
    reported.push_back(spec.ReportGroup);
    result.Messages.emplace_back(GroupMessage(spec.ReportGroup));
  }
  // This check runs after all keys are read, so it also covers a SmoothFactor that was read
  // cleanly but is not one of the allowed factors.
  if (!IsAllowedSmoothFactor(values.SmoothFactor))
    values.SmoothFactor = 1;
  // The ROI set's default is empty, so a rejected ROI name becomes "". The library falls back to
  // the edition's default library.
  values.LastROISet = StoredFileName(values.LastROISet, defaults.LastROISet);
  values.LastLibrary = StoredFileName(values.LastLibrary, defaults.LastLibrary);
  return result;
}

void WriteSettingsValues(TIniFile& ini, const TSettingsValues& values, const TEdition& edition) {
  for (const KeySpec& spec : KeyTable())
    if (AppliesTo(spec, edition))
      WriteKey(ini, spec, values);
}

} // namespace zelk::core
