/*
 * Tests TLibraryEditor against scripted prompts and a silent sound. Each fixture test starts from
 * a copy of basic.lib in a temporary Library folder, with the prompt log cleared after opening.
 * The editor keeps the library as raw rows: a header, then per nuclide one nuclide row followed by
 * its line rows. The selector lists the nuclides, with '*' for enabled ones. Edits go through the
 * selected nuclide, with line numbers counted from 1, and mark the library modified. Open, SaveAs
 * and MayClose ask about unsaved changes and file names through the prompts, and the last tests
 * check that a saved library loads in the workstation.
 */
#include "isoforge/library_editor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "analysis/nuclide_library.h"
#include "files/atomic_file.h"
#include "support/fakes.h"

namespace zelk::isoforge {
namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;
// ZELK_TEST_DATA_DIR is a build-time macro pointing at the checked-in test data.
const fs::path kLibraryData = fs::path(ZELK_TEST_DATA_DIR) / "library";

std::string FileBytes(const fs::path& path) { return files::ReadWholeFile(path).Value(); }

class LibraryEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder passed to the editor must exist before it opens or saves there.
    fs::create_directories(folder.Path() / "Library");
    fs::copy_file(kLibraryData / "basic.lib", LibPath());
    ASSERT_TRUE(editor.OpenFile(LibPath()));
    // Opening may show prompts; clearing them lets each test check only its own messages.
    prompts.shown.clear();
  }
  fs::path LibPath() const { return folder.Path() / "Library" / "basic.lib"; }
  void OpenText(const std::string& bytes) {
    const auto path = folder.Path() / "Library" / "text.lib";
    ASSERT_TRUE(files::WriteFileAtomically(path, bytes));
    ASSERT_TRUE(editor.OpenFile(path));
  }
  void SelectName(const std::string& text) {
    // Matches the exact selector text, including the '*' of an enabled nuclide.
    for (size_t i = 0; i < editor.Selector().size(); ++i) {
      if (editor.Selector()[i].Text == text)
        return editor.Select(static_cast<int>(i));
    }
    FAIL() << "no selector entry " << text;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Row 0 is the header; each name pairs a row's first field (FieldOf is 1-based) with its
    // second.
    for (size_t r = 1; r < editor.RawTable().size(); ++r)
      names.push_back(FieldOf(editor.RawTable()[r], 1) + ":" + FieldOf(editor.RawTable()[r], 2));
    return names;
  }
  std::vector<std::string> SelectorTexts() const {
    std::vector<std::string> texts;
    for (const auto& entry : editor.Selector())
      texts.push_back(entry.Text);
    return texts;
  }

  testing::TempFolder folder;
  testing::ScriptedPrompts prompts;
  testing::SilentSound sound;
  TLibraryEditor editor{prompts, sound, folder.Path() / "Library"};
};

TEST_F(LibraryEditorTest, OpenFillsSelectorAndShowsFirstNuclide) {
  // Cs-134 has no '*', so it is disabled in basic.lib; entries keep the file's order.
  EXPECT_EQ(SelectorTexts(), (std::vector<std::string>{"*Am-241", "*Co-60", "Cs-134", "*Cs-137", "*Na-22"}));
  // The first nuclide is shown on open, and its nuclide row is row 1, right after the header.
  EXPECT_EQ(editor.NuclideRowIndex(), 1);
  EXPECT_EQ(editor.Element(), "Americium");
  EXPECT_EQ(editor.HalfLife(), "432.6");
  EXPECT_EQ(editor.HalfLifeUnit(), "years");
  EXPECT_TRUE(editor.NuclideEnabled());
  const auto lines = editor.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], (TEditorLine{"Am-241", true, true, true, "59.5409", "35.92", ""}));
  EXPECT_FALSE(editor.LibraryModified());
}

