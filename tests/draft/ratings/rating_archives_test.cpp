/*
 * Checks the rating archives built into the program, from the raw table of texts to the parsed
 * maps. The tests pin the order of the sets, which statistics each set has, the keys of every
 * record, the index by card name, and the digests that the built-in source policy holds. Several
 * of them reach an archive by its position, 7 for HOB and 8 for LCI, so a set added before those
 * shifts what they look at.
 */
#include "draft/ratings/rating_archives.h"

#include <gtest/gtest.h>


#include "draft/ratings/source_policy.h"
#include "util/hashing.h"
#include "util/json_document.h"

namespace quor::draft::ratings {
namespace {

// One bit per optional statistic.
constexpr unsigned kAvgSeen = 1u << 0;
constexpr unsigned kAvgPick = 1u << 1;
constexpr unsigned kSeen = 1u << 2;
constexpr unsigned kGames = 1u << 3;
constexpr unsigned kInHand = 1u << 4;
constexpr unsigned kPlayRate = 1u << 5;
constexpr unsigned kWinRate = 1u << 6;
constexpr unsigned kImprovement = 1u << 7;

// Which optional statistics are present in at least one record.
unsigned statistics_present(const RatingMap& ratings) {
  // One record with a value is enough to set a bit, so the result tells what a set offers at all,
  // not that every record has it. A value of zero still counts as present, because the optional is
  // tested and not its number.
  unsigned present = 0;
  for (const auto& [id, r] : ratings) {
    present |= (r.avg_seen ? kAvgSeen : 0) | (r.avg_pick ? kAvgPick : 0) | (r.seen_count ? kSeen : 0) |
               (r.game_count ? kGames : 0) | (r.ever_drawn_game_count ? kInHand : 0) | (r.play_rate ? kPlayRate : 0) |
               (r.ever_drawn_win_rate ? kWinRate : 0) | (r.drawn_improvement_win_rate ? kImprovement : 0);
  }
  return present;
}

TEST(RatingArchives, TableListsEighteenSetsAndEveryTextReads) {
  const std::vector<std::string> expected_sets = {"BLB", "DFT", "DSK", "ECL", "EOE", "FDN", "FIN", "HOB", "LCI",
                                                  "LTR", "MKM", "MSH", "OTJ", "SOS", "TDM", "TLA", "TMT", "WOE"};
  std::vector<std::string> table_sets;
  for (const RatingArchiveText& entry : rating_archive_table()) table_sets.emplace_back(entry.set_code);
  EXPECT_EQ(table_sets, expected_sets);

  const std::vector<RatingArchive>& archives = builtin_rating_archives();
  // This must stop the test on failure: the loop below uses the same index for expected_sets, and
  // a nineteenth archive would read past its end.
  ASSERT_EQ(archives.size(), 18u);
  for (std::size_t i = 0; i < archives.size(); ++i) {
    EXPECT_EQ(archives[i].set_code, expected_sets[i]);
    EXPECT_EQ(archives[i].format, "PremierDraft");
  }
}

TEST(RatingArchives, EachArchiveCarriesItsStatistics) {
  const unsigned counts = kSeen | kGames | kInHand;
  struct Case {
    std::string set;
    std::size_t min_records;
    unsigned statistics;
  };
  // Sets without Arena-id keyed data have no records; OTJ and MKM come from an export
  // without a seen count; LCI's public game data give in-hand games and win rate only.
  const Case cases[] = {
      {"BLB", 250, counts}, {"DFT", 0, 0},       {"DSK", 250, counts}, {"ECL", 0, 0},
      {"EOE", 250, counts}, {"FDN", 250, counts}, {"FIN", 250, counts},
      {"HOB", 188, kAvgSeen | kAvgPick | kSeen | kGames | kInHand | kPlayRate | kWinRate | kImprovement},
      {"LCI", 286, kInHand | kWinRate}, {"LTR", 0, 0}, {"MKM", 250, kGames | kInHand}, {"MSH", 250, counts},
      {"OTJ", 250, kGames | kInHand}, {"SOS", 250, counts}, {"TDM", 250, counts}, {"TLA", 250, counts},
      {"TMT", 200, counts}, {"WOE", 0, 0},
  };
  const std::vector<RatingArchive>& archives = builtin_rating_archives();
  for (const Case& c : cases) {
    auto archive = std::find_if(archives.begin(), archives.end(), [&](const auto& a) { return a.set_code == c.set; });
    // Ends the test before the end iterator is dereferenced below.
    ASSERT_NE(archive, archives.end()) << c.set;
    EXPECT_GE(archive->ratings.size(), c.min_records) << c.set;
    // Any size satisfies "at least 0", so the sets without records need this check of their own.
    if (c.min_records == 0) {
      EXPECT_TRUE(archive->ratings.empty()) << c.set;
    }
    EXPECT_EQ(statistics_present(archive->ratings), c.statistics) << c.set;
    for (const auto& [id, rating] : archive->ratings) {
      ASSERT_EQ(id, rating.mtga_id);
      ASSERT_FALSE(rating.name.empty()) << c.set << " " << id;
      if (rating.ever_drawn_win_rate) {
        ASSERT_GT(*rating.ever_drawn_win_rate, 0.0) << c.set << " " << id;
      }
    }
  }
  EXPECT_EQ(builtin_rating_archives()[8].ratings.size(), 286u);  // LCI: every draft card of the set
}

TEST(RatingArchives, RecordsHoldAllFourteenKeys) {
  for (const RatingArchiveText& entry : rating_archive_table()) {
    Result<util::json::Document> document = util::json::parse(entry.text);
    ASSERT_TRUE(document) << entry.set_code;
    for (const util::json::Value& record : document->root().elements()) {
      // Six descriptive keys and eight statistics make fourteen. A key must be written even where
      // the set lacks that statistic: LCI has only two of the eight, yet its records have all the
      // keys.
      ASSERT_EQ(record.members().size(), 14u) << entry.set_code;
    }
  }
}

TEST(RatingArchives, NameKeyIndexPointsAtTheRecordWithMostGames) {
  const RatingArchive& lci = builtin_rating_archives()[8];
  ASSERT_EQ(lci.set_code, "LCI");
  // The key is the name in lower case without its space.
  EXPECT_EQ(lci.best_by_name_key.at("acrobaticleap"), 87132u);
  // Equal sizes mean that no two LCI records share a name key.
  EXPECT_EQ(lci.best_by_name_key.size(), lci.ratings.size());
}

TEST(RatingArchives, PolicyDigestsAreThoseOfTheBuiltInSnapshots) {
  PolicyResult<SourcePolicy> policy = parse_source_policy(builtin_source_policy_text());
  ASSERT_TRUE(policy);
  // The digest is taken over the archive's text, so any edit to that text, even to its white
  // space, needs a new digest in the policy. Entry 0 of the policy is LCI and entry 1 is HOB.
  EXPECT_EQ(policy->entries.at(0).content_sha256, util::sha256_hex(builtin_lci_archive_text()));
  EXPECT_EQ(policy->entries.at(1).content_sha256, util::sha256_hex(rating_archive_table()[7].text));
  EXPECT_EQ(rating_archive_table()[7].set_code, "HOB");
}

}  // namespace
}  // namespace quor::draft::ratings
