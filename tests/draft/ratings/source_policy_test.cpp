/*
 * Parses policy texts and checks the entries or the error that results, then puts single uses of a
 * source to the parsed policy and compares payloads with their digests. Small builders assemble
 * the JSON, so a table row spells out only what it varies. Errors are compared as the text from
 * source_policy_error_text(): by substring for most parser cases, in full for decisions and
 * digests.
 */
#include "draft/ratings/source_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/hashing.h"

namespace quor::draft::ratings {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kLciSnapshot = "public-datasets-lci-premierdraft-2023-12-27";
constexpr std::string_view kHobSnapshot = "public-datasets-hob-premierdraft-2026-09-03";
// Has the required length and alphabet, and is easy to find in a text, which the digest test uses
// to swap in bad values.
const std::string kDigest(64, 'a');

SourcePolicy builtin_policy() {
  PolicyResult<SourcePolicy> policy = parse_source_policy(builtin_source_policy_text());
  // The streamed text is evaluated only when the expectation fails, so error() is not called on a
  // good result. After a failure the caller gets an empty policy and goes on.
  EXPECT_TRUE(policy) << source_policy_error_text(policy.error());
  return policy.value_or(SourcePolicy{});
}

// A one- or two-entry policy text; each entry's fields are written as given (JSON).
std::string policy_text(std::vector<std::string> entries, std::string version = "1",
                        std::string default_decision = "\"deny\"") {
  // Version and default are pasted in as raw JSON, so a string needs its own quotes. That lets a
  // case pass a negative number, a fraction or an object.
  std::string text = "{\"version\": " + version + ", \"default\": " + default_decision + ", \"entries\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? ", {" : "{") + entries[i] + "}";
  return text + "]}";
}

// Returns the fields without braces, which policy_text() adds. The extra text must begin with a
// comma; it may repeat a field already written, as the duplicate-field case does.
std::string entry(std::string_view source_id, std::string_view snapshot, std::string_view set = "LCI",
                  std::string_view extra = "") {
  return std::string(R"("source": "Src", "source_id": ")") + std::string(source_id) + R"(", "snapshot": ")" +
         std::string(snapshot) + R"(", "set": ")" + std::string(set) +
         R"(", "format": "PremierDraft", "content_sha256": ")" + kDigest + R"(", "capabilities": ["ingest"])" +
         std::string(extra);
}

// An accepted text gets a visible marker, so a case that should have failed shows up as a plain
// mismatch and error() is not called on a success.
std::string error_text(const PolicyResult<SourcePolicy>& result) {
  return result ? std::string("(accepted)") : source_policy_error_text(result.error());
}

TEST(SourcePolicy, BuiltInPolicyChecksAndBindsTwoSeventeenLandsSnapshots) {
  const SourcePolicy policy = builtin_policy();
  // Stops the test before the indexed checks below if an entry is missing.
  ASSERT_EQ(policy.entries.size(), 2u);
  EXPECT_EQ(policy.version, 1u);
  for (const SourcePolicyEntry& e : policy.entries) {
    EXPECT_EQ(e.source_id, "17lands");
    EXPECT_EQ(e.format, "PremierDraft");
    EXPECT_EQ(e.content_sha256.size(), 64u);
  }
  EXPECT_EQ(policy.entries[0].snapshot, kLciSnapshot);
  EXPECT_EQ(policy.entries[1].snapshot, kHobSnapshot);
  // Having a start date makes this entry bounded, so using it requires an evaluation date.
  EXPECT_EQ(policy.entries[1].valid_from, "2026-09-03");
}

TEST(SourcePolicy, ChecksEntriesInOrder) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // Leaves out source_id and brings its own closing brackets, so the row using it adds only the
  // opening part. It is accepted, also with an empty capability list.
  const std::string no_id = R"("source": "Src", "snapshot": "s", "set": "LCI", "format": "PremierDraft", "content_sha256": ")" +
                            kDigest + R"(", "capabilities": []}]})";
  // Bindings collide regardless of case in the source id and the set, but s1 and S1 are different
  // snapshots. An empty source_id falls back to source, hence the clash on Src. White space alone
  // counts as missing, including the ideographic space U+3000. A window that starts and ends on
  // the same day is refused, and 2026-02-30 fails as a date that does not exist. The policy may
  // also be written as arrays with fields by position: an entry then needs nine values, and eight
  // are rejected.
  const Case cases[] = {
      {policy_text({entry("a", "s1"), entry("A", "s1")}), "duplicate source policy binding: A/s1/LCI/PremierDraft"},
      {policy_text({entry("a", "s1", "lci"), entry("a", "s1", "LCI")}), "duplicate source policy binding: a/s1/LCI/PremierDraft"},
      {policy_text({entry("a", "s1"), entry("a", "S1")}), ""},
      {policy_text({entry("", "s1"), entry("Src", "s1")}), "duplicate source policy binding: Src/s1/LCI/PremierDraft"},
      {policy_text({entry("a", "s1", " ")}), "malformed source policy: source, snapshot, and content_sha256 are required"},
      {policy_text({entry("a", "\u3000")}), "malformed source policy: source, snapshot, and content_sha256 are required"},
      {policy_text({entry("a", "s", "LCI", R"(, "content_sha256": "x")")}), "malformed source policy: duplicate field `content_sha256`"},
      {policy_text({entry("a", "s")}, "0"), "malformed source policy: version must be positive"},
      {policy_text({entry("a", "s")}, "-1"), "malformed source policy: "},
      {policy_text({entry("a", "s")}, "1.5"), "malformed source policy: "},
      {policy_text({entry("a", "s")}, "1", "\"allow\""), "malformed source policy: unknown variant `allow`"},
      {policy_text({entry("a", "s")}, "1", "{\"deny\": null}"), ""},
      {policy_text({entry("a", "s", "LCI", R"(, "comment": "x")")}), "malformed source policy: unknown field `comment`"},
      {policy_text({entry("a", "s", "LCI", R"(, "valid_from": "2026-09-03", "valid_until": "2026-09-03")")}),
       "malformed source policy: valid_until must be after valid_from"},
      {policy_text({entry("a", "s", "LCI", R"(, "valid_until": "2026-02-30")")}), "invalid evaluation date: 2026-02-30"},
      {policy_text({entry("a", "s", "LCI", R"(, "valid_from": "soon")")}), "invalid evaluation date: soon"},
      {"[1, \"deny\", [[\"Src\", \"\", \"s\", \"" + kDigest + "\", \"LCI\", \"PremierDraft\", null, null, [{\"ingest\": null}]]]]", ""},
      {"[1, \"deny\", [[\"Src\", \"\", \"s\", \"" + kDigest + "\", \"LCI\", \"PremierDraft\", null, null]]]", "malformed source policy: invalid length 8"},
      {policy_text({}) + " x", "malformed source policy: trailing characters"},
      {"{\"version\": 1, \"default\": \"deny\", \"entries\": [{" + no_id, ""},
  };
  for (const Case& c : cases) {
    const PolicyResult<SourcePolicy> result = parse_source_policy(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.text << ": " << error_text(result);
    } else {
      // Some rows stop after the "malformed source policy: " prefix, leaving the rest of the
      // message open, so only a substring is required.
      EXPECT_THAT(error_text(result), HasSubstr(c.error)) << c.text;
    }
  }
}

