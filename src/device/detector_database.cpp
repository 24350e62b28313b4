/*
 * Manages the detector table of an analyser slot. It counts the detectors down to the first blank
 * name, builds list captions and identity strings from the row cells, checks and places new rows,
 * and deletes rows while rewriting the selected-row cell. The selected row is kept both in the
 * slot's SelectedDetector and in column kSelectedRow, and ChooseDetectorRow and StoreSelectedRow
 * keep the two in step. ConfirmDetector reads the selected row through ReadRowValues, optionally
 * sends ADC and amplifier settings over the link, and only then copies them into the slot.
 * ChangeDetector sends a fixed byte sequence, zeroes the slot's HV and sets the flag that makes
 * the next confirm skip Set HV.
 */
#include "device/detector_database.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "device/analyser_alias.h"
#include "device/detector_table.h"
#include "device/protocol_encoding.h"
#include "files/grid_file.h"
#include "files/number_format.h"

namespace zelk::device {

namespace col = core::detector_column;
using core::TDetector;

std::string DetectorMustBeEnteredMessage(int slot) {
  static const char* const kWhich[] = {"", "second ", "third ", "fourth "};
  // The slot is clamped before indexing, so slot 0 or below reads entry 0 (no ordinal) and slot 7
  // reads "fourth ". An out-of-range slot can never index past the four-entry table.
  return std::string("A detector must be entered before ") + kWhich[std::clamp(slot, 1, 4) - 1] + "MCA can be opened.";
}

std::string SelectDetectorCaption(std::string_view analyserName, const core::TMcaSlot& slot) {
  static const char* const kSlotWord[] = {" ", " 2nd ", " 3rd ", " 4th "};
  // The alias part carries its own surrounding spaces, so an empty alias leaves the caption ending
  // directly after the serial number.
  const std::string aliasPart = slot.Alias.empty() ? std::string() : " (" + slot.Alias + ") ";
  return std::string("Select Detector for") + kSlotWord[std::clamp(slot.Index, 1, 4) - 1] + std::string(analyserName) +
         " #" + slot.SerialNumber + aliasPart;
}

// ---------------------------------------------------------------------------------------------

int DetectorCount(const std::vector<TDetector>& table) {
  // Counting stops at the first row with an empty detector name, so in rows "A", "B", "", "C" only
  // two detectors count. Any row after the gap is ignored by every function that uses
  // DetectorCount.
  const auto end =
      std::find_if(table.begin(), table.end(), [](const TDetector& r) { return r.Text(col::kDetector).empty(); });
  return static_cast<int>(end - table.begin());
}

bool IsDetectorTableEmpty(const std::vector<TDetector>& table) {
  return DetectorCount(table) == 0;
}

namespace {

std::string ChannelsText(const TDetector& row) {
  const auto code = row.IntegerAt(col::kAdcChannels);
  // An empty string comes back when column kAdcChannels does not parse as an integer; otherwise
  // the code is handed to core::AdcChannelsText.
  return code ? core::AdcChannelsText(static_cast<int>(*code)) : std::string();
}

std::string CaptionHead(const TDetector& row) {
  return row.Text(col::kDetector) + " #" + row.Text(col::kSerialNumber) + ", " + row.Text(col::kDescription) + ", " +
         row.Text(col::kCableLength) + " " + row.Text(col::kCableLengthUnits) + " cable";
}

// Applies a caption function to each counted detector, so the caption lists hold exactly
// DetectorCount entries in table order.
template <typename F> std::vector<std::string> Captions(const std::vector<TDetector>& table, F caption) {
  std::vector<std::string> out;
  const int n = DetectorCount(table);
  for (int r = 0; r < n; ++r)
    out.push_back(caption(table[static_cast<std::size_t>(r)]));
  return out;
}

} // namespace

std::string SelectionCaption(const TDetector& row) {
  // SelectionCaption and AddDeleteCaption differ only in the singular or plural word at the end.
  return CaptionHead(row) + ", " + ChannelsText(row) + " channel";
}

std::string AddDeleteCaption(const TDetector& row) {
  return CaptionHead(row) + ", " + ChannelsText(row) + " channels";
}

std::vector<std::string> SelectionCaptions(const std::vector<TDetector>& table) {
  return Captions(table, SelectionCaption);
}

std::vector<std::string> AddDeleteCaptions(const std::vector<TDetector>& table) {
  return Captions(table, AddDeleteCaption);
}

std::string DetectorIdentity(const TDetector& row) {
  std::string id;
  // Concatenates every column from kDetector through kCableLengthUnits with no separator, so the
  // identity depends on the column numbering staying contiguous.
  for (int c = col::kDetector; c <= col::kCableLengthUnits; ++c)
    id += row.Text(c);
  // The channel count is appended as display text, not as the raw code, so two rows with the same
  // fields and the same channel text collide in AddDetector.
  return id + ChannelsText(row);
}

std::optional<std::string> DetectorFileStem(const TDetector& row) {
  // A row with a refused character in any name column yields no stem at all rather than a filtered
  // one.
  if (HasRefusedNameColumns(row))
    return std::nullopt;
  std::string stem;
  // Unlike DetectorIdentity, the stem uses the raw kAdcChannels cell text, not the channels text.
  for (int c : {col::kDetector, col::kSerialNumber, col::kDescription, col::kCableLength, col::kCableLengthUnits,
                col::kAdcChannels})
    stem += row.Text(c);
  return stem;
}

// ---------------------------------------------------------------------------------------------

TNewDetector GenericNewDetector() {
  TNewDetector d;
  d.Detector = "Generic";
  d.SerialNumber = "xxxx";
  d.Description = "Generic";
  d.CableLength = "36";
  d.CableUnits = "in.";
  d.InputCode = 0;
  d.HighVoltage = "600";
  d.NotToExceed = "1000";
  d.CoarseGainCode = 0;
  d.FineGainPosition = 128;
  d.ShapingTimeCode = 2;
  d.Threshold = "50";
  d.AdcCode = 0;
  d.RampHv = false;
  d.RampValue = kMinRampValue;
  d.ZeroHv = false;
  return d;
}

namespace {

std::string WithoutRefused(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!IsRefusedNameCharacter(c))
      out += c;
  return out;
}

// Gives the fallback when the cell is not an integer or lies outside [low, high]. For example, "7"
// with range 0..5 gives 0, and an empty cell gives the fallback as well.
int CodeOr(const TDetector& row, int column, int low, int high, int fallback) {
  const auto v = row.IntegerAt(column);
  return v && *v >= low && *v <= high ? static_cast<int>(*v) : fallback;
}

std::string ConversionError(const std::string& text, bool integer) {
  return "'" + text + (integer ? "' is not a valid integer value" : "' is not a valid floating point value");
}

// The unit is appended with a leading space only when one is given. The bounds are written through
// files::FormatShortest, so a whole-number double is not padded with decimals by this code.
std::string RangeError(std::string_view what, double low, double high, std::string_view unit = {}) {
  return std::string(what) + " must be from " + files::FormatShortest(low) + " to " + files::FormatShortest(high) +
         (unit.empty() ? "" : " " + std::string(unit)) + ".";
}

} // namespace

