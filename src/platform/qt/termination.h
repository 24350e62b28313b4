#pragma once
#include <functional>

namespace zelk::platform {

// Turns SIGTERM and SIGINT into a call on the event loop, so that a system shutdown or a service
// manager closes the program through its close sequence (settings saved, analysers shut down)
// instead of killing it mid-write. A second signal while the first is handled ends at once.
void InstallTerminationHandler(std::function<void()> onTerminate);

}  // namespace zelk::platform
