// The fuzz targets' shared helpers (fuzz/fuzz_input.h), built here in the ordinary build.
#include "../../fuzz/fuzz_input.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quor::fuzz {
namespace {

// The exit handler read the folder's path after its destructor had run, so every run
// left its scratch folder behind. A child process uses the folder and ends; the folder
// must be gone however the child ended through exit handlers.
TEST(FuzzScratchFolder, IsRemovedAtExit) {
  struct Case {
    const char* name;
    bool writes_a_file;
    int exit_code;
  };
  const Case cases[] = {{"empty", false, 0}, {"with a file", true, 0}, {"failing run", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_ends[0]);
      const std::string path = c.writes_a_file ? write_scratch_file("input", "data").string() : scratch_folder().string();
      (void)!::write(pipe_ends[1], path.data(), path.size());
      ::close(pipe_ends[1]);
      std::exit(c.exit_code);
    }
    ::close(pipe_ends[1]);
    std::string path;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) path.append(buffer, static_cast<size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code);
    ASSERT_NE(path.find("quor-fuzz-"), std::string::npos) << path;
    EXPECT_FALSE(std::filesystem::exists(c.writes_a_file ? std::filesystem::path(path).parent_path() : std::filesystem::path(path))) << path;
  }
}

}  // namespace
}  // namespace quor::fuzz