TNewDetector NewDetectorFromRow(const TDetector& row) {
  TNewDetector d;
  // Refused characters are dropped from the three name texts, so a row that AddDetector would
  // refuse can still prefill the add window with an acceptable name.
  d.Detector = WithoutRefused(row.Text(col::kDetector));
  d.SerialNumber = WithoutRefused(row.Text(col::kSerialNumber));
  d.Description = WithoutRefused(row.Text(col::kDescription));
  d.CableLength = row.Text(col::kCableLength);
  const auto& units = core::CableLengthUnits();
  // Units not in core::CableLengthUnits fall back to the first listed unit instead of being kept.
  d.CableUnits = std::find(units.begin(), units.end(), row.Text(col::kCableLengthUnits)) != units.end()
                     ? row.Text(col::kCableLengthUnits)
                     : units.front();
  d.InputCode = CodeOr(row, col::kInputPolarity, 0, core::kInputPolarityCodeCount - 1, 0);
  d.HighVoltage = row.Text(col::kHighVoltage);
  d.NotToExceed = row.Text(col::kNotToExceedVoltage);
  d.CoarseGainCode = CodeOr(row, col::kCoarseGain, 0, 5, 0);
  d.FineGainPosition = row.FineGainPosition();
  d.ShapingTimeCode = CodeOr(row, col::kShapingTime, 0, core::kShapingTimeCodeCount - 1, 0);
  d.Threshold = row.Text(col::kThreshold);
  d.AdcCode = CodeOr(row, col::kAdcChannels, 0, 4, 0);
  d.RampHv = row.Text(col::kRampHv) == "1";
  // An out-of-range ramp value falls back to kMinRampValue, matching the GenericNewDetector
  // preset.
  d.RampValue = CodeOr(row, col::kHvRampValue, kMinRampValue, kMaxRampValue, kMinRampValue);
  d.ZeroHv = row.Text(col::kZeroHv) == "1";
  return d;
}

