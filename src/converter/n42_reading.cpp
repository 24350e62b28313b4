/*
 * Reads N42 spectrum files into TN42File records and builds the text panes the converter shows.
 * ReadN42File checks the file size and reads the bytes; ReadN42Text parses them with pugixml and
 * picks a reader. A document with no PGT:GroupSize element that IsStandardN42 accepts goes to
 * ReadStandardN42, and every other document goes to the handheld reader below. The handheld reader
 * fills one TN42Reading from fixed children and attribute positions and builds the instrument and
 * measurement panes. It takes the energy calibration either from a coefficient list or from a
 * quadratic fit of points, and fits the channel counts to the group size.
 */
#include "converter/n42_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <pugixml.hpp>

#include "converter/n42_standard.h"
#include "converter/quad_fit.h"
#include "converter/xml_text.h"
#include "files/atomic_file.h"
#include "files/number_format.h"

namespace zelk::converter {

using files::FormatFixed;
using files::FormatShortest;

// Horner evaluation of c0 + c1 x + c2 x^2 + c3 x^3 + c4 x^4 over the five EnergyCoefficients; e.g.
// coefficients {1, 2, 0, 0, 0} at channel 10 give 21.
double TN42Reading::ChnToKeV(double channel) const {
  const auto& c = EnergyCoefficients;
  return c[0] + channel * (c[1] + channel * (c[2] + channel * (c[3] + channel * c[4])));
}

// Rounds ties to the even neighbour: 2.5 gives 2, 3.5 gives 4, 2.4 gives 2 and 2.6 gives 3.
// Negatives keep the rule through floor, so -2.5 gives -2.
double RoundHalfEven(double value) {
  const double lower = std::floor(value);
  const double diff = value - lower;
  if (diff < 0.5)
    return lower;
  if (diff > 0.5)
    return lower + 1;
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

// Whole numbers within kMaxCount are printed as integers with no exponent or decimal point, e.g.
// 1200.0 as "1200". Fractions and larger values go to FormatShortest.
std::string CountText(double count) {
  if (count == std::floor(count) && std::fabs(count) <= kMaxCount) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(count));
    return std::string(buffer, r.ptr);
  }
  return FormatShortest(count);
}

std::optional<double> ParseDurationSeconds(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // The text needs at least "P" plus a number and a designator, so "P" or "PT" alone fail here.
  if (text.size() < 3 || text.front() != 'P')
    return std::nullopt;
  text.remove_prefix(1);
  double seconds = 0;
  bool inTime = false, any = false;
  // Designators in the order they may appear; years and months have no fixed length in seconds.
  std::string_view dateOrder = "D", timeOrder = "HMS";
  while (!text.empty()) {
    if (text.front() == 'T') {
      // A second T fails, and so does a T with nothing after it.
      if (inTime)
        return std::nullopt;
      inTime = true;
      text.remove_prefix(1);
      if (text.empty())
        return std::nullopt;
      continue;
    }
    size_t i = 0;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
      ++i;
    // Every number must be followed by a designator, so "P5" and "PTS" fail.
    if (i == 0 || i == text.size())
      return std::nullopt;
    const auto value = files::ParseReal(text.substr(0, i));
    if (!value || text.substr(0, i).find(',') != std::string_view::npos)
      return std::nullopt;
    const char designator = text[i];
    // The order view is cut just past each designator used, so a designator out of order or
    // repeated is no longer found: "PT3S2M" fails at M.
    std::string_view& order = inTime ? timeOrder : dateOrder;
    const size_t at = order.find(designator);
    if (at == std::string_view::npos)
      return std::nullopt;
    order.remove_prefix(at + 1);
    // Only the seconds may carry a fraction.
    if (designator != 'S' && text.substr(0, i).find('.') != std::string_view::npos)
      return std::nullopt;
    // Date values can only be days, at 86400 s each; e.g. "P1DT2H" gives 86400 + 7200 = 93600.
    const double factor = !inTime ? 86400.0 : designator == 'H' ? 3600.0 : designator == 'M' ? 60.0 : 1.0;
    seconds += *value * factor;
    any = true;
    text.remove_prefix(i + 1);
  }
  // A sum that overflowed to infinity is refused.
  if (!any || !std::isfinite(seconds))
    return std::nullopt;
  return negative ? -seconds : seconds;
}

