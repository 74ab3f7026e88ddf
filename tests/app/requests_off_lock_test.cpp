// Every network request a live view needs, on a network that drops packets: the view is
// shown at once from what is at hand, the windows and the quit never wait, and the view
// is drawn again with the answer once the network comes back.
#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/log_watcher.h"
#include "app_fixture.h"
#include "cards/card_cache.h"
#include "cards/scryfall_test_support.h"

namespace quor::app {
namespace {

using nlohmann::json;

const std::string kJoin =
    R"([UnityCrossThreadLogger]==> EventJoin {"id":"1","request":"{\"EventName\":\"PremierDraft_DSK_20260721\",\"EntryCurrencyType\":\"Gold\",\"EntryCurrencyPaid\":10000,\"CustomTokenId\":null}"})";
const std::string kPack1 =
    R"([UnityCrossThreadLogger]Draft.Notify {"draftId":"d","SelfPick":1,"SelfPack":1,"PackCards":"92266,92098,92114"})";
const std::string kPick1 =
    R"([UnityCrossThreadLogger]==> EventPlayerDraftMakePick {"id":"2","request":"{\"DraftId\":\"d\",\"GrpIds\":[92098],\"Pack\":1,\"Pick\":1}"})";
// The second pack holds a card the card cache does not know.
const std::string kPack2 =
    R"([UnityCrossThreadLogger]Draft.Notify {"draftId":"d","SelfPick":2,"SelfPack":1,"PackCards":"92266,92300"})";

const std::string kGameStart =
    R"({"matchGameRoomStateChangedEvent":{"stateType":"MatchGameRoomStateType_Playing","x":{"eventId":"PremierDraft_DSK_20260721"}}})";
// A deck list with a card the card cache does not know.
const std::string kDeck = R"({"deckMessage":{"deckCards":[92098,92098,92300]}})";

const std::string kImageBase = "https://cards.scryfall.io/";
const std::string kAnsweredImage = kImageBase + "normal/answered.jpg";

// The 17Lands reply: an observed win rate for each card of the first pack.
std::string ratings_reply() {
  json list = json::array();
  for (const auto& [id, name] : {std::pair{92266, "Card A"}, {92098, "Card B"}, {92114, "Card C"}}) {
    list.push_back({{"mtga_id", id}, {"name", name}, {"color", "B"}, {"rarity", "common"},
                    {"avg_seen", 3.0}, {"avg_pick", 3.0}, {"seen_count", 5000}, {"game_count", 5000},
                    {"ever_drawn_game_count", 5000}, {"play_rate", 0.5}, {"ever_drawn_win_rate", 0.61},
                    {"drawn_improvement_win_rate", 0.02}, {"ever_drawn_game_count", 5000},
                    {"win_rate", 0.58}, {"opening_hand_win_rate", 0.6}, {"opening_hand_game_count", 3000},
                    {"drawn_win_rate", 0.6}, {"drawn_game_count", 3000}, {"never_drawn_win_rate", 0.55},
                    {"never_drawn_game_count", 3000}});
  }
  return list.dump();
}

// A card object as the card service writes it, its image on the card-image host.
json service_card(const std::string& name) {
  return {{"object", "card"}, {"name", name},       {"set", "dsk"},        {"mana_cost", "{1}{B}"},
          {"cmc", 2.0},       {"type_line", "Creature — Spirit"}, {"rarity", "common"},
          {"colors", json::array({"B"})}, {"oracle_text", "Flying"}, {"keywords", json::array({"Flying"})},
          {"image_uris", {{"normal", kAnsweredImage}, {"art_crop", kImageBase + "art_crop/answered.jpg"}}}};
}

// The services as they answer once the network is back.
Result<util::HttpReply> answer(const util::HttpRequest& request) {
  util::HttpReply reply;
  reply.status = 200;
  if (request.url.find("/card_ratings/data") != std::string::npos) {
    reply.body = ratings_reply();
  } else if (request.url.find("/cards/arena/92300") != std::string::npos) {
    reply.body = service_card("Answered Lookup").dump();
  } else if (request.url.find("/cards/collection") != std::string::npos) {
    json data = json::array();
    const json asked = json::parse(request.body);
    for (const json& identifier : asked.at("identifiers")) {
      data.push_back(service_card(identifier.at("name")));
    }
    reply.body = json{{"object", "list"}, {"not_found", json::array()}, {"data", data}}.dump();
  } else {
    reply.status = 404;
  }
  return reply;
}

