#pragma once

#include <filesystem>
#include <functional>

namespace quor::platform {

// The program's own file, as the system named it when the program started. An
// update replaces that file by renaming a new one over it; /proc/self/exe then
// names the replaced file, so a restart must run this path instead.
const std::filesystem::path& startup_executable();

// Work to undo when the exec of a restart fails (an update puts the previous file
// back). Runs once, before one more attempt; a later call replaces it.
void set_restart_fallback(std::function<void()> undo);

// Replaces this process by a fresh run of startup_executable() with the same
// arguments. When no exec succeeds it says so on the standard error stream and ends
// the process with code 1.
[[noreturn]] void restart_process();

}  // namespace quor::platform