TEST_F(LibraryEditorTest, AddIsotopeGoesInNameOrderDisabledWithOneMarkedLine) {
  // The name's first letter is capitalised, and Ba-133 lands at row 4, after Am-241's nuclide row
  // and its two line rows.
  EXPECT_EQ(editor.AddIsotope({"ba-133", "Barium", "10.551", "years", "356.0129", "62.05", "main"}),
            TAddIsotopeResult::Added);
  // A new nuclide row is disabled ("10" in the use field) and its only line is enabled and holds
  // both marks.
  EXPECT_EQ(editor.RawTable()[4], (TRow{"Ba-133", "10", "10.551", "years", "Barium", "0", "0"}));
  EXPECT_EQ(editor.RawTable()[5], (TRow{"Ba-133", "1", "main", "356.0129", "62.05", "1", "1"}));
  EXPECT_EQ(FieldOf(editor.RawTable()[6], 1), "Co-60");
  EXPECT_EQ(editor.Selector()[static_cast<size_t>(editor.SelectedIndex())].Text, "Ba-133");
  EXPECT_EQ(editor.NuclideRowIndex(), 4);
  EXPECT_TRUE(editor.LibraryModified());

  // The same name again, in any case of its first letter, is refused and nothing is added.
  const size_t rowCount = editor.RawTable().size();
  // Duplicate detection ignores the case of the first letter because names are capitalised before
  // comparing.
  EXPECT_EQ(editor.AddIsotope({"ba-133", "Barium", "1", "years", "1", "1", ""}), TAddIsotopeResult::Duplicate);
  EXPECT_EQ(editor.RawTable().size(), rowCount);
  EXPECT_EQ(prompts.Texts().back(), kDuplicateIsotopeMessage);

  // Anything missing or zero: the message, nothing added.
  for (const TNewIsotope& incomplete :
       {TNewIsotope{"", "X", "1", "years", "1", "1", ""}, TNewIsotope{"Xx-1", "", "1", "years", "1", "1", ""},
        TNewIsotope{"Xx-1", "X", "0", "years", "1", "1", ""}, TNewIsotope{"Xx-1", "X", "1", "", "1", "1", ""},
        TNewIsotope{"Xx-1", "X", "1", "years", "0", "1", ""}, TNewIsotope{"Xx-1", "X", "1", "years", "1", "", ""}}) {
    EXPECT_EQ(editor.AddIsotope(incomplete), TAddIsotopeResult::Incomplete);
    EXPECT_EQ(prompts.Texts().back(), kAddIsotopeMessage);
  }
  EXPECT_EQ(editor.RawTable().size(), rowCount);
}

TEST_F(LibraryEditorTest, AddIsotopePlacesItAtTheEndBeforeEffOrAtRowOne) {
  struct Case {
    std::string body;     // rows after the header
    std::string name;
    size_t row;           // where its nuclide row lands
  };
  const std::string header = "Nuclide,Use,Comments,Energy,yield,Primary,Secondary\r\n";
  const std::string co = "Co-60,11,5.27,years,Cobalt,0,0\r\nCo-60,1,\"\",1173.2,99.85,1,1\r\n";
  const std::string eff = "Eff,11,1,years,Eff,0,0\r\nEff,1,\"\",100,1,1,1\r\n";
  // Expected nuclide row: after the last nuclide it sorts past (row 3 after Co-60's two rows),
  // before an Eff block, or row 1 when it sorts first, the body is empty or only Eff follows.
  for (const Case& c : {Case{co, "Zr-95", 3}, Case{co + eff, "Zr-95", 3}, Case{co, "Am-241", 1},
                        Case{"", "Zr-95", 1}, Case{eff, "Zr-95", 1}, Case{eff, "Ab-1", 1}}) {
    SCOPED_TRACE(c.name + " into " + std::to_string(c.body.size()) + " bytes");
    OpenText(header + c.body);
    ASSERT_EQ(editor.AddIsotope({c.name, "E", "64", "days", "756.7", "54.4", ""}), TAddIsotopeResult::Added);
    EXPECT_EQ(FieldOf(editor.RawTable()[c.row], 1), c.name);
    // The row after the nuclide row is the new line, and field 6 is its primary mark.
    EXPECT_EQ(FieldOf(editor.RawTable()[c.row + 1], 6), "1");
    EXPECT_EQ(editor.NuclideRowIndex(), static_cast<int>(c.row));
    EXPECT_TRUE(editor.HasNuclide());
  }
}

