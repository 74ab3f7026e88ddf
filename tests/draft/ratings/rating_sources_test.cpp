#include "draft/ratings/rating_sources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "draft/power/power_ratings.h"
#include "draft/ratings/pinned_catalog.h"
#include "rating_engine_fixture.h"
#include "support/temp_dir.h"
#include "util/hashing.h"

namespace quor::draft::ratings {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using quor::testing::TempDir;

constexpr std::string_view kLciArchiveLabel = "17Lands LCI PremierDraft archive (Nov\u2013Dec 2023)";
constexpr std::string_view kPriorLabel = "Quor Power provisional static-facts prior";
constexpr uint32_t kAcrobaticLeap = 87132;  // an LCI card with 11,669 games in the built-in archive

Rating rated(uint32_t id, std::string name, std::optional<double> win_rate, std::optional<uint32_t> games) {
  Rating rating;
  rating.mtga_id = id;
  rating.name = std::move(name);
  rating.ever_drawn_win_rate = win_rate;
  rating.ever_drawn_game_count = games;
  return rating;
}

RatingMap map_of(std::initializer_list<Rating> ratings) {
  RatingMap map;
  for (const Rating& rating : ratings) map.emplace(rating.mtga_id, rating);
  return map;
}

std::string reply_text(std::initializer_list<Rating> ratings) {
  nlohmann::json list = nlohmann::json::array();
  for (const Rating& r : ratings) {
    nlohmann::json record = {{"mtga_id", r.mtga_id}, {"name", r.name}};
    if (!r.rarity.empty()) record["rarity"] = r.rarity;
    if (!r.types.empty()) record["types"] = r.types;
    if (r.ever_drawn_win_rate) record["ever_drawn_win_rate"] = *r.ever_drawn_win_rate;
    if (r.ever_drawn_game_count) record["ever_drawn_game_count"] = *r.ever_drawn_game_count;
    list.push_back(record);
  }
  return list.dump();
}

class BuildRatingSources : public ::testing::Test {
 protected:
  RatingSources build(std::string_view set, std::string_view format, std::vector<uint32_t> ids,
                      const RatingMap& given = {}) const {
    return build_rating_sources(set, format, ids, given, library_);
  }
  void cache_reply(const std::string& file_name, std::initializer_list<Rating> ratings) const {
    dir_.write(file_name, reply_text(ratings));
  }

  TempDir dir_;
  RatingLibrary library_{dir_.path(), "2026-05-01"};
};

TEST_F(BuildRatingSources, GradesEachHealthyCardByItsPercentileInTheSnapshot) {
  // 100 healthy records of equal games and rising win rates: the k-th has percentile k/100.
  RatingMap given;
  for (uint32_t k = 1; k <= 100; ++k) given.emplace(k, rated(k, "Card " + std::to_string(k), 0.40 + k / 1000.0, 500));
  struct Case {
    uint32_t k;
    std::string grade;
  };
  const Case cases[] = {{100, "A+"}, {97, "A+"}, {96, "A"}, {90, "A"}, {89, "B+"}, {78, "B+"}, {77, "B"}, {58, "B"},
                        {57, "C+"}, {38, "C+"}, {37, "C"}, {18, "C"}, {17, "D"}, {6, "D"}, {5, "F"}, {1, "F"}};
  std::vector<uint32_t> ids;
  for (const Case& c : cases) ids.push_back(c.k);
  const RatingSources sources = build("ZZX", "PremierDraft", ids, given);
  for (const Case& c : cases) {
    const power::RatingSourceEntry& entry = sources.source_entries.at(c.k);
    EXPECT_EQ(entry.grade, c.grade) << c.k;
    EXPECT_EQ(entry.source, "17Lands ZZX PremierDraft snapshot");
    EXPECT_TRUE(entry.observed);
    EXPECT_FALSE(entry.proxy);
  }
  EXPECT_EQ(sources.ratings.size(), 100u);  // every record of a used snapshot
}

TEST_F(BuildRatingSources, ShrinksWinRatesTowardsTheSnapshotMean) {
  const RatingMap given = map_of({rated(1, "Low", 0.5, 300), rated(2, "High", 0.6, 300), rated(3, "Thin", 0.9, 99)});
  const RatingSources sources = build("ZZX", "PremierDraft", {1, 2}, given);
  // Mean 0.55 over the healthy records; 300 games weigh as much as the prior.
  EXPECT_DOUBLE_EQ(sources.source_entries.at(1).base_score, 49.5);
  EXPECT_DOUBLE_EQ(sources.source_entries.at(2).base_score, 54.5);
  EXPECT_EQ(sources.source_entries.at(1).grade, "C+");
  EXPECT_EQ(sources.source_entries.at(2).grade, "A+");

  const RatingSources single = build("ZZX", "PremierDraft", {1}, map_of({rated(1, "Only", 0.5, 100)}));
  EXPECT_EQ(single.source_entries.at(1).grade, "A+");
  EXPECT_DOUBLE_EQ(single.source_entries.at(1).base_score, 52.0);
}

// Without a healthy record anywhere, every card stands at the prior, and its text says
// what the snapshot holds of it: a win rate on too few games, or no win rate at all (never
// "an insufficient sample" for a card with thousands of games).
TEST_F(BuildRatingSources, SparseRecordsGetAPowerPriorNamingTheObservation) {
  const RatingSources sources =
      build("ZZX", "PremierDraft", {1, 2, 3},
            map_of({rated(1, "Thin", 0.6, 40), rated(2, "No Rate", std::nullopt, 10462), rated(3, "Odd", 1.5, 5000)}));
  const std::string snapshot = "17Lands ZZX PremierDraft snapshot";
  const std::pair<uint32_t, std::string> cases[] = {
      {1, "; sparse raw observation: " + snapshot + " (40 games; insufficient sample)"},
      {2, "; no win rate in " + snapshot},
      {3, "; no win rate in " + snapshot},  // a win rate above 100 % is none
  };
  for (const auto& [id, note] : cases) {
    const power::RatingSourceEntry& entry = sources.source_entries.at(id);
    EXPECT_EQ(entry.source, std::string(kPriorLabel) + note) << id;
    EXPECT_EQ(power::origin_name(entry), kPriorLabel) << id;
    EXPECT_FALSE(entry.observed);
    EXPECT_FALSE(entry.proxy);
    EXPECT_FALSE(power::on_win_rate_points(entry));
    EXPECT_GE(entry.base_score, 1.0);
    EXPECT_LE(entry.base_score, 55.0);
  }
  // A card that no snapshot holds gets the prior as it is.
  const RatingSources unknown = build("ZZX", "PremierDraft", {990001});
  EXPECT_EQ(unknown.source_entries.at(990001).source, kPriorLabel);
  EXPECT_FALSE(unknown.ratings.contains(990001));
}

// Sets a folder's modification time a minute back, as if nothing had been added to it or
// taken from it since.
void age(const std::filesystem::path& path) {
  const timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The folder's listing is kept between picks while the folder stays as it is, yet every
// change to it shows at the next call: a reply added, one rewritten in place, one removed.
TEST_F(BuildRatingSources, AKeptFolderListingStillSeesEveryChange) {
  cache_reply("ratings_ZZX_PremierDraft.json", {rated(7, "Seven", 0.55, 400), rated(8, "Eight", 0.5, 400)});
  const auto source_of = [&](uint32_t id) { return build("ZZX", "PremierDraft", {id}).source_entries.at(id).source; };
  const std::string cached = "17Lands ZZX PremierDraft snapshot (cached)";
  const std::string prior(kPriorLabel);
  age(dir_.path());
  EXPECT_EQ(source_of(7), cached);
  EXPECT_EQ(source_of(7), cached);  // from the kept listing

  cache_reply("ratings_ZZX_QuickDraft.json", {rated(9, "Nine", 0.6, 400), rated(10, "Ten", 0.5, 400)});
  EXPECT_EQ(source_of(9), "17Lands ZZX QuickDraft snapshot (cached)");

  age(dir_.path());
  EXPECT_EQ(source_of(9), "17Lands ZZX QuickDraft snapshot (cached)");
  // Rewritten in place (the folder does not change): the new records count.
  {
    std::ofstream out(dir_.path() / "ratings_ZZX_PremierDraft.json", std::ios::trunc);
    out << reply_text({rated(11, "Eleven", 0.55, 400), rated(12, "Twelve", 0.5, 400)});
  }
  EXPECT_EQ(source_of(11), cached);

  age(dir_.path());
  EXPECT_EQ(source_of(11), cached);
  std::filesystem::remove(dir_.path() / "ratings_ZZX_PremierDraft.json");
  EXPECT_THAT(source_of(11), StartsWith(prior));
}

// A reply rewritten in place at the same size and the same modification time, as two
// writes within one clock tick leave it, is read anew: a parsed reply is kept only once
// its file has settled.
TEST_F(BuildRatingSources, AReplyRewrittenWithinOneTickIsReadAgain) {
  const std::filesystem::path file = dir_.path() / "ratings_ZZX_PremierDraft.json";
  const auto source_of = [&](uint32_t id) { return build("ZZX", "PremierDraft", {id}).source_entries.at(id).source; };
  const std::string cached = "17Lands ZZX PremierDraft snapshot (cached)";
  cache_reply("ratings_ZZX_PremierDraft.json", {rated(11, "Eleven", 0.55, 400), rated(12, "Twelve", 0.5, 400)});
  struct stat first {};
  ASSERT_EQ(::stat(file.c_str(), &first), 0);
  EXPECT_EQ(source_of(11), cached);
  {
    std::ofstream out(file, std::ios::trunc);
    out << reply_text({rated(21, "Eleven", 0.55, 400), rated(22, "Twelve", 0.5, 400)});
  }
  const timespec same[2] = {first.st_atim, first.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), same, 0), 0);
  EXPECT_EQ(source_of(21), cached);
  EXPECT_THAT(source_of(11), StartsWith(std::string(kPriorLabel)));
}

