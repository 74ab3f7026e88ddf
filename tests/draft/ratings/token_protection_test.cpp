/*
 * Checks that a token is sealed into text under a key kept in a file, and that only this key
 * recovers it. Sealing creates the key file on first use and reuses it afterwards; unsealing reads
 * it but does not create it. The two fail differently: sealing returns an error that names the key
 * file and leaves out the token, while unsealing returns an empty optional without a reason.
 * Several tests plant unsuitable key files and check that they are refused and left in place.
 */
#include "draft/ratings/token_protection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace quor::draft::ratings {
namespace {

using testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr const char* kSecret = "3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5f";

// The mask keeps the permission bits and drops the file type. If `stat` fails, the expectation
// records it and the zeroed struct gives mode 0.
unsigned file_mode(const std::filesystem::path& file) {
  struct stat info{};
  EXPECT_EQ(stat(file.c_str(), &info), 0);
  return info.st_mode & 0777;
}

TEST(TokenProtection, SealsUnderOnePrivateKeyCreatedOnce) {
  TempDir dir;
  auto key = dir / "token.key";
  auto first = protect_token(key, kSecret);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->find(kSecret), std::string::npos);
  EXPECT_EQ(file_mode(key), 0600u);
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
  std::string key_bytes = TempDir::read(key);

  auto second = protect_token(key, kSecret);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second) << "each sealing takes a fresh nonce";
  EXPECT_EQ(TempDir::read(key), key_bytes) << "the key is never replaced";
  // Text sealed earlier must still open after a later sealing, which holds only while the key
  // stays the same.
  EXPECT_EQ(unprotect_token(key, *first), kSecret);
  EXPECT_EQ(unprotect_token(key, *second), kSecret);
  // The directory holds nothing but the key: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(TokenProtection, TextNotSealedUnderTheKeyIsNotRecovered) {
  TempDir dir;
  auto key = dir / "token.key";
  auto sealed = protect_token(key, kSecret);
  ASSERT_TRUE(sealed);
  auto foreign = protect_token(dir / "other.key", kSecret);
  ASSERT_TRUE(foreign);
  std::string tampered = *sealed;
  // Swaps one base64 character for another valid one, so the text still decodes and has to be
  // rejected for its content.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';

  const std::string cases[] = {
      kSecret,           // plain token: a hyphen is not base64
      "",                // nothing
      "AAAA",            // base64, too short to be sealed
      *sealed + " ",     // trailing characters
      sealed->substr(0, sealed->size() - 1),  // padding cut off
      tampered,          // changed after sealing
      *foreign,          // sealed under another key
  };
  for (const std::string& stored : cases) {
    EXPECT_EQ(unprotect_token(key, stored), std::nullopt) << stored;
  }
}

// A key made while reading could not open text sealed under the lost one, so a failed read must
// leave the folder as it was.
TEST(TokenProtection, MissingKeyRecoversNothingAndIsNotCreatedByReading) {
  TempDir dir;
  auto sealed = protect_token(dir / "token.key", kSecret);
  ASSERT_TRUE(sealed);
  std::filesystem::remove(dir / "token.key");
  EXPECT_EQ(unprotect_token(dir / "token.key", *sealed), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir / "token.key"));
}

TEST(TokenProtection, DamagedOrUnreachableKeyFailsWithoutTheSecret) {
  TempDir dir;
  auto damaged = dir.write("token.key", "short");
  auto not_a_folder = dir.write("file", "");
  // The first key has 5 bytes instead of 32; the second path runs through a regular file, so no
  // key can be created there.
  const std::filesystem::path cases[] = {damaged, not_a_folder / "token.key"};
  for (const auto& key : cases) {
    auto result = protect_token(key, kSecret);
    ASSERT_FALSE(result) << key;
    EXPECT_NE(result.error().find(key.string()), std::string::npos) << result.error();
    EXPECT_EQ(result.error().find(kSecret), std::string::npos);
  }
  EXPECT_EQ(TempDir::read(damaged), "short") << "a damaged key is left for the user to remove";
}

