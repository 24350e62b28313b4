#pragma once
#include <functional>

namespace zelk::platform {

// SIGTERM, SIGINT and SIGHUP run onTerminate once on the event loop (the close sequence: settings saved,
// high voltage off); later signals are ignored, and the program ends anyway kTerminateDeadlineSec after the first.
inline constexpr unsigned kTerminateDeadlineSec = 30;

void InstallTerminationHandler(std::function<void()> onTerminate);

}  // namespace zelk::platform
