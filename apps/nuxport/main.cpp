// Nuxport: converts N42 spectrum files into USF files, in a window or from the command line.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "converter/conversion.h"
#include "converter/ui/main_window.h"

int main(int argc, char* argv[]) {
  using namespace zelk::converter;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const TCommandLine commandLine = ParseCommandLine(args);
  // Batch conversion needs no display: no Qt at all on that path.
  if (commandLine.Mode == TCommandLine::Kind::Batch)
    return RunBatch(commandLine, std::cout, std::cerr, DateTimeText(std::chrono::system_clock::now()));
  if (commandLine.Mode == TCommandLine::Kind::Usage) {
    std::cerr << commandLine.Message << "\n";
    return 2;
  }
  // A conversion that succeeds needs no display either; only a failure opens the window.
  if (commandLine.Mode == TCommandLine::Kind::Convert &&
      ConvertBeside(commandLine.File, commandLine.Choice, DateTimeText(std::chrono::system_clock::now())))
    return 0;
  QApplication app(argc, argv);
  QApplication::setApplicationName("QRB KT360 File Viewer");
  ui::TfrmMain window;
  if (window.FormCreate(commandLine))
    return window.ExitCode();
  window.show();
  QApplication::exec();
  return window.ExitCode();
}
