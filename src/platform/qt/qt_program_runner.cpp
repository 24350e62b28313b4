/*
 * Starts external programs through QProcess with an explicit argument list, either detached or
 * waiting for them to end in a local event loop. RunAndWait returns the exit code only for a
 * program that started within ten seconds and exited normally.
 */
#include "platform/qt/qt_program_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>

namespace zelk::platform {

namespace {

QStringList ArgumentList(const std::vector<std::string>& args) {
  QStringList list;
  for (const auto& a : args)
    list << QString::fromStdString(a);
  return list;
}

} // namespace

bool QtProgramRunner::StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  return QProcess::startDetached(QString::fromStdString(program.string()), ArgumentList(args));
}

std::optional<int> QtProgramRunner::RunAndWait(const std::filesystem::path& program,
                                               const std::vector<std::string>& args) {
  QProcess process;
  process.setProgram(QString::fromStdString(program.string()));
  process.setArguments(ArgumentList(args));
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  // Only a failed start or a crash ends the wait here; other errors leave the loop running until
  // finished arrives.
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart || error == QProcess::Crashed)
      loop.quit();
  });
  // The application quitting ends every event loop, this one too: the wait never outlives the workstation.
  process.start();
  if (!process.waitForStarted(10000))
    return std::nullopt;
  // A process that ended before this point has already emitted finished, and quit() on a loop not
  // yet running has no effect, so exec would then wait forever.
  if (process.state() != QProcess::NotRunning)
    loop.exec();
  if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
    return std::nullopt; // still running as the workstation ends (it is stopped), or crashed
  return process.exitCode();
}

} // namespace zelk::platform
