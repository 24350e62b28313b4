// zelk-analyse: the reports equal the window's for the same spectrum and settings, the summary files, the
// results independent of the number of workers, bad files told one line each, and an interrupt leaving only
// whole files.
#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>
#include <sstream>
#include <thread>

#include "batch/batch_run.h"
#include "controller_rig.h"
#include "support/nai_shape.h"
#include "files/atomic_file.h"
#include "roi/report_document.h"

namespace zelk::batch {
namespace {

namespace fs = std::filesystem;
using workstation::Rig;
using workstation::TWorkstationController;

const fs::path kData = ZELK_TEST_DATA_DIR;
const fs::path kConverter1024 = kData / "usf" / "converter_1024.usf";
const fs::path kN42 = kData / "n42" / "handheld_1024.n42";

std::string Read(const fs::path& path) {
  auto bytes = files::ReadWholeFile(path);
  EXPECT_TRUE(bytes) << path;
  return bytes ? bytes.Value() : std::string();
}

// The shape calibration with a NaI detector's widths, beside the spectra.
fs::path NaiShape(const fs::path& folder) {
  const fs::path path = folder / "nai.ush";
  testing::WriteNaiShape(kData / "shape" / "golden_3points.ush", path);
  return path;
}

// Gaussian lines of Cs-137 (661.7 keV) and Co-60 (1173.2, 1332.5 keV) on a falling continuum, 2.24 keV per
// channel, scaled by `scale`.
void FillMixture(core::TSpectrum& s, double scale, double seconds) {
  s.Counts.fill(0);
  s.ChannelCount = 4096;
  const auto peak = [](double c, double centre, double area, double sigma) {
    return area / (sigma * std::sqrt(2 * M_PI)) * std::exp(-0.5 * std::pow((c - centre) / sigma, 2));
  };
  for (int c = 20; c < 4096; ++c) {
    const double v = 400.0 * std::exp(-c / 300.0) + peak(c, 300, 40000, 9.55) + peak(c, 528.8, 15000, 13.4) +
                     peak(c, 600, 13000, 14.0);
    s.Counts[static_cast<std::size_t>(c)] = std::round(scale * v);
  }
  s.RealTimeSec = seconds;
}

// A workstation with an energy calibration, an ROI set with its efficiency calibration, and the mixture and a
// background saved as the window saves spectra.
struct Workstation {
  Rig rig;
  TWorkstationController& ctl = *rig.ctl;
  fs::path dir = rig.home.Path() / "spectra";
  fs::path mix = dir / "mix.usf";
  fs::path background = dir / "background.usf";
  fs::path set;
  fs::path shape;

  Workstation() {
    fs::create_directories(dir);
    shape = NaiShape(dir);
    analysis::TCalibrationSlots slots{};
    slots[0] = {"661.66", "300"}; // keV, channel: the shape calibration's channels
    slots[1] = {"1332.49", "600"};
    ctl.OpenEnergyCalibration();
    EXPECT_TRUE(ctl.PerformEnergyCalibration(slots, false));
    ctl.EndEnergyCalibration(slots);
    FillMixture(rig.ws().Slot(1).Spectrum, 1.0, 600);
    SetRoi(1, 290, 310, "Cs-137 peak");
    SetRoi(2, 588, 612, "Co-60 peak");
    set = rig.ws().Paths.CalFiles / "mixture.roi";
    rig.p.prompts.files = {set.string()};
    EXPECT_TRUE(ctl.SaveRoiSet());
    ctl.SetRoiNuclide(1, "Cs-137");
    ctl.SetRoiLine(1, "661.7 keV @ 85.1%");
    ctl.StoreRoiActivity(1, "1", 2);
    ctl.SetRoiNuclide(2, "Eu-152");
    ctl.SetRoiLine(2, "344.3 keV @ 26.6%");
    ctl.SetRoiUnknown(2, true);
    rig.p.prompts.answers = {platform::PromptAnswer::Yes, platform::PromptAnswer::Yes};
    EXPECT_TRUE(ctl.CalibrateRoiEfficiencies()) << ::testing::PrintToString(rig.p.prompts.Texts());
    EXPECT_TRUE(ctl.SaveSpectrumTo(1, mix));
    FillMixture(rig.ws().Slot(1).Spectrum, 0.05, 600);
    EXPECT_TRUE(ctl.SaveSpectrumTo(1, background));
  }
  void SetRoi(int n, int a, int b, const std::string& name) {
    ctl.SelectRoi(n);
    ctl.EditRoiName(name);
    ctl.SetRoiDoubleClickEdge(roi::TRoiEdge::Start);
    ctl.SetRoiEdgeAtChannel(a);
    ctl.SetRoiDoubleClickEdge(roi::TRoiEdge::End);
    ctl.SetRoiEdgeAtChannel(b);
  }
};

// The workstation as an operator starts it on a desk without the analyser (offline), with the ROI set and its
// efficiency files in its calibration folder.
struct OfflineWindow {
  testing::TempFolder home;
  testing::ControllerPlatform p;
  testing::FakeView view;
  std::unique_ptr<TWorkstationController> owned;
  TWorkstationController* ctlPtr = nullptr;
  fs::path set;
  fs::path background;
  fs::path shapeFile;

