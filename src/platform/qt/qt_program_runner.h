#pragma once
// Programs started with QProcess: an argument list, never a shell; the wait runs a local event loop that the
// process's end (or the application's quitting) ends, so nothing polls.
#include "platform/program_runner.h"

namespace zelk::platform {

class QtProgramRunner final : public ProgramRunner {
public:
  bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  std::optional<int> RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& args) override;
};

} // namespace zelk::platform
