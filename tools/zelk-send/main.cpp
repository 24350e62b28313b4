// zelk-send: sends one command text to the ZELK_II workstation running on a data folder and prints the
// number it answers ("G" starts, "R" stops, "E" clears, "C" clears and restarts, "T" stops and saves,
// "X" closes the program). The data folder is found as the workstation finds it: --home, else $ZELK_HOME,
// else the folder of the programs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/command_socket.h"
#include "platform/data_root.h"

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> socket;
  std::optional<std::string> home;
  int timeoutMs = 30000;
  std::string text;
  bool haveText = false;
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--socket" || arg == "--home" || arg == "--timeout") && i + 1 < argc) {
      if (arg == "--socket")
        socket = argv[++i];
      else if (arg == "--home")
        home = argv[++i];
      else
        timeoutMs = std::atoi(argv[++i]) * 1000;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (!haveText) {
      text = arg;
      haveText = true;
    } else {
      std::fprintf(stderr, "zelk-send: one command text only (see --help)\n");
      return 2;
    }
  }
  const std::filesystem::path dataFolder = zelk::platform::ResolveDataRoot(
      home ? home->c_str() : std::getenv("ZELK_HOME"), zelk::platform::ProgramDirectory());
  const std::filesystem::path socketPath = socket ? *socket : zelk::platform::CommandSocketPath(dataFolder);
  if (help) {
    std::printf("usage: zelk-send [--home DIR] [--socket PATH] [--timeout SECONDS] TEXT\n"
                "Sends TEXT to the workstation running on the data folder DIR and prints its answer.\n"
                "Data folder: %s (--home, else $ZELK_HOME, else the programs' folder)\n"
                "Socket: %s ($ZELK_COMMAND_SOCKET or --socket overrides)\n",
                dataFolder.c_str(), socketPath.c_str());
    return 0;
  }
  if (!haveText) {
    std::fprintf(stderr, "zelk-send: no command text (see --help)\n");
    return 2;
  }
  const auto reply = zelk::platform::SendCommand(socketPath, text, timeoutMs > 0 ? timeoutMs : 30000);
  if (!reply) {
    std::fprintf(stderr, "zelk-send: %s\n", reply.Message().c_str());
    return 1;
  }
  std::printf("%d\n", reply.Value());
  return 0;
}
