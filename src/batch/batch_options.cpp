/*
 * Turns the zelk-analyse arguments into a TBatchOptions, checking each value as it is read, and
 * supplies the help text and the case-insensitive wildcard matcher used on folder file names.
 * ParseBatchOptions walks the arguments once. It takes a value either from a '--name=value'
 * argument or from the next argument, and passes the unit and analysis texts to small lookup
 * helpers. A later repeat of an option replaces the earlier value, and the rules between options
 * are checked only after every argument has been read.
 */
#include "batch/batch_options.h"

#include <cctype>
#include <cmath>
#include <sstream>

#include "files/number_format.h"

namespace zelk::batch {

namespace {

// Lowers ASCII letters byte by byte; the unsigned char cast keeps bytes above 127 from reaching
// std::tolower as negative values.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<roi::TActivityUnit> UnitNamed(const std::string& text) {
  // Only the spellings "uCi" and "uci" are rewritten to the micro-sign form; any other text is
  // lowered and compared against each lowered table entry, so case does not matter for the other
  // units.
  const std::string want = Lower(text == "uCi" || text == "uci" ? std::string("\u00b5Ci") : text);
  for (int i = 0; i < roi::kActivityUnitCount; ++i)
    if (Lower(roi::kActivityUnits[static_cast<std::size_t>(i)].Text) == want)
      return static_cast<roi::TActivityUnit>(i);
  return std::nullopt;
}

Result<TAnalysisChoice> AnalysesNamed(const std::string& text) {
  TAnalysisChoice choice;
  std::stringstream list(text);
  std::string item;
  bool any = false;
  // Items are split on commas and not trimmed, so "peaks,roi" works but "peaks, roi" fails on "
  // roi". An empty item, as in "peaks,,roi", fails as an unknown analysis, while a trailing comma
  // just ends the list. Naming an analysis twice is allowed.
  while (std::getline(list, item, ',')) {
    const std::string name = Lower(item);
    if (name == "peaks")
      choice.Peaks = true;
    else if (name == "library")
      choice.Library = true;
    else if (name == "roi")
      choice.Roi = true;
    else
      return Result<TAnalysisChoice>::Failure("unknown analysis \"" + item + "\" (peaks, library, roi)");
    any = true;
  }
  if (!any)
    return Result<TAnalysisChoice>::Failure("--analyses names no analysis");
  return choice;
}

} // namespace

// Backtracking match in which only the latest '*' is ever revisited, so the work stays within
// pattern length times name length. For "*.usf" against "A.USF", the star is recorded at name
// position 0 and '.' fails against 'A'. The retry lets the star cover "A", then ".USF" matches
// case-insensitively and the pattern is used up. '?' takes exactly one character, and an empty
// pattern matches only an empty name.
bool GlobMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  // Stars left once the name is used up match nothing, so "data*" matches "data".
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

