// The sender's side of the command socket: it talks only to a socket in a folder of its own user that others
// cannot enter, so that a local impostor cannot answer in the workstation's name. Each data folder has its own
// socket, the same whichever way its path is written.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include "platform/command_socket.h"
#include "support/fakes.h"

namespace zelk::platform {
namespace {

// A listener that answers "71" to whatever it is sent, once.
class Answerer {
public:
  explicit Answerer(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0)
        return;
      ++answered;
      char buffer[300];
      (void)::recv(client, buffer, sizeof buffer, 0);
      (void)::send(client, "71\n", 3, MSG_NOSIGNAL);
      ::close(client);
    });
  }
  ~Answerer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int answered = 0;

private:
  int fd_ = -1;
  std::thread thread_;
};

TEST(CommandSocketTest, TheSenderTalksOnlyToASocketInAPrivateFolder) {
  char pattern[] = "/tmp/zelk-send-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  const auto socket = folder / "commands";
  {
    Answerer impostor(socket);
    ::chmod(folder.c_str(), 0755); // others can enter: not the workstation's own folder
    const auto refused = SendCommand(socket, "G", 2000);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.Message().find("must be a folder of this user"), std::string::npos) << refused.Message();

    ::chmod(folder.c_str(), 0700);
    const auto answered = SendCommand(socket, "G", 2000);
    ASSERT_TRUE(answered) << answered.Message();
    EXPECT_EQ(answered.Value(), 71);
  }
  std::filesystem::remove_all(folder);
}

// Sets an environment variable for the scope, the earlier value back afterwards.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

private:
  void Set(const char* value) {
    if (value)
      ::setenv(name_, value, 1);
    else
      ::unsetenv(name_);
  }

  const char* name_;
  std::optional<std::string> old_;
};

TEST(CommandSocketTest, EachDataFolderHasItsOwnSocketHoweverItIsWritten) {
  testing::TempFolder runtime, top;
  const ScopedEnv noOverride("ZELK_COMMAND_SOCKET", nullptr);
  const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path().c_str());
  const auto home = top.Path() / "home";
  std::filesystem::create_directories(home / "sub");
  std::filesystem::create_directory_symlink(home, top.Path() / "link");

  const auto socket = CommandSocketPath(home);
  EXPECT_EQ(socket.parent_path(), runtime.Path());
  EXPECT_TRUE(std::regex_match(socket.filename().string(), std::regex("ZELK_II-.+-[0-9a-f]{16}"))) << socket;
  for (const auto& same : {home.string() + "/", (home / "sub" / "..").string(), (top.Path() / "link").string(),
                           (top.Path() / "." / "home").string()})
    EXPECT_EQ(CommandSocketPath(same), socket) << same;

  const std::filesystem::path others[] = {top.Path(), top.Path() / "home2", home / "sub", top.Path() / "not-yet"};
  for (const auto& other : others)
    EXPECT_NE(CommandSocketPath(other), socket) << other;

  // However deep the data folder, the socket's address fits (sun_path holds 108 bytes).
  const auto deep = top.Path() / std::string(200, 'd') / std::string(200, 'e');
  EXPECT_EQ(CommandSocketPath(deep).string().size(), socket.string().size());
  EXPECT_LT(socket.string().size(), sizeof(sockaddr_un{}.sun_path));

  const ScopedEnv override("ZELK_COMMAND_SOCKET", "/run/elsewhere/commands");
  EXPECT_EQ(CommandSocketPath(home), "/run/elsewhere/commands");
}

} // namespace
} // namespace zelk::platform