Rating of_rarity(Rating rating, std::string rarity, std::vector<std::string> types = {"Creature - Bear"}) {
  rating.rarity = std::move(rarity);
  rating.types = std::move(types);
  return rating;
}

// Once a snapshot of the request has healthy records, every card of the request is on its
// scale: points around 52 for the snapshot's mean win rate. The card cache's bare records
// come first, as in a live draft.
TEST_F(BuildRatingSources, EveryCardOfARequestRanksOnTheSnapshotsScale) {
  cache_reply("ratings_ZZX_PremierDraft.json",
              {of_rarity(rated(1, "Low Common", 0.50, 300), "common"), of_rarity(rated(2, "High Common", 0.60, 300), "common"),
               of_rarity(rated(3, "High Rare", 0.62, 300), "rare"), of_rarity(rated(4, "Low Rare", 0.58, 300), "rare"),
               of_rarity(rated(5, "Thin Uncommon", 0.70, 60), "uncommon"),
               of_rarity(rated(6, "Unplayed Rare", 0.70, 0), "rare")});
  RatingMap given;
  const std::pair<uint32_t, std::string> bare[] = {{1, "common"}, {5, "uncommon"}, {6, "rare"}, {7, "common"}};
  for (const auto& [id, rarity] : bare) given.emplace(id, of_rarity(rated(id, "Card", std::nullopt, std::nullopt), rarity));
  given.emplace(8, of_rarity(rated(8, "Forest", std::nullopt, std::nullopt), "common", {"Land - Forest"}));
  given.emplace(11, of_rarity(rated(11, "Promo", std::nullopt, std::nullopt), "special"));
  given.emplace(9, of_rarity(rated(9, "Snowy Isle", 0.9, 5000), "common", {"Basic Snow Land - Island"}));

  const std::string cached = "17Lands ZZX PremierDraft snapshot (cached)";
  const std::string average = cached + ": no win rate for this card yet, so it stands at the set's average ";
  const std::string basic = cached + ": a basic land, free in every deck, so it ranks below every card of the set";
  struct Case {
    uint32_t id;
    std::string source;
    std::string grade;
    double base;  // mean 0.575; healthy scores 48.25, 53.25 (commons), 54.25, 52.25 (rares)
    bool observed;
  };
  const Case cases[] = {
      {2, cached, "B", 53.25, true},
      {5, cached + ": only 60 games in hand, so its win rate is weighed lightly against the set's average", "B",
       52.0 + 100.0 * (60 * 0.125 / 360), true},
      {6, average + "rare", "B?", 53.25, false},       // games but none in hand: the rares' mean
      {7, average + "common", "C?", 50.75, false},     // not in the reply: the commons' mean
      {11, average + "card", "C?", 52.0, false},       // a rarity the snapshot does not rate: the set's mean
      {10, cached + ": a card unknown to the statistics and the card data, so it ranks below every card of the set",
       "F?", 48.25 - 10.0, false},                     // no record anywhere: at the bottom too
      {8, basic, "F", 48.25 - 10.0, false},            // ten points below the weakest card
      {9, basic, "F", 48.25 - 10.0, false},            // even with a win rate of its own
  };
  std::vector<uint32_t> ids;
  for (const Case& c : cases) ids.push_back(c.id);
  const RatingSources sources = build("ZZX", "PremierDraft", ids, given);
  for (const Case& c : cases) {
    const power::RatingSourceEntry& entry = sources.source_entries.at(c.id);
    EXPECT_EQ(entry.source, c.source) << c.id;
    EXPECT_EQ(entry.grade, c.grade) << c.id;
    EXPECT_NEAR(entry.base_score, c.base, 1e-9) << c.id;
    EXPECT_EQ(entry.observed, c.observed) << c.id;
    EXPECT_FALSE(entry.proxy) << c.id;
    EXPECT_TRUE(power::on_win_rate_points(entry)) << c.id;
  }
}

