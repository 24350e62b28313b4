/*
 * Tests reading handheld N42 documents into TN42File spectra. It covers the TN42Reading fields,
 * the text of the instrument and measurement panes, the output pane, notes for short or long
 * channel data, calibration from coefficients or fitted points, refused input, and the duration
 * and channel-data helpers. Most tests start from a THandheldDoc, change one part, and read the
 * text with ReadN42Text. The fixture file is read with ReadN42File, and its USF output is compared
 * with a golden file. Only, Texts and Has reduce a result or a pane to what one assertion needs.
 */
#include "converter/n42_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "converter/usf_export.h"
#include "files/atomic_file.h"
#include "handheld_doc.h"
#include "support/fakes.h"

namespace zelk::converter {
namespace {

using testing::THandheldDoc;

// On a failed read or a spectrum count other than one, this records a failure and returns an empty
// spectrum. The test then goes on with empty values instead of calling front() on nothing.
TN42Spectrum Only(const Result<TN42File>& file) {
  EXPECT_TRUE(file.Ok()) << file.Message();
  if (!file.Ok() || file.Value().Spectra.size() != 1U) {
    ADD_FAILURE() << "not one spectrum";
    return {};
  }
  return file.Value().Spectra.front();
}

// Keeps only each line's Text and drops Bold, so a whole pane can be compared with one vector.
std::vector<std::string> Texts(const TPane& pane) {
  std::vector<std::string> texts;
  for (const auto& l : pane)
    texts.push_back(l.Text);
  return texts;
}

bool Has(const TPane& pane, const std::string& text) {
  return std::any_of(pane.begin(), pane.end(), [&](const TPaneLine& l) { return l.Text == text; });
}

const std::string kFixture = std::string(ZELK_TEST_DATA_DIR) + "/n42/handheld_1024.n42";

TEST(HandheldFile, ReadsEveryFieldAndFillsThePanes) {
  const auto file = ReadN42File(kFixture);
  const auto s = Only(file);
  const auto& r = s.Reading;
  EXPECT_EQ(r.Manufacturer, "QRB Radiation Instruments");
  EXPECT_EQ(r.ProbeType, "KT360 ");
  EXPECT_EQ(r.StartTime, "2026-01-03 07:55:00");
  ASSERT_EQ(r.Counts.size(), 1024U);
  EXPECT_EQ(r.Counts[0], 77);
  // The fixture's counts follow (channel * 13) % 500, so channel 1023 holds 13299 % 500 = 299.
  EXPECT_EQ(r.Counts[1023], (1023 * 13) % 500);
  EXPECT_NEAR(r.EnergyCoefficients[0], 1.5, 1e-9);
  EXPECT_NEAR(r.EnergyCoefficients[1], 0.55, 1e-12);
  EXPECT_NEAR(r.EnergyCoefficients[2], 2e-5, 1e-15);

  // The pane's probe line ends in two spaces while Reading.ProbeType ends in one, so the pane and
  // the field are checked separately.
  const std::vector<std::string> instrument = {
      "INSTRUMENT INFORMATION", "\tInstrument Type: Radionuclide Identifier",
      "\tManufacturer: QRB Radiation Instruments", "\tInstrument Model: KT360", "\tInstrument ID: 36-0412",
      "\tProbe Type: KT360  ", "", "SPECTRUM INFORMATION", "\tSpectrum Type: PHA",
      // the energy calibration is the document element's child 1: one line below "Spectrum Type"
      "\tEnergy Units: keV", "\tStart Time: 2026-01-03 07:55:00", "\tReal Time: 302.25 sec", "\tLive Time: 300 sec",
      "\tBias: 700", "\tCoarse Gain: 2", "\tFine Gain: 0.273", "\tGroup Size: 1024", "\tLLD: 20", "\tULD: 1000",
      "\tZero: 0", "", "LOCATIONAL INFORMATION", "\tLatitude: 45.5017", "\tLongitude: -73.5673", ""};
  EXPECT_EQ(Texts(s.InstrumentPane), instrument);

  const std::vector<std::string> measurement = {"PHOTON DATA",
                                                "\tDetector: gamma",
                                                "\tReal Time: 302.25 sec",
                                                "\tLive Time: 300 sec",
                                                "\tCount Rate: 842.7 cps",
                                                "\tTotal: 253165 Counts",
                                                "\tDose Rate: 0.12 uSv/h (12 urem/h)",
                                                "",
                                                "NEUTRON DATA",
                                                "\tDetector: neutron",
                                                "\tReal Time: 302.25 sec",
                                                "\tLive Time: 300 sec",
                                                "\tCount Rate: 0.1 cps",
                                                "\tTotal: 31",
                                                "\tDose Rate: 25 urem/h (0.25 usV/h)",
                                                "",
                                                "ANALYSIS RESULT",
                                                "\tThreat Description: ",
                                                "\tMedical isotope",
                                                "\tKeep distance",
                                                "",
                                                "\tNuclide Name: Tc-99m",
                                                "\tNuclide Type: Medical",
                                                "\tNuclide ID Confidence: 9",
                                                "\tNuclide ID Confidence Description: High",
                                                "\tNuclide Dose Rate: 0.05 uSv/h (5 urem/h)",
                                                "",
                                                "",
                                                "nElements = 3",
                                                "Parabolic Best-Fit:"};
  const auto texts = Texts(s.MeasurementPane);
  // Only the start of the pane is compared, because it goes on past the "Parabolic Best-Fit:"
  // heading. The size check comes first so the slice cannot run past the end.
  ASSERT_GE(texts.size(), measurement.size());
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(measurement.size())),
            measurement);
  // Index 21 is the "Nuclide Name" line in the list above. Only that line is bold, and the nuclide
  // type line after it is not.
  EXPECT_TRUE(s.MeasurementPane[21].Bold); // nuclide name
  EXPECT_FALSE(s.MeasurementPane[22].Bold);
  // Each line pairs a channel with its energy from 1.5 + 0.55x + 2e-5x². Channel 100 gives 1.5 +
  // 55 + 0.2 = 56.7, yet channel 0 shows 0 rather than 1.5.
  EXPECT_EQ(s.OutputPane, (std::vector<std::string>{"0, 0", "100, 56.7", "500, 281.5", "1000, 571.5"}));
}

