/*
 * Reads the standard N42 forms, 2011 (root RadInstrumentData) and 2006 (root N42InstrumentData),
 * from a parsed XML document into a TN42File. ReadStandardN42 picks Read2011 or Read2006 by the
 * root's local name. Each reader copies instrument details into a base reading, resolves an energy
 * calibration for every Spectrum element, and hands the reading to FinishSpectrum. FinishSpectrum
 * parses the channel data, sums the counts, applies the calibration and builds the window's panes.
 * The first failure anywhere ends the whole read with its message, and the notes gathered for a
 * spectrum go both to its Notes and to its measurement pane.
 */
#include "converter/n42_standard.h"

#include <map>
#include <numeric>

#include "converter/quad_fit.h"
#include "converter/xml_text.h"
#include "files/number_format.h"

namespace zelk::converter {

namespace {

using R = Result<TN42File>;

// An energy calibration of the file: polynomial coefficients, or points to fit.
struct TCalibration {
  // ApplyCalibration uses Points only when Coefficients is empty; each point is (channel, keV) for
  // the parabola fit.
  std::vector<double> Coefficients;
  std::vector<TCalibrationPoint> Points;
  std::string Description;
};

// Splits on blanks, tabs, line breaks and commas, skipping empty runs, so "1,,2" gives two values
// and an all-blank text gives an empty list rather than a failure. The first token that is not a
// number fails, and the message names it and `what`.
Result<std::vector<double>> Numbers(std::string_view text, const std::string& what) {
  std::vector<double> values;
  size_t pos = 0;
  while (pos < text.size()) {
    // When only separators remain, the loop ends without reading an empty token.
    const size_t start = text.find_first_not_of(" \t\r\n,", pos);
    if (start == std::string_view::npos)
      break;
    size_t end = text.find_first_of(" \t\r\n,", start);
    if (end == std::string_view::npos)
      end = text.size();
    const auto value = files::ParseReal(text.substr(start, end - start));
    if (!value)
      return Result<std::vector<double>>::Failure("Error: " + what + ": \"" +
                                                  std::string(text.substr(start, end - start)) + "\" is not a number");
    values.push_back(*value);
    pos = end;
  }
  return values;
}

// Matching is by local name, so namespace prefixes are ignored; only direct element children are
// returned, in document order.
std::vector<pugi::xml_node> ChildrenLocal(pugi::xml_node node, std::string_view localName) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_element && LocalName(c) == localName)
      out.push_back(c);
  return out;
}

std::string TextOf(pugi::xml_node node, std::string_view localName) {
  return std::string(Trim(TextContent(ChildLocal(node, localName))));
}

// 2011: EnergyCalibration with CoefficientValues, EnergyBoundaryValues, or EnergyValues with ChannelValues.
Result<TCalibration> Calibration2011(pugi::xml_node cal) {
  // The forms are tried in order: coefficients win over boundaries, and boundaries win over energy
  // lists. When none is present, c stays empty and ApplyCalibration notes that the file has no
  // calibration.
  TCalibration c;
  if (auto e = ChildLocal(cal, "CoefficientValues")) {
    auto v = Numbers(TextContent(e), "CoefficientValues");
    if (!v)
      return Result<TCalibration>::Failure(v.Message());
    c.Coefficients = v.Value();
    c.Description = "energy coefficients";
  } else if (auto b = ChildLocal(cal, "EnergyBoundaryValues")) {
    auto v = Numbers(TextContent(b), "EnergyBoundaryValues");
    if (!v)
      return Result<TCalibration>::Failure(v.Message());
    // Boundary k is taken as channel k, so "0 3 6" gives the points (0,0), (1,3) and (2,6).
    for (size_t k = 0; k < v.Value().size(); ++k)
      c.Points.push_back({static_cast<double>(k), v.Value()[k]});
    c.Description = "energy boundaries fitted by a parabola";
  } else if (auto ev = ChildLocal(cal, "EnergyValues")) {
    auto energies = Numbers(TextContent(ev), "EnergyValues");
    auto channels = Numbers(TextContent(ChildLocal(cal, "ChannelValues")), "ChannelValues");
    if (!energies)
      return Result<TCalibration>::Failure(energies.Message());
    if (!channels)
      return Result<TCalibration>::Failure(channels.Message());
    // Values past the end of the shorter list are dropped: five energies and three channels give
    // three points.
    const size_t n = std::min(energies.Value().size(), channels.Value().size());
    for (size_t k = 0; k < n; ++k)
      c.Points.push_back({channels.Value()[k], energies.Value()[k]});
    c.Description = "energy and channel lists fitted by a parabola";
  }
  return c;
}