TEST_F(BuildRatingSources, AHealthyRecordInALaterSnapshotBeatsASparseEarlierOne) {
  cache_reply("ratings_ZZX_PremierDraft.json", {rated(7, "Seven", 0.55, 400), rated(8, "Eight", 0.5, 400)});
  const RatingSources sources = build("ZZX", "PremierDraft", {7}, map_of({rated(7, "Seven", 0.6, 99)}));
  EXPECT_EQ(sources.source_entries.at(7).source, "17Lands ZZX PremierDraft snapshot (cached)");
  EXPECT_TRUE(sources.source_entries.at(7).observed);
  EXPECT_EQ(sources.ratings.at(7).ever_drawn_game_count, 400u);
  // Both snapshots were used, and both are of set ZZX.
  EXPECT_FALSE(sources.source_entries.at(7).proxy);
}

// The view shares the set's map between picks: a map changed in place is still read
// anew, and a view already handed out keeps what it was given.
TEST_F(BuildRatingSources, AGivenMapChangedInPlaceIsReadAnewAndEarlierViewsKeepTheirRecords) {
  RatingMap given = map_of({rated(1, "One", 0.55, 500), rated(2, "Two", 0.5, 500)});
  const RatingSources before = build("ZZX", "PremierDraft", {1}, given);
  given.at(2).name = "Two Renamed";
  given.insert_or_assign(3, rated(3, "Three", 0.6, 500));
  const RatingSources after = build("ZZX", "PremierDraft", {1}, given);

  EXPECT_EQ(after.ratings.at(2).name, "Two Renamed");
  EXPECT_TRUE(after.ratings.contains(3));
  EXPECT_EQ(before.ratings.at(2).name, "Two");
  EXPECT_FALSE(before.ratings.contains(3));
  EXPECT_EQ(build("ZZX", "PremierDraft", {1}, given).ratings.get(), given);
}

TEST(SharedRatingMap, AnEditNeverReachesAnotherHolderOfTheMap) {
  const auto set_map = std::make_shared<const RatingMap>(map_of({rated(1, "One", 0.55, 500)}));
  SharedRatingMap shared(set_map);
  shared.edit().at(1).name = "Changed";
  EXPECT_EQ(set_map->at(1).name, "One");
  EXPECT_EQ(shared.at(1).name, "Changed");

  SharedRatingMap copy = shared;
  copy.edit().erase(1);
  EXPECT_EQ(shared.at(1).name, "Changed");
  EXPECT_TRUE(copy.empty());
}

TEST_F(BuildRatingSources, MatchesAnotherPrintingByNameWithTheMostGames) {
  cache_reply("ratings_ZZY_PremierDraft.json",
              {rated(51, "Twin Spell", 0.55, 800), rated(52, "Twin Spell", 0.58, 1200), rated(53, "Tie", 0.5, 500),
               rated(54, "Tie", 0.6, 500), rated(55, "Filler", 0.52, 700)});
  const RatingMap given = map_of({rated(5, "Twin Spell", std::nullopt, std::nullopt), rated(6, "TIE!", std::nullopt, 0)});
  const RatingSources sources = build("ZZX", "PremierDraft", {5, 6}, given);

  EXPECT_EQ(sources.ratings.at(5).mtga_id, 5u);
  EXPECT_EQ(sources.ratings.at(5).ever_drawn_game_count, 1200u);
  EXPECT_EQ(sources.ratings.at(52).mtga_id, 52u);  // still under its own id too
  EXPECT_EQ(sources.ratings.at(6).ever_drawn_win_rate, 0.5);  // equal games: the smaller id
  const power::RatingSourceEntry& entry = sources.source_entries.at(5);
  EXPECT_EQ(entry.source, "17Lands ZZY PremierDraft snapshot (cached) (same card, alternate printing)");
  EXPECT_TRUE(entry.proxy);
  EXPECT_TRUE(entry.observed);
}

TEST_F(BuildRatingSources, SnapshotsOfSeveralSetsMakeEveryObservationAProxy) {
  // Card 1 is rated by the requested set's map; card 2 only by the LCI archive, by name.
  const RatingMap given = map_of({rated(1, "Own Card", 0.55, 500), rated(2, "Acrobatic Leap", std::nullopt, 0)});
  const RatingSources sources = build("ZZX", "PremierDraft", {1, 2}, given);
  EXPECT_TRUE(sources.source_entries.at(1).proxy);
  EXPECT_EQ(sources.source_entries.at(1).source, "17Lands ZZX PremierDraft snapshot");
  EXPECT_EQ(sources.source_entries.at(2).source, std::string(kLciArchiveLabel) + " (same card, alternate printing)");
  EXPECT_TRUE(sources.source_entries.at(2).proxy);
  EXPECT_TRUE(sources.ratings.contains(kAcrobaticLeap));
}

