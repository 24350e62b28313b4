/*
 * Turns a list of found peaks into the peak-based report: the search parameters, a block of
 * figures per peak, then each identification with its yield and, where possible, efficiencies and
 * activities. PeakCellText maps a column number to one figure's text. An identification text holds
 * entries separated by CRs, which Entries splits. A text ending in "keV" plus one character marks
 * a peak with no identification. Yields come from the search table by name, and efficiencies from
 * EfficiencyAtChannel at the peak's centroid channel.
 */
#include "roi/peak_report.h"

#include <cmath>
#include <string_view>

#include "files/number_format.h"

namespace zelk::roi {
namespace {

constexpr std::string_view kSecondaryMark = "\xC2\xB2"; // "²"

std::string G6(double value) {
  return files::FormatGeneral(value, 6);
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The entries of an identification text: the texts between the CRs.
std::vector<std::string> Entries(const std::string& isotope) {
  std::vector<std::string> entries;
  std::string current;
  // For example, "A\r\rB\r" gives "A", "" and "B": an empty entry between two CRs is kept and a
  // trailing one is not, which is why callers skip empty names.
  for (const char c : isotope) {
    if (c == '\r') {
      entries.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty())
    entries.push_back(current);
  return entries;
}

// The unidentified form: the peak's energy, "<keV> keV" and one character.
bool Unidentified(std::string_view isotope) {
  // Only the three characters before the last are checked, so a text shorter than four characters,
  // an empty one included, does not count as unidentified.
  return isotope.size() >= 4 && isotope.substr(isotope.size() - 4, 3) == "keV";
}

std::string IdModeLine(const TPeakReportInput& input) {
  switch (input.IdMode) {
  case analysis::TIdMode::KeV:
    return "Peak identified if library energy within \u00b1" + input.KeVWindow + " keV";
  case analysis::TIdMode::Percent:
    return "Peak identified if library energy within \u00b1" + input.PercentWindow + " %";
  case analysis::TIdMode::Area:
    return "Peak identified if library energy within peak area";
  case analysis::TIdMode::Fwhm:
    return "Peak identified if library energy within peak FWHM";
  }
  return {};
}

const analysis::TSearchEntry* FindEntry(const std::vector<analysis::TSearchEntry>* table, const std::string& name) {
  if (table == nullptr)
    return nullptr;
  // The first entry with exactly this name wins; a null table gives no entry, which the report
  // treats as an unknown yield.
  for (const auto& entry : *table)
    if (entry.Name == name)
      return &entry;
  return nullptr;
}

// The efficiency and activity lines of nuclide N at a peak, or the line saying why there are none.
void AddActivityLines(TReportDocument& doc, const TPeakReportInput& input, const analysis::TPeak& peak,
                      const std::string& name, double yieldPct) {
  const double eps = input.EfficiencyAtChannel(peak.CentroidChn);
  const double applied = yieldPct / 100 * eps;
  // For example, 30 net cpm with a 50 % yield and an absolute efficiency of 0.02 gives an applied
  // efficiency of 0.01 and 3000 dpm, which is reported as 50 Bq.
  const double d = peak.NetCpm / applied;
  // A zero applied efficiency makes d infinite or not a number, and this check turns that into the
  // no-efficiency line.
  if (!std::isfinite(eps) || !std::isfinite(d)) {
    AddLine(doc, "No activity for " + name + ": no efficiency at this peak.");
    return;
  }
  AddLine(doc, "Absolute Efficiency = " + G6(eps * 100) + "%");
  AddLine(doc, "Applied Efficiency = " + G6(applied * 100) + "%");
  const TCommonHeaderFields& h = input.Header;
  double q = 1;
  if (!h.SampleQuantity.empty()) {
    const double value = files::ParseReal(h.SampleQuantity).value_or(0);
    if (value != 0 && std::isfinite(value))
      q = value;
  }
  for (int u = 0; u < kActivityUnitCount; ++u) {
    if (!input.Units[static_cast<size_t>(u)])
      continue;
    const TActivityUnitInfo& unit = kActivityUnits[static_cast<size_t>(u)];
    const std::string text(unit.Text);
    AddLine(doc, "Calculated Activity = " + G6(d / unit.DpmFactor) + " " + text);
    if (h.UseSampleQuantity)
      AddLine(doc, "Calculated Activity = " + G6(d / q / unit.DpmFactor) + " " + text + "/" + h.SampleQuantityUnit);
  }
}

} // namespace

std::string PeakCellText(const analysis::TPeak& p, int column) {
  const auto n = [](double value) { return files::FormatGeneral(value, 15); };
  // Columns 2 and 3 both give the centroid channel. Columns 7 to 10, and any number outside the
  // listed ones, give an empty text. Numbers are written with 15 significant digits.
  switch (column) {
  case 0:
    return n(p.CentroidKeV);
  case 1:
    return p.Isotope;
  case 2:
  case 3:
    return std::to_string(p.CentroidChn);
  case 4:
    return n(p.AreaStartKeV);
  case 5:
    return n(p.AreaEndKeV);
  case 6:
    return n(p.Fwhm);
  case 11:
    return n(p.GrossCnt);
  case 12:
    return n(p.GrossCpm);
  case 13:
    return n(p.BkCnts);
  case 14:
    return n(p.BkCpm);
  case 15:
    return n(p.CmptnCnts);
  case 16:
    return n(p.CmptnCpm);
  case 17:
    return n(p.NetCnts);
  case 18:
    return n(p.NetCpm);
  default:
    return {};
  }
}

std::string AssociatedNuclidesText(const std::string& isotope) {
  // An unidentified peak is reported as a single word instead of its energy text; otherwise its
  // entries are joined with commas.
  if (Unidentified(isotope))
    return "UNIDENTIFIED";
  std::string text;
  for (const std::string& entry : Entries(isotope)) {
    if (!text.empty())
      text += ", ";
    text += entry;
  }
  return text;
}

TReportDocument BuildPeakReport(const TPeakReportInput& input) {
  const core::TEdition& edition = input.Header.Edition;
  const std::string product = edition.ProductName.empty() ? "ZELK-II MCA" : edition.ProductName;
  // The document's caption takes two spaces after the colon for a non-zero EditionCode, while the
  // title in the header always has one.
  const std::string caption = product + (edition.EditionCode == 0 ? ": " : ":  ") + "Peak-Based ID and Activity Report";
  TReportDocument doc = OpenReport(caption, "Peak Report");
  AddCommonHeader(doc, product + ": Peak-Based ID and Activity Report", input.Header);
  AddBlank(doc);

  AddLine(doc, "Peak Search Parameters", true);
  AddLine(doc, "FWHM = sqrt(centroid keV) * " + input.SqrtToFwhm);
  AddLine(doc, "Full peak width = FWHM * " + input.FwhmToPeak);
  AddLine(doc, IdModeLine(input));
  AddBlank(doc);
  AddLine(doc, "There were " + std::to_string(input.Peaks.size()) + " peaks found");
  AddBlank(doc);

  AddLine(doc, "Peak Data", true);
  for (std::size_t i = 0; i < input.Peaks.size(); ++i) {
    const analysis::TPeak& peak = input.Peaks[i];
    const auto cell = [&](int column) { return PeakCellText(peak, column); };
    AddLine(doc, "Peak #" + std::to_string(i + 1) + "\tCentroid energy = " + cell(0) + " keV");
    AddLine(doc, "Associated nuclide(s):  ");
    // A peak with an empty identification text still gets its number, energy and heading line, but
    // no figures.
    if (!peak.Isotope.empty()) {
      AddLine(doc, AssociatedNuclidesText(peak.Isotope));
      AddLine(doc, "Peak ranges from " + G6(peak.AreaStartKeV) + " keV to " + G6(peak.AreaEndKeV) +
                       " keV, FWHM = " + cell(6) + "%");
      AddLine(doc, "Gross counts = " + cell(11) + " counts = " + cell(12) + " cpm");
      AddLine(doc, "Compton counts = " + cell(15) + " counts = " + cell(16) + " cpm");
      AddLine(doc, "Background counts = " + cell(13) + " counts = " + cell(14) + " cpm");
      AddLine(doc, "Net counts = " + cell(17) + " counts = " + cell(18) + " cpm");
    }
    AddBlank(doc);
  }

  AddLine(doc, "Identified Nuclides", true);
  // Activities need both a quantitative report and a set efficiency function; without either, only
  // the identification, yield and net counts are written.
  const bool activities = !input.QualitativeOnly && static_cast<bool>(input.EfficiencyAtChannel);
  for (const analysis::TPeak& peak : input.Peaks) {
    if (Unidentified(peak.Isotope))
      continue;
    for (const std::string& name : Entries(peak.Isotope)) {
      // Entries ending with kSecondaryMark get no identification lines here.
      if (name.empty() || EndsWith(name, kSecondaryMark))
        continue;
      const std::string at = PeakCellText(peak, 0);
      AddLine(doc, "The peak at " + at + " keV is probably " + name);
      const analysis::TSearchEntry* entry = FindEntry(input.SearchTable, name);
      // The energies are compared as texts, so the confirmatory line appears whenever the two
      // texts differ.
      if (entry != nullptr && entry->PrimaryEnergy != entry->SecondaryEnergy)
        AddLine(doc, "Confirmatory peak corresponding to " + entry->SecondaryEnergy + " keV");
      // A yield counts only when it is present, finite and positive; otherwise the "not known"
      // line replaces it and no activity is computed.
      const bool hasYield = entry != nullptr && entry->PrimaryYieldPct && std::isfinite(*entry->PrimaryYieldPct) &&
                            *entry->PrimaryYieldPct > 0;
      if (hasYield)
        AddLine(doc, "The yield for " + name + " at " + at + " keV is " +
                         files::FormatShortest(*entry->PrimaryYieldPct) + "%");
      else
        AddLine(doc, "The yield for " + name + " is not known: the library in use gives no yield for its primary "
                                                "line.");
      AddLine(doc, "Net peak counts = " + PeakCellText(peak, 17) + " counts  = " + PeakCellText(peak, 18) + " cpm");
      if (activities && hasYield)
        AddActivityLines(doc, input, peak, name, *entry->PrimaryYieldPct);
      AddBlank(doc);
    }
  }
  return doc;
}

} // namespace zelk::roi
