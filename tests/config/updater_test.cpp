/*
 * Drives Updater through check, download and install against a loopback HTTPS host, replacing a
 * fake program in a temporary folder. A check hands out a handle, a download with that handle
 * gives a package number, and install needs both. The tests cover the full path, two installs at
 * once, refused settings, failed or oversized replies and stalled requests. The second fixture
 * repeats the main path through the desktop layer, as JSON calls from a page whose progress
 * arrives as channel messages.
 */
#include "config/updater.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "config/package_install.h"
#include "platform/headless/headless_desktop.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/temp_dir.h"
#include "update_test_programs.h"

namespace quor::config {
namespace {

using nlohmann::json;
using testing::LoopbackScheme;
using testing::LoopbackServer;
using testing::MinisignSignOptions;
using testing::ScriptedReply;

// An update host on loopback HTTPS that the client is told to trust, a throwaway
// signing key, and a folder holding the program to be replaced.
class UpdaterTest : public ::testing::Test {
 protected:
  // The executable is set to the file in the temporary folder, so an install replaces that file
  // and not the running test program. The transport is passed as a pointer to the fixture's
  // member, so an Updater made from these options must not outlive the fixture.
  UpdaterOptions options() {
    UpdaterOptions made;
    made.settings = {{server.base_url() + "/latest.json"}, key.public_key_text()};
    made.running_version = "0.4.2";
    made.transport = &transport;
    made.executable = program;
    made.limits.manifest_time = std::chrono::milliseconds(5'000);
    made.limits.package_time = std::chrono::milliseconds(5'000);
    return made;
  }

  // Serves a manifest offering `version` and the package at /quor.bin, signed for `signed_version`.
  void offer(const std::string& version, const std::string& bytes, const MinisignSignOptions& signing = {}) {
    server.on("GET", "/quor.bin", ScriptedReply{200, {{"Content-Type", "application/octet-stream"}}, bytes});
    serve_manifest(version, testing::minisign_signature_file(bytes, key, signing));
  }
  // The signature file comes separately from the version, so a test can pair a manifest with a
  // signature that does not fit it. The Windows entry carries an unusable signature and an address
  // that is not served, so choosing it by mistake makes the test fail.
  void serve_manifest(const std::string& version, const std::string& signature_file,
                      const std::string& url_path = "/quor.bin") {
    json manifest{{"version", version},
                  {"notes", "Faster picks."},
                  {"platforms",
                   {{"linux-x86_64-bin", {{"url", server.base_url() + url_path},
                                          {"signature", testing::base64_text(signature_file)}}},
                    {"windows-x86_64-nsis", {{"url", server.base_url() + "/setup.exe"}, {"signature", "x"}}}}}};
    server.on("GET", "/latest.json", ScriptedReply{200, {{"Content-Type", "application/json"}}, manifest.dump()});
  }

  // The download's messages, in order, as the page would receive them.
  std::vector<std::string> events;
  // The callback keeps `this` and appends to `events`, so a test that downloads more than once
  // must clear the list in between.
  std::function<void(const DownloadEvent&)> record() {
    return [this](const DownloadEvent& event) { events.push_back(download_event_json(event)); };
  }

  // Check errors get a "check: " prefix, while download errors pass through unchanged. The 404
  // case relies on that when it compares the whole error text.
  Result<uint64_t> check_and_download(Updater& updater) {
    auto found = updater.check();
    if (!found) return fail("check: " + found.error());
    if (!*found) return fail("check: no update");
    return updater.download((*found)->handle, record());
  }

  // Members are built in the order they are declared: the transport needs the server's
  // certificate, and the program needs the folder to be written into.
  LoopbackServer server{LoopbackScheme::https_self_signed};
  util::CurlTransport transport{server.certificate_pem()};
  testing::MinisignKeyPair key = testing::make_minisign_key_pair();
  testing::TempDir folder;
  std::filesystem::path program = folder.write("quor", fake_program("old build"));
  const std::string new_build = fake_program("new build");
};

TEST_F(UpdaterTest, FindsDownloadsVerifiesAndInstallsAnUpdate) {
  offer("v0.4.3", new_build);
  Updater updater(options());
  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->current_version, "0.4.2");
  // The version is reported as the manifest wrote it, with its leading v, although the comparison
  // ignores the v.
  EXPECT_EQ((*found)->version, "v0.4.3");
  EXPECT_EQ((*found)->notes, "Faster picks.");
  EXPECT_FALSE((*found)->date);
  EXPECT_EQ(json::parse((*found)->raw_json)["version"], "v0.4.3");

  auto package = updater.download((*found)->handle, record());
  ASSERT_TRUE(package) << package.error();
  // At least Started, one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), R"({"contentLength":)" + std::to_string(new_build.size()) + R"(,"event":"Started"})");
  EXPECT_EQ(events.back(), R"({"event":"Finished"})");
  size_t received = 0;
  // The first and last messages carry no chunk, so the sum leaves them out. The pieces must add up
  // to the 64 header bytes and the 9 of "new build", 73 in all.
  for (size_t i = 1; i + 1 < events.size(); ++i) received += json::parse(events[i])["chunkLength"].get<size_t>();
  EXPECT_EQ(received, new_build.size());

  EXPECT_EQ(testing::TempDir::read(program), fake_program("old build")) << "nothing is written before the install";
  ASSERT_TRUE(updater.install((*found)->handle, *package));
  EXPECT_EQ(testing::TempDir::read(program), new_build);
  // The backup outlives the install; it is for the new build to remove once it has started.
  EXPECT_TRUE(std::filesystem::exists(install_backup_path(program)));
  EXPECT_FALSE(updater.install((*found)->handle, *package)) << "a package is installed once";

  const auto requests = server.requests();
  // One request for the check and one for the download: neither install call, successful or
  // refused, goes to the server.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/latest.json");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "quor-updater/0.4.2");
  EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
}

// Two installs at once (a double click, or the page's two install calls) must not
// interleave their backup steps: exactly one installs, and the backup is the program
// that ran before, round after round.
TEST_F(UpdaterTest, InstallsAtOnceInstallOnceAndKeepTheRunningProgramAsBackup) {
  offer("v0.4.3", new_build);
  struct Case {
    std::string name;
    bool same_package;
  };
  const Case cases[] = {{"the same package twice", true}, {"two downloads of one update", false}};
  // A race shows only under some timings, so each case is repeated many times.
  constexpr int kRounds = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kRounds; ++round) {
      // Each round starts from the same state, with no backup and the old build in place.
      // Otherwise the checks below could pass on what an earlier round left.
      std::filesystem::remove(install_backup_path(program));
      folder.write("quor", fake_program("old build"));
      Updater updater(options());
      auto found = updater.check();
      ASSERT_TRUE(found && *found);
      auto first = updater.download((*found)->handle, nullptr);
      ASSERT_TRUE(first) << first.error();
      // With the same package both threads use one number; otherwise the second download replaces
      // it with a number of its own.
      uint64_t second = *first;
      if (!c.same_package) {
        auto again = updater.download((*found)->handle, nullptr);
        ASSERT_TRUE(again) << again.error();
        second = *again;
      }
      // Each thread writes its own element and the array is read only after the join, so no lock
      // is needed.
      Status results[2];
      std::thread other([&] { results[1] = updater.install((*found)->handle, second); });
      results[0] = updater.install((*found)->handle, *first);
      other.join();
      // In the second case the loser holds a package that was never installed and must still be
      // refused: one update is installed once, however often it was downloaded.
      ASSERT_EQ(int(bool(results[0])) + int(bool(results[1])), 1) << "round " << round;
      ASSERT_EQ(testing::TempDir::read(program), new_build) << "round " << round;
      // If both installs made their backup, the later one would save the new build and the old
      // program would be lost.
      ASSERT_EQ(testing::TempDir::read(install_backup_path(program)), fake_program("old build")) << "round " << round;
    }
  }
}

TEST_F(UpdaterTest, ChecksThatOfferNothingOrFail) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    const char* error;  // part of the error; nullptr: no update offered
  };
  // Puts url and signature at the top level, with no platforms object.
  auto manifest = [&](const std::string& version) {
    return json{{"version", version}, {"url", server.base_url() + "/quor.bin"}, {"signature", "c2ln"}}.dump();
  };
  // A 204 reply and a version that is not newer both mean no update, not an error. A plain http
  // package address already fails the check, before any download could use it.
  const Case cases[] = {
      {"204", {204, {}, ""}, nullptr},
      {"same version", {200, {}, manifest("0.4.2")}, nullptr},
      {"pre-release of the running version", {200, {}, manifest("0.4.2-rc.1")}, nullptr},
      {"not JSON", {200, {}, "<html>maintenance</html>"}, "not JSON"},
      {"server error", {503, {}, "busy"}, "status: 503"},
      {"not found", {404, {}, ""}, "status: 404"},
      {"http package address", {200, {}, json{{"version", "0.4.3"}, {"url", "http://127.0.0.1/quor.bin"}, {"signature", "c2ln"}}.dump()}, "https"},
  };
  for (const auto& c : cases) {
    server.on("GET", "/latest.json", c.reply);
    Updater updater(options());
    auto found = updater.check();
    if (!c.error) {
      ASSERT_TRUE(found) << c.name << ": " << found.error();
      EXPECT_FALSE(*found) << c.name;
    } else {
      ASSERT_FALSE(found) << c.name;
      EXPECT_NE(found.error().find(c.error), std::string::npos) << c.name << ": " << found.error();
    }
  }
  // Looks at the requests of all the cases together, since the server lives as long as the test.
  for (const auto& request : server.requests()) EXPECT_EQ(request.path, "/latest.json") << "no package was asked for";
}

