/*
 * Runs a real old build that finds, downloads and installs a new build over itself and then
 * restarts into it. A loopback HTTPS server supplies the manifest and the package, and the test
 * judges the result by the program's output, the files left and the requests made.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "config/package_install.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quor::config {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedReply;

TEST(UpdateEndToEnd, AProgramUpdatesItselfAndRestartsIntoTheNewBuild) {
  testing::LoopbackServer server(testing::LoopbackScheme::https_self_signed);
  const testing::MinisignKeyPair key = testing::make_minisign_key_pair();
  const std::string new_build = testing::TempDir::read(UPDATE_SELFTEST_NEW);
  server.on("GET", "/quor", ScriptedReply{200, {{"Content-Type", "application/octet-stream"}}, new_build});
  nlohmann::json manifest{
      {"version", "0.4.3"},
      {"platforms",
       {{"linux-x86_64", {{"url", server.base_url() + "/quor"},
                          {"signature", testing::base64_text(testing::minisign_signature_file(new_build, key))}}}}}};
  server.on("GET", "/latest.json", ScriptedReply{200, {{"Content-Type", "application/json"}}, manifest.dump()});

  testing::TempDir folder;
  const fs::path installed = folder / "quor";
  // The program overwrites its own executable, so it runs from a copy and the built file stays as
  // it was.
  fs::copy_file(UPDATE_SELFTEST_OLD, installed);
  const fs::path certificate = folder.write("loopback.pem", server.certificate_pem());

  // The new build needs the same three arguments after the restart, since the program returns 2
  // unless argc is 4.
  auto run = testing::run_program({installed.string(), server.base_url() + "/latest.json", key.public_key_text(),
                                   certificate.string()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // One run captures both builds: the first two lines come from the old one, the last two from the
  // new.
  EXPECT_EQ(run.output, "version 0.4.2\ninstalled 0.4.3, restarting\nversion 0.4.3\nup to date\n");
  EXPECT_EQ(testing::TempDir::read(installed), new_build);
  EXPECT_EQ((fs::status(installed).permissions() & fs::perms::owner_exec), fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(install_backup_path(installed))) << "the new build removes the backup";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) left.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"loopback.pem", "quor"}));
  EXPECT_EQ(server.requests().size(), 3u) << "a check, the package, and the new build's own check";
}

}  // namespace
}  // namespace quor::config