// Text that is not a duration is shown as written, trimmed. Real times go through FormatFixed with
// 2 decimals, and live times are rounded half-even to whole seconds, so "PT300.5S" as a live time
// shows "300 sec".
std::string DurationText(std::string_view elementText, bool rounded) {
  const auto seconds = ParseDurationSeconds(elementText);
  if (!seconds)
    return std::string(Trim(elementText));
  return (rounded ? CountText(RoundHalfEven(*seconds)) : FormatFixed(*seconds, 2)) + " sec";
}

namespace {
// Characters that separate channel data tokens.
constexpr std::array<bool, 256> kSeparator = [] {
  // Lookup table by byte value: space, tab, CR, LF and comma separate tokens, so "1, 2  3" holds
  // three counts.
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\r', '\n', ','})
    t[c] = true;
  return t;
}();
} // namespace

// Reads separated counts into at most kMaxChannels channels. With countedZeroes, a 0 is followed
// by the number of zero channels it stands for: "5 0 3 7" gives 5, 0, 0, 0, 7.
Result<TChannelData> ParseChannelData(std::string_view text, bool countedZeroes) {
  TChannelData data;
  // A count plus its separator takes at least two characters, so half the text length bounds the
  // number of channels reserved.
  data.Counts.reserve(std::min<size_t>(text.size() / 2 + 1, kMaxChannels));
  bool zeroRunPending = false;
  auto channelError = [&](std::string_view token, const char* what) {
    return Result<TChannelData>::Failure("Error: channel " + std::to_string(data.Counts.size()) + ": \"" +
                                         std::string(token) + "\" " + what);
  };
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    if (kSeparator[static_cast<unsigned char>(*p)]) {
      ++p;
      continue;
    }
    // Plain digits are the usual count: read on the way, without the general number parser.
    const char* const start = p;
    long long whole = 0;
    bool digits = true;
    for (; p < end && !kSeparator[static_cast<unsigned char>(*p)]; ++p) {
      // Bytes below '0' wrap around in the unsigned subtraction, so they also exceed 9 and mark
      // the token as not plain digits.
      const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
      if (digit > 9)
        digits = false;
      else if (digits && p - start < 16)  // longer tokens go to the general parser: no overflow
        whole = whole * 10 + digit;
    }
    const std::string_view token(start, static_cast<size_t>(p - start));
    double value = 0;
    // Up to 15 digits fit a double exactly. A longer token, or one with a sign, dot or exponent,
    // goes through ParseReal, which also rejects negatives.
    if (digits && token.size() <= 15) {
      value = static_cast<double>(whole);
    } else {
      const auto parsed = files::ParseReal(token);
      if (!parsed || token.find(',') != std::string_view::npos)
        return channelError(token, "is not a count");
      value = *parsed;
      if (value < 0)
        return channelError(token, "is a negative count");
    }
    // The limit applies on both paths, and so also to the length of a zero run.
    if (value > kMaxCount)
      return channelError(token, "is too large a count");
    if (zeroRunPending) {
      zeroRunPending = false;
      // A run length must be a whole number of at least 1, so "0 2.5" fails.
      if (value != std::floor(value) || value < 1)
        return channelError(token, "is not a number of zero channels");
      // Checked in double before inserting, so a huge run length fails instead of growing Counts
      // past the limit.
      if (static_cast<double>(data.Counts.size()) + value > kMaxChannels)
        return channelError(token, "zero channels run past the channel limit");
      data.Counts.insert(data.Counts.end(), static_cast<size_t>(value), 0.0);
      continue;
    }
    // Only a count of exactly zero opens a run; the next token is then read as its length, not as
    // a count.
    if (countedZeroes && value == 0) {
      zeroRunPending = true;
      continue;
    }
    // Plain data past the limit are cut off and flagged in MoreThanLimit for the caller's note;
    // counted-zero data fail instead.
    if (data.Counts.size() >= static_cast<size_t>(kMaxChannels)) {
      if (countedZeroes)
        return channelError(token, "runs past the channel limit");
      data.MoreThanLimit = true;
      break;
    }
    data.Counts.push_back(value);
  }
  // A trailing 0 without its length, e.g. "4 0", fails.
  if (zeroRunPending)
    return Result<TChannelData>::Failure("Error: channel " + std::to_string(data.Counts.size()) +
                                         ": the data end inside a run of zero channels");
  return data;
}

