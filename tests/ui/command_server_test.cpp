// The external command socket with the real zelk-send client: one text per connection, the reply
// number, refusals of over-long texts, a second listener, and a folder others could open.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/qt/command_server.h"
#include "send_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

using testing::RunSend;

// Shared setup for the socket tests. Members are built in declaration order, so the folder and
// texts exist before the server whose handler captures this, and the server is destroyed first,
// before the texts it writes into and the folder its socket lives in.
struct ServerRig {
  testing::TempFolder folder;
  std::filesystem::path socket;
  std::vector<std::string> texts;
  // The handler records each text and replies with the value of its first byte, read as unsigned
  // so bytes above 127 stay positive; an empty text replies 0.
  platform::QtCommandServer server{[this](const std::string& text) {
    texts.push_back(text);
    return text.empty() ? 0 : static_cast<unsigned char>(text[0]);
  }};
  ServerRig() {
    testing::TestApplication();
    ::chmod(folder.Path().c_str(), 0700);
    // The socket file sits inside the owner-only folder; the last test relies on Listen checking
    // that folder's mode.
    socket = folder.Path() / "commands";
  }
};

TEST(CommandServerTest, EachTextIsAnsweredWithItsNumber) {
  ServerRig rig;
  ASSERT_TRUE(rig.server.Listen(rig.socket));
  // The reply is the byte value of "G", 71; the client prints it with a newline.
  const testing::SendResult g = RunSend(rig.socket, "G");
  EXPECT_EQ(g.exitCode, 0) << g.err;
  EXPECT_EQ(g.out, "71\n");
  const testing::SendResult lower = RunSend(rig.socket, "g");
  EXPECT_EQ(lower.out, "103\n");
  EXPECT_EQ(rig.texts, (std::vector<std::string>{"G", "g"}));
  // The socket file itself must grant nothing to group or others.
  struct stat st {};
  ASSERT_EQ(::stat(rig.socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "only the owner may connect";
}

TEST(CommandServerTest, OverlongTextsAndSilentClientsAreDropped) {
  ServerRig rig;
  ASSERT_TRUE(rig.server.Listen(rig.socket));
  // The client refuses the 300-byte text itself, so it never reaches the handler.
  const testing::SendResult tooLong = RunSend(rig.socket, QString(300, 'A'));
  EXPECT_NE(tooLong.exitCode, 0);
  EXPECT_NE(tooLong.err.find("longer than 256 bytes"), std::string::npos) << tooLong.err;

  QLocalSocket raw;
  raw.connectToServer(QString::fromStdString(rig.socket.string()));
  ASSERT_TRUE(raw.waitForConnected(2000));
  // A client that sends 400 bytes without ending its text: the server must drop it rather than
  // wait or hand on a partial text.
  raw.write(QByteArray(400, 'B')); // never terminated
  raw.flush();
  QElapsedTimer timer;
  timer.start();
  // Events are processed by hand so the server can act in this thread; the loop gives up after
  // five seconds.
  while (raw.state() == QLocalSocket::ConnectedState && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    raw.waitForDisconnected(10);
  }
  EXPECT_NE(raw.state(), QLocalSocket::ConnectedState);
  EXPECT_TRUE(rig.texts.empty());
}

TEST(CommandServerTest, ListenRefusesALiveSocketAndAnOpenFolderButReplacesAStaleOne) {
  ServerRig rig;
  ASSERT_TRUE(rig.server.Listen(rig.socket));
  // A second server on the same path must see the live listener and refuse.
  platform::QtCommandServer second([](const std::string&) { return 0; });
  const Status taken = second.Listen(rig.socket);
  EXPECT_FALSE(taken);
  EXPECT_NE(taken.Message.find("already listens"), std::string::npos) << taken.Message;

  // After Close, an ordinary file stands in the socket's place; Listen is expected to replace it.
  rig.server.Close();
  { std::ofstream stale(rig.socket); } // a file left behind by a workstation that ended badly
  EXPECT_TRUE(second.Listen(rig.socket));
  second.Close();

  ::chmod(rig.folder.Path().c_str(), 0755);
  // With the folder opened to 0755, Listen refuses, and its message names the required 0700 mode.
  const Status open = second.Listen(rig.socket);
  EXPECT_FALSE(open);
  EXPECT_NE(open.Message.find("0700"), std::string::npos) << open.Message;
}

} // namespace
} // namespace zelk
