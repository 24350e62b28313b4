// The companion programs as the workstation starts them, with a stand-in for starting programs: the library
// editor of each edition, and "Import N42 File..." loading the converter's output only when it says it wrote it.
#include <gtest/gtest.h>

#include <numeric>

#include "controller_rig.h"
#include "isoforge/library_editor.h"
#include "platform/data_root.h"

namespace zelk::workstation {
namespace {

namespace fs = std::filesystem;

const fs::path kConverterOutput = fs::path(ZELK_TEST_DATA_DIR) / "usf" / "converter_1024.usf";

double Total(const core::TSpectrum& spectrum) {
  return std::accumulate(spectrum.Counts.begin(), spectrum.Counts.begin() + spectrum.ChannelCount, 0.0);
}

TEST(ImportSequenceTest, TheLibraryEditorOfEachEditionStartsBesideTheWorkstationWithoutWaiting) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ZELK-II MCA", "Isoforge"}, {"BRIX MCA", "BRIX_Isoforge"}, {"KOVA MCA", "KOVA_Isoforge"}};
  for (const auto& [edition, editor] : cases) {
    Rig rig(1, {}, {}, edition);
    rig.p.programs.startable = false; // a missing editor: no message either
    rig.ctl->OpenLibraryEditor();
    ASSERT_EQ(rig.p.programs.starts.size(), 1u) << edition;
    EXPECT_EQ(rig.p.programs.starts[0].program, platform::ProgramDirectory() / editor) << edition;
    EXPECT_TRUE(rig.p.programs.starts[0].args.empty()) << edition;
    EXPECT_FALSE(rig.p.programs.starts[0].waited) << edition;
    EXPECT_TRUE(rig.p.prompts.shown.empty()) << edition;
  }
}

// The editor and the workstation share nothing but the file: a nuclide the editor disables and saves is gone
// from the workstation's enabled nuclides after "Refresh Library", not before.
TEST(ImportSequenceTest, AnEditSavedInTheLibraryEditorReachesTheWorkstationWithRefreshLibrary) {
  Rig rig;
  rig.ctl->OpenLibraryEditor();
  const auto enabled = [&] { return rig.ctl->Library().EnabledNuclides; };
  const auto has = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  ASSERT_TRUE(has(enabled(), "Co-60"));

  isoforge::TLibraryEditor editor(rig.p.prompts, rig.p.sound, rig.ws().Paths.Library);
  const auto file = rig.ws().Paths.Library / "ZELKLib.lib";
  ASSERT_TRUE(editor.OpenFile(file));
  int co60 = -1;
  for (std::size_t i = 0; i < editor.Selector().size(); ++i)
    if (editor.Selector()[i].Text.find("Co-60") != std::string::npos)
      co60 = static_cast<int>(i);
  ASSERT_GE(co60, 0);
  editor.Select(co60);
  editor.SetNuclideEnabled(false);
  ASSERT_TRUE(editor.SaveAs(file)); // "Save Lib." onto the same file
  EXPECT_TRUE(has(enabled(), "Co-60")) << "the workstation reads the file only when told";

  rig.ctl->RefreshLibrary();
  EXPECT_FALSE(has(enabled(), "Co-60"));
  EXPECT_TRUE(has(enabled(), "Cs-137"));
}

TEST(ImportSequenceTest, ASuccessfulConversionLoadsItsOutputIntoTheFirstAnalyserAsAnyFileLoadDoes) {
  Rig rig;
  rig.ws().Settings.Options.OfflineMode = true; // as "-Offline" leaves it: another instrument's spectrum loads
  // A name with blanks and shell characters reaches the converter as one argument, untouched.
  const fs::path n42 = rig.home.Path() / "Spectra" / "field survey; $(rm x) 'a'.n42";
  fs::create_directories(n42.parent_path());
  std::ofstream(n42) << "<xml/>";
  rig.p.prompts.files = {n42.string()};
  rig.p.programs.onRun = [](const std::vector<std::string>& args) {
    fs::copy_file(kConverterOutput, args.at(0) + ".usf", fs::copy_options::overwrite_existing);
  };
  ASSERT_TRUE(rig.ctl->ImportN42File());

  ASSERT_EQ(rig.p.prompts.fileRequests.size(), 1u);
  EXPECT_EQ(rig.p.prompts.fileRequests[0].Title, "Open");
  EXPECT_EQ(rig.p.prompts.fileRequests[0].Filter, "N42 Files (*.N42 *.n42)");
  ASSERT_EQ(rig.p.programs.starts.size(), 1u);
  EXPECT_EQ(rig.p.programs.starts[0].program, platform::ProgramDirectory() / "Nuxport");
  EXPECT_EQ(rig.p.programs.starts[0].args, std::vector<std::string>{n42.string()});
  EXPECT_TRUE(rig.p.programs.starts[0].waited);
  EXPECT_EQ(rig.ws().Slot(1).Spectrum.ChannelCount, 1024);
  EXPECT_EQ(Total(rig.ws().Slot(1).Spectrum), 253165 - 77) << "the file's counts but channel 0, never loaded";
  EXPECT_FALSE(rig.ctl->ImportRunning());
}

TEST(ImportSequenceTest, OnlineTheConvertedFileMeetsTheLiveLoadsDetectorCheck) {
  Rig rig;
  const fs::path n42 = rig.home.Path() / "other instrument.n42";
  rig.p.programs.onRun = [](const std::vector<std::string>& args) {
    fs::copy_file(kConverterOutput, args.at(0) + ".usf", fs::copy_options::overwrite_existing);
  };
  EXPECT_FALSE(rig.ctl->ImportN42FileFrom(n42));
  ASSERT_EQ(rig.p.prompts.shown.size(), 1u);
  EXPECT_EQ(rig.p.prompts.shown[0].text, "Spectrum taken using different detector.  Cannot be loaded live.");
  EXPECT_EQ(Total(rig.ws().Slot(1).Spectrum), 0);
}

TEST(ImportSequenceTest, AFailedOrImpossibleConversionSaysSoAndLoadsNothingNotEvenAnOlderOutput) {
  struct Case {
    const char* what;
    bool startable;
    int exitCode;
  };
  for (const Case c : {Case{"converter failed", true, 1}, Case{"converter missing", false, 0}}) {
    Rig rig;
    const fs::path n42 = rig.home.Path() / "broken.n42";
    std::ofstream(n42) << "not xml";
    fs::copy_file(kConverterOutput, n42.string() + ".usf"); // left over from an earlier conversion
    rig.p.programs.startable = c.startable;
    rig.p.programs.exitCode = c.exitCode;
    const int channelsBefore = rig.ws().Slot(1).Spectrum.ChannelCount;

    EXPECT_FALSE(rig.ctl->ImportN42FileFrom(n42)) << c.what;
    ASSERT_EQ(rig.p.prompts.shown.size(), 1u) << c.what;
    EXPECT_EQ(rig.p.prompts.shown[0].text, "Unable to complete the conversion") << c.what;
    EXPECT_EQ(rig.ws().Slot(1).Spectrum.ChannelCount, channelsBefore) << c.what;
    EXPECT_EQ(Total(rig.ws().Slot(1).Spectrum), 0) << c.what;
    EXPECT_FALSE(rig.ctl->ImportRunning()) << c.what;
  }
}

TEST(ImportSequenceTest, OneConversionAtATimeAndCancelStartsNothing) {
  Rig rig;
  rig.ws().Settings.Options.OfflineMode = true;
  rig.p.prompts.files = {std::nullopt};
  EXPECT_FALSE(rig.ctl->ImportN42File());
  EXPECT_TRUE(rig.p.programs.starts.empty()) << "Cancel ends the command";

  // While the converter runs the event loop goes on: a second import from the menu or a key is refused.
  const fs::path n42 = rig.home.Path() / "a.n42";
  bool nestedRefused = false;
  bool runningSeen = false;
  rig.p.programs.onRun = [&](const std::vector<std::string>& args) {
    runningSeen = rig.ctl->ImportRunning();
    nestedRefused = !rig.ctl->ImportN42FileFrom(n42);
    fs::copy_file(kConverterOutput, args.at(0) + ".usf", fs::copy_options::overwrite_existing);
  };
  EXPECT_TRUE(rig.ctl->ImportN42FileFrom(n42));
  EXPECT_TRUE(runningSeen);
  EXPECT_TRUE(nestedRefused);
  EXPECT_EQ(rig.p.programs.starts.size(), 1u) << "the nested import started no second converter";
}

} // namespace
} // namespace zelk::workstation