TEST_F(LibraryEditorTest, PrimaryOnDisabledLineEnablesItAndTakesTheMarkFromTheOthers) {
  SelectName("*Cs-137");
  editor.SetPrimary(1); // 31.817, disabled
  EXPECT_EQ(prompts.Texts(), std::vector<std::string>{kPrimaryEnableMessage});
  const auto lines = editor.Lines();
  EXPECT_TRUE(lines[0].Use && lines[0].Primary);
  EXPECT_FALSE(lines[2].Primary); // 661.657 lost it
  EXPECT_TRUE(lines[2].Use);
  // This row's use field "7" is neither enabled nor disabled, and the primary change leaves it
  // untouched.
  EXPECT_EQ(editor.RawTable()[12], (TRow{"Cs-137", "7", "", "32.194", "3.64", "0", "1"})); // unknown row untouched
  editor.SetSecondary(3);
  EXPECT_EQ(prompts.Texts().size(), 1u); // enabled already: no message
  EXPECT_EQ(FieldOf(editor.RawTable()[11], 7), "0");
  EXPECT_EQ(FieldOf(editor.RawTable()[13], 7), "1");
}

TEST_F(LibraryEditorTest, KillEnergyPassesMarksToTheNextOrPreviousLine) {
  SelectName("*Co-60");
  // The first answer refuses the deletion and nothing changes; the second confirms it.
  prompts.answers = {PromptAnswer::No, PromptAnswer::Yes};
  EXPECT_FALSE(editor.KillEnergy(1));
  EXPECT_EQ(editor.Lines().size(), 2u);
  EXPECT_TRUE(editor.KillEnergy(1));
  EXPECT_EQ(prompts.Texts().back(), "This will permanantly delete the Co-60 line at 1173.228 keV from the library.  "
                                    "Are you sure you want to do this?");
  ASSERT_EQ(editor.Lines().size(), 1u);
  // The deleted line's primary and secondary marks passed to the next line, 1332.492.
  EXPECT_EQ(editor.Lines()[0], (TEditorLine{"Co-60", true, true, true, "1332.492", "99.9826", ""}));
  EXPECT_EQ(FieldOf(editor.RawTable()[6], 1), "Cs-134");
  // Rows after the deleted one shift up by one, and the selector's row numbers follow (Cs-134 from
  // 7 to 6).
  EXPECT_EQ(editor.Selector()[2].Row, 6); // the later nuclides moved up
  EXPECT_TRUE(editor.LibraryModified());

  // The only line is not deleted; the last line's marks go to the previous one.
  prompts.answers = {PromptAnswer::Yes};
  // The only line is never deleted, even with a Yes answer.
  EXPECT_FALSE(editor.KillEnergy(1));
  EXPECT_EQ(prompts.Texts().back(), kOnlyEnergyMessage);
  SelectName("*Na-22");
  prompts.answers = {PromptAnswer::Yes};
  // Na-22's last line has no next line, so its marks go to the previous one, 511.
  ASSERT_TRUE(editor.KillEnergy(2));
  EXPECT_EQ(editor.Lines()[0], (TEditorLine{"Na-22", true, true, true, "511", "180.7", "annihilation"}));
}