// 2006: Calibration Type="Energy" with Equation/Coefficients or ArrayXY points.
Result<TCalibration> Calibration2006(pugi::xml_node cal) {
  TCalibration c;
  // Equation coefficients win over ArrayXY points; a blank coefficient text falls through to the
  // points.
  const std::string coefficients = TextContent(ChildLocal(ChildLocal(cal, "Equation"), "Coefficients"));
  if (!Trim(coefficients).empty()) {
    auto v = Numbers(coefficients, "Coefficients");
    if (!v)
      return Result<TCalibration>::Failure(v.Message());
    c.Coefficients = v.Value();
    c.Description = "energy coefficients";
    return c;
  }
  // With no ArrayXY or no PointXY, Points stays empty despite the Description, and
  // ApplyCalibration then notes that there is no calibration.
  for (pugi::xml_node point : ChildrenLocal(ChildLocal(cal, "ArrayXY"), "PointXY")) {
    const auto x = files::ParseReal(TextOf(point, "X")), y = files::ParseReal(TextOf(point, "Y"));
    if (!x || !y)
      return Result<TCalibration>::Failure("Error: a calibration point is not a number");
    c.Points.push_back({*x, *y});
  }
  c.Description = "calibration points fitted by a parabola";
  return c;
}

// A Calibration without a Type attribute counts as an energy calibration, because a missing
// attribute's value is the empty string.
bool IsEnergyCalibration2006(pugi::xml_node cal) {
  const std::string type = cal.attribute("Type").value();
  return type.empty() || type == "Energy";
}

// Fills the reading's calibration from the file's; the notes say what was made of it.
void ApplyCalibration(const TCalibration& cal, TN42Reading& r, std::vector<std::string>& notes) {
  // Trailing zero coefficients are dropped to find the degree, counted in coefficients: "10 0.5 0
  // 0" gives degree 2, a linear calibration, and "0 0 0" gives degree 0 and no calibration.
  if (!cal.Coefficients.empty()) {
    size_t degree = cal.Coefficients.size();
    while (degree > 0 && cal.Coefficients[degree - 1] == 0)
      --degree;
    if (degree == 0) {
      notes.push_back("No energy calibration: every coefficient is 0");
      return;
    }
    if (degree > 5)
      notes.push_back("Energy calibration: terms above the fourth power are left out");
    for (size_t k = 0; k < std::min<size_t>(degree, 5); ++k)
      r.EnergyCoefficients[k] = cal.Coefficients[k];
    r.HasCalibration = true;
    // Degree 4 or 5 means a non-zero cubic or quartic term, e.g. "1 2 0 0.001" has degree 4.
    r.CalibrationBeyondQuadratic = degree > 3;
    return;
  }
  if (!cal.Points.empty()) {
    // Only C0..C2 are set; the higher coefficients keep the zeroes of the fresh reading.
    const TQuadFit fit = CalcQuadFit(cal.Points);
    if (fit.Valid) {
      r.EnergyCoefficients[0] = fit.C0;
      r.EnergyCoefficients[1] = fit.C1;
      r.EnergyCoefficients[2] = fit.C2;
      r.HasCalibration = true;
      notes.push_back("Energy calibration: " + cal.Description);
    } else {
      notes.push_back("No energy calibration: fewer than two distinct calibration channels");
    }
    return;
  }
  notes.push_back("No energy calibration in the file");
}