// The timestamp is passed in fixed so the output can match byte for byte. The golden file differs
// only in the detector line, where the probe text still holds its crystal name, and that line is
// rewritten before comparing.
TEST(HandheldFile, GivesTheGoldenUsfFileExceptTheDetectorLine) {
  const auto file = ReadN42File(kFixture);
  const auto usf = BuildUsfLines(Only(file).Reading, "2026-01-03 08:00:00");
  ASSERT_TRUE(usf.Ok()) << usf.Message();
  auto golden = files::ReadWholeFile(std::string(ZELK_TEST_DATA_DIR) + "/usf/converter_1024.usf");
  ASSERT_TRUE(golden.Ok());
  // The probe type loses "NaI": the golden file's detector line reads "KT360 NaI".
  std::string expected = golden.Value();
  const std::string goldenLine1 = "13,Detector:,KT360 NaI\r\n";
  ASSERT_NE(expected.find(goldenLine1), std::string::npos);
  expected.replace(expected.find(goldenLine1), goldenLine1.size(), "13,Detector:,KT360 \r\n");
  EXPECT_EQ(UsfBytes(usf.Value().Lines), expected);
  EXPECT_TRUE(usf.Value().Notes.empty());
}

// Each case names a document, a function that returns one TN42Reading field as text, and the text
// expected for it.
struct FieldCase {
  const char* name;
  THandheldDoc doc;
  std::string (*field)(const TN42Reading&);
  std::string expected;
};