  explicit OfflineWindow(const Workstation& w) : background(w.background), shapeFile(w.shape) {
    p.newLink = [] { return std::unique_ptr<platform::SerialLink>(); };
    owned = std::make_unique<TWorkstationController>(p.Platform(), view);
    ctlPtr = owned.get();
    EXPECT_TRUE(owned->ChooseEdition("ZELK-II MCA"));
    owned->ApplyCommandLine({"-Offline"});
    EXPECT_TRUE(owned->StartUp(home.Path(), home.Path()));
    owned->StartUpFinished();
    const fs::path calFiles = owned->Workstation().Paths.CalFiles;
    for (const auto& e : fs::directory_iterator(w.set.parent_path()))
      if (e.path().filename().string().rfind("mixture", 0) == 0)
        fs::copy_file(e.path(), calFiles / e.path().filename());
    set = calFiles / w.set.filename();
  }

  // The reports the window writes for a spectrum: loaded, the shape calibration and the ROI set given,
  // background subtracted when one is given, then "Find Peaks" + "Report...", "Library-Based Analysis" and
  // the ROI-based activity report.
  std::map<std::string, std::string> WindowReports(const fs::path& usf, bool withRoi, bool withBackground) {
    auto& ctl = *ctlPtr;
    std::map<std::string, std::string> out;
    EXPECT_TRUE(ctl.LoadSpectrumFrom(1, usf)) << ::testing::PrintToString(p.prompts.Texts());
    auto shape = analysis::LoadShapeCalibration(shapeFile);
    EXPECT_TRUE(shape.Loaded);
    ctl.UseShapeCalibration(shape.Calibration);
    if (withRoi) {
      EXPECT_TRUE(ctl.LoadRoiSetFrom(set, true));
    }
    if (withBackground) {
      TWorkstationController::TBackgroundSpectrum b;
      core::TSpectrum s;
      FillMixture(s, 0.05, 600);
      b.Counts.assign(s.Counts.begin(), s.Counts.end());
      b.CountingTimeSec = 600;
      b.FileName = background.string();
      b.FileSaved = roi::LastModifiedText(background, usf::DateTimeText);
      ctl.SetBackgroundSpectrum(b);
    }
    p.prompts.answers.assign(8, platform::PromptAnswer::Yes);
    ctl.FindPeaks();
    const auto add = [&](const std::string& kind, const std::optional<roi::TReportDocument>& doc) {
      ASSERT_TRUE(doc) << kind << ": " << ::testing::PrintToString(p.prompts.Texts());
      out[kind + ".rtf"] = roi::WriteRtf(*doc);
      out[kind + ".txt"] = roi::WriteText(*doc);
    };
    add("peaks", ctl.PeakReport());
    add("library", ctl.RunLibraryAnalysis(false));
    if (withRoi)
      add("roi", ctl.ActivityRoiReport());
    ctl.SetBackgroundSpectrum(std::nullopt);
    return out;
  }
};

struct InProcessRun {
  std::ostringstream out, err;
  int code = -1;
};

InProcessRun RunInProcess(const std::vector<std::string>& args) {
  InProcessRun run;
  TRunEnv env{run.out, run.err, false, nullptr, {}};
  run.code = RunBatchCommand(args, env, 2);
  return run;
}

TEST(BatchReportsTest, EqualTheWindowsReportsByteForByte) {
  Workstation w;
  const fs::path converted = w.dir / "converter_1024.usf";
  fs::copy_file(kConverter1024, converted);
  struct Case {
    const char* what;
    fs::path file;
    bool roi;
    bool background;
  };
  for (const Case& c : {Case{"mixture saved by the workstation", w.mix, true, false},
                        Case{"converter-written file", converted, false, false},
                        Case{"background subtracted", w.mix, true, true}}) {
    SCOPED_TRACE(c.what);
    testing::TempFolder out;
    std::vector<std::string> args{"--shape", w.shape.string(), "--out", out.Path().string(), "--jobs", "1"};
    if (c.roi)
      args.insert(args.end(), {"--roi-set", w.set.string()});
    if (c.background)
      args.insert(args.end(), {"--background", w.background.string()});
    args.push_back(c.file.string());
    const InProcessRun run = RunInProcess(args);
    ASSERT_EQ(run.code, 0) << run.err.str();
    OfflineWindow offline(w);
    const auto window = offline.WindowReports(c.file, c.roi, c.background);
    ASSERT_EQ(window.size(), c.roi ? 6u : 4u);
    for (const auto& [name, bytes] : window) {
      const fs::path written = out.Path() / (c.file.filename().string() + "." + name);
      ASSERT_TRUE(fs::exists(written)) << written;
      EXPECT_EQ(Read(written), bytes) << name;
    }
    if (c.background) {
      EXPECT_NE(window.at("library.txt").find(w.background.string()), std::string::npos);
    }
  }
}

TEST(BatchReportsTest, OutputsDoNotDependOnTheNumberOfWorkers) {
  Workstation w;
  // Spectra of different channel counts, calibrations and strengths, so a worker carrying anything of its
  // previous file into the next would change what it writes.
  const fs::path in = w.rig.home.Path() / "in";
  fs::create_directories(in / "sub");
  for (int k = 0; k < 6; ++k) {
    FillMixture(w.rig.ws().Slot(1).Spectrum, 0.2 + 0.3 * k, 300 + 60 * k);
    ASSERT_TRUE(w.ctl.SaveSpectrumTo(1, in / ("mix" + std::to_string(k) + ".usf")));
    fs::copy_file(kConverter1024, in / "sub" / ("conv" + std::to_string(k) + ".usf"));
  }
  std::map<std::string, std::map<fs::path, std::string>> outputs;
  for (const std::string jobs : {"1", "2"}) {
    testing::TempFolder out;
    const InProcessRun run = RunInProcess({"--shape", w.shape.string(), "--roi-set", w.set.string(), "--analyses",
                                  "peaks,library", "--jobs", jobs, "--out", out.Path().string(), in.string()});
    ASSERT_EQ(run.code, 0) << run.err.str();
    for (const auto& entry : fs::recursive_directory_iterator(out.Path()))
      if (entry.is_regular_file())
        outputs[jobs][fs::relative(entry.path(), out.Path())] = Read(entry.path());
  }
  EXPECT_EQ(outputs["1"].size(), 12u * 4 + 2);
  EXPECT_EQ(outputs["1"], outputs["2"]);
}

// The nuclide rows of a summary.csv (no quoted cells in them): name -> cells.
std::map<std::string, std::vector<std::string>> NuclideRows(const fs::path& csv) {
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream in(Read(csv));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line.substr(0, line.find('\r')));
    for (std::string cell; std::getline(fields, cell, ',');)
      cells.push_back(cell);
    if (cells.size() >= 10 && cells[1] == "nuclide")
      rows[cells[2]] = cells;
  }
  return rows;
}