int AddTargetSlot(int servedSlot) {
  // A served slot outside 1..kSlotCount is pulled to the nearest end, so slot 0 adds to slot 1's
  // table.
  return std::clamp(servedSlot, 1, core::kSlotCount);
}

Result<int> AddDetector(std::vector<TDetector>& table, const TNewDetector& d) {
  using R = Result<int>;
  // The row is built completely before any check, so DetectorIdentity can compare it with the rows
  // already in the table.
  TDetector row;
  row.SetText(col::kDetector, d.Detector);
  row.SetText(col::kSerialNumber, d.SerialNumber);
  row.SetText(col::kDescription, d.Description);
  row.SetText(col::kCableLength, d.CableLength);
  row.SetText(col::kCableLengthUnits, d.CableUnits);
  row.SetText(col::kInputPolarity, std::to_string(d.InputCode));
  row.SetText(col::kHighVoltage, d.HighVoltage);
  row.SetText(col::kNotToExceedVoltage, d.NotToExceed);
  row.SetText(col::kCoarseGain, std::to_string(d.CoarseGainCode));
  row.SetText(col::kFineGain, std::to_string(d.FineGainPosition));
  row.SetText(col::kShapingTime, std::to_string(d.ShapingTimeCode));
  row.SetText(col::kThreshold, d.Threshold);
  row.SetText(col::kAdcChannels, std::to_string(d.AdcCode));
  // New rows always start with the FWHM factors 1 and 2.35; ConfirmDetector reads these columns
  // later.
  row.SetText(col::kSqrtToFwhm, "1");
  row.SetText(col::kFwhmToPeak, "2.35");
  row.SetText(col::kRampHv, d.RampHv ? "1" : "0");
  row.SetText(col::kHvRampValue, std::to_string(d.RampValue));
  row.SetText(col::kZeroHv, d.ZeroHv ? "1" : "0");

  const int count = DetectorCount(table);
  const std::string identity = DetectorIdentity(row);
  // Only counted detectors are compared, so a leftover row below the gap can share the identity
  // without blocking the add.
  for (int r = 0; r < count; ++r) {
    if (DetectorIdentity(table[static_cast<std::size_t>(r)]) == identity)
      return R::Failure(std::string(kDetectorNotUniqueMessage));
  }
  for (const std::string* text : {&d.Detector, &d.SerialNumber, &d.Description, &d.CableLength, &d.CableUnits,
                                  &d.HighVoltage, &d.NotToExceed, &d.Threshold}) {
    if (text->empty())
      return R::Failure(std::string(kDetectorFieldsMissingMessage));
  }
  if (HasRefusedNameCharacters(d.Detector) || HasRefusedNameCharacters(d.SerialNumber) ||
      HasRefusedNameCharacters(d.Description) || HasRefusedNameCharacters(d.CableUnits))
    return R::Failure(std::string(kRefusedCharactersMessage));

  const auto cable = files::ParseReal(d.CableLength);
  // The cable length must both parse as a real and hold no refused character, because it also
  // forms part of the file stem.
  if (!cable || HasRefusedNameCharacters(d.CableLength))
    return R::Failure(ConversionError(d.CableLength, false));
  const auto hv = files::ParseReal(d.HighVoltage);
  if (!hv)
    return R::Failure(ConversionError(d.HighVoltage, false));
  // Bounds are inclusive. For example, "2000" passes and "2000.5" fails with the message "The high
  // voltage must be from 0 to 2000 V.".
  if (*hv < 0 || *hv > kAddMaxHighVoltage)
    return R::Failure(RangeError("The high voltage", 0, kAddMaxHighVoltage, "V"));
  const auto ntev = files::ParseReal(d.NotToExceed);
  if (!ntev)
    return R::Failure(ConversionError(d.NotToExceed, false));
  if (*ntev < 0 || *ntev > kAddMaxHighVoltage)
    return R::Failure(RangeError("The \"not to exceed\" voltage", 0, kAddMaxHighVoltage, "V"));
  const auto threshold = files::ParseInteger(d.Threshold);
  if (!threshold)
    return R::Failure(ConversionError(d.Threshold, true));
  if (*threshold < 0 || *threshold > kAddMaxThresholdMv)
    return R::Failure(RangeError("The threshold", 0, kAddMaxThresholdMv, "mV"));
  // These codes come from list indexes in the add window, so one out of range means the caller
  // filled the detector wrongly rather than the operator.
  if (d.InputCode < 0 || d.InputCode >= core::kInputPolarityCodeCount || d.CoarseGainCode < 0 || d.CoarseGainCode > 5 ||
      d.FineGainPosition < 0 || d.FineGainPosition > 255 || d.ShapingTimeCode < 0 ||
      d.ShapingTimeCode >= core::kShapingTimeCodeCount || d.AdcCode < 0 || d.AdcCode > 4 ||
      d.RampValue < kMinRampValue || d.RampValue > kMaxRampValue)
    return R::Failure("A setting of the new detector is outside its list.");
  // HV must be strictly below NTEV. For example, 600 and 1000 pass, while 1000 and 1000 fail.
  // Because every check returns before the table is touched, a failure leaves the table as it was.
  if (!(*hv < *ntev))
    return R::Failure(std::string(kOperatingAboveNtevMessage));

  // A leftover row below the detectors must not lend its calibration to the new one; column 42 stays.
  const auto at = static_cast<std::size_t>(count);
  // The new row goes at index count. That index is either one past the end, so a row is appended,
  // or the first blank-name row, which is overwritten.
  if (at == table.size())
    table.emplace_back();
  row.SetText(col::kSelectedRow, table[at].Text(col::kSelectedRow));
  table[at] = std::move(row);
  // The returned index is the row the detector now occupies. For example, with three detectors and
  // a blank fourth row, the detector goes to row 3 and 3 is returned.
  return count;
}