TEST_F(LibraryEditorTest, EnergyEditReordersLinesWithTheirMarks) {
  SelectName("*Co-60");
  // 1400 sorts after 1332.492, so the edited line moves down with its primary mark while the other
  // line keeps its secondary.
  EXPECT_TRUE(editor.EditCell(1, TLineColumn::Energy, "1400"));
  EXPECT_EQ(editor.RawTable()[5], (TRow{"Co-60", "1", "", "1332.492", "99.9826", "0", "1"}));
  EXPECT_EQ(editor.RawTable()[6], (TRow{"Co-60", "1", "", "1400", "99.85", "1", "0"}));
  EXPECT_TRUE(editor.LibraryModified());
  // A decimal comma is stored with '.'.
  EXPECT_TRUE(editor.EditCell(2, TLineColumn::Yield, " 99,5 "));
  EXPECT_EQ(editor.Lines()[1].Yield, "99.5");
  // Comments are free text and keep their comma.
  EXPECT_TRUE(editor.EditCell(1, TLineColumn::Comments, "a, b"));
  EXPECT_EQ(editor.Lines()[0].Comments, "a, b");
  // The isotope column can't be edited per line.
  EXPECT_FALSE(editor.EditCell(1, TLineColumn::Isotope, "Xx"));
  EXPECT_EQ(editor.Lines()[0].Name, "Co-60");
}

