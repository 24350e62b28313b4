/*
 * Tests reading nuclide library files: text tables whose blocks start with a nuclide row (use mark
 * 11 enabled, 10 disabled) followed by line rows (1 enabled, 0 disabled). Parsing detects the
 * separator from the first two lines and splits rows into cells. It then derives the enabled
 * nuclide names, the active lines and a search table of each nuclide's primary and secondary
 * energies and primary yield, collecting messages on the way. Loading resolves a name against the
 * library folder and reports files that cannot be opened or hold no library. NuclideBlocks turns
 * the rows into typed nuclides, and the last test checks the library shipped with the program.
 */
#include "analysis/nuclide_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

#include "files/number_format.h"

namespace zelk::analysis {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;

// Fixture folder under the test data directory that the build defines.
const fs::path kLibraryData = fs::path(ZELK_TEST_DATA_DIR) / "library";

std::string ReadBytes(const fs::path& path) {
  // Binary mode keeps CR LF exactly as on disk.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened yields no characters, so the result is an empty string.
  out << in.rdbuf();
  return out.str();
}

// A library built from rows written as comma-separated text (no quoting needed in the cases here).
TLibraryLoad FromRows(const std::vector<std::string>& rows) {
  // The header and CR LF line ends match the shipped library; the given rows follow as data rows
  // 0, 1, and so on.
  std::string bytes = "Nuclide,Use,Comments,Energy,yield,Primary,Secondary\r\n";
  for (const auto& row : rows)
    bytes += row + "\r\n";
  return ParseNuclideLibrary(bytes, "Test.lib");
}

// (name, energy) of every ActiveLines entry, so a wrong walk shows as a readable difference.
std::vector<std::pair<std::string, std::string>> ActiveNameEnergy(const TNuclideLibrary& lib) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : lib.ActiveLines)
    out.emplace_back(row[0], row[1] == "11" ? "nuclide" : row[3]);
  return out;
}

// Creates a fresh directory on construction and removes it with its contents on destruction.
class TempFolder {
public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("zelk_library_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The error-code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

private:
  fs::path path_;
};

// A character qualifies only if it occurs equally often, and at least once, in both lines. The '#'
// cases show that one qualifying later replaces an earlier one only with a higher count: ',' once
// against '#' twice gives '#', while ',' twice against '#' once keeps ','.
TEST(LibrarySeparator, DetectedFromTheFirstTwoLines) {
  const struct {
    const char* line1;
    const char* line2;
    std::optional<char> expected;
  } cases[] = {
      {"a,b,c", "d,e,f", ','},
      {"a;b;c", "d;e;f", ';'},
      {"a\tb", "c\td", '\t'},
      {"a|b|c", "d|e|f", '|'},
      // a comma inside a cell of line 2 breaks the count for ',' and ';' wins
      {"a;b;c", "d,x;e;f", ';'},
      // ',' qualifies once, '#' qualifies twice: the later one must occur more often to win
      {"a,b#c#d", "e,f#g#h", '#'},
      {"a,b,c#d", "e,f,g#h", ','},
      {"a,b", "c,d,e", std::nullopt},
      {"abc", "def", std::nullopt}, // no candidate at all: zero occurrences never qualify
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectLibrarySeparator(c.line1, c.line2), c.expected) << c.line1 << " / " << c.line2;
  }
}

TEST(LibraryTable, WithoutSeparatorEveryLineIsOneCell) {
  // One line cannot be compared with a second, so no separator is found and the whole line becomes
  // one cell. Cell takes the column first, then the row.
  const auto oneLine = ReadLibraryTable("Nuclide,Use,Comments\r\n");
  EXPECT_EQ(oneLine.RowCount(), 1);
  EXPECT_EQ(oneLine.Cell(0, 0), "Nuclide,Use,Comments");

  // The two lines disagree in comma count, so each line is one cell in column 0 and column 1 reads
  // empty.
  const auto mismatched = ReadLibraryTable("a,b\r\nc,d,e\r\n");
  EXPECT_EQ(mismatched.RowCount(), 2);
  EXPECT_EQ(mismatched.Cell(0, 1), "c,d,e");
  EXPECT_EQ(mismatched.Cell(1, 1), "");
}

