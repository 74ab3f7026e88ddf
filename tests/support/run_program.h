#pragma once

#include <string>
#include <vector>

namespace quor::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs argv[0] (looked up in PATH when it has no "/") with its arguments, without a
// shell, and waits for it to end. Throws std::runtime_error when it cannot start.
ProgramRun run_program(const std::vector<std::string>& argv);

}  // namespace quor::testing
