#pragma once
// The calibration smoke's part that runs the program's own set-up in this process and
// asks for a calibration through the pages' bridge from each window.
#include <string>

#include "program_harness.h"

namespace quor::smoke {

// Ends the process (std::_Exit) with 0 when every check held, else 1: the program's
// threads run on, as at the program's own end.
[[noreturn]] void calibration_from_another_window_part(const std::string& unused, const fs::path& logs,
                                                       const fs::path& out_dir, const fs::path& home);

}  // namespace quor::smoke
