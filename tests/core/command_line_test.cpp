/*
 * Tests ParseCommandLine, which turns an argument list into TCommandLineOptions plus an ordered
 * list of error messages. A table of cases drives one test: each argument list is parsed fresh,
 * its check function runs EXPECTs on the options, and the messages are compared whole. Separate
 * tests cover the defaults, switch case, every forbidden prefix character and one mixed list.
 * Throughout, a bad value is consumed and reported, and parsing goes on, so later valid switches
 * still apply.
 */
#include "core/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelk::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Args = std::vector<std::string>;
using Messages = std::vector<std::string>;

// With no arguments the options equal a default-constructed TCommandLineOptions, whose ComPort is
// 1000, and that default port does not count as opening a port directly.
TEST(CommandLine, NoArgumentsGiveTheDefaults) {
  const auto result = ParseCommandLine({});
  EXPECT_EQ(result.Options, TCommandLineOptions{});
  EXPECT_EQ(result.Options.ComPort, 1000);
  EXPECT_FALSE(result.Options.OpensPortDirectly());
  EXPECT_THAT(result.Messages, IsEmpty());
}

// Switch names match whatever their case; note that "-RnMode" sets RadNetMode and "-sec" sets
// BareSpectrumFiles.
TEST(CommandLine, FlagSwitchesInAnyCase) {
  const auto result = ParseCommandLine({"-offline", "-QUAD", "-Simplified", "-debug", "-RnMode", "-sec"});
  const auto& o = result.Options;
  EXPECT_TRUE(o.OfflineMode);
  EXPECT_TRUE(o.QuadMode);
  EXPECT_TRUE(o.SimplifiedMode);
  EXPECT_TRUE(o.DebugMode);
  EXPECT_TRUE(o.RadNetMode);
  EXPECT_TRUE(o.BareSpectrumFiles);
  EXPECT_THAT(result.Messages, IsEmpty());
}

// Each case: the arguments, what they must set, and the messages in order.
struct Case {
  // Passed to SCOPED_TRACE so that a failing expectation names its case.
  const char* name;
  Args args;
  // Captureless lambdas, generic ones included, convert to this function pointer; each one checks
  // only the fields its case is about.
  void (*check)(const TCommandLineOptions&);
  // Compared with == against the parser's list, so count, order and exact text must all match.
  Messages messages;
};

// The parentheses quote the rejected prefix. Other prefix cases show that a tab and bytes above
// 127 pass unchanged, and that "-RNFP" with no value leaves the prefix empty without a message,
// unlike -COM.
const char* const kBadPrefixMessage =
    "Invalid Filename Prefix for -RNFP Flag (a/b).  Cannot contain characters ?|:*?\"<>|#.";

