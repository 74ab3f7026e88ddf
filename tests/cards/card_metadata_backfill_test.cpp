/*
 * Checks two ways of completing card data: fetching metadata by name over HTTP, and filling a
 * rating map from a SQLite card cache. The HTTP tests script a reply on a loopback server, call
 * the backfill through the fixture, then compare the returned cards, the recorded request and the
 * diagnostic lines. Failures surface as an empty result plus text lines, so both are checked
 * together. The cache test needs no network: it inserts rows, prepares partly filled ratings and
 * inspects the map after it is updated in place.
 */
#include "cards/card_metadata_backfill.h"

#include <gtest/gtest.h>

#include "cards/cache_test_support.h"
#include "cards/scryfall_test_support.h"
#include "util/program_version.h"

namespace quor::cards {
namespace {

using quor::testing::LoopbackServer;
using quor::testing::TempDir;
using testing::collection_headers;
using testing::collection_reply;
using testing::json_reply;
using testing::loopback_endpoint;
using testing::open_cache;
using testing::RecordingTransport;
using testing::scryfall_fixture;

// GoogleTest builds a new fixture for each test, so replies, recorded requests and diagnostics do
// not carry over from one test to the next. Within a single test they do accumulate.
class MetadataBackfill : public ::testing::Test {
 protected:
  // Routes the call through the recording transport to the loopback server and hands over the
  // address of `lines`, which is how diagnostics become visible to the assertions.
  std::vector<ScryfallMetadata> run(const std::vector<std::string>& names) {
    return backfill_card_metadata(loopback_endpoint(server, transport, &lines), names);
  }