TEST_F(BuildRatingSources, LabelsFollowTheNormalisedSetAndFormat) {
  // The built-in LCI archive for "lci" in any case; a given map for the same set comes first.
  RatingSources archive = build("lci", "PremierDraft", {kAcrobaticLeap});
  EXPECT_EQ(archive.source_entries.at(kAcrobaticLeap).source, kLciArchiveLabel);
  EXPECT_FALSE(archive.source_entries.at(kAcrobaticLeap).proxy);

  const RatingMap given = map_of({rated(kAcrobaticLeap, "Acrobatic Leap", 0.56, 1000)});
  RatingSources snapshot = build(" Lci\t", "", {kAcrobaticLeap}, given);
  EXPECT_EQ(snapshot.source_entries.at(kAcrobaticLeap).source, "17Lands LCI PremierDraft snapshot");
  EXPECT_FALSE(snapshot.source_entries.at(kAcrobaticLeap).proxy);

  // Another set's built-in archive says it is one, not a snapshot of the service's.
  constexpr uint32_t kSoulWardenInDsk = 32675;
  RatingSources dsk = build("DSK", "PremierDraft", {kSoulWardenInDsk});
  EXPECT_EQ(dsk.source_entries.at(kSoulWardenInDsk).source,
            "Quor Power provisional static-facts prior; no win rate in 17Lands DSK PremierDraft archive (built in)");

  // Another format: the archive is off target.
  RatingSources trad = build("LCI", "TradDraft", {kAcrobaticLeap});
  EXPECT_EQ(trad.source_entries.at(kAcrobaticLeap).source, kLciArchiveLabel);
  EXPECT_TRUE(trad.source_entries.at(kAcrobaticLeap).proxy);

  // No set: every snapshot is off target; the prior gets the set "UNKNOWN".
  RatingSources blank = build("  ", "PremierDraft", {1, 2}, map_of({rated(1, "Own", 0.55, 500)}));
  EXPECT_EQ(blank.source_entries.at(1).source, "17Lands  PremierDraft snapshot");
  EXPECT_TRUE(blank.source_entries.at(1).proxy);
  EXPECT_THAT(blank.source_entries.at(2).source, StartsWith("17Lands  PremierDraft snapshot: a card unknown"));
}

TEST_F(BuildRatingSources, CachedRepliesAreFoundByFileNameAndReadAnewWhenChanged) {
  cache_reply("ratings_lci_premierdraft.json", {rated(901, "Cached One", 0.55, 500)});
  cache_reply("ratings_LCI_TradDraft.json", {rated(902, "Cached Two", 0.55, 500)});
  cache_reply("Ratings_LCI_PremierDraft.json", {rated(903, "Ignored", 0.55, 500)});
  cache_reply("ratings_LCI_PremierDraft.JSON", {rated(904, "Ignored", 0.55, 500)});
  cache_reply("ratings_lci_Premier_Draft.json", {rated(905, "Ignored", 0.55, 500)});
  dir_.write("ratings_LCI_Sealed.json", R"([{"mtga_id": 906, "name": "Trunc)");

  const RatingSources sources = build("LCI", "PremierDraft", {901, 902, 903, 904, 905, 906});
  EXPECT_EQ(sources.source_entries.at(901).source, "17Lands LCI premierdraft snapshot (cached)");
  EXPECT_FALSE(sources.source_entries.at(901).proxy);
  EXPECT_EQ(sources.source_entries.at(902).source, "17Lands LCI TradDraft snapshot (cached)");
  EXPECT_TRUE(sources.source_entries.at(902).proxy);
  // The ignored files rate nothing: those cards, known nowhere, are at the bottom of the
  // scale of the snapshot read.
  for (uint32_t ignored : {903u, 904u, 905u, 906u}) {
    EXPECT_THAT(sources.source_entries.at(ignored).source,
                StartsWith("17Lands LCI premierdraft snapshot (cached): a card unknown to the statistics"));
  }

  // Rewritten in place with the same size and modification time: still read anew.
  const fs::path file = dir_ / "ratings_lci_premierdraft.json";
  const auto modified = fs::last_write_time(file);
  cache_reply("ratings_lci_premierdraft.json", {rated(901, "Cached Uno", 0.55, 500)});
  fs::last_write_time(file, modified);
  EXPECT_EQ(build("LCI", "PremierDraft", {901}).ratings.at(901).name, "Cached Uno");
  fs::remove(file);
  EXPECT_EQ(build("LCI", "PremierDraft", {901}).source_entries.at(901).source, kPriorLabel);
}

// The population a reply's cards are graded in is kept between calls, and goes with the
// records it was worked out of: a rewritten reply is graded against its new records.
TEST_F(BuildRatingSources, ARewrittenReplyIsGradedAgainstItsNewRecords) {
  cache_reply("ratings_ZZQ_PremierDraft.json",
              {rated(911, "Zzq A", 0.6, 500), rated(912, "Zzq B", 0.5, 500), rated(913, "Zzq C", 0.4, 500)});
  // The mean is 0.5: 0.6 on 500 games shrinks to 0.5625, 6.25 points above the mean's 52.
  EXPECT_NEAR(build("ZZQ", "PremierDraft", {911}).source_entries.at(911).base_score, 58.25, 1e-9);
  EXPECT_NEAR(build("ZZQ", "PremierDraft", {911}).source_entries.at(911).base_score, 58.25, 1e-9);

  cache_reply("ratings_ZZQ_PremierDraft.json",
              {rated(911, "Zzq A", 0.6, 500), rated(912, "Zzq B", 0.6, 500), rated(913, "Zzq C", 0.6, 500)});
  EXPECT_NEAR(build("ZZQ", "PremierDraft", {911}).source_entries.at(911).base_score, 52.0, 1e-9);
}

