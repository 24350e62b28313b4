/*
 * Runs a whole batch: GatherInputs turns the given paths into inputs with output names, and
 * RunBatch starts one analysis worker per job, whose threads claim inputs by index from a shared
 * counter. Each claimed input is converted if it is N42 and analysed, and its reports are written
 * at once. Its summary rows are held under a mutex until every earlier input has finished, so
 * summary.csv and summary.json keep input order. When the environment can draw, workers hand
 * pictures to the calling thread through a small queue.
 */
#include "batch/batch_run.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "converter/conversion.h"
#include "converter/n42_reading.h"
#include "files/atomic_file_writer.h"
#include "files/usf/usf_file.h"

namespace zelk::batch {

namespace fs = std::filesystem;

namespace {

std::string LowerExt(const fs::path& p) {
  std::string e = p.extension().string();
  for (char& c : e)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

bool MatchesGlob(const std::string& globs, const std::string& name) {
  // Patterns are ';'-separated and empty ones are skipped, so "*.usf;;*.n42" acts like
  // "*.usf;*.n42".
  std::stringstream list(globs);
  std::string pattern;
  while (std::getline(list, pattern, ';'))
    if (!pattern.empty() && GlobMatches(pattern, name))
      return true;
  return false;
}

// Shortest round-trip text of a number (the same for every run).
std::string NumberText(double value) {
  char buffer[64];
  // std::to_chars without a format gives the shortest text that reads back to the same double,
  // whatever the locale; 64 bytes hold any such text.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}
std::string Opt(const std::optional<double>& v) { return v && std::isfinite(*v) ? NumberText(*v) : ""; }

std::string CsvField(const std::string& text) {
  // Quotes only when a comma, quote or line break is present, and inner quotes are doubled: a"b,c
  // becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
        out += buffer;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out + "\"";
}
// Missing and non-finite values become null, as JSON has no NaN or infinity.
std::string JsonNumber(const std::optional<double>& v) { return v && std::isfinite(*v) ? NumberText(*v) : "null"; }

// What one input gave.
struct TOutcome {
  // Non-empty when the input failed; the summary then drops all its rows, even those of spectra of
  // the same input that did finish.
  std::string Error;
  std::vector<TSummaryRow> Rows;
};

} // namespace

TGathered GatherInputs(const TBatchOptions& options) {
  TGathered g;
  for (const auto& path : options.Paths) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<std::string> found;
      // Unreadable subfolders are skipped; an error while advancing ends this folder's walk with
      // the files found so far.
      fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
      if (ec) {
        g.Errors.push_back(path.string() + ": " + ec.message());
        continue;
      }
      for (; it != end; it.increment(ec)) {
        if (ec)
          break;
        if (it->is_regular_file(ec) && MatchesGlob(options.Glob, it->path().filename().string()))
          found.push_back(it->path().string());
      }
      // Sorted so the order does not depend on how the file system lists entries; see
      // PathTextBefore.
      std::sort(found.begin(), found.end(), PathTextBefore);
      // A folder given with a trailing slash, such as "runs/", has an empty filename, so the
      // parent path's filename "runs" names its outputs instead.
      const fs::path base = path.filename().empty() ? path.parent_path().filename() : path.filename();
      const std::string folder = path.string();
      for (auto& file : found) {
        // The folder's entries are named by the folder's path and their own below it.
        std::string below;
        // Found paths normally begin with the folder's text; the rest, without leading slashes, is
        // the path below it. With "runs/" and "runs/a/x.usf", below is "a/x.usf" and the output
        // name "runs/a/x.usf".
        if (file.compare(0, folder.size(), folder) == 0) {
          const std::size_t from = file.find_first_not_of('/', folder.size());
          below = from == std::string::npos ? std::string() : file.substr(from);
        } else {
          below = fs::relative(file, path, ec).string();
        }
        std::string name = (base / below).generic_string();
        g.Inputs.push_back({std::move(file), std::move(name)});
      }
    } else if (fs::exists(path, ec)) {
      // A file given directly is named by its file name alone, so its outputs go straight into the
      // output folder.
      g.Inputs.push_back({path.string(), path.filename().string()});
    } else {
      g.Errors.push_back(path.string() + ": no such file or folder");
    }
  }
  // Two inputs of one output name (files of the same name given from different folders) would overwrite
  // each other's reports: the later ones are refused.
  std::map<std::string_view, std::size_t> names; // output name -> the input that has it
  // The map holds views into the inputs' OutputName strings; the first input to take a name keeps
  // it.
  std::vector<char> refused(g.Inputs.size(), 0);
  for (std::size_t k = 0; k < g.Inputs.size(); ++k)
    if (auto [it, fresh] = names.emplace(g.Inputs[k].OutputName, k); !fresh) {
      g.Errors.push_back(g.Inputs[k].Path + ": its outputs would replace those of " + g.Inputs[it->second].Path);
      refused[k] = 1;
    }
  // Cleared before the compaction, whose moves would leave the map's views pointing at moved-from
  // strings.
  names.clear();
  std::size_t kept = 0;
  for (std::size_t k = 0; k < g.Inputs.size(); ++k)
    if (!refused[k]) {
      if (kept != k)
        g.Inputs[kept] = std::move(g.Inputs[k]);
      ++kept;
    }
  g.Inputs.resize(kept);
  return g;
}

bool PathTextBefore(const std::string& a, const std::string& b) {
  // '/' sorts before every other byte, so "a/x" comes before "a.b" and "a-b", keeping a folder's
  // entries together; other bytes compare as unsigned values.
  const auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return key(x) < key(y); });
}

