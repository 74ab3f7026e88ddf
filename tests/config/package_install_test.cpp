#include "config/package_install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "support/temp_dir.h"
#include "update_test_programs.h"

namespace quor::config {
namespace {

namespace fs = std::filesystem;

TEST(PackageInstall, TakesOnlyProgramsForThisSystem) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"x86-64 executable", fake_program("new"), nullptr},
      {"position-independent executable", fake_program("new", 2, 62, 3), nullptr},
      {"zip archive", "PK\x03\x04 the archive", "another platform"},
      {"empty zip archive", "PK\x05\x06 nothing", "another platform"},
      {"spanned zip archive", "PK\x07\x08 spanned", "another platform"},
      {"zip with a prefix", "00PK\x03\x04 prefixed", "another platform"},
      {"Windows setup program", "MZ\x90\x00 setup", "another platform"},
      {"MSI package", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + " msi", "another platform"},
      {"32-bit program", fake_program("old", 1), "64-bit"},
      {"ARM program", fake_program("arm", 2, 183), "another processor"},
      {"relocatable object", fake_program("obj", 2, 62, 1), "not an executable"},
      {"shell script", "#!/bin/sh\necho hi\n", "not a program"},
      {"truncated header", "\x7F" "ELF\x02\x01", "not a program"},
      {"empty", "", "not a program"},
  };
  for (const auto& c : cases) {
    auto checked = check_linux_package(c.bytes);
    if (!c.error) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
    }
  }
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PackageInstall, ReplacesTheProgramAndKeepsTheOldOneUntilTheNewOneRuns) {
  testing::TempDir folder;
  const auto program = folder.write("quor", fake_program("old build"));
  ::chmod(program.c_str(), 0755);

  ASSERT_TRUE(install_package(fake_program("new build"), program));
  EXPECT_EQ(testing::TempDir::read(program), fake_program("new build"));
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::mask, static_cast<fs::perms>(0755));
  EXPECT_EQ(testing::TempDir::read(install_backup_path(program)), fake_program("old build"));
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"quor", "quor.previous"})) << "no temporary file left";

  // The new program could not start: the old one goes back.
  ASSERT_TRUE(restore_install_backup(program));
  EXPECT_EQ(testing::TempDir::read(program), fake_program("old build"));
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"quor"}));

  // It did start: the backup goes, and removing a missing one is fine.
  ASSERT_TRUE(install_package(fake_program("new build"), program));
  ASSERT_TRUE(remove_install_backup(program));
  EXPECT_TRUE(remove_install_backup(program));
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"quor"}));
}

TEST(PackageInstall, RefusesWithoutTouchingTheProgram) {
  testing::TempDir folder;
  const auto program = folder.write("quor", fake_program("old build"));
  EXPECT_FALSE(install_package("MZ setup", program));
  EXPECT_FALSE(install_package(fake_program("new"), "relative/quor"));
  EXPECT_EQ(testing::TempDir::read(program), fake_program("old build"));
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"quor"}));
}

// Two installs at once, in two processes, interleaved their steps: the backup was not
// always the program replaced, and one could fail. Each step waits for the lock another
// process holds beside the program, and leaves no lock file behind.
TEST(PackageInstall, EachStepWaitsForAnotherProcesssInstall) {
  struct Case {
    const char* name;
    std::function<Status(const fs::path&)> step;
    const char* program_after;
    bool backup_after;
  };
  const Case cases[] = {
      {"install", [](const fs::path& p) { return install_package(fake_program("new build"), p); }, "new build", true},
      {"restore", restore_install_backup, "previous build", false},
      {"remove backup", [](const fs::path& p) { return remove_install_backup(p, std::chrono::minutes(10)); },
       "old build", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    const auto program = folder.write("quor", fake_program("old build"));
    folder.write("quor.previous", fake_program("previous build"));
    ::chmod(program.c_str(), 0755);
    const fs::path lock_path = folder / "quor.install-lock";
    const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const pid_t child = ::fork();
    if (child == 0) {
      ::close(held);  // the lock stays the parent's alone
      ::_exit(c.step(program) ? 0 : 1);
    }
    // While the lock is held nothing changes, however long the child is given.
    int status = 0;
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
      ::usleep(10'000);
    }
    EXPECT_EQ(testing::TempDir::read(program), fake_program("old build"));
    EXPECT_EQ(testing::TempDir::read(folder / "quor.previous"), fake_program("previous build"));

    ::unlink(lock_path.c_str());  // as a finishing step does
    ::close(held);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testing::TempDir::read(program), fake_program(c.program_after));
    const std::vector<std::string> names =
        c.backup_after ? std::vector<std::string>{"quor", "quor.previous"} : std::vector<std::string>{"quor"};
    EXPECT_EQ(names_in(folder.path()), names);
    if (c.backup_after) {
      EXPECT_EQ(testing::TempDir::read(folder / "quor.previous"), fake_program("old build"));
    }
  }
}

