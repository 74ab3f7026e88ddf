#include "cards/card_identity_backfill.h"

#include <gtest/gtest.h>
#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <future>
#include <memory>
#include <thread>

#include "cards/arena_db_fixture.h"
#include "cards/cache_test_support.h"
#include "cards/scryfall_test_support.h"
#include "util/ascii_text.h"
#include "util/program_version.h"
#include "util/retry_schedule.h"

namespace quor::cards {
namespace {

using quor::testing::LoopbackServer;
using quor::testing::RecordedRequest;
using quor::testing::ScriptedReply;
using quor::testing::TempDir;
using testing::dump_card;
using testing::GameCard;
using testing::json_reply;
using testing::RecordingTransport;
using testing::scryfall_fixture;

const std::string kImageBase = "https://cards.scryfall.io/";
const std::string kLookupAgent = QUOR_USER_AGENT " (live deck card identity backfill)";
const std::string kMetadataAgent = QUOR_USER_AGENT " (local card metadata backfill)";
const std::string kImageAgent = QUOR_USER_AGENT " (optional card image enrichment)";

// A card object as the service writes it, with images on the card-image host.
std::string service_card(const std::string& name, const std::string& set, const std::string& mana_cost,
                         const std::string& type_line, bool with_images = true) {
  nlohmann::json card = {{"object", "card"}, {"name", name},           {"set", set},
                         {"mana_cost", mana_cost}, {"cmc", mana_cost.empty() ? 0 : 1}, {"type_line", type_line},
                         {"rarity", "common"},    {"colors", nlohmann::json::array({"R"})}};
  if (with_images) {
    card["image_uris"] = {{"normal", kImageBase + "normal/" + name + ".jpg"},
                          {"art_crop", kImageBase + "art_crop/" + name + ".jpg"}};
  }
  return card.dump();
}

// The card service as the backfill sees it: lookups by Arena id answered from a table
// (404 otherwise), and collection requests answered from a list of cards found by name
// or front face (ASCII case ignored) and, when the identifier has one, by set.
class ScriptedScryfall {
 public:
  ScriptedScryfall() {
    server.on("POST", "/cards/collection", [this](const RecordedRequest& request) { return answer(request); });
  }

  void on_lookup(uint32_t arena_id, std::string body) {
    server.on("GET", "/cards/arena/" + std::to_string(arena_id), json_reply(std::move(body)));
  }
  void add_card(std::string card_json) {
    std::lock_guard lock(mutex_);
    cards_.push_back(nlohmann::json::parse(card_json));
  }
  // Answers every collection request with this reply instead.
  void fixed_collection_reply(ScriptedReply reply) {
    server.on("POST", "/cards/collection", std::move(reply));
  }

  std::vector<RecordedRequest> requests_from(const std::string& agent) const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : server.requests()) {
      if (request.header("User-Agent") == agent) found.push_back(request);
    }
    return found;
  }

  // Declared before the server, so the server's threads have stopped before these go.
 private:
  std::mutex mutex_;
  std::vector<nlohmann::json> cards_;

 public:
  LoopbackServer server;

 private:
  static bool same(const std::string& a, const std::string& b) { return util::equals_ignoring_ascii_case(a, b); }

  ScriptedReply answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    nlohmann::json reply = {{"object", "list"}, {"not_found", nlohmann::json::array()}, {"data", nlohmann::json::array()}};
    const nlohmann::json asked = nlohmann::json::parse(request.body);
    for (const nlohmann::json& identifier : asked.at("identifiers")) {
      const std::string name = identifier.at("name");
      const nlohmann::json* found = nullptr;
      for (const nlohmann::json& card : cards_) {
        const std::string full = card.at("name");
        const std::string front = full.substr(0, full.find(" // "));
        const bool set_ok = !identifier.contains("set") || same(identifier.at("set"), card.at("set"));
        if ((same(name, full) || same(name, front)) && set_ok) found = &card;
      }
      if (found != nullptr) {
        reply["data"].push_back(*found);
      } else {
        reply["not_found"].push_back(identifier);
      }
    }
    return json_reply(reply.dump());
  }

};

class IdentityBackfill : public ::testing::Test {
 protected:
  IdentityBackfill() : db(testing::open_cache(dir)) {
    endpoint = testing::loopback_endpoint(scryfall.server, transport, &diagnostics);
  }

