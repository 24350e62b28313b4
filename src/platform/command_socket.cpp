/*
 * Names the command socket of a data folder, checks its folder, cuts one command text out of the
 * bytes received, and sends a command as a client. CommandSocketPath joins the user name and a
 * digest of the canonical folder text. SendCommand checks the folder before connecting, writes the
 * text with a zero byte and reads one decimal reply line.
 */
#include "platform/command_socket.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zelk::platform {

namespace {

std::string UserName() {
  // Falls back to the numeric user id when the account has no password entry or no name, so the
  // name is never empty.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
    return pw->pw_name;
  return std::to_string(getuid());
}

// 64-bit FNV-1a: short, stable across builds and machines, and enough to keep a user's data folders apart.
std::string DigestOf(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

std::string CanonicalFolderText(const std::filesystem::path& folder) {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists; when it fails, an
  // absolute, normalised path still spells "a/./b" and "a/b" alike.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
  if (ec)
    canonical = std::filesystem::absolute(folder, ec).lexically_normal();
  std::string text = canonical.string();
  while (text.size() > 1 && text.back() == '/') // "/data/" and "/data" are one folder
    text.pop_back();
  return text;
}

} // namespace

std::filesystem::path CommandSocketPath(const std::filesystem::path& dataFolder) {
  if (const char* path = std::getenv("ZELK_COMMAND_SOCKET"); path && *path)
    return path;
  const std::string name = "ZELK_II-" + UserName() + "-" + DigestOf(CanonicalFolderText(dataFolder));
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::filesystem::path(runtime) / name;
  const std::filesystem::path folder = "/tmp/runtime-" + UserName();
  ::mkdir(folder.c_str(), 0700); // an existing folder is checked by CheckCommandSocketFolder
  return folder / name;
}

Status CheckCommandSocketFolder(const std::filesystem::path& socketPath) {
  const std::filesystem::path folder = socketPath.parent_path().empty() ? "." : socketPath.parent_path();
  struct stat st {};
  // lstat does not follow links, so a link to a folder fails the S_ISDIR test below rather than
  // being checked through.
  if (::lstat(folder.c_str(), &st) != 0)
    return Status::Failure("The command folder " + folder.string() + " is missing.");
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0)
    return Status::Failure("The command folder " + folder.string() +
                           " must be a folder of this user that others cannot open (mode 0700).");
  return Status::Success();
}

Result<std::optional<std::string>> CommandTextOf(std::string_view received) {
  // Example: "STATUS\0" gives end 6 and the text "STATUS"; "STA" without a zero yields an empty
  // optional, so the caller waits for more; a zero at index 256 still passes.
  const auto end = received.find('\0');
  if (end == std::string_view::npos) {
    if (received.size() > kMaxCommandText)
      return Result<std::optional<std::string>>::Failure("The command text is longer than 256 bytes.");
    return std::optional<std::string>();
  }
  if (end > kMaxCommandText)
    return Result<std::optional<std::string>>::Failure("The command text is longer than 256 bytes.");
  return std::optional<std::string>(std::string(received.substr(0, end)));
}

Result<int> SendCommand(const std::filesystem::path& socketPath, std::string_view text, int timeoutMs) {
  using R = Result<int>;
  if (text.size() > kMaxCommandText)
    return R::Failure("The command text is longer than 256 bytes.");
  if (text.find('\0') != std::string_view::npos)
    return R::Failure("The command text contains a zero byte.");
  // Only the user's own workstation may answer: a socket in a folder that others own or can enter may be an
  // impostor's.
  if (Status folder = CheckCommandSocketFolder(socketPath); !folder)
    return R::Failure(folder.Message);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which the zeroed address and the copy of at
  // most size minus one bytes keep in place.
  if (socketPath.string().size() >= sizeof(address.sun_path))
    return R::Failure("The socket path is too long.");
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return R::Failure(std::string("Cannot create a socket: ") + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return R::Failure("No workstation listens on " + socketPath.string() + ": " + std::strerror(errno));
  std::string request(text);
  request += '\0';
  for (std::size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; the
    // loop resends what a partial send left.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return R::Failure(std::string("Cannot send the command: ") + std::strerror(errno));
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The remaining time is recomputed on each pass, so all polls together stay within timeoutMs.
  while (reply.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return R::Failure("The workstation did not answer in time.");
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    reply.append(buffer, static_cast<std::size_t>(n));
    // A reply longer than 32 bytes is not read further; only its first line is judged below.
    if (reply.size() > 32)
      break;
  }
  // Without a line feed the whole reply is taken. Example: "-5\n" gives "-5" and the result -5; an
  // empty reply, or "ok\n", fails.
  const auto line = reply.substr(0, reply.find('\n'));
  if (line.empty() || line.find_first_not_of("-0123456789") != std::string::npos)
    return R::Failure("The workstation's answer is not a number.");
  return std::atoi(line.c_str());
}

} // namespace zelk::platform