Result<TBatchOptions> ParseBatchOptions(const std::vector<std::string>& args, int defaultJobs) {
  using R = Result<TBatchOptions>;
  TBatchOptions o;
  // A zero or negative core count from the caller still yields one job.
  o.Jobs = std::max(1, defaultJobs);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string name = a, value;
    bool hasInline = false;
    // Only "--" arguments are split, at the first '=', so "--out=dir/a=b" gives the value
    // "dir/a=b". A flag written as "--plot=x" still sets the flag, and its value is ignored.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      name = a.substr(0, a.find('='));
      value = a.substr(a.find('=') + 1);
      hasInline = true;
    }
    // Takes the inline value, or else consumes the following argument by advancing i, whatever it
    // looks like: "--out --plot" makes "--plot" the output folder.
    const auto next = [&]() -> std::optional<std::string> {
      if (hasInline)
        return value;
      if (i + 1 >= args.size())
        return std::nullopt;
      return args[++i];
    };
    if (name == "--help" || name == "-h") {
      o.Help = true;
    } else if (name == "--plot") {
      o.Plot = true;
    } else if (name == "--library" || name == "--roi-set" || name == "--shape" || name == "--energy-cal" ||
               name == "--background" || name == "--out" || name == "--glob" || name == "--analyses" ||
               name == "--unit" || name == "--jobs" || name == "--fwhm-multiplier") {
      const auto v = next();
      // Every value option refuses a missing or empty value, so "--glob=" cannot clear the default
      // patterns.
      if (!v || v->empty())
        return R::Failure(name + " needs a value");
      if (name == "--library")
        o.Library = *v;
      else if (name == "--roi-set")
        o.RoiSet = *v;
      else if (name == "--shape")
        o.Shape = *v;
      else if (name == "--energy-cal")
        o.EnergyCalFrom = *v;
      else if (name == "--background")
        o.Background = *v;
      else if (name == "--out")
        o.OutDir = *v;
      else if (name == "--glob")
        o.Glob = *v;
      else if (name == "--analyses") {
        auto choice = AnalysesNamed(*v);
        if (!choice)
          return R::Failure(choice.Message());
        o.Analyses = choice.Value();
      } else if (name == "--unit") {
        const auto unit = UnitNamed(*v);
        if (!unit)
          return R::Failure("unknown activity unit \"" + *v + "\" (dpm, pCi, uCi, mCi, Bq, kBq, MBq, GBq)");
        o.Unit = *unit;
      } else if (name == "--jobs") {
        const auto n = files::ParseReal(*v);
        // A whole value written as a real, such as 4.0, passes as 4, while 2.5, 0 and 300 are
        // refused.
        if (!n || *n < 1 || *n > 256 || std::floor(*n) != *n)
          return R::Failure("--jobs needs a whole number from 1 to 256");
        o.Jobs = static_cast<int>(*n);
      } else {
        const auto k = files::ParseReal(*v);
        if (!k || !std::isfinite(*k) || *k <= 0)
          return R::Failure("--fwhm-multiplier needs a number above 0");
        o.FwhmMultiplier = *k;
      }
    } else if (a.rfind("-", 0) == 0 && a != "-") {
      return R::Failure("unknown option " + a);
    } else {
      o.Paths.emplace_back(a);
    }
  }
  // Checked after the loop, so the two options clash in either order.
  if (o.Shape && o.FwhmMultiplier)
    return R::Failure("--shape and --fwhm-multiplier exclude each other");
  // --help alone is enough; otherwise at least one path must be given.
  if (!o.Help && o.Paths.empty())
    return R::Failure("no spectrum file or folder given");
  return o;
}

std::string BatchHelpText() {
  return "Usage: zelk-analyse [OPTION]... PATH...\n"
         "Analyse spectrum files (USF, N42) and folders of them as the ZELK-II workstation does, without a window.\n"
         "\n"
         "For each spectrum the reports the workstation writes (\".rtf\" and \".txt\": peak-based, library-based\n"
         "and ROI-based activity), and for all of them summary.csv and summary.json in the output folder. The\n"
         "summary has a row per file for the peak search (flagged \"no peaks found\" when it found none), a row\n"
         "per library nuclide and a row per ROI.\n"
         "\n"
         "Options:\n"
         "  --library FILE          nuclide library (default: the shipped ZELKLib.lib)\n"
         "  --roi-set FILE          ROI set (\".roi\"); its efficiency files are taken from the same folder\n"
         "  --shape FILE            shape and efficiency calibration (\".ush\")\n"
         "  --fwhm-multiplier K     Sqrt-to-FWHM multiplier for spectra without a shape calibration\n"
         "  --energy-cal FILE       use the energy calibration of this spectrum file for every spectrum\n"
         "  --analyses LIST         comma-separated: peaks, library, roi (default: what the calibrations allow)\n"
         "  --background FILE       background spectrum subtracted by the analyses\n"
         "  --unit UNIT             activity unit: dpm, pCi, uCi, mCi, Bq, kBq, MBq, GBq (default dpm)\n"
         "  --jobs N                files analysed at once (default: the number of cores)\n"
         "  --out DIR               output folder (default: the current folder)\n"
         "  --glob PATTERNS         file names taken from folders, ';'-separated (default \"*.usf;*.n42\")\n"
         "  --plot                  also a PNG picture of each spectrum\n"
         "  -h, --help              this text\n"
         "\n"
         "Exit status: 0 when every file was analysed, 1 when any failed or the run was interrupted, 2 for bad\n"
         "usage.\n";
}

} // namespace zelk::batch
