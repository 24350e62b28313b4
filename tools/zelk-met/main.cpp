// zelk-met: a simulated GPS receiver and weather station on a pseudo-terminal, sending NMEA 0183
// GPGGA and WIMDA sentences each period. Plain POSIX; the sentences are built here on their own (not
// with the workstation's reader) so that a test of one against the other means something.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim_pty.h"

using namespace zelk::sim;

namespace {

constexpr const char* kHelp = R"(Usage: zelk-met [options]
Simulated GPS receiver and weather station on a pseudo-terminal. The first line on stdout is the
device path; with --count, "done" follows once the last period has been sent.

Port:
  --port-dir DIR          make DIR/COM<N> a link to the device (with --com)
  --com N                 port number for the link
Sentences (each period one GPGGA and one WIMDA, with checksums, CR LF after each):
  --period SEC            real seconds between periods (default 1)
  --count N               stop sending after N periods (the device stays up until the end)
  --utc HHMMSS            UTC of the first period (default 123519); it advances with the periods
  --period-seconds S      simulated seconds per period for the clock and the schedules (default: --period)
  --position LAT,NS,LON,EW  as sent, default 4807.038,N,01131.000,E
  --schedule NAME=T:V,... piecewise linear value against simulated seconds (held outside the
                          points); repeatable. NAME: altitude (m, default 545.4), satellites (8),
                          hdop (0.9), pressure (in Hg, 29.7544; bars follow), temperature (C, 35.5),
                          humidity (%, 42.1), dewpoint (C, 20.6), direction (degrees true, 116.4;
                          magnetic = true - 8.7), wind (m/s, 0.6; knots follow)
Faults (each sentence draws its own; --seed makes a run repeatable):
  --split                 write in random pieces with short pauses between them
  --garbage PROB          probability of random bytes before a sentence
  --no-dollar PROB        probability that a sentence loses its "$"
  --bad-checksum PROB     probability that a sentence carries a wrong checksum
  --seed N                random seed (default: from the clock)
Output for tests:
  --record FILE           one line per item sent, in order: "sent <sentence>", "bad-checksum
                          <sentence>", "no-dollar <sentence>" (without CR LF), "garbage <hex>";
                          "unsent <n> bytes" when a reader stalled for 10 s and the period's rest
                          was dropped
The simulator stops on SIGTERM, SIGINT, SIGHUP and at the end of stdin when stdin is a pipe or terminal.
)";

// Set only by the signal handlers installed in main; the send loop, the piece loop and WriteAll
// check it, so a signal ends the run after the current write rather than mid-cleanup.
volatile std::sig_atomic_t gStop = 0;
void OnStop(int) {
  gStop = 1;
}

// One point of a schedule: a simulated second and the value at that second.
struct TPoint {
  double Time, Value;
};
using TSchedule = std::vector<TPoint>;

// Linear interpolation between the two points around t, with the first or last value held outside
// them; needs a non-empty schedule with strictly rising times, which ParseSchedule and the
// defaults in TOptions guarantee, so the division never meets zero. With "0:1,600:1.02", t = 300
// gives f = 0.5 and 1.01.
double At(const TSchedule& s, double t) {
  if (t <= s.front().Time)
    return s.front().Value;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (t <= s[i].Time) {
      const double f = (t - s[i - 1].Time) / (s[i].Time - s[i - 1].Time);
      return s[i - 1].Value + f * (s[i].Value - s[i - 1].Value);
    }
  return s.back().Value;
}

// True only when all of text is consumed, so "1.5x" or an empty string is rejected rather than
// read as 1.5 or left unset.
template <typename T> bool ParseValue(std::string_view text, T& value) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Parses "T:V,T:V,..." into points; any point without a colon, a non-numeric or non-finite number,
// or a time not above the one before (duplicates included) rejects the whole schedule. A trailing
// comma is accepted, but an empty point in the middle is not.
std::optional<TSchedule> ParseSchedule(std::string_view text) {
  TSchedule s;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view point = text.substr(0, comma);
    const auto colon = point.find(':');
    TPoint p{};
    if (colon == std::string_view::npos || !ParseValue(point.substr(0, colon), p.Time) ||
        !ParseValue(point.substr(colon + 1), p.Value) || !std::isfinite(p.Time) || !std::isfinite(p.Value))
      return std::nullopt;
    if (!s.empty() && p.Time <= s.back().Time)
      return std::nullopt;
    s.push_back(p);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  if (s.empty())
    return std::nullopt;
  return s;
}

