#include "draft/ratings/seventeenlands_uploader.h"

#include <gtest/gtest.h>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "support/temp_dir.h"

namespace quor::draft::ratings {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

const std::string kFakeUploader = QUOR_FAKE_UPLOADER;
// The third group starts with 4 and the fourth with 8, which makes this a version 4 UUID of the
// standard variant. The first two refused tokens further down change just one of those digits
// each.
const std::string kToken = "3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5f";
// A refused save() returns this text as its error, while the next one appears in the status after
// restart() finds an unusable token in the file. Both are compared in full.
constexpr const char* kTokenRequired = "A valid 17Lands client token is required when upload is enabled.";
constexpr const char* kEnterValidToken = "Enter a valid 17Lands client token.";

// Polls every 2 ms for up to 10 seconds. The condition is tested before the deadline, so it runs
// at least once. A timeout only returns false; the caller has to turn that into a test failure.
bool eventually(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// ECHILD means the pid is no longer a child of this process, so somebody has already waited for
// it. A running child gives 0 and therefore false. A child that has exited but was not waited for
// also gives false, and this very call then collects it, so asking twice can change the answer.
bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// A data folder, the game log path and the record of the stand-in uploader.
class UploaderTest : public ::testing::Test {
 protected:
  // The program itself is argv[0]. The pid stays -1 when no start was recorded.
  struct Started {
    std::vector<std::string> argv;
    pid_t pid = -1;
  };

  fs::path config_file() const { return data_.path() / "17lands.json"; }

  // Waits for the stand-in uploader to record its start, then consumes the record.
  Started next_start() {
    Started started;
    EXPECT_TRUE(eventually([&] { return fs::exists(record_file_); })) << "no uploader started";
    // The expectation above does not stop the test on a timeout, so return an empty record instead
    // of reading a file that is not there.
    if (!fs::exists(record_file_)) return started;
    std::istringstream lines(TempDir::read(record_file_));
    // Without this the next call would return at once with the old start, and a test could not use
    // the absence of the file to show that nothing was started.
    fs::remove(record_file_);
    std::string line;
    // The record has one argument per line up to a line that is exactly "--", then the pid line;
    // "pid 4711" gives 4711. Options such as --token do not end the argument part because the
    // whole line is compared.
    bool in_argv = true;
    while (std::getline(lines, line)) {
      if (line == "--") in_argv = false;
      else if (in_argv) started.argv.push_back(line);
      else if (line.starts_with("pid ")) started.pid = std::stoi(line.substr(4));
    }
    return started;
  }

  std::vector<std::string> expected_argv(const std::string& program) const {
    return {program, "--token", kToken, "--log_file", log_.string()};
  }

  // Declaration order matters: the two paths are built from scratch_, and record_env_ takes its
  // value from record_file_. Members are initialised in this order whatever the layout suggests.
  TempDir data_;
  TempDir scratch_;
  fs::path record_file_ = scratch_ / "record";
  // The spaces in the folder name show that the path reaches the program as one argument.
  fs::path log_ = scratch_ / "Wizards Of The Coast" / "MTGA" / "Player.log";
  ScopedEnv record_env_{"FAKE_UPLOADER_RECORD", record_file_.c_str()};
};

TEST_F(UploaderTest, WithoutSettingsItIsDisabledAndStartsNothing) {
  SeventeenLandsUploader uploader(data_.path());
  uploader.restart(log_);
  EXPECT_EQ(reply_seventeenlands_status(uploader.status()),
            R"({"enabled":false,"configured":false,"running":false,"executable":"seventeenlands","error":null})");
  // Neither construction nor restart() may write a file of defaults.
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(UploaderTest, SaveStartsTheUploaderWithTokenAndLogAndNeverShowsTheToken) {
  SeventeenLandsUploader uploader(data_.path());
  auto status = uploader.save(true, kToken, kFakeUploader, log_);
  ASSERT_TRUE(status) << status.error();
  // The fields are enabled, configured, running, executable and error, in the order of the JSON
  // reply.
  EXPECT_EQ(*status, (SeventeenLandsStatus{true, true, true, kFakeUploader, std::nullopt}));
  EXPECT_EQ(next_start().argv, expected_argv(kFakeUploader));

  auto reply = reply_seventeenlands_status(uploader.status());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->find(kToken), std::string::npos);
  // The token may not stand in the file as plain text; reading it back takes the key file, as the
  // tests below do with token.key.
  EXPECT_EQ(TempDir::read(config_file()).find(kToken), std::string::npos);
}

TEST_F(UploaderTest, EverySaveStopsAndReapsTheOldUploaderBeforeStartingANewOne) {
  SeventeenLandsUploader uploader(data_.path());
  ASSERT_TRUE(uploader.save(true, kToken, kFakeUploader, log_));
  pid_t first = next_start().pid;
  // No token is given, so the stored one is used. The settings are otherwise the same, and the
  // differing pids show that a new process is started even so.
  ASSERT_TRUE(uploader.save(true, std::nullopt, kFakeUploader, log_));
  pid_t second = next_start().pid;
  EXPECT_NE(first, second);
  EXPECT_TRUE(reaped(first));
  EXPECT_TRUE(uploader.status().running);

  ASSERT_TRUE(uploader.save(false, std::nullopt, kFakeUploader, log_));
  // There is no polling here: save() must already have waited for the old child when it returns.
  EXPECT_TRUE(reaped(second));
  // Turning upload off keeps the token, so configured stays true.
  EXPECT_EQ(uploader.status(), (SeventeenLandsStatus{false, true, false, kFakeUploader, std::nullopt}));
}

TEST_F(UploaderTest, AnUploaderThatExitsIsForgottenUntilTheNextSave) {
  SeventeenLandsUploader uploader(data_.path());
  {
    // Limited to this block so that the uploader started after it runs on instead of exiting too.
    ScopedEnv mode("FAKE_UPLOADER_MODE", "exit");
    ASSERT_TRUE(uploader.save(true, kToken, kFakeUploader, log_));
    pid_t pid = next_start().pid;
    // The child exits in its own time, so the status is polled. Once it says not running, the
    // child must also have been reaped.
    EXPECT_TRUE(eventually([&] { return !uploader.status().running; }));
    EXPECT_TRUE(reaped(pid));
    // An uploader that ends after a successful start is not reported as an error.
    EXPECT_EQ(uploader.status().error, std::nullopt);
  }
  ASSERT_TRUE(uploader.save(true, std::nullopt, kFakeUploader, log_));
  next_start();
  EXPECT_TRUE(uploader.status().running);
}

TEST_F(UploaderTest, AProgramThatCannotStartIsReportedInTheStatus) {
  auto not_executable = scratch_.write("uploader.txt", "");
  // With only the scratch folder on PATH, the default program name cannot be found even on a
  // machine where the real client is installed.
  ScopedEnv path("PATH", scratch_.path().c_str());
  struct Case {
    std::optional<std::string> executable;
    std::string error;
  };
  const Case cases[] = {
      {"/nonexistent/seventeenlands", "Could not start /nonexistent/seventeenlands: No such file or directory"},
      {not_executable.string(), "Could not start " + not_executable.string() + ": Permission denied"},
      {std::nullopt, "Could not start seventeenlands: No such file or directory"},  // not on PATH
  };
  // One uploader serves all the cases, so each failed start must also replace the error left by
  // the one before.
  SeventeenLandsUploader uploader(data_.path());
  for (const Case& c : cases) {
    auto status = uploader.save(true, kToken, c.executable, log_);
    ASSERT_TRUE(status) << "starting the program is not part of saving";
    EXPECT_FALSE(status->running);
    EXPECT_EQ(status->error, c.error);
  }
}

TEST_F(UploaderTest, RefusedSavesChangeNothing) {
  SeventeenLandsUploader uploader(data_.path());
  ASSERT_TRUE(uploader.save(true, kToken, kFakeUploader, log_));
  pid_t running = next_start().pid;
  std::string saved = TempDir::read(config_file());
  SeventeenLandsStatus before = uploader.status();

  const std::optional<std::string> refused_tokens[] = {
      "3f2b8c1e-9d4a-1c5b-8e7f-0a1b2c3d4e5f",  // version 1
      "3f2b8c1e-9d4a-4c5b-ce7f-0a1b2c3d4e5f",  // variant c
      "not a token",
  };
  for (const auto& token : refused_tokens) {
    // The other program path is there to expose a half-applied save: had it been taken over, the
    // status compared below would name it.
    auto result = uploader.save(true, token, "/other/program", log_);
    ASSERT_FALSE(result) << *token;
    EXPECT_EQ(result.error(), kTokenRequired);
  }
  EXPECT_EQ(TempDir::read(config_file()), saved);
  EXPECT_EQ(uploader.status(), before);
  // next_start() removed the first record, so a file here could only come from another start.
  EXPECT_FALSE(fs::exists(record_file_)) << "no uploader was restarted";
  EXPECT_EQ(::waitpid(running, nullptr, WNOHANG), 0) << "the running uploader is untouched";
}

TEST_F(UploaderTest, AnUnwritableSettingsFileFailsTheSaveAndChangesNothing) {
  // A regular file takes the place of the data folder, so no settings file can be created beneath
  // it.
  auto blocker = data_.write("Quor", "");
  SeventeenLandsUploader uploader(blocker);
  SeventeenLandsStatus before = uploader.status();
  auto result = uploader.save(true, kToken, kFakeUploader, log_);
  ASSERT_FALSE(result);
  // The message has to name the path that failed but must not carry the token.
  EXPECT_NE(result.error().find(blocker.string()), std::string::npos) << result.error();
  EXPECT_EQ(result.error().find(kToken), std::string::npos);
  EXPECT_EQ(uploader.status(), before);
}

TEST_F(UploaderTest, BlankArgumentsKeepTheTokenAndResetTheProgram) {
  SeventeenLandsUploader uploader(data_.path());
  struct Case {
    std::optional<std::string> token;
    std::optional<std::string> executable;
    std::string stored_token;
    std::string shown_executable;
  };
  // The fourth group starts with A, which is also a standard variant, so only the letter case sets
  // this apart from an ordinary token.
  std::string upper = "3F2B8C1E-9D4A-4C5B-AE7F-0A1B2C3D4E5F";
  // The rows share one uploader and depend on their order: the second and third expect the token
  // stored by the first. The bytes C2 A0 are a UTF-8 no-break space, so blank means more than
  // ASCII white space.
  const Case cases[] = {
      {"\t " + kToken + " \n", "/opt/up", kToken, "/opt/up"},     // a given token is trimmed
      {std::nullopt, std::nullopt, kToken, "seventeenlands"},     // none given: kept; program reset
      {" \xC2\xA0", "  ", kToken, "seventeenlands"},              // blank given: the same
      {upper, " /opt/up ", upper, " /opt/up "},                   // a program is kept as given
      {"not a token", std::nullopt, "not a token", "seventeenlands"},  // any token while disabled
  };
  for (const Case& c : cases) {
    auto status = uploader.save(false, c.token, c.executable, log_);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, (SeventeenLandsStatus{false, true, false, c.shown_executable, std::nullopt}));
    EXPECT_EQ(read_seventeenlands_config(config_file(), data_ / "token.key").token, c.stored_token);
  }
  // The same rules apply when enabling: an upper-case token is valid.
  ASSERT_TRUE(uploader.save(true, upper, kFakeUploader, log_));
  // Index 2 is the value after --token, as in expected_argv().
  EXPECT_EQ(next_start().argv[2], upper);
}

// Mode 0600 is needed for the file to be used at all; a wider mode gets it set aside at
// construction, as a later test shows.
TEST_F(UploaderTest, APlainTokenInTheFileIsUsedAndProtectedByTheNextSave) {
  ::chmod(data_.write("17lands.json", R"({"enabled": true, "token": ")" + kToken + R"(", "executable": ")" +
                                            kFakeUploader + R"("})")
              .c_str(),
          0600);
  {
    SeventeenLandsUploader uploader(data_.path());
    uploader.restart(log_);
    EXPECT_EQ(next_start().argv, expected_argv(kFakeUploader));
    ASSERT_TRUE(uploader.save(true, std::nullopt, kFakeUploader, log_));
    // Consumes this start, so that the last next_start() cannot mistake it for the one made by the
    // reloaded uploader.
    next_start();
  }
  EXPECT_EQ(TempDir::read(config_file()).find(kToken), std::string::npos);

  // A new object has only the files to go by, so this proves that the protected token can be
  // turned back into the original.
  SeventeenLandsUploader reloaded(data_.path());
  reloaded.restart(log_);
  EXPECT_EQ(next_start().argv, expected_argv(kFakeUploader));
}