// `make` puts an entry at `key` and may use `outside` as a link's target; `refusal` is the part of
// the error between the path and the advice.
struct KeyFileCase {
  std::string name;
  std::function<void(const fs::path& key, const fs::path& outside)> make;
  std::string refusal;
};

TEST(TokenProtection, RefusesAKeyFileThatIsNotTheUsersOwnPrivateFile) {
  using quor::testing::Planted;
  auto planted = [](Planted kind) {
    return [kind](const fs::path& key, const fs::path& outside) { quor::testing::plant(key, kind, outside, 32); };
  };
  // The content has the right length, so the mode is the one thing wrong. `chmod` sets it exactly,
  // because the mode of a newly created file depends on the umask.
  auto key_with_mode = [](unsigned mode) {
    return [mode](const fs::path& key, const fs::path&) {
      std::ofstream(key, std::ios::binary) << std::string(32, 'k');
      ::chmod(key.c_str(), mode);
    };
  };
  std::vector<KeyFileCase> cases = {
      {"link to a file outside", planted(Planted::link_to_outside), "is a symbolic link"},
      {"dangling link", planted(Planted::dangling_link), "is a symbolic link"},
      {"link to /dev/zero", planted(Planted::link_to_dev_zero), "is a symbolic link"},
      {"named pipe", planted(Planted::fifo), "is not a regular file"},
      {"directory", planted(Planted::directory), "is not a regular file"},
      {"readable by others", key_with_mode(0644), "can be read or changed by other users"},
      {"writable by the group", key_with_mode(0620), "can be read or changed by other users"},
      {"over-size", [](const fs::path& key, const fs::path& outside) {
         // Mode 0600 makes the file private, so the refusal comes from its size and not from its
         // permissions.
         quor::testing::plant(key, Planted::oversize, outside, 32);
         ::chmod(key.c_str(), 0600);
       }, "is damaged"},
  };
  // Giving a file to another user normally needs root, so other users run without this case.
  if (::geteuid() == 0) {
    cases.push_back({"owned by another user", [key_with_mode](const fs::path& key, const fs::path& outside) {
                       key_with_mode(0600)(key, outside);
                       ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
                     }, "belongs to another user"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto key = dir / "data" / "token.key";
    fs::create_directories(key.parent_path());
    c.make(key, dir / "outside");
    // Looks at the entry itself and does not follow links, so a dangling link is seen as a link
    // and not as missing.
    const auto before = fs::symlink_status(key).type();

    auto sealed = protect_token(key, kSecret);
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error(), "key file " + key.string() + " " + c.refusal + "; remove it and save the settings again");
    EXPECT_THAT(sealed.error(), Not(HasSubstr(kSecret)));
    EXPECT_EQ(fs::symlink_status(key).type(), before) << "the entry is left for the user";
    // Also shows that a refused sealing leaves no temporary file beside the key.
    EXPECT_EQ(quor::testing::names_in(key.parent_path()), std::vector<std::string>{"token.key"});
    if (fs::exists(dir / "outside")) { EXPECT_TRUE(quor::testing::outside_untouched(dir / "outside")); }
  }
}

// The link leads to the very key that sealed the text, so its bytes would work; the refusal rests
// on the entry being a link.
TEST(TokenProtection, ALinkToTheRightKeyIsRefusedToo) {
  TempDir dir;
  auto key = dir / "token.key";
  auto sealed = protect_token(key, kSecret);
  ASSERT_TRUE(sealed);
  fs::rename(key, dir / "elsewhere.key");
  fs::create_symlink(dir / "elsewhere.key", key);
  EXPECT_EQ(unprotect_token(key, *sealed), std::nullopt);
  EXPECT_FALSE(protect_token(key, kSecret));
}

}  // namespace
}  // namespace quor::draft::ratings
