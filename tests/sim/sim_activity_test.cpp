// Sources of known activity: the switch values, the lines they give, and the full-energy counts the
// simulator tallies, held against activity x yield x efficiency x live time and against the peaks
// of the spectrum it sent.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame_reader.h"
#include "sim_analyser.h"
#include "sim_process.h"

namespace zelk::sim {
namespace {

namespace fs = std::filesystem;

// Built from the compile-time ZELK_TEST_DATA_DIR; the same path is passed to the real program with
// --library in the process tests below.
const std::string kLibraryPath = std::string(ZELK_TEST_DATA_DIR) + "/library/basic.lib";

// Am-241, Co-60, Cs-134, Cs-137 (661.657 keV only), Na-22.
std::vector<TGammaLine> FixtureLibrary() {
  auto lines = ReadLibraryLines(test::ReadFile(kLibraryPath));
  // EXPECT rather than ASSERT because a gtest ASSERT can only be used in a function returning
  // void; on failure an empty library is returned instead.
  EXPECT_TRUE(lines.Ok()) << lines.Message();
  return lines.Ok() ? lines.Value() : std::vector<TGammaLine>{};
}

// Every test that uses this config gets 3000 Bq of Cs-137 and 1500 Bq of Co-60 through the default
// efficiency curve, and the seed fixes the random run.
TSimConfig ActivityConfig(TDetectorKind detector, uint64_t seed) {
  TSimConfig config;
  config.Seed = seed;
  auto source =
      ActivitySource(detector, FixtureLibrary(), {{"Cs-137", 3000}, {"Co-60", 1500}}, DefaultEfficiencyCurve());
  EXPECT_TRUE(source.Ok()) << source.Message();
  // If the source is refused, the config keeps its default Source and the failure is already
  // recorded above.
  if (source.Ok())
    config.Source = source.Value();
  return config;
}

// Half the fine gain, so that 1332 keV lands near channel 2000, clear of the ADC's end.
std::string Acquire(TAnalyser& analyser, double seconds) {
  // The replies to F, G and R are appended along with the events, so the whole stream must still
  // decode cleanly wherever Skipped is checked.
  std::string stream = analyser.Receive(std::string{'F', 63});
  stream += analyser.Receive("G");
  // The loop adds 0.0137 s per step until t reaches the target, so for 60 s it runs 4380 steps,
  // about 60.006 s, which the 0.02 s tolerance on AcquiringSec allows for.
  for (double t = 0; t < seconds; t += 0.0137)
    stream += analyser.Advance(0.0137);
  // R stops the acquisition, so the acquiring time in the tally ends here.
  stream += analyser.Receive("R");
  return stream;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::istringstream in(row);
  // getline drops an empty last cell, so "a,b," gives two cells, not three.
  for (std::string cell; std::getline(in, cell, ',');)
    cells.push_back(cell);
  return cells;
}

TEST(SimActivity, SwitchValuesParseOrAreRefused) {
  struct {
    const char* Text;
    const char* Nuclide;
    double Becquerel;
  } activities[] = {{"Cs-137=3000", "Cs-137", 3000}, {" Co-60 = 1.5e3", "Co-60", 1500}, {"Am-241=0", "Am-241", 0}};
  for (const auto& a : activities) {
    const auto parsed = ParseActivity(a.Text);
    ASSERT_TRUE(parsed.Ok()) << a.Text << ": " << parsed.Message();
    EXPECT_EQ(parsed.Value().Nuclide, a.Nuclide);
    EXPECT_EQ(parsed.Value().Becquerel, a.Becquerel);
  }
  // Refused in turn: no value part, no name, an empty value, a negative value, text, a trailing
  // unit and infinity.
  for (const char* bad : {"Cs-137", "=3000", "Cs-137=", "Cs-137=-1", "Cs-137=abc", "Cs-137=3000Bq", "Cs-137=inf"})
    EXPECT_FALSE(ParseActivity(bad).Ok()) << bad;

  const auto curve = ParseEfficiencyCurve("-3.8, -0.8 ,-0.19");
  ASSERT_TRUE(curve.Ok()) << curve.Message();
  // The checks here show the curve is exp(a0 + a1·x + a2·x²) with x = ln(E/1000): at E = 1000 keV
  // x is 0, and at E = 1000·e² x is 2, giving exp(-3.8 - 1.6 - 0.76).
  EXPECT_NEAR(curve.Value().At(1000), std::exp(-3.8), 1e-15);
  EXPECT_NEAR(curve.Value().At(1000 * std::exp(2.0)), std::exp(-3.8 - 0.8 * 2 - 0.19 * 4), 1e-15);
  // At zero energy the curve gives exactly 0 rather than evaluating the logarithm of zero.
  EXPECT_EQ(curve.Value().At(0), 0);
  // Refused: empty text, an empty coefficient, a semicolon separator, a word, and seven
  // coefficients.
  for (const char* bad : {"", "-3.8,,-0.19", "-3.8;-0.8", "eff", "1,2,3,4,5,6,7"})
    EXPECT_FALSE(ParseEfficiencyCurve(bad).Ok()) << bad;

  // The default curve is what the help text says it is.
  const TEfficiencyCurve nai = DefaultEfficiencyCurve();
  // About 3 % at 661.657 keV and 1.75 % at 1332.492 keV, with a maximum near 120 keV that falls
  // off both towards 60 and towards 300 keV.
  EXPECT_NEAR(nai.At(661.657), 0.030, 0.0005);
  EXPECT_NEAR(nai.At(1332.492), 0.0175, 0.0005);
  EXPECT_GT(nai.At(120), nai.At(60));
  EXPECT_GT(nai.At(120), nai.At(300));
}

TEST(SimActivity, SourceHoldsTheLinesOfTheNamedNuclidesOnly) {
  const auto library = FixtureLibrary();
  const auto source =
      ActivitySource(TDetectorKind::NaI, library, {{"Cs-137", 3000}, {"Co-60", 1500}}, DefaultEfficiencyCurve());
  ASSERT_TRUE(source.Ok()) << source.Message();
  // Three lines: Cs-137's single line and Co-60's two; Lines[2] is the 1332.492 keV line, whose
  // yield 0.999826 matches the table in the program test below.
  ASSERT_EQ(source.Value().Lines.size(), 3u);
  const auto& cs = source.Value().Lines[0];
  EXPECT_EQ(cs.Nuclide, "Cs-137");
  EXPECT_DOUBLE_EQ(cs.EnergyKeV, 661.657);
  // FullEnergyCps is activity × yield × efficiency, here 3000 × 0.851 × 0.0301 ≈ 76.8 per second.
  EXPECT_NEAR(cs.FullEnergyCps, 3000 * 0.851 * 0.0301, 0.3);
  EXPECT_EQ(source.Value().Lines[2].Nuclide, "Co-60");
  // 1500 × 0.999826 × 0.0175 ≈ 26.2 per second.
  EXPECT_NEAR(source.Value().Lines[2].FullEnergyCps, 1500 * 0.999826 * 0.0175, 0.3);

  struct {
    const char* Name;
    std::vector<TActivity> Activities;
    TEfficiencyCurve Curve;
    const char* Message;
  } refused[] = {
      {"unknown nuclide", {{"Xx-999", 10}}, DefaultEfficiencyCurve(), "no nuclide Xx-999"},
      {"named twice", {{"Co-60", 10}, {"Co-60", 20}}, DefaultEfficiencyCurve(), "given twice"},
      {"efficiency above 1", {{"Cs-137", 10}}, {{0.5}}, "above 1"},
      {"rate beyond the simulator", {{"Cs-137", 1e12}}, DefaultEfficiencyCurve(), "pulses per second"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.Name);
    // The one-coefficient curve {0.5} is the constant exp(0.5) ≈ 1.65, hence the refusal for
    // efficiency above 1; 1e12 Bq is refused on the pulse rate instead.
    const auto result = ActivitySource(TDetectorKind::NaI, library, r.Activities, r.Curve);
    ASSERT_FALSE(result.Ok());
    EXPECT_NE(result.Message().find(r.Message), std::string::npos) << result.Message();
  }
}

TEST(SimActivity, FullEnergyCountsFollowActivityYieldEfficiencyAndLiveTime) {
  TAnalyser analyser(ActivityConfig(TDetectorKind::NaI, 21));
  Acquire(analyser, 60);
  const TTally& tally = analyser.Tally();
  EXPECT_NEAR(tally.AcquiringSec, 60, 0.02);
  // Dead time must be nonzero, so live time is shorter than acquiring time and Arrived and Sent
  // are tested against different expectations.
  EXPECT_GT(tally.DeadSec, 0);
  ASSERT_EQ(tally.Lines.size(), 3u);
  for (size_t i = 0; i < tally.Lines.size(); ++i) {
    const TGammaLine& line = analyser.Source().Lines[i];
    SCOPED_TRACE(line.Nuclide + " " + std::to_string(line.EnergyKeV));
    // Arrivals count over the whole acquiring time, while only those during live time are sent;
    // for Cs-137 that is about 76.8 × 60 ≈ 4600 arrivals, with a four-sigma Poisson band of about
    // ±270.
    const double reached = line.FullEnergyCps * tally.AcquiringSec;
    const double sent = line.FullEnergyCps * tally.LiveSec();
    // Requiring over 1000 counts keeps the four-sigma band narrow relative to the count.
    ASSERT_GT(sent, 1000);
    EXPECT_NEAR(static_cast<double>(tally.Lines[i].Arrived), reached, 4 * std::sqrt(reached));
    EXPECT_NEAR(static_cast<double>(tally.Lines[i].Sent), sent, 4 * std::sqrt(sent));
    EXPECT_LE(tally.Lines[i].Sent, tally.Lines[i].Arrived);
  }
}

// A germanium detector keeps each peak within a dozen channels, so a straight baseline from the
// neighbouring channels leaves a net area whose only uncertainty is the continuum's own statistics.
TEST(SimActivity, SpectrumSentHoldsTheTalliedCountsUnderEachPeak) {
  // Seed 22 on HPGe, whose narrow peaks the straight-baseline estimate below relies on.
  TAnalyser analyser(ActivityConfig(TDetectorKind::HPGe, 22));
  const test::TDecoded decoded = test::DecodeThreeByte(Acquire(analyser, 60));
  // Zero skipped bytes means every byte of the stream, command replies included, formed valid
  // frames.
  ASSERT_EQ(decoded.Skipped, 0u);
  // Sums event counts, not pulse sums, over the inclusive channel range, using the map's ordering
  // to start at the first channel present.
  const auto countsIn = [&](int first, int last) {
    double sum = 0;
    for (auto it = decoded.PerChannel.lower_bound(first); it != decoded.PerChannel.end() && it->first <= last; ++it)
      sum += static_cast<double>(it->second.first);
    return sum;
  };
  for (size_t i = 0; i < analyser.Source().Lines.size(); ++i) {
    const TGammaLine& line = analyser.Source().Lines[i];
    SCOPED_TRACE(line.Nuclide + " " + std::to_string(line.EnergyKeV));
    const double centre = analyser.ChannelOf(line.EnergyKeV);
    // 2.3548 is 2√(2 ln 2), the ratio of FWHM to sigma for a Gaussian; the width in channels comes
    // from mapping the energy one sigma above the centre.
    const double sigmaKeV = FwhmKeV(TDetectorKind::HPGe, line.EnergyKeV) / 2.3548;
    const double sigmaChannels = analyser.ChannelOf(line.EnergyKeV + sigmaKeV) - centre;
    // The window reaches five sigma each side, rounded up, plus one channel; with sigma 1.4
    // channels, half is 8 and the window spans 17 channels.
    const int half = static_cast<int>(std::ceil(5 * sigmaChannels)) + 1;
    const int first = static_cast<int>(centre) - half, last = static_cast<int>(centre) + half;
    const int width = last - first + 1;
    const double gross = countsIn(first, last);
    // Two side bands, each as wide as the window and directly beside it, so their mean, sides / 2,
    // estimates the continuum under the peak.
    const double sides = countsIn(first - width, first - 1) + countsIn(last + 1, last + width);
    const double net = gross - sides / 2;
    const double sent = static_cast<double>(analyser.Tally().Lines[i].Sent);
    ASSERT_GT(sent, 1000);
    // The band is four times the square root of sides/2 (continuum counts in the window) plus
    // sides/4 (variance of the baseline estimate), plus 1 so an empty continuum still gives a
    // nonzero tolerance.
    EXPECT_NEAR(net, sent, 4 * std::sqrt(sides / 2 + sides / 4 + 1));
  }
}

TEST(SimActivity, ProgramRefusesBadSwitchesWithAMessage) {
  struct {
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {
      {{"--activity", "Xx-999=5"}, "no nuclide Xx-999"},
      {{"--library", kLibraryPath, "--activity", "K-40=5"}, "no nuclide K-40"},
      {{"--activity", "Cs-137"}, "bad value for --activity"},
      {{"--activity", "Cs-137=-3"}, "bad value for --activity"},
      {{"--activity", "Cs-137=1", "--efficiency", "-3.8,x"}, "bad value for --efficiency"},
      {{"--activity", "Cs-137=1", "--rate", "500"}, "exclude each other"},
      {{"--efficiency", "-3.8,-0.8"}, "--efficiency needs --activity"},
      {{"--rate-schedule", "0:10,5"}, "bad value for --rate-schedule"},
      {{"--rate-schedule", "0:10", "--rate", "5"}, "--rate-schedule excludes"},
      {{"--single-line", "661", "--activity", "Cs-137=1"}, "--single-line excludes"},
      {{"--control", "/proc/version"}, "is not a named pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    test::TSimProcess sim;
    test::Start(sim, c.Args, true);
    // The predicate never accepts, so this collects everything the program prints until ReadUntil
    // stops on its own.
    const std::string output =
        test::ReadUntil(sim.StdoutFd, std::chrono::seconds(10), [](const std::string&) { return false; });
    int status = 0;
    ASSERT_TRUE(test::WaitExit(sim.Pid, std::chrono::seconds(10), status));
    // The child has been reaped, so its pid is cleared from the process holder.
    sim.Pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    EXPECT_NE(output.find("zelk-sim: "), std::string::npos) << output;
    EXPECT_NE(output.find(c.Message), std::string::npos) << output;
    // Every bad switch must be refused before a device path is printed.
    EXPECT_EQ(output.find("/dev/"), std::string::npos) << "a device was opened: " << output;
  }
}

TEST(SimActivity, ProgramTalliesEveryLineOfTheNamedNuclides) {
  const fs::path dir = test::FreshDir("zelk_sim_activity");
  const fs::path tallyPath = dir / "tally.txt";
  test::TSimProcess sim;
  // A curve other than the default is given, so the tally's efficiencies show the switch took
  // effect.
  test::Start(sim, {"--seed", "4", "--speed", "10", "--library", kLibraryPath, "--activity", "Cs-137=3000",
                    "--activity", "Co-60=1500", "--efficiency", "-3.5,-0.9", "--tally", tallyPath.string()});
  const std::string device = test::DevicePath(sim);
  ASSERT_FALSE(device.empty());
  const int fd = test::OpenDevice(device);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "G", 1), 1);
  // Events are read for half a second and discarded; only the tally file is checked.
  test::ReadUntil(fd, std::chrono::milliseconds(500), [](const std::string&) { return false; });
  ASSERT_EQ(write(fd, "R", 1), 1);
  // After R, the line is drained until it stays quiet so the program has finished sending.
  test::ReadUntilQuiet(fd, std::chrono::milliseconds(500), std::chrono::seconds(10));
  close(fd);
  // SIGTERM is what makes the program write its tally before exiting.
  ASSERT_EQ(kill(sim.Pid, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(test::WaitExit(sim.Pid, std::chrono::seconds(10), status));
  sim.Pid = -1;

  const TEfficiencyCurve curve{{-3.5, -0.9}};
  // Keys are the exact library energies, so the energy text in each row must parse back to exactly
  // these values for count() to find it.
  const std::map<double, std::pair<std::string, double>> expected = {{661.657, {"Cs-137", 3000 * 0.851}},
                                                                     {1173.228, {"Co-60", 1500 * 0.9985}},
                                                                     {1332.492, {"Co-60", 1500 * 0.999826}}};
  std::istringstream tally(test::ReadFile(tallyPath));
  size_t lines = 0;
  double acquiring = 0, live = 0;
  for (std::string row; std::getline(tally, row);) {
    const auto cells = Cells(row);
    // The seconds row carries acquiring time in cell 1 and live time in cell 2.
    if (cells.at(0) == "seconds") {
      acquiring = std::stod(cells.at(1));
      live = std::stod(cells.at(2));
    }
    if (cells.at(0) != "line")
      continue;
    ++lines;
    // Cell 4 is the efficiency, cell 5 photons per second times efficiency, and cell 7 must be
    // nonzero and not above cell 6, as Sent is to Arrived.
    ASSERT_EQ(cells.size(), 8u) << row;
    const double energy = std::stod(cells[2]);
    ASSERT_EQ(expected.count(energy), 1u) << row;
    const auto& [nuclide, photonsPerSec] = expected.at(energy);
    EXPECT_EQ(cells[1], nuclide);
    EXPECT_NEAR(std::stod(cells[4]), curve.At(energy), 1e-12) << row;
    EXPECT_NEAR(std::stod(cells[5]), photonsPerSec * curve.At(energy), 1e-9) << row;
    EXPECT_GT(std::stoull(cells[7]), 0u) << row;
    EXPECT_LE(std::stoull(cells[7]), std::stoull(cells[6])) << row;
  }
  EXPECT_EQ(lines, expected.size());
  EXPECT_GT(acquiring, 1);
  EXPECT_GT(live, 0);
  // Live time below acquiring time shows dead time was tallied.
  EXPECT_LT(live, acquiring);
  std::error_code ignored;
  // Cleanup errors are ignored so they cannot fail a test that passed.
  fs::remove_all(dir, ignored);
}

} // namespace
} // namespace zelk::sim