// ---------------------------------------------------------------------------------------------

void ChooseDetectorRow(core::TMcaSlot& slot, int row) {
  // A negative row counts as 0. Row 0 is created when the table is empty, because the selection
  // cell lives in row 0.
  slot.SelectedDetector = std::max(0, row);
  if (slot.Detectors.empty())
    slot.Detectors.resize(1);
  // Only row 0's selection cell is written here; StoreSelectedRow writes every row.
  slot.Detectors.front().SetText(col::kSelectedRow, std::to_string(slot.SelectedDetector));
}

void StoreSelectedRow(core::TMcaSlot& slot, int row) {
  slot.SelectedDetector = std::max(0, row);
  if (slot.Detectors.empty())
    slot.Detectors.resize(1);
  const std::string text = std::to_string(slot.SelectedDetector);
  for (auto& r : slot.Detectors)
    r.SetText(col::kSelectedRow, text);
}

Result<int> DeleteDetector(core::TMcaSlot& slot, int row) {
  // Only counted detectors can be deleted; rows below the first blank name are refused.
  if (row < 0 || row >= DetectorCount(slot.Detectors))
    return Result<int>::Failure("There is no such detector.");
  if (row == slot.SelectedDetector)
    return Result<int>::Failure(std::string(kDeleteActiveDetectorMessage));
  // Erasing shifts every later row up by one, which is why the selection is re-derived below.
  slot.Detectors.erase(slot.Detectors.begin() + row);
  // At least one row is kept so that row 0's selection cell still exists.
  if (slot.Detectors.empty())
    slot.Detectors.resize(1);
  // For example, with row 3 selected, deleting row 1 moves the selection to 2, while deleting row
  // 5 leaves it at 3. The new value goes into every row's selection cell.
  StoreSelectedRow(slot, row < slot.SelectedDetector ? slot.SelectedDetector - 1 : slot.SelectedDetector);
  return slot.SelectedDetector;
}