TEST_F(UploaderTest, AnEnabledFileWithoutAUsableTokenReportsItAtStart) {
  const std::string files[] = {
      R"({"enabled": true})",
      R"({"enabled": true, "token": " )" + kToken + R"( "})",  // used as read, not trimmed
      R"({"enabled": true, "token": "c2VhbGVkIHVuZGVyIGFub3RoZXIga2V5IGJ5IHNvbWVvbmUgZWxzZQ=="})",
  };
  for (const std::string& text : files) {
    ::chmod(data_.write("17lands.json", text).c_str(), 0600);
    // The settings are read at construction, so each text needs a new uploader.
    SeventeenLandsUploader uploader(data_.path());
    uploader.restart(log_);
    SeventeenLandsStatus status = uploader.status();
    EXPECT_FALSE(status.running) << text;
    EXPECT_EQ(status.error, kEnterValidToken) << text;
  }
}

// A settings file that cannot be read (here one a crash of another program cut short,
// holding the user's token) starts with the defaults, is moved aside at once with a
// line on standard error, and no save ever writes over it.
TEST_F(UploaderTest, ADamagedSettingsFileIsKeptAsideNeverOverwritten) {
  const std::string damaged = R"({"enabled": true, "token": ")" + kToken + R"(", "execu)";
  ::chmod(data_.write("17lands.json", damaged).c_str(), 0600);
  ::testing::internal::CaptureStderr();
  // Only the constructor runs while standard error is captured: the move and its message must
  // happen here, not at the first restart() or save().
  SeventeenLandsUploader uploader(data_.path());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(uploader.status(), (SeventeenLandsStatus{false, false, false, "seventeenlands", std::nullopt}));
  EXPECT_FALSE(fs::exists(config_file()));
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(data_.path())) {
    // Matched by prefix because the rest of the name is not fixed here.
    if (entry.path().filename().string().starts_with("17lands.json.unreadable-")) aside.push_back(entry.path());
  }
  // Must stop the test on failure, since aside[0] is used from here on.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(said, "[data] " + config_file().string() + " is damaged (not a settings object); moved it aside to " +
                      aside[0].string() + "\n");

  ASSERT_TRUE(uploader.save(false, kToken, std::nullopt, log_));
  EXPECT_EQ(TempDir::read(aside[0]), damaged);
  EXPECT_EQ(read_seventeenlands_config(config_file(), data_ / "token.key").token, kToken);
}