// Field takes a zero-based row without the header and a one-based column, so column 3 is Comments.
TEST(NuclideLibrary, FixtureGivesHeaderRowsAndViews) {
  const auto load = ParseNuclideLibrary(ReadBytes(kLibraryData / "basic.lib"), "basic.lib");
  ASSERT_TRUE(load.Opened);
  const auto& lib = load.Library;
  EXPECT_THAT(lib.HeaderLine, ElementsAre("Nuclide", "Use", "Comments", "Energy", "yield", "Primary", "Secondary"));
  ASSERT_EQ(lib.Rows.RowCount(), 16);
  EXPECT_EQ(lib.Field(12, 3), "Ba-137m, in equilibrium"); // quoted cell with a comma
  EXPECT_EQ(lib.Field(15, 3), "\xC2\xB5 test");           // Windows-1252 0xB5 read as UTF-8 µ

  // The disabled Cs-134 contributes nothing, though its lines are enabled; disabled and oddly marked
  // Cs-137 lines are left out of the active lines.
  EXPECT_THAT(lib.EnabledNuclides, ElementsAre("Am-241", "Co-60", "Cs-137", "Na-22"));
  EXPECT_THAT(ActiveNameEnergy(lib),
              ElementsAre(Pair("Am-241", "nuclide"), Pair("Am-241", "26.3446"), Pair("Am-241", "59.5409"),
                          Pair("Co-60", "nuclide"), Pair("Co-60", "1173.228"), Pair("Co-60", "1332.492"),
                          Pair("Cs-137", "nuclide"), Pair("Cs-137", "661.657"), Pair("Na-22", "nuclide"),
                          Pair("Na-22", "511"), Pair("Na-22", "1274.537")));
  // Index 7 is the line right after the Cs-137 nuclide row. Cells keep their text as written, so
  // the yield stays "85.10".
  EXPECT_EQ(lib.ActiveLines[7], (TLibraryRow{"Cs-137", "1", "Ba-137m, in equilibrium", "661.657", "85.10", "1", "0"}));

  const struct {
    const char* name;
    const char* primary;
    const char* secondary;
    double yieldPct;
  } expected[] = {{"Am-241", "59.5409", "59.5409", 35.92}, // one line both primary and secondary
                  {"Co-60", "1173.228", "1332.492", 99.85},
                  {"Cs-137", "661.657", "", 85.10}, // its secondary line is disabled
                  {"Na-22", "1274.537", "511", 99.94}};
  // Energies stay text, and the fraction is the percent divided by 100.
  ASSERT_EQ(lib.SearchTable.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = lib.SearchTable[i];
    EXPECT_EQ(e.Name, expected[i].name);
    EXPECT_EQ(e.PrimaryEnergy, expected[i].primary) << e.Name;
    EXPECT_EQ(e.SecondaryEnergy, expected[i].secondary) << e.Name;
    ASSERT_TRUE(e.PrimaryYieldPct && e.PrimaryYieldFraction) << e.Name;
    EXPECT_DOUBLE_EQ(*e.PrimaryYieldPct, expected[i].yieldPct) << e.Name;
    EXPECT_DOUBLE_EQ(*e.PrimaryYieldFraction, expected[i].yieldPct / 100) << e.Name;
  }
  // Na-22's yield " 99.94 " is not a plain number: reported, then read without its blanks.
  EXPECT_THAT(load.Messages, ElementsAre("advstrgrdRadiations.Cells[4,j] = \" 99.94 \""));
}

