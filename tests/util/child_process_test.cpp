#include "util/child_process.h"

#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/temp_dir.h"
#include "util/helper_environment.h"

namespace quor::util {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

const char* const kFakeUploader = QUOR_FAKE_UPLOADER;

// Polls `done` until it holds or a generous deadline passes; the deadline only
// bounds a broken run, it is not what the test measures.
bool eventually(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Recorded {
  std::vector<std::string> argv;
  std::vector<std::string> descriptors;  // "fd <n> <target>"
};

// Waits for the stand-in program to write its record, then reads it.
Recorded read_record(const fs::path& file) {
  EXPECT_TRUE(eventually([&] { return fs::exists(file); })) << "the child never started";
  Recorded recorded;
  std::istringstream lines(TempDir::read(file));
  std::string line;
  bool in_argv = true;
  while (std::getline(lines, line)) {
    if (line == "--") {
      in_argv = false;
    } else if (in_argv) {
      recorded.argv.push_back(line);
    } else if (line.starts_with("fd ")) {
      recorded.descriptors.push_back(line);
    }
  }
  return recorded;
}

bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

bool no_children_left() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(ChildProcess, StartsWithTheArgumentVectorAndOnlyNullStdio) {
  TempDir dir;
  ScopedEnv record("FAKE_UPLOADER_RECORD", (dir / "record").c_str());
  std::vector<std::string> argv{kFakeUploader, "--token", "a b;$(x)", "--log_file", "/games/My Logs/Player.log"};
  // A descriptor opened without O_CLOEXEC, as a library might leave one.
  int leaked = ::open(dir.write("open-file", "").c_str(), O_RDONLY);
  ASSERT_GE(leaked, 0);

  auto child = ChildProcess::start(argv);
  ASSERT_TRUE(child) << child.error();
  Recorded recorded = read_record(dir / "record");
  EXPECT_EQ(recorded.argv, argv);
  EXPECT_EQ(recorded.descriptors,
            (std::vector<std::string>{"fd 0 /dev/null", "fd 1 /dev/null", "fd 2 /dev/null"}));

  auto exited = child->has_exited();
  ASSERT_TRUE(exited);
  EXPECT_FALSE(*exited);
  child->stop();
  ASSERT_TRUE(child->wait_status());
  EXPECT_TRUE(WIFSIGNALED(*child->wait_status()));
  EXPECT_EQ(WTERMSIG(*child->wait_status()), SIGTERM);
  EXPECT_TRUE(reaped(child->pid()));
  ::close(leaked);
}

TEST(ChildProcess, SearchesPathSkippingFilesThatCannotRun) {
  TempDir dir;
  dir.write("first/quor-stand-in", "not a program");
  fs::create_directories(dir / "second");
  fs::copy_file(kFakeUploader, dir / "second" / "quor-stand-in");
  ScopedEnv path("PATH", ((dir / "first").string() + ":" + (dir / "second").string()).c_str());
  ScopedEnv record("FAKE_UPLOADER_RECORD", (dir / "record").c_str());

  pid_t pid;
  {
    auto child = ChildProcess::start({"quor-stand-in", "--flag"});
    ASSERT_TRUE(child) << child.error();
    pid = child->pid();
    EXPECT_EQ(read_record(dir / "record").argv, (std::vector<std::string>{"quor-stand-in", "--flag"}));
  }
  EXPECT_TRUE(reaped(pid)) << "dropping the child stops and reaps it";
}

TEST(ChildProcess, ReportsProgramsThatCannotStartWithoutLeavingAChild) {
  TempDir dir;
  auto plain_file = dir.write("plain.txt", "text");
  // Without "#!", a shell would run this; exec must refuse it instead.
  auto script = dir.write("script", "touch ran\n");
  fs::permissions(script, fs::perms::owner_all);
  ScopedEnv path("PATH", dir.path().c_str());

  struct Case {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {(dir / "absent").string(), "No such file or directory"},
      {"absent-from-path", "No such file or directory"},
      {"", "No such file or directory"},
      {plain_file.string(), "Permission denied"},
      {dir.path().string(), "Permission denied"},
      {script.string(), "Exec format error"},
      {std::string("nul\0inside", 10), "Invalid argument"},
  };
  for (const Case& c : cases) {
    auto child = ChildProcess::start({c.program, "--token", "secret-token"});
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error(), c.error) << c.program;
    EXPECT_TRUE(no_children_left()) << c.program;
  }
}

// What Quor sets for WebKit's helper processes stays out of the programs it starts for
// the user; what the user set reaches them unchanged, even where Quor would set it.
TEST(ChildProcess, InheritsTheUsersEnvironmentWithoutWhatWasSetForHelpers) {
  TempDir dir;
  ScopedEnv users_own("QUOR_TEST_SET_BY_USER", "theirs");
  set_for_helper_processes("QUOR_TEST_SET_BY_USER", "ours");
  set_for_helper_processes("QUOR_TEST_FOR_HELPERS", "1");
  EXPECT_STREQ(std::getenv("QUOR_TEST_FOR_HELPERS"), "1");  // the helpers take it from this process
  EXPECT_STREQ(std::getenv("QUOR_TEST_SET_BY_USER"), "theirs");

  fs::path out = dir.path() / "environment.txt";
  auto child = ChildProcess::start({"/bin/sh", "-c", "env > \"$0.partial\" && mv \"$0.partial\" \"$0\"", out.string()});
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(eventually([&] { return fs::exists(out); })) << "the child never wrote its environment";
  std::string environment = TempDir::read(out);
  EXPECT_EQ(environment.find("QUOR_TEST_FOR_HELPERS="), std::string::npos);
  EXPECT_NE(environment.find("QUOR_TEST_SET_BY_USER=theirs\n"), std::string::npos);
  EXPECT_NE(environment.find("PATH="), std::string::npos);
}

TEST(ChildProcess, NoticesAProgramThatEndsOnItsOwn) {
  ScopedEnv mode("FAKE_UPLOADER_MODE", "exit");
  auto child = ChildProcess::start({kFakeUploader});
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(eventually([&] { return child->has_exited().value_or(false); }));
  ASSERT_TRUE(child->wait_status());
  EXPECT_TRUE(WIFEXITED(*child->wait_status()));
  EXPECT_EQ(WEXITSTATUS(*child->wait_status()), 0);
  EXPECT_TRUE(reaped(child->pid()));
  child->stop();  // nothing left to stop
}

TEST(ChildProcess, StopKillsAProgramThatIgnoresTerm) {
  TempDir dir;
  ScopedEnv mode("FAKE_UPLOADER_MODE", "ignore-term");
  ScopedEnv record("FAKE_UPLOADER_RECORD", (dir / "record").c_str());
  auto child = ChildProcess::start({kFakeUploader});
  ASSERT_TRUE(child) << child.error();
  read_record(dir / "record");  // SIGTERM is ignored from here on

  child->stop(std::chrono::milliseconds(20));
  ASSERT_TRUE(child->wait_status());
  EXPECT_EQ(WTERMSIG(*child->wait_status()), SIGKILL);
  EXPECT_TRUE(reaped(child->pid()));
}

TEST(ChildProcess, AChildReapedElsewhereIsReportedAndNeverSignalled) {
  auto child = ChildProcess::start({kFakeUploader});
  ASSERT_TRUE(child) << child.error();
  ::kill(child->pid(), SIGKILL);
  ASSERT_EQ(::waitpid(child->pid(), nullptr, 0), child->pid());

  EXPECT_FALSE(child->has_exited());
  child->stop();
  EXPECT_FALSE(child->wait_status());
}

void ignore_signal(int) {}

// Ctrl+C and Ctrl+\ in a terminal signal its whole foreground process group; the
// child, in a group of its own, is left for its parent to stop.
TEST(ChildProcess, ASignalToTheStartingProcessGroupMissesTheChild) {
  for (int terminal_signal : {SIGINT, SIGQUIT}) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
      // A group of its own, as a terminal's foreground job, which survives the signal.
      ::setpgid(0, 0);
      struct sigaction survive{};
      survive.sa_handler = ignore_signal;
      ::sigaction(terminal_signal, &survive, nullptr);
      sigset_t held, before;
      sigemptyset(&held);
      sigaddset(&held, terminal_signal);
      ::sigprocmask(SIG_BLOCK, &held, &before);  // so it cannot come before sigsuspend()
      ::close(report[0]);
      auto child = ChildProcess::start({kFakeUploader});
      int status[2] = {child ? ::getpgid(child->pid()) == ::getpgrp() : -1, 0};
      ssize_t ignored = ::write(report[1], status, sizeof(int));
      ::sigsuspend(&before);  // until the group's signal comes
      if (child) child->stop();
      status[1] = child && child->wait_status() ? *child->wait_status() : -1;
      ignored = ::write(report[1], &status[1], sizeof(int));
      (void)ignored;
      ::_exit(0);
    }
    ::close(report[1]);
    int same_group = -1;
    ASSERT_EQ(::read(report[0], &same_group, sizeof same_group), static_cast<ssize_t>(sizeof(int)));
    EXPECT_EQ(same_group, 0) << "the child runs in a process group of its own";
    ::kill(-middle, terminal_signal);
    int status = -1;
    ASSERT_EQ(::read(report[0], &status, sizeof status), static_cast<ssize_t>(sizeof(int)));
    ::close(report[0]);
    ASSERT_EQ(::waitpid(middle, nullptr, 0), middle);
    ASSERT_TRUE(WIFSIGNALED(status)) << terminal_signal;
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << "ended by its parent, not by signal " << terminal_signal;
  }
}

TEST(ChildProcess, EndsWhenTheProcessThatStartedItIsKilled) {
  // Orphans of our children come to us, so the test can reap the grandchild.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int pid_pipe[2];
  ASSERT_EQ(::pipe(pid_pipe), 0);

  pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    ::close(pid_pipe[0]);
    auto child = ChildProcess::start({kFakeUploader});
    pid_t grandchild = child ? child->pid() : -1;
    ssize_t ignored = ::write(pid_pipe[1], &grandchild, sizeof grandchild);
    (void)ignored;
    while (true) ::pause();
  }
  ::close(pid_pipe[1]);
  pid_t grandchild = -1;
  ASSERT_EQ(::read(pid_pipe[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  ::close(pid_pipe[0]);
  ASSERT_GT(grandchild, 0);

  ::kill(middle, SIGKILL);
  ASSERT_EQ(::waitpid(middle, nullptr, 0), middle);

  int status = 0;
  bool ended = eventually([&] { return ::waitpid(grandchild, &status, WNOHANG) == grandchild; });
  if (!ended) ::kill(grandchild, SIGKILL);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(ended) << "the child outlived the process that started it";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace quor::util
