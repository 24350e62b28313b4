#include "platform/qt/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelk::platform {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic_flag signalled; // clear at start; lock-free, so safe in a signal handler

// A second signal must not cut the close sequence short (the analysers' high voltage would stay on); only
// the watchdog ends a close that hangs.
void OnSignal(int) {
  if (signalled.test_and_set()) return;
  const int savedErrno = errno;
  alarm(kTerminateDeadlineSec);
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
  errno = savedErrno;
}

void OnDeadline(int) {
  _exit(1);
}

}  // namespace

void InstallTerminationHandler(std::function<void()> onTerminate) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [notifier, onTerminate = std::move(onTerminate)] {
                     char byte = 0;
                     [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
                     notifier->setEnabled(false); // once: nothing more arrives, and a nested loop cannot re-enter
                     onTerminate();
                   });
  struct sigaction deadline {};
  deadline.sa_handler = OnDeadline;
  sigemptyset(&deadline.sa_mask);
  sigaction(SIGALRM, &deadline, nullptr);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace zelk::platform