// A settings file someone else could have planted in the data folder starts nothing:
// it is set aside like a damaged one, and the uploader stays off.
TEST_F(UploaderTest, PlantedSettingsNamingAProgramStartNothing) {
  const std::string planted = R"({"enabled": true, "token": ")" + kToken + R"(", "executable": ")" +
                              kFakeUploader + R"("})";
  // Group-writable, writable by everyone, and merely readable by others: the last shows that read
  // access alone is enough for the file to be set aside.
  for (unsigned mode : {0660u, 0666u, 0644u}) {
    // The mode is printed in decimal, so 0644 shows up as 420.
    SCOPED_TRACE(mode);
    TempDir data;
    ::chmod(data.write("17lands.json", planted).c_str(), mode);
    ::testing::internal::CaptureStderr();
    SeventeenLandsUploader uploader(data.path());
    const std::string said = ::testing::internal::GetCapturedStderr();
    uploader.restart(log_);
    EXPECT_EQ(uploader.status(), (SeventeenLandsStatus{false, false, false, "seventeenlands", std::nullopt}));
    EXPECT_NE(said.find("can be read or changed by other users"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(data / "17lands.json"));
  }
  // The same file of the user's own is taken (the stand-in records its start).
  ::chmod(data_.write("17lands.json", planted).c_str(), 0600);
  SeventeenLandsUploader uploader(data_.path());
  uploader.restart(log_);
  EXPECT_EQ(next_start().argv, expected_argv(kFakeUploader));
}