TEST_F(UpdaterTest, RefusesBeforeAnyRequestWithoutAnHttpsEndpointOrAValidKey) {
  offer("0.4.3", new_build);
  struct Case {
    const char* name;
    UpdaterSettings settings;
  };
  const std::string endpoint = server.base_url() + "/latest.json";
  // Two endpoints are refused even though each is valid by itself.
  const Case cases[] = {
      {"no key", {{endpoint}, ""}},
      {"bad key", {{endpoint}, "c29tZXRoaW5nIGVsc2U"}},
      {"http endpoint", {{"http://127.0.0.1:" + std::to_string(server.port()) + "/latest.json"}, key.public_key_text()}},
      {"two endpoints", {{endpoint, endpoint}, key.public_key_text()}},
  };
  for (const auto& c : cases) {
    UpdaterOptions refused = options();
    refused.settings = c.settings;
    Updater updater(refused);
    // A refused Updater can still be built; ready() reports the refusal, and check and download
    // then fail without sending anything.
    EXPECT_FALSE(updater.ready()) << c.name;
    EXPECT_FALSE(updater.check()) << c.name;
    EXPECT_FALSE(updater.download(1, {})) << c.name;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdaterTest, DownloadsThatFailLeaveNothingBehind) {
  const testing::MinisignKeyPair stranger = testing::make_minisign_key_pair();
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* error;
  };
  const Case cases[] = {
      {"signed with another key",
       [&] { serve_manifest("0.4.3", testing::minisign_signature_file(new_build, stranger)); }, "another key"},
      {"changed bytes",
       [&] {
         // The signature is made for the new build, then the route is changed to serve other
         // bytes, so manifest and signature are sound and only the package differs.
         serve_manifest("0.4.3", testing::minisign_signature_file(new_build, key));
         server.on("GET", "/quor.bin", ScriptedReply{200, {}, fake_program("evil build")});
       },
       "does not verify"},
      {"changed trusted comment",
       [&] {
         std::string file = testing::minisign_signature_file(new_build, key);
         // 13 is the length of "version:0.4.3", so the replacement changes just the version digit.
         size_t at = file.find("version:0.4.3");
         serve_manifest("0.4.3", file.replace(at, 13, "version:0.4.9"));
       },
       "trusted comment"},
      {"an old release offered as new", [&] { offer("0.4.3", new_build, {.trusted_comment = "version:0.4.1"}); },
       "not signed for version 0.4.3"},
      {"no version in the trusted comment",
       [&] { offer("0.4.3", new_build, {.trusted_comment = "timestamp:1765000000 file:quor hashed"}); },
       "not signed for version"},
      {"signature not base64",
       [&] {
         // The manifest is written by hand because serve_manifest would encode the signature and
         // so make it valid base64.
         server.on("GET", "/latest.json",
                   ScriptedReply{200, {}, json{{"version", "0.4.3"}, {"url", server.base_url() + "/quor.bin"},
                                               {"signature", "%%%"}}.dump()});
       },
       "not base64"},
      {"404", [&] { serve_manifest("0.4.3", "", "/missing.bin"); }, "Download request failed with status: 404"},
  };
  for (const auto& c : cases) {
    // Restores the good package first, so that bytes served by an earlier case do not carry over;
    // serve() then changes only what its case needs.
    server.on("GET", "/quor.bin", ScriptedReply{200, {}, new_build});
    c.serve();
    Updater updater(options());
    events.clear();
    auto package = check_and_download(updater);
    ASSERT_FALSE(package) << c.name;
    EXPECT_NE(package.error().find(c.error), std::string::npos) << c.name << ": " << package.error();
    if (std::string_view(c.name) == "404") {
      EXPECT_EQ(package.error(), "Download request failed with status: 404");
      EXPECT_TRUE(events.empty()) << "an error page is no progress";
    }
  }
  EXPECT_EQ(testing::TempDir::read(program), fake_program("old build"));
  // The one entry left is the program itself: a failed download leaves no partial file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(UpdaterTest, APackageOfUnannouncedLengthReportsNoTotal) {
  const size_t size = 300 * 1024;
  server.huge_body("GET", "/stream.bin", size, /*announce_length=*/false);
  // The signature covers the same number of x bytes as the server sends, so the download verifies
  // and the test gets as far as the install.
  serve_manifest("0.4.3", testing::minisign_signature_file(std::string(size, 'x'), key), "/stream.bin");
  Updater updater(options());
  auto package = check_and_download(updater);
  ASSERT_TRUE(package) << package.error();
  // Without an announced length the Started message leaves out contentLength altogether.
  EXPECT_EQ(events.front(), R"({"event":"Started"})");
  EXPECT_EQ(events.back(), R"({"event":"Finished"})");
  EXPECT_GT(events.size(), 3u) << "one message per piece";
  // 1 is the handle from this Updater's first check, which check_and_download does not return. The
  // package is properly signed but has no ELF header, so only the install step refuses it.
  auto installed = updater.install(1, *package);
  ASSERT_FALSE(installed) << "verified, but not a program for this system";
  EXPECT_NE(installed.error().find("not a program"), std::string::npos) << installed.error();
}

