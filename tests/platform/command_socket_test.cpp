// The sender's side of the command socket: it talks only to a socket in a folder of its own user that others
// cannot enter, so that a local impostor cannot answer in the workstation's name.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/command_socket.h"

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

} // namespace
} // namespace zelk::platform