struct RequestCase {
  std::string name;
  std::string held;  // the address or the User-Agent of the request of this kind contains this
  std::string cache;  // card rows (SQL values) before the draft
  bool cached_ratings = false;  // a fresh 17Lands reply is at hand
  std::vector<std::string> backlog;  // the log before the watcher starts
  std::vector<std::string> live;     // the lines read while the request is held
  // The view drawn with the answer shows it (or the card cache holds it, for what the
  // view does not show).
  std::function<bool(const json& view, Engine& engine)> shows_answer;
  std::string_view event = kDraftUpdate;  // the view's event
};

const json* card_of(const json& view, uint32_t id) {
  for (const json& card : view.at("cards")) {
    if (card.at("arena_id") == id) return &card;
  }
  return nullptr;
}

bool has_win_rate(const json& view, Engine&) {
  const json* card = card_of(view, 92266);
  return card != nullptr && !card->at("gih_wr").is_null();
}

const std::string kCompleteRows =
    "(92266,'Card A','{1}{B}',2,'B','Creature — Spirit','common','DSK','" + kImageBase + "a.jpg','" + kImageBase +
    "a2.jpg'),(92098,'Card B','{2}{B}',3,'B','Creature — Spirit','common','DSK','" + kImageBase + "b.jpg','" +
    kImageBase + "b2.jpg'),(92114,'Card C','{B}',1,'B','Instant','common','DSK','" + kImageBase + "c.jpg','" +
    kImageBase + "c2.jpg')";

// The same, the first card without its images.
const std::string kRowsWithoutImage =
    "(92266,'Card A','{1}{B}',2,'B','Creature — Spirit','common','DSK',NULL,NULL)" +
    kCompleteRows.substr(kCompleteRows.find("),(") + 1);

// The same, the first card without its mana cost.
const std::string kRowsWithoutCost =
    "(92266,'Card A','',0,'B','Creature — Spirit','common','DSK','" + kImageBase + "a.jpg','" + kImageBase +
    "a2.jpg')" + kCompleteRows.substr(kCompleteRows.find("),(") + 1);

const std::vector<RequestCase>& request_cases() {
  static const std::vector<RequestCase> cases = {
      {"17Lands ratings, the first live pack", "/card_ratings/data", kCompleteRows, false, {kJoin}, {kPack1},
       has_win_rate},
      {"17Lands ratings, the catch-up of a log that ends mid-draft", "/card_ratings/data", kCompleteRows, false,
       {kJoin, kPack1}, {}, has_win_rate},
      {"card lookup, a later pack with an unknown card", "/cards/arena/92300", kCompleteRows, true,
       {kJoin, kPack1, kPick1}, {kPack2},
       [](const json& view, Engine&) {
         const json* card = card_of(view, 92300);
         return card != nullptr && card->at("name") == "Answered Lookup";
       }},
      {"card images", "card image enrichment", kRowsWithoutImage, true, {kJoin}, {kPack1},
       [](const json& view, Engine&) {
         const json* card = card_of(view, 92266);
         return card != nullptr && card->at("image") == kAnsweredImage;
       }},
      {"card lookup, the deck of a game with an unknown card", "/cards/arena/92300", kCompleteRows, true,
       {kGameStart}, {kDeck},
       [](const json& view, Engine&) { return view.dump().find("Answered Lookup") != std::string::npos; },
       kDeckUpdate},
      {"card review facts", "draft card reviews", kCompleteRows, true, {kJoin}, {kPack1},
       [](const json& view, Engine&) {
         const json* card = card_of(view, 92266);
         return card != nullptr && !card->at("mechanics").empty();
       }},
      {"card metadata of a cached card without a mana cost", "card metadata backfill", kRowsWithoutCost, true,
       {kJoin}, {kPack1},
       [](const json&, Engine& engine) {
         std::optional<cards::CachedCard> card = cards::get_cached_card(engine.cards_db, 92266).value_or(std::nullopt);
         return card && card->mana_cost == "{1}{B}";
       }},
  };
  return cases;
}

// One network per case, held until the case opens it; they live as long as the
// process, since a let-go worker may still be inside a request when a case ends.
cards::testing::GatedTransport& fresh_network() {
  static std::list<cards::testing::GatedTransport> networks;
  cards::testing::GatedTransport& network = networks.emplace_back();
  network.answer = answer;
  return network;
}

void append(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  for (const std::string& line : lines) out << line << '\n';
}

