// zelk-sim: a simulated ZELK-II analyser on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/atomic_file.h"
#include "sim_analyser.h"
#include "sim_pty.h"

using namespace zelk::sim;

namespace {

// Printed as it stands by --help, which then exits with status 0 before any other option is
// checked.
constexpr const char* kHelp = R"(Usage: zelk-sim [options]
Simulated ZELK-II analyser on a pseudo-terminal. The first line on stdout is the device path.

Ports and identity:
  --port-dir DIR          make DIR/COM<N> a link to the device (with --com)
  --com N                 port number for the link
  --serial 2NNNNN         serial number (default "2" + five digits of --com, else of --seed)
  --firmware TEXT         firmware revision answered to "f" (default 1.08)
  --negative-hv           report a negative HV supply to "%"
Detector and source:
  --detector nai|labr|hpge  resolution: FWHM 7 %, 3 %, 0.2 % at 661.657 keV, scaling as sqrt(E)
  --library FILE          gamma lines of a nuclide library file (default Cs-137 and K-40)
  --rate CPS              mean pulse rate, Poisson arrivals (default 1000)
  --rate-schedule T:CPS,...  the pulse rate from T seconds of acquisition on (pauses not
                          counted), for example "0:100,30:400,60:100"; replaces --rate
  --steady                pulses evenly spaced in time at the rate instead of Poisson arrivals
  --single-line KEV       every pulse deposits KEV (the resolution applied): no continuum and no
                          background, so each pulse above the threshold is one event
  --activity NUCLIDE=BQ   activity of a nuclide of the library (or of the default lines), in Bq;
                          repeatable. Only the nuclides named emit: every line at activity x
                          yield x efficiency(E) full-energy counts per second, its Compton
                          continuum beside it, and the natural background as 20 % of all
                          pulses. The pulse rate follows from the activities (no --rate).
  --efficiency C0,C1,...  full-energy efficiency of the detector for --activity, per emitted
                          photon: ln(eff) = C0 + C1 x + C2 x^2 + ... with x = ln(E / 1000 keV),
                          1 to 6 coefficients (default -3.8,-0.8,-0.19: a 3x3 NaI with the source
                          a few cm away, 3.0 % at 661.657 keV, 1.75 % at 1332 keV)
  --hv VOLTS              high voltage at power-on (default 800)
  --drift PPM             gain drift in ppm per second
  --gain-schedule T:F,... a factor on every pulse height at T simulated seconds, linear in
                          between, for example "0:1,300:1.03"; the state file shows gain_factor
Time:
  --seed N                repeatable run (default: from the clock)
  --speed F               simulated seconds per real second (default 1)
  --quiet-after-events N  stop sending events after N events, still acquiring
  --quiet-after-seconds S stop sending events after S seconds of acquisition
Control:
  --control FIFO          create (if missing) and read the named pipe FIFO; each line
                          "rate CPS" sets the pulse rate at once, until the schedule's next point
Outputs for tests:
  --record FILE           append the hex of every received chunk, one line per read
  --state FILE            key=value state, rewritten atomically on every change; for each alarm
                          output k: alarmK_on / alarmK_off (changes to on / off) and
                          alarmK_changes (acquisition seconds:1|0;...), and rate_cps
  --tally FILE            events sent, written atomically on SIGUSR1 and at exit:
                          "total,events,pulses", "status,frames", "unsent_bytes,n",
                          "seconds,acquiring,live" (live: not converting, link free),
                          with --activity for every line "line,nuclide,energy keV,yield,
                          efficiency,full-energy cps,arrived,sent" (full-energy pulses that
                          reached the detector, and those sent alone at their own height),
                          then "channel,events,pulses" for every channel with events