// A kept view is handed out again while the set, the format, the cards (in any order,
// repeats aside) and the snapshots' records stay the same, and extended to cards added that
// no other snapshot rates; anything else builds it anew. Whatever it hands out is the view
// a build without the memo gives.
TEST_F(BuildRatingSources, AKeptViewLastsUntilItsInputsChange) {
  constexpr uint32_t kAbuelosAwakening = 87131;  // another LCI card with games in the built-in archive
  RatingMap given = map_of({rated(1, "One", 0.55, 500), rated(2, "Two", 0.5, 500)});
  RatingViewMemo memo;
  RatingLibrary kept_library = library_;
  kept_library.views = &memo;
  RatingsOrigin origin = RatingsOrigin::service_answer;  // what the given map's label names
  enum class Outcome { kept, extended, built };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string format;
    std::vector<uint32_t> ids;
    Outcome outcome;
  };
  const std::vector<Step> steps = {
      {"first request", [] {}, "PremierDraft", {2, 1}, Outcome::built},
      {"same cards, other order, repeats", [] {}, "PremierDraft", {1, 2, 1}, Outcome::kept},
      {"the given map changes in place", [&] { given.at(1).ever_drawn_win_rate = 0.6; }, "PremierDraft", {1, 2},
       Outcome::built},
      {"unchanged", [] {}, "PremierDraft", {2, 1}, Outcome::kept},
      {"the same map, named by the cached reply it came from", [&] { origin = RatingsOrigin::cached_reply; },
       "PremierDraft", {2, 1}, Outcome::built},
      {"still the cached reply", [] {}, "PremierDraft", {2, 1}, Outcome::kept},
      {"the service's answer, the same records", [&] { origin = RatingsOrigin::service_answer; }, "PremierDraft",
       {2, 1}, Outcome::built},
      {"a card nothing rates comes", [] {}, "PremierDraft", {1, 2, 3}, Outcome::extended},
      {"the extended view handed out again", [] {}, "PremierDraft", {3, 2, 1}, Outcome::kept},
      {"a card another snapshot rates comes", [] {}, "PremierDraft", {1, 2, 3, kAcrobaticLeap}, Outcome::built},
      {"a card a used snapshot rates comes", [] {}, "PremierDraft", {1, 2, 3, kAcrobaticLeap, kAbuelosAwakening},
       Outcome::extended},
      {"that view handed out again", [] {}, "PremierDraft", {kAbuelosAwakening, 1, 2, 3, kAcrobaticLeap},
       Outcome::kept},
      {"a card goes", [] {}, "PremierDraft", {1, 2, kAcrobaticLeap, kAbuelosAwakening}, Outcome::built},
      {"another format", [] {}, "QuickDraft", {1, 2, 3}, Outcome::built},
      {"the memo cleared", [&] { memo.clear(); }, "QuickDraft", {1, 2, 3}, Outcome::built},
      {"unchanged again", [] {}, "QuickDraft", {1, 2, 3}, Outcome::kept},
      {"a cached reply comes", [&] { cache_reply("ratings_ZZX_QuickDraft.json", {rated(3, "Three", 0.6, 400)}); },
       "QuickDraft", {1, 2, 3}, Outcome::built},
      // A reply just written is parsed anew on every call until it settles: new records.
      {"the reply not yet settled", [] {}, "QuickDraft", {1, 2, 3}, Outcome::built},
      {"the reply rewritten",
       [&] { cache_reply("ratings_ZZX_QuickDraft.json", {rated(3, "Three", 0.45, 4000), rated(4, "Four", 0.5, 400)}); },
       "QuickDraft", {1, 2, 3}, Outcome::built},
  };
  for (const Step& step : steps) {
    step.change();
    const uint64_t built_before = memo.built;
    const uint64_t extended_before = memo.extended;
    const RatingSources kept = build_rating_sources("ZZX", step.format, step.ids, given, kept_library, origin);
    const RatingSources fresh = build_rating_sources("ZZX", step.format, step.ids, given, library_, origin);
    EXPECT_EQ(memo.built - built_before, step.outcome == Outcome::built ? 1u : 0u) << step.what;
    EXPECT_EQ(memo.extended - extended_before, step.outcome == Outcome::extended ? 1u : 0u) << step.what;
    EXPECT_EQ(kept.source_entries, fresh.source_entries) << step.what;
    EXPECT_EQ(kept.ratings.get(), fresh.ratings.get()) << step.what;
    EXPECT_EQ(kept.supplemental, fresh.supplemental) << step.what;
  }
}

TEST_F(BuildRatingSources, RepeatedAndEmptyRequests) {
  const RatingSources repeated = build("ZZX", "PremierDraft", {1, 1, 2, 1}, map_of({rated(1, "One", 0.55, 500)}));
  EXPECT_EQ(repeated.source_entries.size(), 2u);
  EXPECT_TRUE(repeated.source_entries.at(1).observed);

  const RatingSources empty = build("ZZX", "PremierDraft", {}, map_of({rated(1, "One", 0.55, 500)}));
  EXPECT_TRUE(empty.ratings.empty());
  EXPECT_TRUE(empty.source_entries.empty());
}

TEST_F(BuildRatingSources, MergesSupplementalRatingsOfTheSetDeduplicatedAndSorted) {
  // Two admitted community sheets of set ZZX; a third file repeats the first's rating of
  // one card under another spelling of its name.
  const std::string sheet_a = "name,cs\nFire // Ice,B\nSol Ring,A\n";
  const std::string sheet_b = "name,cs\nFire // Ice,C+\n";
  const std::string sheet_c = "name,cs\nfire,C+\nSol Ring,A\n";
  nlohmann::json entries = nlohmann::json::array();
  auto admit = [&](const std::string& snapshot, const std::string& payload) {
    entries.push_back({{"source", "community-sheet"}, {"snapshot", snapshot}, {"set", "ZZX"}, {"format", "PremierDraft"},
                       {"content_sha256", util::sha256_hex(payload)}, {"capabilities", {"ingest", "derive_score"}}});
  };
  admit("a", sheet_a);
  admit("b", sheet_b);
  admit("c", sheet_c);
  PolicyResult<SourcePolicy> policy =
      parse_source_policy(nlohmann::json{{"version", 1}, {"default", "deny"}, {"entries", entries}}.dump());
  ASSERT_TRUE(policy);
  library_.policy = &*policy;
  auto write_pack = [&](const std::string& file, const std::string& label, const std::string& snapshot,
                        const std::string& payload, nlohmann::json ratings) {
    dir_.write("draft-ratings/" + file,
               nlohmann::json{{"source", label}, {"source_id", "community-sheet"}, {"set", "ZZX"}, {"snapshot", snapshot},
                              {"content_sha256", "x"}, {"provider_payload", payload}, {"ratings", ratings}}
                   .dump());
  };
  write_pack("1.json", "community-sheet", "b", sheet_b, {{{"name", "Fire // Ice"}, {"grade", "C+"}}});
  write_pack("2.json", "Community-Sheet", "a", sheet_a,
             {{{"name", "Fire // Ice"}, {"grade", "B"}}, {{"name", "Sol Ring"}, {"grade", "A"}}});
  write_pack("3.json", "community-sheet", "c", sheet_c,
             {{{"name", "fire"}, {"grade", "C+"}}, {{"name", "Sol Ring"}, {"grade", "A"}}});

  const RatingSources sources = build("zzx", "PremierDraft", {});
  ASSERT_EQ(sources.supplemental.size(), 2u);
  // File 3 repeats file 1's rating of Fire // Ice under another spelling: the first one
  // met stays. Lists are sorted by source (capitals first), then score, grade and note.
  const auto& fire = sources.supplemental.at("fire");
  ASSERT_EQ(fire.size(), 2u);
  EXPECT_EQ(fire[0], (SupplementalRatingEntry{"Community-Sheet", std::nullopt, "Fire // Ice", "B", std::nullopt}));
  EXPECT_EQ(fire[1], (SupplementalRatingEntry{"community-sheet", std::nullopt, "Fire // Ice", "C+", std::nullopt}));
  const auto& sol_ring = sources.supplemental.at("solring");
  ASSERT_EQ(sol_ring.size(), 2u);
  EXPECT_EQ(sol_ring[0].source, "Community-Sheet");
  EXPECT_EQ(sol_ring[1].source, "community-sheet");
}

