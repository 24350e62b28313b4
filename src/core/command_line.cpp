/*
 * Turns the program's argument list into TCommandLineOptions plus a list of messages. A Parser
 * walks the arguments once. An argument starting with '-' is a switch, matched without regard to
 * ASCII letter case, and some switches consume the next one or two arguments as values. Anything
 * else is a file to open and forces offline mode. A bad value is reported and parsing continues,
 * so a later argument can still set the same option.
 */
#include "core/command_line.h"

#include <climits>
#include <string_view>

#include "files/number_format.h"

namespace zelk::core {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The parsed value is checked against the int range before narrowing. For example, "3000000000"
// gives nullopt instead of a wrapped number.
std::optional<int> ToInt(std::string_view text) {
  auto value = files::ParseInteger(text);
  if (!value || *value < INT_MIN || *value > INT_MAX)
    return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<int> ToPositiveInt(std::string_view text) {
  auto value = ToInt(text);
  if (!value || *value <= 0)
    return std::nullopt;
  return value;
}

// The characters a RadNet file prefix may not contain.
constexpr std::string_view kForbiddenPrefixChars = "\"#*/:<>?\\|";

class Parser {
public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  TCommandLineResult Run() {
    // Switch handlers advance next_ through Value(). A consumed value is therefore never seen
    // again as a switch or a file: in "-COM 3 a.usf", "3" belongs to -COM and a.usf is a file.
    while (next_ < args_.size()) {
      const std::string& arg = args_[next_++];
      if (!arg.empty() && arg[0] == '-')
        Switch(arg);
      else
        FileArgument(arg);
    }
    return std::move(result_);
  }

private:
  // The next argument as the value of a switch; nothing at the end of the arguments.
  std::optional<std::string> Value() {
    if (next_ >= args_.size())
      return std::nullopt;
    return args_[next_++];
  }
  void Report(std::string message) { result_.Messages.push_back(std::move(message)); }
  TCommandLineOptions& Opt() { return result_.Options; }

  void Switch(const std::string& arg) {
    if (EqualsNoCase(arg, "-Offline")) {
      Opt().OfflineMode = true;
    } else if (EqualsNoCase(arg, "-Quad")) {
      Opt().QuadMode = true;
    } else if (EqualsNoCase(arg, "-Simplified")) {
      Opt().SimplifiedMode = true;
    } else if (EqualsNoCase(arg, "-DEBUG")) {
      Opt().DebugMode = true;
    } else if (EqualsNoCase(arg, "-RNMODE")) {
      Opt().RadNetMode = true;
    } else if (EqualsNoCase(arg, "-SEC")) {
      Opt().BareSpectrumFiles = true;
    } else if (EqualsNoCase(arg, "-COM")) {
      ComPort();
    } else if (EqualsNoCase(arg, "-SIZE")) {
      FormSize();
    } else if (EqualsNoCase(arg, "-POS")) {
      FormPos();
    } else if (EqualsNoCase(arg, "-RNCA")) {
      RadNetAcquisition(TRadNetAcqMode::Continuous, "Invalid Acquisiton Time for -RNCA flag!");
    } else if (EqualsNoCase(arg, "-RNSA")) {
      RadNetAcquisition(TRadNetAcqMode::GCal, "Invalid Acquisiton Time for -RNSA flag!");
    } else if (EqualsNoCase(arg, "-RNSR")) {
      RadNetAcquisition(TRadNetAcqMode::RCal, "Invalid Acquisiton Time for -RNSR flag!");
    } else if (EqualsNoCase(arg, "-RNFP")) {
      FilePrefix();
    } else {
      Report("Unrecognized command line switch: \"" + arg + "\"");
    }
  }

  void ComPort() {
    auto value = Value();
    // A value starting with '/' is kept as a device path, with ComPort set to kSearchComPort
    // beside it. Otherwise a positive number is needed: "-COM 0" or a missing value reports an
    // error and leaves the search port with no path.
    if (value && !value->empty() && (*value)[0] == '/') {
      Opt().ComDevicePath = *value;
      Opt().ComPort = kSearchComPort;
      return;
    }
    auto port = value ? ToPositiveInt(*value) : std::nullopt;
    if (!port) {
      Report("Invalid Com Port number for -COM flag!");
      Opt().ComPort = kSearchComPort;
      Opt().ComDevicePath.clear();
      return;
    }
    Opt().ComPort = *port;
    Opt().ComDevicePath.clear();
  }

  void FormSize() {
    auto width = Value();
    auto height = Value();
    // Both values are consumed even when the first is bad, so "-SIZE x 600" still takes "600". A
    // rejected size leaves any earlier FormSize unchanged.
    auto w = width ? ToPositiveInt(*width) : std::nullopt;
    auto h = height ? ToPositiveInt(*height) : std::nullopt;
    if (!w || !h) {
      Report("Error setting form size with -SIZE flag!");
      return;
    }
    Opt().FormSize = TFormSize{*w, *h};
  }

  void FormPos() {
    auto left = Value();
    auto top = Value();
    // The conversion message names the first text that is not a number (empty when missing).
    for (const auto& text : {left, top}) {
      if (!text || !ToInt(*text)) {
        Report("'" + text.value_or("") + "' is not a valid integer value");
        return;
      }
    }
    Opt().FormPos = TFormPos{*ToInt(*left), *ToInt(*top)};
  }

  void RadNetAcquisition(TRadNetAcqMode mode, const char* message) {
    auto value = Value();
    auto seconds = value ? ToPositiveInt(*value) : std::nullopt;
    if (!seconds) {
      Report(message);
      return;
    }
    Opt().RadNetAcqMode = mode;
    // After a successful switch exactly one of the two second counts is non-zero. "-RNCA 60" sets
    // 60 continuous seconds and zeroes the single-run seconds; the last such switch wins.
    if (mode == TRadNetAcqMode::Continuous) {
      Opt().RadNetContinuousSec = *seconds;
      Opt().RadNetSingleSec = 0;
    } else {
      Opt().RadNetSingleSec = *seconds;
      Opt().RadNetContinuousSec = 0;
    }
  }

  void FilePrefix() {
    // A missing value gives an empty prefix, which passes the character check and replaces any
    // earlier prefix.
    std::string prefix = Value().value_or("");
    if (prefix.find_first_of(kForbiddenPrefixChars) != std::string::npos) {
      Report("Invalid Filename Prefix for -RNFP Flag (" + prefix + ").  Cannot contain characters ?|:*?\"<>|#.");
      prefix.clear();
    }
    Opt().RadNetFilePrefix = prefix;
  }

  void FileArgument(const std::string& arg) {
    Opt().OfflineMode = true;
    std::string kind;
    // Only these exact endings count: ".E01", ".usf" and ".USF". Names like "scan.e01" or "a.Usf"
    // are unrecognized, yet they still switch on offline mode.
    if (EndsWith(arg, ".E01"))
      kind = "E01";
    else if (EndsWith(arg, ".usf") || EndsWith(arg, ".USF"))
      kind = "usf";
    if (kind.empty()) {
      // The message quotes the kind of the last recognised file, which is empty if there was none,
      // followed by the argument.
      Report("Unrecognized file type: \"" + lastKind_ + "\", " + arg);
      // Never load a file of an unknown kind, not even as the kind of an earlier argument.
      Opt().FileToOpen.clear();
      Opt().FileKind.clear();
      return;
    }
    lastKind_ = kind;
    Opt().FileToOpen = arg;
    Opt().FileKind = kind;
  }

  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  std::string lastKind_;
  TCommandLineResult result_;
};

} // namespace

TCommandLineResult ParseCommandLine(const std::vector<std::string>& args) {
  return Parser(args).Run();
}

} // namespace zelk::core