TEST_F(LibraryEditorTest, RefusedNumberKeepsTheOldValue) {
  SelectName("*Co-60");
  // Each refused text fails both energy and yield edits, so four texts give eight beeps.
  for (const std::string text : {"abc", "", "12,3,4", "1.2.3"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(editor.EditCell(1, TLineColumn::Energy, text));
    EXPECT_FALSE(editor.EditCell(1, TLineColumn::Yield, text));
    EXPECT_EQ(prompts.Texts().back(), kNotANumberMessage);
  }
  EXPECT_EQ(sound.beeps, 8);
  // The row is unchanged and the library is not modified.
  EXPECT_EQ(editor.RawTable()[5], (TRow{"Co-60", "1", "", "1173.228", "99.85", "1", "0"}));
  EXPECT_FALSE(editor.LibraryModified());
}

TEST_F(LibraryEditorTest, NuclideFieldEditsSetModifiedAndReachTheRow) {
  struct Case {
    const char* what;
    std::function<void(TLibraryEditor&)> edit;
    int field;
    std::string value;
  };
  // Each case reopens the file, so earlier edits don't carry over; the field is where the edit
  // lands in Co-60's nuclide row (row 4).
  for (const Case& c : {Case{"disable", [](TLibraryEditor& e) { e.SetNuclideEnabled(false); }, 2, "10"},
                        Case{"element", [](TLibraryEditor& e) { e.SetElement("Kobalt"); }, 5, "Kobalt"},
                        Case{"half-life", [](TLibraryEditor& e) { e.SetHalfLife("5,3"); }, 3, "5.3"},
                        Case{"unit", [](TLibraryEditor& e) { e.SetHalfLifeUnit("days"); }, 4, "days"}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(editor.OpenFile(LibPath()));
    SelectName("*Co-60");
    c.edit(editor);
    EXPECT_EQ(FieldOf(editor.RawTable()[4], c.field), c.value);
    EXPECT_TRUE(editor.LibraryModified());
  }
  EXPECT_EQ(editor.Selector()[1].Text, "*Co-60");
  editor.SetNuclideEnabled(false);
  // Disabling removes the '*' from the selector text, and the selection stays on the same entry.
  EXPECT_EQ(editor.Selector()[1].Text, "Co-60");
  EXPECT_EQ(editor.SelectedIndex(), 1);
}

TEST_F(LibraryEditorTest, AddEnergyInsertsAnUnmarkedDisabledLineInEnergyOrder) {
  SelectName("*Co-60");
  // The new line goes between 1173.228 and 1332.492 at row 6, disabled and unmarked, and Cs-134's
  // selector row moves from 7 to 8.
  EXPECT_TRUE(editor.AddEnergy("1250,5", "2", "mid"));
  EXPECT_EQ(editor.RawTable()[6], (TRow{"Co-60", "0", "mid", "1250.5", "2", "0", "0"}));
  EXPECT_EQ(editor.Selector()[2].Row, 8);
  // Refused: zero energy, an empty yield and a non-number; each shows the same message and adds
  // nothing.
  for (const auto& [energy, yield] : std::vector<std::pair<std::string, std::string>>{{"0", "1"}, {"1", ""}, {"x", "1"}}) {
    EXPECT_FALSE(editor.AddEnergy(energy, yield, ""));
    EXPECT_EQ(prompts.Texts().back(), kAddEnergyMessage);
  }
  EXPECT_EQ(editor.Lines().size(), 3u);
}

TEST_F(LibraryEditorTest, InsertAndDeleteLineRows) {
  SelectName("*Co-60");
  editor.InsertLine(2);
  EXPECT_EQ(editor.RawTable()[6], (TRow{"Co-60", "0", "", "", "", "0", "0"}));
  EXPECT_EQ(editor.Lines().size(), 3u);
  editor.DeleteLine(2);
  EXPECT_EQ(editor.Lines().size(), 2u);
  EXPECT_EQ(FieldOf(editor.RawTable()[6], 4), "1332.492");
  // Positions 0 and 4 are refused, so the count stays at two.
  editor.InsertLine(0); // never before the nuclide row
  editor.InsertLine(4);
  EXPECT_EQ(editor.Lines().size(), 2u);
}

TEST_F(LibraryEditorTest, KillingEveryNuclideLeavesAnEmptySelector) {
  SelectName("*Na-22");
  prompts.answers = {PromptAnswer::Yes};
  ASSERT_TRUE(editor.KillIsotope());
  EXPECT_EQ(prompts.Texts().back(), "This will permanantly delete Na-22 from the library, including all radiation "
                                    "data.  Are you sure you want to do this?");
  // Killing the last entry selects the one before it.
  EXPECT_EQ(editor.Selector().back().Text, "*Cs-137"); // the previous entry when the last went
  EXPECT_EQ(editor.SelectedIndex(), 3);
  editor.Select(0);
  // Four more kills from entry 0 remove the remaining nuclides, leaving only the header.
  for (int i = 0; i < 4; ++i) {
    prompts.answers = {PromptAnswer::Yes};
    ASSERT_TRUE(editor.KillIsotope());
  }
  EXPECT_FALSE(editor.HasNuclide());
  EXPECT_TRUE(editor.Lines().empty());
  EXPECT_EQ(editor.RawTable().size(), 1u);
  // With no nuclide selected, both calls refuse.
  EXPECT_FALSE(editor.KillIsotope());
  EXPECT_FALSE(editor.AddEnergy("1", "1", ""));
  // A header-only library takes a new nuclide at row 1.
  ASSERT_EQ(editor.AddIsotope({"Co-60", "Cobalt", "5.27", "years", "1173", "99", ""}), TAddIsotopeResult::Added);
  EXPECT_EQ(editor.NuclideRowIndex(), 1);
}

TEST_F(LibraryEditorTest, DuplicateNamesShowTheirOwnBlocks) {
  // Two blocks share a name but keep separate selector entries, and each shows only its own line.
  OpenText("Nuclide,Use,Comments,Energy,yield,Primary,Secondary\r\n"
           "Ba-133,11,10.5,years,Barium,0,0\r\nBa-133,1,\"\",356,62,1,1\r\n"
           "Ba-133,10,10.5,years,Barium,0,0\r\nBa-133,1,\"\",81,33,1,1\r\n");
  ASSERT_EQ(editor.Selector().size(), 2u);
  EXPECT_EQ(editor.Lines().size(), 1u);
  editor.Select(1);
  ASSERT_EQ(editor.Lines().size(), 1u);
  EXPECT_EQ(editor.Lines()[0].Energy, "81");
}

TEST_F(LibraryEditorTest, FailedOpenKeepsTheLibraryShown) {
  SelectName("*Co-60");
  editor.SetElement("Kobalt");
  const auto missing = folder.Path() / "none.lib";
  // A failed open reports the path and keeps the current library, its edits and its modified flag.
  EXPECT_FALSE(editor.OpenFile(missing));
  EXPECT_EQ(prompts.Texts().back(), "Cannot open file " + missing.string());
  EXPECT_EQ(editor.Path(), LibPath());
  EXPECT_EQ(editor.Element(), "Kobalt");
  EXPECT_TRUE(editor.LibraryModified());
}

TEST_F(LibraryEditorTest, OpeningOverUnsavedChangesAsksFirst) {
  editor.SetElement("Am");
  const auto other = folder.Path() / "Library" / "other.lib";
  fs::copy_file(kLibraryData / "semicolon.lib", other);

  // A closed dialog counts as no answer: nothing is opened and no file dialog is shown.
  prompts.answers = {PromptAnswer::Closed}; // no answer: nothing happens
  EXPECT_FALSE(editor.Open());
  EXPECT_EQ(prompts.Texts().back(), kNotSavedQuestion);
  EXPECT_TRUE(prompts.fileRequests.empty());
  EXPECT_EQ(editor.Element(), "Am");

  // Yes asks for a save file name, starting from the current library's path; cancelling it keeps
  // the library open with its edits.
  prompts.answers = {PromptAnswer::Yes}; // save cancelled: stays
  prompts.files = {std::nullopt};
  EXPECT_FALSE(editor.Open());
  EXPECT_EQ(editor.Element(), "Am");
  ASSERT_EQ(prompts.fileRequests.size(), 1u);
  EXPECT_TRUE(prompts.fileRequests[0].Save);
  EXPECT_EQ(prompts.fileRequests[0].Folder, LibPath().string());

  // No discards the edits and opens the chosen file from a dialog on the Library folder.
  prompts.answers = {PromptAnswer::No};
  prompts.files = {other.string()};
  EXPECT_TRUE(editor.Open());
  EXPECT_EQ(prompts.fileRequests.back().Folder, (folder.Path() / "Library").string());
  EXPECT_EQ(prompts.fileRequests.back().Filter, "ZELK Library Files (*.lib)");
  EXPECT_EQ(editor.Path(), other);
  EXPECT_FALSE(editor.LibraryModified());
  // The discarded edits never reached basic.lib on disk.
  EXPECT_EQ(FileBytes(LibPath()), FileBytes(kLibraryData / "basic.lib")); // the changes were discarded
}

TEST_F(LibraryEditorTest, FailedSaveKeepsFileAndModifiedAndTheProgramOpen) {
  editor.SetElement("Am");
  const auto nowhere = folder.Path() / "missing" / "x.lib";
  // A folder that doesn't exist makes the save fail; the path and the modified flag stay.
  EXPECT_FALSE(editor.SaveAs(nowhere));
  EXPECT_EQ(prompts.Texts().back(), "Cannot create file " + nowhere.string());
  EXPECT_TRUE(editor.LibraryModified());
  EXPECT_EQ(editor.Path(), LibPath());

  prompts.answers = {PromptAnswer::Yes};
  prompts.files = {nowhere.string()};
  // MayClose refuses while the save fails or the save dialog is cancelled.
  EXPECT_FALSE(editor.MayClose());
  prompts.answers = {PromptAnswer::Yes};
  prompts.files = {std::nullopt};
  EXPECT_FALSE(editor.MayClose());

  prompts.answers = {PromptAnswer::Yes};
  prompts.files = {LibPath().string()};
  EXPECT_TRUE(editor.MayClose());
  EXPECT_FALSE(editor.LibraryModified());
  // Row 1 is Am-241's nuclide row, and field 5 is its element.
  EXPECT_EQ(FieldOf(ReadLibraryRowsFile(LibPath()).Value().Rows[1], 5), "Am");
  EXPECT_TRUE(editor.MayClose()); // nothing to ask any more
}

TEST_F(LibraryEditorTest, CloseWithoutSavingWhenTheOperatorSaysNo) {
  editor.SetNuclideEnabled(false);
  prompts.answers = {PromptAnswer::No};
  // No allows the close without writing: only the question is shown and the file keeps its
  // original bytes.
  EXPECT_TRUE(editor.MayClose());
  EXPECT_EQ(prompts.Texts(), std::vector<std::string>{kNotSavedQuestion});
  EXPECT_EQ(FileBytes(LibPath()), FileBytes(kLibraryData / "basic.lib"));
}

TEST(LibraryEditorStartTest, LibraryFolderIsCreatedOrNamedInTheError) {
  testing::TempFolder folder;
  const auto made = EnsureLibraryFolder(folder.Path());
  ASSERT_TRUE(made.Ok());
  EXPECT_TRUE(fs::is_directory(folder.Path() / "Library"));
  std::ofstream(folder.Path() / "file") << "x";
  // A regular file can't hold the Library folder; the error message is the path that could not be
  // made.
  const auto refused = EnsureLibraryFolder(folder.Path() / "file");
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Message(), (folder.Path() / "file" / "Library").string());
  // rfind at position 0 checks the prefix only.
  EXPECT_EQ(InterfaceVersionLine().rfind("Interface Version ", 0), 0u);
}

} // namespace
} // namespace zelk::isoforge

