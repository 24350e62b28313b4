// A 1000-line report (the common header, then ROI lines with tabs, µ and ± in Windows-1252 and a few
// characters outside it): written as rich text, written as text, and the rich text read back.
#include <benchmark/benchmark.h>

#include <string>

#include "roi/report_document.h"

namespace {

using namespace zelk::roi;

// The loop counts the paragraphs the header has already made, so n is the document's paragraph
// index and the report ends at exactly 1000. At n = 50 the ROI 2 title is written, n = 74 gives a
// blank and n = 75 gives ROI 3. The other lines carry UTF-8 ±, µ and Ω, and Ω has no Windows-1252
// code. Every fifth one (n % 5 == 0) uses the small point size; titles also fall on multiples of
// 5, but the first branch takes them.
TReportDocument ThousandLineReport() {
  TReportDocument doc = OpenReport("Detailed ROI Report", "ROI Report");
  TCommonHeaderFields fields;
  fields.AnalyserSerial = "10231";
  fields.DetectorSerial = "2K-114";
  fields.DetectorName = "NaI";
  fields.DetectorDescription = "3x3 well";
  fields.CableLength = "10";
  fields.CableLengthUnits = "ft.";
  fields.DetectorHighVoltage = "1000";
  fields.DetectorThreshold = "50";
  fields.CoarseGain = "15";
  fields.FineGain = 0.5;
  fields.CountingTime = "600";
  fields.CountingTimeSec = 600;
  AddCommonHeader(doc, "ZELK-II MCA:  Detailed ROI Report", fields);
  while (doc.Paragraphs.size() < 1000) {
    const int n = static_cast<int>(doc.Paragraphs.size());
    if (n % 25 == 0)
      AddLine(doc, "ROI " + std::to_string(n / 25) + ":  Cs-137 {662 keV}", true);
    else if (n % 25 == 24)
      AddBlank(doc);
    else
      AddLine(doc,
              "Channel " + std::to_string(n) +
                  "\tNet = 12345.6 cpm \xC2\xB1 1.2 %\tActivity = 0.0421 \xC2\xB5"
                  "Ci (\xCE\xA9 C:\\Reports)",
              false, n % 5 == 0 ? kSmallPointSize : kTextPointSize);
  }
  return doc;
}

void BM_WriteRtf1000Lines(benchmark::State& state) {
  const TReportDocument doc = ThousandLineReport();
  for (auto _ : state) {
    std::string bytes = WriteRtf(doc);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_WriteRtf1000Lines)->Unit(benchmark::kMicrosecond);

void BM_WriteText1000Lines(benchmark::State& state) {
  const TReportDocument doc = ThousandLineReport();
  for (auto _ : state) {
    std::string bytes = WriteText(doc);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_WriteText1000Lines)->Unit(benchmark::kMicrosecond);

void BM_ReadRtf1000Lines(benchmark::State& state) {
  // The rich text is written once, before timing, so only ReadRtf is measured.
  const std::string bytes = WriteRtf(ThousandLineReport());
  size_t paragraphs = 0;
  for (auto _ : state) {
    auto doc = ReadRtf(bytes);
    paragraphs = doc.Ok() ? doc.Value().Paragraphs.size() : 0;
    benchmark::DoNotOptimize(doc);
  }
  // 1000 paragraphs went in, so any other count means the read lost or merged paragraphs, or
  // failed.
  if (paragraphs != 1000)
    state.SkipWithError("the rich text did not read back whole");
  // Reporting the input size per iteration lets the result show read throughput as well as time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadRtf1000Lines)->Unit(benchmark::kMicrosecond);

} // namespace