// Each text is tried first as an xsd:duration and then as a plain number, so "PT300.5S" and
// "300.5" both give 300.5 s. Real time is shown fixed-2 ("300.50 sec"), live time rounded halves
// to even ("300 sec"). Text that is neither is shown as it stands, and LiveTimeSeconds stays
// empty.
void SetTimes(TN42Reading& r, const std::string& realText, const std::string& liveText) {
  auto seconds = [](const std::string& text) {
    auto s = ParseDurationSeconds(text);
    return s ? s : files::ParseReal(text);
  };
  const auto real = seconds(realText), live = seconds(liveText);
  r.RealTimeText = real ? files::FormatFixed(*real, 2) + " sec" : realText;
  r.LiveTimeSeconds = live;
  r.LiveTimeText = live ? CountText(RoundHalfEven(*live)) + " sec" : liveText;
}

Result<TN42Spectrum> FinishSpectrum(TN42Reading r, pugi::xml_node channelData, const TCalibration* cal,
                                    std::vector<std::string> notes) {
  // The 2011 attribute (compressionCode) and the 2006 one (Compression) are joined, so whichever
  // is present decides; only the exact text "CountedZeroes" turns on run decoding.
  const std::string compression =
      std::string(channelData.attribute("compressionCode").value()) + channelData.attribute("Compression").value();
  auto data = ParseChannelData(TextContent(channelData), compression == "CountedZeroes");
  if (!data)
    return Result<TN42Spectrum>::Failure(data.Message());
  // An empty ChannelData fails the whole file, because both callers return on any spectrum
  // failure.
  if (data.Value().Counts.empty())
    return Result<TN42Spectrum>::Failure("Error: the spectrum holds no channel data");
  if (data.Value().MoreThanLimit)
    notes.push_back("The channel data hold more than " + std::to_string(kMaxChannels) +
                    " counts: the counts past that are left out");
  r.Counts = std::move(data.Value().Counts);
  // GroupSize is the number of counts kept, i.e. after any values past kMaxChannels are dropped.
  r.GroupSize = std::to_string(r.Counts.size());
  // The sum starts at 0.0, so it is taken in doubles; CountText writes a whole-number total as an
  // integer.
  r.TotalCounts = CountText(std::accumulate(r.Counts.begin(), r.Counts.end(), 0.0));
  // A null calibration, meaning none matched, gets the same note as a calibration with neither
  // coefficients nor points.
  if (cal)
    ApplyCalibration(*cal, r, notes);
  else
    notes.push_back("No energy calibration in the file");
  TN42Spectrum s;
  s.InstrumentPane = InstrumentPaneOf(r);
  s.MeasurementPane.push_back({"SPECTRUM DATA"});
  s.MeasurementPane.push_back({Tab("Total: ", r.TotalCounts + " Counts")});
  if (r.HasCalibration) {
    // c0 is always written and higher terms only when non-zero: {10, 0.5, 0.001, 0, 0} gives "keV
    // = 10 + 0.5 ch + 0.001 ch^2".
    std::string line = "keV = " + files::FormatShortest(r.EnergyCoefficients[0]);
    for (int k = 1; k < 5; ++k)
      if (r.EnergyCoefficients[static_cast<size_t>(k)] != 0)
        line += " + " + files::FormatShortest(r.EnergyCoefficients[static_cast<size_t>(k)]) + " ch" +
                (k > 1 ? "^" + std::to_string(k) : "");
    s.MeasurementPane.push_back({Tab("Energy Calibration: ", line)});
  }
  // A blank line separates the data lines from the notes.
  s.MeasurementPane.push_back({""});
  for (const auto& n : notes)
    s.MeasurementPane.push_back({n});
  s.Notes = std::move(notes);
  s.Reading = std::move(r);
  return s;
}

// A standard date-time as the USF file shows times: the "T" between date and time and a final "Z" as blanks.
std::string StandardStartTime(std::string text) {
  // Index 10 is where "T" follows a YYYY-MM-DD date; a zone offset such as "+02:00" is left in
  // place, since only a final "Z" is removed.
  if (text.size() > 10 && text[10] == 'T')
    text[10] = ' ';
  if (!text.empty() && text.back() == 'Z')
    text.pop_back();
  return text;
}

