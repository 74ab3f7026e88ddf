#include "util/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "util/helper_environment.h"

namespace quor::util {
namespace {

// Everything the child needs, built before fork(): between fork() and exec() the
// child may only make async-signal-safe calls, so it must not allocate.
struct LaunchPlan {
  std::vector<std::string> candidates;  // paths to try, in order
  std::vector<const char*> candidate_ptrs;
  std::vector<const char*> argv_ptrs;
  std::vector<char*> environment;  // the user's, without what Quor set for its helpers
};

// A folder list as PATH holds it; an empty entry means the working folder.
std::vector<std::string> program_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  std::string search_path;
  if (const char* path = std::getenv("PATH")) {
    search_path = path;
  } else {
    search_path = "/bin:/usr/bin";  // the C library's default when PATH is unset
  }
  std::vector<std::string> candidates;
  size_t begin = 0;
  while (true) {
    size_t end = search_path.find(':', begin);
    std::string folder = search_path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    candidates.push_back(folder.empty() ? program : folder + "/" + program);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return candidates;
}

// Moves a descriptor above the standard ones, so dup2() onto 0–2 in the child can
// never overwrite it (the parent may run with its standard streams closed).
int above_stdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

[[noreturn]] void report_and_exit(int error_fd, int error) {
  // The parent reads this number; a short write cannot happen for 4 bytes on a pipe.
  ssize_t ignored = ::write(error_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// Runs in the child between fork() and exec(): async-signal-safe calls only.
[[noreturn]] void exec_child(const LaunchPlan& plan, int null_fd, int error_fd, pid_t parent) {
  // Signal state survives exec: give the program a clean mask and default SIGPIPE.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &default_action, nullptr);
  sigaction(SIGTERM, &default_action, nullptr);

  // End with the parent. If the parent died before prctl() took effect, the signal
  // will never come, so check whether we were already re-parented.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) report_and_exit(error_fd, errno);
  if (::getppid() != parent) ::_exit(127);
  // A process group of its own: Ctrl+C in Quor's terminal signals the terminal's
  // foreground group, and only Quor decides when its children end (the uploader first).
  if (::setpgid(0, 0) != 0) report_and_exit(error_fd, errno);

  for (int target = 0; target <= 2; ++target) {
    if (::dup2(null_fd, target) < 0) report_and_exit(error_fd, errno);
  }
  // No other descriptor of ours (card cache, sockets) reaches the program. Failure
  // (an old kernel) only means descriptors opened without O_CLOEXEC leak.
  ::close_range(3U, ~0U, CLOSE_RANGE_CLOEXEC);

  // The program search of execvp(), without its fallback of running a file that is
  // not a valid executable through /bin/sh.
  const char* const* argv = plan.argv_ptrs.data();
  bool denied = false;
  int last_error = ENOENT;
  for (const char* candidate : plan.candidate_ptrs) {
    if (candidate == nullptr) break;
    ::execve(candidate, const_cast<char* const*>(argv), plan.environment.data());
    last_error = errno;
    switch (last_error) {
      case EACCES:
        denied = true;
        break;
      case ENOENT:
      case ESTALE:
      case ENOTDIR:
      case ENODEV:
      case ETIMEDOUT:
        break;
      default:
        report_and_exit(error_fd, last_error);
    }
  }
  report_and_exit(error_fd, denied ? EACCES : last_error);
}

std::string system_error(int error) { return std::strerror(error); }

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return fail(system_error(ENOENT));
  for (const std::string& argument : argv) {
    if (argument.find('\0') != std::string::npos) return fail(system_error(EINVAL));
  }

  LaunchPlan plan;
  plan.candidates = program_candidates(argv.front());
  for (const std::string& candidate : plan.candidates) plan.candidate_ptrs.push_back(candidate.c_str());
  plan.candidate_ptrs.push_back(nullptr);
  for (const std::string& argument : argv) plan.argv_ptrs.push_back(argument.c_str());
  plan.argv_ptrs.push_back(nullptr);
  plan.environment = environment_for_programs();

  int null_fd = above_stdio(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd < 0) return fail(system_error(errno));
  // A close-on-exec pipe: it closes without data when exec() succeeds, and carries
  // the errno when it fails, so start() can report the failure synchronously.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    int error = errno;
    ::close(null_fd);
    return fail(system_error(error));
  }
  int read_fd = above_stdio(pipe_fds[0]);
  int write_fd = above_stdio(pipe_fds[1]);
  if (read_fd < 0 || write_fd < 0) {
    int error = errno;
    close_quietly(read_fd);
    close_quietly(write_fd);
    ::close(null_fd);
    return fail(system_error(error));
  }

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) exec_child(plan, null_fd, write_fd, parent);
  int fork_error = errno;
  ::close(write_fd);
  ::close(null_fd);
  if (pid < 0) {
    ::close(read_fd);
    return fail(system_error(fork_error));
  }

  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(read_fd, &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(read_fd);

  ChildProcess child(pid);
  if (got == 0) return child;
  // exec() failed (or the child died before reporting): reap it, report the reason.
  child.stop(std::chrono::milliseconds(0));
  return fail(system_error(got == sizeof child_error ? child_error : ECHILD));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), wait_status_(other.wait_status_), lost_(other.lost_) {
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    wait_status_ = other.wait_status_;
    lost_ = other.lost_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

Result<bool> ChildProcess::has_exited() {
  if (wait_status_) return true;
  if (pid_ <= 0 || lost_) return fail(system_error(ECHILD));
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == pid_) {
    wait_status_ = status;
    return true;
  }
  if (result == 0) return false;
  int error = errno;
  // Someone else reaped it: the pid may already name another process.
  if (error == ECHILD) lost_ = true;
  return fail(system_error(error));
}

// Signals the child's process group (the child and what it started), or the child
// alone when it has left that group. The group's id is the child's pid, which stays
// ours until the child is reaped.
static void signal_child(pid_t pid, int signal) {
  if (::kill(-pid, signal) != 0) ::kill(pid, signal);
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (!owned()) return;
  signal_child(pid_, SIGTERM);

  auto deadline = std::chrono::steady_clock::now() + grace;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    auto exited = has_exited();
    if (!exited || *exited) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }

  signal_child(pid_, SIGKILL);
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result == pid_) {
    wait_status_ = status;
  } else {
    lost_ = true;
  }
}

}  // namespace quor::util