// to_chars ignores the locale, so the decimal separator is always '.', as NMEA fields need;
// Fixed(1.0076000, 4) gives "1.0076".
std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, r.ptr);
}

// Only the low eight bits count: 0x14A gives "4A".
std::string Hex2(unsigned v) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[(v >> 4) & 15], digits[v & 15]};
}

// A count as NMEA sends it: at least two digits ("08").
std::string TwoDigitCount(double value) {
  // Rounds and clamps negatives to zero, then pads: 7.6 gives "08", 12 gives "12".
  const long count = std::max(0L, std::lround(value));
  return (count < 10 ? "0" : "") + std::to_string(count);
}

struct TOptions {
  std::string PortDir;
  int Com = 0;
  double Period = 1;
  // Unset means the simulated clock runs at the real --period.
  std::optional<double> PeriodSeconds;
  // -1 sends without end; 0 sends nothing and announces "done" at once.
  long long Count = -1;
  int Utc = 123519;
  std::string Position = "4807.038,N,01131.000,E";
  // Every name SentencesAt asks for must be here: --schedule only replaces existing names, and
  // at() would throw on a missing one.
  std::map<std::string, TSchedule> Schedules = {
      {"altitude", {{0, 545.4}}},   {"satellites", {{0, 8}}},   {"hdop", {{0, 0.9}}},
      {"pressure", {{0, 29.7544}}}, {"temperature", {{0, 35.5}}}, {"humidity", {{0, 42.1}}},
      {"dewpoint", {{0, 20.6}}},    {"direction", {{0, 116.4}}}, {"wind", {{0, 0.6}}}};
  bool Split = false;
  double Garbage = 0, NoDollar = 0, BadChecksum = 0;
  std::optional<std::uint64_t> Seed;
  std::string RecordPath;
};

// Returns false so that parse errors can be reported and returned in one statement.
bool Fail(const std::string& message) {
  std::cerr << "zelk-met: " << message << "\n";
  return false;
}

bool ParseOptions(int argc, char** argv, TOptions& o) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      std::exit(0);
    }
    if (a == "--split") {
      o.Split = true;
      continue;
    }
    // Every option but --help and --split takes the next argument as its value.
    if (i + 1 >= args.size())
      return Fail("missing value after " + a);
    const std::string& v = args[++i];
    bool ok = true;
    const auto probability = [&](double& p) { ok = ParseValue(v, p) && p >= 0 && p <= 1; };
    if (a == "--port-dir")
      o.PortDir = v;
    else if (a == "--com")
      ok = ParseValue(v, o.Com) && o.Com >= 1 && o.Com <= 255;
    else if (a == "--period")
      ok = ParseValue(v, o.Period) && o.Period >= 0.001 && o.Period <= 3600;
    else if (a == "--period-seconds") {
      double s = 0;
      ok = ParseValue(v, s) && s >= 0 && s <= 86400;
      o.PeriodSeconds = s;
    } else if (a == "--count")
      ok = ParseValue(v, o.Count) && o.Count >= 0;
    else if (a == "--utc")
      ok = v.size() == 6 && ParseValue(v, o.Utc) && o.Utc / 10000 < 24 && o.Utc / 100 % 100 < 60 && o.Utc % 100 < 60;
    else if (a == "--position") {
      o.Position = v;
      // Exactly three commas make the four GPGGA fields; '$', '*', CR and LF would break the
      // sentence framing or its checksum.
      ok = v.find_first_of("$*\r\n") == std::string::npos && std::count(v.begin(), v.end(), ',') == 3;
    } else if (a == "--schedule") {
      const auto eq = v.find('=');
      const std::string name = v.substr(0, eq);
      const auto schedule = eq == std::string::npos ? std::nullopt : ParseSchedule(std::string_view(v).substr(eq + 1));
      // Unknown names are refused rather than added, since SentencesAt never reads them.
      ok = o.Schedules.count(name) && schedule.has_value();
      if (ok)
        o.Schedules[name] = *schedule;
    } else if (a == "--garbage")
      probability(o.Garbage);
    else if (a == "--no-dollar")
      probability(o.NoDollar);
    else if (a == "--bad-checksum")
      probability(o.BadChecksum);
    else if (a == "--seed") {
      std::uint64_t seed = 0;
      ok = ParseValue(v, seed);
      o.Seed = seed;
    } else if (a == "--record")
      o.RecordPath = v;
    else
      return Fail("unknown option " + a + " (see --help)");
    if (!ok)
      return Fail("bad value for " + a + ": " + v);
  }
  // The link's name is COM<N>, so a directory without a number cannot be used.
  if (!o.PortDir.empty() && o.Com == 0)
    return Fail("--port-dir needs --com");
  return true;
}