TEST(BatchOptionsTest, EachOptionReachesTheAnalyses) {
  Workstation w;
  const auto run = [&](std::vector<std::string> extra) {
    auto out = std::make_shared<testing::TempFolder>();
    std::vector<std::string> args{"--out", out->Path().string(), "--jobs", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(w.mix.string());
    InProcessRun r = RunInProcess(args);
    return std::make_tuple(r.code, r.err.str(), out);
  };
  const std::string shape = w.shape.string();

  // The activity unit: the same activity in Bq is the dpm figure over 60.
  auto [dpmCode, dpmErr, dpmOut] = run({"--shape", shape});
  auto [bqCode, bqErr, bqOut] = run({"--shape", shape, "--unit", "Bq"});
  ASSERT_EQ(dpmCode, 0) << dpmErr;
  ASSERT_EQ(bqCode, 0) << bqErr;
  const auto dpm = NuclideRows(dpmOut->Path() / "summary.csv");
  const auto bq = NuclideRows(bqOut->Path() / "summary.csv");
  ASSERT_TRUE(dpm.count("Cs-137") && bq.count("Cs-137"));
  EXPECT_EQ(dpm.at("Cs-137")[9], "yes");
  const double a = std::stod(dpm.at("Cs-137")[6]), b = std::stod(bq.at("Cs-137")[6]);
  EXPECT_GT(a, 0);
  EXPECT_NEAR(b, a / 60, a * 1e-12);
  EXPECT_NE(Read(bqOut->Path() / "summary.csv").find("activity_Bq"), std::string::npos);

  // Another library: only its enabled nuclides are tried (Cs-134 is disabled in it).
  auto [libCode, libErr, libOut] = run({"--shape", shape, "--library", (kData / "library" / "basic.lib").string()});
  ASSERT_EQ(libCode, 0) << libErr;
  const auto lib = NuclideRows(libOut->Path() / "summary.csv");
  EXPECT_EQ(lib.size(), 4u);
  EXPECT_TRUE(lib.count("Co-60") && !lib.count("Cs-134") && !lib.count("Ac-228"));

  // The energy calibration of another file moves every line: Cs-137 is no longer where its line is sought.
  auto [calCode, calErr, calOut] = run({"--shape", shape, "--energy-cal", kConverter1024.string()});
  ASSERT_EQ(calCode, 0) << calErr;
  EXPECT_EQ(NuclideRows(calOut->Path() / "summary.csv").at("Cs-137")[9], "no");

  // Without a shape calibration the peak width comes from the multiplier.
  auto [narrowCode, narrowErr, narrowOut] = run({"--analyses", "peaks", "--fwhm-multiplier", "0.5"});
  auto [wideCode, wideErr, wideOut] = run({"--analyses", "peaks", "--fwhm-multiplier", "3"});
  ASSERT_EQ(narrowCode, 0) << narrowErr;
  ASSERT_EQ(wideCode, 0) << wideErr;
  EXPECT_NE(Read(narrowOut->Path() / "mix.usf.peaks.txt"), Read(wideOut->Path() / "mix.usf.peaks.txt"));

  // An analysis asked for that cannot run is the file's error; the others are not written for it.
  auto [roiCode, roiErr, roiOut] = run({"--shape", shape, "--analyses", "library,roi"});
  EXPECT_EQ(roiCode, 1);
  EXPECT_NE(roiErr.find("mix.usf: the ROI analysis needs an ROI set"), std::string::npos) << roiErr;
  EXPECT_FALSE(fs::exists(roiOut->Path() / "mix.usf.library.txt"));
}

TEST(BatchOptionsTest, AFileWhoseOutputsWouldReplaceAnothersIsRefused) {
  Workstation w;
  const fs::path other = w.rig.home.Path() / "other";
  fs::create_directories(other);
  FillMixture(w.rig.ws().Slot(1).Spectrum, 0.5, 600);
  ASSERT_TRUE(w.ctl.SaveSpectrumTo(1, other / "mix.usf"));
  testing::TempFolder out;
  const InProcessRun run = RunInProcess({"--shape", w.shape.string(), "--out", out.Path().string(), w.mix.string(),
                                         (other / "mix.usf").string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err.str(), (other / "mix.usf").string() + ": its outputs would replace those of " + w.mix.string() +
                               "\n");
  // The reports are the first file's.
  EXPECT_NE(Read(out.Path() / "mix.usf.library.txt").find(w.mix.string()), std::string::npos);
}

// Folders are taken in the order of their paths, component by component, whatever the characters of the names
// ('-' and '.' sort before '/' as text), each file named below the folder it was found in.
TEST(BatchOptionsTest, FolderFilesComeInPathOrderNamedBelowTheirFolder) {
  testing::TempFolder scratch;
  const fs::path in = scratch.Path() / "in";
  std::vector<fs::path> files;
  for (const char* name : {"a/x.usf", "a-b/x.usf", "a.b/x.usf", "ab/x.usf", "a/b/c.usf", "a/b-c.usf", "a/b.usf",
                           "b.usf", "B.usf", "a b/x.usf", "z/y/x.usf"}) {
    fs::create_directories((in / name).parent_path());
    std::ofstream(in / name) << "x";
    files.push_back(in / name);
  }
  std::sort(files.begin(), files.end()); // the order of paths
  for (const std::string& given : {in.string(), in.string() + "/"}) {
    TBatchOptions options;
    options.Paths = {given};
    const TGathered g = GatherInputs(options);
    ASSERT_TRUE(g.Errors.empty()) << g.Errors.front();
    ASSERT_EQ(g.Inputs.size(), files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
      EXPECT_EQ(fs::path(g.Inputs[k].Path), files[k].lexically_normal()) << k;
      EXPECT_EQ(g.Inputs[k].OutputName, "in/" + fs::relative(files[k], in).generic_string()) << k;
    }
  }
  EXPECT_TRUE(PathTextBefore("a/x", "a-b/x"));
  EXPECT_FALSE(PathTextBefore("a-b/x", "a/x"));
  EXPECT_TRUE(PathTextBefore("a/b", "ab"));
  EXPECT_TRUE(PathTextBefore("a/b", "a/b/c"));
  EXPECT_FALSE(PathTextBefore("a/b", "a/b"));
}

// ---- the program as a process (built with the windows: it draws its pictures with their chart)
#ifdef ZELK_ANALYSE_PROGRAM

struct Process {
  int code = -1;
  std::string out, err;
};

pid_t Spawn(const std::vector<std::string>& args, const fs::path& outFile, const fs::path& errFile) {
  const pid_t pid = fork();
  if (pid == 0) {
    freopen(outFile.c_str(), "w", stdout);
    freopen(errFile.c_str(), "w", stderr);
    std::vector<char*> argv{const_cast<char*>(ZELK_ANALYSE_PROGRAM)};
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZELK_ANALYSE_PROGRAM, argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Process RunProgram(const std::vector<std::string>& args, const fs::path& scratch) {
  Process p;
  p.code = Wait(Spawn(args, scratch / "stdout", scratch / "stderr"));
  p.out = Read(scratch / "stdout");
  p.err = Read(scratch / "stderr");
  return p;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

TEST(BatchProgramTest, AFolderWithBadFilesTellsEachOnceAndAnalysesTheRest) {
  Workstation w;
  testing::TempFolder scratch;
  const fs::path in = scratch.Path() / "in", out = scratch.Path() / "out";
  fs::create_directories(in);
  std::ofstream(in / "broken.usf") << "this is not a spectrum\r\n1,2,3\r\n";
  std::ofstream(in / "empty.usf").flush();
  fs::copy_file(kConverter1024, in / "c1024.usf");
  fs::copy_file(w.mix, in / "m4096.usf");
  fs::copy_file(kN42, in / "hand.n42");
  // A flat spectrum: the search finds nothing, which the window shows as no report at all.
  w.rig.ws().Slot(1).Spectrum.Counts.fill(100);
  ASSERT_TRUE(w.ctl.SaveSpectrumTo(1, in / "flat.usf"));
  std::ofstream(in / "notes.txt") << "not a spectrum name: left out by the glob\n";

  const Process p = RunProgram({"--shape", w.shape.string(), "--out", out.string(), in.string()}, scratch.Path());
  EXPECT_EQ(p.code, 1);
  auto errors = Lines(p.err);
  std::sort(errors.begin(), errors.end()); // told as each file ends: in any order
  ASSERT_EQ(errors.size(), 2u) << p.err;
  EXPECT_NE(errors[0].find("broken.usf: "), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("empty.usf: "), std::string::npos) << errors[1];
  for (const char* name : {"c1024.usf.peaks.rtf", "c1024.usf.library.txt", "m4096.usf.peaks.txt",
                           "m4096.usf.library.rtf", "hand.n42.usf"})
    EXPECT_TRUE(fs::is_regular_file(out / "in" / name)) << name;
  EXPECT_FALSE(fs::exists(out / "in" / "broken.usf.peaks.rtf"));
  EXPECT_TRUE(fs::is_regular_file(out / "in" / "flat.usf.library.txt"));
  EXPECT_FALSE(fs::exists(out / "in" / "flat.usf.peaks.txt"));

  // The summary reads as CSV with its columns and as JSON: a peak-search row per analysed file, flagged when it
  // found nothing, and one row per nuclide.
  const std::string check =
      "import csv, json, sys\n"
      "rows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
      "want = ['file','kind','name','energy_keV','net_counts','net_cpm','activity_dpm','uncertainty_dpm',"
      "'mda_dpm','identified','flags']\n"
      "assert list(rows[0].keys()) == want, list(rows[0].keys())\n"
      "files = sorted({r['file'].split('/')[-1] for r in rows})\n"
      "assert files == ['c1024.usf', 'flat.usf', 'hand.n42.usf', 'm4096.usf'], files\n"
      "searches = {r['file'].split('/')[-1]: r['flags'] for r in rows if r['kind'] == 'peaks'}\n"
      "assert len(searches) == 4 and searches['flat.usf'] == 'no peaks found', searches\n"
      "n = int(searches['m4096.usf'].split()[0])\n"
      "assert n >= 3 and searches['m4096.usf'] == '%d peaks found' % n, searches\n"
      "cs = [r for r in rows if r['file'].endswith('m4096.usf') and r['name'] == 'Cs-137']\n"
      "assert len(cs) == 1 and cs[0]['identified'] == 'yes' and float(cs[0]['net_cpm']) > 0, cs\n"
      "data = json.load(open(sys.argv[2]))\n"
      "assert len(data['rows']) == len(rows)\n";
  std::ofstream(scratch.Path() / "check.py") << check;
  EXPECT_EQ(Shell("python3 " + (scratch.Path() / "check.py").string() + " " + (out / "summary.csv").string() + " " +
                  (out / "summary.json").string()),
            0);
  EXPECT_EQ(Shell("python3 -m json.tool " + (out / "summary.json").string() + " > /dev/null"), 0);
}

// Pictures are drawn on the main thread and encoded by the workers: each spectrum gets a whole PNG file of the
// picture's size, and no temporary is left.
TEST(BatchProgramTest, PlotWritesAWholePictureOfEachSpectrum) {
  Workstation w;
  testing::TempFolder scratch;
  const fs::path in = scratch.Path() / "in", out = scratch.Path() / "out";
  fs::create_directories(in);
  for (int k = 0; k < 6; ++k)
    fs::copy_file(k % 2 ? w.mix : kConverter1024, in / ("s" + std::to_string(k) + ".usf"));
  const Process p =
      RunProgram({"--plot", "--shape", w.shape.string(), "--jobs", "2", "--out", out.string(), in.string()},
                 scratch.Path());
  ASSERT_EQ(p.code, 0) << p.err;
  std::size_t pictures = 0, others = 0;
  for (const auto& entry : fs::directory_iterator(out / "in")) {
    if (entry.path().extension() != ".png") {
      others += entry.path().extension() != ".rtf" && entry.path().extension() != ".txt";
      continue;
    }
    ++pictures;
    const std::string bytes = Read(entry.path());
    ASSERT_GT(bytes.size(), 33u) << entry.path();
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << entry.path();
    const auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
             (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(be32(16), 1400) << entry.path(); // the header's width and height
    EXPECT_EQ(be32(20), 800) << entry.path();
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND") << entry.path(); // written to its end
  }
  EXPECT_EQ(pictures, 6u);
  EXPECT_EQ(others, 0u);
}

TEST(BatchProgramTest, UsageErrorsExitWithTwo) {
  testing::TempFolder scratch;
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--jobs", "0", "x.usf"},
                                               {"--unit", "furlong", "x.usf"}, {"--bogus", "x.usf"},
                                               {"--shape", "a.ush", "--fwhm-multiplier", "1.2", "x.usf"}}) {
    const Process p = RunProgram(args, scratch.Path());
    EXPECT_EQ(p.code, 2) << ::testing::PrintToString(args);
    EXPECT_FALSE(p.err.empty());
  }
}

TEST(BatchProgramTest, AnInterruptLeavesOnlyWholeFiles) {
  testing::TempFolder scratch;
  const fs::path in = scratch.Path() / "in", out = scratch.Path() / "out", reference = scratch.Path() / "ref";
  fs::create_directories(in);
  const fs::path shape = NaiShape(scratch.Path());
  const std::string bytes = Read(kConverter1024);
  for (int k = 0; k < 2000; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "s%04d.usf", k);
    std::ofstream(in / name, std::ios::binary) << bytes;
  }
  // One file analysed alone gives the reports every file must have in full.
  ASSERT_EQ(RunProgram({"--shape", shape.string(), "--out", reference.string(), (in / "s0000.usf").string()},
                       scratch.Path())
                .code,
            0);
  const pid_t pid = Spawn({"--shape", shape.string(), "--jobs", "2", "--out", out.string(), in.string()},
                          scratch.Path() / "stdout", scratch.Path() / "stderr");
  // Interrupt once a good part of the files has been written.
  for (int waited = 0; waited < 600; ++waited) {
    std::error_code ec;
    int written = 0;
    for (const auto& e : fs::recursive_directory_iterator(out, ec))
      written += e.path().extension() == ".txt";
    if (written >= 200)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid), 1);
  EXPECT_NE(Read(scratch.Path() / "stderr").find("interrupted"), std::string::npos);

  std::map<std::string, std::string> wanted;
  for (const auto& e : fs::directory_iterator(reference))
    if (e.path().filename().string().rfind("s0000.usf.", 0) == 0)
      wanted[e.path().filename().string().substr(10)] = Read(e.path());
  ASSERT_EQ(wanted.size(), 4u);
  int complete = 0, reports = 0;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_regular_file())
      continue;
    const std::string name = e.path().filename().string();
    ASSERT_NE(name[0], '.') << "a temporary file was left: " << name;
    if (name.rfind("summary.", 0) == 0)
      continue;
    ++reports;
    const std::string kind = name.substr(10);
    ASSERT_TRUE(wanted.count(kind)) << name;
    std::string text = Read(e.path());
    // The same report but for the file's name in its header: equal lengths, equal but for those bytes.
    ASSERT_EQ(text.size(), wanted[kind].size()) << name;
    complete += text.substr(text.size() / 2) == wanted[kind].substr(text.size() / 2);
  }
  EXPECT_EQ(complete, reports);
  EXPECT_GT(reports, 0);
  EXPECT_LT(reports, 2000 * 4) << "the run ended before the interrupt";
  EXPECT_EQ(Shell("python3 -m json.tool " + (out / "summary.json").string() + " > /dev/null"), 0);
}

#endif // ZELK_ANALYSE_PROGRAM

} // namespace
} // namespace zelk::batch
