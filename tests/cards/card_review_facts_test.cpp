#include "cards/card_review_facts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cards/card_text.h"
#include "cards/scryfall_test_support.h"
#include "util/file_replace.h"
#include "util/program_version.h"

namespace quor::cards {
namespace {

using quor::testing::LoopbackServer;
using quor::testing::TempDir;
using testing::collection_reply;
using testing::json_reply;
using testing::RecordingTransport;
using testing::scryfall_fixture;

CardReviewFact fact(std::string name, uint8_t version, std::string mana_cost = "", float mana_value = 0.0f,
                    std::string oracle_text = "", std::vector<std::string> keywords = {}) {
  return CardReviewFact{name, version, std::move(mana_cost), mana_value, std::move(oracle_text), std::move(keywords)};
}

TEST(ReviewFactsFile, WrittenFormIsCompactWithMembersInDeclarationOrder) {
  ReviewFactMap facts;
  facts["shock"] = fact("Shock", 1, "{R}", 1.0f, "Shock deals 2 damage to any target.", {});
  facts["fire"] = fact("Fire // Ice", 1, "{1}{R} // {1}{U}", 2.0f, "Say \"hi\"\n", {"Flying", "Ward"});
  facts["odd"] = fact("Odd", 0, "", 0.1f);
  EXPECT_EQ(write_card_review_facts(facts),
            R"({"fire":{"name":"Fire // Ice","schema_version":1,"mana_cost":"{1}{R} // {1}{U}","mana_value":2.0,)"
            R"("oracle_text":"Say \"hi\"\n","keywords":["Flying","Ward"]},)"
            R"("odd":{"name":"Odd","schema_version":0,"mana_cost":"","mana_value":0.1,"oracle_text":"","keywords":[]},)"
            R"("shock":{"name":"Shock","schema_version":1,"mana_cost":"{R}","mana_value":1.0,)"
            R"("oracle_text":"Shock deals 2 damage to any target.","keywords":[]}})");
  EXPECT_EQ(write_card_review_facts({}), "{}");

  TempDir dir;
  dir.write("card-review-facts.json", write_card_review_facts(facts));
  EXPECT_EQ(load_card_review_facts(dir / "card-review-facts.json"), facts);
}

TEST(ReviewFactsFile, AbsentMembersTakeDefaultsAndOtherMembersAreIgnored) {
  TempDir dir;
  const auto file = dir.write("card-review-facts.json",
                              R"( {"shock":{"name":"Shock","extra":{"a":[1]}},"bolt":{"name":"Bolt","mana_value":3}} )");
  ReviewFactMap expected;
  expected["shock"] = fact("Shock", 0);
  expected["bolt"] = fact("Bolt", 0, "", 3.0f);
  EXPECT_EQ(load_card_review_facts(file), expected);
}

TEST(ReviewFactsFile, AnyFaultMakesTheWholeFileReadAsEmpty) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "garbage"},
      {"empty", ""},
      {"not an object", R"([{"name":"A"}])"},
      {"trailing text", R"({"a":{"name":"A"}} x)"},
      {"a fact without name", R"({"a":{"name":"A"},"b":{"schema_version":1}})"},
      {"a fact not an object", R"({"a":"A"})"},
      {"member twice in one fact", R"({"a":{"name":"A","name":"B"}})"},
      {"schema version above 255", R"({"a":{"name":"A","schema_version":256}})"},
      {"schema version negative", R"({"a":{"name":"A","schema_version":-1}})"},
      {"schema version fractional", R"({"a":{"name":"A","schema_version":1.5}})"},
      {"mana value as text", R"({"a":{"name":"A","mana_value":"1"}})"},
      {"keyword not text", R"({"a":{"name":"A","keywords":[1]}})"},
      {"oracle text null", R"({"a":{"name":"A","oracle_text":null}})"},
      {"not UTF-8", "{\"a\":{\"name\":\"\xFF\"}}"},
  };
  TempDir dir;
  for (const auto& [label, text] : cases) {
    const auto file = dir.write("card-review-facts.json", text);
    EXPECT_TRUE(load_card_review_facts(file).empty()) << label;
  }
  EXPECT_TRUE(load_card_review_facts(dir / "missing.json").empty());
  EXPECT_TRUE(load_card_review_facts(dir.path()).empty());  // a folder, not a file
}