std::string Tab(std::string_view label, std::string_view value) {
  return "\t" + std::string(label) + std::string(value);
}

// Every 'P', 'T' and 'Z' becomes a blank, so the T between date and time becomes a space and a
// trailing Z is trimmed away.
std::string StartTimeText(std::string text) {
  for (char& ch : text)
    if (ch == 'P' || ch == 'T' || ch == 'Z')
      ch = ' ';
  return std::string(Trim(text));
}

// The spectrum rows are always listed, empty values included, while the instrument rows appear
// only when set. The probe row appends DetectorKind, and the location block needs non-empty
// Coordinates.
TPane InstrumentPaneOf(const TN42Reading& r) {
  TPane pane;
  pane.push_back({"INSTRUMENT INFORMATION"});
  auto optional = [&](std::string_view label, const std::string& value) {
    if (!value.empty())
      pane.push_back({Tab(label, value)});
  };
  optional("Instrument Type: ", r.InstrumentType);
  optional("Manufacturer: ", r.Manufacturer);
  optional("Instrument Model: ", r.InstrumentModel);
  optional("Instrument ID: ", r.InstrumentId);
  if (!r.ProbeType.empty())
    pane.push_back({Tab("Probe Type: ", r.ProbeType + " " + r.DetectorKind)});
  pane.push_back({""});
  pane.push_back({"SPECTRUM INFORMATION"});
  const std::pair<const char*, const std::string*> rows[] = {{"Spectrum Type: ", &r.SpectrumType},
                                                             {"Start Time: ", &r.StartTime},
                                                             {"Real Time: ", &r.RealTimeText},
                                                             {"Live Time: ", &r.LiveTimeText},
                                                             {"Bias: ", &r.Bias},
                                                             {"Coarse Gain: ", &r.CoarseGain},
                                                             {"Fine Gain: ", &r.FineGain},
                                                             {"Group Size: ", &r.GroupSize},
                                                             {"LLD: ", &r.Lld},
                                                             {"ULD: ", &r.Uld},
                                                             {"Zero: ", &r.Zero}};
  for (const auto& [label, value] : rows)
    pane.push_back({Tab(label, *value)});
  pane.push_back({""});
  if (!r.Coordinates.empty()) {
    pane.push_back({"LOCATIONAL INFORMATION"});
    pane.push_back({Tab("Latitude: ", r.Latitude)});
    pane.push_back({Tab("Longitude: ", r.Longitude)});
    pane.push_back({""});
  }
  return pane;
}

namespace {

// ---- the handheld's form -----------------------------------------------------------------------------

void ReplaceAllIgnoringCase(std::string& text, std::string_view what, std::string_view with) {
  // Lowercases ASCII letters only; every other byte compares as it is.
  auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Each match is consumed whole before the scan goes on, so "NaINaI" loses both words.
    bool match = i + what.size() <= text.size();
    for (size_t k = 0; match && k < what.size(); ++k)
      match = lower(text[i + k]) == lower(what[k]);
    if (match) {
      out += with;
      i += what.size();
    } else {
      out += text[i++];
    }
  }
  text = std::move(out);
}

// The maker's short name as the handheld writes it, and the name the window shows instead.
constexpr std::string_view kShortManufacturer = "QRB";
constexpr std::string_view kFullManufacturer = "QRB Radiation Instruments";

// Dose line: "uSv" and "urem" values converted into each other, other units as written.
std::optional<std::string> DoseLine(std::string_view prefix, pugi::xml_node element) {
  // A missing element gives no line, which ends the neutron block in AddCountBlock.
  if (!element)
    return std::nullopt;
  // The unit is taken from the element's first attribute, whatever that attribute is named.
  const std::string units(Trim(AttributeAt(element, 0)));
  const std::string text = TextContent(element);
  const auto v = files::ParseReal(text);
  // 1 uSv equals 100 urem, so 0.5 uSv/h is shown with 50 urem/h beside it. A uSv or urem value
  // that does not parse falls through to the plain text-plus-unit form.
  if (units == "uSv" && v)
    return Tab(prefix, FormatShortest(*v) + " uSv/h (" + FormatShortest(100 * *v) + " urem/h)");
  if (units == "urem" && v)
    return Tab(prefix, FormatShortest(*v) + " urem/h (" + FormatShortest(*v / 100) + " usV/h)");
  return Tab(prefix, text + " " + units);
}

