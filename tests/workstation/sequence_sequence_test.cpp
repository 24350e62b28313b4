// "Multiple Sequential Spectra" through the workstation, the fake analyser counting 12 events at channel 100
// in the first second of each acquisition: the series counts, saves and starts the next spectrum on its own,
// waits out its gap, and ends, stops or fails as the window's buttons and the files make it.
#include <gtest/gtest.h>

#include <fstream>

#include "controller_rig.h"
#include "files/atomic_file.h"

namespace zelk::workstation {
namespace {

namespace fs = std::filesystem;
using acquisition::TSequenceSave;
using acquisition::TSequenceSettings;

// A default workstation rig that also records, while a series runs, each new run-panel message and
// each value the time field shows during a gap.
struct SequenceRig {
  Rig rig;
  TWorkstationController& ctl = *rig.ctl;
  std::vector<std::string> messages; // the run panel's messages, as they change
  std::vector<int> gapTimes;         // the time field while it counts a gap

  // Only the count and the seconds are set; every other series setting keeps its default, so the
  // first test saves spectra named "Saved 1.usf" and onwards.
  TSequenceSettings Settings(int count, int seconds) {
    TSequenceSettings s;
    s.Count = count;
    s.Seconds = seconds;
    return s;
  }
  // Polled after every second and every posted step, so a message or gap time is kept only when it
  // differs from the last one kept; repeated polls of an unchanged panel add nothing.
  void Note() {
    const auto& v = ctl.Sequence();
    if (messages.empty() || messages.back() != v.Message)
      messages.push_back(v.Message);
    if (v.TimeLabel == acquisition::kSequenceGapLabel && (gapTimes.empty() || gapTimes.back() != v.TimeLeft))
      gapTimes.push_back(v.TimeLeft);
  }
  // Runs the series second by second until it stops running (at most `limit` seconds).
  void RunSeries(int limit = 100) {
    // Seconds into the current acquisition: the 12 events arrive only in its first second, and the
    // count resets when the timer stops, so each acquisition of the series gets exactly its own 12
    // events.
    int second = 0;
    for (int i = 0; i < limit && ctl.Sequence().Running; ++i) {
      // During a gap the timer is off, so an iteration only drains the posted work below.
      if (ctl.Acquisition().TimerRunning) {
        if (second++ == 0)
          rig.Analyser(1).Stream(Events(12, 100));
        rig.Second();
        if (!ctl.Acquisition().TimerRunning)
          second = 0;
      }
      Note();
      while (rig.p.queue.Pending() > 0) { // the step, then the gap second by second
        // One posted item at a time, so Note sees each message and each gap second rather than
        // only the last.
        rig.p.queue.RunPosted(1);
        Note();
      }
    }
  }
  // A ".rtf" name is looked for in the reports folder and any other in the spectra folder; an
  // unreadable or missing file gives an empty string, which the tests treat as absent.
  std::string File(const std::string& name) {
    const auto text = files::ReadWholeFile(name.ends_with(".rtf") ? rig.ws().Paths.Reports / name
                                                                  : rig.ws().Paths.Spectra / name);
    return text ? text.Value() : std::string();
  }
};

TEST(SequenceSequenceTest, ThreeSpectraAreCountedSavedAndFinished) {
  SequenceRig r;
  ASSERT_TRUE(r.ctl.ShowSequenceWindow());
  ASSERT_TRUE(r.ctl.LockSequence(r.Settings(3, 5)));
  EXPECT_EQ(r.ctl.Sequence().Message, "Click \"Go\" button to begin 3 acquisitons of 5 seconds each.");
  r.ctl.GoSequence();
  // Go puts the series' 5 seconds into the acquisition presets and checks the time preset, so each
  // acquisition ends by itself.
  EXPECT_EQ(r.ctl.Acquisition().Presets.TimeSec, 5);
  EXPECT_TRUE(r.ctl.Acquisition().Presets.TimeChecked);
  r.Note();
  r.RunSeries();
  EXPECT_EQ(r.ctl.Sequence().Message, "Finished.  3 acquisitions completed.  ");
  EXPECT_TRUE(r.ctl.Sequence().CloseVisible);
  for (int k = 1; k <= 3; ++k) {
    const std::string file = r.File("Saved " + std::to_string(k) + ".usf");
    ASSERT_FALSE(file.empty()) << "Saved " << k << ".usf";
    // Spectrum k holds 12 counts at channel 100; a 24 would mean the previous spectrum's counts
    // were kept.
    EXPECT_NE(file.find("\n12.00,"), std::string::npos) << "counts with two decimals, each spectrum its own 12";
    EXPECT_EQ(file.find("\n24.00,"), std::string::npos) << "each spectrum starts clear";
  }
  // Three spectra and no more: the count of 3 ends the series.
  EXPECT_FALSE(fs::exists(r.rig.ws().Paths.Spectra / "Saved 4.usf"));
  EXPECT_NE(std::find(r.messages.begin(), r.messages.end(), "Performing acquistion #2 of 3"), r.messages.end());
  EXPECT_FALSE(r.rig.ws().SpectrumNotSaved);
}

TEST(SequenceSequenceTest, LettersBothFilesAGapCountedDownAndStopDuringTheGapStartsNothing) {
  SequenceRig r;
  ASSERT_TRUE(r.ctl.ShowSequenceWindow());
  auto s = r.Settings(2, 3);
  s.UseLetters = true;
  s.UseGap = true;
  s.GapSeconds = 5;
  s.SaveWhat = TSequenceSave::Both;
  s.BaseName = "Air";
  ASSERT_TRUE(r.ctl.LockSequence(s));
  r.ctl.GoSequence();
  r.RunSeries();
  EXPECT_FALSE(r.File("Air A.rtf").empty());
  EXPECT_FALSE(r.File("Air A.usf").empty());
  EXPECT_FALSE(r.File("Air B.usf").empty());
  // Two spectra of a 5-second gap each: a gap follows the last spectrum as well as the first.
  EXPECT_EQ(r.gapTimes, (std::vector<int>{5, 4, 3, 2, 1, 5, 4, 3, 2, 1})) << "a gap after each spectrum";

  // Stop! while the gap counts: the next acquisition never starts.
  ASSERT_TRUE(r.ctl.LockSequence(s));
  r.ctl.GoSequence();
  // A 3-second preset, so the third Second() ends the first acquisition and posts the step.
  for (int i = 0; i < 3; ++i) {
    r.rig.Analyser(1).Stream(Events(12, 100));
    r.rig.Second();
  }
  r.rig.p.queue.RunPosted(1); // the step: files saved, the gap starts
  ASSERT_EQ(r.ctl.Sequence().TimeLabel, acquisition::kSequenceGapLabel);
  // Clears what was recorded as sent to analyser 1, so the check below sees only what follows
  // Stop!.
  r.rig.ForgetWire(1);
  r.ctl.StopSequenceRun();
  r.rig.p.queue.RunPosted();
  EXPECT_EQ(r.rig.Wire(1).find('G'), std::string::npos) << "nothing may start after Stop!";
  EXPECT_FALSE(r.ctl.Acquisition().TimerRunning);
}

TEST(SequenceSequenceTest, NoSpectraFinishesAtOnceAndAFailedWriteEndsTheSeriesWithItsError) {
  SequenceRig r;
  ASSERT_TRUE(r.ctl.ShowSequenceWindow());
  // A count of 0 finishes inside Go without starting the timer.
  ASSERT_TRUE(r.ctl.LockSequence(r.Settings(0, 5)));
  r.ctl.GoSequence();
  EXPECT_EQ(r.ctl.Sequence().Message, "Finished.  0 acquisitions completed.  ");
  EXPECT_FALSE(r.ctl.Acquisition().TimerRunning);

  // With a folder at that path, the first save fails and must end the series.
  fs::create_directories(r.rig.ws().Paths.Spectra / "Saved 1.usf"); // a folder where the file should go
  ASSERT_TRUE(r.ctl.LockSequence(r.Settings(3, 2)));
  r.ctl.GoSequence();
  r.RunSeries();
  EXPECT_FALSE(r.ctl.Sequence().Running);
  EXPECT_TRUE(r.ctl.Sequence().CloseVisible);
  EXPECT_FALSE(fs::exists(r.rig.ws().Paths.Spectra / "Saved 2.usf")) << "the series does not go on by itself";
  ASSERT_FALSE(r.rig.p.prompts.Texts().empty());
  EXPECT_NE(r.rig.p.prompts.Texts().back().find("Saved 1.usf"), std::string::npos) << r.rig.p.prompts.Texts().back();
}

TEST(SequenceSequenceTest, AnAcquisitionEndingWhileTheWindowIsSetUpSavesNothingAndClosingWritesTheSettings) {
  SequenceRig r;
  auto presets = r.ctl.Acquisition().Presets;
  presets.TimeSec = 2;
  presets.TimeChecked = true;
  r.ctl.SetPresets(presets);
  // An acquisition started by hand before the window exists, so its end belongs to no series.
  ASSERT_TRUE(r.ctl.Start());
  ASSERT_TRUE(r.ctl.ShowSequenceWindow());
  for (int i = 0; i < 3; ++i)
    r.rig.Second();
  r.rig.p.queue.RunPosted();
  EXPECT_FALSE(r.ctl.Acquisition().TimerRunning);
  EXPECT_FALSE(fs::exists(r.rig.ws().Paths.Spectra / "Saved 1.usf")) << "not the series' acquisition";

  auto s = r.Settings(4, 10);
  s.BaseName = "Bench";
  // A base name climbing out of the spectra folder is refused and the window stays unloaded.
  EXPECT_FALSE(r.ctl.LockSequence([&] {
    auto bad = s;
    bad.BaseName = "../Bench";
    return bad;
  }()));
  EXPECT_FALSE(r.ctl.Sequence().Loaded);
  // Closing writes the settings passed in, here the good ones that were never locked, under the
  // [MSSValues] section.
  r.ctl.CloseSequenceWindow(s);
  EXPECT_FALSE(r.ctl.Sequence().Shown);
  std::ifstream ini(r.rig.ws().Paths.SettingsFile);
  const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[MSSValues]"), std::string::npos);
  EXPECT_NE(text.find("MSSFileName=Bench"), std::string::npos);
  EXPECT_NE(text.find("NumCounts=4"), std::string::npos);
}

} // namespace
} // namespace zelk::workstation