RadNet:
  --radnet                the analyser keeps the spectrum itself: "G" fills it and no event is
                          streamed; "Q" answers it with the beta and mast-probe readings below.
                          The tally adds "held,download,channel,count" for each "Q" answered,
                          the state "held_total" and "downloads"
  --beta-counts N         beta counts of the download (default 0)
  --mast-dose NSVH        dose rate of the mast probe, nSv/h (default 0)
  --mast-sensitivity N    sensitivity of the mast probe (default 0)
Faults:
  --silent                answer nothing and send no events
  --garbage RATE          random bytes per simulated second mixed into the output
  --drop PROB             probability that an outgoing byte is lost
  --slow-reply MS         delay every reply
  --disconnect-after S    drop the line and exit after S simulated seconds
  --wrong-id TEXT         answer TEXT to "U"

Channel of a deposited energy E (keV):
  height mV = E x 1000 / (661.657 x 7.5) x G x (HV / 800)^7 x (1 + drift x 1e-6 x t) x schedule(t)
  G = coarse gain (2, 4, 15, 35, 125, 250 for codes 0..5) x (fine position + 1) / 256
  channel = floor((height - offset / 10) x channels / 2048)
Heights below the threshold (mV) and channels outside the ADC range are not sent. With coarse
code 2, fine 127, 800 V and 4096 channels, 661.657 keV lands near channel 2000.
Dead time per conversion 4 us + 2 x shaping time; pulses arriving in it raise the pulse count S
(at most 15 in the three-byte frames, 4 in the two-byte frames), those within one shaping time
pile up into the converted height. The battery starts at 8.4 V and drains 0.1 V per hour.
The simulator stops on SIGTERM, SIGINT, SIGHUP and at the end of stdin when stdin is a pipe or terminal.
)";

// Only the signal handlers set these, and only the main loop reads them: gStop ends the loop
// before its next poll, and gTallyRequest asks for one tally write at the end of the current pass.
// sig_atomic_t keeps each store indivisible with respect to the handler.
volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gTallyRequest = 0;

// The handlers only raise flags, so every file write happens in the main loop and never inside a
// handler.
void OnStop(int) {
  gStop = 1;
}
void OnTally(int) {
  gTallyRequest = 1;
}

// Config goes straight into TAnalyser. The other fields stay in main, which uses them for the port
// link, the fault injection and the output files. The optional fields tell a given value from a
// default: Seed and Serial decide how the serial number is derived.
struct TOptions {
  TSimConfig Config;
  std::string PortDir;
  int Com = 0;
  std::optional<std::string> Serial;
  std::optional<uint64_t> Seed;
  std::string Library;
  std::string Detector = "nai";
  bool RateGiven = false;
  std::optional<double> SingleLineKeV;
  std::string ControlPath;
  std::vector<TActivity> Activities;
  std::optional<TEfficiencyCurve> Efficiency;
  double Speed = 1;
  std::string RecordPath, StatePath, TallyPath;
  bool Silent = false;
  double GarbageRate = 0, DropProb = 0, SlowReplyMs = 0, DisconnectAfter = 0;
};

// Succeeds only when from_chars consumes the whole text, so "12x", "" and " 12" all fail. Leading
// '+' and whitespace are rejected, and for unsigned targets so is '-'.
template <typename T> bool ParseValue(const std::string& text, T& value) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Always returns false, so callers can write "return Fail(...)". main combines it with the comma
// operator to return an exit status.
bool Fail(const std::string& message) {
  std::cerr << "zelk-sim: " << message << "\n";
  return false;
}

// The RadNet options: 1 when args[i] (and its value) was one, 0 when not, -1 on a bad value.
int ParseRadNetOption(const std::vector<std::string>& args, size_t& i, TRadNetProbe& probe) {
  const std::string& a = args[i];
  if (a == "--radnet") {
    probe.Enabled = true;
    return 1;
  }
  // Picks the probe field the next argument is parsed into; nullptr means a is not a RadNet
  // option.
  int32_t* value = a == "--beta-counts" ? &probe.BetaCounts
                   : a == "--mast-dose" ? &probe.MastDoseRate
                   : a == "--mast-sensitivity" ? &probe.Sensitivity
                                                : nullptr;
  if (value == nullptr)
    return 0;
  if (i + 1 >= args.size() || !ParseValue(args[i + 1], *value))
    return Fail("bad or missing value for " + a), -1;
  // Consumes the value as well, so the caller's loop goes on with the next option.
  ++i;
  return 1;
}