// Lines come from attribute 0 and from children 0 to 4 taken by position, not by name: real time,
// live time, count rate with its first attribute as unit, total, then dose rate.
void AddCountBlock(TPane& pane, pugi::xml_node count, bool photon, TN42Reading& r) {
  pane.push_back({photon ? "PHOTON DATA" : "NEUTRON DATA"});
  // Photon lines are each shown by itself; the neutron block stops at its first missing element.
  auto add = [&](std::optional<std::string> line) {
    // Returns whether to go on: true after a line was added, otherwise true only in a photon
    // block.
    if (line) {
      pane.push_back({*line});
      return true;
    }
    return photon;
  };
  bool go = add(count.first_attribute() ? std::optional(Tab("Detector: ", AttributeAt(count, 0))) : std::nullopt);
  auto child = [&](int k) { return ChildAt(count, k); };
  if (go)
    go = add(child(0) ? std::optional(Tab("Real Time: ", DurationText(TextContent(child(0)), false))) : std::nullopt);
  if (go)
    go = add(child(1) ? std::optional(Tab("Live Time: ", DurationText(TextContent(child(1)), true))) : std::nullopt);
  if (go)
    go = add(child(2) ? std::optional(Tab("Count Rate: ", TextContent(child(2)) + " " + AttributeAt(child(2), 0)))
                      : std::nullopt);
  if (go) {
    std::optional<std::string> total;
    if (child(3)) {
      total = Tab("Total: ", TextContent(child(3)) + (photon ? " Counts" : ""));
      // Only the photon total is kept on the reading, and it is kept as text.
      if (photon)
        r.TotalCounts = TextContent(child(3));
    }
    go = add(total);
  }
  if (go)
    add(DoseLine("Dose Rate: ", child(4)));
  pane.push_back({""});
}

// The threat text is child 0 by position and is split into trimmed pane lines.
void AddAnalysisBlock(TPane& pane, pugi::xml_node analysis) {
  pane.push_back({"ANALYSIS RESULT"});
  pane.push_back({"\tThreat Description: "});
  const std::string threat(Trim(TextContent(ChildAt(analysis, 0))));
  for (const auto& line : SplitLines(threat))
    pane.push_back({"\t" + std::string(Trim(line))});
  pane.push_back({""});
  const pugi::xml_node nuclides = analysis.child("NuclideAnalysis");
  // Each nuclide's lines stop at its first missing element. A nuclide without a confidence
  // description shows "None Detected", and one described as "Not present" is left out.
  if (nuclides && nuclides.first_child()) {
    for (pugi::xml_node nuclide : nuclides.children()) {
      const pugi::xml_node description = nuclide.child("NuclideIDConfidenceDescription");
      if (!description) {
        pane.push_back({"\tNone Detected"});
        continue;
      }
      const std::string descriptionText = TextContent(description);
      if (descriptionText == "Not present")
        continue;
      const pugi::xml_node name = nuclide.child("NuclideName");
      if (!name)
        continue;
      pane.push_back({Tab("Nuclide Name: ", TextContent(name)), true});
      const pugi::xml_node type = nuclide.child("NuclideType");
      if (!type)
        continue;
      pane.push_back({Tab("Nuclide Type: ", TextContent(type))});
      const pugi::xml_node indication = nuclide.child("NuclideIDConfidenceIndication");
      if (!indication)
        continue;
      pane.push_back({Tab("Nuclide ID Confidence: ", TextContent(indication)), true});
      pane.push_back({Tab("Nuclide ID Confidence Description: ", descriptionText)});
      // Every PGT:DoseRate child adds a dose line, converted the same way as in DoseLine.
      for (pugi::xml_node dose : nuclide.children("PGT:DoseRate"))
        if (auto line = DoseLine("Nuclide Dose Rate: ", dose))
          pane.push_back({*line});
      pane.push_back({""});
    }
  }
  pane.push_back({""});
}

