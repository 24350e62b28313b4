// Backgrounds, the static curve and the exports of the main spectrum, run as the File and Utility menus
// run them: the file dialog answered, the file read, checked, committed or refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "controller_rig.h"
#include "files/atomic_file.h"
#include "files/grid_file.h"
#include "platform/data_root.h"
#include "workstation/file_association.h"

namespace zelk::workstation {
namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;

// Slot 1 with counts: `value` at every channel, `peak` more at channel 10; real time 100 s.
void FillSlot1(Rig& rig, double value, double peak = 0) {
  auto& spectrum = rig.ws().Slot(1).Spectrum;
  for (int c = 1; c < spectrum.ChannelCount; ++c)
    spectrum.Counts[static_cast<std::size_t>(c)] = value;
  spectrum.Counts[10] += peak;
  spectrum.RealTimeSec = 100;
}

// A spectrum file of slot 1's detector as the workstation writes it, with its counting time (line 15) and
// channel counts changed; `edit` changes anything else.
fs::path WriteSpectrumFile(Rig& rig, const std::string& name, const std::string& countingTime,
                           const std::map<int, std::string>& counts,
                           const std::function<void(files::TextTable&)>& edit = {}) {
  files::TextTable table = usf::BuildSpectrumTable(rig.ws(), 1, {});
  table.SetCell(2, 15, countingTime);
  for (const auto& [channel, text] : counts)
    table.SetCell(0, channel, text);
  if (edit)
    edit(table);
  const fs::path path = rig.home.Path() / name;
  EXPECT_TRUE(files::WriteGridFile(path, table).Ok);
  return path;
}

// A good background is loaded, checked for rates, indicator and display, then three bad files are
// each refused whole while the good one stays, and finally everything is cleared.
TEST(BackgroundSequenceTest, ALoadedBackgroundGivesRatesAndTheSubtractedDisplayAndABadFileKeepsTheOldOne) {
  Rig rig;
  FillSlot1(rig, 0);
  // Slot 1 is all zero, so the background file carries only the 600 counts at channel 10 over a
  // counting time of 300 s, which is 2 cps.
  const fs::path good = WriteSpectrumFile(rig, "bkgd.usf", "300", {{10, "600"}});
  // Each entry queued in prompts.files is the path the next file dialog answers with.
  rig.p.prompts.files = {good.string()};
  ASSERT_TRUE(rig.ctl->LoadBackground(1)) << ::testing::PrintToString(rig.p.prompts.Texts());
  EXPECT_EQ(rig.p.prompts.fileRequests.back().Title, "Load Spectrum as Background");
  // The rate is the file's count divided by its counting time: 600 / 300 = 2.
  EXPECT_DOUBLE_EQ(rig.ctl->SlotBackground(1).Rates[10], 2.0); // 600 counts in 300 s
  EXPECT_EQ(rig.view.state.BackgroundIndicator, "Bkgd Subtracted");
  EXPECT_TRUE(rig.view.state.BackgroundLoaded);
  EXPECT_EQ(rig.ctl->BackgroundFileName(), good.string());
  // The analyses subtract the same background.
  ASSERT_TRUE(rig.ctl->BackgroundSpectrum().has_value());
  EXPECT_DOUBLE_EQ(rig.ctl->BackgroundSpectrum()->Counts[10], 600);
  // The display: 500 counts in 100 s less 100 s x 2 cps.
  rig.ws().Slot(1).Spectrum.Counts[10] = 500;
  // The rate is scaled by the live spectrum's real time of 100 s: 500 - 2 x 100 = 300.
  EXPECT_DOUBLE_EQ(rig.ctl->DisplayedSpectrum(1, rig.ws().Slot(1).Spectrum).Counts[10], 300);
  // Turning subtraction off keeps the background loaded; only the indicator text and the displayed
  // counts change.
  rig.ctl->SetShowBackgroundSubtracted(false);
  EXPECT_EQ(rig.view.state.BackgroundIndicator, "Bkgd Loaded");
  EXPECT_DOUBLE_EQ(rig.ctl->DisplayedSpectrum(1, rig.ws().Slot(1).Spectrum).Counts[10], 500);

  // Files that would give no usable rates, and another detector's: refused, the old background stays.
  const struct {
    std::string name, countingTime, count10;
    std::function<void(files::TextTable&)> edit;
    std::string message;
  } bad[] = {
      {"tb0.usf", "0", "600", {}, analysis::kBackgroundCountingTimeMessage},
      {"nan.usf", "300", "6x0", {}, "'6x0' is not a valid floating point value"},
      {"other.usf", "300", "600", [](files::TextTable& t) { t.SetCell(2, 1, "another detector"); },
       analysis::kBackgroundDifferentDetectorMessage},
  };
  for (const auto& b : bad) {
    // The shown prompts are emptied so that Texts() holds this attempt's message alone.
    rig.p.prompts.shown.clear();
    rig.p.prompts.files = {WriteSpectrumFile(rig, b.name, b.countingTime, {{10, b.count10}}, b.edit).string()};
    EXPECT_FALSE(rig.ctl->LoadBackground(1)) << b.name;
    EXPECT_EQ(rig.p.prompts.Texts(), std::vector<std::string>{b.message}) << b.name;
    // After every refusal the rate and the file name are still those of the good file.
    EXPECT_DOUBLE_EQ(rig.ctl->SlotBackground(1).Rates[10], 2.0) << b.name;
    EXPECT_EQ(rig.ctl->BackgroundFileName(), good.string()) << b.name;
  }

  // Clearing drops the rates, the analysis spectrum and both indicator fields, and the display
  // goes back to the raw 500.
  rig.ctl->ClearBackgrounds();
  EXPECT_FALSE(rig.ctl->AnyBackgroundLoaded());
  EXPECT_FALSE(rig.ctl->BackgroundSpectrum().has_value());
  EXPECT_TRUE(rig.view.state.BackgroundIndicator.empty());
  EXPECT_FALSE(rig.view.state.BackgroundLoaded);
  EXPECT_DOUBLE_EQ(rig.ctl->DisplayedSpectrum(1, rig.ws().Slot(1).Spectrum).Counts[10], 500);
}

TEST(BackgroundSequenceTest, SmoothBkgdSpreadsTheSubtractedRateOverItsWindow) {
  Rig rig;
  FillSlot1(rig, 0);
  // Channel 100 is forced to zero so that every displayed value is background alone; a negative
  // number shows what was subtracted.
  rig.ws().Slot(1).Spectrum.Counts[100] = 0;
  // The file holds 9600 counts at channel 100 over 300 s, which is 32 cps in one channel.
  rig.p.prompts.files = {WriteSpectrumFile(rig, "bkgd.usf", "300", {{100, "9600"}}).string()}; // 32 cps
  ASSERT_TRUE(rig.ctl->LoadBackground(1));
  rig.ctl->SetSmoothBackground(true);
  // Smoothing spreads the 32 cps over channels 85..116, 32 channels in all. That is 1 cps each,
  // and 1 x 100 s = 100 subtracted per channel.
  const auto shown = rig.ctl->DisplayedSpectrum(1, rig.ws().Slot(1).Spectrum);
  // 32 cps over 32 channels: 1 cps (100 counts in 100 s subtracted) over 85..116, nothing outside.
  for (int c = 80; c < 122; ++c)
    EXPECT_DOUBLE_EQ(shown.Counts[static_cast<std::size_t>(c)], c >= 85 && c <= 116 ? -100 : 0) << c;
  // The smoothing choice is also written to the workstation settings, not only kept by the
  // controller.
  EXPECT_TRUE(rig.ws().Settings.Values.SmoothBkgd);
}

TEST(BackgroundSequenceTest, SaveAndLoadAsBackgroundWritesTheSpectrumAndLoadsTheFileItWrote) {
  Rig rig;
  // Channel 10 ends at 3 + 297 = 300, and every other channel from 1 upward holds 3.
  FillSlot1(rig, 3, 297);
  // The real time of 150 s replaces FillSlot1's 100 s, so the rate checked below is 300 / 150 = 2
  // cps.
  rig.ws().Slot(1).Spectrum.RealTimeSec = 150;
  rig.ws().SpectrumNotSaved = true;
  // The file goes under the Spectra folder, so the background name must be the path that was
  // written.
  const fs::path path = rig.home.Path() / "Spectra" / "saved.usf";
  rig.p.prompts.files = {path.string()};
  ASSERT_TRUE(rig.ctl->SaveSpectrumAndLoadAsBackground()) << ::testing::PrintToString(rig.p.prompts.Texts());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(rig.ws().SpectrumNotSaved);
  EXPECT_EQ(rig.ctl->BackgroundFileName(), path.string());
  // The rate is the saved count over the saved time: 300 / 150.
  EXPECT_DOUBLE_EQ(rig.ctl->SlotBackground(1).Rates[10], 300.0 / 150.0);
  // With the spectrum as its own background nothing is left on the display.
  EXPECT_DOUBLE_EQ(rig.ctl->DisplayedSpectrum(1, rig.ws().Slot(1).Spectrum).Counts[10], 0);
}

TEST(BackgroundSequenceTest, TheStaticCurveTakesTheLengthOfEachFileAndABadFileChangesNothing) {
  Rig rig;
  FillSlot1(rig, 7);
  auto& spectrum = rig.ws().Slot(1).Spectrum;
  // With the count set to 1024 and the counts above it zeroed, the first file is written with 1024
  // channels.
  spectrum.ChannelCount = 1024;
  std::fill(spectrum.Counts.begin() + 1024, spectrum.Counts.end(), 0.0);
  const fs::path short1024 = WriteSpectrumFile(rig, "s1024.usf", "100", {{5, "55"}});
  spectrum.ChannelCount = 4096;
  // Refilling from index 1 leaves channel 0 at zero. That is why the 4096-channel file reads 0 at
  // channel 0 and 9 elsewhere.
  std::fill(spectrum.Counts.begin() + 1, spectrum.Counts.end(), 9.0);
  const fs::path long4096 = WriteSpectrumFile(rig, "s4096.usf", "100", {{5, "66"}});
  // The broken file keeps 4096 channels but has unreadable text at channel 500, so it can only
  // fail at parsing.
  const fs::path broken = WriteSpectrumFile(rig, "bad.usf", "100", {{500, "x"}});

  rig.p.prompts.files = {short1024.string()};
  ASSERT_TRUE(rig.ctl->LoadStatic());
  EXPECT_EQ(rig.p.prompts.fileRequests.back().Title, "Load Spectrum to Static");
  EXPECT_EQ(rig.ctl->StaticSpectrum().Length, 1024);
  EXPECT_DOUBLE_EQ(rig.ctl->StaticSpectrum().Counts[5], 55);
  EXPECT_TRUE(rig.view.state.StaticShown);
  rig.p.prompts.files = {long4096.string()};
  ASSERT_TRUE(rig.ctl->LoadStatic());
  EXPECT_EQ(rig.ctl->StaticSpectrum().Length, 4096);
  // Channel 0 reads 0 because every fill in this test starts at channel 1.
  EXPECT_DOUBLE_EQ(rig.ctl->StaticSpectrum().Counts[0], 0);
  EXPECT_DOUBLE_EQ(rig.ctl->StaticSpectrum().Counts[4000], 9);
  rig.p.prompts.files = {broken.string()};
  // The refusal leaves the earlier static curve, with 4096 channels and 66 at channel 5, exactly
  // as it was.
  EXPECT_FALSE(rig.ctl->LoadStatic());
  EXPECT_EQ(rig.p.prompts.Texts().back(), "'x' is not a valid floating point value");
  EXPECT_EQ(rig.ctl->StaticSpectrum().Length, 4096);
  EXPECT_DOUBLE_EQ(rig.ctl->StaticSpectrum().Counts[5], 66);

  // The current spectrum as the static curve: its own length.
  spectrum.ChannelCount = 512;
  // The length comes from the spectrum's ChannelCount (512), not from the size of its Counts
  // array.
  rig.ctl->SaveCurrentToStatic();
  EXPECT_EQ(rig.ctl->StaticSpectrum().Length, 512);
  EXPECT_DOUBLE_EQ(rig.ctl->StaticSpectrum().Counts[511], 9);
  // Channel 512 is past the new length, so it reads 0 even though the live counts there still hold
  // 9.
  EXPECT_DOUBLE_EQ(rig.ctl->StaticSpectrum().Counts[512], 0);
}

TEST(BackgroundSequenceTest, ExportsWriteTheirFilesRefuseAnEmptySpectrumAndLeaveItUnsaved) {
  Rig rig;
  // Nothing counted: every export says so and writes nothing.
  rig.p.prompts.files = {(rig.home.Path() / "never.xls").string()};
  EXPECT_FALSE(rig.ctl->SaveAs512Xls());
  EXPECT_FALSE(rig.ctl->ViewAsSpreadsheet(false));
  EXPECT_EQ(rig.p.prompts.Texts(), (std::vector<std::string>{"Cannot save spectrum unless it contains data!",
                                                             "Cannot save spectrum unless it contains data!"}));
  EXPECT_TRUE(rig.p.prompts.fileRequests.empty());

  // Every channel from 1 upward now holds 1, so both exports have data.
  FillSlot1(rig, 1);
  rig.ws().SpectrumNotSaved = true;
  const std::string fileBefore = rig.ctl->SpectrumFiles().CurrentFile;
  const fs::path xls = rig.home.Path() / "sum.xls";
  rig.p.prompts.files = {xls.string()};
  ASSERT_TRUE(rig.ctl->SaveAs512Xls());
  EXPECT_EQ(rig.p.prompts.fileRequests.back().Title, "Save as 512 channels");
  auto bytes = files::ReadWholeFile(xls);
  ASSERT_TRUE(bytes.Ok());
  EXPECT_EQ(bytes.Value().substr(0, 4), std::string("\xD0\xCF\x11\xE0", 4)); // a workbook, not text
  EXPECT_TRUE(rig.ws().SpectrumNotSaved);                                  // a summed export is not the spectrum
  // The export does not change the current spectrum file name either.
  EXPECT_EQ(rig.ctl->SpectrumFiles().CurrentFile, fileBefore);

  // The spreadsheet view named ".xls" is still comma-separated text, and it is opened.
  const fs::path view = rig.home.Path() / "view.xls";
  rig.p.prompts.files = {view.string()};
  ASSERT_TRUE(rig.ctl->ViewAsSpreadsheet(true));
  EXPECT_EQ(rig.p.prompts.fileRequests.back().Title, "Save Spectrum");
  bytes = files::ReadWholeFile(view);
  ASSERT_TRUE(bytes.Ok());
  // Channel 0 gives "0.0" here, since no channel starts at a nonzero keV in this rig.
  EXPECT_EQ(bytes.Value().substr(0, 3), "0.0"); // keV of channel 0, then its count
  EXPECT_NE(bytes.Value().find(','), std::string::npos);
  EXPECT_EQ(rig.view.desktopOpened, std::vector<fs::path>{view});

  // The clipboard: one line per channel, LF alone.
  rig.ws().Slot(1).Spectrum.ChannelCount = 512;
  rig.ctl->CopySpectrumColumn();
  ASSERT_EQ(rig.view.clipboard.size(), 1u);
  const std::string& text = rig.view.clipboard[0];
  // There are 512 LF characters, so each line ends with one, the last included.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 512);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Channel 0 holds 0 and channel 1 holds 1 from FillSlot1, and each is written as a whole number.
  EXPECT_EQ(text.substr(0, 4), "0\n1\n");
}

TEST(BackgroundSequenceTest, AssociationWritesTheTypeTheEntryAndTheDefaultAndUnassociationRemovesOnlyThem) {
  Rig rig;
  const fs::path data = rig.home.Path() / "xdg-data", config = rig.home.Path() / "xdg-config";
  fs::create_directories(config);
  // A default for another type is written first, so the test can check that association and
  // unassociation leave it untouched.
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\ntext/plain=editor.desktop\n";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // Both locations come from XDG_DATA_HOME and XDG_CONFIG_HOME, so nothing outside the temp folder
  // is written.
  ASSERT_TRUE(rig.ctl->AssociateUsfFiles(true));
  const auto desktop = files::ReadWholeFile(data / "applications" / kUsfDesktopEntry);
  ASSERT_TRUE(desktop.Ok());
  EXPECT_NE(desktop.Value().find("MimeType=application/x-zelk-usf;"), std::string::npos);
  EXPECT_NE(desktop.Value().find("Exec=\"" + (platform::ProgramDirectory() / "ZELK_II").string() + "\" %f"),
            std::string::npos);
  const auto mime = files::ReadWholeFile(data / "mime" / "packages" / "zelk-ii-usf.xml");
  ASSERT_TRUE(mime.Ok());
  EXPECT_NE(mime.Value().find("<glob pattern=\"*.usf\"/>"), std::string::npos);
  EXPECT_NE(mime.Value().find("Universal Spectrum File (usf) Type"), std::string::npos);
  auto apps = files::ReadWholeFile(config / "mimeapps.list");
  // The new default appears ahead of the existing text/plain line inside the same section, and the
  // existing line survives byte for byte.
  EXPECT_EQ(apps.Value(),
            "[Default Applications]\napplication/x-zelk-usf=zelk-ii-usf.desktop\ntext/plain=editor.desktop\n");
  // The program runner is a fake: the mime database update is recorded as a start, not run.
  ASSERT_GE(rig.p.programs.starts.size(), 1u);
  EXPECT_EQ(rig.p.programs.starts[0].program, "update-mime-database");

  ASSERT_TRUE(rig.ctl->AssociateUsfFiles(false));
  EXPECT_FALSE(fs::exists(data / "applications" / kUsfDesktopEntry));
  EXPECT_FALSE(fs::exists(data / "mime" / "packages" / "zelk-ii-usf.xml"));
  apps = files::ReadWholeFile(config / "mimeapps.list");
  // Unassociating removes only the entry it added, so the file returns to its original text.
  EXPECT_EQ(apps.Value(), "[Default Applications]\ntext/plain=editor.desktop\n");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
}

// Each case gives a program path and the Exec value expected for it.
TEST(BackgroundSequenceTest, TheDesktopCommandKeepsAnyProgramPathOneArgument) {
  const struct {
    std::string path, exec;
  } cases[] = {
      {"/opt/zelk/ZELK_II", R"("/opt/zelk/ZELK_II" %f)"},
      {"/home/a b/ZELK_II", R"("/home/a b/ZELK_II" %f)"},
      {"/x/$HOME`id`\"q\\/ZELK_II", R"("/x/\\$HOME\\`id\\`\\"q\\\\/ZELK_II" %f)"},
  };
  // The path is always enclosed in double quotes, so spaces need no escape. Inside the quotes,
  // each of $ ` " and backslash gets a backslash, and then every backslash is doubled. So $
  // becomes \\$ and one backslash becomes four.
  for (const auto& c : cases)
    EXPECT_EQ(DesktopExecLine(c.path), c.exec) << c.path;
}

} // namespace
} // namespace zelk::workstation
