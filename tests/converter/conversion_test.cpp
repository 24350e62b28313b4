/*
 * Tests the converter's command-line parsing, the note given for input names without the N42
 * ending, and the batch run. Each table case passes its arguments to ParseCommandLine and checks
 * the mode. It checks the file and spectrum choice only for Convert mode, and checks that the
 * expected text appears inside Message. The batch test builds input folders under a temporary
 * folder, runs RunBatch, and checks its return value, what it writes to the output stream, what it
 * writes to the error stream, and what it leaves on disk.
 */
#include "converter/conversion.h"

#include <gtest/gtest.h>

#include <sstream>

#include "files/atomic_file.h"
#include "support/fakes.h"

namespace zelk::converter {
namespace {

using Kind = TCommandLine::Kind;

// With no arguments the mode is Window. In Convert mode a second file name is ignored. "--spectrum
// 0" is refused and its value is quoted with the switch. "--" ends the switches, so "-odd.n42" is
// taken as a file. "--out" selects Batch mode, and batch errors come back as Usage.
TEST(NuxportCommandLine, ModesAndChoices) {
  struct Case {
    std::vector<std::string> args;
    Kind mode;
    std::string file;
    std::optional<int> spectrum;
    bool all;
    std::string message;
  };
  const Case cases[] = {
      {{}, Kind::Window, "", std::nullopt, false, ""},
      {{"a.n42"}, Kind::Convert, "a.n42", std::nullopt, false, ""},
      {{"a.n42", "b.n42"}, Kind::Convert, "a.n42", std::nullopt, false, ""},
      {{"--spectrum", "2", "a.n42"}, Kind::Convert, "a.n42", 2, false, ""},
      {{"a.n42", "--all"}, Kind::Convert, "a.n42", std::nullopt, true, ""},
      {{"-x"}, Kind::Switch, "", std::nullopt, false, "Unrecognized command line switch: \"-x\""},
      {{"-x", "a.n42"}, Kind::Switch, "", std::nullopt, false, "Unrecognized command line switch: \"-x\""},
      {{"--spectrum", "0", "a.n42"},
       Kind::Switch,
       "",
       std::nullopt,
       false,
       "Unrecognized command line switch: \"--spectrum 0\""},
      {{"--", "-odd.n42"}, Kind::Convert, "-odd.n42", std::nullopt, false, ""},
      {{"--out", "d", "a", "b"}, Kind::Batch, "", std::nullopt, false, ""},
      {{"--out", "d"}, Kind::Usage, "", std::nullopt, false, "No file to convert"},
      {{"a", "--out"}, Kind::Usage, "", std::nullopt, false, "--out needs a value"},
      {{"--out", "d", "--all", "--spectrum", "1", "a"}, Kind::Usage, "", std::nullopt, false, "--all with --spectrum"},
  };
  for (const auto& c : cases) {
    const auto cl = ParseCommandLine(c.args);
    std::string joined;
    for (const auto& a : c.args)
      joined += a + " ";
    EXPECT_EQ(cl.Mode, c.mode) << joined;
    // Only Convert mode has a file and choice worth comparing, so the other modes leave these
    // fields unchecked.
    if (c.mode == Kind::Convert) {
      EXPECT_EQ(cl.File, c.file) << joined;
      EXPECT_EQ(cl.Choice.Spectrum, c.spectrum) << joined;
      EXPECT_EQ(cl.Choice.All, c.all) << joined;
    }
    // An empty expected message is found at position 0, so the cases with "" do not check that
    // Message is empty.
    EXPECT_NE(cl.Message.find(c.message), std::string::npos) << joined << ": " << cl.Message;
  }
  // The table has no columns for the batch fields, so one Batch parse checks OutDir and the order
  // of Files here.
  const auto batch = ParseCommandLine({"--out", "d", "a", "b"});
  EXPECT_EQ(batch.OutDir, "d");
  EXPECT_EQ(batch.Files, (std::vector<std::string>{"a", "b"}));
}

// No note is given when the name ends in ".n42" in any letter case, with or without folders. The
// ending must be last and must include the dot, so "a.n42.bak" and a bare "n42" both get a note.
TEST(NuxportCommandLine, FileTypeNoteForNamesWithoutTheN42Ending) {
  EXPECT_EQ(FileTypeNote("a.n42"), "");
  EXPECT_EQ(FileTypeNote("/x/A.N42"), "");
  EXPECT_EQ(FileTypeNote("a.n42.bak"), "Unrecognized file type: a.n42.bak");
  EXPECT_EQ(FileTypeNote("a.n42x.n42"), "Unrecognized file type: a.n42x.n42");
  EXPECT_EQ(FileTypeNote("n42"), "Unrecognized file type: n42");
}

// Two inputs in different folders share the base name a.n42 and would both map to out/a.n42.usf.
// Each is reported by its own path, neither is written, and b.n42 still converts, so the run
// returns 1 with one line of output.
TEST(NuxportBatch, AnOutputNameMetTwiceIsThatFilesError) {
  testing::TempFolder folder;
  const auto fixture = std::filesystem::path(ZELK_TEST_DATA_DIR) / "n42" / "handheld_1024.n42";
  std::filesystem::create_directories(folder.Path() / "x");
  std::filesystem::create_directories(folder.Path() / "y");
  std::filesystem::create_directories(folder.Path() / "out");
  std::filesystem::copy_file(fixture, folder.Path() / "x" / "a.n42");
  std::filesystem::copy_file(fixture, folder.Path() / "y" / "a.n42");
  std::filesystem::copy_file(fixture, folder.Path() / "y" / "b.n42");
  const auto cl =
      ParseCommandLine({"--out", (folder.Path() / "out").string(), (folder.Path() / "x" / "a.n42").string(),
                        (folder.Path() / "y" / "a.n42").string(), (folder.Path() / "y" / "b.n42").string()});
  std::ostringstream out, err;
  EXPECT_EQ(RunBatch(cl, out, err, "t"), 1);
  EXPECT_EQ(out.str(), (folder.Path() / "out" / "b.n42.usf").string() + "\t1024 channels\n");
  EXPECT_NE(err.str().find("x/a.n42: the output name a.n42.usf is met twice"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("y/a.n42: the output name a.n42.usf is met twice"), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "out" / "a.n42.usf"));

  std::ostringstream out2, err2;
  // A missing output folder fails the whole run with a single error line and nothing else on the
  // error stream.
  auto missing = cl;
  missing.OutDir = folder.Path() / "nowhere";
  EXPECT_EQ(RunBatch(missing, out2, err2, "t"), 1);
  EXPECT_EQ(err2.str(), missing.OutDir.string() + ": no such folder\n");
}

} // namespace
} // namespace zelk::converter