  LoopbackServer server;
  RecordingTransport transport;
  std::vector<std::string> lines;
};

TEST_F(MetadataBackfill, SendsTheNamesAndKeepsCardsWithAManaCostInReplyOrder) {
  // The Forest object has no mana_cost, so three cards in the reply should give two results, with
  // Muldrotha moving up to index 1.
  server.on("POST", "/cards/collection",
            json_reply(collection_reply({scryfall_fixture("card_shatterskull_smashing.json"),
                                         R"({"name":"Forest","type_line":"Basic Land — Forest","set":"fdn"})",
                                         scryfall_fixture("card_muldrotha.json")})));
  std::vector<ScryfallMetadata> metadata = run({"Shatterskull Smashing", "Forest", "Muldrotha, the Gravetide"});

  // ASSERT rather than EXPECT, because the indexing below would read past the end of a shorter
  // vector.
  ASSERT_EQ(metadata.size(), 2u);
  // The request names only the front face, yet the result carries the full two-face name from the
  // reply, so callers cannot match results to requests by plain string equality.
  EXPECT_EQ(metadata[0].name, "Shatterskull Smashing // Shatterskull, the Hammer Pass");
  EXPECT_EQ(metadata[0].mana_cost, "{X}{R}{R}");
  EXPECT_EQ(metadata[1].name, "Muldrotha, the Gravetide");
  EXPECT_TRUE(lines.empty());

  ASSERT_EQ(transport.sent().size(), 1u);
  EXPECT_EQ(transport.sent()[0].headers,
            collection_headers(QUOR_USER_AGENT " (local card metadata backfill)", "application/json;q=0.9,*/*;q=0.8"));
  // The body is compared as exact text, so key order, spacing and the order of the names all
  // matter.
  EXPECT_EQ(server.requests().at(0).body,
            R"({"identifiers":[{"name":"Shatterskull Smashing"},{"name":"Forest"},)"
            R"({"name":"Muldrotha, the Gravetide"}]})");
}

// Names the service does not know are an ordinary outcome: the reply parses, holds no cards and
// leaves no diagnostics, unlike the failures below.
TEST_F(MetadataBackfill, EverythingNotFoundIsQuiet) {
  server.on("POST", "/cards/collection", json_reply(collection_reply({}, {"A", "B"})));
  EXPECT_TRUE(run({"A", "B"}).empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(MetadataBackfill, FailuresGiveNothingAndTheirDiagnosticLines) {
  struct Case {
    const char* label;
    quor::testing::ScriptedReply reply;
    std::vector<std::string> lines;
  };
  // An HTTP error status gives two lines, and body_len is 0 even though the reply had a body. With
  // a successful status only the parse line appears, counting the bytes received: `<html>` is 6
  // and the wrong-type object is 33. Invalid UTF-8 is the exception, reported as length 0 despite
  // its non-empty body.
  const std::vector<Case> cases = {
      {"status 404", json_reply(scryfall_fixture("card_not_found.json"), 404),
       {"[scryfall-enrich] request failed: HTTP status 404", "[scryfall-enrich] no response parsed; body_len=0"}},
      {"status 429", json_reply("{}", 429),
       {"[scryfall-enrich] request failed: HTTP status 429", "[scryfall-enrich] no response parsed; body_len=0"}},
      {"not JSON", json_reply("<html>"), {"[scryfall-enrich] no response parsed; body_len=6"}},
      {"wrong type", json_reply(R"({"data":[{"name":"A","cmc":"2"}]})"),
       {"[scryfall-enrich] no response parsed; body_len=33"}},
      {"not UTF-8", json_reply("{\"data\":[]}\xFF"), {"[scryfall-enrich] no response parsed; body_len=0"}},
  };
  for (const Case& c : cases) {
    // Without this, the second case would also be compared against the lines left by the first.
    lines.clear();
    server.on("POST", "/cards/collection", c.reply);
    EXPECT_TRUE(run({"A"}).empty()) << c.label;
    EXPECT_EQ(lines, c.lines) << c.label;
  }
}

TEST_F(MetadataBackfill, TransportFailureIsReportedWithTheClientsDescription) {
  // The transport's text must reach the first line unchanged, after the same prefix used for
  // status errors.
  transport.failure = "request timed out: no answer within 10000 ms";
  EXPECT_TRUE(run({"A"}).empty());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[scryfall-enrich] request failed: request timed out: no answer within 10000 ms",
                       "[scryfall-enrich] no response parsed; body_len=0"}));
}

TEST_F(MetadataBackfill, NoNamesNoRequest) {
  EXPECT_TRUE(run({}).empty());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(lines.empty());
}

// The fixed avg_pick marks entries that existed before the fill, which lets the assertions tell
// them from entries the fill creates.
Rating rating(uint32_t id, std::string name, std::string color, std::vector<std::string> types = {}) {
  Rating value;
  value.mtga_id = id;
  value.name = std::move(name);
  value.color = std::move(color);
  value.types = std::move(types);
  value.avg_pick = 3.5;
  return value;
}

TEST(FillCardMetadataMap, CompletesRatingsFromTheCardCache) {
  TempDir dir;
  SQLite::Database db = open_cache(dir);
  const std::string image = "https://cards.scryfall.io/normal/x.jpg";
  // Values are positional, so a change in the cards table's column order or count breaks these
  // inserts. Row 4 has NULL in the third column, where the other rows have text.
  db.exec("INSERT INTO cards VALUES (1,'Shock','{R}',1,'R','Instant','common','LCI','" + image + "',NULL);"
          "INSERT INTO cards VALUES (2,'Forest','',0,'','Basic Land — Forest','common','LCI',NULL,NULL);"
          "INSERT INTO cards VALUES (3,'Ornithopter','{0}',0,'','Artifact Creature — Thopter','uncommon','LCI',NULL,NULL);"
          "INSERT INTO cards VALUES (4,'Broken',NULL,0,'','','','',NULL,NULL);");

  RatingMap ratings;
  ratings[1] = rating(1, "  ", "W");
  ratings[3] = rating(3, "Thopter", "", {"Artifact"});
  ratings[9] = rating(9, "Uncached", "");
  // The ids cover each combination: 1 and 3 are rated and cached, 2 and 4 only cached, 9 only
  // rated, and 5 neither.
  const std::vector<uint32_t> ids = {1, 2, 3, 4, 5, 9};
  fill_card_metadata_map(db, ratings, ids);

  // The expected value also carries avg_pick 3.5, so whole-object equality shows that the fill
  // leaves existing statistics alone.
  Rating shock = rating(1, "Shock", "W", {"Instant"});
  shock.rarity = "common";
  shock.url = image;
  EXPECT_EQ(ratings.at(1), shock);  // a blank name is replaced, a colour kept

  EXPECT_EQ(ratings.at(2).name, "Forest");
  EXPECT_EQ(ratings.at(2).color, "G");  // no colours: the basic land type named
  EXPECT_EQ(ratings.at(2).rarity, "common");
  EXPECT_EQ(ratings.at(2).url, "");
  EXPECT_EQ(ratings.at(2).types, (std::vector<std::string>{"Basic Land — Forest"}));
  // An entry created from the cache holds card facts only; its statistics stay unset instead of
  // becoming zero.
  EXPECT_FALSE(ratings.at(2).avg_pick);
  EXPECT_FALSE(ratings.at(2).game_count);

  EXPECT_EQ(ratings.at(3).name, "Thopter");  // a present name stays
  EXPECT_EQ(ratings.at(3).color, "");        // colourless artifact: nothing to add
  // A non-empty type list is kept as it is, not merged with the cached "Artifact Creature —
  // Thopter", while the missing rarity is still filled in.
  EXPECT_EQ(ratings.at(3).types, (std::vector<std::string>{"Artifact"}));
  EXPECT_EQ(ratings.at(3).rarity, "uncommon");
  EXPECT_EQ(ratings.at(3).avg_pick, 3.5);

  EXPECT_FALSE(ratings.contains(4));  // unreadable row
  EXPECT_FALSE(ratings.contains(5));  // not cached
  EXPECT_EQ(ratings.at(9), rating(9, "Uncached", ""));
}

}  // namespace
}  // namespace quor::cards
