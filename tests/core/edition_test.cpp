/*
 * Tests EditionFromTitle and ApplicationTitleOfProgram. An exact title selects one of the
 * editions, whose fields supply the captions, default library and serial labels, and any other
 * title gives an empty optional. Program file names map to titles, and an unknown name maps to a
 * title that EditionFromTitle refuses.
 */
#include "core/edition.h"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

// The two KOVA titles share code 2 and every text; only IsMonitoring tells them apart. For every
// edition the second-port caption is "2nd " plus the port caption, and the window caption is the
// title.
TEST(Edition, EachTitleSelectsItsEdition) {
  const struct {
    const char* title;
    int code;
    bool monitoring;
    const char* analyser;
    const char* library;
    const char* serialLabel;
    const char* portMenu;
    const char* welcome;
    const char* close;
    const char* versionPrefix;
    const char* usfSerial;
  } cases[] = {
      {"ZELK-II MCA", 0, false, "ZELK-II", "ZELKLib.lib", "ZELK-II #", "ZELK-II COM Port...", "Welcome to ZELK-II MCA",
       "Are you sure you want to close ZELK-II?", "ZELK-II MCA Version #", "ZELK-II Serial Number:"},
      {"BRIX MCA", 1, false, "Model 615", "BRIX.lib", "M615 #", "Model 615 COM Port...", "Welcome to Model 615",
       "Are you sure you want to close BRIX?", "BRIX MCA Version #", "Model 615 Serial Number:"},
      {"KOVA MCA", 2, false, "KOVA", "KOVA.lib", "KOVA #", "KOVA COM Port...", "Welcome to K.O.V.A. ",
       "Are you sure you want to close KOVA?", "KOVA MCA Version #", "KOVA Serial Number:"},
      {"KOVA KOPTA", 2, true, "KOVA", "KOVA.lib", "KOVA #", "KOVA COM Port...", "Welcome to K.O.V.A. ",
       "Are you sure you want to close KOVA?", "KOVA MCA Version #", "KOVA Serial Number:"},
  };
  for (const auto& c : cases) {
    auto edition = EditionFromTitle(c.title);
    ASSERT_TRUE(edition.has_value()) << c.title;
    EXPECT_EQ(edition->Title, c.title);
    EXPECT_EQ(edition->EditionCode, c.code) << c.title;
    EXPECT_EQ(edition->IsMonitoring, c.monitoring) << c.title;
    EXPECT_EQ(edition->AnalyserName, c.analyser) << c.title;
    EXPECT_EQ(edition->DefaultLibrary, c.library) << c.title;
    EXPECT_EQ(edition->SerialLabel, c.serialLabel) << c.title;
    EXPECT_EQ(edition->PortMenuCaption, c.portMenu) << c.title;
    EXPECT_EQ(edition->SecondPortMenuCaption, std::string("2nd ") + c.portMenu) << c.title;
    EXPECT_EQ(edition->WelcomeCaption, c.welcome) << c.title;
    EXPECT_EQ(edition->CloseQuestion, c.close) << c.title;
    EXPECT_EQ(edition->VersionPrefix, c.versionPrefix) << c.title;
    EXPECT_EQ(edition->UsfSerialLabel, c.usfSerial) << c.title;
    EXPECT_EQ(edition->WindowCaption, c.title);
  }
  // Exact texts checked only for these two editions: BRIX's export serial label and ZELK-II's
  // empty support menu caption.
  EXPECT_EQ(EditionFromTitle("BRIX MCA")->ExportSerialLabel, "Modle 615 Serial Number:");
  EXPECT_EQ(EditionFromTitle("ZELK-II MCA")->SupportMenuCaption, "");
}

// Matching is exact: other case, a trailing space, an underscore and a bare "KOVA" are all
// refused.
TEST(Edition, AnyOtherTitleIsRefused) {
  for (const char* title : {"", "zelk-ii mca", "ZELK-II MCA ", "ZELK_II", "KOVA"})
    EXPECT_FALSE(EditionFromTitle(title).has_value()) << '"' << title << '"';
  EXPECT_EQ(kInvalidTitleMessage, "Invalid exe name! Application will close.");
}

// Program names use underscores in place of the title's space or hyphen; lower case, an extra
// extension or another name does not produce a valid title.
TEST(Edition, EachProgramNameStartsItsEditionAndOtherNamesAreRefused) {
  const struct {
    const char* file;
    const char* title;
    bool monitoring;
  } cases[] = {{"ZELK_II", "ZELK-II MCA", false},
               {"BRIX_MCA", "BRIX MCA", false},
               {"KOVA_MCA", "KOVA MCA", false},
               {"KOVA_KOPTA", "KOVA KOPTA", true}};
  for (const auto& c : cases) {
    const std::string title = ApplicationTitleOfProgram(c.file);
    EXPECT_EQ(title, c.title);
    const auto edition = EditionFromTitle(title);
    ASSERT_TRUE(edition) << c.file;
    EXPECT_EQ(edition->IsMonitoring, c.monitoring) << c.file;
  }
  for (const char* other : {"zelk_ii", "ZELK_II.bak", "Nuxport"})
    EXPECT_FALSE(EditionFromTitle(ApplicationTitleOfProgram(other))) << other;
}

} // namespace
} // namespace zelk::core