// Takes up to five runs of number characters and skips every other character, so "1.2 , 3e-4"
// gives 1.2 and 3e-4. Any run that ParseReal refuses fails the whole read, with the run quoted in
// the message.
Result<std::vector<double>> CoefficientNumbers(std::string_view text) {
  std::vector<double> numbers;
  auto isNumberChar = [](char ch) {
    return (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.' || ch == 'E' || ch == 'e';
  };
  size_t i = 0;
  while (i < text.size() && numbers.size() < 5) {
    if (!isNumberChar(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && isNumberChar(text[end]))
      ++end;
    const std::string_view run = text.substr(i, end - i);
    const auto value = files::ParseReal(run);
    if (!value || run.find(',') != std::string_view::npos)
      return Result<std::vector<double>>::Failure("\"" + std::string(run) + "\" is not a valid floating point value");
    numbers.push_back(*value);
    i = end;
  }
  return numbers;
}

std::string DropLastTwo(std::string text) {
  // Text shorter than two characters becomes empty.
  text.resize(text.size() >= 2 ? text.size() - 2 : 0);
  return text;
}

// Fields come from fixed places under the root's first child; an element that is missing leaves
// the reading's field as it was.
Result<TN42File> ReadHandheld(const pugi::xml_document& doc) {
  TN42Spectrum s;
  TN42Reading& r = s.Reading;
  const pugi::xml_node root = doc.document_element();
  const pugi::xml_node measurement = root.first_child();

  // Location.
  const pugi::xml_node location = measurement.child("MeasuredItemInformation").child("MeasurementLocation");
  if (location) {
    // Coordinates are split at the first blank into latitude and longitude; without a blank, the
    // whole text is the latitude and the longitude is empty.
    r.Coordinates = std::string(Trim(TextContent(location.child("Coordinates"))));
    const size_t blank = r.Coordinates.find(' ');
    r.Latitude = r.Coordinates.substr(0, blank);
    r.Longitude = blank == std::string::npos ? std::string() : r.Coordinates.substr(blank + 1);
  }

  // Instrument.
  if (const pugi::xml_node instrument = measurement.child("InstrumentInformation")) {
    if (auto e = instrument.child("InstrumentType")) {
      r.InstrumentType = TextContent(e);
      if (r.InstrumentType == "RadionuclideIdentifier")
        r.InstrumentType = "Radionuclide Identifier";
    }
    if (auto e = instrument.child("Manufacturer")) {
      r.Manufacturer = TextContent(e);
      // The maker's short name is replaced by its full name for display.
      if (r.Manufacturer == kShortManufacturer)
        r.Manufacturer = kFullManufacturer;
    }
    if (auto e = instrument.child("InstrumentModel"))
      r.InstrumentModel = TextContent(e);
    if (auto e = instrument.child("InstrumentID"))
      r.InstrumentId = TextContent(e);
    if (auto e = instrument.child("ProbeType")) {
      r.ProbeType = TextContent(e);
      // Removes these words in any case from the probe type; the pane then appends the detector
      // kind derived from the group size.
      for (const char* word : {"LaBr", "NaI", "Ext"})
        ReplaceAllIgnoringCase(r.ProbeType, word, "");
    }
  }

  // Spectrum.
  const pugi::xml_node spectrum = measurement.child("Spectrum");
  int channels = 0;
  if (spectrum) {
    r.SpectrumType = AttributeAt(spectrum, 0);
    if (auto e = spectrum.child("StartTime"))
      r.StartTime = StartTimeText(TextContent(e));
    if (auto e = spectrum.child("RealTime"))
      r.RealTimeText = DurationText(TextContent(e), false);
    if (auto e = spectrum.child("LiveTime")) {
      r.LiveTimeText = DurationText(TextContent(e), true);
      r.LiveTimeSeconds = ParseDurationSeconds(TextContent(e));
    }
    // Bias, gain, thresholds and group size are taken as text from the PGT-prefixed children by
    // exact name; a repeated element keeps the last value.
    for (pugi::xml_node child : spectrum.children()) {
      const std::string_view name = child.name();
      std::string* field = name == "PGT:GroupSize"    ? &r.GroupSize
                           : name == "PGT:Bias"       ? &r.Bias
                           : name == "PGT:CoarseGain" ? &r.CoarseGain
                           : name == "PGT:FineGain"   ? &r.FineGain
                           : name == "PGT:LLD"        ? &r.Lld
                           : name == "PGT:ULD"        ? &r.Uld
                           : name == "PGT:Zero"       ? &r.Zero
                                                      : nullptr;
      if (field)
        *field = TextContent(child);
    }
    // The group size is the channel count and is required once a Spectrum element exists. A
    // missing or unparsable value fails the read, and so does a value outside 1 to kMaxChannels.
    const auto n = files::ParseInteger(r.GroupSize);
    if (!n)
      return Result<TN42File>::Failure(kNoGroupSize);
    if (*n < 1 || *n > kMaxChannels)
      return Result<TN42File>::Failure("Error: Group Size " + std::string(Trim(r.GroupSize)) + " is outside 1 to " +
                                       std::to_string(kMaxChannels));
    channels = static_cast<int>(*n);
    // Only 256 and 512 channels name a detector kind; any other size leaves it empty.
    if (channels == 256)
      r.DetectorKind = "NaI";
    else if (channels == 512)
      r.DetectorKind = "LaBr";
    // The instrument pane is built here so the calibration loop can insert its Energy Units line;
    // a file without a Spectrum element gets no instrument pane.
    s.InstrumentPane = InstrumentPaneOf(r);
  }

  // Measurement data.
  for (pugi::xml_node child : root.child("Measurement").children()) {
    const std::string_view name = child.name();
    if (name == "CountDoseData") {
      const std::string kind = AttributeAt(child, 0);
      if (kind == "gamma" || kind == "neutron")
        AddCountBlock(s.MeasurementPane, child, kind == "gamma", r);
    } else if (name == "AnalysisResults" && child.first_child()) {
      AddAnalysisBlock(s.MeasurementPane, child);
    }
  }

  // Calibrations.
  int position = 0;
  // position counts every child of the root, not only calibrations; each matching calibration
  // overwrites the coefficients set by an earlier one.
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling(), ++position) {
    if (std::string_view(child.name()) != "Calibration")
      continue;
    // An energy calibration needs at least two attributes and ID "en"; its units are read from the
    // third attribute by position.
    const bool twoAttributes = child.first_attribute() && child.first_attribute().next_attribute();
    if (!twoAttributes || std::string_view(child.attribute("ID").value()) != "en")
      continue;
    r.EnergyUnits = AttributeAt(child, 2);
    const auto spectrumLine = std::find_if(s.InstrumentPane.begin(), s.InstrumentPane.end(), [](const TPaneLine& l) {
      return l.Text.find("Spectrum Type") != std::string::npos;
    });
    if (spectrumLine != s.InstrumentPane.end()) {
      // The units line goes at the Spectrum Type line's index plus the calibration element's
      // position among the root's children; when that index is past the end of the pane, no line
      // is inserted.
      const size_t at = static_cast<size_t>(spectrumLine - s.InstrumentPane.begin()) + static_cast<size_t>(position);
      if (at <= s.InstrumentPane.size())
        s.InstrumentPane.insert(s.InstrumentPane.begin() + static_cast<std::ptrdiff_t>(at),
                                {Tab("Energy Units: ", r.EnergyUnits)});
    }
    const std::string coefficients = TextContent(child.child("Equation").child("Coefficients"));
    // Coefficients take precedence over points when present. Up to five numbers fill
    // EnergyCoefficients from c0 upward, and the remaining slots keep their values.
    if (!coefficients.empty()) {
      auto numbers = CoefficientNumbers(coefficients);
      if (!numbers)
        return Result<TN42File>::Failure(numbers.Message());
      for (size_t k = 0; k < numbers.Value().size(); ++k)
        r.EnergyCoefficients[k] = numbers.Value()[k];
      // A coefficient text holding no number leaves the reading without a calibration and adds a
      // note.
      r.HasCalibration = !numbers.Value().empty();
      if (!r.HasCalibration)
        s.MeasurementPane.push_back({"No energy calibration: the Coefficients hold no number"});
    } else {
      std::vector<TCalibrationPoint> points;
      int taken = 0;
      // At most 256 points are read, and each point is echoed to the output pane before any check.
      for (pugi::xml_node point : child.child("ArrayXY").children()) {
        if (++taken > 256)
          break;
        const std::string x = DropLastTwo(TextContent(point.child("X")));
        const std::string y = DropLastTwo(TextContent(point.child("Y")));
        s.OutputPane.push_back(x + ", " + y);
        // A point with a coordinate of exactly "0" is listed but not fitted.
        if (x == "0" || y == "0")
          continue;
        const auto cx = files::ParseReal(x), cy = files::ParseReal(y);
        if (!cx)
          return Result<TN42File>::Failure("\"" + x + "\" is not a valid floating point value");
        if (!cy)
          return Result<TN42File>::Failure("\"" + y + "\" is not a valid floating point value");
        points.push_back({*cx, *cy});
      }
      // CalcQuadFit supplies c0 to c2, which are set only when the fit is valid; its report lines
      // go to the measurement pane in every case.
      const TQuadFit fit = CalcQuadFit(points);
      if (fit.Valid) {
        r.EnergyCoefficients[0] = fit.C0;
        r.EnergyCoefficients[1] = fit.C1;
        r.EnergyCoefficients[2] = fit.C2;
      }
      r.HasCalibration = fit.Valid;
      for (const auto& line : fit.Report)
        s.MeasurementPane.push_back({line});
    }
  }

  // Channel data.
  if (spectrum) {
    // Handheld channel data are read without counted zeroes.
    auto data = ParseChannelData(TextContent(spectrum.child("ChannelData")), false);
    if (!data)
      return Result<TN42File>::Failure(data.Message());
    auto& counts = data.Value().Counts;
    // Short data are padded with zeros and long data are cut to the group size. MoreThanLimit also
    // counts as too long, since parsing stopped at kMaxChannels.
    if (counts.size() < static_cast<size_t>(channels))
      s.Notes.push_back("The channel data hold " + std::to_string(counts.size()) + " counts for " +
                        std::to_string(channels) + " channels: the missing channels are written as 0");
    else if (counts.size() > static_cast<size_t>(channels) || data.Value().MoreThanLimit)
      s.Notes.push_back("The channel data hold more than " + std::to_string(channels) +
                        " counts: the counts past the last channel are left out");
    counts.resize(static_cast<size_t>(channels), 0.0);
    r.Counts = std::move(counts);
  }
  // Notes are added to the measurement pane after the calibration lines, and they also stay in
  // Notes, which WriteUsfFiles copies into each output.
  for (const auto& note : s.Notes)
    s.MeasurementPane.push_back({note});
  // ChoiceLabel joins the probe type, spectrum type and live time text with blanks.
  r.ChoiceLabel = r.ProbeType + " " + r.SpectrumType + " " + r.LiveTimeText;
  TN42File file;
  file.Spectra.push_back(std::move(s));
  return file;
}

} // namespace

