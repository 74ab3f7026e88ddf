#include "util/terminal_interrupt.h"

#include <gtest/gtest.h>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/child_process.h"

extern char** environ;

namespace quor::util {
namespace {

const char* const kFakeUploader = QUOR_FAKE_UPLOADER;

// What a process that took the terminal's interrupt saw after Ctrl+C reached its group.
struct Outcome {
  int interrupted = 0;      // it read the interrupt from its descriptor
  int plain_status = -1;    // a child started as a library does (posix_spawn, no options)
  int program_status = -1;  // a child started with ChildProcess
};

TEST(TerminalInterrupt, OnlyTheProcessThatTookItSeesCtrlC) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    ::setpgid(0, 0);  // the terminal's foreground group, alone
    ::close(report[0]);
    Outcome outcome;
    auto fd = take_terminal_interrupt();
    pid_t plain = -1;
    char* argv[] = {const_cast<char*>(kFakeUploader), nullptr};
    if (fd && ::posix_spawn(&plain, kFakeUploader, nullptr, nullptr, argv, environ) == 0) {
      auto program = ChildProcess::start({kFakeUploader});
      char ready = 'r';
      ssize_t ignored = ::write(report[1], &ready, 1);
      pollfd wait{*fd, POLLIN, 0};
      while (::poll(&wait, 1, -1) != 1) {}
      outcome.interrupted = read_terminal_interrupt(*fd) ? 1 : 0;
      // Ctrl+C has already reached (or missed) every process of the group.
      ::kill(plain, SIGKILL);
      ::waitpid(plain, &outcome.plain_status, 0);
      if (program) {
        program->stop();
        outcome.program_status = program->wait_status().value_or(-1);
      }
      ignored = ::write(report[1], &outcome, sizeof outcome);
      (void)ignored;
    }
    ::_exit(0);
  }
  ::close(report[1]);
  char ready = 0;
  ASSERT_EQ(::read(report[0], &ready, 1), 1) << "the process could not start its children";
  ::kill(-middle, SIGINT);
  Outcome outcome;
  ASSERT_EQ(::read(report[0], &outcome, sizeof outcome), static_cast<ssize_t>(sizeof outcome));
  ::close(report[0]);
  ASSERT_EQ(::waitpid(middle, nullptr, 0), middle);

  EXPECT_EQ(outcome.interrupted, 1);
  ASSERT_TRUE(WIFSIGNALED(outcome.plain_status));
  EXPECT_EQ(WTERMSIG(outcome.plain_status), SIGKILL) << "the library's child never saw Ctrl+C";
  ASSERT_TRUE(WIFSIGNALED(outcome.program_status));
  EXPECT_EQ(WTERMSIG(outcome.program_status), SIGTERM) << "the program was stopped by its parent";
}

TEST(TerminalInterrupt, ReadsNothingWhenNoInterruptCame) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto fd = take_terminal_interrupt();
    ::_exit(fd && !read_terminal_interrupt(*fd) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace quor::util
