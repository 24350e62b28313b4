/*
 * Reads N42 spectra with ReadN42File and ReadN42Text and checks counts, energy coefficients, live
 * time and position against known figures. Each reading then goes through BuildUsfLines, and the
 * total count must survive the limit of 4096 channels. WriteUsfFiles writes a document that holds
 * several spectra only when a TSpectrumChoice names one by its one-based number or asks for all.
 * The older form, with its calibration at the root, is checked for applying that calibration and
 * for refusing malformed channel data.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "converter/conversion.h"
#include "converter/n42_reading.h"
#include "converter/usf_export.h"
#include "files/atomic_file.h"
#include "support/fakes.h"

namespace zelk::converter {
namespace {

// Resolved against the compile-time source folder, so it can be absent; the first test then skips
// rather than fails.
const std::filesystem::path kShared = std::filesystem::path(ZELK_SOURCE_DIR) / ".." / "shared" / "data" / "spectra";

// Expected figures for one file: channel count, sum of all counts, the four energy coefficients
// from offset to cubic term, and live time in seconds.
struct RealFile {
  const char* path;
  size_t channels;
  double sum;
  std::array<double, 4> coefficients;
  double liveSeconds;
};

// The public files of the shared spectra folder, read in place: the figures are those its provenance lists.
TEST(StandardN42, RealFilesKeepTheirCountsAndCalibration) {
  if (!std::filesystem::exists(kShared))
    GTEST_SKIP() << "no shared spectra at " << kShared;
  const RealFile files[] = {
      {"becquerel/Alcatraz14.n42", 8192, 132978, {5.78332e-1, 3.74436e-1, 2.98586e-7, 0}, 900},
      {"becquerel/Mendocino_07-10-13_Acq-10-10-13.n42", 8192, 2279915, {0, 3.78444e-1, 0, 0}, 595642},
      {"becquerel/01122014152731-GT01122014182338-GA37.4963000N-GO122.4633000W.n42",
       4096,
       683658,
       {-2.1e-1, 7.18993e-1, 0, 0},
       841.42},
      {"rase-nai/VABCD_M001_Cs137.n42",
       1024,
       1239451,
       {-3.9706510970e+1, 3.0031845430, -1.0215759590e-4, 1.4751824700e-7},
       400.29},
      {"rase-nai/VABCD_M001_Bgnd.n42",
       1024,
       4866089,
       {-3.9603350110e+1, 3.0223978360, -1.0281116330e-4, 1.4846201560e-7},
       55467.02},
      {"synthetic/synth4096_cz.n42", 4096, 116218, {0, 0.75, 0, 0}, 600},
      {"synthetic/synth4096_plain.n42", 4096, 116218, {0, 0.75, 0, 0}, 600},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    const auto read = ReadN42File(kShared / f.path);
    ASSERT_TRUE(read.Ok()) << read.Message();
    // Each of these files holds one spectrum, so index 0 is the only reading.
    ASSERT_EQ(read.Value().Spectra.size(), 1U);
    const auto& r = read.Value().Spectra[0].Reading;
    EXPECT_EQ(r.Counts.size(), f.channels);
    // Summed as double from 0.0; exact equality holds because every count is a whole number and
    // the totals stay far below 2^53.
    EXPECT_EQ(std::accumulate(r.Counts.begin(), r.Counts.end(), 0.0), f.sum);
    for (size_t k = 0; k < 4; ++k)
      EXPECT_DOUBLE_EQ(r.EnergyCoefficients[k], f.coefficients[k]) << k;
    // The flag must follow the cubic coefficient alone: it is set for the two files with a fourth
    // term and clear for the rest.
    EXPECT_EQ(r.CalibrationBeyondQuadratic, f.coefficients[3] != 0);
    ASSERT_TRUE(r.LiveTimeSeconds);
    EXPECT_DOUBLE_EQ(*r.LiveTimeSeconds, f.liveSeconds);
    if (std::string(f.path) == "becquerel/Alcatraz14.n42") {
      EXPECT_EQ(r.Latitude, "37.827083");
      EXPECT_EQ(r.Longitude, "-122.423056");
    }

    const auto usf = BuildUsfLines(r, "t");
    ASSERT_TRUE(usf.Ok());
    // The USF side holds at most 4096 channels: the 8192-channel files come out with 4096 lines,
    // and the 1024- and 4096-channel files keep their size.
    EXPECT_EQ(usf.Value().Channels, std::min<int>(static_cast<int>(f.channels), 4096));
    // Each line begins with a channel count that runs up to its first comma; adding those back up
    // must give the file's total, so folding channels together loses no counts.
    double written = 0;
    for (const auto& line : usf.Value().Lines)
      written += std::stod(std::string(line.substr(0, line.find(','))));
    EXPECT_EQ(written, f.sum);
    // The calibration lines: three points, or fourteen over the range for a cubic.
    const size_t lastPoint = f.coefficients[3] != 0 ? 55 : 44;
    EXPECT_NE(usf.Value().Lines[lastPoint].substr(usf.Value().Lines[lastPoint].find(',')), ",,");
    EXPECT_EQ(usf.Value().Lines[lastPoint + 1].substr(usf.Value().Lines[lastPoint + 1].find(',')), ",,");
  }
}

// Two measurements share one detector and one calibration given as channel boundaries. The second
// spectrum is CountedZeroes-compressed: "0 3" stands for three zero channels, so "0 3 5" expands
// to 0 0 0 5.
const char* kTwoSpectra2011 = R"(<?xml version="1.0"?>
<n42:RadInstrumentData xmlns:n42="http://physics.nist.gov/N42/2011/N42">
  <n42:RadDetectorInformation id="G"><n42:RadDetectorKindCode>NaI</n42:RadDetectorKindCode></n42:RadDetectorInformation>
  <n42:EnergyCalibration id="E1"><n42:EnergyBoundaryValues>0 2 4 6 8</n42:EnergyBoundaryValues></n42:EnergyCalibration>
  <n42:RadMeasurement id="M1">
    <n42:MeasurementClassCode>Background</n42:MeasurementClassCode>
    <n42:StartDateTime>2024-06-07T10:00:00Z</n42:StartDateTime>
    <n42:RealTimeDuration>PT1H</n42:RealTimeDuration>
    <n42:Spectrum radDetectorInformationReference="G" energyCalibrationReference="E1">
      <n42:LiveTimeDuration>PT59M59.5S</n42:LiveTimeDuration>
      <n42:ChannelData>1 2 3 4</n42:ChannelData>
    </n42:Spectrum>
  </n42:RadMeasurement>
  <n42:RadMeasurement id="M2">
    <n42:MeasurementClassCode>Foreground</n42:MeasurementClassCode>
    <n42:Spectrum radDetectorInformationReference="G" energyCalibrationReference="E1">
      <n42:LiveTimeDuration>PT10S</n42:LiveTimeDuration>
      <n42:ChannelData compressionCode="CountedZeroes">0 3 5</n42:ChannelData>
    </n42:Spectrum>
  </n42:RadMeasurement>
</n42:RadInstrumentData>)";

TEST(StandardN42, SeveralSpectraAreListedAndChosen) {
  const auto read = ReadN42Text(kTwoSpectra2011);
  ASSERT_TRUE(read.Ok()) << read.Message();
  const auto& spectra = read.Value().Spectra;
  ASSERT_EQ(spectra.size(), 2U);
  // Labels join detector kind, measurement class and a duration in whole seconds.
  EXPECT_EQ(spectra[0].Reading.ChoiceLabel, "NaI, Background, 3600 sec");
  EXPECT_EQ(spectra[1].Reading.ChoiceLabel, "NaI, Foreground, 10 sec");
  // The ISO time loses its T and its Z.
  EXPECT_EQ(spectra[0].Reading.StartTime, "2024-06-07 10:00:00");
  EXPECT_EQ(spectra[1].Reading.Counts, (std::vector<double>{0, 0, 0, 5}));
  // Channel boundaries 0, 2, 4 ... keV: 2 keV per channel.
  EXPECT_NEAR(spectra[0].Reading.ChnToKeV(50), 100, 1e-9);

  testing::TempFolder folder;
  const auto base = folder.Path() / "two.n42";
  // An empty choice with two spectra is refused before anything is written, and the message names
  // how many spectra the file holds.
  const auto none = WriteUsfFiles(read.Value(), base, {}, "t");
  ASSERT_FALSE(none.Ok());
  EXPECT_NE(none.Message().find("holds 2 spectra"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "two.n42.usf"));

  // Numbers count from 1: 2 picks the Foreground spectrum, whose first count 0 starts the file
  // written to base plus .usf.
  TSpectrumChoice second;
  second.Spectrum = 2;
  const auto one = WriteUsfFiles(read.Value(), base, second, "t");
  ASSERT_TRUE(one.Ok()) << one.Message();
  EXPECT_EQ(files::ReadWholeFile(folder.Path() / "two.n42.usf").Value().substr(0, 3), "0,S");

  // All writes one file per spectrum, numbered before .usf; file 1 starts with the Background
  // count 1.
  TSpectrumChoice all;
  all.All = true;
  ASSERT_TRUE(WriteUsfFiles(read.Value(), base, all, "t").Ok());
  EXPECT_EQ(files::ReadWholeFile(folder.Path() / "two.n42.1.usf").Value().substr(0, 3), "1,S");
  EXPECT_EQ(files::ReadWholeFile(folder.Path() / "two.n42.2.usf").Value().substr(0, 3), "0,S");

  // 3 is past the two spectra and fails.
  TSpectrumChoice third;
  third.Spectrum = 3;
  EXPECT_FALSE(WriteUsfFiles(read.Value(), base, third, "t").Ok());
}

TEST(StandardN42, Form2006TakesTheCalibrationOfTheRootAndRefusesBadData) {
  // The calibration sits under the root, not under the spectrum, and still applies: 1 + 0.5 × 10
  // gives the 6 keV checked below.
  const std::string doc = R"(<N42InstrumentData><Calibration Type="Energy"><Equation Model="Polynomial">
      <Coefficients>1 0.5</Coefficients></Equation></Calibration>
      <Measurement><Spectrum><LiveTime>PT2S</LiveTime><ChannelData>DATA</ChannelData></Spectrum></Measurement>
      </N42InstrumentData>)";
  // Puts the given channel text in place of the DATA marker and reads the result.
  auto with = [&](const std::string& data) {
    std::string d = doc;
    d.replace(d.find("DATA"), 4, data);
    return ReadN42Text(d);
  };
  // Counts in exponent form are accepted: 1.05562e+06 reads as 1055620.
  const auto ok = with("1 2 1.05562e+06");
  ASSERT_TRUE(ok.Ok()) << ok.Message();
  EXPECT_EQ(ok.Value().Spectra[0].Reading.Counts, (std::vector<double>{1, 2, 1055620}));
  EXPECT_EQ(ok.Value().Spectra[0].Reading.ChnToKeV(10), 6);
  EXPECT_EQ(*ok.Value().Spectra[0].Reading.LiveTimeSeconds, 2);
  // Empty channel data, a negative count and a word each make the whole read fail.
  for (const char* bad : {"", "1 -2", "1 two"})
    EXPECT_FALSE(with(bad).Ok()) << bad;
}

} // namespace
} // namespace zelk::converter
