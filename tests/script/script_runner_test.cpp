// Scripts run against a fake workstation: which calls and messages each line gives, the files its reports
// and count records write, and how faults end a run or let it go on.
#include "script/script_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/edition.h"
#include "files/atomic_file.h"
#include "files/number_format.h"

namespace zelk::script {
namespace {

namespace fs = std::filesystem;

// 1024 channels of 10 counts, 110 in 100 .. 104, t = 120 s: ROI 1 "Cs" over 100 .. 104 has G = 550 and, with
// "Strip Compton" on, 255 dpm ± 11.726.
struct TRoiFixture {
  // The ROI set the fake host hands to every analysed slot.
  roi::TRoiSet Set;
  std::vector<double> Counts = std::vector<double>(1024, 10.0);
  // An all-zero smoothed net spectrum, passed to the analysis as SmoothedNet.
  std::vector<double> Smoothed = std::vector<double>(1024, 0.0);
  files::TextTable Efficiencies;
  // Activity results, filled by AnalyseRois in the constructor and again wherever a test reruns
  // the analysis.
  roi::TRoiActivityTable Table = roi::EmptyActivityTable();

  // The analysis runs once here, after the ROI is placed, so a host built from the fixture already
  // has results to report; a test that adds ROIs must run it again.
  TRoiFixture() {
    for (int i = 100; i <= 104; ++i)
      Counts[static_cast<size_t>(i)] = 110;
    Place(1, 100, 104, "Cs");
    roi::TRoiAnalysisInput in;
    in.Set = &Set;
    in.Counts = Counts;
    in.SmoothedNet = Smoothed;
    in.RealTimeSec = 120;
    in.Efficiencies = &Efficiencies;
    in.Options = {true, false, false, false};
    // A failed analysis shows up as a failure of whichever test builds the fixture.
    EXPECT_EQ(roi::AnalyseRois(in, Table).Outcome, roi::TRoiAnalysisOutcome::Analysed);
  }
  // n is the 1-based ROI number. The keV edges use 3 keV per channel, so channels 100 and 104
  // become the 300 and 312 keV seen in the reports.
  void Place(int n, int start, int end, std::string name) {
    auto& r = Set.Rois[static_cast<size_t>(n - 1)];
    r.Name = std::move(name);
    r.StartChannel = std::to_string(start);
    r.EndChannel = std::to_string(end);
    r.StartKeV = files::FormatGeneral(start * 3.0, 4);
    r.EndKeV = files::FormatGeneral(end * 3.0, 4);
  }
};

// Acts as the workstation for the runner. Each action is logged as a short string in Calls,
// dialogs are answered from queued values, and AnalyseSlot returns a fixed header with pointers to
// the fixture's ROI data, so tests can compare calls and written files exactly.
class TFakeHost final : public TScriptHost {
public:
  explicit TFakeHost(fs::path root) : root_(std::move(root)) {}

  std::vector<std::string> Calls;    // every call, in order
  std::vector<std::string> Messages; // the script errors shown
  std::vector<std::optional<std::string>> DataAnswers; // the "Enter Data" answers, in order; nothing: Cancel
  // Codes for the four slots; nullopt means the scan was cancelled, which ends the script.
  std::optional<std::array<std::string, 4>> BarCodes = std::array<std::string, 4>{"A1", "", "", ""};
  // Which of the four slots are open; data dialogs and count records are made once per open slot.
  std::array<bool, 4> Open{true, false, false, false};
  // Returned by BeginAcquisitionAndWait; a failure's text ends up at the end of the script error.
  Status WaitResult = Status::Success();
  Status LoadResult = Status::Success();
  // A fixed local time, so the stamps in file names and report lines are known in advance.
  TLocalTime Clock{2024, 3, 5, 14, 7, 3};
  TRoiFixture Rois;
  // Per-slot aliases, shown after the slot title and in file names and records.
  std::array<std::string, 4> Aliases{};
  int Preset = 60;
  std::string Quantity = "1";
  int QuantityUnit = 0;