TEST_F(UpdaterTest, OversizedAndStalledRepliesFail) {
  UpdaterOptions small = options();
  // The cap has to leave room for the ordinary manifest of the package cases; only the one with
  // 3000 bytes of notes goes over it.
  small.limits.max_manifest_bytes = 1500;
  small.limits.max_package_bytes = 64 * 1024;
  // A stalled request ends at its time limit: short here, but only where the stall is.
  using std::chrono::milliseconds;

  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* error;
    // Ten seconds unless a row says otherwise. The stalled rows shorten only the step that stalls,
    // so a slow machine does not time out in the other step and give the wrong error.
    milliseconds manifest_time{10'000};
    milliseconds package_time{10'000};
  };
  // The 1 MiB body is far over the 64 KiB cap. When its length is not announced, the excess can be
  // noticed only by counting the bytes that arrive. The signature for an empty package never
  // matters, because the size error comes first.
  const Case cases[] = {
      {"manifest over its cap",
       [&] { server.on("GET", "/latest.json", ScriptedReply{200, {}, R"({"version":"0.4.3","notes":")" + std::string(3000, 'n') + "\"}"}); },
       "exceeds"},
      {"package over its cap, announced",
       [&] {
         server.huge_body("GET", "/big.bin", 1024 * 1024, true);
         serve_manifest("0.4.3", testing::minisign_signature_file("", key), "/big.bin");
       },
       "exceeds"},
      {"package over its cap, unannounced",
       [&] {
         server.huge_body("GET", "/big.bin", 1024 * 1024, false);
         serve_manifest("0.4.3", testing::minisign_signature_file("", key), "/big.bin");
       },
       "exceeds"},
      {"stalled manifest", [&] { server.stall("GET", "/latest.json"); }, "update check failed: request timed out", milliseconds(300)},
      {"stalled package",
       [&] {
         server.stall("GET", "/slow.bin", ScriptedReply{200, {}, new_build});
         serve_manifest("0.4.3", testing::minisign_signature_file(new_build, key), "/slow.bin");
       },
       "download failed: request timed out", milliseconds(10'000), milliseconds(1'000)},
  };
  for (const auto& c : cases) {
    c.serve();
    // The limits are set before the Updater is built from them, which gives each case its own
    // times.
    small.limits.manifest_time = c.manifest_time;
    small.limits.package_time = c.package_time;
    Updater updater(small);
    auto package = check_and_download(updater);
    ASSERT_FALSE(package) << c.name;
    EXPECT_NE(package.error().find(c.error), std::string::npos) << c.name << ": " << package.error();
  }
  server.release_stalls();
}