// Real time is shown with two decimals. Live time 300.5 rounds to even, giving 300. PT1H2M3.5S is
// 3600 + 120 + 3.5 seconds. Crystal words are removed in any letter case while the spaces around
// them stay, so "labr ext NAI-3" becomes "  -3". The channel count alone sets DetectorKind.
TEST(HandheldFields, TakeTheFileValuesAsTheWindowShowsThem) {
  auto withSpectrum = [](std::string extra) {
    THandheldDoc d;
    d.SpectrumExtra = std::move(extra);
    return d;
  };
  auto withInstrument = [](std::string extra) {
    THandheldDoc d;
    d.InstrumentExtra = std::move(extra);
    return d;
  };
  auto groups = [](std::string n, std::string data) {
    THandheldDoc d;
    d.GroupSize = std::move(n);
    d.ChannelData = std::move(data);
    return d;
  };
  const std::string c256(256 * 2, ' '), c512(512 * 2, ' ');
  const FieldCase cases[] = {
      {"real time fixed-2", withSpectrum("<RealTime>PT300.5S</RealTime>"), [](auto& r) { return r.RealTimeText; },
       "300.50 sec"},
      {"live time halves to even", withSpectrum("<LiveTime>PT300.5S</LiveTime>"),
       [](auto& r) { return r.LiveTimeText; }, "300 sec"},
      {"live time of hours and minutes", withSpectrum("<LiveTime>PT1H2M3.5S</LiveTime>"),
       [](auto& r) { return std::to_string(*r.LiveTimeSeconds); }, "3723.500000"},
      {"start time", withSpectrum("<StartTime>2015-06-01T13:45:00Z</StartTime>"), [](auto& r) { return r.StartTime; },
       "2015-06-01 13:45:00"},
      {"probe loses its crystal names", withInstrument("<ProbeType>NaI 2x2</ProbeType>"),
       [](auto& r) { return r.ProbeType; }, " 2x2"},
      {"probe, any letter case", withInstrument("<ProbeType>labr ext NAI-3</ProbeType>"),
       [](auto& r) { return r.ProbeType; }, "  -3"},
      {"256 channels are NaI", groups("256", "1"), [](auto& r) { return r.DetectorKind; }, "NaI"},
      {"512 channels are LaBr", groups("512", "1"), [](auto& r) { return r.DetectorKind; }, "LaBr"},
      {"1024 channels: no kind", groups("1024", "1"), [](auto& r) { return r.DetectorKind; }, ""},
      {"energy units from the third attribute",
       [] {
         // The default document is left unchanged: its Calibration element already carries
         // EnergyUnits as the third attribute.
         THandheldDoc d;
         return d;
       }(),
       [](auto& r) { return r.EnergyUnits; }, "keV"},
      {"later element of the same name wins", withSpectrum("<PGT:Bias>500</PGT:Bias><PGT:Bias>650</PGT:Bias>"),
       [](auto& r) { return r.Bias; }, "650"},
  };
  for (const auto& c : cases) {
    const auto file = ReadN42Text(c.doc.Text());
    ASSERT_TRUE(file.Ok()) << c.name << ": " << file.Message();
    EXPECT_EQ(c.field(file.Value().Spectra[0].Reading), c.expected) << c.name;
  }
}

// The second document has no probe, 1024 channels and a single count. Any value carried over from
// the first read would show up here as a probe text, a NaI kind, or a 5 in channel 1.
TEST(HandheldFields, EachReadingStartsFresh) {
  THandheldDoc first;
  first.InstrumentExtra = "<ProbeType>NaI 2x2</ProbeType>";
  first.GroupSize = "256";
  first.ChannelData = "5 5 5 5 5 5";
  ASSERT_TRUE(ReadN42Text(first.Text()).Ok());
  THandheldDoc second;
  second.GroupSize = "1024";
  second.ChannelData = "1";
  const auto r = Only(ReadN42Text(second.Text())).Reading;
  EXPECT_EQ(r.ProbeType, "");
  EXPECT_EQ(r.DetectorKind, "");
  ASSERT_EQ(r.Counts.size(), 1024U);
  EXPECT_EQ(r.Counts[1], 0); // not the first file's 5
}

