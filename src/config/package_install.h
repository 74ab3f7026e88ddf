#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace quor::config {

// Succeeds when `bytes` are a program this system runs: a 64-bit little-endian ELF
// executable for x86-64. Another platform's package (a zip archive, a Windows
// setup program or an MSI package) and any other bytes are refused.
Status check_linux_package(std::string_view bytes);

// The file an install keeps the replaced program in until the new one has started.
std::filesystem::path install_backup_path(const std::filesystem::path& executable);

// The three steps below each hold an exclusive lock, "<executable>.install-lock" (removed
// when done), so installs of two processes at once come one after the other. A link,
// pipe or folder at the lock's name is set aside (util::set_damaged_file_aside), never
// followed or deleted.

// Puts a verified package in the place of `executable`: the bytes go to a new file
// in the same folder (made exclusively, flushed to disk, mode 0755), the current
// file is kept as the backup, and the new file is renamed over the current one. On
// any failure the current file stays as it was and nothing is left behind.
Status install_package(std::string_view bytes, const std::filesystem::path& executable);

// After a failed start of the new program: the backup goes back in its place.
Status restore_install_backup(const std::filesystem::path& executable);

// At start-up: the program runs, so the backup of a finished update goes. Missing
// backups are fine. While another process's install holds the lock longer than
// `wait_limit`, fails with "another install holds <lock>" and leaves the backup for a
// later start, so the start never waits for a whole install.
inline constexpr std::chrono::milliseconds kStartInstallWait{2000};
Status remove_install_backup(const std::filesystem::path& executable,
                             std::chrono::milliseconds wait_limit = kStartInstallWait);

}  // namespace quor::config
