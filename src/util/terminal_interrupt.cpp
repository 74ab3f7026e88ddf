#include "util/terminal_interrupt.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quor::util {

Result<int> take_terminal_interrupt() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  if (int error = ::pthread_sigmask(SIG_BLOCK, &interrupt, nullptr); error != 0) {
    return fail(std::string("cannot block SIGINT: ") + std::strerror(error));
  }
  int fd = ::signalfd(-1, &interrupt, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) return fail(std::string("cannot take SIGINT: ") + std::strerror(errno));
  return fd;
}

bool read_terminal_interrupt(int fd) {
  bool came = false;
  signalfd_siginfo info{};
  while (true) {
    ssize_t got = ::read(fd, &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info)) {
      came = true;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return came;
    }
  }
}

}  // namespace quor::util