  void with_game_database(std::vector<GameCard> cards) {
    game_db = dir / "Raw_CardDatabase_test.mtga";
    testing::write_game_db(*game_db, cards);
  }

  void backfill(std::vector<uint32_t> ids, bool replaying = false) {
    CardBackfillContext context{
        .cards_db = db,
        .identity_backfill_tried = identity_tried,
        .image_backfill_tried = image_tried,
        .replaying = replaying,
        .scryfall = endpoint,
        .locate_game_database = [this] {
          ++searches;
          return game_db;
        },
    };
    backfill_card_identity(context, ids);
  }

  // A complete row: identity, mana cost and both images.
  void cache_complete_card(uint32_t id, const std::string& name) {
    db.exec("INSERT INTO cards VALUES (" + std::to_string(id) + ",'" + name + "','{1}',1,'R','Instant','common','LCI','" +
            kImageBase + "n.jpg','" + kImageBase + "a.jpg')");
  }

  TempDir dir;
  SQLite::Database db;
  ScriptedScryfall scryfall;
  RecordingTransport transport;
  ScryfallEndpoint endpoint;
  std::vector<std::string> diagnostics;
  std::optional<std::filesystem::path> game_db;
  int searches = 0;
  std::unordered_set<uint32_t> identity_tried;
  std::unordered_set<uint32_t> image_tried;
};

TEST_F(IdentityBackfill, CompleteCardsNeedNoWork) {
  cache_complete_card(1, "Shock");
  cache_complete_card(2, "Lightning Strike");
  backfill({1, 2, 1});
  EXPECT_EQ(searches, 0);
  EXPECT_TRUE(scryfall.server.requests().empty());
  EXPECT_TRUE(identity_tried.empty());
  EXPECT_TRUE(image_tried.empty());
}