// Waits at most `bound` for `work` on a thread of its own; a correctness bound on a held
// request, not a timing. On failure the network opens so the case can finish.
template <typename Work>
bool ends_within(std::chrono::milliseconds bound, cards::testing::GatedTransport& network, Work work) {
  auto done = std::async(std::launch::async, std::move(work));
  if (done.wait_for(bound) == std::future_status::ready) return true;
  network.open();
  done.wait();
  return false;
}

std::vector<json> views_sent(const testing::RecordedEvents& events, std::string_view view_event) {
  std::vector<json> views;
  for (const auto& [event, payload] : events.list) {
    if (event == view_event) views.push_back(json::parse(payload));
  }
  return views;
}

TEST(RequestsOffTheLock, HeldRequestsLeaveTheViewsAndTheQuitFreeAndTheAnswerIsDrawn) {
  for (const RequestCase& c : request_cases()) {
    SCOPED_TRACE(c.name);
    quor::testing::TempDir dir;
    cards::testing::GatedTransport& network = fresh_network();
    auto catalog = testing::offline_catalog(dir.path());
    EngineServices services = testing::offline_services(dir.path(), catalog.get(), nullptr);
    services.scryfall.transport = &network;
    services.seventeen_lands.transport = &network;
    if (c.cached_ratings) {
      std::filesystem::create_directories(dir.path() / "library");
      std::ofstream(dir.path() / "library" / "ratings_DSK_PremierDraft.json") << ratings_reply();
    }
    auto made = load_engine_state(std::move(services));
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<Engine> engine = std::move(*made);
    engine->cards_db.exec("INSERT INTO cards VALUES " + c.cache);

    draft::ratings::SeventeenLandsUploader uploader(dir.path());
    platform::HeadlessDesktop desktop;
    App app{desktop, *engine, uploader, "0.4.2"};
    desktop.set_access_rules(config::app_access_rules());
    desktop.set_command_handler([&app](const platform::CommandRequest& request) { return invoke_handler(app, request); });
    ASSERT_TRUE(desktop.create_window(config::main_window()));

    const std::filesystem::path log = dir.path() / "Player.log";
    append(log, c.backlog);
    testing::RecordedEvents events;
    LogWatcherOptions options;
    options.log_path = [&log] { return log; };
    options.report = [](std::string_view) {};
    LogWatcher watcher(*engine, events.sink(), std::move(options));
    if (!c.live.empty()) {
      ASSERT_TRUE(watcher.poll_once());
      events.list.clear();
      append(log, c.live);
    }

    // The lines are handled, and the view shown, while the request is held.
    ASSERT_TRUE(ends_within(std::chrono::minutes(1), network, [&] { return watcher.poll_once(); }));
    network.wait_for_requests(1);
    ASSERT_EQ(network.held(), 1u);
    const std::vector<json> shown = views_sent(events, c.event);
    ASSERT_FALSE(shown.empty());
    {
      std::lock_guard lock(engine->mutex);
      EXPECT_FALSE(c.shows_answer(shown.back(), *engine));
    }

    // Held requests would hang these for ever: the bound only ends a failing case, so it
    // is far above what a loaded machine takes.
    EXPECT_TRUE(ends_within(std::chrono::seconds(30), network, [&] {
      auto snapshot = desktop.call_from_page("main", "get_snapshot", "{}");
      ASSERT_TRUE(snapshot);
      EXPECT_TRUE(json::parse(*snapshot)["ok"]);
    }));
    EXPECT_TRUE(ends_within(std::chrono::seconds(30), network, [&] { app.quit(0); }));
    EXPECT_EQ(network.held(), 1u);

    // The network comes back: the view is drawn again with the answer.
    events.list.clear();
    network.open();
    network.wait_until_all_answered();
    engine->request_worker->wait_until_idle();
    ASSERT_TRUE(watcher.poll_once());
    const std::vector<util::HttpRequest> sent = network.sent();
    EXPECT_TRUE(std::ranges::any_of(sent, [&](const util::HttpRequest& request) {
      std::string said = request.url;
      for (const util::HttpHeader& header : request.headers) said += " " + header.value;
      return said.find(c.held) != std::string::npos;
    }));
    const std::vector<json> redrawn = views_sent(events, c.event);
    ASSERT_FALSE(redrawn.empty());
    std::lock_guard lock(engine->mutex);
    EXPECT_TRUE(c.shows_answer(redrawn.back(), *engine)) << redrawn.back().dump();
  }
}

}  // namespace
}  // namespace quor::app
