#pragma once
// What the report tests share: the lines of a document, the common header fields of their fixtures and the
// comparison with the golden report files in tests/data/reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/edition.h"
#include "files/atomic_file.h"
#include "files/number_format.h"
#include "roi/report_document.h"

namespace zelk::roi::test {

inline std::vector<std::string> Texts(const TReportDocument& doc) {
  std::vector<std::string> texts;
  for (const auto& p : doc.Paragraphs)
    texts.push_back(p.Text);
  return texts;
}

inline bool HasLine(const TReportDocument& doc, const std::string& text) {
  const auto texts = Texts(doc);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

inline int CountStarting(const TReportDocument& doc, const std::string& prefix) {
  int n = 0;
  for (const auto& p : doc.Paragraphs)
    n += p.Text.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}


inline TCommonHeaderFields HeaderFields(const core::TEdition& edition, double countingTimeSec) {
  TCommonHeaderFields h;
  h.Edition = edition;
  h.AnalyserSerial = "10231";
  h.DetectorSerial = "2K-114";
  h.DetectorName = "NaI";
  h.DetectorDescription = "3x3 well";
  h.CableLength = "10";
  h.CableLengthUnits = "ft.";
  h.DetectorHighVoltage = "1000";
  h.DetectorThreshold = "50";
  h.CoarseGain = "15";
  h.FineGain = 0.5;
  h.CountingTime = files::FormatGeneral(countingTimeSec, 6);
  h.CountingTimeSec = countingTimeSec;
  return h;
}

// With ZELK_WRITE_REPORT_GOLDENS set the files are written instead of compared (then read by eye).
inline void CompareWithGolden(const TReportDocument& doc, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(ZELK_TEST_DATA_DIR) / "reports";
  for (const auto& [extension, bytes] : {std::pair{".rtf", WriteRtf(doc)}, std::pair{".txt", WriteText(doc)}}) {
    const std::filesystem::path path = dir / (name + extension);
    if (std::getenv("ZELK_WRITE_REPORT_GOLDENS") != nullptr) {
      ASSERT_TRUE(files::WriteFileAtomically(path, bytes));
      continue;
    }
    const auto golden = files::ReadWholeFile(path);
    ASSERT_TRUE(golden) << golden.Message();
    EXPECT_EQ(bytes, golden.Value()) << path;
  }
}

} // namespace zelk::roi::test