TEST_F(BuildRatingSources, SupplementalRatingsFollowTheUsedSetsAndTheFormatAsGiven) {
  // One admitted community sheet per set, without a format (so for PremierDraft); the
  // label's letter case tells them apart.
  const std::string zzx_sheet = "name,cs\nSol Ring,A\n";
  const std::string lci_sheet = "name,cs\nSol Ring,B\n";
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& [set, payload] : {std::pair{"ZZX", zzx_sheet}, std::pair{"LCI", lci_sheet}}) {
    entries.push_back({{"source", "community-sheet"}, {"snapshot", set}, {"set", set}, {"format", "PremierDraft"},
                       {"content_sha256", util::sha256_hex(payload)}, {"capabilities", {"ingest", "derive_score"}}});
  }
  PolicyResult<SourcePolicy> policy =
      parse_source_policy(nlohmann::json{{"version", 1}, {"default", "deny"}, {"entries", entries}}.dump());
  ASSERT_TRUE(policy);
  library_.policy = &*policy;
  auto write_pack = [&](const std::string& set, const std::string& label, const std::string& payload,
                        const std::string& grade) {
    dir_.write("draft-ratings/" + set + ".json",
               nlohmann::json{{"source", label}, {"source_id", "community-sheet"}, {"set", set}, {"snapshot", set},
                              {"content_sha256", "x"}, {"provider_payload", payload},
                              {"ratings", {{{"name", "Sol Ring"}, {"grade", grade}}}}}
                   .dump());
  };
  write_pack("ZZX", "community-sheet", zzx_sheet, "A");
  write_pack("LCI", "COMMUNITY-SHEET", lci_sheet, "B");

  // Card 2 is rated only by the built-in LCI archive, through its name.
  const RatingMap names_an_lci_card = map_of({rated(2, "Acrobatic Leap", std::nullopt, 0)});
  struct Case {
    std::string set;
    std::string format;
    std::vector<uint32_t> ids;
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      {"ZZX", "PremierDraft", {}, {"community-sheet"}},
      {"ZZX", "", {}, {}},  // snapshots compare with PremierDraft, the packs with the blank format
      {" ", "PremierDraft", {2}, {"COMMUNITY-SHEET"}},  // no set of its own: only the used archive's
      {"ZZX", "PremierDraft", {2}, {"COMMUNITY-SHEET", "community-sheet"}},
  };
  for (const Case& c : cases) {
    const RatingSources sources = build(c.set, c.format, c.ids, names_an_lci_card);
    std::vector<std::string> labels;
    if (auto found = sources.supplemental.find("solring"); found != sources.supplemental.end()) {
      for (const SupplementalRatingEntry& entry : found->second) labels.push_back(entry.source);
    }
    EXPECT_EQ(labels, c.sources) << "'" << c.set << "' '" << c.format << "'";
  }
}

class ResolveRatingSources : public testing::RatingEngineFixture {
 protected:
  RatingSources resolve(std::string_view set, std::string_view format, std::vector<uint32_t> ids) {
    RatingEngine rating_engine = engine();
    return resolve_rating_sources(rating_engine, set, format, ids);
  }
};

// Cards the statistics do not rate stand, on the statistics' own scale, at the average of
// their rarity (or of the whole set when the rarity is unknown).
TEST_F(ResolveRatingSources, ACardKnownOnlyToTheCardCacheIsMatchedWithNoGames) {
  add_card(990001, "Zzx Homebrew Wurm", "G", "Creature - Wurm", "uncommon");
  const RatingSources sources = resolve("LCI", "PremierDraft", {990001, 990002});
  const power::RatingSourceEntry& known = sources.source_entries.at(990001);
  EXPECT_EQ(known.source, std::string(kLciArchiveLabel) +
                              ": no win rate for this card yet, so it stands at the set's average uncommon");
  EXPECT_FALSE(known.observed);
  EXPECT_TRUE(power::on_win_rate_points(known));
  EXPECT_EQ(sources.ratings.at(990001).name, "Zzx Homebrew Wurm");
  // A card nothing knows, most often a basic land the statistics leave out: at the bottom.
  const power::RatingSourceEntry& unknown = sources.source_entries.at(990002);
  EXPECT_EQ(unknown.source, std::string(kLciArchiveLabel) +
                                ": a card unknown to the statistics and the card data, so it ranks below every card "
                                "of the set");
  EXPECT_LT(unknown.base_score, known.base_score - 10.0);
  // The LCI fetch is served by the built-in archive: no request, and the memo holds it,
  // named as the archive it is.
  EXPECT_EQ(rating_requests(), 0u);
  EXPECT_EQ(cache_.at("LCI_PremierDraft").ratings.size(), 286u);
  EXPECT_EQ(cache_.at("LCI_PremierDraft").origin, RatingsOrigin::builtin_archive);
}

