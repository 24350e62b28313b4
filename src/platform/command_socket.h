#pragma once
// Where the workstation listens for external commands, and the bytes of one exchange: a client connects,
// writes one command text of at most 256 bytes followed by a zero byte, and reads the reply, the number
// the command returns as decimal text and a line feed. The socket is the user's own (mode 0600 in a
// folder only the user can enter).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zelk::platform {

inline constexpr std::size_t kMaxCommandText = 256;

// The socket of the workstation running on the data folder: $ZELK_COMMAND_SOCKET when set; else
// "ZELK_II-<user>-<digest>" in $XDG_RUNTIME_DIR, or in "/tmp/runtime-<user>" (created with mode 0700 when
// missing). The digest, 16 hex digits of the folder's canonical path, gives each data folder its own socket
// under a name short enough for a socket address, and the same one however the folder is spelt.
std::filesystem::path CommandSocketPath(const std::filesystem::path& dataFolder);

// Checks that the socket's folder belongs to this user and is closed to others (0700, not a link).
Status CheckCommandSocketFolder(const std::filesystem::path& socketPath);

// The command text of one request when it is complete (terminated by a zero byte); nothing while more
// bytes may come; an error for a request longer than kMaxCommandText.
Result<std::optional<std::string>> CommandTextOf(std::string_view received);

// The client side, used by zelk-send: sends the text and returns the reply number. Fails after
// timeoutMs without a reply.
Result<int> SendCommand(const std::filesystem::path& socketPath, std::string_view text, int timeoutMs = 10000);

} // namespace zelk::platform