// At start-up Quor waits for another process's install only a short time, then goes on
// and leaves the backup for a later start.
TEST(PackageInstall, StartUpDoesNotWaitForAWholeInstall) {
  testing::TempDir folder;
  const auto program = folder.write("quor", fake_program("old build"));
  folder.write("quor.previous", fake_program("previous build"));
  const fs::path lock_path = folder / "quor.install-lock";
  const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // flock locks belong to the open file: a second open in this process waits like another's.
  auto removed = remove_install_backup(program, std::chrono::milliseconds(50));
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().find("another install holds"), std::string::npos) << removed.error();
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"quor", "quor.install-lock", "quor.previous"}));
  ::close(held);
  EXPECT_TRUE(remove_install_backup(program, std::chrono::milliseconds(50)));
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"quor"}));
}

// Something other than a lock file at the lock's name is moved aside whole: a link is
// not followed (its target stays as it was), a pipe is not deleted, and the install goes on.
TEST(PackageInstall, SetsAsideWhatIsNotALockFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& lock, const fs::path& elsewhere)> plant;
  };
  const Case cases[] = {
      {"link to a file elsewhere", [](const fs::path& lock, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere, lock);
       }},
      {"dangling link", [](const fs::path& lock, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere.string() + ".missing", lock);
       }},
      {"pipe", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir outside;
    const fs::path elsewhere = outside.write("precious", "kept");
    testing::TempDir folder;
    const auto program = folder.write("quor", fake_program("old build"));
    ::chmod(program.c_str(), 0755);
    c.plant(folder / "quor.install-lock", elsewhere);

    auto installed = install_package(fake_program("new build"), program);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(testing::TempDir::read(program), fake_program("new build"));
    EXPECT_EQ(testing::TempDir::read(elsewhere), "kept");
    EXPECT_EQ(names_in(outside.path()), (std::vector<std::string>{"precious"}));
    // What stood there is kept beside, under a name of its own.
    const auto names = names_in(folder.path());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names[1].starts_with("quor.install-lock.unreadable-")) << names[1];
    struct stat kept {};
    ASSERT_EQ(::lstat((folder / names[1]).c_str(), &kept), 0);
    EXPECT_FALSE(S_ISREG(kept.st_mode));
  }
}

// Runs `install` as a user without rights to the folder: as root, in a child
// process that gives its rights up first.
bool install_without_rights(const fs::path& program) {
  if (::geteuid() != 0) return static_cast<bool>(install_package(fake_program("new build"), program));
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(install_package(fake_program("new build"), program) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not give the rights up";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PackageInstall, AnUnwritableFolderFailsCleanly) {
  testing::TempDir folder;
  const fs::path locked = folder / "locked";
  fs::create_directory(locked);
  const auto program = folder.write("locked/quor", fake_program("old build"));
  ::chmod(program.c_str(), 0755);
  ::chmod(locked.c_str(), 0555);
  ::chmod(folder.path().c_str(), 0755);  // reachable for the child without rights

  EXPECT_FALSE(install_without_rights(program));
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(testing::TempDir::read(program), fake_program("old build"));
  EXPECT_EQ(names_in(locked), (std::vector<std::string>{"quor"}));
}

}  // namespace
}  // namespace quor::config