// Counts are split on any whitespace, including newlines. Three counts for four channels pad the
// last with 0 and add one note, which also appears in the measurement pane. Fractional counts are
// kept, and CountText prints 1.5 without trailing zeros.
TEST(HandheldChannels, CountsAreTokensAndShortDataIsNoted) {
  THandheldDoc d;
  d.GroupSize = "4";
  d.ChannelData = "0 12\n7";
  const auto s = Only(ReadN42Text(d.Text()));
  EXPECT_EQ(s.Reading.Counts, (std::vector<double>{0, 12, 7, 0}));
  ASSERT_EQ(s.Notes.size(), 1U);
  EXPECT_TRUE(Has(s.MeasurementPane, s.Notes[0]));
  EXPECT_NE(s.Notes[0].find("3 counts for 4 channels"), std::string::npos);

  d.ChannelData = "1.5 2 3 4 5";
  const auto more = Only(ReadN42Text(d.Text()));
  EXPECT_EQ(more.Reading.Counts, (std::vector<double>{1.5, 2, 3, 4}));
  EXPECT_EQ(CountText(more.Reading.Counts[0]), "1.5");
  ASSERT_EQ(more.Notes.size(), 1U);
  // With five counts for four channels, the fifth is dropped and noted.
  EXPECT_NE(more.Notes[0].find("left out"), std::string::npos);
}

// Channels are named from 0, so -3 in "1 2 -3 4" is channel 2. An empty or non-numeric group size
// gives kNoGroupSize, and the channel count must lie between 1 and 17001.
TEST(HandheldChannels, RefusesBadCountsAndChannelCountsNamingWhat) {
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"4", "1 2 -3 4"}, "channel 2"},       {{"4", "1 2 3 2e15"}, "channel 3"},
      {{"4", "1 x 3 4"}, "channel 1"},        {{"", "1"}, kNoGroupSize},
      {{"four", "1"}, kNoGroupSize},          {{"0", "1"}, "outside 1 to 17001"},
      {{"17002", "1"}, "outside 1 to 17001"},
  };
  for (const auto& [input, expected] : cases) {
    THandheldDoc d;
    d.GroupSize = input.first;
    d.ChannelData = input.second;
    const auto file = ReadN42Text(d.Text());
    ASSERT_FALSE(file.Ok()) << input.first << " / " << input.second;
    EXPECT_NE(file.Message().find(expected), std::string::npos) << file.Message();
  }
  // The largest channel count is accepted, and the default four counts are padded with zeros up to
  // 17001.
  THandheldDoc largest;
  largest.GroupSize = "17001";
  EXPECT_EQ(Only(ReadN42Text(largest.Text())).Reading.Counts.size(), 17001U);
}