Status WriteDetectorTable(const std::filesystem::path& calFiles, std::string_view serial,
                          const std::vector<TDetector>& table) {
  // The serial is checked before any table work, so a refused serial produces no file.
  if (!IsSafeSerialForFileName(serial))
    return Status::Failure("The serial number \"" + std::string(serial) + "\" cannot name a detector file.");
  // Every table row is written, including blank and leftover rows below the detectors, across all
  // kDetectorColumnCount columns.
  files::TextTable cells(core::kDetectorColumnCount, static_cast<int>(table.size()));
  for (std::size_t r = 0; r < table.size(); ++r) {
    for (int c = 0; c < core::kDetectorColumnCount; ++c)
      cells.SetCell(c, static_cast<int>(r), table[r].Text(c));
  }
  return files::WriteGridFile(DetectorTablePath(calFiles, serial), cells);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The numeric cells of a row read as ConfirmDetector needs them.
struct TRowValues {
  int Input = 0;
  double Hv = 0;
  double Ntev = 0;
  int Coarse = 0;
  int Shaping = 0;
  int Threshold = 0;
};

// Parses the numeric cells ConfirmDetector and PanelMemoryFromSelectedRow need. Integers are
// range-checked, and reals are only checked for parsing.
Result<TRowValues> ReadRowValues(const TDetector& row) {
  using R = Result<TRowValues>;
  TRowValues v;
  const auto integer = [&](int column, int low, int high, std::string_view what, int& out) -> Status {
    const auto value = files::ParseInteger(row.Text(column));
    if (!value)
      return Status::Failure(ConversionError(row.Text(column), true));
    if (*value < low || *value > high)
      return Status::Failure(RangeError(what, low, high));
    out = static_cast<int>(*value);
    return Status::Success();
  };
  const auto real = [&](int column, double& out) -> Status {
    const auto value = files::ParseReal(row.Text(column));
    if (!value)
      return Status::Failure(ConversionError(row.Text(column), false));
    // Negative voltages are clamped to 0 rather than refused, so "-5" reads as 0.
    out = std::max(0.0, *value);
    return Status::Success();
  };
  // The braced list runs every check in order before the loop, so each cell is parsed. The message
  // returned is the first failure in column order: input, HV, NTEV, coarse, shaping, threshold.
  for (const Status& s : {integer(col::kInputPolarity, 0, core::kInputPolarityCodeCount - 1, "The input code", v.Input),
                          real(col::kHighVoltage, v.Hv), real(col::kNotToExceedVoltage, v.Ntev),
                          integer(col::kCoarseGain, 0, 5, "The coarse gain code", v.Coarse),
                          integer(col::kShapingTime, 0, core::kShapedCode, "The shaping time code", v.Shaping),
                          integer(col::kThreshold, 0, kAddMaxThresholdMv, "The threshold", v.Threshold)}) {
    if (!s)
      return R::Failure(s.Message);
  }
  return v;
}

} // namespace

std::optional<core::TPanelMemory> PanelMemoryFromSelectedRow(core::TMcaSlot& slot) {
  if (slot.Detectors.empty())
    return std::nullopt;
  // An empty selection cell in row 0 is normalised to "0" even when the function goes on to return
  // nothing.
  if (slot.Detectors[0].Text(col::kSelectedRow).empty())
    slot.Detectors[0].SetText(col::kSelectedRow, "0");
  const int r = slot.SelectedDetector;
  if (r < 0 || r >= DetectorCount(slot.Detectors))
    return std::nullopt;
  const TDetector& row = slot.Detectors[static_cast<std::size_t>(r)];
  const auto values = ReadRowValues(row);
  if (!values)
    return std::nullopt;
  const TRowValues& v = values.Value();
  core::TPanelMemory memory;
  core::THardwareSettings& s = memory.Settings;
  // Starting from the slot's current settings keeps every field that the row does not carry.
  s = slot.Settings;
  s.InputPolarityCode = v.Input;
  s.HighVoltage = v.Hv;
  s.NotToExceedVoltage = v.Ntev;
  s.CoarseGainCode = v.Coarse;
  s.FineGainPosition = row.FineGainPosition();
  s.ShapingTimeCode = v.Shaping;
  s.ThresholdMv = v.Threshold;
  // Ramping is always cleared for the panel, while Zero HV is on for any cell text other than "0",
  // including an empty cell.
  s.RampHv = false;
  s.ZeroHv = row.Text(col::kZeroHv) != "0";
  memory.HighVoltageText = row.Text(col::kHighVoltage);
  memory.NotToExceedText = row.Text(col::kNotToExceedVoltage);
  // The HV bound text shown on the panel is the NTEV text itself.
  memory.HvBoundText = row.Text(col::kNotToExceedVoltage);
  // The slot's panel memory is replaced only when the whole row read succeeded.
  slot.PanelMemory = memory;
  return memory;
}

