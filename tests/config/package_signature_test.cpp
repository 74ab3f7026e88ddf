/*
 * Runs signatures through verify_package and trusted_comment_names_version, first with files from
 * the test signer and then with the minisign program. One table varies a good package or signature
 * file row by row and matches part of the error text. A verified file yields its trusted comment,
 * and the second function looks for the offered version in that comment, so the two checks belong
 * together. The fixture at the end exchanges signatures with the tool in both directions, so that
 * signer and verifier cannot merely agree with each other.
 */
#include "config/package_signature.h"

#include <gtest/gtest.h>

#include "support/minisign_signer.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "util/hashing.h"

namespace quor::config {
namespace {

using testing::MinisignKeyPair;
using testing::MinisignSignOptions;

UpdateKey key_of(const MinisignKeyPair& pair) { return parse_update_key(pair.public_key_text()).value(); }

// Replaces line `index` (from 0) of a signature file.
std::string with_line(std::string file, size_t index, const std::string& line) {
  // Skips `index` newlines and replaces up to the next one, which stays in place, so the line
  // count is unchanged. The file must have that many newlines: a failed find gives npos, and npos
  // + 1 wraps to 0.
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  size_t end = file.find('\n', start);
  return file.replace(start, end - start, line);
}

std::string signature_line(const std::string& file) {
  // The signature is the second line, after the untrusted comment.
  size_t start = file.find('\n') + 1;
  return file.substr(start, file.find('\n', start) - start);
}

TEST(PackageSignature, VerifiesBothAlgorithmsAndRefusesEveryChange) {
  const MinisignKeyPair pair = testing::make_minisign_key_pair();
  const MinisignKeyPair stranger = testing::make_minisign_key_pair();
  // The literal is split because E is a hex digit: "\x7FELF" would read \x7FE as one escape.
  const std::string bytes = "\x7F" "ELF the new program";
  const std::string prehashed = testing::minisign_signature_file(bytes, pair);
  const std::string legacy = testing::minisign_signature_file(bytes, pair, {.prehashed = false});

  // The stranger's signature, relabelled with our key id: only the key can tell.
  std::string forged = testing::minisign_signature_file(bytes, stranger);
  // Decoded, the line holds two algorithm bytes and then the key id, hence the copy to offset 2.
  // The signature bytes after the id stay the stranger's.
  auto forged_line = util::base64_decode(signature_line(forged)).value();
  std::copy(pair.key_id.begin(), pair.key_id.end(), forged_line.begin() + 2);
  forged = with_line(forged, 1, util::base64_encode(forged_line));

  // "ED" relabelled "Ed": the signature covers the digest, not the bytes.
  auto relabelled = util::base64_decode(signature_line(prehashed)).value();
  relabelled[1] = 'd';

  struct Case {
    const char* name;
    std::string bytes;
    std::string file;
    const char* error;  // nullptr: verifies
  };
  // The unknown algorithm row has 2 + 72 = 74 bytes, the length of a real signature line, so only
  // the algorithm name is wrong. The three-line row searches back from before the final newline,
  // which cuts off the whole last line.
  const Case cases[] = {
      {"prehashed", bytes, prehashed, nullptr},
      {"legacy", bytes, legacy, nullptr},
      {"CRLF line ends", bytes, [&] {
         // Only the line ends change here, so the file must still verify.
         std::string crlf;
         for (char c : prehashed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(), nullptr},
      {"changed bytes", bytes + "!", prehashed, "does not verify"},
      {"changed bytes, legacy", "x" + bytes.substr(1), legacy, "does not verify"},
      {"another key", bytes, testing::minisign_signature_file(bytes, stranger), "another key"},
      {"another key under our key id", bytes, forged, "does not verify"},
      {"algorithm relabelled", bytes, with_line(prehashed, 1, util::base64_encode(relabelled)), "does not verify"},
      {"changed trusted comment", bytes, with_line(prehashed, 2, "trusted comment: version:9.9.9"), "trusted comment"},
      {"unknown algorithm", bytes, with_line(prehashed, 1, util::base64_encode("Xx" + std::string(72, 'a'))), "algorithm"},
      {"three lines", bytes, prehashed.substr(0, prehashed.rfind('\n', prehashed.size() - 2) + 1), "four lines"},
      {"no untrusted comment", bytes, with_line(prehashed, 0, "comment: x"), "untrusted comment"},
      {"signature line not base64", bytes, with_line(prehashed, 1, "!!!!"), "malformed"},
      {"empty", bytes, "", "four lines"},
  };
  for (const auto& c : cases) {
    auto verified = verify_package(c.bytes, c.file, key_of(pair));
    if (!c.error) {
      ASSERT_TRUE(verified) << c.name << ": " << verified.error();
      // The result is the trusted comment without its "trusted comment: " label.
      EXPECT_EQ(*verified, "version:0.4.3") << c.name;
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_NE(verified.error().find(c.error), std::string::npos) << c.name << ": " << verified.error();
    }
  }
}

TEST(PackageSignature, TheTrustedCommentMustNameTheOfferedVersion) {
  struct Case {
    const char* comment;
    bool names_0_4_3;
  };
  // The version must match as a whole word: 0.4.30 and 0.4.3-rc.1 both begin with 0.4.3 and are
  // refused. Two version entries are refused even when one of them matches.
  const Case cases[] = {
      {"version:0.4.3", true},
      {"timestamp:1765000000 version:0.4.3 file:quor", true},
      {"version:0.4.2", false},
      {"version:0.4.3-rc.1", false},
      {"version:0.4.30", false},
      {"timestamp:1765000000 file:quor hashed", false},
      {"version:0.4.3 version:0.4.1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(trusted_comment_names_version(c.comment, "0.4.3"), c.names_0_4_3) << c.comment;
}

// The release tool's own signatures verify here, and ours verify with the tool.
class SigningToolCrossCheck : public ::testing::Test {
 protected:
  testing::ProgramRun tool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "minisign");
    return testing::run_program(arguments);
  }
  testing::TempDir folder;
};

TEST_F(SigningToolCrossCheck, ToolSignaturesVerifyHere) {
  // -W makes a key without a password, so the tool does not stop to ask for one.
  auto made = tool({"-G", "-W", "-p", (folder / "tool.pub").string(), "-s", (folder / "tool.key").string()});
  ASSERT_EQ(made.exit_code, 0) << made.output << "\n(scripts/setup.sh installs the signing tool)";
  const std::string public_file = testing::TempDir::read(folder / "tool.pub");
  // An update key is the whole public key file in base64, comment line included. The padding is
  // stripped to show that the parser takes the key without it.
  std::string key_text = util::base64_encode(public_file);
  while (key_text.back() == '=') key_text.pop_back();
  auto key = parse_update_key(key_text);
  ASSERT_TRUE(key) << key.error();
  const std::string bytes = "\x7F" "ELF a release built for the cross-check";
  const auto package = folder.write("quor", bytes);

  for (bool legacy : {false, true}) {
    // The tool writes its signature beside the package as quor.minisig, so the second round
    // replaces the first round's file.
    std::vector<std::string> sign = {"-S", "-s", (folder / "tool.key").string(), "-m", package.string(), "-t",
                                     "timestamp:1765000000 version:0.4.3"};
    if (legacy) sign.push_back("-l");
    auto signed_run = tool(sign);
    ASSERT_EQ(signed_run.exit_code, 0) << signed_run.output;
    const std::string file = testing::TempDir::read(folder / "quor.minisig");
    // The first two base64 characters show the algorithm: "Ed" (0x45 0x64) encodes to RW and "ED"
    // (0x45 0x44) to RU.
    EXPECT_EQ(signature_line(file).substr(0, 2), legacy ? "RW" : "RU") << "legacy and prehashed forms differ";
    auto trusted = verify_package(bytes, file, *key);
    ASSERT_TRUE(trusted) << (legacy ? "legacy: " : "prehashed: ") << trusted.error();
    EXPECT_TRUE(trusted_comment_names_version(*trusted, "0.4.3"));
    EXPECT_FALSE(verify_package(bytes + " ", file, *key));
  }
}

TEST_F(SigningToolCrossCheck, OurSignaturesVerifyWithTheTool) {
  const MinisignKeyPair pair = testing::make_minisign_key_pair();
  const auto public_key = folder.write("ours.pub", pair.public_key_file());
  const std::string bytes = "\x7F" "ELF signed by the test signer";
  const auto package = folder.write("quor", bytes);
  for (bool prehashed : {true, false}) {
    // The tool is given no signature path, so the file must be named after the package with
    // .minisig added.
    folder.write("quor.minisig", testing::minisign_signature_file(bytes, pair, {.prehashed = prehashed}));
    auto checked = tool({"-V", "-p", public_key.string(), "-m", package.string()});
    EXPECT_EQ(checked.exit_code, 0) << (prehashed ? "prehashed: " : "legacy: ") << checked.output;
    EXPECT_NE(checked.output.find("version:0.4.3"), std::string::npos) << checked.output;
  }
  // The signature left by the last round now covers other bytes, so the tool has to refuse it.
  folder.write("quor", bytes + "tampered");
  EXPECT_NE(tool({"-V", "-p", public_key.string(), "-m", package.string()}).exit_code, 0);
}

}  // namespace
}  // namespace quor::config
