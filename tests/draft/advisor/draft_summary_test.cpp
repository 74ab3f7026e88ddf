#include "draft/advisor/draft_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "advisor_fixture.h"
#include "cards/card_seed.h"
#include "draft/advisor/pack_recommendations.h"
#include "draft/catalog/bundled_catalog.h"
#include "log/draft_line.h"

namespace quor::draft::advisor {
namespace {

std::string read_log(std::string_view name) {
  std::ifstream in(std::string(QUOR_TEST_DATA_DIR) + "/log/" + std::string(name), std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

TEST(DraftSummary, AnEmptyPoolHasNoSummaryAndAsksNothing) {
  testing::AdvisorWorld world;
  world.event_name = "PremierDraft_LCI_20231114";
  AdvisorContext context = world.context();
  EXPECT_FALSE(build_draft_summary(context));
  EXPECT_TRUE(world.server().requests().empty());
}

TEST(DraftSummary, NoPowerCatalogNoSummary) {
  testing::AdvisorWorld world;
  world.event_name = "CubeDraft_HOB_20260814";  // the signed catalog lists HOB, not this format
  world.pool = {103383};
  AdvisorContext context = world.context();
  EXPECT_FALSE(build_draft_summary(context));
}

// Replays the recorded DSK draft through the advisor, as the live program does.
void replay_dsk_draft(testing::AdvisorWorld& world) {
  const std::string log = read_log("premier-draft.log");
  std::size_t start = 0;
  {
    AdvisorContext context = world.context();
    build_pack_recommendations(context, {log::DraftLogEvent::Join{"PremierDraft_DSK_20260721"}});
  }
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    auto event = log::handle_draft_line(std::string_view(log).substr(start, end - start));
    start = end + 1;
    if (!event) continue;
    AdvisorContext context = world.context();
    if (auto view = build_pack_recommendations(context, *event);
        view && std::holds_alternative<log::DraftLogEvent::Pack>(event->value)) {
      world.draft = std::move(view);
    }
  }
}

TEST(DraftSummary, ARealDraftSummedUp) {
  testing::AdvisorWorld world;
  replay_dsk_draft(world);
  ASSERT_EQ(world.pool.size(), 42u);

  AdvisorContext context = world.context();
  auto summary = build_draft_summary(context);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->set, "DSK");
  EXPECT_EQ(summary->format, "PremierDraft");
  EXPECT_EQ(summary->pool_size, 42u);
  ASSERT_FALSE(summary->build_options.empty());
  const BuildOption& best = summary->build_options.front();
  EXPECT_EQ(summary->colors, best.colors);
  std::vector<BuildCard> deck = best.cards;
  deck.insert(deck.end(), best.lands.begin(), best.lands.end());
  EXPECT_EQ(summary->cards, deck);
  EXPECT_EQ(summary->alternatives, best.cuts);
  EXPECT_EQ(summary->basic_lands, best.basic_lands);
  EXPECT_EQ(summary->spell_count, best.spell_count);
  EXPECT_EQ(summary->land_count, 17u);
  EXPECT_EQ(summary->confidence, best.confidence);
  EXPECT_LE(summary->alternative_limit + 1u, summary->build_options.size());
  EXPECT_FALSE(summary->catalog_revision.empty());
  // Every drafted copy is in the deck or among the cuts, lands aside.
  uint32_t copies = 0;
  for (const BuildCard& card : summary->cards) copies += card.qty;
  for (const BuildCard& card : summary->alternatives) copies += card.qty;
  EXPECT_LE(copies, 42u);
  EXPECT_EQ(clone_draft_summary(*summary), *summary);
}

// The demo's draft (the recorded log, the demo's 17Lands reply, the DSK card seed): the
// deck's numbers add up. Each card is listed once, a drafted land with the lands and not
// among the spells; the spells make the spell count, the lands and basics the land count;
// and every row shows the mana value the curve counts, a Room at its cheaper half.
TEST(DraftSummary, TheDemoDecksNumbersAddUp) {
  testing::AdvisorWorld world;
  ASSERT_TRUE(cards::import_card_seed(world.cards_db(), std::string(QUOR_TEST_DATA_DIR) + "/cards/dsk_card_seed.jsonl.gz"));
  std::ifstream reply_file(std::string(QUOR_SOURCE_DIR) + "/data/demo/ratings_DSK_PremierDraft.json", std::ios::binary);
  std::ostringstream reply;
  reply << reply_file.rdbuf();
  world.server().on("GET", "/card_ratings/data", quor::testing::ScriptedReply{200, {}, reply.str()});
  replay_dsk_draft(world);
  AdvisorContext context = world.context();
  const auto summary = build_draft_summary(context);
  ASSERT_TRUE(summary);

  std::set<uint32_t> listed;
  for (const BuildCard& card : summary->cards) EXPECT_TRUE(listed.insert(card.arena_id).second) << card.name;
  uint32_t rooms = 0;
  for (const BuildOption& option : summary->build_options) {
    uint32_t spells = 0;
    ManaCurve curve{};
    for (const BuildCard& card : option.cards) {
      EXPECT_FALSE(card.is_land) << option.colors << ": " << card.name;
      spells += card.qty;
      curve[std::min<std::size_t>(static_cast<std::size_t>(std::lround(card.cmc)), 5)] += card.qty;
      if (card.name.find(" // ") != std::string::npos) rooms += card.qty;
    }
    uint32_t lands = 0;
    for (const BuildCard& land : option.lands) lands += land.qty;
    for (const BasicLand& land : option.basic_lands) lands += land.qty;
    EXPECT_EQ(spells, option.spell_count) << option.colors;
    EXPECT_EQ(lands, option.land_count) << option.colors;
    EXPECT_EQ(curve, option.curve) << option.colors;
  }
  EXPECT_GT(rooms, 0u);  // the demo's builds play two-part cards
  const BuildOption& best = summary->build_options.front();
  EXPECT_EQ(best.colors, "BW");
  ASSERT_EQ(best.lands.size(), 1u);
  EXPECT_EQ(best.lands[0].name, "Neglected Manor");
  EXPECT_EQ(best.lands[0].qty, 2u);
}

TEST(DraftSummary, TheEvidenceCoversTheWholePinnedCatalog) {
  testing::AdvisorWorld world;
  auto snapshot = catalog::builtin_catalog_snapshot("HOB", "native");
  ASSERT_TRUE(snapshot) << snapshot.error();
  world.event_name = "PremierDraft_HOB_20260814";
  world.catalogs.draft = *snapshot;
  world.catalogs.draft_key = "HOB";
  auto first = snapshot->ratings.begin();
  world.pool = {first->first, first->first};
  AdvisorContext context = world.context();
  auto summary = build_draft_summary(context);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->pool_size, 2u);
  EXPECT_EQ(summary->catalog_revision, snapshot->power.catalog_revision);
  EXPECT_EQ(summary->catalog_evidence, snapshot->power.evidence);
  EXPECT_GT(summary->catalog_evidence.size(), 2u);
}

}  // namespace
}  // namespace quor::draft::advisor