Result<TConfirmOutcome> ConfirmDetector(core::TWorkstation& ws, int slotIndex, TLinkContext* link,
                                        TDetectorSelectionState& state) {
  using R = Result<TConfirmOutcome>;
  if (slotIndex < 1 || slotIndex > core::kSlotCount)
    return R::Failure("There is no MCA #" + std::to_string(slotIndex) + ".");
  core::TMcaSlot& slot = ws.Slot(slotIndex);
  const int r = slot.SelectedDetector;
  if (r < 0 || r >= DetectorCount(slot.Detectors))
    return R::Failure("No detector is selected.");
  // The row is copied so that the FWHM defaults below land in the table only after every send has
  // succeeded.
  TDetector row = slot.Detectors[static_cast<std::size_t>(r)];
  auto values = ReadRowValues(row);
  if (!values)
    return R::Failure(values.Message());
  const TRowValues& v = values.Value();

  TConfirmOutcome out;
  // next starts as a copy of the slot's settings, so its HighVoltage is still the previous
  // detector's value; the HV is applied separately through Set HV.
  core::THardwareSettings next = slot.Settings;
  next.InputPolarityCode = v.Input;
  next.NotToExceedVoltage = v.Ntev;
  next.CoarseGainCode = v.Coarse;
  next.FineGainPosition = row.FineGainPosition();
  // Input code 4 forces the shaping code to kShapedCode whatever the row holds.
  next.ShapingTimeCode = v.Input == 4 ? core::kShapedCode : v.Shaping;
  next.ThresholdMv = v.Threshold;
  next.Offset = OffsetForThreshold(v.Threshold);
  next.RampHv = false;
  next.RampValue = CodeOr(row, col::kHvRampValue, kMinRampValue, kMaxRampValue, next.RampValue);
  next.ZeroHv = row.Text(col::kZeroHv) != "0";
  const auto adc = row.IntegerAt(col::kAdcChannels);
  // Only codes 0..4 are trusted. Any other value, or an empty cell, uses code 0 and skips the ADC
  // sends.
  const bool adcKnown = adc && *adc >= 0 && *adc <= 4;
  next.AdcChannelsCode = adcKnown ? static_cast<int>(*adc) : 0;
  out.ChannelCount = core::AdcChannelsFromCode(next.AdcChannelsCode).value_or(core::kMaxChannels);
  out.HvText = row.Text(col::kHighVoltage);
  out.NtevText = row.Text(col::kNotToExceedVoltage);
  // The HV bound is the NTEV capped by the HV unit, or the HV unit alone when NTEV is 0. For
  // example, with NTEV 1000 and an HV unit of 1500, the bound is 1000.
  out.HvUpperBound = v.Ntev > 0 ? std::min(v.Ntev, static_cast<double>(next.HvUnit)) : next.HvUnit;
  if (row.Text(col::kSqrtToFwhm).empty())
    row.SetText(col::kSqrtToFwhm, "1");
  if (row.Text(col::kFwhmToPeak).empty())
    row.SetText(col::kFwhmToPeak, "2.35");
  out.SqrtToFwhm = row.RealAt(col::kSqrtToFwhm).value_or(1);
  out.FwhmToPeak = row.RealAt(col::kFwhmToPeak).value_or(2.35);

  const bool send = link != nullptr;
  // The ADC resolution and correction bits are sent even during start-up; only the amplifier
  // settings below wait for start-up to end.
  if (send && adcKnown) {
    if (Status s = SetAdcResolution(*link, next.AdcChannelsCode); !s)
      return R::Failure(s.Message);
    if (Status s = SetAdcCorrectionBits(*link, AdcCorrectionBitsFor(next.AdcChannelsCode)); !s)
      return R::Failure(s.Message);
    out.AdcSent = true;
  }
  if (send && !ws.StartingUp) {
    // The lambdas capture next by reference and send in the listed order, input first and
    // threshold with its offset last. The first failure stops the rest, and the slot stays
    // unchanged.
    const std::function<Status()> sends[] = {
        [&] { return SetInput(*link, next.InputPolarityCode); },
        [&] { return SetCoarseGain(*link, next.CoarseGainCode); },
        [&] { return SetFineGain(*link, next.FineGainPosition); },
        [&] { return SetShapingTime(*link, next.ShapingTimeCode); },
        [&] { return SetThreshold(*link, next.ThresholdMv, next.Offset); },
    };
    for (const auto& sendOne : sends) {
      if (Status s = sendOne(); !s)
        return R::Failure(s.Message);
    }
    out.SettingsSent = true;
  }

  // What was sent is now the slot's.
  slot.Settings = next;
  // From here the slot takes the new settings; nothing above this point modified the slot.
  slot.Spectrum.ChannelCount = out.ChannelCount;
  slot.Detectors[static_cast<std::size_t>(r)] = row;
  ChooseDetectorRow(slot, r); // the hardware operations address the row named in row 0, column 42
  slot.PanelMemory.Settings = next;
  slot.PanelMemory.HighVoltageText = out.HvText;
  slot.PanelMemory.NotToExceedText = out.NtevText;
  slot.PanelMemory.HvBoundText = out.NtevText;
  // The row's HV is capped at the bound. For example, HV 1200 with a bound of 1000 becomes 1000.
  const double rowHv = std::min(v.Hv, out.HvUpperBound);
  slot.OperatingHv = rowHv; // "Enable High Voltage" brings this detector's voltage, not the previous one's

  out.PrimarySlot = slotIndex == 1;
  if (out.PrimarySlot) {
    out.StatusSerial = row.Text(col::kSerialNumber);
    out.StatusDescription = row.Text(col::kDescription);
    // During start-up the energy calibration is not flagged for reload, even for slot 1.
    out.ReloadEnergyCalibration = !ws.StartingUp;
  }

  if (ws.StartingUp) {
    out.Settings = slot.Settings;
    return out;
  }
  // A detector change leaves the HV off: the flag is consumed here, so only the next confirm skips
  // Set HV.
  if (state.NoHvOnSelection) {
    state.NoHvOnSelection = false;
    out.Settings = slot.Settings;
    return out;
  }
  if (send) {
    TPanelValues panel;
    panel.HighVoltage = rowHv;
    panel.HvUpperBound = out.HvUpperBound;
    panel.ThresholdMv = next.ThresholdMv;
    panel.InputPolarityCode = next.InputPolarityCode;
    panel.CoarseGainCode = next.CoarseGainCode;
    panel.FineGainPosition = next.FineGainPosition;
    panel.ShapingTimeCode = next.ShapingTimeCode;
    // The slot's HV before Set HV is recorded as the ramp's starting point.
    out.HvFrom = slot.Settings.HighVoltage;
    auto hv = RunHardwareOperation(*link, slot, THardwareOperation::SetHv, panel);
    if (!hv)
      return R::Failure(hv.Message());
    out.HvSent = true;
    out.HvOutcome = hv.Value();
    // Only slot 1 marks the workstation's HV as enabled.
    if (slotIndex == 1)
      ws.HvEnabled = true;
  }
  out.Settings = slot.Settings;
  return out;
}

