#include "config/package_install.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/hashing.h"

namespace quor::config {
namespace {

constexpr unsigned char kElfClass64 = 2;
constexpr unsigned char kElfLittleEndian = 1;
constexpr unsigned kElfExecutable = 2;
constexpr unsigned kElfSharedObject = 3;  // position-independent executables
constexpr unsigned kMachineX86_64 = 62;

std::string system_error(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

unsigned little_endian_16(std::string_view bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

// A name no other file has, beside the program, hidden from plain listings.
std::filesystem::path temporary_name(const std::filesystem::path& executable) {
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  return executable.parent_path() /
         ("." + executable.filename().string() + ".update-" + util::hex_encode(std::string_view(reinterpret_cast<char*>(random), sizeof random)));
}

Status write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(system_error("cannot write", path));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// Makes a rename inside the folder survive a crash.
void flush_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Status check_linux_package(std::string_view bytes) {
  auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
  if (starts("PK\x03\x04") || starts("PK\x05\x06") || starts("PK\x07\x08") || starts("00PK\x03\x04") ||
      starts("MZ") || starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    return fail("the package is for another platform");
  }
  if (bytes.size() < 64 || !starts("\x7F" "ELF")) return fail("the package is not a program for this system");
  if (static_cast<unsigned char>(bytes[4]) != kElfClass64 || static_cast<unsigned char>(bytes[5]) != kElfLittleEndian) {
    return fail("the package is not a 64-bit little-endian program");
  }
  unsigned type = little_endian_16(bytes, 16);
  if (type != kElfExecutable && type != kElfSharedObject) return fail("the package is not an executable");
  if (little_endian_16(bytes, 18) != kMachineX86_64) return fail("the package is for another processor");
  return {};
}

std::filesystem::path install_backup_path(const std::filesystem::path& executable) {
  std::filesystem::path backup = executable;
  backup += ".previous";
  return backup;
}

Status install_package(std::string_view bytes, const std::filesystem::path& executable) {
  if (auto ok = check_linux_package(bytes); !ok) return ok;
  if (executable.empty() || !executable.is_absolute()) return fail("the program's own path is unknown");
  if (sodium_init() < 0) return fail("the crypto library cannot start");

  const std::filesystem::path fresh = temporary_name(executable);
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(system_error("cannot create", fresh));
  auto abandon = [&](std::string message) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlink(fresh.c_str());
    return fail(std::move(message));
  };
  if (auto written = write_all(fd, bytes, fresh); !written) return abandon(written.error());
  if (::fchmod(fd, 0755) != 0) return abandon(system_error("cannot make executable", fresh));
  if (::fsync(fd) != 0) return abandon(system_error("cannot flush", fresh));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon(system_error("cannot close", fresh));

  // The current program stays reachable under the backup name: a second name for
  // the same file, so there is never a moment without a program in place.
  const std::filesystem::path backup = install_backup_path(executable);
  ::unlink(backup.c_str());
  if (::link(executable.c_str(), backup.c_str()) != 0) return abandon(system_error("cannot keep a backup of", executable));
  if (::rename(fresh.c_str(), executable.c_str()) != 0) {
    std::string message = system_error("cannot replace", executable);
    ::unlink(backup.c_str());
    return abandon(std::move(message));
  }
  flush_folder(executable.parent_path());
  return {};
}

Status restore_install_backup(const std::filesystem::path& executable) {
  const std::filesystem::path backup = install_backup_path(executable);
  if (::rename(backup.c_str(), executable.c_str()) != 0) return fail(system_error("cannot put back", backup));
  flush_folder(executable.parent_path());
  return {};
}

Status remove_install_backup(const std::filesystem::path& executable) {
  const std::filesystem::path backup = install_backup_path(executable);
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return fail(system_error("cannot remove", backup));
  return {};
}

}  // namespace quor::config