TEST(NuclideLibrary, SemicolonFileReadsLikeCommaFile) {
  // Parsed without a file name. Both files must give identical rows, views and messages, including
  // the Na-22 yield report.
  const auto comma = ParseNuclideLibrary(ReadBytes(kLibraryData / "basic.lib"));
  const auto semicolon = ParseNuclideLibrary(ReadBytes(kLibraryData / "semicolon.lib"));
  EXPECT_EQ(semicolon.Library.HeaderLine, comma.Library.HeaderLine);
  EXPECT_EQ(semicolon.Library.Rows, comma.Library.Rows);
  EXPECT_EQ(semicolon.Library.ActiveLines, comma.Library.ActiveLines);
  EXPECT_EQ(semicolon.Library.SearchTable, comma.Library.SearchTable);
  EXPECT_EQ(semicolon.Messages, comma.Messages);
}

TEST(NuclideLibrary, ActiveLinesWalkEndsAtNuclideRowOrEmptyUse) {
  // B-2 is disabled, so its enabled line is left out, and the walk picks up again at C-3.
  const auto load = FromRows({
      "A-1,11,1,days,X,0,0",
      "A-1,1,,10,1,1,0",
      "A-1,2,,11,1,0,0", // unknown use mark: skipped, the walk goes on
      "A-1,1,,12,1,0,0",
      "A-1,,,13,1,0,0",  // empty use mark ends the walk
      "A-1,1,,14,1,0,0", // so this enabled line is not active
      "B-2,10,1,days,X,0,0",
      "B-2,1,,20,1,1,1",
      "C-3,11,1,days,X,0,0",
      "C-3,1,,30,1,1,1",
  });
  EXPECT_THAT(ActiveNameEnergy(load.Library), ElementsAre(Pair("A-1", "nuclide"), Pair("A-1", "10"), Pair("A-1", "12"),
                                                          Pair("C-3", "nuclide"), Pair("C-3", "30")));
}

// Among enabled lines of the nuclide's own block, the last one marked primary gives the primary
// energy and yield, and the last one marked secondary gives the secondary energy. In the first
// case 20 beats 10 with yield 6, and 30 beats 10.
TEST(NuclideLibrary, SearchTableTakesTheLastMarkedEnabledLine) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
    std::string primary;
    std::string secondary;
    std::optional<double> yieldPct;
    size_t messages;
  } cases[] = {
      {"last primary and secondary win",
       {"A-1,11,1,days,X,0,0", "A-1,1,,10,5,1,1", "A-1,1,,20,6,1,0", "A-1,1,,30,7,0,1"},
       "20",
       "30",
       6.0,
       0},
      {"disabled marked lines do not count",
       {"A-1,11,1,days,X,0,0", "A-1,1,,10,5,1,1", "A-1,0,,20,6,1,1"},
       "10",
       "10",
       5.0,
       0},
      {"no marked line leaves the fields empty", {"A-1,11,1,days,X,0,0", "A-1,1,,10,5,0,0"}, "", "", std::nullopt, 0},
      {"a yield that stays no number after trimming is empty and reported",
       {"A-1,11,1,days,X,0,0", "A-1,1,,10,5,1,0", "A-1,1,,20,abc,1,0"},
       "20",
       "",
       std::nullopt,
       1},
      {"rows of another name end the walk",
       {"A-1,11,1,days,X,0,0", "A-1,1,,10,5,1,0", "B-1,1,,20,6,1,1"},
       "10",
       "",
       5.0,
       0},
  };
  for (const auto& c : cases) {
    const auto load = FromRows(c.rows);
    // Each case holds exactly one enabled nuclide, so there is exactly one entry.
    ASSERT_EQ(load.Library.SearchTable.size(), 1u) << c.what;
    const auto& e = load.Library.SearchTable[0];
    EXPECT_EQ(e.PrimaryEnergy, c.primary) << c.what;
    EXPECT_EQ(e.SecondaryEnergy, c.secondary) << c.what;
    // When the winning primary line's yield is no number, its energy is still taken but the yield
    // is left empty and one message is added.
    EXPECT_EQ(e.PrimaryYieldPct, c.yieldPct) << c.what;
    // Percent and fraction are present or absent together.
    EXPECT_EQ(e.PrimaryYieldFraction.has_value(), c.yieldPct.has_value()) << c.what;
    EXPECT_EQ(load.Messages.size(), c.messages) << c.what;
  }
}

