// Reading a long script: the lines split and every line's keywords and argument found, as a run does before
// and while it executes them.
#include <benchmark/benchmark.h>

#include <string>

#include "script/script_language.h"

namespace {

// 10,000 lines in the mix of a counting routine: commands, quoted arguments, comments and blank lines.
std::string LongScript() {
  const char* lines[] = {"CLEARSPECTRUM  # start clean",
                         "SETACQUISITIONTIME 600 seconds",
                         "MESSAGEWAIT \"Put sample \"A\" on the detector, then press OK\"",
                         "BEGINACQUISITION",
                         "",
                         "SPECTRUMSAVEPATH \"C:\\Data\\Soil\\2024\" SAVESPECTRUM",
                         "REPORTHEADER_LINE01 \"Weekly soil survey, north field\"",
                         "REPORTINCLUDE_CURRENTDATE REPORTINCLUDE_CURRENTTIME REPORTINCLUDE_ACQUISITIONTIME",
                         "# GENERATEROIREPORT is commented out here",
                         "GENERATERTCAREPORT"};
  std::string text;
  for (int i = 0; i < 10000; ++i)
    text += std::string(lines[i % 10]) + "\r\n";
  return text;
}

void BM_ReadTenThousandLineScript(benchmark::State& state) {
  const std::string text = LongScript();
  for (auto _ : state) {
    std::size_t keywords = 0;
    for (const auto& line : zelk::script::SplitScriptLines(text))
      keywords += zelk::script::ReadScriptLine(line).Keywords.size();
    benchmark::DoNotOptimize(keywords);
  }
}
BENCHMARK(BM_ReadTenThousandLineScript)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
