#pragma once
// Starting the suite's other programs (the library editor, the N42 converter): always a program file and an
// argument list, never a command line through a shell, so that no file name can change what is run.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelk::platform {

class ProgramRunner {
public:
  virtual ~ProgramRunner() = default;
  // Starts the program and does not wait for it; false when it could not be started.
  virtual bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
  // Starts the program and waits for its end while the event loop goes on (the windows stay responsive). Its
  // exit code; nothing when it could not be started, did not end by itself, or the program is ending.
  virtual std::optional<int> RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
};

} // namespace zelk::platform
