// Bytes split at NUL into arguments -> ParseCommandLine; checks what every parse must keep.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/command_line.h"

using namespace zelk::core;

namespace {

// Aborting lets libFuzzer record the input as a crash.
void Check(bool condition) {
  if (!condition)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // args starts with one empty string, and each NUL byte opens a new one. For example, "a\0-b"
  // gives {"a", "-b"}, and empty input gives a single empty argument.
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }

  const TCommandLineResult result = ParseCommandLine(args);
  const TCommandLineOptions& o = result.Options;

  // Messages are bounded by one per argument.
  Check(result.Messages.size() <= args.size());
  bool anyFileArgument = false;
  // An empty argument counts as a non-switch, just like one not starting with '-'.
  for (const auto& arg : args)
    anyFileArgument |= arg.empty() || arg[0] != '-';
  // A file argument always means offline; but a switch value like "-COM 3" is no file argument.
  if (!anyFileArgument)
    Check(o.FileToOpen.empty());
  if (!o.FileToOpen.empty())
    Check(o.OfflineMode && (o.FileKind == "usf" || o.FileKind == "E01"));
  if (o.FileToOpen.empty())
    Check(o.FileKind.empty());

  Check(o.RadNetFilePrefix.find_first_of("\"#*/:<>?\\|") == std::string::npos);
  Check(o.ComPort == kSearchComPort || o.ComPort > 0);
  // A device path must be absolute and is allowed only together with the search port value.
  Check(o.ComDevicePath.empty() || (o.ComDevicePath[0] == '/' && o.ComPort == kSearchComPort));
  if (o.FormSize)
    Check(o.FormSize->Width > 0 && o.FormSize->Height > 0);
  // Each acquisition mode allows at most one of the two durations to be nonzero.
  switch (o.RadNetAcqMode) {
  case TRadNetAcqMode::None:
    Check(o.RadNetContinuousSec == 0 && o.RadNetSingleSec == 0);
    break;
  case TRadNetAcqMode::Continuous:
    Check(o.RadNetContinuousSec > 0 && o.RadNetSingleSec == 0);
    break;
  case TRadNetAcqMode::GCal:
  case TRadNetAcqMode::RCal:
    Check(o.RadNetSingleSec > 0 && o.RadNetContinuousSec == 0);
    break;
  }
  // Parsing the same arguments again must give equal options.
  Check(ParseCommandLine(args).Options == o);
  return 0;
}