TEST(NuclideLibrary, WithoutEnabledNuclidesTheViewsAreEmpty) {
  // With only a disabled nuclide the rows are still read, but every derived view stays empty.
  const auto load = FromRows({"A-1,10,1,days,X,0,0", "A-1,1,,10,5,1,1"});
  EXPECT_EQ(load.Library.Rows.RowCount(), 2);
  EXPECT_TRUE(load.Library.EnabledNuclides.empty());
  EXPECT_TRUE(load.Library.ActiveLines.empty());
  EXPECT_TRUE(load.Library.SearchTable.empty());
}

TEST(LoadNuclideLibrary, ResolvesNamesAndReportsFilesThatCannotBeOpened) {
  // One folder serves as the library folder, the other as a place a chosen file can come from.
  TempFolder libraryFolder;
  TempFolder elsewhere;
  fs::copy_file(kLibraryData / "basic.lib", libraryFolder.Path() / "ZELKLib.lib");
  fs::copy_file(kLibraryData / "semicolon.lib", elsewhere.Path() / "Other.lib");

  // A bare name comes from the library folder; refreshing twice gives the same views.
  const auto first = LoadNuclideLibrary(libraryFolder.Path(), "ZELKLib.lib");
  const auto again = LoadNuclideLibrary(libraryFolder.Path(), "ZELKLib.lib");
  ASSERT_TRUE(first.Opened);
  EXPECT_EQ(first.Library.LibraryFileName, "ZELKLib.lib");
  EXPECT_EQ(first.Library.EnabledNuclides.size(), 4u);
  EXPECT_EQ(again.Library.ActiveLines, first.Library.ActiveLines);
  EXPECT_EQ(again.Library.SearchTable, first.Library.SearchTable);

  // A name with a directory is opened as given and keeps only its file name.
  const auto withPath = LoadNuclideLibrary(libraryFolder.Path(), (elsewhere.Path() / "Other.lib").string());
  ASSERT_TRUE(withPath.Opened);
  EXPECT_EQ(withPath.Library.LibraryFileName, "Other.lib");
  // The semicolon fixture reads like basic.lib, so its active lines equal those of the first load.
  EXPECT_EQ(withPath.Library.ActiveLines, first.Library.ActiveLines);

  // Chosen by the operator in another folder: the name alone is kept, so a refresh looks in the
  // library folder, where this file is not.
  const auto chosen = LoadNuclideLibraryFile(elsewhere.Path() / "Other.lib");
  ASSERT_TRUE(chosen.Opened);
  EXPECT_EQ(chosen.Library.LibraryFileName, "Other.lib");
  // The refresh joins the kept name to the library folder and fails there.
  const auto refreshed = LoadNuclideLibrary(libraryFolder.Path(), chosen.Library.LibraryFileName);
  EXPECT_FALSE(refreshed.Opened);
  EXPECT_THAT(refreshed.Messages, ElementsAre("Cannot open file " + (libraryFolder.Path() / "Other.lib").string()));

  const struct {
    std::string name;
    std::string message;
    std::string fileName;
  } failures[] = {
      {"Missing.lib", "Cannot open file " + (libraryFolder.Path() / "Missing.lib").string(), "Missing.lib"},
      {"C:\\old\\lib\\My.lib", "Cannot open file C:\\old\\lib\\My.lib", "My.lib"},
      {"", "Cannot open file " + (libraryFolder.Path() / "").string(), ""}, // the folder itself is no library
  };
  // The backslash name counts as having a directory: it is opened as given, and its file name is
  // the part after the last backslash. An empty name points at the folder itself. Each failure
  // still keeps the file name but leaves the library empty.
  for (const auto& f : failures) {
    const auto load = LoadNuclideLibrary(libraryFolder.Path(), f.name);
    EXPECT_FALSE(load.Opened) << f.name;
    EXPECT_THAT(load.Messages, ElementsAre(f.message));
    EXPECT_EQ(load.Library.LibraryFileName, f.fileName);
    EXPECT_TRUE(load.Library.Empty());
    EXPECT_TRUE(load.Library.EnabledNuclides.empty());
    EXPECT_TRUE(load.Library.SearchTable.empty());
  }
}

