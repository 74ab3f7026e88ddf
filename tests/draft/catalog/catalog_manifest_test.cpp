/*
 * Pins down how catalog JSON is read and written, which manifests are valid and which entries a
 * client may use. Most tests run a table in which each case takes a fresh copy of a valid HOB
 * sample, makes a small change and compares the outcome or error text. Reading and validating are
 * separate stages: wrong keys and types are refused by the reader, while validation only sees
 * manifests that the reader has accepted. A validation case must therefore keep the JSON well
 * typed, or it fails in read_valid before its rule is reached.
 */
#include "draft/catalog/catalog_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "draft/catalog/catalog_fixtures.h"

namespace quor::draft::catalog {
namespace {

using testing::Json;
using testing::sample_manifest;
using testing::sample_set;
using testing::text_of;

// Uses EXPECT because the ASSERT macros can't be used in a function that returns a value. After a
// failed read the caller gets an empty manifest, and sets.at(0) on it throws, which also fails the
// test.
CatalogManifest read_valid(const Json& manifest) {
  auto read = read_catalog_manifest(text_of(manifest));
  EXPECT_TRUE(read) << read.error();
  return read.value_or(CatalogManifest{});
}

TEST(CatalogSetJson, WrittenEntryReadsBackEqualAndCompact) {
  CatalogSet entry = read_valid(sample_manifest(Json::array({sample_set("HOB")}))).sets.at(0);
  // The name mixes characters that JSON must escape, the quote and the backslash, with a two-byte
  // UTF-8 letter that is expected to come out unescaped.
  entry.name = "Name with \"quotes\", a \\ and \xC3\xA9";
  std::string text = write_catalog_set(entry);
  // The letter's bytes stand in an ordinary literal between two raw ones, because a raw literal
  // would keep \xC3 as four plain characters.
  EXPECT_TRUE(text.starts_with(R"({"code":"HOB","name":"Name with \"quotes\", a \\ and )" "\xC3\xA9" R"(",)"))
      << text;
  // Compact output has no space after a colon. The check holds for the whole text only as long as
  // no value in the sample contains a colon followed by a space.
  EXPECT_EQ(text.find(": "), std::string::npos);
  auto again = read_catalog_set(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, entry);
  // Writing the entry that was read back must give the same bytes, not merely an equal value.
  EXPECT_EQ(write_catalog_set(*again), text);
}

TEST(CatalogSetJson, StrictReaderRefusesWhatTheEntryDoesNotDeclare) {
  struct Case {
    std::string name;
    std::function<void(Json&)> change;
    // Only the start of the message is compared, since the position that follows depends on the
    // length of the text.
    std::string error_start;
  };
  // The number cases sit just outside their types: 4294967296 is 2^32, one more than a u32 can
  // hold, and -1 and 1.5 are no u64. The positional case gives as many array elements as the
  // platform block has fields and must still be refused, so fields are matched by name only.
  std::vector<Case> cases = {
      {"extra key", [](Json& s) { s["notes"] = "x"; }, "unknown field `notes`, expected one of `code`, `name`"},
      {"missing key", [](Json& s) { s.erase("recommended"); }, "missing field `recommended`"},
      {"negative count", [](Json& s) { s["card_count"] = -1; }, "invalid value: integer `-1`, expected u64"},
      {"fractional count", [](Json& s) { s["card_count"] = 1.5; }, "invalid type: floating point `1.5`, expected u64"},
      {"schema beyond u32", [](Json& s) { s["minimum_schema"] = 4294967296ull; },
       "invalid value: integer `4294967296`, expected u32"},
      {"string for a boolean", [](Json& s) { s["recommended"] = "yes"; }, "invalid type: string \"yes\""},
      {"extra key in a reference", [](Json& s) { s["native"]["power"]["url"] = "x"; }, "unknown field `url`"},
      {"positional record", [](Json& s) { s["browser"] = Json::array({1, 2, 3}); },
       "invalid type: sequence, expected struct PlatformRefs"},
  };
  for (const auto& c : cases) {
    Json set = sample_set("HOB");
    c.change(set);
    auto read = read_catalog_set(text_of(set));
    ASSERT_FALSE(read) << c.name;
    EXPECT_TRUE(read.error().starts_with(c.error_start)) << c.name << ": " << read.error();
    EXPECT_NE(read.error().find(" at line 1 column "), std::string::npos) << c.name << ": " << read.error();
  }

  std::string duplicated = text_of(sample_set("HOB"));
  // A JSON object value can't hold the same key twice, so the duplicate is inserted into the text.
  // Index 1 is just after the opening brace, which gives {"code":"FRA","code":"HOB" and so on.
  duplicated.insert(1, R"("code":"FRA",)");
  auto read = read_catalog_set(duplicated);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("duplicate field `code`")) << read.error();

  // Complete except for the sets, so the missing field is the only thing to report.
  auto manifest = read_catalog_manifest(R"({"schema_version":1,"generation":3,"published_at":"x"})");
  ASSERT_FALSE(manifest);
  EXPECT_TRUE(manifest.error().starts_with("missing field `sets`")) << manifest.error();
  auto not_object = read_catalog_manifest("[]");
  ASSERT_FALSE(not_object);
  EXPECT_TRUE(not_object.error().starts_with("invalid type: sequence, expected struct CatalogManifest"))
      << not_object.error();
}

// Unlike the reader cases, these compare the whole error message. The change receives the full
// manifest, so a case can touch top-level fields, add a second set or edit the first one.
struct ValidationCase {
  std::string name;
  std::function<void(Json& manifest)> change;
  std::string error;  // empty: the manifest stays valid
};

// Returns a reference into the manifest, so assignments through it change the case's own copy. The
// manifest must already have a first set.
Json& first_set(Json& manifest) { return manifest["sets"][0]; }

std::vector<ValidationCase> validation_cases() {
  // One byte over the name limit. The cases that use it capture by copy, because their functions
  // are called after this local is gone.
  std::string long_name(129, 'n');
  // Several cases come in pairs around a limit. A name of 126 letters plus a two-byte letter is
  // 128 bytes and passes, while 129 bytes fail; a code of eight characters passes and one of nine
  // fails. With two cards, a native identity count of 3 passes and 1 fails, but a browser count of
  // 3 is refused. An unknown status or capability stays valid here, since whether a client can use
  // the entry is decided by is_usable_by_client.
  return {
      {"valid", [](Json&) {}, ""},
      {"schema 2", [](Json& m) { m["schema_version"] = 2; }, "invalid manifest schema or generation"},
      {"generation 0", [](Json& m) { m["generation"] = 0; }, "invalid manifest schema or generation"},
      {"no sets", [](Json& m) { m["sets"] = Json::array(); }, "invalid manifest schema or generation"},
      {"offset +02:00", [](Json& m) { m["published_at"] = "2026-10-13T19:52:41+02:00"; }, "published_at must be UTC"},
      {"bare date", [](Json& m) { m["published_at"] = "2026-10-13"; }, "invalid published_at RFC3339 timestamp"},
      {"small t and z, fraction", [](Json& m) { m["published_at"] = "2026-10-13t19:52:41.5z"; }, ""},
      {"space and +00:00", [](Json& m) { m["published_at"] = "2026-10-13 19:52:41+00:00"; }, ""},
      {"lower-case code", [](Json& m) { first_set(m)["code"] = "hob"; }, "invalid or duplicate catalog code"},
      {"one-letter code", [](Json& m) { first_set(m)["code"] = "H"; }, "invalid or duplicate catalog code"},
      {"nine-letter code", [](Json& m) { first_set(m)["code"] = "HOBHOBHOB"; }, "invalid or duplicate catalog code"},
      {"hyphen in code", [](Json& m) { first_set(m)["code"] = "HO-B"; }, "invalid or duplicate catalog code"},
      {"eight digits", [](Json& m) { m["sets"][0] = sample_set("12345678"); }, ""},
      {"same code twice", [](Json& m) { m["sets"].push_back(sample_set("HOB")); }, "invalid or duplicate catalog code"},
      {"bad code wins over long name",
       [=](Json& m) {
         // Both fields are wrong on purpose: the expected code error shows that the code is
         // checked before the name.
         first_set(m)["code"] = "h";
         first_set(m)["name"] = long_name;
       },
       "invalid or duplicate catalog code"},
      {"name of 128 bytes", [](Json& m) { first_set(m)["name"] = std::string(126, 'n') + "\xC3\xA9"; }, ""},
      {"name of 129 bytes", [=](Json& m) { first_set(m)["name"] = long_name; }, "invalid catalog name"},
      {"name of spaces", [](Json& m) { first_set(m)["name"] = "   "; }, "invalid catalog name"},
      {"leading space", [](Json& m) { first_set(m)["name"] = " The Hobbit"; }, ""},
      {"tab in name", [](Json& m) { first_set(m)["name"] = "The\tHobbit"; }, "invalid catalog name"},
      {"C1 control in name", [](Json& m) { first_set(m)["name"] = "The\xC2\x85Hobbit"; }, "invalid catalog name"},
      {"February 30", [](Json& m) { first_set(m)["released"] = "2026-02-30"; }, "invalid released date"},
      {"art on another host", [](Json& m) { first_set(m)["art"] = "https://example.com/a.jpg"; },
       "HOB art URL is not a Scryfall URL"},
      {"art with a space", [](Json& m) { first_set(m)["art"] = "https://cards.scryfall.io/a b.jpg"; },
       "HOB art URL is not a Scryfall URL"},
      {"art exactly the prefix", [](Json& m) { first_set(m)["art"] = "https://cards.scryfall.io/"; }, ""},
      {"no formats", [](Json& m) { first_set(m)["formats"] = Json::array(); }, "invalid catalog entry HOB"},
      {"card count 0",
       [](Json& m) {
         first_set(m)["card_count"] = 0;
         // The browser count follows the card count down to 0, so that the zero itself is the only
         // fault. The native count may stay at 2 because it is allowed to be higher.
         first_set(m)["browser"]["identity_count"] = 0;
       },
       "invalid catalog entry HOB"},
      {"Sealed twice", [](Json& m) { first_set(m)["formats"] = {"Sealed", "Sealed"}; }, "HOB contains duplicate format"},
      {"Sealed and sealed", [](Json& m) { first_set(m)["formats"] = {"Sealed", "sealed"}; }, ""},
      {"blank format", [](Json& m) { first_set(m)["formats"] = {"Sealed", " "}; }, "invalid format"},
      {"other status", [](Json& m) { first_set(m)["status"] = "retired"; }, ""},
      {"status of 33 bytes", [](Json& m) { first_set(m)["status"] = std::string(33, 's'); }, "invalid catalog status"},
      {"capital revision",
       [](Json& m) { first_set(m)["source_revision"] = std::string(63, 'a') + "A"; },
       "HOB source_revision must be 64 lowercase hex characters"},
      {"revision of 63", [](Json& m) { first_set(m)["source_revision"] = std::string(63, 'a'); },
       "HOB source_revision must be 64 lowercase hex characters"},
      {"empty methodology", [](Json& m) { first_set(m)["methodology_version"] = ""; }, "invalid methodology_version"},
      {"other capability", [](Json& m) { first_set(m)["required_capabilities"] = {"limited-v2"}; }, ""},
      {"blank capability", [](Json& m) { first_set(m)["required_capabilities"] = {""}; },
       "invalid required capability"},
      {"native one more", [](Json& m) { first_set(m)["native"]["identity_count"] = 3; }, ""},
      {"native one less", [](Json& m) { first_set(m)["native"]["identity_count"] = 1; }, "HOB identity count mismatch"},
      {"browser one more", [](Json& m) { first_set(m)["browser"]["identity_count"] = 3; },
       "HOB identity count mismatch"},
      {"failure in the second entry", [](Json& m) { m["sets"].push_back(sample_set("FRA")); m["sets"][1]["art"] = ""; },
       "FRA art URL is not a Scryfall URL"},
  };
}

TEST(ValidateCatalogManifest, ChecksRunInOrderAndTheFirstFailureWins) {
  for (const auto& c : validation_cases()) {
    Json manifest = sample_manifest(Json::array({sample_set("HOB")}));
    c.change(manifest);
    auto status = validate_catalog_manifest(read_valid(manifest));
    if (c.error.empty()) {
      EXPECT_TRUE(status) << c.name << ": " << status.error();
    } else {
      // ASSERT stops the test here because a successful status has no error to compare on the next
      // line.
      ASSERT_FALSE(status) << c.name;
      EXPECT_EQ(status.error(), c.error) << c.name;
    }
  }
}

TEST(ValidateCatalogManifest, PayloadReferencesMustBeContentAddressed) {
  const std::string release = testing::hex64("release");
  const std::string good = "/catalog/v1/releases/" + release + "/HOB/native-power.json";
  struct Case {
    std::string path;
    std::string sha256;
    std::uint64_t bytes;
    bool valid;
  };
  const std::string digest = testing::hex64("digest");
  // Overwriting the first two characters gives capitals whatever the digest starts with;
  // converting to upper case would change nothing in leading digits. The length stays 64, so only
  // the letter case is wrong.
  std::string upper_release = release;
  upper_release[0] = 'A';
  upper_release[1] = 'B';
  // Sizes from 1 to kMaxPayloadBytes are accepted, both ends included. The path has to match
  // exactly: a doubled or trailing slash, a missing leading slash, another version, or a capital
  // in the release id is enough to refuse it.
  const std::vector<Case> cases = {
      {good, digest, 1, true},
      {good, digest, kMaxPayloadBytes, true},
      {good, digest, 0, false},
      {good, digest, kMaxPayloadBytes + 1, false},
      {good, std::string(64, 'A'), 1, false},
      {good, digest.substr(1), 1, false},
      {"/catalog/v1/releases/" + upper_release + "/HOB/native-power.json", digest, 1, false},
      {"/catalog/v1/releases//" + release + "/HOB/native-power.json", digest, 1, false},
      {good + "/", digest, 1, false},
      {"/catalog/v1/releases/" + release + "/FRA/native-power.json", digest, 1, false},
      {"/catalog/v1/releases/" + release + "/HOB/browser-power.json", digest, 1, false},
      {"/catalog/v1/releases/" + release + "/HOB/native-metadata.json", digest, 1, false},
      {"/catalog/v2/releases/" + release + "/HOB/native-power.json", digest, 1, false},
      {"catalog/v1/releases/" + release + "/HOB/native-power.json", digest, 1, false},
  };
  for (const auto& c : cases) {
    PayloadRef ref{c.path, c.sha256, c.bytes};
    // The set, platform and kind are fixed for the whole table, so a well-formed path for FRA,
    // browser or metadata is refused because it belongs to a different payload.
    auto status = check_immutable_payload_ref("HOB", "native", "power", ref);
    EXPECT_EQ(status.has_value(), c.valid) << c.path << " " << c.bytes;
    if (!status) {
      // The message names the path even when the digest or the size is at fault.
      EXPECT_EQ(status.error(), "invalid immutable payload reference " + c.path);
    }
  }

  // Through the manifest: the metadata reference of the browser platform is checked too.
  Json manifest = sample_manifest(Json::array({sample_set("HOB")}));
  // This path is valid for the native power payload, so the failure comes only from the slot it is
  // put in.
  first_set(manifest)["browser"]["metadata"]["path"] = good;
  auto status = validate_catalog_manifest(read_valid(manifest));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "invalid immutable payload reference " + good);
}

// Works on the parsed entry and skips validation, so it can try values such as schema 0 directly.
TEST(IsUsableByClient, SchemaCapabilitiesAndStatusDecide) {
  struct Case {
    std::string name;
    std::function<void(CatalogSet&)> change;
    bool usable;
  };
  // The status must match exactly, so "Reviewed" with a capital is refused. The sample asks for
  // schema 1 and "limited-v1"; asking for less is fine, but one further capability or schema 2
  // makes the entry unusable.
  const std::vector<Case> cases = {
      {"reviewed", [](CatalogSet&) {}, true},
      {"provisional", [](CatalogSet& s) { s.status = "provisional"; }, true},
      {"retired", [](CatalogSet& s) { s.status = "retired"; }, false},
      {"Reviewed", [](CatalogSet& s) { s.status = "Reviewed"; }, false},
      {"no capabilities", [](CatalogSet& s) { s.required_capabilities.clear(); }, true},
      {"another capability", [](CatalogSet& s) { s.required_capabilities.push_back("limited-v2"); }, false},
      {"schema 0", [](CatalogSet& s) { s.minimum_schema = 0; }, true},
      {"schema 2", [](CatalogSet& s) { s.minimum_schema = 2; }, false},
  };
  const CatalogSet base = read_valid(sample_manifest(Json::array({sample_set("HOB")}))).sets.at(0);
  for (const auto& c : cases) {
    // Each case changes its own copy, so no change carries over to the next.
    CatalogSet entry = base;
    c.change(entry);
    EXPECT_EQ(is_usable_by_client(entry), c.usable) << c.name;
  }
}

}  // namespace
}  // namespace quor::draft::catalog