Result<TChangeDetectorOutcome> ChangeDetector(core::TWorkstation& ws, TLinkContext& link,
                                              TDetectorSelectionState& state) {
  using R = Result<TChangeDetectorOutcome>;
  // The HV-off sequence always addresses slot 1's state, whatever slot is in use.
  core::TMcaSlot& slot = ws.Slot(1);
  TChangeDetectorOutcome out;
  out.HvFrom = slot.Settings.HighVoltage;
  {
    // The busy guard stays held only for the sends and waits; it is released before the slot state
    // changes below.
    platform::BusyGuard guard(link.Busy);
    if (!guard.Acquired())
      return R::Failure(std::string(kBusyMessage));
    const auto sendWait = [&](std::string_view bytes, int ms) -> Status {
      if (Status s = steps::Send(link, bytes); !s)
        return s;
      link.Pacer.Wait(ms);
      return Status::Success();
    };
    // The zero word is sent one byte at a time, each byte with its own pause, and the longest
    // pause comes after the last byte.
    const std::string zero = Word16Bytes(0);
    for (const auto& [bytes, ms] : {std::pair<std::string_view, int>{"p", 50},
                                    {"V", 50},
                                    {std::string_view(zero).substr(0, 1), 50},
                                    {std::string_view(zero).substr(1, 1), 200}}) {
      if (Status s = sendWait(bytes, ms); !s)
        return R::Failure(s.Message);
    }
  }
  // These changes happen only after every send succeeded. A failed send returns with the HV state
  // and the flag untouched.
  slot.Settings.HighVoltage = 0;
  slot.PanelMemory.HighVoltageText = "0";
  ws.HvEnabled = false;
  // This makes the next ConfirmDetector send the settings but skip Set HV.
  state.NoHvOnSelection = true;
  return out;
}