// Sets the file's modification time to `at`, whole seconds.
void set_modified(const std::filesystem::path& file, std::time_t at) {
  const timespec times[2] = {{at, 0}, {at, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Rewrites the file in place (same inode) with text of the same length.
void rewrite_in_place(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The advisor asks for the facts on every pick: the file is parsed once per change,
// told by its identity, size, modification time and the inode's change time (which a
// rewrite that puts the old modification time back still moves), and a huge one is not
// read at all.
TEST(ReviewFactsFile, IsReadOncePerChange) {
  const std::string a = R"({"a":{"name":"A","schema_version":1}})";
  const std::string b = R"({"b":{"name":"B","schema_version":1}})";
  const std::time_t hour_ago = std::time(nullptr) - 3600;
  const std::time_t tomorrow = std::time(nullptr) + 86400;
  TempDir dir;
  const auto file = dir.write("card-review-facts.json", a);
  set_modified(file, hour_ago);
  ASSERT_TRUE(load_card_review_facts(file).contains("a"));

  struct Case {
    std::string name;
    std::function<void()> change;
    std::string expected_key;
  };
  const Case cases[] = {
      {"rewritten with its old time: the change time tells", [&] {
         rewrite_in_place(file, b);
         set_modified(file, hour_ago);
       }, "b"},
      {"a new modification time", [&] { set_modified(file, hour_ago + 1); }, "b"},
      {"replaced by a new file", [&] { ASSERT_TRUE(util::replace_file(file, a)); set_modified(file, hour_ago + 1); }, "a"},
      {"grown", [&] { dir.write("card-review-facts.json", b + " "); set_modified(file, hour_ago + 1); }, "b"},
      // A file changed just now may change again within the same tick: read each time.
      {"fresh, first", [&] { rewrite_in_place(file, a + " "); set_modified(file, std::time(nullptr)); }, "a"},
      {"fresh, same stamp", [&] { rewrite_in_place(file, b + " "); set_modified(file, std::time(nullptr)); }, "b"},
      // A time in the future (a clock set back, a copied file) was read on every call,
      // 220 ms three times a pick. Saving sets the present time, so it is kept.
      {"future, first", [&] { rewrite_in_place(file, a + " "); set_modified(file, tomorrow); }, "a"},
      {"future, rewritten: the change time tells",
       [&] { rewrite_in_place(file, b + " "); set_modified(file, tomorrow); }, "b"},
      {"future, then saved", [&] { ASSERT_TRUE(util::replace_file(file, b)); }, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const ReviewFactMap facts = load_card_review_facts(file);
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_TRUE(facts.contains(c.expected_key));
  }

  // Over the cap (a sparse file, so the test writes nothing like it): an empty map, at
  // once, and never the facts of before.
  std::filesystem::resize_file(file, kMaxReviewFactsFileBytes + 1);
  set_modified(file, hour_ago);
  EXPECT_TRUE(load_card_review_facts(file).empty());
  std::filesystem::remove(file);
  EXPECT_TRUE(load_card_review_facts(file).empty());
}

// A fetch saves the facts, and the picks right after it read them as saved (kept for the
// file's new stamp, so not parsed again while it settles); any later change is read, even
// one that puts the old size and modification time back.
TEST(ReviewFactsFile, WhatThisProcessSavedIsServedAndAnyLaterChangeRead) {
  TempDir dir;
  const auto file = dir.path() / "card-review-facts.json";
  const ReviewFactMap saved = save_card_review_facts(file, {{"a", fact("A", 1)}});
  const std::string text = write_card_review_facts(saved);
  struct stat written {};
  ASSERT_EQ(::stat(file.c_str(), &written), 0);

  EXPECT_EQ(load_card_review_facts(file), saved);

  std::string other = text;
  other.replace(other.find("\"A\""), 3, "\"Z\"");
  rewrite_in_place(file, other);  // same inode, size and (below) modification time
  const timespec times[2] = {written.st_mtim, written.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(load_card_review_facts(file).at("a").name, "Z");

  ASSERT_TRUE(util::replace_file(file, text));
  EXPECT_EQ(load_card_review_facts(file), saved);
}

class ReviewFactsFetch : public ::testing::Test {
 protected:
  ReviewFactsFetch() : file(dir / "card-review-facts.json") {}

  ReviewFactMap fetch(const std::vector<uint32_t>& ids) {
    return fetch_card_review_facts(testing::loopback_endpoint(server, transport), file, ids, ratings);
  }
  void rate(uint32_t id, std::string name) {
    ratings[id].mtga_id = id;
    ratings[id].name = std::move(name);
  }
  std::vector<std::string> asked_names(size_t request) const {
    std::vector<std::string> names;
    const nlohmann::json body = nlohmann::json::parse(server.requests().at(request).body);
    for (const auto& identifier : body.at("identifiers")) names.push_back(identifier.at("name"));
    return names;
  }

  TempDir dir;
  std::filesystem::path file;
  LoopbackServer server;
  RecordingTransport transport;
  RatingMap ratings;
};

TEST_F(ReviewFactsFetch, AsksForMissingAndStaleNamesAndSavesTheMergedMap) {
  dir.write("card-review-facts.json", write_card_review_facts({{"shock", fact("Shock", 1, "{R}", 1.0f, "cached")},
                                                               {"bolt", fact("Bolt", 0)}}));
  rate(1, "Shock");
  rate(2, "Bolt");
  rate(3, "Shatterskull Smashing");
  rate(4, "Xyzzy the Nonexistent");
  server.on("POST", "/cards/collection",
            json_reply(collection_reply({scryfall_fixture("card_shatterskull_smashing.json"),
                                         R"({"name":"Bolt","mana_cost":"{R}","cmc":1,"oracle_text":"Bolt text.",)"
                                         R"("keywords":["Instant-ish"]})"},
                                        {"Xyzzy the Nonexistent"})));

  ReviewFactMap facts = fetch({1, 2, 3, 4, 99});

  EXPECT_EQ(asked_names(0), (std::vector<std::string>{"Bolt", "Shatterskull Smashing", "Xyzzy the Nonexistent"}));
  EXPECT_EQ(transport.sent().at(0).headers,
            testing::collection_headers(QUOR_USER_AGENT " (local draft card reviews)", "application/json;q=0.9,*/*;q=0.8"));
  EXPECT_EQ(transport.sent().at(0).time_limit, std::chrono::seconds(10));

  ASSERT_EQ(facts.size(), 4u);
  EXPECT_EQ(facts.at("shock").oracle_text, "cached");
  EXPECT_EQ(facts.at("bolt"), fact("Bolt", 1, "{R}", 1.0f, "Bolt text.", {"Instant-ish"}));
  // A two-faced card without card-level text takes its faces' non-blank texts.
  const CardReviewFact& smashing = facts.at(card_name_key("Shatterskull Smashing"));
  EXPECT_EQ(smashing.name, "Shatterskull Smashing // Shatterskull, the Hammer Pass");
  EXPECT_EQ(smashing.mana_cost, "{X}{R}{R}");
  EXPECT_EQ(smashing.mana_value, 2.0f);
  EXPECT_EQ(smashing.oracle_text.substr(0, 30), "Shatterskull Smashing deals X ");
  EXPECT_NE(smashing.oracle_text.find(" // As this land enters"), std::string::npos);
  EXPECT_EQ(facts.at(card_name_key("Xyzzy the Nonexistent")), fact("Xyzzy the Nonexistent", 1));

  EXPECT_EQ(load_card_review_facts(file), facts);
  EXPECT_FALSE(std::filesystem::exists(dir / "card-review-facts.json.tmp"));

  // Every name now has a current fact: no further request.
  EXPECT_EQ(fetch({1, 2, 3, 4}), facts);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ReviewFactsFetch, NothingToAskMeansNoRequestAndNoWrite) {
  rate(1, "Shock");
  dir.write("card-review-facts.json", write_card_review_facts({{"shock", fact("Shock", 2)}}));
  const std::string before = TempDir::read(file);
  EXPECT_EQ(fetch({1, 5}).size(), 1u);  // 5 has no rating and is never asked for
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(TempDir::read(file), before);

  ratings.clear();
  EXPECT_EQ(fetch({1}).size(), 1u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReviewFactsFetch, AsksForTheFirstSeventyFiveNamesWithRepeatsKept) {
  std::vector<uint32_t> ids;
  for (uint32_t id = 1; id <= 80; ++id) {
    rate(id, "Card " + std::to_string(id));
    ids.push_back(id);
  }
  ids.insert(ids.begin(), 1);  // the same card twice: asked twice
  server.on("POST", "/cards/collection", json_reply(collection_reply({R"({"name":"Card 1"})", R"({"name":"Card 1"})"})));
  fetch(ids);
  std::vector<std::string> first = asked_names(0);
  ASSERT_EQ(first.size(), 75u);
  EXPECT_EQ(first[0], "Card 1");
  EXPECT_EQ(first[1], "Card 1");
  EXPECT_EQ(first[74], "Card 74");

  fetch(ids);
  std::vector<std::string> second = asked_names(1);
  EXPECT_EQ(second.size(), 75u);
  EXPECT_EQ(second.front(), "Card 2");  // Card 1 has a fact now; the rest are still missing
}

TEST_F(ReviewFactsFetch, FailedRequestsReturnTheCachedFactsAndLeaveTheFileAlone) {
  rate(1, "Shock");
  rate(2, "Bolt");
  dir.write("card-review-facts.json", write_card_review_facts({{"bolt", fact("Bolt", 1)}}));
  const std::string before = TempDir::read(file);
  const std::vector<std::pair<const char*, quor::testing::ScriptedReply>> replies = {
      {"status 404", json_reply(scryfall_fixture("card_not_found.json"), 404)},
      {"status 429", json_reply("{}", 429)},
      {"status 500", json_reply("{}", 500)},
      {"not JSON", json_reply("<html>")},
      {"wrong type", json_reply(R"({"data":[{"name":"Shock","keywords":"Flying"}]})")},
      {"missing card without name", json_reply(R"({"not_found":[{}]})")},
      {"not UTF-8", json_reply("{\"data\":[{\"name\":\"\xC3\"}]}")},
  };
  for (const auto& [label, reply] : replies) {
    server.on("POST", "/cards/collection", reply);
    ReviewFactMap facts = fetch({1});
    EXPECT_EQ(facts.size(), 1u) << label;
    EXPECT_TRUE(facts.contains("bolt")) << label;
    EXPECT_EQ(TempDir::read(file), before) << label;
  }
  server.huge_body("POST", "/cards/collection", kScryfallReplyCap + 1, /*announce_length=*/true);
  EXPECT_EQ(fetch({1}).size(), 1u);
  transport.failure = "request timed out";
  EXPECT_EQ(fetch({1}).size(), 1u);
  EXPECT_EQ(TempDir::read(file), before);
}

TEST_F(ReviewFactsFetch, UnreadableCacheFileIsReplaced) {
  dir.write("card-review-facts.json", R"({"bolt":{"schema_version":1}})");
  rate(1, "Shock");
  server.on("POST", "/cards/collection", json_reply(collection_reply({R"({"name":"Shock","oracle_text":"Hit."})"})));
  ReviewFactMap facts = fetch({1});
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(load_card_review_facts(file), facts);
}

TEST_F(ReviewFactsFetch, FailedSaveStillReturnsTheNewFacts) {
  file = dir / "missing-folder" / "card-review-facts.json";
  rate(1, "Shock");
  server.on("POST", "/cards/collection", json_reply(collection_reply({R"({"name":"Shock"})"})));
  EXPECT_EQ(fetch({1}).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace quor::cards