TEST(SourcePolicy, DigestMustBeSixtyFourLowerCaseHexDigits) {
  // One digit short, one too many, an upper-case digit, and g, the first letter past the
  // hexadecimal range.
  const std::string bad[] = {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "A",
                             std::string(63, 'a') + "g"};
  for (const std::string& digest : bad) {
    std::string text = policy_text({entry("a", "s")});
    text.replace(text.find(kDigest), kDigest.size(), digest);
    EXPECT_EQ(error_text(parse_source_policy(text)), "malformed source policy: content_sha256 must be 64 hexadecimal characters");
  }
}

TEST(SourcePolicy, DecidesOneUseByBindingDateAndCapability) {
  const SourcePolicy policy = builtin_policy();
  // Supplies an entry with an end date and no start date, for the expiry cases.
  PolicyResult<SourcePolicy> bounded = parse_source_policy(
      policy_text({entry("x", "s", "LCI", R"(, "valid_until": "2026-10-01")")}));
  ASSERT_TRUE(bounded);

  // Source, set and format are written in another letter case than the policy's and must still
  // match; the snapshot is spelled exactly.
  const SourceBinding lci{"17LANDS", std::string(kLciSnapshot), "lci", "premierdraft"};
  const SourceBinding hob{"17lands", std::string(kHobSnapshot), "HOB", "PremierDraft"};
  struct Case {
    // Points to one of the two policies above, which must outlive the table.
    const SourcePolicy* policy;
    SourceBinding binding;
    SourceCapability capability;
    std::optional<std::string> date;
    std::string error;  // empty: allowed
  };
  // The start date is included and the end date is not: 2026-09-03 is allowed where 2026-09-02 is
  // too early, and 2026-09-30 is allowed where 2026-10-01 has expired. An entry without bounds
  // needs no date, but a malformed one is refused all the same. When the source is known and no
  // entry fits, the error is a snapshot mismatch even if only the set differs, so expected and got
  // can read the same.
  const Case cases[] = {
      {&policy, lci, SourceCapability::ingest, std::nullopt, ""},
      {&policy, lci, SourceCapability::quote_notes, "2020-01-01", ""},
      {&policy, lci, SourceCapability::ingest, "not a date", "invalid evaluation date: not a date"},
      {&policy, lci, SourceCapability::train, std::nullopt, "source capability denied: Train"},
      {&policy, {"17lands", "other", "LCI", "PremierDraft"}, SourceCapability::ingest, std::nullopt,
       "source snapshot mismatch: expected public-datasets-lci-premierdraft-2023-12-27, got other"},
      {&policy, {"17lands", std::string(kLciSnapshot), "HOB", "PremierDraft"}, SourceCapability::ingest, std::nullopt,
       "source snapshot mismatch: expected public-datasets-lci-premierdraft-2023-12-27, got "
       "public-datasets-lci-premierdraft-2023-12-27"},
      {&policy, {"draftsim", "s", "LCI", "PremierDraft"}, SourceCapability::ingest, std::nullopt,
       "source policy denied unknown source draftsim"},
      {&policy, hob, SourceCapability::ingest, "2026-09-02", "source policy is not valid on 2026-09-02"},
      {&policy, hob, SourceCapability::ingest, "2026-09-03", ""},
      {&policy, hob, SourceCapability::redistribute_raw, "2026-09-03", ""},
      {&policy, hob, SourceCapability::ingest, std::nullopt, "bounded source policy entry requires an evaluation date"},
      {&policy, hob, SourceCapability::ingest, "2026-9-3x", "invalid evaluation date: 2026-9-3x"},
      {&*bounded, {"x", "s", "LCI", "PremierDraft"}, SourceCapability::ingest, "2026-09-30", ""},
      {&*bounded, {"x", "s", "LCI", "PremierDraft"}, SourceCapability::ingest, "2026-10-01",
       "source policy expired on 2026-10-01"},
  };
  for (const Case& c : cases) {
    PolicyResult<std::string> decision = validate_policy_binding(*c.policy, c.binding, c.capability, c.date);
    if (c.error.empty()) {
      ASSERT_TRUE(decision) << c.binding.snapshot << ": " << source_policy_error_text(decision.error());
      // An allowed use returns a 64-character string; only its length is checked here.
      EXPECT_EQ(decision->size(), 64u);
    } else {
      // Has to stop the test on failure, because error() may only be read from a refused result.
      ASSERT_FALSE(decision) << c.binding.snapshot;
      EXPECT_EQ(source_policy_error_text(decision.error()), c.error);
    }
  }
}

TEST(SourcePolicy, PayloadDigestIsComparedExactly) {
  const std::string payload = "name,cs\nCard,B\n";
  const std::string digest = util::sha256_hex(payload);
  EXPECT_TRUE(verify_payload_sha256(digest, payload));
  // One extra line feed is enough to fail: the bytes are hashed as they are, with no trimming of
  // line ends.
  PolicyResult<void> with_line_feed = verify_payload_sha256(digest, payload + "\n");
  ASSERT_FALSE(with_line_feed);
  // The digest that was asked for comes first, then the one computed from the payload.
  EXPECT_EQ(source_policy_error_text(with_line_feed.error()),
            "source content hash mismatch: expected " + digest + ", got " + util::sha256_hex(payload + "\n"));
}

}  // namespace
}  // namespace quor::draft::ratings