// The NMEA checksum: the XOR of every byte between '$' and '*', written as two uppercase hex
// digits.
std::string WithChecksum(const std::string& body) {
  unsigned sum = 0;
  for (const char c : body)
    sum ^= static_cast<unsigned char>(c);
  return "$" + body + "*" + Hex2(sum);
}

// The two sentences of the period that starts at simulated second t.
std::vector<std::string> SentencesAt(const TOptions& o, double t) {
  const auto value = [&](const char* name) { return At(o.Schedules.at(name), t); };
  // Seconds since midnight of --utc plus the whole simulated seconds elapsed: 123519 at t = 2.7
  // gives 45321, sent as "123521".
  const long long utc = (o.Utc / 10000) * 3600 + (o.Utc / 100 % 100) * 60 + o.Utc % 100 + std::llround(std::floor(t));
  // Wraps past midnight: 235959 plus 2 s gives 86401, which becomes "000001".
  const long long day = utc % 86400;
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02lld%02lld%02lld", day / 3600, day / 60 % 60, day % 60);
  const std::string gga = "GPGGA," + std::string(clock) + "," + o.Position + ",1," +
                          TwoDigitCount(value("satellites")) + "," + Fixed(value("hdop"), 1) + "," +
                          Fixed(value("altitude"), 1) + ",M,46.9,M,,";
  const double inHg = value("pressure");
  const double wind = value("wind");
  const double direction = value("direction");
  // True direction less 8.7 degrees, wrapped into [0, 360): 5.0 true gives 356.3 magnetic.
  const double magnetic = std::fmod(direction - 8.7 + 360.0, 360.0);
  // Bars and knots are derived from the scheduled inches of mercury and m/s, so the paired fields
  // always agree: the default 29.7544 inHg gives 1.0076 B, 0.6 m/s gives 1.2 N.
  const std::string mda = "WIMDA," + Fixed(inHg, 4) + ",I," + Fixed(inHg * 0.0338639, 4) + ",B," +
                          Fixed(value("temperature"), 1) + ",C,,C," + Fixed(value("humidity"), 1) + ",," +
                          Fixed(value("dewpoint"), 1) + ",C," + Fixed(direction, 1) + ",T," + Fixed(magnetic, 1) +
                          ",M," + Fixed(wind * 1.943844, 1) + ",N," + Fixed(wind, 1) + ",M";
  return {WithChecksum(gga), WithChecksum(mda)};
}

// Writes everything, waiting for room while the reader lags (at most ten seconds per wait: a reader that
// stalls longer has gone, and the rest of the period is dropped and recorded as such).
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty() && !gStop) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // A full buffer (EAGAIN) or an interrupting signal (EINTR) is retried after waiting for room;
    // any other error ends the write.
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    pollfd p{fd, POLLOUT, 0};
    // Zero means ten seconds passed without room; a failed poll loops back and tries again.
    if (poll(&p, 1, 10000) == 0)
      return false;
  }
  // False also when a stop signal left bytes unwritten.
  return bytes.empty();
}

} // namespace