// A token far longer than a client token is refused when saving, with a message, and
// the saved settings stay readable as they were.
TEST_F(UploaderTest, AnOverLongTokenIsRefusedAndTheSettingsKept) {
  SeventeenLandsUploader uploader(data_.path());
  ASSERT_TRUE(uploader.save(false, kToken, std::nullopt, log_));
  const std::string saved = TempDir::read(config_file());
  struct Case {
    std::string name;
    std::string token;
    bool enabled;
  };
  // 257 is one above the longest accepted length, which the last line of the test checks with 256.
  // The rows with upload on expect the length message and not the one about a valid token, so
  // length is judged first; the last row has 36 + 5000 characters and begins with a valid token.
  const Case cases[] = {
      {"1.2 MB while off", std::string(1200 * 1024, 'a'), false},
      {"1.2 MB while on", std::string(1200 * 1024, 'a'), true},
      {"257 characters", std::string(257, 'b'), false},
      {"a token followed by a pasted page", kToken + std::string(5000, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = uploader.save(c.enabled, c.token, std::nullopt, log_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The 17Lands client token is too long: a client token is 36 characters.");
    EXPECT_EQ(TempDir::read(config_file()), saved);
  }
  SeventeenLandsUploader reloaded(data_.path());
  EXPECT_TRUE(reloaded.status().configured);
  // A mistyped but short token is still kept while upload is off.
  EXPECT_TRUE(uploader.save(false, std::string(256, 'c'), std::nullopt, log_));
}

TEST_F(UploaderTest, DroppingTheStateStopsTheUploader) {
  pid_t pid;
  {
    SeventeenLandsUploader uploader(data_.path());
    ASSERT_TRUE(uploader.save(true, kToken, kFakeUploader, log_));
    pid = next_start().pid;
    // Proves the child is still running inside the block, so that its end can be put down to the
    // destructor.
    ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);
  }
  EXPECT_TRUE(reaped(pid));
}

TEST(SeventeenLandsReply, PassesTheCommandErrorThrough) {
  Result<SeventeenLandsStatus> refused = fail(kTokenRequired);
  EXPECT_EQ(reply_seventeenlands_status(refused), Result<std::string>(fail(kTokenRequired)));
  // The quotes in the program name must come out escaped in the JSON.
  SeventeenLandsStatus status{true, true, false, "/opt/a \"b\"", "Could not start x: y"};
  EXPECT_EQ(seventeenlands_status_json(status),
            R"({"enabled":true,"configured":true,"running":false,"executable":"/opt/a \"b\"",)"
            R"("error":"Could not start x: y"})");
}

}  // namespace
}  // namespace quor::draft::ratings