// The whole path for a card only the service knows: the lookup by Arena id adds a
// placeholder, the metadata request fills its cost and set by name, and the image
// request (by the full two-face name it is cached under) fills its art crop.
TEST_F(IdentityBackfill, LookedUpTwoFacedCardIsCompletedInTheSameCall) {
  const std::string smashing = scryfall_fixture("card_shatterskull_smashing.json");
  scryfall.on_lookup(73363, smashing);
  scryfall.add_card(smashing);

  backfill({73363});

  const std::string front = "b/c/bc7239ea-f8aa-4a6f-87bd-c35359635673.jpg?1604197844";
  EXPECT_EQ(dump_card(db, 73363),
            "73363|'Shatterskull Smashing // Shatterskull, the Hammer Pass'|'{X}{R}{R}'|2.0|''|'Sorcery // Land'|"
            "'mythic'|'znr'|'" + kImageBase + "normal/front/" + front + "'|'" + kImageBase + "art_crop/front/" + front + "'");

  const std::vector<RecordedRequest> requests = scryfall.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/cards/arena/73363");
  EXPECT_EQ(requests[1].header("User-Agent"), kMetadataAgent);
  EXPECT_EQ(requests[1].body, R"({"identifiers":[{"name":"Shatterskull Smashing // Shatterskull, the Hammer Pass"}]})");
  EXPECT_EQ(requests[2].header("User-Agent"), kImageAgent);
  EXPECT_EQ(requests[2].body,
            R"({"identifiers":[{"name":"Shatterskull Smashing // Shatterskull, the Hammer Pass","set":"znr"}]})");

  const std::vector<util::HttpRequest> sent = transport.sent();
  EXPECT_EQ(sent[0].headers, (std::vector<util::HttpHeader>{{"User-Agent", kLookupAgent},
                                                             {"Accept", "application/json;q=0.9,*/*;q=0.8"}}));
  EXPECT_EQ(sent[2].headers, testing::collection_headers(kImageAgent, "application/json"));
  for (const util::HttpRequest& request : sent) EXPECT_EQ(request.time_limit, std::chrono::seconds(10));

  EXPECT_EQ(identity_tried, (std::unordered_set<uint32_t>{73363}));
  // The looked-up card went on to the image steps of the same call.
  EXPECT_EQ(image_tried, (std::unordered_set<uint32_t>{73363}));
  EXPECT_TRUE(diagnostics.empty());

  backfill({73363});
  EXPECT_EQ(scryfall.server.requests().size(), 3u);
}

TEST_F(IdentityBackfill, GameDatabaseComesFirstAndUnknownIdsAreTriedOnce) {
  with_game_database({testing::game_card(100, "Shock", "Instant", "oR", "4")});
  scryfall.add_card(service_card("Shock", "LCI", "{R}", "Instant"));

  backfill({100, 200, 200});

  EXPECT_EQ(searches, 2);
  EXPECT_EQ(scryfall.requests_from(kLookupAgent).size(), 1u);  // 200 once, answered 404
  EXPECT_EQ(scryfall.requests_from(kLookupAgent)[0].path, "/cards/arena/200");
  EXPECT_TRUE(scryfall.requests_from(kMetadataAgent).empty());
  ASSERT_EQ(scryfall.requests_from(kImageAgent).size(), 1u);
  EXPECT_EQ(scryfall.requests_from(kImageAgent)[0].body, R"({"identifiers":[{"name":"Shock","set":"lci"}]})");
  EXPECT_EQ(dump_card(db, 100), "100|'Shock'|'{R}'|1.0|'R'|'Instant'|'common'|'LCI'|'" + kImageBase +
                                    "normal/Shock.jpg'|'" + kImageBase + "art_crop/Shock.jpg'");
  EXPECT_EQ(dump_card(db, 200), "");
  EXPECT_EQ(identity_tried, (std::unordered_set<uint32_t>{100, 200}));

  backfill({200, 100});
  EXPECT_EQ(searches, 2);
  EXPECT_EQ(scryfall.server.requests().size(), 2u);
}

TEST_F(IdentityBackfill, ReplayReadsOnlyTheGameDatabase) {
  with_game_database({testing::game_card(100, "Shock", "Instant", "oR", "4")});
  scryfall.add_card(service_card("Shock", "LCI", "{R}", "Instant"));

  backfill({100, 200}, /*replaying=*/true);
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(dump_card(db, 100), "100|'Shock'|'{R}'|1.0|'R'|'Instant'|'common'|'LCI'|NULL|NULL");
  EXPECT_TRUE(scryfall.server.requests().empty());
  EXPECT_TRUE(identity_tried.empty());
  EXPECT_TRUE(image_tried.empty());

  backfill({100, 200});
  EXPECT_EQ(scryfall.requests_from(kLookupAgent).size(), 1u);
  EXPECT_EQ(scryfall.requests_from(kImageAgent).size(), 1u);
  EXPECT_EQ(identity_tried, (std::unordered_set<uint32_t>{200}));
  EXPECT_EQ(image_tried, (std::unordered_set<uint32_t>{100}));
}

TEST_F(IdentityBackfill, SecondGamePassWritesCardsTheFirstPassCouldNotConvert) {
  // 1 is cached but broken in the game database, which fails the first pass as a whole.
  cache_complete_card(1, "Old");
  db.exec("UPDATE cards SET set_code = '' WHERE arena_id = 1");
  testing::GameCard broken = testing::game_card(1, "Old", "Instant", "oS");
  with_game_database({broken, testing::game_card(2, "Shock", "Instant", "oR", "4")});

  backfill({1, 2});
  EXPECT_EQ(dump_card(db, 2).substr(0, 24), "2|'Shock'|'{R}'|1.0|'R'|");
  EXPECT_TRUE(scryfall.requests_from(kLookupAgent).empty());
}

TEST_F(IdentityBackfill, LookedUpLandWithoutCostGetsNoImageRequest) {
  scryfall.on_lookup(300, service_card("Cavern", "lci", "", "Land", false));
  scryfall.add_card(service_card("Cavern", "lci", "", "Land", false));

  backfill({300});
  EXPECT_EQ(scryfall.requests_from(kMetadataAgent).size(), 1u);  // its name is still sent
  EXPECT_TRUE(scryfall.requests_from(kImageAgent).empty());       // no set, so no image request
  EXPECT_EQ(dump_card(db, 300), "300|'Cavern'|''|0.0|'R'|'Land'|'common'|''|NULL|NULL");
}

TEST_F(IdentityBackfill, ImageStepsTakeSeventyFiveIdsPerCall) {
  std::vector<uint32_t> ids;
  SQLite::Transaction transaction(db);
  for (uint32_t id = 1; id <= 80; ++id) {
    db.exec("INSERT INTO cards VALUES (" + std::to_string(id) + ",'Card " + std::to_string(id) +
            "','{1}',1,'','Artifact','common','LCI',NULL,NULL)");
    ids.push_back(id);
  }
  transaction.commit();
  backfill(ids);
  ASSERT_EQ(scryfall.requests_from(kImageAgent).size(), 1u);
  nlohmann::json first = nlohmann::json::parse(scryfall.requests_from(kImageAgent)[0].body).at("identifiers");
  ASSERT_EQ(first.size(), 75u);
  EXPECT_EQ(first.front().at("name"), "Card 1");
  EXPECT_EQ(first.back().at("name"), "Card 75");
  EXPECT_EQ(image_tried.size(), 75u);

  backfill(ids);
  ASSERT_EQ(scryfall.requests_from(kImageAgent).size(), 2u);
  nlohmann::json second = nlohmann::json::parse(scryfall.requests_from(kImageAgent)[1].body).at("identifiers");
  EXPECT_EQ(second.size(), 5u);
  EXPECT_EQ(second.front().at("name"), "Card 76");
  EXPECT_EQ(image_tried.size(), 80u);
}

TEST_F(IdentityBackfill, ImageRequestsAreDistinctPairsOfCardsWithASet) {
  const std::string insert = "INSERT INTO cards VALUES ";
  db.exec(insert + "(1,'Shock','{R}',1,'R','Instant','common','LCI',NULL,NULL)");
  db.exec(insert + "(2,'Shock','{R}',1,'R','Instant','common','LCI','',NULL)");        // same pair
  db.exec(insert + "(3,'Shock','{R}',1,'R','Instant','common','M21',NULL,NULL)");      // other set
  db.exec(insert + "(4,'Bolt','{R}',1,'R','Instant','common','  ',NULL,NULL)");        // blank set
  db.exec(insert + "(5,'Strike','',0,'R','Instant','common','LCI','" + kImageBase + "x.jpg','" + kImageBase +
          "y.jpg')");  // cost only
  backfill({1, 2, 3, 4, 5});
  ASSERT_EQ(scryfall.requests_from(kImageAgent).size(), 1u);
  EXPECT_EQ(scryfall.requests_from(kImageAgent)[0].body,
            R"({"identifiers":[{"name":"Shock","set":"lci"},{"name":"Shock","set":"m21"}]})");
  EXPECT_EQ(scryfall.requests_from(kMetadataAgent).at(0).body, R"({"identifiers":[{"name":"Strike"}]})");
  EXPECT_EQ(image_tried.size(), 5u);
}

// Whatever the image reply, nothing but images is written and every chosen id is marked.
TEST_F(IdentityBackfill, BadImageRepliesChangeNothing) {
  const std::vector<std::pair<const char*, ScriptedReply>> replies = {
      {"status 404", json_reply(scryfall_fixture("card_not_found.json"), 404)},
      {"status 429", json_reply("{}", 429)},
      {"status 500", json_reply("oops", 500)},
      {"not JSON", json_reply("<html>")},
      {"wrong type", json_reply(R"({"data":[{"name":"Shock","set":7}]})")},
      {"unknown keys", json_reply(R"({"x":{"y":[1]},"data":[{"name":"Shock","set":"lci","z":null}]})")},
      {"images off the image host",
       json_reply(R"({"data":[{"name":"Shock","set":"lci","image_uris":{"normal":"https://evil.example/x.jpg"}}]})")},
  };
  uint32_t id = 1;
  for (const auto& [label, reply] : replies) {
    db.exec("INSERT INTO cards VALUES (" + std::to_string(id) + ",'Shock','{R}',1,'R','Instant','common','LCI',NULL,NULL)");
    const std::string before = dump_card(db, id);
    scryfall.fixed_collection_reply(reply);
    backfill({id});
    EXPECT_EQ(dump_card(db, id), before) << label;
    EXPECT_TRUE(image_tried.contains(id)) << label;
    ++id;
  }
}

TEST_F(IdentityBackfill, FailedLookupsAndTransportFailuresAreDropped) {
  scryfall.server.on("GET", "/cards/arena/1", json_reply(R"({"name":7})"));
  scryfall.server.on("GET", "/cards/arena/2", json_reply("{\"name\":\"\xC3\"}"));
  scryfall.on_lookup(3, service_card("Good", "lci", "{1}", "Artifact"));
  scryfall.server.on("GET", "/cards/arena/4", json_reply("busy", 500));
  backfill({1, 2, 3, 4});
  EXPECT_EQ(dump_card(db, 1), "");
  EXPECT_EQ(dump_card(db, 2), "");
  EXPECT_EQ(dump_card(db, 3).substr(0, 11), "3|'Good'|''");
  EXPECT_EQ(identity_tried.size(), 4u);

  transport.failure = "could not connect";
  backfill({5});
  EXPECT_EQ(dump_card(db, 5), "");
  EXPECT_TRUE(identity_tried.contains(5));
}

// Runs `work` on a thread of its own and says whether it ended while the gate stayed
// shut: a call that waited for a held request would never end. A watchdog of a minute,
// not a timing; on failure the gate opens so the test can finish.
bool ends_while_held(testing::GatedTransport& transport, std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([work = std::move(work), done] {
    work();
    done->set_value();
  }).detach();
  if (ended.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return true;
  transport.open();
  ended.wait();
  return false;
}

util::HttpReply card_reply(const std::string& body) {
  util::HttpReply reply;
  reply.status = 200;
  reply.body = body;
  return reply;
}

// The backfill with a request worker, as the Engine runs it: `lock` stands for the Engine's.
class WorkerBackfill : public ::testing::Test {
 protected:
  WorkerBackfill() : db(testing::open_cache(dir)) {}

  std::unique_ptr<util::RequestWorker> make_worker() {
    return std::make_unique<util::RequestWorker>([this](const std::function<void()>& use) {
      std::lock_guard held(lock);
      use();
    });
  }

  static ScryfallEndpoint endpoint_for(util::HttpTransport& transport,
                                       std::function<std::chrono::steady_clock::time_point()> clock = {}) {
    ScryfallEndpoint endpoint;
    endpoint.transport = &transport;
    endpoint.api_base = "http://127.0.0.1:9";
    endpoint.diagnostics = [](std::string_view) {};
    endpoint.steady_clock = std::move(clock);
    return endpoint;
  }

  // One pick's backfill under the lock.
  void backfill(util::RequestWorker& worker, util::HttpTransport& transport, std::vector<uint32_t> ids,
                std::function<std::chrono::steady_clock::time_point()> clock = {}) {
    std::lock_guard held(lock);
    const ScryfallEndpoint endpoint = endpoint_for(transport, std::move(clock));
    CardBackfillContext context = this->context(endpoint, worker);
    backfill_card_identity(context, ids);
  }

  CardBackfillContext context(const ScryfallEndpoint& endpoint, util::RequestWorker& worker) {
    return {
        .cards_db = db,
        .identity_backfill_tried = identity_tried,
        .image_backfill_tried = image_tried,
        .scryfall = endpoint,
        .locate_game_database = [] { return std::optional<std::filesystem::path>(); },
        .request_worker = &worker,
    };
  }

  TempDir dir;
  std::mutex lock;
  SQLite::Database db;
  std::unordered_set<uint32_t> identity_tried;
  std::unordered_set<uint32_t> image_tried;
};

// A pack of five unknown cards on a network that drops packets froze every window for
// 46 s: the lookups ran during the call, under the lock. Now the call ends at once, the
// lock is free while a lookup is held, no request is made on the caller's thread, and
// the answers are written when they come.
TEST_F(WorkerBackfill, LookupsWaitOnTheWorkerWithTheLockFree) {
  testing::GatedTransport transport;
  transport.answer = [](const util::HttpRequest& request) -> Result<util::HttpReply> {
    if (request.url.ends_with("/cards/arena/3")) return card_reply(service_card("Good", "lci", "{1}", "Artifact"));
    util::HttpReply missing;
    missing.status = 404;
    return missing;
  };
  std::unique_ptr<util::RequestWorker> worker = make_worker();
  std::thread::id caller;
  ASSERT_TRUE(ends_while_held(transport, [&] {
    caller = std::this_thread::get_id();
    backfill(*worker, transport, {5, 4, 3, 2, 1});
  }));
  transport.wait_for_requests(1);
  EXPECT_EQ(transport.held(), 1u);
  {
    std::unique_lock free(lock, std::try_to_lock);
    EXPECT_TRUE(free.owns_lock());
  }
  EXPECT_EQ(identity_tried, (std::unordered_set<uint32_t>{1, 2, 3, 4, 5}));

  transport.open();
  worker->wait_until_idle();
  for (std::thread::id thread : transport.threads()) {
    EXPECT_NE(thread, caller);
    EXPECT_NE(thread, std::this_thread::get_id());
  }
  std::lock_guard held(lock);
  EXPECT_EQ(dump_card(db, 3).substr(0, 11), "3|'Good'|''");
  EXPECT_EQ(dump_card(db, 1), "");
}

// Each request costs the fake clock what it is answered in: nothing, 1.5 s, or its whole
// time limit on a network that drops packets. A job starts a lookup only while its 10 s
// fit in the job's 30 s, and leaves the rest to the next job: every id is asked for,
// none with less than its 10 s. The first time-out ends the asking: the rest wait.
TEST_F(WorkerBackfill, EveryIdIsAskedForInJobsBoundedInTime) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    uint32_t unknown_ids;
    std::chrono::milliseconds answered_in;  // zero with `dropped`: the time limit
    bool dropped;
    std::size_t lookups;
  };
  const std::vector<Case> cases = {
      {"100 unknown ids answered at once", 100, 0ms, false, 100},
      {"154 unknown ids answered in 1.5 s", 154, 1500ms, false, 154},
      {"100 unknown ids, packets dropped", 100, 0ms, true, 1},
  };
  class ClockedTransport final : public util::HttpTransport {
   public:
    ClockedTransport(std::chrono::milliseconds answered_in, bool dropped)
        : answered_in_(answered_in), dropped_(dropped) {}
    Result<util::HttpReply> send(const util::HttpRequest& request) override {
      std::lock_guard held(mutex_);
      limits.push_back(request.time_limit);
      now += dropped_ ? request.time_limit : answered_in_;
      if (dropped_) return fail("request timed out");
      util::HttpReply missing;
      missing.status = 404;
      return missing;
    }
    std::chrono::steady_clock::time_point clock() {
      std::lock_guard held(mutex_);
      return now;
    }
    std::mutex mutex_;
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> limits;

   private:
    std::chrono::milliseconds answered_in_;
    bool dropped_;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    identity_tried.clear();
    ClockedTransport transport(c.answered_in, c.dropped);
    std::unique_ptr<util::RequestWorker> worker = make_worker();
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= c.unknown_ids; ++id) ids.push_back(1000 * (c.dropped ? 2 : 1) + id);
    backfill(*worker, transport, ids, [&transport] { return transport.clock(); });
    worker->wait_until_idle();
    std::lock_guard held(transport.mutex_);
    EXPECT_EQ(transport.limits.size(), c.lookups);
    for (std::chrono::milliseconds limit : transport.limits) EXPECT_EQ(limit, std::chrono::seconds(10));
    EXPECT_EQ(identity_tried.size(), c.unknown_ids);
  }
}

// A lookup that the full queue would have refused, one answered 503, and one timed out:
// each is asked again, the failed ones once 30 s have passed at a later call (the view
// shown again), and the card is named.
TEST_F(WorkerBackfill, ALookupNotAnsweredIsAskedAgainAndTheCardNamed) {
  class ScriptedTransport final : public util::HttpTransport {
   public:
    Result<util::HttpReply> send(const util::HttpRequest& request) override {
      std::lock_guard held(mutex);
      if (request.url.find("/cards/arena/") == std::string::npos) {
        return card_reply(R"({"object":"list","not_found":[],"data":[]})");
      }
      ++lookups;
      if (failures.empty()) return card_reply(service_card("Answered Lookup", "lci", "{1}", "Artifact"));
      Result<util::HttpReply> outcome = failures.front();
      failures.erase(failures.begin());
      if (!outcome) now += request.time_limit;
      return outcome;
    }
    std::chrono::steady_clock::time_point clock() {
      std::lock_guard held(mutex);
      return now;
    }
    std::mutex mutex;
    std::chrono::steady_clock::time_point now{};
    std::vector<Result<util::HttpReply>> failures;  // the first lookups' outcomes
    int lookups = 0;
  };
  util::HttpReply unavailable;
  unavailable.status = 503;
  struct Case {
    std::string name;
    bool full_queue;
    std::vector<Result<util::HttpReply>> failures;
    int lookups;  // in all, the last one answered
  };
  const std::vector<Case> cases = {
      {"the queue full", true, {}, 1},
      {"status 503", false, {unavailable}, 2},
      {"a time-out", false, {fail("request timed out: no answer in 10000 ms")}, 2},
      {"a time-out, then 503", false, {fail("request timed out"), unavailable}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    identity_tried.clear();
    image_tried.clear();
    db.exec("DELETE FROM cards");
    ScriptedTransport transport;
    transport.failures = c.failures;
    const auto clock = [&transport] { return transport.clock(); };
    std::unique_ptr<util::RequestWorker> worker = make_worker();
    std::promise<void> release;
    if (c.full_queue) {
      std::promise<void> entered;
      ASSERT_TRUE(worker->queue([&entered, held = release.get_future().share()](util::RequestWorker::Job&) {
        entered.set_value();
        held.wait();
      }));
      entered.get_future().wait();
      for (std::size_t i = 0; i < util::RequestWorker::kMaxWaitingJobs; ++i) {
        ASSERT_TRUE(worker->queue([](util::RequestWorker::Job&) {}));
      }
    }
    const auto named = [&] {
      std::lock_guard held(lock);
      return card_display_info(db, 92300, {}).name == "Answered Lookup";
    };
    backfill(*worker, transport, {92300}, clock);
    if (c.full_queue) release.set_value();
    worker->wait_until_idle();
    for (std::size_t failure = 0; failure < c.failures.size(); ++failure) {
      EXPECT_FALSE(named());
      // Shown again within the wait: nothing is asked.
      const std::chrono::seconds wait = util::retry_wait(static_cast<unsigned>(failure + 1));
      const std::chrono::steady_clock::time_point failed_at = transport.clock();
      transport.now = failed_at + wait - std::chrono::seconds(1);
      backfill(*worker, transport, {92300}, clock);
      worker->wait_until_idle();
      EXPECT_EQ(transport.lookups, static_cast<int>(failure) + 1);
      transport.now = failed_at + wait;
      backfill(*worker, transport, {92300}, clock);
      worker->wait_until_idle();
    }
    EXPECT_TRUE(named());
    EXPECT_EQ(transport.lookups, c.lookups);
  }
}

// The image steps the same way: an image request answered 503 is asked again once 30 s
// have passed at a later call, and the images written.
TEST_F(WorkerBackfill, AFailedImageRequestIsAskedAgain) {
  class ScriptedTransport final : public util::HttpTransport {
   public:
    Result<util::HttpReply> send(const util::HttpRequest& request) override {
      std::lock_guard held(mutex);
      ++collections;
      if (collections == 1) {
        util::HttpReply unavailable;
        unavailable.status = 503;
        return unavailable;
      }
      return card_reply(testing::collection_reply({service_card("Shock", "lci", "{R}", "Instant")}));
    }
    std::mutex mutex;
    int collections = 0;
  };
  ScriptedTransport transport;
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&now] { return now; };
  db.exec("INSERT INTO cards VALUES (1,'Shock','{R}',1,'R','Instant','common','LCI',NULL,NULL)");
  std::unique_ptr<util::RequestWorker> worker = make_worker();
  struct Call {
    std::chrono::seconds at;
    int collections;  // in all, after the call
  };
  for (const Call& call : {Call{std::chrono::seconds(0), 1}, Call{std::chrono::seconds(29), 1},
                           Call{std::chrono::seconds(30), 2}, Call{std::chrono::seconds(600), 2}}) {
    now = std::chrono::steady_clock::time_point{} + call.at;
    backfill(*worker, transport, {1}, clock);
    worker->wait_until_idle();
    EXPECT_EQ(transport.collections, call.collections) << call.at.count();
  }
  std::lock_guard held(lock);
  EXPECT_EQ(card_display_info(db, 1, {}).image, kImageBase + "normal/Shock.jpg");
}

// Each lookup's answer is written as it comes: the first card is in the cache while the
// second lookup is held.
TEST_F(WorkerBackfill, EachLookupIsWrittenAsItIsAnswered) {
  class HeldAfterFirst final : public util::HttpTransport {
   public:
    Result<util::HttpReply> send(const util::HttpRequest& request) override {
      std::unique_lock lock(mutex_);
      const bool first = sent_++ == 0;
      changed_.notify_all();
      if (!first) changed_.wait(lock, [this] { return open_; });
      const std::string id = request.url.substr(request.url.rfind('/') + 1);
      return card_reply(service_card("Card " + id, "lci", "{1}", "Artifact"));
    }
    void wait_for_requests(int count) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return sent_ >= count; });
    }
    void open() {
      std::lock_guard lock(mutex_);
      open_ = true;
      changed_.notify_all();
    }

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int sent_ = 0;
    bool open_ = false;
  };
  static HeldAfterFirst transport;  // the worker may still be inside send() should the test fail
  std::unique_ptr<util::RequestWorker> worker = make_worker();
  backfill(*worker, transport, {11, 12});
  transport.wait_for_requests(2);
  {
    std::lock_guard held(lock);
    EXPECT_EQ(card_display_info(db, 11, {}).name, "Card 11");
    EXPECT_EQ(card_display_info(db, 12, {}).name, "#12");
  }
  transport.open();
  worker->wait_until_idle();
  std::lock_guard held(lock);
  EXPECT_EQ(card_display_info(db, 12, {}).name, "Card 12");
}