std::string SummaryCsvHeader(std::string_view unit) {
  const std::string u(unit);
  // Lines end in CRLF, and the unit text is appended to the three activity column names.
  return "file,kind,name,energy_keV,net_counts,net_cpm,activity_" + u + ",uncertainty_" + u + ",mda_" + u +
         ",identified,flags\r\n";
}

std::string SummaryCsvRow(const TSummaryRow& r) {
  // Kind is written unquoted; Identified becomes "yes", "no", or an empty field when it has no
  // value.
  return CsvField(r.File) + "," + r.Kind + "," + CsvField(r.Name) + "," + Opt(r.EnergyKeV) + "," + Opt(r.NetCounts) +
         "," + Opt(r.NetCpm) + "," + Opt(r.Activity) + "," + Opt(r.Uncertainty) + "," + Opt(r.Mda) + "," +
         (r.Identified ? (*r.Identified ? "yes" : "no") : "") + "," + CsvField(r.Flags) + "\r\n";
}

std::string SummaryJsonRow(const TSummaryRow& r) {
  return "    {\"file\": " + JsonString(r.File) + ", \"kind\": " + JsonString(r.Kind) + ", \"name\": " +
         JsonString(r.Name) + ", \"energy_keV\": " + JsonNumber(r.EnergyKeV) + ", \"net_counts\": " +
         JsonNumber(r.NetCounts) + ", \"net_cpm\": " + JsonNumber(r.NetCpm) + ", \"activity\": " +
         JsonNumber(r.Activity) + ", \"uncertainty\": " + JsonNumber(r.Uncertainty) + ", \"mda\": " +
         JsonNumber(r.Mda) + ", \"identified\": " + (r.Identified ? (*r.Identified ? "true" : "false") : "null") +
         ", \"flags\": " + JsonString(r.Flags) + "}";
}