const Case kCases[] = {
    {"com number",
     {"-COM", "3"},
     [](const auto& o) {
       EXPECT_EQ(o.ComPort, 3);
       // A numbered port other than the default 1000 makes OpensPortDirectly true.
       EXPECT_TRUE(o.OpensPortDirectly());
     },
     {}},
    {"com not a number searches",
     {"-COM", "three", "-Quad"},
     [](const auto& o) {
       // "three" is no number, so ComPort keeps the default 1000; the cases that follow show that
       // 0 and a missing value are refused the same way.
       EXPECT_EQ(o.ComPort, 1000);
       EXPECT_TRUE(o.QuadMode); // the bad value is consumed, parsing goes on
     },
     {"Invalid Com Port number for -COM flag!"}},
    {"com zero",
     {"-com", "0"},
     [](const auto& o) { EXPECT_EQ(o.ComPort, 1000); },
     {"Invalid Com Port number for -COM flag!"}},
    {"com missing value",
     {"-COM"},
     [](const auto& o) { EXPECT_EQ(o.ComPort, 1000); },
     {"Invalid Com Port number for -COM flag!"}},
    {"com device path",
     {"-COM", "/dev/pts/3"},
     [](const auto& o) {
       // A device path is stored apart from ComPort, which keeps 1000, yet the path alone is
       // enough for OpensPortDirectly to be true.
       EXPECT_EQ(o.ComDevicePath, "/dev/pts/3");
       EXPECT_EQ(o.ComPort, 1000);
       EXPECT_TRUE(o.OpensPortDirectly());
     },
     {}},
    {"later com number replaces device",
     {"-COM", "/dev/ttyS0", "-COM", "2"},
     [](const auto& o) {
       // A later numbered -COM clears the earlier device path, so only the last -COM takes effect.
       EXPECT_EQ(o.ComDevicePath, "");
       EXPECT_EQ(o.ComPort, 2);
     },
     {}},
    {"size",
     {"-SIZE", "800", "600"},
     [](const auto& o) {
       // -SIZE takes two values, width then height.
       EXPECT_EQ(o.FormSize, (TFormSize{800, 600}));
     },
     {}},
    {"size malformed",
     {"-size", "800", "x", "-DEBUG"},
     [](const auto& o) {
       // A bad height rejects the whole size, so the valid width 800 is not kept; "-DEBUG" still
       // applies, which shows -SIZE consumed exactly two arguments.
       EXPECT_FALSE(o.FormSize.has_value());
       EXPECT_TRUE(o.DebugMode);
     },
     {"Error setting form size with -SIZE flag!"}},
    {"size missing height",
     {"-SIZE", "800"},
     [](const auto& o) { EXPECT_FALSE(o.FormSize.has_value()); },
     {"Error setting form size with -SIZE flag!"}},
    {"pos",
     {"-POS", "-20", "40"},
     [](const auto& o) {
       // A negative left value is read as a number, not as a switch. The -POS errors differ from
       // the others: they quote the text they could not read, and a missing value shows as ''.
       EXPECT_EQ(o.FormPos, (TFormPos{-20, 40}));
     },
     {}},
    {"pos malformed left",
     {"-POS", "1O", "40"},
     [](const auto& o) { EXPECT_FALSE(o.FormPos.has_value()); },
     {"'1O' is not a valid integer value"}},
    {"pos malformed top",
     {"-POS", "10", "4.5"},
     [](const auto& o) { EXPECT_FALSE(o.FormPos.has_value()); },
     {"'4.5' is not a valid integer value"}},
    {"pos missing values",
     {"-POS"},
     [](const auto& o) { EXPECT_FALSE(o.FormPos.has_value()); },
     {"'' is not a valid integer value"}},
    {"rnca in lower case",
     {"-rnca", "600"},
     [](const auto& o) {
       // -RNCA works in lower case and stores its seconds in RadNetContinuousSec.
       EXPECT_EQ(o.RadNetAcqMode, TRadNetAcqMode::Continuous);
       EXPECT_EQ(o.RadNetContinuousSec, 600);
     },
     {}},
    {"rnsa",
     {"-RNSA", "300"},
     [](const auto& o) {
       // -RNSA selects GCal and -RNSR selects RCal; both store their seconds in RadNetSingleSec.
       EXPECT_EQ(o.RadNetAcqMode, TRadNetAcqMode::GCal);
       EXPECT_EQ(o.RadNetSingleSec, 300);
     },
     {}},
    {"rnsr clears the continuous mode",
     {"-RNCA", "600", "-RNSR", "120"},
     [](const auto& o) {
       // The acquisition modes exclude each other. A single mode zeroes RadNetContinuousSec and
       // -RNCA zeroes RadNetSingleSec, so the last of these switches wins. A time that is not a
       // number, is zero or is missing leaves the mode None and adds one message per switch.
       EXPECT_EQ(o.RadNetAcqMode, TRadNetAcqMode::RCal);
       EXPECT_EQ(o.RadNetSingleSec, 120);
       EXPECT_EQ(o.RadNetContinuousSec, 0);
     },
     {}},
    {"rnca clears the single mode",
     {"-RNSA", "300", "-RNCA", "60"},
     [](const auto& o) {
       EXPECT_EQ(o.RadNetAcqMode, TRadNetAcqMode::Continuous);
       EXPECT_EQ(o.RadNetSingleSec, 0);
     },
     {}},
    {"radnet times invalid",
     {"-RNCA", "soon", "-RNSA", "0", "-RNSR"},
     [](const auto& o) { EXPECT_EQ(o.RadNetAcqMode, TRadNetAcqMode::None); },
     {"Invalid Acquisiton Time for -RNCA flag!", "Invalid Acquisiton Time for -RNSA flag!",
      "Invalid Acquisiton Time for -RNSR flag!"}},
    {"prefix", {"-RNFP", "Site 7_"}, [](const auto& o) { EXPECT_EQ(o.RadNetFilePrefix, "Site 7_"); }, {}},
    {"prefix with a slash is rejected",
     {"-RNFP", "a/b"},
     [](const auto& o) { EXPECT_EQ(o.RadNetFilePrefix, ""); },
     {kBadPrefixMessage}},
    {"prefix with a tab is accepted",
     {"-RNFP", "a\tb"},
     [](const auto& o) { EXPECT_EQ(o.RadNetFilePrefix, "a\tb"); },
     {}},
    {"prefix with a character above 127 is accepted",
     {"-RNFP", "\xC3\xA9t\xC3\xA9"},
     [](const auto& o) { EXPECT_EQ(o.RadNetFilePrefix, "\xC3\xA9t\xC3\xA9"); },
     {}},
    {"prefix missing", {"-RNFP"}, [](const auto& o) { EXPECT_EQ(o.RadNetFilePrefix, ""); }, {}},
    {"unknown switch",
     {"-Fast", "-"},
     [](const auto&) {},
     {"Unrecognized command line switch: \"-Fast\"", "Unrecognized command line switch: \"-\""}},
    {"usf file",
     {"/data/Spectra/a.usf"},
     [](const auto& o) {
       // An argument that is not a switch is a file to open; a ".usf" ending gives kind "usf" and
       // turns on OfflineMode.
       EXPECT_TRUE(o.OfflineMode);
       EXPECT_EQ(o.FileToOpen, "/data/Spectra/a.usf");
       // ".usf" and ".USF" both give "usf", and ".E01" gives "E01", but "d.Usf" and "e.e01" are
       // refused, so only these exact spellings are recognised.
       EXPECT_EQ(o.FileKind, "usf");
     },
     {}},
    {"USF file in capitals", {"B.USF"}, [](const auto& o) { EXPECT_EQ(o.FileKind, "usf"); }, {}},
    {"E01 file",
     {"c.E01"},
     [](const auto& o) {
       EXPECT_TRUE(o.OfflineMode);
       EXPECT_EQ(o.FileKind, "E01");
     },
     {}},
    {"txt file starts offline without a file",
     {"notes.txt"},
     [](const auto& o) {
       // An unknown extension still turns on OfflineMode but opens nothing; its message quotes the
       // file kind held before it, empty here.
       EXPECT_TRUE(o.OfflineMode);
       EXPECT_EQ(o.FileToOpen, "");
       EXPECT_EQ(o.FileKind, "");
     },
     {"Unrecognized file type: \"\", notes.txt"}},
    {"mixed-case extensions are not recognised",
     {"d.Usf", "e.e01"},
     [](const auto& o) { EXPECT_EQ(o.FileKind, ""); },
     {"Unrecognized file type: \"\", d.Usf", "Unrecognized file type: \"\", e.e01"}},
    {"unknown file after a usf file names its kind and loads nothing",
     {"a.usf", "b.txt"},
     [](const auto& o) {
       // The later unknown file reports "usf", the kind from a.usf, and then clears both
       // FileToOpen and FileKind, so the earlier valid file is not loaded.
       EXPECT_EQ(o.FileToOpen, "");
       EXPECT_EQ(o.FileKind, "");
     },
     {"Unrecognized file type: \"usf\", b.txt"}},
    {"switch values are taken even when they look like switches",
     {"-COM", "-Offline"},
     [](const auto& o) { EXPECT_FALSE(o.OfflineMode); },
     {"Invalid Com Port number for -COM flag!"}},
};