// Quitting while a lookup is held: the worker's end does not wait for it.
TEST_F(WorkerBackfill, EndingTheWorkerDoesNotWaitForARequest) {
  // The worker's thread may still be inside send() when the test ends.
  static testing::GatedTransport transport;
  std::unique_ptr<util::RequestWorker> worker = make_worker();
  backfill(*worker, transport, {7, 8});
  transport.wait_for_requests(1);
  EXPECT_TRUE(ends_while_held(transport, [&] { worker.reset(); }));
  EXPECT_EQ(transport.held(), 1u);
  transport.open();
  transport.wait_until_all_answered();
}

// The card review facts request runs on the worker too: quitting while it is held does
// not wait for it, and its answer, come after the end, leaves the facts file alone.
TEST_F(WorkerBackfill, EndingTheWorkerDropsAHeldReviewFactsRequest) {
  static testing::GatedTransport transport;
  transport.answer = [](const util::HttpRequest&) -> Result<util::HttpReply> {
    return card_reply(testing::collection_reply({}, {"Shock"}));
  };
  std::unique_ptr<util::RequestWorker> worker = make_worker();
  const std::filesystem::path facts_file = dir / "card-review-facts.json";
  {
    std::lock_guard held(lock);
    const ScryfallEndpoint endpoint = endpoint_for(transport);
    CardBackfillContext context = this->context(endpoint, *worker);
    backfill_card_review_facts(context, facts_file, {"Shock"});
  }
  transport.wait_for_requests(1);
  EXPECT_TRUE(ends_while_held(transport, [&] { worker.reset(); }));
  transport.open();
  transport.wait_until_all_answered();
  EXPECT_FALSE(std::filesystem::exists(facts_file));
}

