#include "util/hashing.h"

#include <gtest/gtest.h>

#include <thread>

namespace quor::util {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Hashing, Sha256KnownDigests) {
  struct Case {
    std::string_view data;
    const char* hex;
  };
  const std::string million_a(1'000'000, 'a');
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million_a, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.data), c.hex);
    EXPECT_EQ(sha256(bytes_of(c.data)), sha256(c.data));  // bytes and text agree
  }
  // Every byte counts, a zero byte and the lack of a trailing line break included.
  EXPECT_NE(sha256_hex(std::string_view("a\0b", 3)), sha256_hex("a"));
  EXPECT_NE(sha256_hex("{}\n"), sha256_hex("{}"));
}

TEST(Hashing, Sha256IsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> digests(8);
  for (size_t i = 0; i < digests.size(); ++i) {
    threads.emplace_back([&, i] { digests[i] = sha256_hex("abc"); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& digest : digests) EXPECT_EQ(digest, sha256_hex("abc"));
}

TEST(Hashing, LowerHexOfAGivenLength) {
  struct Case {
    std::string_view text;
    std::size_t length;
    bool lower_hex;
  };
  const std::string digest = sha256_hex("abc");
  const Case cases[] = {
      {digest, 64, true},
      {digest, 63, false},
      {std::string_view(digest).substr(0, 63), 64, false},
      {"0123456789abcdef", 16, true},
      {"0123456789ABCDEF", 16, false},  // capitals are refused
      {"abcdeg", 6, false},
      {" abcde", 6, false},
      {"", 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_lower_hex(c.text, c.length), c.lower_hex) << c.text << " " << c.length;
}

TEST(Hashing, HexEncodesLowerCaseAndDecodesStrictly) {
  EXPECT_EQ(hex_encode(std::vector<std::uint8_t>{0x00, 0x0f, 0xa5, 0xff}), "000fa5ff");
  EXPECT_EQ(hex_encode(std::string_view("\x01\xAB", 2)), "01ab");
  EXPECT_EQ(hex_encode(std::string_view()), "");

  struct Case {
    std::string_view text;
    HexLetters letters;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  using B = std::vector<std::uint8_t>;
  const Case cases[] = {
      {"", HexLetters::any_case, B{}},
      {"000fa5ff", HexLetters::lower_only, B{0x00, 0x0f, 0xa5, 0xff}},
      {"A5Ff", HexLetters::any_case, B{0xa5, 0xff}},
      {"A5", HexLetters::lower_only, std::nullopt},
      {"abc", HexLetters::any_case, std::nullopt},  // odd length
      {"0g", HexLetters::any_case, std::nullopt},
      {" 00", HexLetters::any_case, std::nullopt},
      {"00\n", HexLetters::any_case, std::nullopt},
      {"0x00", HexLetters::any_case, std::nullopt},
      {"-1", HexLetters::any_case, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_decode(c.text, c.letters), c.bytes) << c.text;
}

TEST(Hashing, Base64RoundTripAndStrictDecoding) {
  struct Vector {
    std::string_view plain;
    std::string_view encoded;
  };
  const Vector vectors[] = {{"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
                            {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string_view("\xff\xfe\0", 3), "//4A"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(base64_encode(v.plain), v.encoded);
    EXPECT_EQ(base64_decode(v.encoded), bytes_of(v.plain)) << v.encoded;
  }
  for (std::string_view bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zh==", "Zm9v====", "@@@@", "Zm-_"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace quor::util
