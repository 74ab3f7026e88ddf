#include "draft/ratings/token_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quor::draft::ratings {
namespace {

using testing::TempDir;

constexpr const char* kSecret = "3f2b8c1e-9d4a-4c5b-8e7f-0a1b2c3d4e5f";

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
  const std::filesystem::path cases[] = {damaged, not_a_folder / "token.key"};
  for (const auto& key : cases) {
    auto result = protect_token(key, kSecret);
    ASSERT_FALSE(result) << key;
    EXPECT_NE(result.error().find(key.string()), std::string::npos) << result.error();
    EXPECT_EQ(result.error().find(kSecret), std::string::npos);
  }
  EXPECT_EQ(TempDir::read(damaged), "short") << "a damaged key is left for the user to remove";
}

}  // namespace
}  // namespace quor::draft::ratings