// A missing information node leaves all four fields as they were. The 2011 and 2006 forms name the
// same values differently.
void ReadInstrument(pugi::xml_node info, TN42Reading& r, bool form2011) {
  if (!info)
    return;
  r.InstrumentType = TextOf(info, form2011 ? "RadInstrumentClassCode" : "InstrumentType");
  r.Manufacturer = TextOf(info, form2011 ? "RadInstrumentManufacturerName" : "Manufacturer");
  r.InstrumentModel = TextOf(info, form2011 ? "RadInstrumentModelName" : "InstrumentModel");
  r.InstrumentId = TextOf(info, form2011 ? "RadInstrumentIdentifier" : "InstrumentID");
}

// The first geographic point below the measurement (detector, instrument or item state), as "lat lon".
void ReadLocation(pugi::xml_node measurement, TN42Reading& r) {
  // find_node searches every descendant depth-first and returns the first match in document order.
  // The 2011 names LatitudeValue and LongitudeValue are tried before the 2006 names, and nothing
  // is set unless both are found.
  const pugi::xml_node point =
      measurement.find_node([](pugi::xml_node n) { return LocalName(n) == "GeographicPoint"; });
  if (!point)
    return;
  std::string latitude = TextOf(point, "LatitudeValue"), longitude = TextOf(point, "LongitudeValue");
  if (latitude.empty())
    latitude = TextOf(point, "Latitude");
  if (longitude.empty())
    longitude = TextOf(point, "Longitude");
  if (latitude.empty() || longitude.empty())
    return;
  r.Latitude = latitude;
  r.Longitude = longitude;
  r.Coordinates = latitude + " " + longitude;
}

// Calibrations and detectors are indexed by their id attributes before any measurement is read, so
// a spectrum may refer to ones that appear after it. A repeated id keeps the last element.
R Read2011(pugi::xml_node root) {
  TN42Reading base;
  ReadInstrument(ChildLocal(root, "RadInstrumentInformation"), base, true);
  std::map<std::string, TCalibration> calibrations;
  for (pugi::xml_node cal : ChildrenLocal(root, "EnergyCalibration")) {
    auto c = Calibration2011(cal);
    if (!c)
      return R::Failure(c.Message());
    calibrations[cal.attribute("id").value()] = c.Value();
  }
  std::map<std::string, std::string> detectors;
  for (pugi::xml_node d : ChildrenLocal(root, "RadDetectorInformation")) {
    std::string kind = TextOf(d, "RadDetectorKindCode");
    // An empty or "unknown" kind code shows the detector's id instead.
    detectors[d.attribute("id").value()] = kind.empty() || kind == "unknown" ? d.attribute("id").value() : kind;
  }
  TN42File file;
  file.StandardForm = true;
  for (pugi::xml_node m : ChildrenLocal(root, "RadMeasurement")) {
    const std::string measurementClass = TextOf(m, "MeasurementClassCode");
    const std::string start = TextOf(m, "StartDateTime");
    const std::string real = TextOf(m, "RealTimeDuration");
    for (pugi::xml_node sp : ChildrenLocal(m, "Spectrum")) {
      TN42Reading r = base;
      r.SpectrumType = measurementClass;
      r.StartTime = StandardStartTime(start);
      ReadLocation(m, r);
      SetTimes(r, real, TextOf(sp, "LiveTimeDuration"));
      const std::string detectorId = sp.attribute("radDetectorInformationReference").value();
      // A reference to a detector not in the file shows the reference text itself.
      r.ProbeType = detectors.count(detectorId) ? detectors[detectorId] : detectorId;
      const std::string calId = sp.attribute("energyCalibrationReference").value();
      std::vector<std::string> notes;
      const TCalibration* cal = nullptr;
      // A matching id wins. With no reference and exactly one calibration in the file, that one is
      // used. An unknown reference gets a note and no calibration. No reference with zero or
      // several calibrations gives no calibration, and FinishSpectrum adds its note.
      if (calibrations.count(calId))
        cal = &calibrations[calId];
      else if (calId.empty() && calibrations.size() == 1)
        cal = &calibrations.begin()->second;
      else if (!calId.empty())
        notes.push_back("The energy calibration \"" + calId + "\" is not in the file");
      // Set after SetTimes, because the label uses the formatted live time.
      r.ChoiceLabel = r.ProbeType + ", " + measurementClass + ", " + r.LiveTimeText;
      auto s = FinishSpectrum(std::move(r), ChildLocal(sp, "ChannelData"), cal, std::move(notes));
      if (!s)
        return R::Failure(s.Message());
      file.Spectra.push_back(std::move(s.Value()));
    }
  }
  // A file whose measurements hold no Spectrum element fails here.
  if (file.Spectra.empty())
    return R::Failure("Error: the file holds no spectrum");
  return file;
}

