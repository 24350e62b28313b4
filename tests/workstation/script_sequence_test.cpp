// Scripts run through the workstation as "Run Script..." and "Run Last Script" run them: the analyser counts
// (fake, one second per timer tick while the script waits), the script clears, counts to its preset, saves,
// loads an ROI set and writes its report and count record; and the ways a wait ends without its preset.
#include <gtest/gtest.h>

#include <fstream>

#include "controller_rig.h"
#include "files/atomic_file.h"
#include "roi/roi_set.h"

namespace zelk::workstation {
namespace {

namespace fs = std::filesystem;

// A four-analyser workstation with MCA #1 open, 2 keV per channel, and an ROI set "soil.roi" with ROI 1
// "Cs" over 590 .. 610 keV (channels 295 .. 305). While a script waits, each second of the fake clock brings 50 events at channel 300
// and the acquisition timer's tick.
struct ScriptRig {
  Rig rig{1, {"-Quad"}};
  TWorkstationController& ctl = *rig.ctl;
  std::function<void(int)> atSecond; // each second of counting, with the seconds counted so far
  int seconds = 0;
  long long nextTickMs = 0;

  ScriptRig() {
    analysis::TCalibrationSlots slots{};
    slots[0] = {"200", "100"};
    slots[1] = {"1000", "500"};
    ctl.OpenEnergyCalibration();
    EXPECT_TRUE(ctl.PerformEnergyCalibration(slots, false));
    ctl.EndEnergyCalibration(slots);
    roi::TRoiSet set;
    set.Rois[0].Name = "Cs";
    set.Rois[0].StartKeV = "590";
    set.Rois[0].EndKeV = "610";
    EXPECT_TRUE(roi::WriteRoiSetFile(rig.ws().Paths.CalFiles / "soil.roi", set));
    auto options = ctl.RoiAnalysisOptions();
    options.Compensated = false; // the gross counts as counted
    ctl.SetRoiAnalysisOptions(options);
    rig.p.pacer.onWait = [this] {
      if (!rig.p.acquisitionTimer.Active()) {
        nextTickMs = rig.p.clock.SteadyMs() + 1000;
        return;
      }
      while (rig.p.acquisitionTimer.Active() && rig.p.clock.SteadyMs() >= nextTickMs) {
        nextTickMs += 1000;
        rig.Analyser(1).Stream(Events(50, 300));
        rig.p.acquisitionTimer.Fire();
        ++seconds;
        if (atSecond)
          atSecond(seconds);
      }
    };
  }

  fs::path Script(const std::string& name, const std::string& text) {
    const fs::path path = rig.ws().Paths.Scripts / name;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(files::WriteFileAtomically(path, text));
    return path;
  }
  std::vector<std::string> Messages() const { return rig.p.prompts.Texts(); }
};

TEST(ScriptSequenceTest, CountsToItsPresetThenSavesLoadsAndReports) {
  ScriptRig r;
  const fs::path script = r.Script("weekly.txt", "CLEARSPECTRUM   # start clean\r\n"
                                                 "SETACQUISITIONTIME 4\r\n"
                                                 "BEGINACQUISITION\r\n"
                                                 "SPECTRUMSAVEPATH \"day1\"\r\n"
                                                 "SAVESPECTRUM\r\n"
                                                 "LOADROIFILE \"CalFiles\\soil.roi\"\r\n"
                                                 "REPORTSAVEPATH \"out/\"\r\n"
                                                 "REPORTINCLUDE_ACQUISITIONTIME\r\n"
                                                 "GENERATEROIREPORT\r\n"
                                                 "SCANBARCODES\r\n"
                                                 "GENERATERTCAREPORT\r\n");
  r.rig.p.prompts.files = {script.string()};
  r.rig.view.barCodes = std::array<std::string, 4>{"Soil 7", "", "", ""};
  r.ctl.RunScriptFromDialog();

  EXPECT_TRUE(r.Messages().empty()) << ::testing::PrintToString(r.Messages());
  EXPECT_EQ(r.rig.p.prompts.fileRequests.at(0).Title, "Choose ZELK-II Script File to run...");
  EXPECT_EQ(r.seconds, 4) << "the wait ended at the preset";
  EXPECT_FALSE(r.ctl.ScriptWaiting());
  EXPECT_FALSE(r.ctl.Acquisition().TimerRunning);
  EXPECT_EQ(core::TotalCounts(r.rig.ws().Slot(1).Spectrum), 200);

  // The spectrum file, named by the clock, in the script's folder; it is the current file, saved.
  std::vector<fs::path> saved;
  for (const auto& e : fs::directory_iterator(r.rig.ws().Paths.Root / "day1"))
    saved.push_back(e.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].extension(), ".usf");
  EXPECT_FALSE(r.rig.ws().SpectrumNotSaved);
  EXPECT_EQ(r.ctl.RoiSet().FileName, "soil.roi");
  EXPECT_TRUE(r.ctl.Display().ShowRois);

