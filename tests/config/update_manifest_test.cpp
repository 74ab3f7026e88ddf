/*
 * Tests how versions are ranked and how a manifest body is turned into an offer, with no network
 * involved. Reading has three outcomes: an error, a valid manifest with nothing newer, or an offer
 * with its address and signature. The running version is passed in with the body, so the table can
 * place it below, at or above the offered one.
 */
#include "config/update_manifest.h"

#include <gtest/gtest.h>

namespace quor::config {
namespace {

SemanticVersion version(std::string_view text) { return parse_semantic_version(text).value(); }

// Numbers compare by value, so 0.4.9 is below 0.4.10 and beta.2 below beta.11. A numeric part
// ranks below a word, as in alpha.1 and alpha.beta. Build metadata counts too: 1.0.0 is below
// 1.0.0+build.1, which is below 1.0.0+build.2.
TEST(UpdateManifest, ComparesVersionsByPrecedence) {
  // Each version ranks below the next one.
  const char* ascending[] = {"0.4.2-rc.1",       "0.4.2",      "0.4.9",        "0.4.10",      "1.0.0-alpha",
                             "1.0.0-alpha.1",    "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
                             "1.0.0-rc.1",       "1.0.0",      "1.0.0+build.1", "1.0.0+build.2", "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    // Neighbours are compared both ways round, so a comparison that gives the same sign for either
    // order fails.
    EXPECT_LT(compare_versions(version(ascending[i]), version(ascending[i + 1])), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_versions(version(ascending[i + 1]), version(ascending[i])), 0) << ascending[i + 1];
  }
  EXPECT_EQ(compare_versions(version("0.4.2"), version("0.4.2")), 0);
  // The major number is 2^64 - 1, the largest an unsigned 64-bit integer holds; it must parse
  // without wrapping to a small value.
  EXPECT_GT(compare_versions(version("18446744073709551615.0.0"), version("9.9.9")), 0);
}

TEST(UpdateManifest, ReadsWhatAManifestOffers) {
  struct Case {
    const char* name;
    std::string body;
    const char* running;
    const char* error;  // part of the error text; nullptr when it reads
    const char* offered_url;  // nullptr when no update is offered
  };
  const std::string sig = R"("signature":"c2ln")";
  // The version is weighed before a package is looked for: a manifest with only Windows entries is
  // an error at 0.4.3 but simply no update at 0.4.2. A url without a signature does not count as a
  // package, and among platform keys linux-x86_64-bin is preferred to linux-x86_64.
  const Case cases[] = {
      {"leading v ignored", R"({"version":"v0.4.3","url":"https://h/a",)" + sig + "}", "0.4.2", nullptr, "https://h/a"},
      {"several leading v", R"({"version":"vv0.4.3","url":"https://h/a",)" + sig + "}", "0.4.2", nullptr, "https://h/a"},
      {"same version", R"({"version":"0.4.2","url":"https://h/a",)" + sig + "}", "0.4.2", nullptr, nullptr},
      {"pre-release of the same", R"({"version":"0.4.2-rc.1","url":"https://h/a",)" + sig + "}", "0.4.2", nullptr, nullptr},
      {"older", R"({"version":"0.3.9","url":"https://h/a",)" + sig + "}", "0.4.2", nullptr, nullptr},
      {"numbers not text", R"({"version":"0.4.10","url":"https://h/a",)" + sig + "}", "0.4.9", nullptr, "https://h/a"},
      {"not JSON", "<html>", "0.4.2", "not JSON", nullptr},
      {"not an object", "[1]", "0.4.2", "not a JSON object", nullptr},
      {"no version", R"({"url":"https://h/a",)" + sig + "}", "0.4.2", "no version", nullptr},
      {"version not semantic", R"({"version":"0.4","url":"https://h/a",)" + sig + "}", "0.4.2", "not a semantic version", nullptr},
      {"bad pub_date", R"({"version":"0.4.3","pub_date":"yesterday","url":"https://h/a",)" + sig + "}", "0.4.2", "RFC 3339", nullptr},
      {"no package at all", R"({"version":"0.4.3","url":"https://h/a"})", "0.4.2", "names no package", nullptr},
      {"key fallback", R"({"version":"0.4.3","platforms":{"linux-x86_64":{"url":"https://h/b",)" + sig + "}}}", "0.4.2", nullptr, "https://h/b"},
      {"most specific key first",
       R"({"version":"0.4.3","platforms":{"linux-x86_64":{"url":"https://h/b",)" + sig +
           R"(},"linux-x86_64-bin":{"url":"https://h/c",)" + sig + "}}}",
       "0.4.2", nullptr, "https://h/c"},
      {"entry without a signature is passed over",
       R"({"version":"0.4.3","platforms":{"linux-x86_64-bin":{"url":"https://h/c"},"linux-x86_64":{"url":"https://h/b",)" +
           sig + "}}}",
       "0.4.2", nullptr, "https://h/b"},
      {"only other platforms",
       R"({"version":"0.4.3","platforms":{"windows-x86_64-nsis":{"url":"https://h/w",)" + sig + "}}}", "0.4.2",
       "no package for this platform", nullptr},
      {"only other platforms, but not newer",
       R"({"version":"0.4.2","platforms":{"windows-x86_64":{"url":"https://h/w",)" + sig + "}}}", "0.4.2", nullptr, nullptr},
      {"too deep", std::string(100, '[') + std::string(100, ']'), "0.4.2", "nested too deeply", nullptr},
  };
  for (const auto& c : cases) {
    auto read = read_update_manifest(c.body, version(c.running));
    // The result has two layers: the outer one says whether the manifest could be read, the inner
    // one whether it offers an update.
    if (c.error) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_NE(read.error().find(c.error), std::string::npos) << c.name << ": " << read.error();
      continue;
    }
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    // A null offered_url stands for an empty inner value, so each readable row checks for an offer
    // or for its absence.
    ASSERT_EQ(read->has_value(), c.offered_url != nullptr) << c.name;
    if (c.offered_url) {
      EXPECT_EQ((*read)->url, c.offered_url) << c.name;
      EXPECT_EQ((*read)->signature, "c2ln") << c.name;
    }
  }
}

TEST(UpdateManifest, PassesOnDateAndNotesOnlyWhenPresent) {
  auto with = read_update_manifest(
      R"({"version":"0.5.0","notes":"Faster.","pub_date":"2026-12-01T10:00:00Z","url":"https://h/a","signature":"s"})",
      version("0.4.2"));
  // Both layers must hold before the double dereferences below.
  ASSERT_TRUE(with && *with);
  EXPECT_EQ((*with)->version, "0.5.0");
  EXPECT_EQ((*with)->notes, "Faster.");
  EXPECT_EQ((*with)->pub_date, "2026-12-01T10:00:00Z");
  auto without = read_update_manifest(R"({"version":"0.5.0","url":"https://h/a","signature":"s"})", version("0.4.2"));
  ASSERT_TRUE(without && *without);
  // Missing fields must stay unset, not become empty text.
  EXPECT_FALSE((*without)->notes);
  EXPECT_FALSE((*without)->pub_date);
}

}  // namespace
}  // namespace quor::config
