#include "draft/advisor/pack_recommendations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "advisor_fixture.h"
#include "cards/card_review_facts.h"
#include "cards/scryfall_test_support.h"
#include "draft/advisor/catalog_pinning.h"
#include "draft/catalog/bundled_catalog.h"
#include "log/draft_line.h"
#include "util/hashing.h"

namespace quor::draft::advisor {
namespace {

using log::DraftLogEvent;
using testing::AdvisorWorld;

constexpr std::string_view kLciEvent = "PremierDraft_LCI_20231114";

// A real LCI pack: a mythic, three uncommons and eleven commons.
const std::vector<uint32_t> kLciPack = {87282, 87135, 87136, 87139, 87132, 87133, 87134, 87138,
                                        87140, 87142, 87144, 87146, 87149, 87155, 87159};
const std::vector<uint32_t> kLciSecondPack = {87165, 87141, 87147, 87148, 87150, 87152, 87153,
                                              87154, 87156, 87160, 87166, 87167, 87173, 87176};

std::string read_data(const std::string& path) {
  std::ifstream in(std::string(QUOR_TEST_DATA_DIR) + "/" + path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string read_log(std::string_view name) { return read_data("log/" + std::string(name)); }

// Views recorded in tests/data/advisor. With QUOR_RECORD_VIEWS set, a test writes what it
// got there instead of comparing (to record the views of a version known to be right).
void expect_recorded(const std::string& name, const std::string& got) {
  if (std::getenv("QUOR_RECORD_VIEWS") != nullptr) {
    std::ofstream(std::string(QUOR_TEST_DATA_DIR) + "/advisor/" + name, std::ios::binary) << got;
    return;
  }
  const std::string recorded = read_data("advisor/" + name);
  ASSERT_FALSE(recorded.empty()) << name;
  EXPECT_EQ(got, recorded) << name;
}

std::string view_text(const DraftView& view) {
  std::string out;
  write_draft_view_json(view, out);
  return out;
}

DraftLogEvent pack(uint32_t pack_number, uint32_t pick_number, std::vector<uint32_t> ids, std::string event = "") {
  return {DraftLogEvent::Pack{pack_number, pick_number, std::move(event), std::move(ids)}};
}
DraftLogEvent pick(uint32_t pack_number, uint32_t pick_number, std::vector<uint32_t> ids, std::string event = "") {
  return {DraftLogEvent::Pick{pack_number, pick_number, std::move(event), std::move(ids)}};
}
DraftLogEvent join(std::string event) { return {DraftLogEvent::Join{std::move(event)}}; }

// What a view always holds.
void expect_view_invariants(const DraftView& view) {
  EXPECT_FALSE(view.ratings_age_hours.has_value());
  ASSERT_EQ(view.color_power.size(), 5u);
  const std::string letters = "WUBRG";
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(view.color_power[i].color, std::string(1, letters[i]));
  EXPECT_EQ(view.curve.size(), 6u);
  for (std::size_t i = 0; i < view.cards.size(); ++i) {
    const PackCard& card = view.cards[i];
    if (!std::isnan(card.score)) { EXPECT_DOUBLE_EQ(card.fit_delta, card.score - card.base_score) << card.name; }
    if (i > 0 && !std::isnan(card.score)) { EXPECT_GE(view.cards[i - 1].score, card.score); }
  }
  if (view.last_pick) { EXPECT_GE(view.last_pick->rank, 1u); }
  EXPECT_FALSE(view.signals.empty());
  EXPECT_LE(view.signals.size(), 2u);
}

class PackRecommendations : public ::testing::Test {
 protected:
  // Hands an event to the advisor as the log watcher does: a returned pack view is stored.
  std::optional<DraftView> feed(const DraftLogEvent& event) {
    AdvisorContext context = world_.context();
    std::optional<DraftView> view = build_pack_recommendations(context, event);
    if (view) {
      expect_view_invariants(*view);
      if (std::holds_alternative<DraftLogEvent::Pack>(event.value)) world_.draft = *view;
    }
    world_.finish_refreshes();
    return view;
  }

  AdvisorWorld world_;
};

TEST_F(PackRecommendations, ADraftFromJoinToTheNextDraft) {
  // Requests and joins of the same event change nothing.
  EXPECT_FALSE(feed({DraftLogEvent::Request{"EventGetCoursesV2"}}));
  EXPECT_FALSE(feed(join(std::string(kLciEvent))));
  EXPECT_EQ(world_.event_name, kLciEvent);
  EXPECT_FALSE(world_.catalogs.draft_key);

  // The first pack pins the (absent) LCI snapshot and asks for one refresh.
  world_.draft_summary = DraftSummary{};
  auto first = feed(pack(0, 0, kLciPack));
  ASSERT_TRUE(first);
  EXPECT_FALSE(world_.draft_summary);
  EXPECT_EQ(first->set, "LCI");
  EXPECT_EQ(first->format, "PremierDraft");
  EXPECT_EQ(first->pick_label, "Pack 1 Pick 1");
  EXPECT_EQ(first->pool_size, 0u);
  EXPECT_EQ(first->cards.size(), kLciPack.size());
  EXPECT_FALSE(first->last_pick);
  EXPECT_FALSE(first->pack_pending);
  EXPECT_EQ(first->catalog_status, "unavailable");
  EXPECT_EQ(first->catalog_source, "Unknown");
  EXPECT_TRUE(first->catalog_offline);
  EXPECT_FALSE(first->catalog_revision.empty());
  EXPECT_NE(first->pick_verdict, "No recommendation");
  EXPECT_EQ(world_.catalogs.draft_key, "LCI");
  EXPECT_FALSE(world_.catalogs.draft);
  EXPECT_EQ(world_.seen_packs.size(), 1u);
  EXPECT_EQ(world_.refreshes_started, 1);

  // The same first pack read again: recorded once, no new pin, no refresh.
  auto again = feed(pack(0, 0, kLciPack));
  ASSERT_TRUE(again);
  EXPECT_EQ(world_.seen_packs.size(), 1u);
  EXPECT_EQ(world_.refreshes_started, 1);

  // Picking the third-ranked card marks the stored view.
  const PackCard third = world_.draft->cards[2];
  auto marked = feed(pick(0, 0, {third.arena_id}));
  ASSERT_TRUE(marked);
  ASSERT_TRUE(marked->last_pick);
  EXPECT_EQ(marked->last_pick->rank, 3u);
  EXPECT_EQ(marked->last_pick->picked_name, third.name);
  EXPECT_EQ(marked->last_pick->note,
            "Close alternative; top recommendation was " + world_.draft->cards[0].name + ".");
  EXPECT_TRUE(marked->pack_pending);
  EXPECT_EQ(*marked, *world_.draft);
  EXPECT_EQ(world_.pool, std::vector<uint32_t>{third.arena_id});

  // Picks that do not match the stored view grow the pool only; an empty pick does nothing.
  EXPECT_FALSE(feed(pick(0, 1, {kLciPack[0]})));
  EXPECT_FALSE(feed(pick(0, 0, {424242})));
  EXPECT_FALSE(feed(pick(0, 0, {}, "Renamed")));
  EXPECT_EQ(world_.pool.size(), 3u);
  EXPECT_EQ(world_.event_name, "Renamed");
  world_.event_name = std::string(kLciEvent);

  // The next pack carries the last pick over and keeps the pin.
  auto second = feed(pack(0, 1, kLciSecondPack, std::string(kLciEvent)));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->pick_label, "Pack 1 Pick 2");
  EXPECT_EQ(second->pool_size, 3u);
  ASSERT_TRUE(second->last_pick);
  EXPECT_EQ(second->last_pick->rank, 3u);
  EXPECT_FALSE(second->pack_pending);
  EXPECT_EQ(world_.seen_packs.size(), 2u);
  EXPECT_EQ(world_.refreshes_started, 1);

  // A pick ranked fourth or lower.
  const PackCard fourth = world_.draft->cards[3];
  auto different = feed(pick(0, 1, {fourth.arena_id}));
  ASSERT_TRUE(different);
  EXPECT_EQ(different->last_pick->note,
            "Different choice; top recommendation was " + world_.draft->cards[0].name + ".");

  // A new draft of the same set: the pool and the packs start again and the pin is renewed.
  EXPECT_FALSE(feed(join(std::string(kLciEvent))));
  EXPECT_EQ(world_.pool.size(), 4u);
  auto next_draft = feed(pack(0, 0, kLciPack));
  ASSERT_TRUE(next_draft);
  EXPECT_EQ(next_draft->pool_size, 0u);
  EXPECT_EQ(world_.seen_packs.size(), 1u);
  EXPECT_EQ(world_.refreshes_started, 2);

  // Joining another event resets everything.
  world_.draft_summary = DraftSummary{};
  world_.pool = {1, 2};
  EXPECT_FALSE(feed(join("QuickDraft_LCI_20240101")));
  EXPECT_TRUE(world_.pool.empty());
  EXPECT_TRUE(world_.seen_packs.empty());
  EXPECT_FALSE(world_.draft);
  EXPECT_FALSE(world_.draft_summary);
  EXPECT_FALSE(world_.catalogs.draft_key);
  EXPECT_FALSE(world_.catalogs.draft);
  EXPECT_EQ(world_.event_name, "QuickDraft_LCI_20240101");
}

// The card service on a network that drops every packet until the test opens it; the
// collection request then answers every name as not found. Static: the worker's thread
// may still be inside a request when a test ends.
cards::testing::GatedTransport& review_facts_network() {
  static cards::testing::GatedTransport transport;
  transport.answer = [](const util::HttpRequest& request) -> Result<util::HttpReply> {
    util::HttpReply reply;
    reply.status = 404;
    if (request.url.find("/cards/collection") == std::string::npos) return reply;
    nlohmann::json answer = {{"object", "list"}, {"data", nlohmann::json::array()}};
    answer["not_found"] = nlohmann::json::parse(request.body)["identifiers"];
    reply.status = 200;
    reply.body = answer.dump();
    return reply;
  };
  return transport;
}

// A live pack asked the card service for its missing review facts while the Engine's
// lock was held, so a network that drops packets froze every window for the request's
// whole time limit. Now the pack is handled while the request is held, from the facts
// the file has; the answer lands in the file for the next pack; and the worker's end
// (the quit) waits for no request.
TEST_F(PackRecommendations, ReviewFactsAreAskedForInTheBackgroundWhileThePackGoesOn) {
  cards::testing::GatedTransport& network = review_facts_network();
  // The test holds no lock: the worker writes as the only user while the pack waits.
  auto worker = std::make_unique<util::RequestWorker>([](const std::function<void()>& use) { use(); });
  world_.use_request_worker(worker.get(), &network);
  world_.event_name = std::string(kLciEvent);

  auto handled = std::async(std::launch::async, [&] { return feed(pack(0, 0, kLciPack)); });
  network.wait_for_requests(1);
  // A watchdog of a minute, not a timing: a pack that waited for the network never ends.
  const bool done = handled.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  if (!done) network.open();
  ASSERT_TRUE(done);
  EXPECT_TRUE(handled.get());
  EXPECT_FALSE(std::filesystem::exists(world_.facts_file()));
  EXPECT_EQ(world_.requests_to("/cards/collection"), 0u);

  network.open();
  worker->wait_until_idle();
  const cards::ReviewFactMap learned = cards::load_card_review_facts(world_.facts_file());
  EXPECT_FALSE(learned.empty());
  // The next pack reads the saved facts: the names already answered are not asked again.
  const std::size_t sent = network.threads().size();
  ASSERT_TRUE(feed(pack(0, 0, kLciPack)));
  worker->wait_until_idle();
  EXPECT_EQ(network.threads().size(), sent);
  EXPECT_EQ(cards::load_card_review_facts(world_.facts_file()), learned);
  world_.use_request_worker(nullptr);
}

TEST_F(PackRecommendations, WhileReplayingNothingIsFetchedOrRefreshed) {
  world_.set_replaying(true);
  world_.event_name = std::string(kLciEvent);
  world_.pool = {87132, 87133};
  auto view = feed(pack(0, 1, kLciPack));
  ASSERT_TRUE(view);
  EXPECT_EQ(world_.refreshes_started, 0);
  EXPECT_EQ(world_.requests_to("/cards/collection"), 0u);
  EXPECT_EQ(view->synergy_note, "");
  for (const PackCard& card : view->cards) {
    for (const std::string& reason : card.reasons) EXPECT_EQ(reason.find("card function"), std::string::npos);
  }
}

TEST_F(PackRecommendations, TheBuiltInHobSnapshotIsPinnedAndNamed) {
  auto snapshot = catalog::builtin_catalog_snapshot("HOB", "native");
  ASSERT_TRUE(snapshot) << snapshot.error();
  const uint32_t first_id = snapshot->ratings.begin()->first;
  auto view = feed(pack(0, 0, {first_id}, "PremierDraft_HOB_20260814"));
  ASSERT_TRUE(view);
  ASSERT_TRUE(world_.catalogs.draft);
  EXPECT_EQ(world_.catalogs.draft_key, "HOB");
  EXPECT_EQ(view->catalog_status, "offline/bundled");
  EXPECT_EQ(view->catalog_source, "bundled");
  EXPECT_TRUE(view->catalog_offline);
  EXPECT_EQ(view->catalog_freshness, "Unknown");
  EXPECT_EQ(view->source_revision, snapshot->entry.source_revision);
  EXPECT_EQ(view->catalog_revision, snapshot->power.catalog_revision);
  EXPECT_EQ(view->pick_verdict, "Only option");
  // The snapshot's metadata went into the card cache.
  auto cached = cards::get_cached_card(world_.cards_db(), first_id);
  ASSERT_TRUE(cached && *cached);
  EXPECT_FALSE((*cached)->mana_cost.empty() && (*cached)->type_line.empty());
}

// A basic land of a pack of the set's weakest cards: the completion of the pinned catalog
// gave it a middling prior that topped such packs.
TEST_F(PackRecommendations, ABasicLandNeverTopsAPackOfTheHobCatalog) {
  auto snapshot = catalog::builtin_catalog_snapshot("HOB", "native");
  ASSERT_TRUE(snapshot) << snapshot.error();
  std::vector<std::pair<double, uint32_t>> by_power;
  for (const auto& [id, value] : snapshot->power.intrinsic) by_power.emplace_back(value, id);
  std::sort(by_power.begin(), by_power.end());
  constexpr uint32_t kForest = 99001;
  SQLite::Statement insert(world_.cards_db(),
                           "INSERT INTO cards (arena_id, name, mana_cost, cmc, colors, type_line, rarity, set_code) "
                           "VALUES (?1, 'Forest', '', 0, 'G', 'Basic Land \u2014 Forest', 'common', 'HOB')");
  insert.bind(1, static_cast<int64_t>(kForest));
  insert.exec();
  std::vector<uint32_t> ids = {kForest};
  for (std::size_t i = 0; i < 4 && i < by_power.size(); ++i) ids.push_back(by_power[i].second);

  auto view = feed(pack(0, 0, ids, "PremierDraft_HOB_20260814"));
  ASSERT_TRUE(view);
  ASSERT_EQ(view->cards.size(), ids.size());
  EXPECT_NE(view->cards.front().arena_id, kForest);
  EXPECT_EQ(view->cards.back().arena_id, kForest);
  EXPECT_EQ(view->cards.back().power, 1);
  EXPECT_NE(view->cards.back().evidence_source.find("a basic land, free in every deck"), std::string::npos)
      << view->cards.back().evidence_source;
}

TEST_F(PackRecommendations, ASignedSetInAnUnlistedFormatGivesNoViewAndIsNotRecorded) {
  world_.pool = {5};
  world_.draft_summary = DraftSummary{};
  EXPECT_FALSE(feed(pack(0, 0, {103383}, "CubeDraft_HOB_20260814")));
  EXPECT_EQ(world_.event_name, "CubeDraft_HOB_20260814");
  EXPECT_TRUE(world_.pool.empty());
  EXPECT_FALSE(world_.draft_summary);
  EXPECT_TRUE(world_.seen_packs.empty());
  EXPECT_EQ(world_.catalogs.draft_key, "HOB");
  EXPECT_FALSE(world_.catalogs.draft);
}

TEST_F(PackRecommendations, UnknownRepeatedAndManyIdsStillGiveAView) {
  world_.event_name = "PremierDraft_ZZZ_20260101";
  std::vector<uint32_t> ids;
  for (uint32_t id = 1; id <= 1000; ++id) ids.push_back(id % 997 + 1);  // some repeated
  auto view = feed(pack(0, 3, ids));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->cards.size(), ids.size());
  EXPECT_TRUE(std::all_of(view->cards.begin(), view->cards.end(),
                          [](const PackCard& card) { return card.name == "#" + std::to_string(card.arena_id); }));

  auto empty = feed(pack(0, 4, {}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->cards.empty());
  EXPECT_EQ(empty->pick_verdict, "No recommendation");
}

// 42 real LCI cards: commons and uncommons of every colour, a few repeated.
std::vector<uint32_t> lci_pool(std::size_t size) {
  const std::vector<uint32_t> cards = {87141, 87147, 87148, 87150, 87152, 87153, 87154, 87156, 87160, 87166,
                                       87167, 87173, 87176, 87180, 87183, 87194, 87201, 87208, 87231, 87310,
                                       87339, 87344, 87362, 87371, 87382, 87143, 87145, 87151, 87165, 87179};
  std::vector<uint32_t> pool;
  for (std::size_t i = 0; i < size; ++i) pool.push_back(cards[i % cards.size()]);
  return pool;
}

// The same pack against pools of 0, 14 and 42 cards gives the recorded views, and asking
// again (with the pool's card rows already read) gives the same view.
TEST_F(PackRecommendations, WholePicksGiveTheRecordedViews) {
  world_.event_name = std::string(kLciEvent);
  std::string views;
  for (std::size_t size : {0u, 14u, 42u}) {
    world_.pool = lci_pool(size);
    auto first = feed(pack(1, 3, kLciPack));
    world_.pool = lci_pool(size);
    auto again = feed(pack(1, 3, kLciPack));
    ASSERT_TRUE(first && again);
    EXPECT_EQ(view_text(*again), view_text(*first)) << size;
    views += view_text(*first) + "\n";
  }
  expect_recorded("whole_picks_lci.jsonl", views);
}

struct PlaceholderRow {
  uint32_t arena_id;
  std::string name;
  std::string type_line;
  double cmc;
};

void write_row(SQLite::Database& db, const PlaceholderRow& row) {
  SQLite::Statement insert(db,
                           "INSERT OR REPLACE INTO cards (arena_id,name,mana_cost,cmc,colors,type_line,rarity,set_code,image)"
                           " VALUES (?1,?2,'{1}',?3,'G',?4,'common','LCI',NULL)");
  insert.bind(1, static_cast<int64_t>(row.arena_id));
  insert.bind(2, row.name);
  insert.bind(3, row.cmc);
  insert.bind(4, row.type_line);
  insert.exec();
}

// A card row that changes during the draft is read anew: the next view is the one a
// fresh read of every row gives.
TEST_F(PackRecommendations, ACardRowChangedMidDraftIsReadAnew) {
  world_.event_name = std::string(kLciEvent);
  world_.pool = lci_pool(14);
  ASSERT_TRUE(feed(pack(1, 3, kLciPack)));
  // Two pool cards and a pack card gain a row: a land and two cheap creatures.
  const std::vector<PlaceholderRow> rows = {{87141, "Test Land", "Land", 0.0},
                                            {87147, "Test Bear", "Creature \u2014 Bear", 2.0},
                                            {87282, "Test Drake", "Creature \u2014 Drake", 1.0}};
  for (const PlaceholderRow& row : rows) write_row(world_.cards_db(), row);
  world_.pool = lci_pool(14);
  auto kept = feed(pack(1, 3, kLciPack));
  world_.forget_card_rows();
  world_.pool = lci_pool(14);
  auto fresh = feed(pack(1, 3, kLciPack));
  ASSERT_TRUE(kept && fresh);
  EXPECT_EQ(view_text(*kept), view_text(*fresh));
  EXPECT_NE(kept->curve, std::vector<uint32_t>(6, 0));
}

// The basic lands of the recorded DSK draft, as the game's card database names them.
void write_dsk_basic_lands(SQLite::Database& db) {
  const std::vector<std::pair<std::string, std::vector<uint32_t>>> basics = {
      {"Plains", {92372, 92373}}, {"Island", {92374, 92375}}, {"Swamp", {92376, 92377}},
      {"Mountain", {92378, 92379}}, {"Forest", {92380, 92381}}};
  for (const auto& [name, ids] : basics) {
    for (uint32_t id : ids) {
      SQLite::Statement insert(db,
                               "INSERT OR REPLACE INTO cards (arena_id,name,mana_cost,cmc,colors,type_line,rarity,set_code,image)"
                               " VALUES (?1,?2,'',0,'',?3,'common','DSK',NULL)");
      insert.bind(1, static_cast<int64_t>(id));
      insert.bind(2, name);
      insert.bind(3, "Basic Land \u2014 " + name);
      insert.exec();
    }
  }
}

// A whole real draft through the log line reader and the advisor, offline: the built-in
// DSK archive counts games but has no win rates, so every card stands at a prior.
TEST_F(PackRecommendations, ARealPremierDraftLog) {
  write_dsk_basic_lands(world_.cards_db());
  const std::string log = read_log("premier-draft.log");
  std::string view_digests;  // one line per view, in log order
  std::string pack_picks;    // one readable line per pack: its top pick and verdict
  int pack_notices = 0;
  int marked_picks = 0;
  EXPECT_FALSE(feed(join("PremierDraft_DSK_20260721")));
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + start, end - start);
    start = end + 1;
    auto event = log::handle_draft_line(line);
    if (!event) continue;
    auto view = feed(*event);
    if (view) view_digests += util::sha256_hex(view_text(*view)) + "\n";
    if (std::holds_alternative<DraftLogEvent::Pack>(event->value)) {
      ++pack_notices;
      ASSERT_TRUE(view);
      pack_picks += view->pick_label + ": " + (view->cards.empty() ? std::string("-") : view->cards.front().name) +
                    " \u00b7 " + view->pick_verdict + "\n";
      const auto basic = [](const PackCard& card) { return card.evidence_source == "Basic land"; };
      for (std::size_t i = 0; i + 1 < view->cards.size(); ++i) {
        if (basic(view->cards[i])) {
          EXPECT_TRUE(basic(view->cards[i + 1])) << view->pick_label << ": a basic land above " << view->cards[i + 1].name;
        }
      }
      EXPECT_NE(view->pick_verdict, "No recommendation");
      EXPECT_EQ(view->set, "DSK");
      EXPECT_EQ(view->format, "PremierDraft");
    } else if (std::holds_alternative<DraftLogEvent::Pick>(event->value)) {
      ASSERT_TRUE(view) << line.substr(0, 120);
      ASSERT_TRUE(view->last_pick);
      EXPECT_GE(view->last_pick->rank, 1u);
      EXPECT_TRUE(view->pack_pending);
      ++marked_picks;
    }
  }
  EXPECT_EQ(pack_notices, 84);
  EXPECT_EQ(marked_picks, 42);
  EXPECT_EQ(world_.seen_packs.size(), 42u);
  EXPECT_EQ(world_.pool.size(), 42u);
  expect_recorded("premier_draft_view_digests.txt", view_digests);
  expect_recorded("premier_draft_view_picks.txt", pack_picks);
}

// The recorded DSK draft advised with the demo's real DSK 17Lands reply: every view by its
// pick label, from the first pass through the log.
std::map<std::string, DraftView> advise_dsk_draft(AdvisorWorld& world, const std::function<void(const DraftLogEvent&)>& feed) {
  std::ifstream reply_file(std::string(QUOR_SOURCE_DIR) + "/data/demo/ratings_DSK_PremierDraft.json", std::ios::binary);
  std::ostringstream reply;
  reply << reply_file.rdbuf();
  world.server().on("GET", "/card_ratings/data", quor::testing::ScriptedReply{200, {}, reply.str()});
  feed(join("PremierDraft_DSK_20260721"));
  std::map<std::string, DraftView> views;
  const std::string log = read_log("premier-draft.log");
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    auto event = log::handle_draft_line(line);
    if (!event) continue;
    feed(*event);
    if (std::holds_alternative<DraftLogEvent::Pack>(event->value) && world.draft) {
      views.emplace(world.draft->pick_label, *world.draft);
    }
  }
  return views;
}

