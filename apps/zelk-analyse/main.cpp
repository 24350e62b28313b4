// zelk-analyse: the workstation's analyses over spectrum files and folders, without a window.
#include <QApplication>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "batch/batch_run.h"
#include "batch/ui/spectrum_picture.h"

namespace {

// The signal handler sets this flag, and the batch run reads it through env. A std::atomic<bool>
// may be stored from a handler.
std::atomic<bool> interrupted{false};

// The handler only stores the flag and does no other work inside the signal; the run checks the
// flag and stops by itself.
extern "C" void OnInterrupt(int) { interrupted.store(true); }

} // namespace

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Both signals share one handler, with an empty mask and no flags set.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // The last member, the plotter, stays empty unless --plot is given.
  zelk::batch::TRunEnv env{std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1, &interrupted, {}};
  std::unique_ptr<QApplication> app;
  bool plot = false;
  // --plot counts wherever it stands among the arguments.
  for (const auto& arg : args)
    plot = plot || arg == "--plot";
  if (plot) {
    // The pictures are drawn offscreen: no display is needed.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt is set up only when pictures are drawn; a run without --plot creates no QApplication.
    app = std::make_unique<QApplication>(argc, argv);
    env.Plotter = zelk::batch::ui::DrawSpectrumPicture;
  }
  // hardware_concurrency gives 0 when the core count is unknown, so at least one core is passed.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return zelk::batch::RunBatchCommand(args, env, cores);
}