int main(int argc, char** argv) {
  TOptions o;
  if (!ParseOptions(argc, argv, o))
    return 2;
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  // Writing to a closed reader then fails with an error WriteAll sees instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  std::FILE* record = nullptr;
  if (!o.RecordPath.empty() && (record = std::fopen(o.RecordPath.c_str(), "w")) == nullptr) {
    std::cerr << "zelk-met: cannot write " << o.RecordPath << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  auto opened = OpenPty();
  if (!opened) {
    std::cerr << "zelk-met: " << opened.Message() << "\n";
    return 1;
  }
  TPty pty = std::move(opened).Value();
  if (!o.PortDir.empty()) {
    const auto linked = MakePortLink(o.PortDir, o.Com, pty.SlavePath);
    if (!linked) {
      std::cerr << "zelk-met: " << linked.Message << "\n";
      ClosePty(pty);
      return 1;
    }
  }
  // endl flushes, so a test reading the pipe gets the device path before any sentence is sent.
  std::cout << pty.SlavePath << std::endl;
  struct stat stdinInfo {};
  // Only a pipe or terminal is watched; a file or /dev/null on stdin would read as ended at once
  // and stop the run.
  const bool watchStdin = fstat(0, &stdinInfo) == 0 && (S_ISFIFO(stdinInfo.st_mode) || isatty(0));

  std::mt19937_64 random(o.Seed ? *o.Seed : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_real_distribution<double> chance(0, 1);
  const auto note = [&](const char* kind, const std::string& text) {
    if (record) {
      std::fprintf(record, "%s %s\n", kind, text.c_str());
      std::fflush(record);
    }
  };
  const double periodSeconds = o.PeriodSeconds.value_or(o.Period);
  const auto start = std::chrono::steady_clock::now();
  long long period = 0;
  bool announcedDone = false;
  while (!gStop) {
    // Each due time is counted from the start, so a late period does not push the later ones back:
    // with --period 0.5, period 4 is due 2 s after the start.
    const auto due = start + std::chrono::duration<double>(o.Period * static_cast<double>(period));
    if (o.Count < 0 || period < o.Count) {
      if (std::chrono::steady_clock::now() >= due) {
        std::string out;
        // The simulated time of the period: with --period-seconds 5, period 3 is built at t = 15.
        for (std::string sentence : SentencesAt(o, periodSeconds * static_cast<double>(period))) {
          // The random draws happen in a fixed order per sentence, so one --seed repeats the same
          // faults.
          if (chance(random) < o.Garbage) {
            std::string garbage(1 + random() % 40, '\0');
            std::string hex;
            for (char& c : garbage) {
              c = static_cast<char>(random() % 256);
              hex += Hex2(static_cast<unsigned char>(c));
            }
            note("garbage", hex);
            out += garbage;
          }
          if (chance(random) < o.BadChecksum) {
            // Adding 1 to 255 modulo 256 never gives back the right sum: "4A" (74) plus 1 plus 9
            // gives 84, sent as "54".
            const unsigned wrong = (std::stoul(sentence.substr(sentence.size() - 2), nullptr, 16) + 1 + random() % 255) % 256;
            sentence.replace(sentence.size() - 2, 2, Hex2(wrong));
            note("bad-checksum", sentence);
          } else if (chance(random) < o.NoDollar) {
            sentence.erase(0, 1);
            note("no-dollar", sentence);
          } else {
            note("sent", sentence);
          }
          out += sentence + "\r\n";
        }
        while (!out.empty() && !gStop) {
          // With --split, pieces of 1 to 30 bytes, each followed by a pause of 0 to 3 ms.
          const std::size_t piece = o.Split ? std::min<std::size_t>(out.size(), 1 + random() % 30) : out.size();
          if (!WriteAll(pty.MasterFd, std::string_view(out).substr(0, piece))) {
            // The count includes the piece that failed; the rest of the period is dropped, but the
            // period still counts as sent.
            note("unsent", std::to_string(out.size()) + " bytes");
            break;
          }
          out.erase(0, piece);
          if (o.Split)
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 4));
        }
        ++period;
        // Skips the poll, so a loop that fell behind sends the overdue periods back to back.
        continue;
      }
    } else if (!announcedDone) {
      std::cout << "done" << std::endl;
      announcedDone = true;
    }
    // Drain what the other end writes (the station ignores it) and watch stdin.
    pollfd fds[2] = {{pty.MasterFd, POLLIN, 0}, {0, POLLIN, 0}};
    // The 10 ms timeout is also the loop's pacing while nothing is due.
    poll(fds, watchStdin ? 2 : 1, 10);
    if (fds[0].revents & POLLIN) {
      char sink[256];
      while (read(pty.MasterFd, sink, sizeof sink) > 0) {
      }
    }
    // POLLHUP is included so that a closed pipe, which reads as zero bytes, ends the run.
    if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP))) {
      char sink[256];
      if (read(0, sink, sizeof sink) <= 0)
        break;
    }
  }
  // The link is removed before the pty closes, whatever ended the loop.
  if (!o.PortDir.empty())
    RemovePortLink(o.PortDir, o.Com, pty.SlavePath);
  ClosePty(pty);
  if (record)
    std::fclose(record);
  return 0;
}