// Two drafts of one set in a session, as the advisor asks for each pack: a pack of rated
// cards, then a pack that nothing rates (which sends the memo to the service), then the
// rated pack again. Each card's source reads the same on both drafts, and names where
// the ratings came from: the service's answer is a live snapshot, a cached reply served
// while the service fails stays "(cached)", the built-in archive stays the archive. A
// practice draft between the drafts puts its table in the memo; the second draft never
// shows it as a 17Lands snapshot, and the practice's table stays as the practice left it.
TEST_F(ResolveRatingSources, EachDraftOfASessionNamesTheSourceItsRatingsCameFrom) {
  using namespace std::chrono_literals;
  constexpr uint32_t kUnrated = 990099;  // in no snapshot and unknown to the card service
  const std::string reply = reply_text({rated(990030, "Zzx Otter", 0.58, 900), rated(990031, "Zzx Badger", 0.52, 700),
                                        rated(990032, "Zzx Heron", 0.47, 400)});
  const std::string zzx_snapshot = "17Lands ZZX PremierDraft snapshot";
  const std::string zzx_cached = "17Lands ZZX PremierDraft snapshot (cached)";
  const std::string lci_archive(kLciArchiveLabel);
  enum class Service { answers, fails_with_cached_reply, fails_with_archive_only };
  struct Case {
    std::string name;
    Service service;
    bool practice_between;
    std::string first_draft_label;
    std::string second_draft_label;
    std::size_t requests;  // over both drafts, the second 31 s after the first
  };
  const Case cases[] = {
      {"a fresh answer", Service::answers, false, zzx_snapshot, zzx_snapshot, 1},
      {"a cached reply, the service failing", Service::fails_with_cached_reply, false, zzx_cached, zzx_cached, 2},
      {"the built-in archive, the service failing", Service::fails_with_archive_only, false, lci_archive, lci_archive,
       0},
      // The practice's table took the answer's place in the memo: the second draft reads
      // the reply that the answer left on disk, and says so.
      {"a practice after a fresh answer", Service::answers, true, zzx_snapshot, zzx_cached, 1},
      {"a practice, the service failing with a cached reply", Service::fails_with_cached_reply, true, zzx_cached,
       zzx_cached, 1},
      {"a practice, the service failing with the archive only", Service::fails_with_archive_only, true, lci_archive,
       lci_archive, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session: no memo, no reply on disk, no card rows.
    cache_.clear();
    fs::remove_all(library());
    db_.exec("DELETE FROM cards");
    identity_tried_.clear();
    image_tried_.clear();
    const std::size_t requests_before = rating_requests();
    // On the real clock's date, so that a reply file written by an answer ages with it.
    now_ = std::chrono::system_clock::now();
    const bool lci = c.service == Service::fails_with_archive_only;
    const std::string set = lci ? "LCI" : "ZZX";
    const std::vector<uint32_t> rated_pack =
        lci ? std::vector<uint32_t>{kAcrobaticLeap} : std::vector<uint32_t>{990030, 990031, 990032};
    if (c.service == Service::answers) {
      serve_ratings({200, {}, reply});
    } else {
      serve_ratings({503, {}, "busy"});
    }
    if (c.service == Service::fails_with_cached_reply) {
      fs::create_directories(library());
      const fs::path file = library() / "ratings_ZZX_PremierDraft.json";
      std::ofstream(file) << reply;
      fs::last_write_time(file, fs::file_time_type::clock::now() - 7 * 24h);
    }
    const auto draft = [&] {
      std::vector<std::string> sources;
      for (const std::vector<uint32_t>& pack : {rated_pack, std::vector<uint32_t>{kUnrated}, rated_pack}) {
        const RatingSources view = resolve(set, "PremierDraft", pack);
        for (uint32_t id : pack) sources.push_back(view.source_entries.at(id).source);
      }
      return sources;
    };

    const std::vector<std::string> first = draft();
    EXPECT_EQ(first.front(), c.first_draft_label);
    EXPECT_EQ(first.back(), c.first_draft_label);
    const RatingMap practice_table = map_of({rated(rated_pack.front(), "From The Catalog", 0.61, 5000)});
    if (c.practice_between) {
      cache_[ratings_cache_key(set, "PremierDraft")] = RatingsCacheEntry{
          .fetched_at = now_, .ratings = practice_table, .requests = {}, .origin = RatingsOrigin::practice_table};
    }
    now_ += 31s;
    const std::vector<std::string> second = draft();
    if (c.first_draft_label == c.second_draft_label) {
      EXPECT_EQ(second, first);
    } else {
      for (std::size_t i = 0; i < rated_pack.size(); ++i) {
        EXPECT_EQ(second[i], c.second_draft_label);
        EXPECT_EQ(second[i + rated_pack.size() + 1], c.second_draft_label);
      }
    }
    EXPECT_EQ(rating_requests() - requests_before, c.requests);
    if (c.practice_between) {
      const RatingsCacheEntry& entry = cache_.at(ratings_cache_key(set, "PremierDraft"));
      EXPECT_EQ(entry.origin, RatingsOrigin::practice_table);
      EXPECT_EQ(entry.ratings, practice_table);
    }
  }
}

// The memo's records of the requested cards are completed from the card cache in the view
// only: the memo keeps what the statistics said, and a record not requested stays as it is.
TEST_F(ResolveRatingSources, CompletesTheMemosRecordsFromTheCardCacheWithoutChangingTheMemo) {
  add_card(990020, "Zzx Cached Name", "G", "Creature - Wurm", "uncommon");
  const RatingMap memo = map_of({rated(990020, "", 0.55, 500), rated(990021, "Zzx Rated", 0.5, 500)});
  cache_["ZZX_PremierDraft"] = RatingsCacheEntry{now_, memo};

  const RatingSources completed = resolve("ZZX", "PremierDraft", {990020, 990021});
  EXPECT_EQ(completed.ratings.at(990020).name, "Zzx Cached Name");
  EXPECT_EQ(completed.ratings.at(990020).rarity, "uncommon");
  EXPECT_EQ(completed.source_entries.at(990020).source, "17Lands ZZX PremierDraft snapshot");

  // The card cache adds nothing to this request: the memo's records serve as they are.
  const RatingSources as_is = resolve("ZZX", "PremierDraft", {990021});
  EXPECT_EQ(as_is.ratings.at(990021), memo.at(990021));
  EXPECT_EQ(as_is.ratings.at(990020).name, "");
  EXPECT_EQ(cache_.at("ZZX_PremierDraft").ratings, memo);
  EXPECT_EQ(rating_requests(), 0u);
}

TEST_F(ResolveRatingSources, FetchesWhenNothingIsObservedAndRebuilds) {
  serve_ratings({200, {}, reply_text({rated(990010, "Zzx One", 0.55, 500), rated(990011, "Zzx Two", 0.5, 500)})});
  const RatingSources sources = resolve("ZZX", "PremierDraft", {990010});
  EXPECT_EQ(rating_requests(), 1u);
  EXPECT_EQ(sources.source_entries.at(990010).source, "17Lands ZZX PremierDraft snapshot");
  EXPECT_TRUE(sources.source_entries.at(990010).observed);
  EXPECT_TRUE(sources.ratings.contains(990011));
  EXPECT_TRUE(cache_.contains("ZZX_PremierDraft"));

  // The memo now answers; no second request.
  resolve("ZZX", "PremierDraft", {990010});
  EXPECT_EQ(rating_requests(), 1u);
}

TEST_F(ResolveRatingSources, NoFetchForLowerCaseSetsOtherFormatsOrWhileReplaying) {
  serve_ratings({200, {}, reply_text({rated(990010, "Zzx One", 0.55, 500)})});
  resolve("zzx", "PremierDraft", {990010});
  resolve("ZZX", "premierdraft", {990010});
  resolve("ZZX", "Cube", {990010});
  resolve("ZZXXXX", "PremierDraft", {990010});
  card_context_.replaying = true;
  resolve("ZZX", "PremierDraft", {990010});
  EXPECT_EQ(rating_requests(), 0u);
  EXPECT_TRUE(cache_.empty());

  card_context_.replaying = false;
  resolve("ZZX", "QuickDraft", {990010});
  EXPECT_EQ(rating_requests(), 1u);
}

TEST_F(ResolveRatingSources, PinnedCatalogCoversTheDraftWithoutNetworkOrCardChanges) {
  power::PowerCatalog catalog;
  catalog.set = "ZZX";
  catalog.format = "Limited";
  catalog.catalog_revision = "rev-1";
  catalog.intrinsic = {{1, 40.0}, {2, 20.0}};
  catalog.evidence = {{1, power::RatingSourceNote{"Catalog evidence", "B", true, true}}};
  const RatingMap pinned_ratings = map_of({rated(1, "Pinned One", 0.55, 500)});
  pinned_.emplace(PinnedCatalogView{catalog, pinned_ratings});
  cache_["ZZX_PremierDraft"] = RatingsCacheEntry{now_, map_of({rated(3, "From Memo", 0.5, 300)})};
  serve_ratings({200, {}, reply_text({rated(3, "Fetched", 0.5, 300)})});

  const RatingSources sources = resolve("ZZX", "PremierDraft", {1, 3, 4});
  EXPECT_TRUE(sources.supplemental.empty());
  ASSERT_EQ(sources.source_entries.size(), 2u);
  EXPECT_EQ(sources.source_entries.at(1), (power::RatingSourceEntry{"Catalog evidence", "B", 40.0, true, true}));
  EXPECT_EQ(sources.source_entries.at(2), (power::RatingSourceEntry{"Quor Power catalog rev-1", "", 20.0, false, false}));
  EXPECT_EQ(sources.ratings.at(1).name, "Pinned One");
  EXPECT_EQ(sources.ratings.at(3).name, "From Memo");
  EXPECT_FALSE(sources.ratings.contains(4));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(identity_tried_.empty());

  // A catalog of another set does not apply.
  catalog.set = "ABC";
  resolve("ZZX", "PremierDraft", {1});
  EXPECT_FALSE(identity_tried_.empty());
}

TEST(PinnedCatalog, CoversItsSetAndDraftOrSealedFormats) {
  power::PowerCatalog limited;
  limited.set = "HOB";
  limited.format = "Limited";
  power::PowerCatalog premier;
  premier.set = "HOB";
  premier.format = "PremierDraft";
  power::PowerCatalog lower_limited = limited;
  lower_limited.format = "limited";
  struct Case {
    const power::PowerCatalog* catalog;
    std::string set;
    std::string format;
    bool covers;
  };
  const Case cases[] = {
      {&limited, "hob", "PremierDraft", true}, {&limited, "HOB", "Sealed", true},  {&limited, "HOB", "limited", true},
      {&limited, "HOB", "Cube", false},        {&limited, "LCI", "PremierDraft", false},
      {&premier, "HOB", "premierdraft", true}, {&premier, "HOB", "QuickDraft", false},
      {&limited, "HOB ", "PremierDraft", false}, {&limited, "HO", "PremierDraft", false},
      {&limited, "HOB", "tradSEALED", true},    {&limited, "HOB", "MyDraftNight", true},
      {&lower_limited, "HOB", "LIMITED", true}, {&lower_limited, "HOB", "PremierDraft", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(covers_set_format(*c.catalog, c.set, c.format), c.covers) << c.catalog->format << " " << c.set << " " << c.format;
  }
}

TEST(PinnedCatalog, RatingMapTakesEvidenceOrTheCatalogLabel) {
  power::PowerCatalog catalog;
  catalog.set = "HOB";
  catalog.format = "PremierDraft";
  catalog.catalog_revision = "rev-7";
  EXPECT_TRUE(catalog_rating_map(catalog).empty());

  catalog.intrinsic = {{1, 41.5}, {2, 12.0}};
  catalog.evidence = {{1, {"Observed HOB", "B+", true, true}}, {9, {"Orphan", "A", false, true}}};
  const power::RatingSourceEntries table = catalog_rating_map(catalog);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(1), (power::RatingSourceEntry{"Observed HOB", "B+", 41.5, true, true}));
  EXPECT_EQ(table.at(2), (power::RatingSourceEntry{"Quor Power catalog rev-7", "", 12.0, false, false}));
}

}  // namespace
}  // namespace quor::draft::ratings
