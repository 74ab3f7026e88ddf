/*
 * Checks how the 17Lands settings are read from and written to a small JSON file, with the token
 * stored in protected form under a separate key file. Most tests save or plant a file in a
 * temporary folder, then read it back and look at its text and permissions. There are two readers:
 * read_seventeenlands_config_file reports why a file was refused, while read_seventeenlands_config
 * turns the same refusal into default settings. Both need the key path that was used for writing,
 * or the token comes back still protected. A refused write must leave the earlier settings as they
 * were.
 */
#include "draft/ratings/seventeenlands_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "draft/ratings/token_protection.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace quor::draft::ratings {
namespace {

using testing::TempDir;

// A well-formed version 4 UUID, which the tests also search for in stored text and error messages
// to show that it does not appear there.
constexpr const char* kToken = "3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5f";

TEST(SeventeenLandsConfig, RecognisesOnlyVersionFourUuidTokens) {
  struct Case {
    std::string token;
    bool valid;
  };
  // The version is the first digit of the third group and must be 4; the variant is the first
  // digit of the fourth group and must be 8, 9, a or b in either case. The case with the moved
  // hyphen still has 36 characters, so length alone does not decide.
  const Case cases[] = {
      {"3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5f", true},
      {"3F2B8C1E-9D4A-4C5B-AE7F-0A1B2C3D4E5F", true},   // upper case, variant A
      {"3f2b8c1e-9d4a-4c5b-9e7f-0a1b2c3d4e5f", true},   // variant 9
      {"3f2b8c1e-9d4a-4c5b-be7f-0a1b2c3d4e5f", true},   // variant b
      {"3f2b8c1e-9d4a-1c5b-8e7f-0a1b2c3d4e5f", false},  // version 1
      {"3f2b8c1e-9d4a-4c5b-ce7f-0a1b2c3d4e5f", false},  // variant c
      {"3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5", false},   // 35 characters
      {"3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5f0", false},  // 37 characters
      {"3f2b8c1e9-d4a-4c5b-8e7f-0a1b2c3d4e5f", false},  // hyphen moved
      {"3f2b8c1g-9d4a-4c5b-8e7f-0a1b2c3d4e5f", false},  // not hexadecimal
      {" 3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5f", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_uuid_v4_token(c.token), c.valid) << c.token;
}

TEST(SeventeenLandsConfig, ReadsLenientlyButRejectsWrongTypesAndRepeatedKeys) {
  using Config = SeventeenLandsConfig;
  const Config defaults;
  // Valid JSON with 100 nested arrays. It also sets enabled to true, so getting the defaults shows
  // that the whole file was refused for its depth.
  std::string deep = "{\"x\":" + std::string(100, '[') + std::string(100, ']') + ",\"enabled\":true}";
  struct Case {
    std::string text;
    Config expected;
  };
  // Unknown keys are ignored, even when repeated, but a repeated known key spoils the file. The
  // executable may be null and the token may not. White space after the object is accepted, other
  // text is not. One bad value discards everything, including an enabled flag that was read
  // correctly.
  const Case cases[] = {
      {R"({"enabled": true})", {true, "", std::nullopt}},
      {R"({"enabled": true, "token": "abc", "executable": "/opt/up"})", {true, "abc", "/opt/up"}},
      {R"({"enabled": true, "executable": null})", {true, "", std::nullopt}},
      {R"({"token": " t ", "executable": " p "})", {false, " t ", " p "}},  // used as read
      {R"({"enabled": true, "extra": [1, {"enabled": 1, "enabled": 2}], "x": 1, "x": 2})", {true, "", std::nullopt}},
      {"{\"enabled\": true}\n \t\n", {true, "", std::nullopt}},
      {R"({"enabled": "true"})", defaults},
      {R"({"enabled": true, "token": null})", defaults},
      {R"({"enabled": true, "executable": 5})", defaults},
      {R"({"enabled": true, "enabled": true})", defaults},
      {R"({"enabled": true} x)", defaults},
      {R"({"enabled": true)", defaults},
      {R"([{"enabled": true}])", defaults},
      {"", defaults},
      {deep, defaults},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // The file is then narrowed to mode 0600, because the reader refuses one that others can read
    // and each case would end in the defaults for that reason alone. No key file exists here, so a
    // token such as "abc" is taken as it stands.
    auto file = dir.write("17lands.json", c.text);
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(read_seventeenlands_config(file, dir / "token.key"), c.expected) << c.text;
    // Every case that falls back to the defaults is a damaged file, told apart from a
    // missing one so it can be kept.
    EXPECT_EQ(read_seventeenlands_config_file(file, dir / "token.key").has_value(), c.expected != defaults) << c.text;
  }
  EXPECT_EQ(read_seventeenlands_config(dir / "absent.json", dir / "token.key"), defaults);
  // A missing file is not an error: even the reader that reports refusals returns the defaults for
  // it.
  EXPECT_EQ(read_seventeenlands_config_file(dir / "absent.json", dir / "token.key"), defaults);
}

TEST(SeventeenLandsConfig, WritesPrettyPrivateFileInKeyOrder) {
  TempDir dir;
  // None of these folders exist yet, so the write has to create them.
  auto file = dir / "AppData" / "Roaming" / "Quor" / "17lands.json";
  ASSERT_TRUE(write_seventeenlands_config(file, dir / "token.key", {false, "", std::nullopt}));
  // The order is part of the check: a default nlohmann object sorts its keys by name, which would
  // put the token last. A program path that is not set is written as null, not left out.
  EXPECT_EQ(TempDir::read(file), "{\n  \"enabled\": false,\n  \"token\": \"\",\n  \"executable\": null\n}\n");
  struct stat info{};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask drops the file type bits and keeps only the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(write_seventeenlands_config(file, dir / "token.key", {true, "", "/opt/up"}));
  EXPECT_EQ(TempDir::read(file), "{\n  \"enabled\": true,\n  \"token\": \"\",\n  \"executable\": \"/opt/up\"\n}\n");
}

TEST(SeventeenLandsConfig, StoresTheTokenOnlyInProtectedForm) {
  TempDir dir;
  auto file = dir / "17lands.json";
  auto key = dir / "token.key";
  const SeventeenLandsConfig config{true, kToken, "/opt/up"};
  // There is no key file yet, so this first write has to make one at `key`; the reads below depend
  // on it.
  ASSERT_TRUE(write_seventeenlands_config(file, key, config));

  std::string text = TempDir::read(file);
  EXPECT_EQ(text.find(kToken), std::string::npos);
  // Parsed as plain JSON, past the settings reader, to get the token exactly as it is stored.
  auto stored = nlohmann::json::parse(text).at("token").get<std::string>();
  EXPECT_EQ(unprotect_token(key, stored), kToken);
  EXPECT_EQ(read_seventeenlands_config(file, key), config);

  // Without the key the stored text cannot be recovered and is taken as it stands.
  auto without_key = read_seventeenlands_config(file, dir / "other.key");
  EXPECT_EQ(without_key.token, stored);
}

TEST(SeventeenLandsConfig, WriteFailureNamesThePathNotTheToken) {
  TempDir dir;
  // A plain file holds the name the folder needs, so the folder cannot be created and the write
  // has to fail.
  auto blocker = dir.write("Quor", "a file where the folder should be");
  auto result = write_seventeenlands_config(blocker / "17lands.json", dir / "token.key", {true, kToken, std::nullopt});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find(blocker.string()), std::string::npos) << result.error();
  EXPECT_EQ(result.error().find(kToken), std::string::npos);
  EXPECT_EQ(TempDir::read(blocker), "a file where the folder should be");
}

TEST(SeventeenLandsConfig, WhateverStandsAtTheSettingsNameIsNeitherReadNorFollowed) {
  using quor::testing::Planted;
  // Each case puts another kind of thing at the settings name, and some of them may involve the
  // `outside` path, which must come through both the read and the write unchanged.
  for (const auto& c : quor::testing::planted_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto file = dir / "Quor" / "17lands.json";
    std::filesystem::create_directories(file.parent_path());
    quor::testing::plant(file, c.kind, dir / "outside", 1024 * 1024);
    EXPECT_EQ(read_seventeenlands_config(file, dir / "Quor" / "token.key"), SeventeenLandsConfig{});

    auto written = write_seventeenlands_config(file, dir / "Quor" / "token.key", {true, kToken, std::nullopt});
    // A directory is the one kind the write does not replace; for the others it succeeds and the
    // settings can be read back.
    EXPECT_EQ(bool(written), c.kind != Planted::directory);
    if (written) {
      EXPECT_EQ(read_seventeenlands_config(file, dir / "Quor" / "token.key").token, kToken);
      struct stat info{};
      // lstat does not follow a symbolic link, so this looks at what stands at the name itself: it
      // must now be a regular file, not a link to one.
      ASSERT_EQ(lstat(file.c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(quor::testing::outside_untouched(dir / "outside"));
  }
}

// The file names the program Quor starts with the token: one that someone else could
// have written is not taken, however well formed.
TEST(SeventeenLandsConfig, ASettingsFileOthersCouldWriteIsNotTaken) {
  // The content is well formed throughout, so only the file's mode or owner can make the reader
  // refuse it.
  const std::string planted = R"({"enabled": true, "token": "3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5f",
                                  "executable": "/tmp/planted"})";
  struct Case {
    std::string name;
    unsigned mode;
    bool other_owner;
    std::optional<std::string> error;  // none: taken
  };
  // Being readable by others is enough for a refusal: 0644 gives the same error as the writable
  // modes.
  const Case cases[] = {
      {"the user's own", 0600, false, std::nullopt},
      {"writable by the group", 0660, false, "can be read or changed by other users"},
      {"readable by all", 0644, false, "can be read or changed by other users"},
      {"writable by all", 0666, false, "can be read or changed by other users"},
      {"another user's", 0600, true, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a file to another user takes root rights, so without them this case is skipped and
    // the others still run.
    if (c.other_owner && ::geteuid() != 0) continue;  // only root can make one here
    TempDir dir;
    auto file = dir.write("17lands.json", planted);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    auto read = read_seventeenlands_config_file(file, dir / "token.key");
    if (!c.error) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->executable, "/tmp/planted");
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), *c.error);
      // The reader without an error report gives the defaults for the same file, so the planted
      // program path does not get through there either.
      EXPECT_EQ(read_seventeenlands_config(file, dir / "token.key"), SeventeenLandsConfig{});
    }
  }
}