namespace zelk::isoforge {
namespace {

// What the editor saves is what the workstation's next load of the library sees.
TEST(LibraryEditorWorkstationTest, WorkstationLoadSeesTheSavedEdits) {
  testing::TempFolder folder;
  testing::ScriptedPrompts prompts;
  testing::SilentSound sound;
  const auto path = folder.Path() / "ZELKLib.lib";
  fs::copy_file(kLibraryData / "basic.lib", path);
  // The editor's folder here is the temporary folder itself, where the workstation will look for
  // ZELKLib.lib.
  TLibraryEditor editor(prompts, sound, folder.Path());
  ASSERT_TRUE(editor.OpenFile(path));
  editor.Select(2); // Cs-134, disabled
  editor.SetNuclideEnabled(true);
  editor.Select(1); // Co-60: the second line becomes primary
  editor.SetPrimary(2);
  ASSERT_TRUE(editor.SaveAs(path));

  // Cs-134, enabled through the editor, now appears among the enabled nuclides, and Co-60's
  // primary energy is the line made primary.
  const auto load = analysis::LoadNuclideLibrary(folder.Path(), "ZELKLib.lib");
  ASSERT_TRUE(load.Opened);
  EXPECT_EQ(load.Library.EnabledNuclides,
            (std::vector<std::string>{"Am-241", "Co-60", "Cs-134", "Cs-137", "Na-22"}));
  EXPECT_EQ(load.Library.SearchTable[1].PrimaryEnergy, "1332.492");
}

TEST(LibraryEditorWorkstationTest, ShippedLibraryAlreadyHasBarium133) {
  testing::ScriptedPrompts prompts;
  testing::SilentSound sound;
  TLibraryEditor editor(prompts, sound, ".");
  // The shipped library is only read: refusing a duplicate leaves it unmodified, so nothing would
  // be saved.
  ASSERT_TRUE(editor.OpenFile(fs::path(ZELK_SOURCE_DIR) / "data/Library/ZELKLib.lib"));
  EXPECT_EQ(editor.AddIsotope({"ba-133", "Barium", "10.5", "years", "356", "62", ""}), TAddIsotopeResult::Duplicate);
  EXPECT_FALSE(editor.LibraryModified());
}

} // namespace
} // namespace zelk::isoforge