// The functions as a page calls them through the desktop layer.
class UpdaterFunctionsTest : public UpdaterTest {
 protected:
  // Calls come from the window labelled main, so that window must exist and be granted each
  // function by name.
  void SetUp() override {
    ASSERT_TRUE(desktop.create_window({.label = "main", .page = "index.html"}));
    desktop.set_access_rules(platform::AccessRules().grant("updater.check", {"main"})
                                 .grant("updater.download", {"main"})
                                 .grant("updater.install", {"main"})
                                 .grant("updater.download_and_install", {"main"}));
    provide_updater_functions(desktop, std::make_shared<Updater>(options()));
  }

  // Calls as the page does and waits for the answer of the call's own thread.
  json call(std::string_view function, const json& args = json::object()) {
    // The answer is empty until the call's thread has finished and the desktop has been drained.
    // The loop drains on the test's own thread and sleeps 1 ms between tries, giving up after
    // 60,000 rounds, which is at least a minute.
    auto answer = desktop.post_from_page("main", json{{"cmd", "framework:" + std::string(function)}, {"args", args}}.dump());
    for (int spins = 0; !*answer && spins < 60'000; ++spins) {
      desktop.drain();
      if (!*answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return json::parse(answer->value());
  }

  // Picks the payloads sent to one channel, in the order they were sent, and leaves out other page
  // messages.
  std::vector<json> channel_messages(uint64_t channel) const {
    std::vector<json> messages;
    for (const auto& message : desktop.page_messages()) {
      json parsed = json::parse(message.message_json);
      if (parsed["kind"] == "channel" && parsed["id"] == channel) messages.push_back(parsed["payload"]);
    }
    return messages;
  }

  // A member of the derived class, so it is destroyed before the server and transport in the base.
  platform::HeadlessDesktop desktop;
};

TEST_F(UpdaterFunctionsTest, ThePageChecksDownloadsWithProgressAndInstalls) {
  offer("0.4.3", new_build);
  json found = call("updater.check");
  ASSERT_TRUE(found["ok"]) << found;
  EXPECT_EQ(found["value"]["version"], "0.4.3");
  EXPECT_EQ(found["value"]["currentVersion"], "0.4.2");
  // rawJson reaches the page as a parsed object, whereas the C++ result holds it as text.
  EXPECT_EQ(found["value"]["rawJson"]["notes"], "Faster picks.");
  // A missing date is left out of the object, not sent as null.
  EXPECT_FALSE(found["value"].contains("date"));
  const json handle = found["value"]["handle"];

  // The number after the marker names the channel, so the progress messages arrive under id 7.
  json downloaded = call("updater.download", {{"handle", handle}, {"onEvent", "__QUOR_CHANNEL__:7"}});
  ASSERT_TRUE(downloaded["ok"]) << downloaded;
  auto messages = channel_messages(7);
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), json({{"event", "Started"}, {"contentLength", new_build.size()}}));
  EXPECT_EQ(messages[1]["event"], "Progress");
  EXPECT_EQ(messages.back(), json({{"event", "Finished"}}));

