#pragma once
// A multichannel scaling run on a fake analyser and a fake clock: the test streams the events of each second
// and lets the step timer see the second pass.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "device/fake_analyser.h"
#include "mcs/mcs_run.h"
#include "support/fakes.h"

namespace zelk::testing {

// "yyyy-mm-dd hh:nn:ss" in UTC, so that the golden files do not depend on the machine's time zone.
inline std::string UtcText(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// n three-byte events of pulse count 1 in a channel.
inline std::string Events(int n, int channel = 1000) {
  std::string bytes;
  for (int k = 0; k < n; ++k) {
    bytes += '\xFF';
    bytes += static_cast<char>(0x10 | ((channel >> 8) & 0x0F));
    bytes += static_cast<char>(channel & 0xFF);
  }
  return bytes;
}

struct McsRig {
  FakeClock clock;
  FakePacer pacer{clock};
  FakeAnalyser analyser{clock};
  platform::BusyFlag busy;
  device::TLinkContext link{analyser, pacer, clock, busy};
  TempFolder folder;
  mcs::TMcsEnv env{&link, acquisition::TEventFormat::ThreeByte, 15, clock, pacer, folder.Path(), UtcText};
  mcs::TMcsSettings settings;
  mcs::TMcsRun run;
  std::vector<mcs::TMcsStepResult> steps; // every step that saw a new second

  McsRig() { (void)analyser.Open("/dev/fake", 115200); }

  Status Go() { return mcs::McsGo(run, settings, env); }
  Status Stop() { return mcs::McsStop(run, settings, env); }

  // n events streamed, then the step timer's 10-ms ticks until a step sees the next second.
  void Second(int n, int channel = 1000) {
    analyser.Stream(Events(n, channel));
    const long long before = run.ElapsedSec;
    for (int guard = 0; run.Acquiring && run.ElapsedSec == before && guard < 200; ++guard) {
      clock.Advance(10);
      Tick();
    }
  }
  void Seconds(int count, int n) {
    for (int k = 0; k < count; ++k)
      Second(n);
  }
  // The clock passes without a tick of the step timer (the window is stopped) up to an elapsed time.
  void IdleUntil(long long elapsedSec) {
    const long long at = run.StartSteadyMs + elapsedSec * 1000;
    if (clock.SteadyMs() < at)
      clock.Advance(at - clock.SteadyMs());
  }
  void Tick() {
    auto result = mcs::McsStep(run, settings, env);
    if (result.Advanced)
      steps.push_back(std::move(result));
  }
};

} // namespace zelk::testing
