// zelk-send: sends one command text to the running ZELK_II workstation of this user and prints the
// number it answers ("G" starts, "R" stops, "E" clears, "C" clears and restarts, "T" stops and saves,
// "X" closes the program).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/command_socket.h"

int main(int argc, char** argv) {
  std::filesystem::path socket = zelk::platform::CommandSocketPath();
  int timeoutMs = 30000;
  std::string text;
  bool haveText = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--socket" || arg == "--timeout") && i + 1 < argc) {
      if (arg == "--socket")
        socket = argv[++i];
      else
        timeoutMs = std::atoi(argv[++i]) * 1000;
    } else if (arg == "--help" || arg == "-h") {
      std::printf("usage: zelk-send [--socket PATH] [--timeout SECONDS] TEXT\n"
                  "Sends TEXT to the running workstation and prints its answer.\n"
                  "Socket: %s ($ZELK_COMMAND_SOCKET overrides)\n",
                  socket.c_str());
      return 0;
    } else if (!haveText) {
      text = arg;
      haveText = true;
    } else {
      std::fprintf(stderr, "zelk-send: one command text only (see --help)\n");
      return 2;
    }
  }
  if (!haveText) {
    std::fprintf(stderr, "zelk-send: no command text (see --help)\n");
    return 2;
  }
  const auto reply = zelk::platform::SendCommand(socket, text, timeoutMs > 0 ? timeoutMs : 30000);
  if (!reply) {
    std::fprintf(stderr, "zelk-send: %s\n", reply.Message().c_str());
    return 1;
  }
  std::printf("%d\n", reply.Value());
  return 0;
}