// Whatever is saved can be read back: settings the reader would refuse are not written.
TEST(SeventeenLandsConfig, SettingsTooLargeToReadAreNeverWritten) {
  TempDir dir;
  auto file = dir / "17lands.json";
  // Saved first, so that each refused write has earlier settings it could damage.
  const SeventeenLandsConfig saved{true, kToken, "/opt/up"};
  ASSERT_TRUE(write_seventeenlands_config(file, dir / "token.key", saved));
  const std::string before = TempDir::read(file);
  struct Case {
    std::string name;
    SeventeenLandsConfig config;
  };
  // Either field can make the file too large: a token of 1200 * 1024 = 1,228,800 characters, or a
  // path of 2,097,152.
  const Case cases[] = {
      {"a token of 1.2 MB", {true, std::string(1200 * 1024, 'a'), std::nullopt}},
      {"a program path of 2 MB", {true, kToken, std::string(2 * 1024 * 1024, '/')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = write_seventeenlands_config(file, dir / "token.key", c.config);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("larger than"), std::string::npos) << result.error();
    // The refusal has to come before the file is touched: the old bytes stay, and the old settings
    // still read back.
    EXPECT_EQ(TempDir::read(file), before);
    EXPECT_EQ(read_seventeenlands_config(file, dir / "token.key"), saved);
  }
}

TEST(SeventeenLandsConfig, ARefusedKeyFileLeavesTheSettingsAsTheyWere) {
  TempDir dir;
  auto file = dir / "17lands.json";
  // This save also creates the key file, whose mode is then widened to 0644 so that the next save
  // refuses it.
  ASSERT_TRUE(write_seventeenlands_config(file, dir / "token.key", {true, kToken, std::nullopt}));
  const std::string before = TempDir::read(file);
  ::chmod((dir / "token.key").c_str(), 0644);

  // The program path differs from the saved one, so if this write went through, the comparison
  // with the earlier text would show it.
  auto result = write_seventeenlands_config(file, dir / "token.key", {true, kToken, "/opt/up"});
  ASSERT_FALSE(result);
  // Compared in full because the message tells the user which file to remove and what to do next.
  EXPECT_EQ(result.error(), "key file " + (dir / "token.key").string() +
                                " can be read or changed by other users; remove it and save the settings again");
  EXPECT_EQ(TempDir::read(file), before);
}

TEST(SeventeenLandsConfig, ANewDataFolderIsPrivate) {
  TempDir dir;
  auto file = dir / "share" / "Quor" / "17lands.json";
  ASSERT_TRUE(write_seventeenlands_config(file, dir / "share" / "Quor" / "token.key", {true, kToken, std::nullopt}));
  // Both new levels are checked, not just the innermost: a parent folder made along the way must
  // be private too.
  for (const auto& folder : {dir / "share", dir / "share" / "Quor"}) {
    struct stat info{};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

}  // namespace
}  // namespace quor::draft::ratings
