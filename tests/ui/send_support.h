/*
 * Starts the zelk-send client as a child process against a command socket and returns its exit
 * code and both captured output streams. Meanwhile it keeps this process's events flowing so that
 * a server inside the test can reply.
 */
#pragma once
// Runs the real zelk-send client while this process's event loop serves the command socket.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <filesystem>
#include <string>

namespace zelk::testing {

struct SendResult {
  int exitCode = -1;
  std::string out, err;
};

inline SendResult RunSend(const std::filesystem::path& socket, const QString& text) {
  QProcess send;
  send.start(ZELK_SEND_EXE, {"--socket", QString::fromStdString(socket.string()), "--timeout", "20", text});
  send.waitForStarted(5000);
  QElapsedTimer timer;
  timer.start();
  // Short waits alternate with event processing, because a blocking wait alone would starve the
  // in-process server. The loop gives up after 30 s.
  while (send.state() != QProcess::NotRunning && timer.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    send.waitForFinished(10);
  }
  return {send.exitCode(), send.readAllStandardOutput().toStdString(), send.readAllStandardError().toStdString()};
}

} // namespace zelk::testing