// The last case shows that a switch takes the next argument as its value even when it looks like a
// switch: "-COM -Offline" reports a bad port and never sets OfflineMode.
TEST(CommandLine, SwitchValuesAndMessages) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = ParseCommandLine(c.args);
    c.check(result.Options);
    EXPECT_EQ(result.Messages, c.messages);
  }
}

// Appends each of the ten forbidden characters (double quote, #, *, /, :, <, >, ?, backslash, |)
// to "ab". Every one must leave the prefix empty and give exactly one message that quotes the
// whole prefix.
TEST(CommandLine, EachForbiddenPrefixCharacterIsRejected) {
  for (char c : std::string("\"#*/:<>?\\|")) {
    const std::string prefix = std::string("ab") + c;
    const auto result = ParseCommandLine({"-RNFP", prefix});
    EXPECT_EQ(result.Options.RadNetFilePrefix, "") << c;
    EXPECT_THAT(result.Messages, ElementsAre("Invalid Filename Prefix for -RNFP Flag (" + prefix +
                                             ").  Cannot contain characters ?|:*?\"<>|#."))
        << c;
  }
  // Control characters and everything else printable pass.
  const std::string allowed = "\x01\x1F~!$%&'()+,-.;=@[]^_`{}";
  EXPECT_EQ(ParseCommandLine({"-RNFP", allowed}).Options.RadNetFilePrefix, allowed);
}

// Three errors come out in argument order, while -COM, the file and -POS around them still take
// effect.
TEST(CommandLine, MessagesKeepTheirOrderAndEverythingValidStillApplies) {
  // Trace: "-X" is unknown; "-COM 5" sets the port; "-SIZE 1" takes "-RNFP" as its height and
  // fails; "a:b" is a file of unknown type; "x.usf" loads; "-POS 3 4" sets the position.
  const auto result = ParseCommandLine({"-X", "-COM", "5", "-SIZE", "1", "-RNFP", "a:b", "x.usf", "-POS", "3", "4"});
  // "-SIZE 1 -RNFP" takes "-RNFP" as its height, so "a:b" is a file argument and no prefix is set.
  EXPECT_THAT(result.Messages,
              ElementsAre("Unrecognized command line switch: \"-X\"", "Error setting form size with -SIZE flag!",
                          "Unrecognized file type: \"\", a:b"));
  EXPECT_EQ(result.Options.RadNetFilePrefix, "");
  // The unknown file "a:b" comes before "x.usf", so it does not stop the later valid file from
  // loading.
  EXPECT_EQ(result.Options.FileToOpen, "x.usf");
  EXPECT_EQ(result.Options.ComPort, 5);
  EXPECT_EQ(result.Options.FormPos, (TFormPos{3, 4}));
}

} // namespace
} // namespace zelk::core