Result<TN42File> ReadN42Text(std::string_view bytes) {
  pugi::xml_document doc;
  // Comments and processing instructions are nodes of the document as the handheld's reader sees them.
  // No document type is read, so no entity of a DTD is ever expanded.
  const unsigned flags = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;
  // encoding_auto leaves pugixml to detect the encoding from a byte order mark or the XML
  // declaration.
  const auto parsed = doc.load_buffer(bytes.data(), bytes.size(), flags, pugi::encoding_auto);
  // A parse error, or a document without a root element, gives kUnableToOpen.
  if (!parsed || !doc.document_element())
    return Result<TN42File>::Failure(kUnableToOpen);
  // A PGT:GroupSize element anywhere in the document marks the handheld form; without one, a
  // document that IsStandardN42 rejects still goes to the handheld reader.
  if (!doc.find_node([](pugi::xml_node n) { return std::string_view(n.name()) == "PGT:GroupSize"; })) {
    if (IsStandardN42(doc))
      return ReadStandardN42(doc);
  }
  return ReadHandheld(doc);
}

Result<TN42File> ReadN42File(const std::filesystem::path& path) {
  std::error_code ec;
  // The size is checked before reading, so a file past kMaxFileBytes is refused without being
  // loaded; a size that cannot be read counts as unable to open.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec)
    return Result<TN42File>::Failure(kUnableToOpen);
  if (size > kMaxFileBytes)
    return Result<TN42File>::Failure("Unable to open: the file is larger than 64 MiB");
  auto bytes = files::ReadWholeFile(path);
  if (!bytes)
    return Result<TN42File>::Failure(kUnableToOpen);
  return ReadN42Text(bytes.Value());
}

} // namespace zelk::converter
