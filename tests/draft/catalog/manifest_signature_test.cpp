/*
 * Checks the verification of a signed manifest and, below it, the test for whether a key encodes a
 * curve point. Most cases spoil one input and match the error, which fixes the order of the
 * checks: manifest size, form of the key, form of the signature, the signature itself, and last
 * the reading of the JSON. That order keeps unsigned text away from the reader, so a change that
 * moves a check will show up as a different message.
 */
#include "draft/catalog/manifest_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draft/catalog/catalog_fixtures.h"
#include "draft/catalog/ed25519.h"
#include "util/hashing.h"

namespace quor::draft::catalog {
namespace {

using testing::Json;
using testing::sample_manifest;
using testing::sample_set;
using testing::TestSigner;
using testing::text_of;

// Gives generation 3 with HOB before FRA. The signature covers the exact bytes, so a test signs
// and verifies the same string.
std::string valid_manifest_text() {
  return text_of(sample_manifest(Json::array({sample_set("HOB"), sample_set("FRA")})));
}

TEST(ManifestSignature, SignedManifestIsReturnedWithItsSetsInOrder) {
  TestSigner signer;
  std::string text = valid_manifest_text();
  auto manifest = verify_manifest_signature(text, signer.sign(text), signer.public_key());
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->generation, 3u);
  ASSERT_EQ(manifest->sets.size(), 2u);
  EXPECT_EQ(manifest->sets[0].code, "HOB");
  EXPECT_EQ(manifest->sets[1].code, "FRA");
}

TEST(ManifestSignature, KeyAndSignatureFormsAreCheckedFirstKeyBeforeSignature) {
  TestSigner signer;
  const std::string text = valid_manifest_text();
  const std::string key = signer.public_key();
  const std::string signature = signer.sign(text);
  std::string upper_key = key;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper_key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string bad_signature_char = signature;
  // Replacing a character keeps the length at 128, so only the check for hex digits can refuse it.
  bad_signature_char[5] = 'g';
  struct Case {
    std::string name;
    std::string key;
    std::string signature;
    std::string error;  // empty: verifies
  };
  // After trimming, the key must be 64 and the signature 128 lower-case hex digits; substr(2)
  // leaves 62 and substr(1) leaves 127. The last row has both wrong and expects the key's error,
  // as the key is looked at first.
  const std::vector<Case> cases = {
      {"key with CR LF", key + "\r\n", signature, ""},
      {"spaces around both", "  " + key + " ", "\t" + signature + "\n", ""},
      {"capital key", upper_key, signature, "invalid public key hex"},
      {"key of 62", key.substr(2), signature, "invalid public key hex"},
      {"signature of 127", key, signature.substr(1), "invalid signature hex"},
      {"signature of 129", key, signature + "0", "invalid signature hex"},
      {"signature with g", key, bad_signature_char, "invalid signature hex"},
      {"both malformed", upper_key, signature.substr(1), "invalid public key hex"},
  };
  for (const auto& c : cases) {
    auto manifest = verify_manifest_signature(text, c.signature, c.key);
    if (c.error.empty()) {
      EXPECT_TRUE(manifest) << c.name << ": " << manifest.error();
    } else {
      ASSERT_FALSE(manifest) << c.name;
      EXPECT_EQ(manifest.error(), c.error) << c.name;
    }
  }
}

TEST(ManifestSignature, SizeLimitComesBeforeEverythingElse) {
  // White space after the object keeps the JSON valid while reaching the exact sizes.
  std::string text = valid_manifest_text();
  std::string at_limit = text + std::string(kMaxManifestBytes - text.size(), ' ');
  ASSERT_EQ(at_limit.size(), kMaxManifestBytes);
  // Getting the key error shows that a text of exactly the limit has passed the size check.
  EXPECT_EQ(verify_manifest_signature(at_limit, "", "bad").error(), "invalid public key hex");
  TestSigner signer;
  // The padding is part of the signed text, so the signature is made over the padded string.
  auto signed_at_limit = verify_manifest_signature(at_limit, signer.sign(at_limit), signer.public_key());
  EXPECT_TRUE(signed_at_limit) << signed_at_limit.error();

  std::string over = at_limit + " ";
  // Key and signature are malformed too, yet the size is what gets reported; the next check shows
  // that even a valid signature does not lift the limit.
  EXPECT_EQ(verify_manifest_signature(over, "bad", "bad").error(), "manifest exceeds 256 KiB");
  EXPECT_EQ(verify_manifest_signature(over, signer.sign(over), signer.public_key()).error(),
            "manifest exceeds 256 KiB");
}

TEST(ManifestSignature, AnythingButTheSignedBytesUnderTheRightKeyFails) {
  TestSigner signer;
  TestSigner other;
  const std::string text = valid_manifest_text();
  const std::string signature = signer.sign(text);

  std::string flipped = signature;
  // The digit is chosen by its old value so that the result always differs from the real
  // signature.
  flipped[10] = flipped[10] == '0' ? '1' : '0';
  // S + L, the group order added to the scalar half: the same value, not canonical.
  auto bytes = util::hex_decode(signature).value();
  static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  unsigned carry = 0;
  // Adds from the lowest byte up over bytes 32 to 63, the scalar half of the signature. A sum of
  // 300, for example, stores 44 and carries 1. No carry is left at the end, because S is below L
  // and twice L still fits in 32 bytes.
  for (int i = 0; i < 32; ++i) {
    unsigned sum = bytes[32 + i] + kOrder[i] + carry;
    bytes[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  const std::string non_canonical_s = util::hex_encode(std::span<const std::uint8_t>(bytes));
  // R of small order (the neutral element) with S = 0.
  const std::string small_order_r = "01" + std::string(62, '0') + std::string(64, '0');
  // This encoding is a real curve point, so the key passes decoding and has to be refused by the
  // signature check, with that check's message.
  const std::string identity_key = "01" + std::string(62, '0');

  struct Case {
    std::string name;
    std::string text;
    std::string signature;
    std::string key;
  };
  // All rows are well formed and so get as far as the signature check. Turning HOB into JOB keeps
  // the JSON valid and the length equal, which leaves only the signature to notice the change.
  const std::vector<Case> cases = {
      {"trailing line break", text + "\n", signature, signer.public_key()},
      {"one byte changed", std::string(text).replace(text.find("HOB"), 1, "J"), signature, signer.public_key()},
      {"another key's signature", text, other.sign(text), signer.public_key()},
      {"one bit changed", text, flipped, signer.public_key()},
      {"S not canonical", text, non_canonical_s, signer.public_key()},
      {"R of small order", text, small_order_r, signer.public_key()},
      {"key of small order", text, signature, identity_key},
  };
  for (const auto& c : cases) {
    auto manifest = verify_manifest_signature(c.text, c.signature, c.key);
    ASSERT_FALSE(manifest) << c.name;
    EXPECT_EQ(manifest.error(), "manifest signature verification failed") << c.name;
  }
}

TEST(ManifestSignature, KeyThatIsNoCurvePointIsNamedAsSuch) {
  TestSigner signer;
  const std::string text = valid_manifest_text();
  // y = 2 has no x on the curve.
  auto manifest = verify_manifest_signature(text, signer.sign(text), "02" + std::string(62, '0'));
  ASSERT_FALSE(manifest);
  // The key has the right length and digits, so it passes the form check and fails only when
  // decoded as a point. That is why the message differs from the one for bad hex.
  EXPECT_EQ(manifest.error(), "invalid public key: signature error");
}

TEST(ManifestSignature, ManifestIsReadAndCheckedOnlyAfterTheSignature) {
  TestSigner signer;
  struct Case {
    std::string name;
    std::string text;
    std::string error_start;
  };
  Json extra = sample_manifest(Json::array({sample_set("HOB")}));
  extra["notes"] = "x";
  Json generation_zero = sample_manifest(Json::array({sample_set("HOB")}), 0);
  const std::vector<Case> cases = {
      {"missing sets", R"({"schema_version":1,"generation":3,"published_at":"2026-10-13T19:52:41Z"})",
       "invalid manifest: missing field `sets`"},
      {"extra key", text_of(extra), "invalid manifest: unknown field `notes`"},
      {"repeated key", R"({"generation":3,"generation":3})", "invalid manifest: duplicate field `generation`"},
      {"not JSON", "{", "invalid manifest: "},
      {"generation 0", text_of(generation_zero), "invalid manifest schema or generation"},
  };
  for (const auto& c : cases) {
    // Each text is signed just as it is, so the signature holds and the error comes from reading
    // or checking the manifest.
    auto manifest = verify_manifest_signature(c.text, signer.sign(c.text), signer.public_key());
    ASSERT_FALSE(manifest) << c.name;
    // Only the start is compared because the row with broken JSON leaves the parser's own wording
    // open.
    EXPECT_TRUE(manifest.error().starts_with(c.error_start)) << c.name << ": " << manifest.error();
  }
  // Unsigned, the same texts never reach the reader.
  EXPECT_EQ(verify_manifest_signature("{", signer.sign("}"), signer.public_key()).error(),
            "manifest signature verification failed");
}

TEST(Ed25519PointTest, DecodesExactlyTheEncodingsOfCurvePoints) {
  // The hex is the 32-byte encoding with the lowest byte first, and the top bit of the last byte
  // is the sign of x. So 02 followed by zeros is y = 2, and 09 with a final 80 is y = 9 with the
  // sign set.
  struct Case {
    std::string hex;
    bool point;
  };
  // Worked out independently: x^2 = (y^2 - 1) / (d y^2 + 1) has a solution for these y.
  const std::vector<Case> cases = {
      {"0100000000000000000000000000000000000000000000000000000000000000", true},   // neutral element
      {"0000000000000000000000000000000000000000000000000000000000000000", true},   // order 4
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},   // y = -1, order 2
      {"0200000000000000000000000000000000000000000000000000000000000000", false},
      {"0300000000000000000000000000000000000000000000000000000000000000", true},
      {"0700000000000000000000000000000000000000000000000000000000000000", false},
      {"0b00000000000000000000000000000000000000000000000000000000000080", false},  // sign bit set
      {"0900000000000000000000000000000000000000000000000000000000000080", true},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},   // y = p + 1, read as 1
  };
  for (const auto& c : cases) {
    auto bytes = util::hex_decode(c.hex).value();
    detail::Ed25519PublicKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    EXPECT_EQ(detail::is_curve_point_encoding(key), c.point) << c.hex;
  }
  // Real public keys are curve points, so each must be accepted. About half of all y values belong
  // to no point, so a decoder that refuses too much would hardly get through fifty keys.
  for (int i = 0; i < 50; ++i) {
    auto key = util::hex_decode(TestSigner().public_key()).value();
    detail::Ed25519PublicKey encoding{};
    std::copy(key.begin(), key.end(), encoding.begin());
    EXPECT_TRUE(detail::is_curve_point_encoding(encoding)) << util::hex_encode(std::span<const std::uint8_t>(key));
  }
}

}  // namespace
}  // namespace quor::draft::catalog
