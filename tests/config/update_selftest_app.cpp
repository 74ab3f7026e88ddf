// A small program that updates itself, for the end-to-end update test. Built twice,
// as an old and a new version; the test runs a copy of the old one from a temporary
// folder: it checks the loopback update host, installs the new build over itself
// and restarts, and the new build says its version and finds nothing newer.
//
//   update_selftest <manifest address> <public key text> <trusted certificate file>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "config/package_install.h"
#include "config/updater.h"
#include "platform/process_image.h"

int main(int argc, char** argv) {
  using namespace quor;
  std::printf("version %s\n", QUOR_SELFTEST_VERSION);
  std::fflush(stdout);
  if (argc != 4) return 2;
  // The program runs: the backup of the update that started it can go.
  if (auto removed = config::remove_install_backup(platform::startup_executable()); !removed) {
    std::printf("%s\n", removed.error().c_str());
    return 1;
  }

  std::ifstream pem_file(argv[3]);
  std::stringstream pem;
  pem << pem_file.rdbuf();
  util::CurlTransport transport(pem.str());
  config::UpdaterOptions options;
  options.settings = {{argv[1]}, argv[2]};
  options.running_version = QUOR_SELFTEST_VERSION;
  options.transport = &transport;
  config::Updater updater(options);

  auto found = updater.check();
  if (!found) {
    std::printf("check failed: %s\n", found.error().c_str());
    return 1;
  }
  if (!*found) {
    std::printf("up to date\n");
    return 0;
  }
  auto package = updater.download((*found)->handle, {});
  if (!package) {
    std::printf("download failed: %s\n", package.error().c_str());
    return 1;
  }
  if (auto installed = updater.install((*found)->handle, *package); !installed) {
    std::printf("install failed: %s\n", installed.error().c_str());
    return 1;
  }
  std::printf("installed %s, restarting\n", (*found)->version.c_str());
  std::fflush(stdout);
  platform::restart_process();
}