TEST(CardDisplayInfo, CacheFirstThenRatingThenFallback) {
  TempDir dir;
  SQLite::Database db = testing::open_cache(dir);
  const std::string image = kImageBase + "n.jpg";
  db.exec("INSERT INTO cards VALUES (1,'Shock','{R}',1,'R','Instant','common','LCI','" + image + "',NULL);"
          "INSERT INTO cards VALUES (2,'Plains','',0,'','Basic Land — Plains','common','LCI',NULL,NULL);"
          "INSERT INTO cards VALUES (3,'Ornithopter','{0}',0,'','Artifact','common','LCI',NULL,NULL);"
          "INSERT INTO cards VALUES (4,'Broken',NULL,0,'','','','',NULL,NULL);");
  auto rating = [](uint32_t id, std::string name, std::string color, std::string url) {
    Rating value;
    value.mtga_id = id;
    value.name = std::move(name);
    value.color = std::move(color);
    value.url = std::move(url);
    return value;
  };
  RatingMap ratings;
  ratings[1] = rating(1, "Other Name", "G", kImageBase + "rated.jpg");
  ratings[2] = rating(2, "Plains", "U", kImageBase + "plains.jpg");
  ratings[3] = rating(3, "Thopter", "C", "");
  ratings[4] = rating(4, "Rated Only", "B", kImageBase + "b.jpg");
  ratings[5] = rating(5, "Off Host", "W", "https://evil.example/x.jpg");

  struct Case {
    uint32_t id;
    CardDisplay expected;
  };
  const std::vector<Case> cases = {
      {1, {"Shock", "R", image}},                             // cached values win
      {2, {"Plains", "W", kImageBase + "plains.jpg"}},        // basic land colour; image from the rating
      {3, {"Ornithopter", "C", std::nullopt}},                // no colours: the rating's; empty url: no image
      {4, {"Rated Only", "B", kImageBase + "b.jpg"}},         // unreadable row counts as none
      {5, {"Off Host", "W", std::nullopt}},                   // rating image off the image host is dropped
      {6, {"#6", "", std::nullopt}},                          // known nowhere
  };
  for (const Case& c : cases) EXPECT_EQ(card_display_info(db, c.id, ratings), c.expected) << c.id;
}

}  // namespace
}  // namespace quor::cards