  void ShowScriptError(const std::string& message) override { Messages.push_back(message); }
  void SelectAllAnalysers() override { Calls.push_back("all"); }
  void ClearSpectrum() override { Calls.push_back("clear"); }
  void StopAcquisition() override { Calls.push_back("stop"); }
  Status BeginAcquisitionAndWait() override {
    Calls.push_back("begin");
    return WaitResult;
  }
  void MessageWait(const std::string& text) override { Calls.push_back("message " + text); }
  Status LoadRoiFile(const fs::path& path) override {
    // Logged relative to the data root in generic form, so expectations do not depend on the
    // temporary folder; the script's backslash path shows here with a forward slash.
    Calls.push_back("load " + path.lexically_relative(root_).generic_string());
    return LoadResult;
  }
  Status SetRealTimePreset(long long seconds) override {
    Calls.push_back("preset " + std::to_string(seconds));
    Preset = static_cast<int>(seconds);
    return Status::Success();
  }
  Status SaveSpectrum(const fs::path& path) override {
    Calls.push_back("save " + path.lexically_relative(root_).generic_string());
    // Writes a real file, so a missing folder makes the save fail and the runner reports it.
    return files::WriteFileAtomically(path, "usf");
  }
  std::optional<std::string> EnterData(const std::string& caption, const std::string& label,
                                       const std::string& proposed) override {
    Calls.push_back("enter " + caption + " | " + label + " | " + proposed);
    // With no queued answer the dialog accepts its proposed text, as if OK were pressed.
    if (DataAnswers.empty())
      return proposed;
    auto answer = DataAnswers.front();
    // Each answer is used once, first in first out; a queued nullopt acts as Cancel.
    DataAnswers.erase(DataAnswers.begin());
    return answer;
  }
  // The open-slot mask is ignored; every scan returns BarCodes as currently set.
  std::optional<std::array<std::string, 4>> ScanBarCodes(const std::array<bool, 4>&) override {
    Calls.push_back("scan");
    return BarCodes;
  }
  Status SetSampleQuantity(const std::string& text) override {
    Calls.push_back("quantity " + text);
    Quantity = text;
    return Status::Success();
  }
  // Only stored, not logged, so it never shows in Calls.
  void SetSampleQuantityUnit(int index) override { QuantityUnit = index; }
  std::array<bool, 4> OpenSlots() const override { return Open; }
  std::string SlotTitle(int slot) const override {
    // Slots are 1-based, so slot − 1 indexes Aliases; an empty alias gives just "MCA n".
    return "MCA " + std::to_string(slot) + (Aliases[static_cast<size_t>(slot - 1)].empty() ? "" : ": " + Aliases[static_cast<size_t>(slot - 1)]);
  }
  void PrepareNetSpectra() override { Calls.push_back("net"); }
  // Every slot gets the same header and shares the fixture's ROI set, results and efficiencies, so
  // two slots write identical record lines. A coarse gain of 15 × a fine gain of 0.5 gives the
  // report's overall gain of 7.500.
  Result<TScriptSlotRecords> AnalyseSlot(int slot) override {
    Calls.push_back("analyse " + std::to_string(slot));
    TScriptSlotRecords r;
    r.Slot = slot;
    r.Alias = Aliases[static_cast<size_t>(slot - 1)];
    r.Header.Edition = *core::EditionFromTitle("ZELK-II MCA");
    // Slot 1 gives serial 200001, as seen in the report.
    r.Header.AnalyserSerial = "20000" + std::to_string(slot);
    r.Header.DetectorSerial = "D17";
    r.Header.DetectorName = "NaI";
    r.Header.DetectorDescription = "3x3";
    r.Header.CableLength = "2";
    r.Header.CableLengthUnits = "m";
    r.Header.DetectorHighVoltage = "800";
    r.Header.DetectorThreshold = "20";
    r.Header.CoarseGain = "15";
    r.Header.FineGain = 0.5;
    r.Header.SpectrumFileName = "soil.usf";
    r.Header.BackgroundFileName = "bkg.usf";
    r.ElapsedText = "120";
    r.ElapsedSec = 120;
    r.Set = &Rois.Set;
    r.Activities = &Rois.Table;
    r.Efficiencies = &Rois.Efficiencies;
    return r;
  }
  TLocalTime Now() const override { return Clock; }
  fs::path DataRoot() const override { return root_; }

private:
  fs::path root_;
};

class ScriptRunnerTest : public ::testing::Test {
protected:
  // Leftovers from an earlier run with the same pid are cleared. Reports and Spectra are created
  // because count records and default spectrum saves go there.
  ScriptRunnerTest() : root(fs::temp_directory_path() / ("zelk_script_" + std::to_string(::getpid()))), host(root) {
    fs::remove_all(root);
    fs::create_directories(root / "Reports");
    fs::create_directories(root / "Spectra");
  }
  ~ScriptRunnerTest() override { fs::remove_all(root); }