// Valueless flags are matched first; every other option consumes the next argument. A bad value
// only clears ok inside the chain and is reported once after it. Conflicts between options are
// checked after the loop, so the order of the options never matters. On false a message has
// already been printed, and main exits with status 2.
bool ParseOptions(int argc, char** argv, TOptions& o) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      // Exits at once, even when other arguments are invalid.
      std::exit(0);
    }
    if (a == "--silent") {
      o.Silent = true;
      continue;
    }
    if (a == "--steady") {
      o.Config.Steady = true;
      continue;
    }
    if (a == "--negative-hv") {
      o.Config.NegativeHv = true;
      continue;
    }
    // Checked before the generic value path because --radnet takes no value.
    if (const int radNet = ParseRadNetOption(args, i, o.Config.RadNet); radNet != 0) {
      if (radNet < 0)
        return false;
      continue;
    }
    // Every option left takes a value, so an option given as the last argument fails here.
    if (i + 1 >= args.size())
      return Fail("missing value after " + a);
    const std::string& v = args[++i];
    bool ok = true;
    double number = 0;
    // Parses v into number and range-checks it, setting ok. The number is returned and stored even
    // when invalid, but !ok then makes the whole parse fail.
    const auto real = [&](double low, double high) {
      ok = ParseValue(v, number) && number >= low && number <= high;
      return number;
    };
    if (a == "--port-dir")
      o.PortDir = v;
    else if (a == "--com")
      ok = ParseValue(v, o.Com) && o.Com >= 1 && o.Com <= 255;
    else if (a == "--serial") {
      // Stored before validation; an invalid value still aborts through ok. "212345" passes, while
      // "12345", "312345" and "2ab345" fail.
      o.Serial = v;
      ok = v.size() == 6 && v[0] == '2' && v.find_first_not_of("0123456789") == std::string::npos;
    } else if (a == "--firmware")
      o.Config.Firmware = v;
    else if (a == "--wrong-id")
      o.Config.WrongId = v;
    else if (a == "--seed") {
      uint64_t seed = 0;
      ok = ParseValue(v, seed);
      // Set even when parsing failed; ok being false aborts before it is used.
      o.Seed = seed;
    } else if (a == "--speed")
      o.Speed = real(1e-3, 1e6);
    else if (a == "--rate") {
      o.Config.RateCps = real(0, kMaxRateCps);
      o.RateGiven = true;
    } else if (a == "--rate-schedule") {
      auto schedule = ParseRateSchedule(v);
      if (!schedule)
        return Fail("bad value for --rate-schedule: " + schedule.Message());
      o.Config.RateSchedule = std::move(schedule).Value();
    } else if (a == "--single-line")
      o.SingleLineKeV = real(1, 1e5);
    else if (a == "--control")
      o.ControlPath = v;
    else if (a == "--activity") {
      auto activity = ParseActivity(v);
      if (!activity)
        return Fail("bad value for --activity: " + activity.Message());
      o.Activities.push_back(std::move(activity).Value());
    } else if (a == "--efficiency") {
      auto curve = ParseEfficiencyCurve(v);
      if (!curve)
        return Fail("bad value for --efficiency: " + curve.Message());
      o.Efficiency = std::move(curve).Value();
    } else if (a == "--hv")
      o.Config.InitialHv = real(0, 2000);
    else if (a == "--drift")
      o.Config.DriftPpmPerSec = real(-1e5, 1e5);
    else if (a == "--gain-schedule") {
      auto schedule = ParseGainSchedule(v);
      if (!schedule)
        return Fail("bad value for --gain-schedule: " + schedule.Message());
      o.Config.GainSchedule = std::move(schedule).Value();
    }
    else if (a == "--detector") {
      o.Detector = v;
      ok = ParseDetectorKind(v).has_value();
    } else if (a == "--library")
      o.Library = v;
    else if (a == "--quiet-after-events")
      ok = ParseValue(v, o.Config.QuietAfterEvents);
    else if (a == "--quiet-after-seconds")
      o.Config.QuietAfterSeconds = real(0, 1e9);
    else if (a == "--record")
      o.RecordPath = v;
    else if (a == "--state")
      o.StatePath = v;
    else if (a == "--tally")
      o.TallyPath = v;
    else if (a == "--garbage")
      o.GarbageRate = real(0, 1e6);
    else if (a == "--drop")
      o.DropProb = real(0, 1);
    else if (a == "--slow-reply")
      o.SlowReplyMs = real(0, 600000);
    else if (a == "--disconnect-after")
      o.DisconnectAfter = real(0, 1e9);
    else
      return Fail("unknown option " + a + " (see --help)");
    // One check serves every branch that only sets ok.
    if (!ok)
      return Fail("bad value for " + a + ": " + v);
  }
  // Checked after all arguments, so "--com 3 --port-dir D" and "--port-dir D --com 3" behave
  // alike.
  if (!o.PortDir.empty() && o.Com == 0)
    return Fail("--port-dir needs --com");
  if (o.RateGiven && !o.Activities.empty())
    return Fail("--rate and --activity exclude each other: the activities set the pulse rate");
  // A schedule cannot be combined with a fixed rate or with activities, because all three decide
  // the pulse rate.
  if (!o.Config.RateSchedule.empty() && (o.RateGiven || !o.Activities.empty()))
    return Fail("--rate-schedule excludes --rate and --activity");
  if (o.SingleLineKeV && (!o.Activities.empty() || !o.Library.empty()))
    return Fail("--single-line excludes --activity and --library");
  if (o.Efficiency && o.Activities.empty())
    return Fail("--efficiency needs --activity");
  return true;
}

