#include "draft/ratings/deck_ratings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::draft::ratings {
namespace {

RatingsCacheEntry rating_ids(std::vector<uint32_t> ids) {
  RatingsCacheEntry entry;
  for (uint32_t id : ids) entry.ratings[id] = Rating{};
  return entry;
}

// With two sets in the memo, the deck is rated by the set its cards come from, whatever
// order the memo keeps its entries in.
TEST(RatingsForDeck, TakesTheSetThatRatesTheDecksCards) {
  struct Case {
    const char* name;
    RatingsCache cache;
    std::unordered_map<uint32_t, uint32_t> deck;
    const char* expected;  // key of the entry, nullptr for none
  };
  const Case cases[] = {
      {"the deck's set second", {{"AAA_PremierDraft", rating_ids({1, 2})}, {"BBB_PremierDraft", rating_ids({10, 11, 12})}},
       {{10, 2}, {11, 1}, {12, 4}, {99, 17}}, "BBB_PremierDraft"},
      {"the deck's set first", {{"AAA_PremierDraft", rating_ids({10, 11, 12})}, {"BBB_PremierDraft", rating_ids({1, 2})}},
       {{10, 2}, {11, 1}}, "AAA_PremierDraft"},
      {"a tie goes to the first key", {{"ZZZ_QuickDraft", rating_ids({10})}, {"MMM_QuickDraft", rating_ids({11})}},
       {{10, 1}, {11, 1}}, "MMM_QuickDraft"},
      {"no set rates the deck", {{"AAA_PremierDraft", rating_ids({1, 2})}}, {{10, 1}}, nullptr},
      {"an empty memo", {}, {{10, 1}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RatingMap& got = ratings_for_deck(c.cache, c.deck);
    if (!c.expected) {
      EXPECT_TRUE(got.empty());
    } else {
      EXPECT_EQ(&got, &c.cache.at(c.expected).ratings);
    }
  }
}

}  // namespace
}  // namespace quor::draft::ratings