TEST(LoadNuclideLibrary, AFileThatIsNoLibrarySaysSo) {
  TempFolder folder;
  // Files that are no library still count as opened and have no enabled nuclide; the complaint is
  // the last message and names the full path. The junk literal is split after \x7F so that E is
  // not read as a hex digit, and the explicit length 30 keeps its NUL bytes. disabled.lib has only
  // four header columns and no enabled nuclide, yet it draws no complaint.
  const struct {
    const char* name;
    std::string bytes;
    bool complaint;
  } cases[] = {
      {"junk.lib", std::string("\x7F" "ELF\x02\x01\x01\0\0\0 binary junk\n\xFF\xFE,,;;\n", 30), true},
      {"spectrum.lib", "Channel,Counts\n0,12\n1,15\n", true},
      {"empty.lib", "", true},
      {"disabled.lib", "Nuclide,Use,Comments,Energy\nCs-137,10,30.1,years\nCs-137,0,\"\",661.657,85.1,1,1\n", false}, // a library, all off
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(folder.Path() / c.name, std::ios::binary) << c.bytes;
    const auto load = LoadNuclideLibrary(folder.Path(), c.name);
    EXPECT_TRUE(load.Opened) << c.name;
    EXPECT_TRUE(load.Library.EnabledNuclides.empty()) << c.name;
    const bool complained = !load.Messages.empty() &&
                            load.Messages.back().find("is not a nuclide library") != std::string::npos &&
                            load.Messages.back().find((folder.Path() / c.name).string()) != std::string::npos;
    EXPECT_EQ(complained, c.complaint) << c.name << ": " << ::testing::PrintToString(load.Messages);
  }
}

TEST(NuclideBlocks, ParsesEveryBlockAndRefusesNonNumbers) {
  const auto load = ParseNuclideLibrary(ReadBytes(kLibraryData / "basic.lib"));
  // The blocks include the disabled Cs-134, five in all, in file order.
  const auto blocks = NuclideBlocks(load.Library);
  ASSERT_TRUE(blocks.Ok()) << blocks.Message();
  ASSERT_EQ(blocks.Value().size(), 5u);
  // The nuclide row supplies the half-life text, its unit and the element name, while line
  // energies and yields are parsed to numbers.
  const TNuclide& cs134 = blocks.Value()[2];
  EXPECT_EQ(cs134.Name, "Cs-134");
  EXPECT_FALSE(cs134.Enabled);
  EXPECT_EQ(cs134.HalfLife, "2.0652");
  EXPECT_EQ(cs134.HalfLifeUnit, "years");
  EXPECT_EQ(cs134.Element, "Cesium");
  ASSERT_EQ(cs134.Lines.size(), 2u);
  EXPECT_DOUBLE_EQ(cs134.Lines[1].EnergyKeV, 795.864);
  EXPECT_DOUBLE_EQ(cs134.Lines[1].YieldPct, 85.46);
  EXPECT_TRUE(cs134.Lines[1].Secondary);
  EXPECT_FALSE(cs134.Lines[1].Primary);

  const TNuclide& cs137 = blocks.Value()[3];
  ASSERT_EQ(cs137.Lines.size(), 2u); // the line with use mark "7" is not a line
  // A disabled line stays in its block, marked as not enabled.
  EXPECT_FALSE(cs137.Lines[0].Enabled);
  EXPECT_EQ(cs137.Lines[1].Comment, "Ba-137m, in equilibrium");

  // Any energy that is no number fails the whole call with this message.
  const auto bad = NuclideBlocks(FromRows({"A-1,11,1,days,X,0,0", "A-1,1,,1x2,5,1,1"}).Library);
  ASSERT_FALSE(bad.Ok());
  EXPECT_EQ(bad.Message(), "'1x2' is not a valid floating point value");
}