  // The report and the count record, each one file in the report folder.
  std::string report, record;
  for (const auto& e : fs::directory_iterator(r.rig.ws().Paths.Root / "out")) {
    const auto text = files::ReadWholeFile(e.path());
    ASSERT_TRUE(text);
    (e.path().filename().string().rfind("MCA1  ", 0) == 0 ? report : record) = text.Value();
  }
  EXPECT_NE(report.find("Acquisition Time: 4 seconds\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("ROI #1 Cs\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("ROI Gross counts = 200 counts = "), std::string::npos) << report;
  EXPECT_NE(record.find("\"Soil 7\","), std::string::npos) << record;
  EXPECT_NE(record.find("\"GROSS COUNT SAMPLE\",200,\"\"\r\n"), std::string::npos) << record;

  // The script is remembered: the caption names it, the settings file keeps it, and it runs again.
  EXPECT_EQ(r.ctl.LastScriptCaption(), "Run Last Script (weekly.txt)");
  std::ifstream ini(r.rig.ws().Paths.SettingsFile);
  const std::string settings((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(settings.find("LastScript=" + script.string()), std::string::npos);
  r.seconds = 0;
  r.ctl.RunLastScript();
  EXPECT_EQ(r.seconds, 4);
}

TEST(ScriptSequenceTest, AWaitThatCannotReachItsPresetEndsTheRunWithItsReason) {
  struct TCase {
    const char* Name;
    std::string Script;
    std::function<void(ScriptRig&, int)> AtSecond;
    std::string Message;
    double Counted; // what slot 1 holds at the end: the line after an ended wait does not run
  } cases[] = {
      {"stopped by hand", "SETACQUISITIONTIME 10\nBEGINACQUISITION\nCLEARSPECTRUM\n",
       [](ScriptRig& r, int s) {
         if (s == 2)
           (void)r.ctl.Stop();
       },
       "Script error on line 2. The acquisition did not reach its preset: it was stopped before its preset", 100},
      {"no preset checked", "BEGINACQUISITION\nCLEARSPECTRUM\n", {},
       "Script error on line 1. The acquisition did not reach its preset: no preset is checked, so it would "
       "never end", 0},
      {"a second run meanwhile", "SETACQUISITIONTIME 3\nBEGINACQUISITION\n",
       [](ScriptRig& r, int s) {
         if (s == 1) {
           EXPECT_FALSE(r.ctl.RunScript(r.rig.ws().Paths.Scripts / "s.txt")) << "one run at a time";
         }
       },
       "", 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptRig r;
    auto presets = r.ctl.Acquisition().Presets;
    presets.TimeChecked = presets.CountsChecked = false;
    r.ctl.SetPresets(presets);
    r.atSecond = [&](int s) {
      if (c.AtSecond) {
        c.AtSecond(r, s);
      }
    };
    const fs::path script = r.Script("s.txt", c.Script);
    const bool finished = r.ctl.RunScript(script);
    EXPECT_EQ(finished, c.Message.empty());
    EXPECT_EQ(r.Messages(), c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message});
    EXPECT_FALSE(r.ctl.ScriptRunning());
    EXPECT_EQ(core::TotalCounts(r.rig.ws().Slot(1).Spectrum), c.Counted);
  }
}

} // namespace
} // namespace zelk::workstation