TEST(HandheldCalibration, CoefficientsAndPointsGiveTheCalibrationLines) {
  // Returns the USF line at the given index, or a marker when the read or the line is missing, or
  // the USF error message. Every outcome becomes a string one EXPECT_EQ can compare.
  auto usfLine = [](const THandheldDoc& d, size_t line) {
    const auto file = ReadN42Text(d.Text());
    EXPECT_TRUE(file.Ok()) << file.Message();
    if (!file.Ok())
      return std::string("(not read)");
    const auto usf = BuildUsfLines(file.Value().Spectra[0].Reading, "now");
    if (!usf.Ok())
      return usf.Message();
    return line < usf.Value().Lines.size() ? std::string(usf.Value().Lines[line]) : std::string("(no line)");
  };
  THandheldDoc d;
  d.GroupSize = "256";
  d.Calibration = "<Calibration Type=\"Energy\" ID=\"en\" EnergyUnits=\"keV\"><Equation><Coefficients>"
                  "1.5 0.7 0.0002</Coefficients></Equation></Calibration>";
  EXPECT_EQ(usfLine(d, 42), "0,50,37");
  EXPECT_EQ(usfLine(d, 43), "0,150,111");
  EXPECT_EQ(usfLine(d, 44), "0,250,189");

  // Three points and one at channel 0, skipped: the parabola through the three.
  d.Calibration = "<Calibration Type=\"Energy\" ID=\"en\" EnergyUnits=\"keV\"><ArrayXY>"
                  "<P><X>100ch</X><Y>67.1ke</Y></P><P><X>0ch</X><Y>3ke</Y></P><P><X>500ch</X><Y>329.5ke</Y></P>"
                  "<P><X>1000ch</X><Y>662.0ke</Y></P></ArrayXY></Calibration>";
  // The point at channel 0 is skipped, and the other three fit 2 + 0.65x + 1e-5x² exactly. Channel
  // 500 gives 2 + 325 + 2.5 = 329.5. The trailing unit letters on X and Y do not stop the numbers
  // from being read.
  const auto fitted = Only(ReadN42Text(d.Text()));
  EXPECT_NEAR(fitted.Reading.EnergyCoefficients[0], 2, 1e-9);
  EXPECT_NEAR(fitted.Reading.EnergyCoefficients[1], 0.65, 1e-9);
  EXPECT_NEAR(fitted.Reading.EnergyCoefficients[2], 1e-5, 1e-9);
  EXPECT_TRUE(Has(fitted.MeasurementPane, "nElements = 3"));

  // Two distinct channels: the straight line through them.
  d.Calibration = "<Calibration Type=\"Energy\" ID=\"en\" EnergyUnits=\"keV\"><ArrayXY>"
                  "<P><X>100ch</X><Y>60ke</Y></P><P><X>200ch</X><Y>110ke</Y></P><P><X>200ch</X><Y>110ke</Y></P>"
                  "</ArrayXY></Calibration>";
  // The repeated point does not count as a third channel. The line through (100, 60) and (200,
  // 110) has slope 0.5 and intercept 10, so channel 50 gives 35.
  EXPECT_EQ(usfLine(d, 42), "0,50,35");
  EXPECT_EQ(usfLine(d, 44), "0,250,135");

  // One channel: no calibration, said in the pane, the lines stay empty.
  d.Calibration = "<Calibration Type=\"Energy\" ID=\"en\" EnergyUnits=\"keV\"><ArrayXY>"
                  "<P><X>100ch</X><Y>60ke</Y></P></ArrayXY></Calibration>";
  // Without a calibration the channel is still written, but both energy fields stay empty.
  EXPECT_EQ(usfLine(d, 42), "0,,");
  const auto none = Only(ReadN42Text(d.Text()));
  EXPECT_FALSE(none.Reading.HasCalibration);
  EXPECT_TRUE(Has(none.MeasurementPane, "No energy calibration: fewer than two distinct calibration channels"));
}

// A lone "-" among the coefficients, or "1x0ch" as a point's channel, fails the whole read rather
// than being skipped.
TEST(HandheldCalibration, ANumberThatIsNotOneEndsTheReading) {
  for (const char* calibration :
       {"<Calibration Type=\"E\" ID=\"en\"><Equation><Coefficients>1.5 - 2</Coefficients></Equation></Calibration>",
        "<Calibration Type=\"E\" ID=\"en\"><ArrayXY><P><X>1x0ch</X><Y>5ke</Y></P></ArrayXY></Calibration>"}) {
    THandheldDoc d;
    d.Calibration = calibration;
    const auto file = ReadN42Text(d.Text());
    ASSERT_FALSE(file.Ok()) << calibration;
    EXPECT_NE(file.Message().find("is not a valid floating point value"), std::string::npos);
  }
}