  // An unknown package number is refused without using up the handle: the proper install below
  // still succeeds.
  EXPECT_FALSE(call("updater.install", {{"handle", handle}, {"package", 999}})["ok"]);
  json installed = call("updater.install", {{"handle", handle}, {"package", downloaded["value"]}});
  ASSERT_TRUE(installed["ok"]) << installed;
  EXPECT_TRUE(installed["value"].is_null());
  EXPECT_EQ(testing::TempDir::read(program), new_build);
}

TEST_F(UpdaterFunctionsTest, DownloadAndInstallInOneStepAndBadArguments) {
  offer("0.4.3", new_build);
  json handle = call("updater.check")["value"]["handle"];
  // In turn: no channel, a channel without its marker, a handle given as text, and a negative
  // handle.
  for (const json& bad : {json{{"handle", handle}}, json{{"handle", handle}, {"onEvent", "7"}},
                          json{{"handle", "1"}, {"onEvent", "__QUOR_CHANNEL__:1"}},
                          json{{"handle", -1}, {"onEvent", "__QUOR_CHANNEL__:1"}}}) {
    EXPECT_FALSE(call("updater.download", bad)["ok"]) << bad;
  }
  // These arguments are well formed, so the call reaches the lookup and fails on the unknown
  // handle.
  EXPECT_EQ(call("updater.download", {{"handle", 404}, {"onEvent", "__QUOR_CHANNEL__:1"}})["error"],
            "no update has that handle");
  // Uses the handle from the first check, which the refused calls above must have left usable.
  json done = call("updater.download_and_install", {{"handle", handle}, {"onEvent", "__QUOR_CHANNEL__:2"}});
  ASSERT_TRUE(done["ok"]) << done;
  EXPECT_EQ(channel_messages(2).back(), json({{"event", "Finished"}}));
  EXPECT_EQ(testing::TempDir::read(program), new_build);
}

}  // namespace
}  // namespace quor::config