  TScriptRunResult Run(const std::vector<std::string>& lines) { return RunScriptLines(lines, host); }
  // Skips the first logged call so expectations list only what follows it; an empty log stays
  // empty.
  std::vector<std::string> CallsAfterSelect() const {
    return {host.Calls.begin() + (host.Calls.empty() ? 0 : 1), host.Calls.end()};
  }
  static std::string Read(const fs::path& path) {
    const auto text = files::ReadWholeFile(path);
    // A missing file yields a marker with its path, so a failed comparison shows which file was
    // absent.
    return text ? text.Value() : "<missing " + path.string() + ">";
  }

  fs::path root;
  TFakeHost host;
};

// Covers what ReadScriptLine finds. Text after # and lower-case words are not keywords, and
// keywords come out in the runner's table order rather than line order. Nothing inside the quoted
// argument counts, and the argument runs to its last quote so inner quotes stay. An unclosed quote
// gives no argument and still hides what follows it.
TEST(ScriptLineTest, KeywordsAreFoundOutsideTheArgumentInTableOrder) {
  struct TCase {
    const char* Line;
    std::vector<TKeyword> Keywords;
    std::optional<std::string> Argument;
  } cases[] = {
      {"CLEARSPECTRUM # then SAVESPECTRUM", {TKeyword::ClearSpectrum}, std::nullopt},
      {"# CLEARSPECTRUM", {}, std::nullopt},
      {"clearspectrum", {}, std::nullopt},
      {"BEGINACQUISITION CLEARSPECTRUM", {TKeyword::ClearSpectrum, TKeyword::BeginAcquisition}, std::nullopt},
      {"MESSAGEWAIT \"Press OK, then SAVESPECTRUM\"", {TKeyword::MessageWait}, "Press OK, then SAVESPECTRUM"},
      {"MESSAGEWAIT \"Put \"A\" in\"", {TKeyword::MessageWait}, "Put \"A\" in"},
      {"MESSAGEWAIT \"never closed SAVESPECTRUM", {TKeyword::MessageWait}, std::nullopt},
      {"SPECTRUMSAVEPATH \"x\" SAVESPECTRUM", {TKeyword::SpectrumSavePath, TKeyword::SaveSpectrum}, "x"},
      {"GENERATERTCAREPORT GENERATEROIREPORT", {TKeyword::GenerateRoiReport, TKeyword::GenerateCountRecord},
       std::nullopt},
  };
  for (const auto& c : cases) {
    const TScriptLine line = ReadScriptLine(c.Line);
    EXPECT_EQ(line.Keywords, c.Keywords) << c.Line;
    EXPECT_EQ(line.Argument, c.Argument) << c.Line;
  }
  // CR LF, a lone CR and a lone LF each end a line, and an empty line between two breaks is kept.
  EXPECT_EQ(SplitScriptLines("A\r\nB\rC\n\nD"), (std::vector<std::string>{"A", "B", "C", "", "D"}));
}

TEST_F(ScriptRunnerTest, EachLineGivesItsCallsAndMessages) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
    std::vector<std::string> Calls;
    std::vector<std::string> Messages;
    // End defaults to Finished, so only cases that stop the script name Ended.
    TScriptEnd End = TScriptEnd::Finished;
  } cases[] = {
      {"comment after", {"CLEARSPECTRUM # x"}, {"clear"}, {}},
      {"comment before and lower case", {"# CLEARSPECTRUM", "clearspectrum"}, {}, {}},
      {"order of the table", {"BEGINACQUISITION CLEARSPECTRUM"}, {"clear", "begin"}, {}},
      {"preset", {"SETACQUISITIONTIME 5"}, {"preset 5"}, {}},
      {"preset with a unit word", {"SETACQUISITIONTIME 600 seconds"}, {"preset 600"}, {}},
      {"preset indented", {"  SETACQUISITIONTIME 5", "CLEARSPECTRUM"}, {},
       {"Script error on line 1. SETACQUISITIONTIME must begin its line, followed by a blank and the seconds."},
       TScriptEnd::Ended},
      {"preset not a number", {"SETACQUISITIONTIME abc", "SETACQUISITIONTIME 0", "SETACQUISITIONTIME 2147483648"}, {},
       {"Script error on line 1. Problem setting Acquisition Timee.",
        "Script error on line 2. Problem setting Acquisition Timee.",
        "Script error on line 3. Problem setting Acquisition Timee."}},
      {"message with inner quotes", {"MESSAGEWAIT \"Put \"A\" in\""}, {"message Put \"A\" in"}, {}},
      {"message unclosed", {"MESSAGEWAIT \"Put it in", "CLEARSPECTRUM"}, {},
       {"Script error on line 1. MESSAGEWAIT needs its message in double quotes."}, TScriptEnd::Ended},
      {"keyword inside the message", {"MESSAGEWAIT \"Press OK, then SAVESPECTRUM\""},
       {"message Press OK, then SAVESPECTRUM"}, {}},
      {"header without quotes goes on", {"", "", "", "", "", "", "REPORTHEADER_LINE01 Weekly", "CLEARSPECTRUM"},
       {"clear"}, {"Script error on line 7. Problem creating REPORTHEADER_LINE01."}},
      {"bar codes cancelled", {"SCANBARCODES", "CLEARSPECTRUM"}, {"scan"}, {}, TScriptEnd::Ended},
      {"ROI file", {"LOADROIFILE \"sets\\soil.roi\""}, {"load sets/soil.roi"}, {}},
      {"acquisition stopped by hand", {"BEGINACQUISITION", "CLEARSPECTRUM"}, {"begin"},
       {"Script error on line 1. The acquisition did not reach its preset: stopped"}, TScriptEnd::Ended},
      {"unknown activity unit", {"REPORTEDACTIVITYUNITS \"Ci\""}, {},
       {"Script error on line 1. Problem setting reported activity units."}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    host.Calls.clear();
    host.Messages.clear();
    // Only the cancellation case scans nothing; every other case gets four empty codes so a scan
    // goes on.
    host.BarCodes = std::string(c.Name) == "bar codes cancelled" ? std::nullopt
                                                                 : std::optional(std::array<std::string, 4>{});
    // Only this case fails the wait; its text "stopped" ends the expected message.
    host.WaitResult = std::string(c.Name) == "acquisition stopped by hand" ? Status::Failure("stopped")
                                                                           : Status::Success();
    const auto result = Run(c.Lines);
    EXPECT_EQ(CallsAfterSelect(), c.Calls);
    // For an ending fault with no listed text, exactly one message must be shown, whatever it
    // says.
    if (c.End == TScriptEnd::Ended && c.Messages.empty())
      EXPECT_EQ(host.Messages.size(), 1u) << "an ending fault is named";
    else
      EXPECT_EQ(host.Messages, c.Messages);
    EXPECT_EQ(result.End, c.End);
  }
}

TEST_F(ScriptRunnerTest, DataDialogsAndQuantities) {
  // Slots 1 and 3 are open, so one dialog is shown per open slot, titled from SlotTitle; the
  // second is cancelled and the script still goes on.
  host.Open = {true, false, true, false};
  host.Aliases[0] = "North";
  host.DataAnswers = {std::string("soil 7"), std::nullopt};
  ASSERT_EQ(Run({"ENTERSAMPLEDESCRIPTION \"soil\"", "CLEARSPECTRUM"}).End, TScriptEnd::Finished);
  EXPECT_EQ(CallsAfterSelect(), (std::vector<std::string>{"enter Enter Data for MCA 1: North | Enter Sample Description | soil",
                                                          "enter Enter Data for MCA 3 | Enter Sample Description | soil",
                                                          "clear"}))
      << "a cancelled dialog goes on";

  host.Calls.clear();
  host.DataAnswers = {std::string("2.5")};
  // The proposed "1,5" is refused as a number, yet the dialog opens and the entered 2.5 is stored.
  Run({"ENTERSAMPLEQUANTITY \"1,5\""});
  EXPECT_EQ(host.Messages, std::vector<std::string>{"Script error on line 1. Starter Sample Quantity must be a number!"});
  EXPECT_EQ(host.Quantity, "2.5") << "the dialog still opens and its entry is taken";

  host.Messages.clear();
  host.DataAnswers = {std::string("abc")};
  // Here the proposal is a number but the entry abc is not: two errors are shown, and the stored
  // quantity stays 2.5.
  Run({"ENTERSAMPLEQUANTITY \"3\""});
  EXPECT_EQ(host.Messages, (std::vector<std::string>{"Script error on line 1. Sample Quantity must be a number!",
                                                     "Script error on line 1. Problem setting sample quantity."}));
  EXPECT_EQ(host.Quantity, "2.5") << "nothing changed";

  host.Messages.clear();
  Run({"SAMPLEQUANTITYUNITS \"ml\""});
  // "ml" is unit index 4 in the runner's list.
  EXPECT_EQ(host.QuantityUnit, 4);
  Run({"SAMPLEQUANTITYUNITS \"oz\""});
  EXPECT_EQ(host.QuantityUnit, 4) << "an unknown unit leaves the list";
  // An unknown unit is ignored without a message.
  EXPECT_TRUE(host.Messages.empty());
}

TEST_F(ScriptRunnerTest, RoiReportsWithEveryFlagAndWithout) {
  host.Aliases[0] = "North";
  // The first run turns on every report flag; the file goes to out under the data root and is
  // named from the slot, alias and time stamp.
  ASSERT_EQ(Run({"REPORTSAVEPATH \"out\\\"", "REPORTHEADER_LINE01 \"Weekly soil\"", "REPORTINCLUDE_CURRENTDATE",
                 "REPORTINCLUDE_CURRENTTIME", "REPORTINCLUDE_ZELKIIHARDWAREINFO", "REPORTINCLUDE_SPECTRUMFILENAME",
                 "REPORTINCLUDE_SAMPLEQUANTITY", "REPORTINCLUDE_ACQUISITIONTIME", "GENERATEROIREPORT"})
                .End,
            TScriptEnd::Finished)
      << ::testing::PrintToString(host.Messages);
  const std::string report = Read(root / "out" / "MCA1 North 24-03-05_140703.txt");
  // A gross of 550 counts over 120 s is 275 cpm. The activities agree with 1 pCi = 2.22 dpm: 255 /
  // 2.22 = 114.9 and 11.726 / 2.22 = 5.282.
  EXPECT_EQ(report, "Weekly soil\r\n\r\n"
                    "Date: 2024-03-05\r\nTime: 14:07:03\r\n\r\n"
                    "ZELK-II s/n 200001 (North) \r\nDetector s/n D17, NaI 3x3, 2 m cable\r\n"
                    "Operating Voltage = 800V\r\nCoarse Gain = 15\r\nFine Gain = 0.500\r\nOverall Gain = 7.500\r\n"
                    "Threshold = 20 mV\r\n\r\n"
                    "Spectrum File: soil.usf\r\n\r\n"
                    "Sample Quantity: 1.0 g\r\n\r\n"
                    "Acquisition Time: 120 seconds\r\n\r\n"
                    "ROI #1 Cs\r\nROI spans from 300 keV to 312 keV (chn 100 to chn 104)\r\n"
                    "ROI Gross counts = 550 counts = 275 cpm\r\n"
                    "Activity = 114.9 pCi \xb1 5.282 pCi\r\n\r\n");

  // No flags, no header: only the ROI blocks; without the final slash the folder and name run together; Bq.
  host.Aliases[0] = "";
  // The flags and header of the first run do not carry over, since only the ROI block is written.
  // In Bq, 255 / 60 = 4.25 and 11.726 / 60 = 0.1954. The empty alias leaves two spaces in the
  // name.
  ASSERT_EQ(Run({"REPORTSAVEPATH \"out\"", "REPORTEDACTIVITYUNITS \"Bq\"", "GENERATEROIREPORT"}).End,
            TScriptEnd::Finished);
  EXPECT_EQ(Read(root / "outMCA1  24-03-05_140703.txt"),
            "ROI #1 Cs\r\nROI spans from 300 keV to 312 keV (chn 100 to chn 104)\r\n"
            "ROI Gross counts = 550 counts = 275 cpm\r\nActivity = 4.25 Bq \xb1 0.1954 Bq\r\n\r\n");
}

TEST_F(ScriptRunnerTest, CountRecordsNameTheirFilesSafelyAndNeverOverwriteEachOther) {
  // ROI 2 is placed after the fixture's analysis, so the analysis is run again below to give it
  // results.
  host.Rois.Place(2, 200, 204, "K");
  host.Rois.Counts[202] = 1244.5; // ROI 2's gross: 4 × 10 + 1244.5 = 1284.5, rounded half to even
  roi::TRoiAnalysisInput in;
  in.Set = &host.Rois.Set;
  in.Counts = host.Rois.Counts;
  in.SmoothedNet = host.Rois.Smoothed;
  in.RealTimeSec = 120;
  in.Options = {true, false, false, false};
  ASSERT_EQ(roi::AnalyseRois(in, host.Rois.Table).Outcome, roi::TRoiAnalysisOutcome::Analysed);
  host.Open = {true, true, false, false};
  // Both slots share alias and code and would get the same name; the second gets " (MCA 2)" added
  // instead of overwriting the first.
  host.Aliases = {"North", "North", "", ""};
  host.BarCodes = std::array<std::string, 4>{"Soil 7", "Soil 7", "", ""};
  ASSERT_EQ(Run({"SCANBARCODES", "GENERATERTCAREPORT"}).End, TScriptEnd::Finished);
  // The fields are the code, the time, the record type, the gross counts of ROI 1 and ROI 2 (550
  // and 1284) and the alias; since both slots share the fixture's results, the lines match.
  const std::string line = "\"Soil 7\",\"14:07 03/05/2024\",\"GROSS COUNT SAMPLE\",550,1284,\"North\"\r\n";
  EXPECT_EQ(Read(root / "Reports" / "Soil 7_24-03-05_140703_North.txt"), line);
  EXPECT_EQ(Read(root / "Reports" / "Soil 7_24-03-05_140703_North (MCA 2).txt"), line);

  host.Open = {true, false, false, false};
  // A code with path parts and a newline must still produce a file inside Reports.
  host.BarCodes = std::array<std::string, 4>{"../../etc/x\n", "", "", ""};
  Run({"SCANBARCODES", "GENERATERTCAREPORT"});
  EXPECT_TRUE(fs::exists(root / "Reports" / "____etc_x__24-03-05_140703_North.txt"))
      << "a scanned code cannot leave the folder";
}

TEST_F(ScriptRunnerTest, SpectrumSavesAndFolders) {
  // Without a save path the spectrum goes to Spectra under the data root, named by the time stamp;
  // a one-level path is created on demand.
  ASSERT_EQ(Run({"SAVESPECTRUM", "SPECTRUMSAVEPATH \"day1\"", "SAVESPECTRUM"}).End, TScriptEnd::Finished);
  EXPECT_EQ(CallsAfterSelect(), (std::vector<std::string>{"save Spectra/24-03-05_140703.usf",
                                                          "save day1/24-03-05_140703.usf"}));
  EXPECT_TRUE(fs::is_directory(root / "day1"));
  // A folder two levels down is not made: the error, the path kept, the save fails with its own error.
  host.Calls.clear();
  Run({"SPECTRUMSAVEPATH \"a/b\"", "SAVESPECTRUM"});
  EXPECT_EQ(host.Messages, (std::vector<std::string>{"Script error on line 1. Problem creating Spectrum Save Path.",
                                                     "Script error on line 2. Problem saving spectrum."}));
}

} // namespace
} // namespace zelk::script