// Calibrations come at three levels, root, measurement and spectrum; an inner one replaces the
// outer for its spectra. At each level only the first energy Calibration is read.
R Read2006(pugi::xml_node root) {
  TN42File file;
  file.StandardForm = true;
  // Calibrations at the root or in the measurement serve every spectrum that has none of its own.
  std::optional<TCalibration> rootCal;
  auto firstEnergyCal = [](pugi::xml_node node) -> pugi::xml_node {
    for (pugi::xml_node cal : ChildrenLocal(node, "Calibration"))
      if (IsEnergyCalibration2006(cal))
        return cal;
    return {};
  };
  if (auto cal = firstEnergyCal(root)) {
    auto c = Calibration2006(cal);
    if (!c)
      return R::Failure(c.Message());
    rootCal = c.Value();
  }
  std::vector<pugi::xml_node> measurements = ChildrenLocal(root, "Measurement");
  for (pugi::xml_node m : measurements) {
    TN42Reading base;
    ReadInstrument(ChildLocal(m, "InstrumentInformation"), base, false);
    // When the measurement gives no model, all four fields are read again from the root's
    // information and replace the measurement's, even where the root's are empty.
    if (base.InstrumentModel.empty())
      ReadInstrument(ChildLocal(root, "InstrumentInformation"), base, false);
    std::optional<TCalibration> measurementCal = rootCal;
    if (auto cal = firstEnergyCal(m)) {
      auto c = Calibration2006(cal);
      if (!c)
        return R::Failure(c.Message());
      measurementCal = c.Value();
    }
    for (pugi::xml_node sp : ChildrenLocal(m, "Spectrum")) {
      TN42Reading r = base;
      // The Type attribute gives the spectrum type; without one, the Detector attribute stands in
      // its place.
      r.SpectrumType = sp.attribute("Type").value();
      if (r.SpectrumType.empty())
        r.SpectrumType = sp.attribute("Detector").value();
      r.StartTime = StandardStartTime(TextOf(sp, "StartTime"));
      SetTimes(r, TextOf(sp, "RealTime"), TextOf(sp, "LiveTime"));
      r.ProbeType = sp.attribute("Detector").value();
      std::optional<TCalibration> cal = measurementCal;
      if (auto own = firstEnergyCal(sp)) {
        auto c = Calibration2006(own);
        if (!c)
          return R::Failure(c.Message());
        cal = c.Value();
      }
      r.ChoiceLabel = r.ProbeType + ", " + r.SpectrumType + ", " + r.LiveTimeText;
      // Notes start empty: 2006 calibrations are inherited, not referenced by id, so there is no
      // missing-reference case.
      auto s = FinishSpectrum(std::move(r), ChildLocal(sp, "ChannelData"), cal ? &*cal : nullptr, {});
      if (!s)
        return R::Failure(s.Message());
      file.Spectra.push_back(std::move(s.Value()));
    }
  }
  if (file.Spectra.empty())
    return R::Failure("Error: the file holds no spectrum");
  return file;
}

} // namespace

// Compares local names only, so a prefixed root element also matches.
bool IsStandardN42(const pugi::xml_document& doc) {
  const std::string_view root = LocalName(doc.document_element());
  return root == "RadInstrumentData" || root == "N42InstrumentData";
}

Result<TN42File> ReadStandardN42(const pugi::xml_document& doc) {
  const pugi::xml_node root = doc.document_element();
  // A root of any name other than RadInstrumentData is read as the 2006 form.
  return LocalName(root) == "RadInstrumentData" ? Read2011(root) : Read2006(root);
}

} // namespace zelk::converter