// The default library shipped with the program.
TEST(ShippedLibrary, IsOrderedCompleteAndPlausible) {
  // Read from the source tree, not from the test data.
  const fs::path path = fs::path(ZELK_SOURCE_DIR) / "data/Library/ZELKLib.lib";
  const std::string bytes = ReadBytes(path);
  ASSERT_FALSE(bytes.empty()) << path;
  // 53 bytes are the 51-character header plus CR LF.
  ASSERT_EQ(bytes.substr(0, 53), "Nuclide,Use,Comments,Energy,yield,Primary,Secondary\r\n");
  // CR LF after every line and nowhere a lone LF or CR.
  ASSERT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  size_t lf = 0, crlf = 0;
  // A CR not followed by LF fails at once. Since each counted CR is paired with an LF, equal
  // totals show that no LF stands alone.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n')
      ++lf;
    if (bytes[i] == '\r') {
      ASSERT_LT(i + 1, bytes.size());
      ASSERT_EQ(bytes[i + 1], '\n') << "lone CR at byte " << i;
      ++crlf;
    }
  }
  EXPECT_EQ(lf, crlf);

  // Loaded through the public path; the shipped file must produce no messages.
  const auto load = LoadNuclideLibraryFile(path);
  ASSERT_TRUE(load.Opened);
  EXPECT_TRUE(load.Messages.empty());
  const auto& lib = load.Library;
  EXPECT_EQ(lib.Rows.ColCount(), kLibraryFieldCount);
  // The header plus one line per row, so there are no blank or extra lines.
  EXPECT_EQ(lib.Rows.RowCount() + 1, static_cast<int>(lf));

  const std::set<std::string> units = {"seconds", "minutes", "hours", "days", "years"};
  std::map<std::string, std::vector<std::pair<double, double>>> linesOf; // energy, yield
  std::map<std::string, std::pair<double, std::string>> halfLifeOf;
  std::string previousName;
  // r moves forward inside the inner loop, so each pass of the outer loop starts at a nuclide row.
  for (int r = 0; r < lib.Rows.RowCount();) {
    const std::string name = lib.Field(r, 1);
    SCOPED_TRACE(name);
    ASSERT_EQ(lib.Field(r, 2), "11") << "every shipped nuclide is enabled, row " << r;
    // A strict order also rules out two blocks with the same name.
    ASSERT_LT(previousName, name) << "blocks ordered by name";
    previousName = name;
    const auto halfLife = files::ParseReal(lib.Field(r, 3));
    ASSERT_TRUE(halfLife && *halfLife > 0);
    EXPECT_EQ(units.count(lib.Field(r, 4)), 1u) << lib.Field(r, 4);
    // The nuclide row needs a non-empty element name, and both of its marks must be 0.
    EXPECT_FALSE(lib.Field(r, 5).empty());
    EXPECT_EQ(lib.Field(r, 6), "0");
    EXPECT_EQ(lib.Field(r, 7), "0");
    halfLifeOf[name] = {*halfLife, lib.Field(r, 4)};

    int primaries = 0, secondaries = 0;
    double previousEnergy = 0;
    // Line rows are the rows that follow with the same name, and each must be enabled.
    for (++r; r < lib.Rows.RowCount() && lib.Field(r, 1) == name; ++r) {
      EXPECT_EQ(lib.Field(r, 2), "1");
      const auto energy = files::ParseReal(lib.Field(r, 4));
      const auto yield = files::ParseReal(lib.Field(r, 5));
      ASSERT_TRUE(energy && yield) << "row " << r;
      EXPECT_GT(*energy, previousEnergy) << "lines by ascending energy";
      previousEnergy = *energy;
      EXPECT_GT(*yield, 0);
      EXPECT_LE(*yield, 200); // annihilation radiation gives up to two photons per decay
      const std::string primary = lib.Field(r, 6), secondary = lib.Field(r, 7);
      EXPECT_TRUE(primary == "0" || primary == "1");
      EXPECT_TRUE(secondary == "0" || secondary == "1");
      primaries += primary == "1";
      secondaries += secondary == "1";
      linesOf[name].emplace_back(*energy, *yield);
    }
    // Exactly one primary line and at most one secondary line per nuclide.
    EXPECT_EQ(primaries, 1);
    EXPECT_LE(secondaries, 1);
    EXPECT_GE(linesOf[name].size(), 1u);
  }

  // Presence is looked up in the map, so this list need not follow file order.
  for (const char* name : {"Am-241", "Ba-133",  "Be-7",   "Bi-207", "Cd-109", "Ce-139", "Co-57",  "Co-58",  "Co-60",
                           "Cr-51",  "Cs-134",  "Cs-137", "Eu-152", "Eu-154", "Fe-59",  "I-131",  "Ir-192", "K-40",
                           "Mn-54",  "Na-22",   "Sn-113", "Sr-85",  "Y-88",   "Zn-65",  "Hg-203", "Tc-99m", "U-235",
                           "Th-234", "Pa-234m", "Pb-214", "Bi-214", "Ac-228", "Pb-212", "Tl-208"}) {
    EXPECT_EQ(linesOf.count(name), 1u) << name;
  }

  // Spot values a wrong transcription would break.
  const auto hasLine = [&](const std::string& name, double keV, double pct) {
    // Equality is exact: the parsed text must give the same double as the literal.
    for (const auto& [e, y] : linesOf[name]) {
      if (e == keV && y == pct)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(hasLine("Cs-137", 661.657, 85.10));
  EXPECT_TRUE(hasLine("Co-60", 1173.228, 99.85));
  EXPECT_TRUE(hasLine("Co-60", 1332.492, 99.9826));
  EXPECT_TRUE(hasLine("K-40", 1460.822, 10.66));
  EXPECT_TRUE(hasLine("Am-241", 59.5409, 35.92));
  EXPECT_TRUE(hasLine("Na-22", 511.0, 180.7));
  EXPECT_TRUE(hasLine("Bi-214", 609.312, 45.49));
  EXPECT_EQ(halfLifeOf["Cs-137"], (std::pair<double, std::string>{30.08, "years"}));
  EXPECT_EQ(halfLifeOf["Co-60"], (std::pair<double, std::string>{5.2712, "years"}));

  // A missing name yields a default entry, whose empty energies fail the comparisons below.
  const auto entry = [&](const std::string& name) {
    for (const auto& e : lib.SearchTable) {
      if (e.Name == name)
        return e;
    }
    return TSearchEntry{};
  };
  EXPECT_EQ(entry("Cs-137").PrimaryEnergy, "661.657");
  EXPECT_EQ(entry("Na-22").PrimaryEnergy, "1274.537");
  EXPECT_EQ(entry("Na-22").SecondaryEnergy, "511");
  EXPECT_EQ(entry("Tl-208").PrimaryEnergy, "583.187");
  EXPECT_EQ(entry("Bi-214").PrimaryEnergy, "609.312");
  EXPECT_EQ(entry("Pb-214").PrimaryEnergy, "351.932");
  EXPECT_EQ(entry("U-235").PrimaryEnergy, "185.720");
  // One search entry per enabled nuclide.
  EXPECT_EQ(lib.SearchTable.size(), lib.EnabledNuclides.size());
}

} // namespace
} // namespace zelk::analysis