// The sentences a drafter reads on every pick are true of the figures beside them, on a
// real draft: each row names a pick of the recorded DSK draft where the text went wrong.
TEST_F(PackRecommendations, VerdictsAndReasonsAreTrueToTheirFigures) {
  const std::map<std::string, DraftView> views =
      advise_dsk_draft(world_, [this](const DraftLogEvent& event) { feed(event); });
  ASSERT_EQ(views.size(), 42u);
  auto card_named = [](const DraftView& view, std::string_view name) -> const PackCard& {
    auto found = std::find_if(view.cards.begin(), view.cards.end(), [&](const PackCard& c) { return c.name == name; });
    if (found == view.cards.end()) throw std::runtime_error("no " + std::string(name) + " in " + view.pick_label);
    return *found;
  };
  // The colour-signal reasons of a view's cards, each with the card's colours.
  auto signal_reasons = [](const DraftView& view) {
    std::string out;
    for (const PackCard& card : view.cards) {
      for (const std::string& reason : card.reasons) {
        if (reason.find(" looks open") != std::string::npos || reason.find(" looks contested") != std::string::npos) {
          out += card.color + ": " + reason + "\n";
        }
      }
    }
    return out;
  };
  struct Row {
    std::string rule;
    std::string pick;
    std::function<std::string(const DraftView&)> text;
    std::string expected;
  };
  auto gih_figures = [&](const DraftView& view, std::string_view name) {
    const PackCard& card = card_named(view, name);
    auto reason = std::find_if(card.reasons.begin(), card.reasons.end(),
                               [](const std::string& r) { return r.find("GIH WR") != std::string::npos; });
    return (reason == card.reasons.end() ? std::string() : *reason) + "\n" + card.review.substr(0, card.review.find(';'));
  };
  const std::vector<Row> rows = {
      {"only a card with a colour outside the lane is off-color", "Pack 3 Pick 7",
       [](const DraftView& v) { return v.pick_comparison; },
       "Give In to Violence and Saw are close on observed win rate plus pool fit, though Saw's observed win rate is "
       "higher (54.7% vs 52.1%)."},
      {"stronger only when its win rate is higher", "Pack 1 Pick 12",
       [](const DraftView& v) { return v.pick_comparison; },
       "Bear Trap ranks ahead of Creeping Peeper on observed win rate plus current fit, though Creeping Peeper's "
       "observed win rate is higher (52.7% vs 52.6%)."},
      {"close only of what is close", "Pack 1 Pick 6",
       [](const DraftView& v) { return v.pick_comparison; },
       "Glimmerlight and Derelict Attic // Widow's Walk are close on observed win rate plus pool fit, though "
       "Glimmerlight's observed win rate is higher (59.3% vs 57.4%)."},
      {"no colour signal before the view's signals start (P1p4)", "Pack 1 Pick 2",
       [&](const DraftView& v) { return v.signals.at(0).note + "\n" + signal_reasons(v); },
       "Signals use above-rate cards still available from P1P4 onward.\n"},
      {"a signal names the colour it read", "Pack 2 Pick 1",
       [&](const DraftView& v) {
         const PackCard& moth = card_named(v, "Rite of the Moth");
         auto signal = std::find_if(moth.reasons.begin(), moth.reasons.end(),
                                    [](const std::string& r) { return r.find(" looks ") != std::string::npos; });
         return moth.color + ": " + (signal == moth.reasons.end() ? std::string() : *signal);
       },
       "WB: W looks contested \u2014 drying up around the table"},
      {"one figure per card: reasons round as the row (54.55 is 54.6)", "Pack 1 Pick 5",
       [&](const DraftView& v) { return gih_figures(v, "Raucous Carnival"); },
       "high confidence GIH WR 54.6% (solid)\nC land: 54.6% GIH win rate across 9491 games"},
      {"a colourless card in pack 3 is no early pick", "Pack 3 Pick 7",
       [&](const DraftView& v) { return card_named(v, "Saw").color_fit; }, "colorless \u2014 fits any lane"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.text(views.at(row.pick)), row.expected) << row.rule << " (" << row.pick << ")";
  }
  // A second card that leaves the lane's plan is described in the verdict in the words of
  // its own row ("partial fit for WB" in both, never "off-color" beside it).
  int plan_sentences = 0;
  for (const auto& [pick, view] : views) {
    if (!view.pick_comparison.starts_with("Keeps the ")) continue;
    ++plan_sentences;
    const PackCard& second = view.cards.at(1);
    EXPECT_NE(view.pick_comparison.find(second.name + " is "), std::string::npos) << pick << ": " << view.pick_comparison;
    EXPECT_TRUE(view.pick_comparison.ends_with(second.color_fit + "."))
        << pick << ": " << view.pick_comparison << " beside " << second.color_fit;
  }
  EXPECT_GT(plan_sentences, 0);
}

}  // namespace
}  // namespace quor::draft::advisor