TEST(HandheldDocument, UnreadableFilesGiveTheOpenMessage) {
  testing::TempFolder folder;
  EXPECT_EQ(ReadN42File(folder.Path() / "missing.n42").Message(), kUnableToOpen);
  // An element left unclosed and empty text give the same message as a missing file.
  EXPECT_EQ(ReadN42Text("<N42InstrumentData><Measurement></N42InstrumentData>").Message(), kUnableToOpen);
  EXPECT_EQ(ReadN42Text("").Message(), kUnableToOpen);
  // Files too large are refused before they are read.
  const auto big = folder.Path() / "big.n42";
  { std::ofstream out(big); }
  // resize_file makes a file one byte over the limit without writing its contents. The refusal
  // must come from the size alone.
  std::filesystem::resize_file(big, kMaxFileBytes + 1);
  EXPECT_NE(ReadN42File(big).Message().find("larger than 64 MiB"), std::string::npos);
}

// The document type declares an external entity pointing at a local file and an internal text
// entity. The read still succeeds, and Bias holds neither the file's text nor the entity's
// replacement.
TEST(HandheldDocument, ExpandsNoEntityOfADocumentType) {
  testing::TempFolder folder;
  {
    std::ofstream secret(folder.Path() / "secret.txt");
    secret << "SECRET";
  }
  THandheldDoc d;
  d.Prolog = "<!DOCTYPE N42InstrumentData [<!ENTITY x SYSTEM \"file://" + (folder.Path() / "secret.txt").string() +
             "\"><!ENTITY big \"AAAAAAAAAAAAAAAA\">]>";
  d.SpectrumExtra = "<PGT:Bias>&x;&big;</PGT:Bias>";
  const auto r = Only(ReadN42Text(d.Text())).Reading;
  EXPECT_EQ(r.Bias.find("SECRET"), std::string::npos);
  EXPECT_EQ(r.Bias.find("AAAA"), std::string::npos);
}

// Days are accepted, and surrounding spaces are trimmed. An empty "PT", years, a bare number,
// fractional minutes, and units out of order give no value. DurationText rounds 301.5 to the even
// 302 and returns text that is not a duration trimmed.
TEST(Durations, XsdDurationsInSeconds) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"PT300S", 300},          {"PT300.5S", 300.5},      {"PT1H2M3.5S", 3723.5}, {"P1DT1S", 86401},
      {" PT2M ", 120},          {"PT", std::nullopt},     {"P1Y", std::nullopt},  {"300", std::nullopt},
      {"PT1.5M", std::nullopt}, {"PT5S3M", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, seconds] : cases)
    EXPECT_EQ(ParseDurationSeconds(text), seconds) << text;
  EXPECT_EQ(DurationText("PT301.5S", true), "302 sec");
  EXPECT_EQ(DurationText(" ten ", true), "ten");
}

TEST(ChannelData, CountedZeroesExpandAndBadRunsAreRefused) {
  // {-1} marks a failed parse, a vector no valid count list can equal.
  auto counts = [](const char* text) {
    auto r = ParseChannelData(text, true);
    return r.Ok() ? r.Value().Counts : std::vector<double>{-1};
  };
  // With the flag set, a 0 followed by n stands for n zeros. "0 3" becomes three zeros and "0 2"
  // two, while the 5 and 7 stay as they are.
  EXPECT_EQ(counts("0 3 5 0 2 7"), (std::vector<double>{0, 0, 0, 5, 0, 0, 7}));
  EXPECT_EQ(counts("1.05562e+06"), (std::vector<double>{1055620}));
  EXPECT_EQ(counts("999999999999999 0001000000000000000"), (std::vector<double>{999999999999999, 1e15}));
  EXPECT_FALSE(ParseChannelData("99999999999999999999999", false).Ok());
  // Refused runs include a 0 with no length, a fractional length, a zero length, a run past 17001
  // channels, and runs whose total reaches 1 + 17000 + 1 = 17002.
  for (const char* bad : {"5 0", "0 2.5", "0 0", "0 17002", "1 0 17000 2"})
    EXPECT_FALSE(ParseChannelData(bad, true).Ok()) << bad;
}

} // namespace
} // namespace zelk::converter