// ---------------------------------------------------------------------------------------------

std::vector<std::string> DetectorStatusLines(const core::TWorkstation& ws, const TDetectorStatusInputs& in) {
  std::vector<std::string> lines;
  const auto selected = [&](int slotIndex) {
    const auto& slot = ws.Slot(slotIndex);
    const int r = slot.SelectedDetector;
    // Here the bound is the table size rather than DetectorCount, so a selection pointing at a
    // blank row shows its empty cells. An index outside the table gives a default-constructed
    // TDetector.
    return r >= 0 && r < static_cast<int>(slot.Detectors.size()) ? slot.Detectors[static_cast<std::size_t>(r)]
                                                                 : TDetector{};
  };
  // Dual mode reports slots 1 and 2 with an "MCA n " prefix and the analyser serial; otherwise
  // only slot 1 is shown, without a prefix.
  if (ws.DualMcaMode) {
    for (int n : {1, 2}) {
      const TDetector row = selected(n);
      const std::string mca = "MCA " + std::to_string(n) + " ";
      lines.push_back(mca + "s/n: " + ws.Slot(n).SerialNumber);
      lines.push_back(mca + "Detector: " + row.Text(col::kDetector));
      lines.push_back(mca + "Detector s/n: " + row.Text(col::kSerialNumber));
      lines.push_back(mca + "Detector Description: " + row.Text(col::kDescription));
      lines.push_back(mca + "Cable Length: " + row.Text(col::kCableLength) + " " + row.Text(col::kCableLengthUnits));
    }
  } else {
    const TDetector row = selected(1);
    lines.push_back("Detector: " + row.Text(col::kDetector));
    lines.push_back("Serial #: " + row.Text(col::kSerialNumber));
    lines.push_back("Description: " + row.Text(col::kDescription));
    lines.push_back("Cable Length: " + row.Text(col::kCableLength) + " " + row.Text(col::kCableLengthUnits));
  }
  // An empty ROI path turns into an upper-case warning line instead of an empty path.
  lines.push_back(in.RoiSetPath.empty() ? "NO ROI SET IS LOADED OR HAS NOT BEEN SAVED."
                                        : "Current ROI Set: " + in.RoiSetPath);
  lines.push_back("Current Library File: " + in.LibraryFile);
  if (ws.RoiSetNotSaved)
    lines.push_back("  ROI SET HAS NOT BEEN SAVED SINCE LAST CHANGE.");
  lines.push_back(in.EnergyCalibrated ? "Energy calibration has been performed."
                                      : "ENERGY CALIBRATION HAS NOT BEEN PERFORMED.");
  lines.push_back(in.EfficiencyCalibrated ? "Efficiency calibration has been performed."
                                          : "EFFICIENCY CALIBRATION NOT AVAILABLE.");
  // Each file line appears only when its name is non-empty, so the line count varies with the
  // inputs.
  if (!in.LiveFile.empty())
    lines.push_back("Live File = " + in.LiveFile);
  if (!in.BackgroundFile.empty())
    lines.push_back("Background File = " + in.BackgroundFile);
  if (!in.StaticFile.empty())
    lines.push_back("Static Display File = " + in.StaticFile);
  return lines;
}

} // namespace zelk::device