// An empty path means the output was not requested. A failed write is reported but does not stop
// the simulator.
void WriteOrReport(const std::string& path, const std::string& text) {
  if (path.empty())
    return;
  const auto status = zelk::files::WriteFileAtomically(path, text);
  if (!status)
    std::cerr << "zelk-sim: " << status.Message << "\n";
}

// Keeps the last five decimal digits, zero-padded: 7 gives "00007" and 1234567 gives "34567", so a
// serial built from it always has six characters.
std::string ZeroPad5(uint64_t value) {
  std::string digits = std::to_string(value % 100000);
  return std::string(5 - digits.size(), '0') + digits;
}

} // namespace

int main(int argc, char** argv) {
  TOptions o;
  if (!ParseOptions(argc, argv, o))
    return 2;
  // ParseOptions lets through only --detector values that ParseDetectorKind accepts.
  const auto detector = *ParseDetectorKind(o.Detector);
  o.Config.Source = BuiltInSource(detector);
  // The library replaces only the gamma lines of the detector's built-in source; its other
  // settings stay.
  if (!o.Library.empty()) {
    const auto text = zelk::files::ReadWholeFile(o.Library);
    if (!text)
      return Fail(text.Message()), 2;
    auto lines = ReadLibraryLines(text.Value());
    if (!lines)
      return Fail(o.Library + ": " + lines.Message()), 2;
    o.Config.Source.Lines = std::move(lines).Value();
  }
  // Replaces the whole source; ParseOptions has already ruled out --library and --activity
  // alongside it.
  if (o.SingleLineKeV)
    o.Config.Source = SingleLineSource(detector, *o.SingleLineKeV);
  if (!o.Activities.empty()) {
    // The named nuclides are looked up in the library file when one is given, otherwise in the
    // built-in lines. The error text names which of the two was searched.
    const auto library = o.Library.empty() ? BuiltInLines() : o.Config.Source.Lines;
    auto source = ActivitySource(detector, library, o.Activities, o.Efficiency.value_or(DefaultEfficiencyCurve()));
    if (!source)
      return Fail("--activity: " + source.Message() +
                  (o.Library.empty() ? " (without --library: Cs-137 and K-40)" : " (library " + o.Library + ")")),
             2;
    o.Config.Source = std::move(source).Value();
  }
  // Without --seed every run differs. With it, the pulse stream and, through faultRng below, the
  // faults repeat.
  o.Config.Seed = o.Seed ? *o.Seed : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // Priority: --serial, then "2" plus the --com number, then "2" plus the seed, otherwise the
  // serial already in Config stays.
  if (o.Serial)
    o.Config.Serial = *o.Serial;
  else if (o.Com > 0)
    o.Config.Serial = "2" + ZeroPad5(static_cast<uint64_t>(o.Com));
  else if (o.Seed)
    o.Config.Serial = "2" + ZeroPad5(*o.Seed);

  // Handlers first: whoever reads the device path may signal at once.
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  struct sigaction tally {};
  tally.sa_handler = OnTally;
  sigaction(SIGUSR1, &tally, nullptr);
  // With SIGPIPE ignored, a write to a closed descriptor returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // The control pipe: read without blocking; our own writer keeps it open between the test's writes.
  int controlFd = -1, controlKeepAlive = -1;
  std::string controlLine;
  if (!o.ControlPath.empty()) {
    struct stat info {};
    // The FIFO is created only when nothing exists at the path. Anything that exists but is not a
    // FIFO is rejected by the next check.
    if (stat(o.ControlPath.c_str(), &info) != 0 && mkfifo(o.ControlPath.c_str(), 0600) != 0)
      return Fail("cannot create the control pipe " + o.ControlPath + ": " + std::strerror(errno)), 1;
    if (stat(o.ControlPath.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode))
      return Fail(o.ControlPath + " is not a named pipe"), 1;
    // The reader is opened first: a nonblocking write-only open of a FIFO fails with ENXIO while
    // no reader has it open.
    controlFd = open(o.ControlPath.c_str(), O_RDONLY | O_NONBLOCK);
    // With this writer held open, the reader never sees end-of-file between the test's writes.
    controlKeepAlive = open(o.ControlPath.c_str(), O_WRONLY | O_NONBLOCK);
    if (controlFd < 0 || controlKeepAlive < 0)
      return Fail("cannot open the control pipe " + o.ControlPath + ": " + std::strerror(errno)), 1;
  }
  auto ptyResult = OpenPty();
  if (!ptyResult)
    return Fail(ptyResult.Message()), 1;
  TPty pty = ptyResult.Value();
  if (!o.PortDir.empty()) {
    const auto linked = MakePortLink(o.PortDir, o.Com, pty.SlavePath);
    if (!linked) {
      ClosePty(pty);
      return Fail(linked.Message), 1;
    }
  }
  // The first stdout line is the device path. std::endl flushes it, so a program waiting for it
  // sees it at once.
  std::cout << pty.SlavePath << std::endl;

  struct stat stdinInfo {};
  // stdin is watched only when it is a pipe or a terminal. Its end then means the starting program
  // has gone; a file or /dev/null would hit end-of-file at once.
  const bool watchStdin = fstat(0, &stdinInfo) == 0 && (S_ISFIFO(stdinInfo.st_mode) || isatty(0));

  TAnalyser analyser(o.Config);
  // "rate 250" sets 250 cps through SetRate. A value outside 0..kMaxRateCps, or any other text, is
  // reported on stderr. Empty lines are ignored without a message.
  const auto controlCommand = [&](const std::string& line) {
    double cps = 0;
    if (line.rfind("rate ", 0) == 0 && ParseValue(line.substr(5), cps) && cps >= 0 && cps <= kMaxRateCps)
      analyser.SetRate(cps);
    else if (!line.empty())
      std::cerr << "zelk-sim: unknown control command \"" << line << "\" (rate CPS)\n";
  };
  // The faults get their own generator so that drop and garbage draws do not shift the analyser's
  // pulse sequence. It still repeats under --seed.
  std::mt19937_64 faultRng(o.Config.Seed ^ 0x5A5A5A5AULL);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::ofstream record;
  if (!o.RecordPath.empty()) {
    // Opened for appending, so several runs can add to one record file.
    record.open(o.RecordPath, std::ios::app);
    if (!record)
      std::cerr << "zelk-sim: cannot open " << o.RecordPath << "\n";
  }

  using Clock = std::chrono::steady_clock;
  std::string outQueue;
  // Replies wait here until their release time. Every reply gets the same delay, so the front is
  // always the next one due.
  std::deque<std::pair<Clock::time_point, std::string>> delayedReplies;
  // Carries the fractional part of the garbage bytes owed between passes.
  double garbageDue = 0;
  // The analyser's version is compared with this after every pass, so the state file is written as
  // soon as the version first differs from 0.
  uint64_t writtenVersion = 0;
  constexpr size_t kLinkBacklog = 64 * 1024; // beyond this the output counts as blocked

  // With --drop each byte is kept or lost on its own draw; at 0.1 about one byte in ten is lost.
  const auto enqueue = [&](const std::string& bytes) {
    if (o.DropProb <= 0) {
      outQueue += bytes;
      return;
    }
    for (char c : bytes)
      if (unit(faultRng) >= o.DropProb)
        outQueue += c;
  };
  // Keeps writing until the queue is empty or a write returns 0 or fails. The rest stays queued
  // for a later pass.
  const auto flushSome = [&] {
    while (!outQueue.empty()) {
      const ssize_t n = write(pty.MasterFd, outQueue.data(), outQueue.size());
      if (n <= 0)
        break;
      outQueue.erase(0, static_cast<size_t>(n));
    }
  };

  auto last = Clock::now();
  bool disconnected = false;
  while (!gStop) {
    // POLLOUT is requested only while bytes are queued; otherwise poll would return at once on a
    // writable master and the loop would spin. poll ignores an fd of -1, which turns off the stdin
    // and control entries.
    pollfd fds[3] = {{pty.MasterFd, static_cast<short>(POLLIN | (outQueue.empty() ? 0 : POLLOUT)), 0},
                     {watchStdin ? 0 : -1, POLLIN, 0},
                     {controlFd, POLLIN, 0}};
    // A shorter wait while acquiring keeps each simulated step small, so events leave in small
    // batches.
    const int waitMs = analyser.Settings().Acquiring ? 2 : 20;
    // A signal interrupts poll with EINTR. The loop goes on, and gStop ends it at the top.
    if (poll(fds, 3, waitMs) < 0 && errno != EINTR)
      break;
    if (controlFd >= 0 && (fds[2].revents & POLLIN)) {
      char buffer[256];
      // Drains the pipe until read returns 0 or fails (EAGAIN once it is empty). A line split
      // across reads waits in controlLine until its '\n' arrives.
      for (ssize_t n; (n = read(controlFd, buffer, sizeof buffer)) > 0;)
        for (ssize_t i = 0; i < n; ++i) {
          if (buffer[i] != '\n') {
            controlLine += buffer[i];
            continue;
          }
          // Strips a trailing carriage return, so "rate 5\r\n" is read as "rate 5".
          if (!controlLine.empty() && controlLine.back() == '\r')
            controlLine.pop_back();
          controlCommand(controlLine);
          controlLine.clear();
        }
    }
    if (fds[0].revents & POLLIN) {
      char buffer[4096];
      // One read per pass, so each record line holds exactly the bytes of that read, in hex.
      const ssize_t n = read(pty.MasterFd, buffer, sizeof buffer);
      if (n > 0) {
        const std::string_view bytes(buffer, static_cast<size_t>(n));
        if (record.is_open()) {
          static constexpr char kDigits[] = "0123456789abcdef";
          for (unsigned char b : bytes)
            record << kDigits[b >> 4] << kDigits[b & 0x0F];
          record << '\n' << std::flush;
        }
        // The analyser processes the bytes even with --silent, so its settings and state file
        // still change; only the reply is thrown away.
        std::string reply = analyser.Receive(bytes);
        if (!o.Silent && !reply.empty())
          delayedReplies.emplace_back(
              Clock::now() + std::chrono::microseconds(static_cast<int64_t>(o.SlowReplyMs * 1000)), std::move(reply));
      }
    }
    if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP))) {
      char buffer[256];
      // Whatever stdin carries is discarded; only end-of-file or an error matters.
      if (read(0, buffer, sizeof buffer) <= 0)
        break; // the starting program closed our input
    }
    const auto now = Clock::now();
    // Real time scaled by --speed: a 20 ms pass at --speed 10 advances the analyser by 0.2
    // simulated seconds.
    const double simDt = std::chrono::duration<double>(now - last).count() * o.Speed;
    last = now;
    // Due replies pass through enqueue, so --drop applies to them as well.
    while (!delayedReplies.empty() && delayedReplies.front().first <= now) {
      enqueue(delayedReplies.front().second);
      delayedReplies.pop_front();
    }
    // While the link is not free the analyser loses the pulses that arrive: always under --silent,
    // and otherwise while at least 64 KiB is queued.
    const bool linkFree = !o.Silent && outQueue.size() < kLinkBacklog;
    enqueue(analyser.Advance(simDt, linkFree));
    if (o.GarbageRate > 0 && !o.Silent) {
      garbageDue += o.GarbageRate * simDt;
      // The rate is in bytes per simulated second: at --garbage 50 and a 0.02 s step, one byte is
      // due. The fraction carries over to the next pass.
      for (; garbageDue >= 1; garbageDue -= 1)
        outQueue += static_cast<char>(faultRng() & 0xFF);
    }
    flushSome();
    // Rewritten only when the analyser reports a change, not on every pass.
    if (analyser.StateVersion() != writtenVersion) {
      WriteOrReport(o.StatePath, analyser.StateText());
      writtenVersion = analyser.StateVersion();
    }
    if (gTallyRequest) {
      gTallyRequest = 0;
      // The tally counts the bytes still queued as unsent.
      WriteOrReport(o.TallyPath, analyser.TallyText(outQueue.size()));
    }
    // Measured in simulated seconds, so --speed shortens the real time before the disconnect.
    if (o.DisconnectAfter > 0 && analyser.SimulatedSeconds() >= o.DisconnectAfter) {
      disconnected = true;
      break;
    }
  }

  // Let the reader take what is still queued, for a moment; what stays is reported as unsent.
  const auto flushDeadline = Clock::now() + std::chrono::milliseconds(300);
  // After a disconnect nothing more is flushed; the reader is meant to lose the line at once.
  while (!disconnected && !outQueue.empty() && Clock::now() < flushDeadline) {
    pollfd fd{pty.MasterFd, POLLOUT, 0};
    poll(&fd, 1, 10);
    flushSome();
  }
  // The final tally and state are written at every exit from the loop, whether or not SIGUSR1 ever
  // came.
  WriteOrReport(o.TallyPath, analyser.TallyText(outQueue.size()));
  WriteOrReport(o.StatePath, analyser.StateText());
  // The port link is removed while the device path it names still exists, then the pty is closed.
  if (!o.PortDir.empty())
    RemovePortLink(o.PortDir, o.Com, pty.SlavePath);
  ClosePty(pty);
  if (controlFd >= 0)
    close(controlFd), close(controlKeepAlive);
  if (disconnected)
    std::cerr << "zelk-sim: disconnected\n";
  return 0;
}