namespace {

class TProgress {
public:
  TProgress(TRunEnv& env, std::size_t total) : env_(env), total_(total), start_(Clock::now()) {}
  void FileDone(const TInput& input, const std::string& error) {
    std::lock_guard lock(mutex_);
    ++done_;
    if (!error.empty())
      env_.Err << (env_.Terminal ? "\r\033[K" : "") << input.Path << ": " << error << "\n" << std::flush;
    if (!env_.Terminal) {
      env_.Out << "[" << done_ << "/" << total_ << "] " << input.Path << (error.empty() ? "" : " FAILED")
               << "\n";
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
    // The rate is files done per second since the start, and the time left assumes it holds. With
    // 10 of 40 files done in 5 s, that gives 2 files/s and 15 s left, and the bar has 7 of 30
    // marks (30 × 10 / 40, rounded down).
    const double left = rate > 0 ? static_cast<double>(total_ - done_) / rate : 0.0;
    constexpr int kWidth = 30;
    const int filled = total_ ? static_cast<int>(kWidth * done_ / total_) : kWidth;
    char line[160];
    std::snprintf(line, sizeof line, "\r[%s%s] %zu/%zu  %.1f files/s  %.0f s left", std::string(filled, '#').c_str(),
                  std::string(kWidth - filled, ' ').c_str(), done_, total_, rate, left);
    env_.Out << line << std::flush;
  }
  void Finish() {
    if (env_.Terminal)
      env_.Out << "\n";
    env_.Out << std::flush;
  }

private:
  using Clock = std::chrono::steady_clock;
  TRunEnv& env_;
  std::size_t total_;
  std::size_t done_ = 0;
  Clock::time_point start_;
  std::mutex mutex_;
};

// Without a stop flag the run is never interrupted.
bool Stopped(const TRunEnv& env) { return env.Stop && env.Stop->load(); }

// A worker's way to a spectrum's picture file.
using TPictureStep = std::function<Status(const TPlotData&, const fs::path&)>;

// The reports of one input, each written whole; nothing more is begun once the run is interrupted.
Status WriteOutputs(const TFileAnalysis& analysis, const fs::path& base, const TRunEnv& env,
                    const TPictureStep& plotter) {
  for (const auto& report : analysis.Reports) {
    // Both texts of a report are rendered before either is written. Paths are the base plus the
    // report kind, so "out/runs/x.usf" gives "out/runs/x.usf.peaks.rtf" and
    // "out/runs/x.usf.peaks.txt".
    for (const auto& [extension, bytes] :
         {std::pair<std::string, std::string>{".rtf", roi::WriteRtf(report.Document)},
          std::pair<std::string, std::string>{".txt", roi::WriteText(report.Document)}}) {
      // Checked before each file, so an interrupt lets a begun file finish but starts no new one.
      if (Stopped(env))
        return Status::Failure("interrupted");
      const fs::path path = base.string() + "." + report.Kind + extension;
      if (Status written = files::WriteFileWhole(path, bytes, files::TAtomicFileWriter::TSync::RenameOnly); !written)
        return written;
    }
  }
  // plotter is empty unless the environment can draw; the picture goes to the base plus ".png".
  if (plotter && analysis.Plot && !Stopped(env))
    return plotter(*analysis.Plot, base.string() + ".png");
  return Status::Success();
}

// One input: an N42 file is converted first (the USF file beside its outputs, as the workstation's import
// writes it beside the N42 file), then every spectrum it gave is analysed.
TOutcome AnalyseInput(TBatchWorker& worker, const TInput& input, const TBatchOptions& options, const TRunEnv& env,
                      const TPictureStep& plotter, const std::string& savedAt) {
  TOutcome outcome;
  const fs::path base = options.OutDir / fs::path(input.OutputName);
  std::error_code ec;
  // Makes the folders of the output name; errors are ignored here and show up as a failed write
  // later.
  fs::create_directories(base.parent_path(), ec);
  std::vector<std::pair<fs::path, std::string>> spectra; // USF file, summary name
  if (LowerExt(input.Path) == ".n42") {
    auto read = converter::ReadN42File(input.Path);
    if (!read) {
      outcome.Error = read.Message();
      return outcome;
    }
    converter::TSpectrumChoice choice;
    // All is set only when the N42 file holds more than one spectrum.
    choice.All = read.Value().Spectra.size() > 1;
    auto written = converter::WriteUsfFiles(read.Value(), base, choice, savedAt);
    if (!written) {
      outcome.Error = written.Message();
      return outcome;
    }
    for (const auto& converted : written.Value()) {
      // Each converted spectrum is named by the input's output name plus whatever the converter
      // added after base, so its summary name follows its USF file.
      const std::string name = input.OutputName + converted.Output.string().substr(base.string().size());
      spectra.emplace_back(converted.Output, name);
    }
  } else {
    spectra.emplace_back(input.Path, input.OutputName);
  }
  for (const auto& [usf, name] : spectra) {
    if (Stopped(env)) {
      outcome.Error = "interrupted";
      return outcome;
    }
    // Rows are labelled with the input's path when the spectrum's name equals the input's output
    // name, and with the derived name otherwise.
    auto analysed = worker.Analyse(usf, input.OutputName == name ? input.Path : name);
    if (!analysed) {
      outcome.Error = analysed.Message();
      return outcome;
    }
    const fs::path outBase = options.OutDir / fs::path(name);
    // Outputs are written per spectrum as soon as it is analysed; the first failing spectrum ends
    // the input.
    if (Status written = WriteOutputs(analysed.Value(), outBase, env, plotter); !written) {
      outcome.Error = written.Message;
      return outcome;
    }
    for (auto& row : analysed.Value().Rows)
      outcome.Rows.push_back(std::move(row));
  }
  return outcome;
}

} // namespace

int RunBatch(const TBatchOptions& options, TRunEnv& env) {
  std::error_code ec;
  fs::create_directories(options.OutDir, ec);
  if (!fs::is_directory(options.OutDir, ec)) {
    env.Err << options.OutDir.string() << ": the output folder cannot be made\n";
    return 1;
  }
  TGathered gathered = GatherInputs(options);
  for (const auto& error : gathered.Errors)
    env.Err << error << "\n";
  const auto& inputs = gathered.Inputs;
  // Every worker starts before any file is analysed: a setting that cannot be used stops the run at once.
  const int jobs = std::max(1, std::min<int>(options.Jobs, static_cast<int>(std::max<std::size_t>(inputs.size(), 1))));
  std::vector<std::unique_ptr<TBatchWorker>> workers;
  for (int j = 0; j < jobs; ++j) {
    auto started = TBatchWorker::Start(options);
    if (!started) {
      env.Err << started.Message() << "\n";
      return 1;
    }
    workers.push_back(std::move(started).Value());
  }
  // One save time for the whole run, shared by every N42 conversion.
  const std::string savedAt = usf::DateTimeText(std::chrono::system_clock::now());
  // The summary is written as the files finish, in input order: a finished file waits only for the files
  // before it, so memory stays bounded however many files there are.
  const std::string unit(roi::ActivityUnitInfo(options.Unit).Text);
  files::TAtomicFileWriter csv, json;
  for (auto& [writer, name] : {std::pair<files::TAtomicFileWriter*, const char*>{&csv, "summary.csv"},
                               std::pair<files::TAtomicFileWriter*, const char*>{&json, "summary.json"}})
    if (Status opened = writer->Open(options.OutDir / name); !opened) {
      env.Err << opened.Message << "\n";
      return 1;
    }
  csv.Write(SummaryCsvHeader(unit));
  json.Write("{\n  \"activity_unit\": " + JsonString(unit) + ",\n  \"rows\": [");
  bool firstJsonRow = true;
  // Runs only under summaryMutex or after every thread has ended; a failed input adds no rows, and
  // the JSON separator depends on whether a row came before.
  const auto emit = [&](const TOutcome& outcome) {
    if (!outcome.Error.empty())
      return;
    for (const auto& row : outcome.Rows) {
      csv.Write(SummaryCsvRow(row));
      json.Write((firstJsonRow ? "\n" : ",\n") + SummaryJsonRow(row));
      firstJsonRow = false;
    }
  };
  std::vector<char> done(inputs.size(), 0), failedInput(inputs.size(), 0);
  std::map<std::size_t, TOutcome> waiting;
  std::size_t frontier = 0;
  std::mutex summaryMutex;
  // Hands out input indices; fetch_add gives each index to one worker only.
  std::atomic<std::size_t> next{0};
  TProgress progress(env, inputs.size());
  // Captured by reference in work: it stays empty without a plotter and is set before any thread
  // starts when there is one.
  TPictureStep picture;
  const auto work = [&](TBatchWorker& worker) {
    for (;;) {
      if (Stopped(env))
        return;
      // The stop test comes before the claim, so once interrupted a worker takes no further input.
      const std::size_t k = next.fetch_add(1);
      if (k >= inputs.size())
        return;
      TOutcome outcome = AnalyseInput(worker, inputs[k], options, env, picture, savedAt);
      progress.FileDone(inputs[k], outcome.Error);
      std::lock_guard lock(summaryMutex);
      done[k] = 1;
      failedInput[k] = !outcome.Error.empty();
      waiting.emplace(k, std::move(outcome));
      // Emits every outcome now contiguous with the frontier. With inputs 0, 1, 2 finishing as 2,
      // 0, 1: input 2 waits, 0 is emitted and frontier becomes 1, then 1 emits both 1 and 2.
      for (auto it = waiting.find(frontier); it != waiting.end(); it = waiting.find(++frontier)) {
        emit(it->second);
        waiting.erase(it);
      }
    }
  };
  std::vector<std::thread> threads;
  if (!env.Plotter) {
    // Worker 0 runs on the calling thread, so jobs − 1 threads are made.
    for (int j = 1; j < jobs; ++j)
      threads.emplace_back(work, std::ref(*workers[static_cast<std::size_t>(j)]));
    work(*workers[0]);
    for (auto& thread : threads)
      thread.join();
  } else {
    // Pictures are drawn by the chart widgets, which live on the main thread: the workers hand them over
    // through a short queue (a full queue holds them back, so memory stays bounded) and the main thread draws;
    // each worker then encodes and writes its own picture, the larger part of the work.
    struct TPlotJob {
      TPlotData Data;
      fs::path Path;
      std::promise<TPictureWrite> Done;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TPlotJob*> queue;
    int running = jobs;
    const TPlotter draw = env.Plotter;
    picture = [&](const TPlotData& data, const fs::path& path) {
      // The job lives on this worker's stack and the queue holds only its address, which stays
      // valid because the worker blocks on the future until the main thread has set it.
      TPlotJob job{data, path, {}};
      auto result = job.Done.get_future();
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return queue.size() < 4; });
        queue.push_back(&job);
      }
      changed.notify_all();
      const TPictureWrite write = result.get();
      // The returned step, which encodes and writes the PNG, runs here on the worker thread; an
      // empty step counts as a failed picture.
      return write ? write() : Status::Failure("the picture cannot be drawn");
    };
    for (int j = 0; j < jobs; ++j)
      threads.emplace_back([&, j] {
        work(*workers[static_cast<std::size_t>(j)]);
        std::lock_guard lock(mutex);
        // When the last worker is done, the loop below can end once the queue is empty.
        --running;
        changed.notify_all();
      });
    for (;;) {
      TPlotJob* job = nullptr;
      {
        std::unique_lock lock(mutex);
        // Leaves only when the queue is empty and no worker is running.
        changed.wait(lock, [&] { return !queue.empty() || running == 0; });
        if (queue.empty())
          break;
        job = queue.front();
        queue.pop_front();
      }
      changed.notify_all();
      job->Done.set_value(draw(job->Data, job->Path));
    }
    for (auto& thread : threads)
      thread.join();
  }
  progress.Finish();

  // After an interrupt, the files finished beyond one that never started.
  for (auto& [k, outcome] : waiting)
    emit(outcome);
  json.Write(firstJsonRow ? "]\n}\n" : "\n  ]\n}\n");
  // The run fails on any gathering error, any input left unfinished and any failed input.
  bool failed = !gathered.Errors.empty();
  for (std::size_t k = 0; k < inputs.size(); ++k)
    failed = failed || !done[k] || failedInput[k];
  for (auto* writer : {&csv, &json})
    if (Status committed = writer->Commit(); !committed) {
      env.Err << committed.Message << "\n";
      failed = true;
    }
  if (Stopped(env)) {
    // An interrupt always gives 1, with the count of inputs that finished, failed or not.
    env.Err << "interrupted: " << std::count(done.begin(), done.end(), 1)
            << " of " << inputs.size() << " files analysed\n";
    return 1;
  }
  return failed ? 1 : 0;
}

int RunBatchCommand(const std::vector<std::string>& args, TRunEnv& env, int defaultJobs) {
  auto parsed = ParseBatchOptions(args, defaultJobs);
  if (!parsed) {
    env.Err << "zelk-analyse: " << parsed.Message() << "\nTry 'zelk-analyse --help'.\n";
    return 2;
  }
  if (parsed.Value().Help) {
    env.Out << BatchHelpText();
    return 0;
  }
  return RunBatch(parsed.Value(), env);
}

} // namespace zelk::batch
