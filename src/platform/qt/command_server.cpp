/*
 * Serves the external command socket with a QLocalServer. Listen checks the folder and refuses a
 * path that a live server answers on. Accept gives each connection a two-second deadline and
 * collects its bytes until CommandTextOf yields a complete text. The handler then runs once, and
 * its number goes back as a line before the server disconnects.
 */
#include "platform/qt/command_server.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "platform/command_socket.h"

namespace zelk::platform {

QtCommandServer::QtCommandServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QLocalServer(this)) {
  // UserAccessOption restricts the socket file to the user who runs the workstation.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &QtCommandServer::Accept);
}

QtCommandServer::~QtCommandServer() {
  Close();
}

Status QtCommandServer::Listen(const std::filesystem::path& path) {
  if (Status folder = CheckCommandSocketFolder(path); !folder)
    return folder;
  const QString name = QString::fromStdString(path.string());
  {
    QLocalSocket probe;
    probe.connectToServer(name);
    // A socket file that accepts a connection within 300 ms belongs to a running server; one that
    // does not is stale and is removed before listening, or listen would fail on the existing
    // name.
    if (probe.waitForConnected(300)) {
      probe.abort();
      return Status::Failure("Another workstation of this user already listens for commands on " + path.string() + ".");
    }
  }
  QLocalServer::removeServer(name);
  if (!server_->listen(name))
    return Status::Failure("Cannot listen for commands on " + path.string() + ": " +
                           server_->errorString().toStdString());
  return Status::Success();
}

void QtCommandServer::Close() {
  if (server_ && server_->isListening())
    server_->close();
}

bool QtCommandServer::IsListening() const {
  return server_ && server_->isListening();
}

void QtCommandServer::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A client that never finishes its text is dropped.
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timeout->start(2000);
    // Shared by every readyRead of this socket: bytes may arrive in several pieces, and answered
    // keeps bytes after the zero byte from running a second command.
    auto received = std::make_shared<std::string>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, timeout, received, answered] {
      if (*answered)
        return;
      const QByteArray bytes = socket->readAll();
      received->append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      auto text = CommandTextOf(*received);
      if (!text) {
        *answered = true;
        socket->abort();
        return;
      }
      if (!text.Value())
        return;
      *answered = true;
      timeout->stop();
      // The command may run paced waits; the client may go away meanwhile.
      const QPointer<QLocalSocket> alive(socket);
      const int reply = handler_ ? handler_(*text.Value()) : 0;
      if (!alive || alive->state() != QLocalSocket::ConnectedState)
        return;
      alive->write(QByteArray::number(reply) + "\n");
      alive->flush();
      alive->disconnectFromServer();
    });
  }
}

} // namespace zelk::platform
