/*
 * Runs the 17Lands ratings client against a scripted loopback server and a temporary folder, and
 * checks both the list it returns and what it leaves on disk. In most tests serve() scripts the
 * reply, write_cache() may plant an older one, and fetch() builds an endpoint from the fixture's
 * server, folder and clock. The number of requests the server saw then tells whether the cache or
 * the service answered. The tests at the end do without the fixture: they steer the data folder
 * through HOME or load a cached file directly.
 */
#include "draft/ratings/seventeenlands_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "draft/ratings/rating_reader.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "util/program_version.h"

namespace quor::draft::ratings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::ScopedEnv;
using testing::ScriptedReply;
using testing::TempDir;

// The second record holds only an id and a name, so reading this list also shows that the other
// fields may be absent.
constexpr std::string_view kReply = R"([{"mtga_id": 1, "name": "Fresh One", "ever_drawn_game_count": 500},
                                        {"mtga_id": 2, "name": "Fresh Two"}])";
// Shares no name with kReply, so a returned name tells which source answered.
constexpr std::string_view kCached = R"([{"mtga_id": 9, "name": "Cached"}])";

std::vector<std::string> names_of(const std::vector<Rating>& ratings) {
  std::vector<std::string> names;
  for (const Rating& rating : ratings) names.push_back(rating.name);
  return names;
}

class SeventeenLandsRatingsTest : public ::testing::Test {
 protected:
  // Builds a new endpoint on each call, so a test can change its limits or address without
  // affecting later calls.
  SeventeenLandsEndpoint client() const {
    SeventeenLandsEndpoint client;
    client.base_url = server_.base_url();
    client.data_dir = library();
    // The callback reads now_ when it is called, so moving now_ also moves the clock of an
    // endpoint already built. It captures this, so the endpoint must not outlive the fixture.
    client.now = [this] { return now_; };
    client.time_limit = 5s;
    return client;
  }
  fs::path library() const { return dir_ / "library"; }
  // The name comes from the same function the client's header offers, and the defaults match those
  // of fetch(), so both mean the same file when called without arguments.
  fs::path cache_file(std::string_view set = "BLB", std::string_view format = "PremierDraft") const {
    return library() / cached_reply_file_name(set, format);
  }
  // A cached reply last modified `age` before the test's current time.
  void write_cache(std::string_view text, std::chrono::nanoseconds age, std::string_view set = "BLB") const {
    const fs::path file = dir_.write("library/" + cached_reply_file_name(set, "PremierDraft"), text);
    // Age counts back from now_, not from the real clock; a negative age dates the file in the
    // future. The conversion is needed because file times use a clock of their own.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(now_ - age));
  }
  void serve(ScriptedReply reply) { server_.on("GET", "/card_ratings/data", std::move(reply)); }
  Result<std::vector<Rating>> fetch(std::string_view set = "BLB", std::string_view format = "PremierDraft") const {
    return fetch_17lands_ratings(client(), set, format);
  }

  TempDir dir_;
  LoopbackServer server_;
  // Noon UTC on a fixed day. Tests move this value instead of sleeping.
  std::chrono::system_clock::time_point now_ = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + 12h;
};

TEST_F(SeventeenLandsRatingsTest, FetchesFromTheServiceAndKeepsTheReplyAsReceived) {
  serve({200, {{"Content-Type", "application/json"}}, std::string(kReply)});
  Result<std::vector<Rating>> ratings = fetch("BLB", "PremierDraft");
  ASSERT_TRUE(ratings) << ratings.error();
  EXPECT_EQ(names_of(*ratings), (std::vector<std::string>{"Fresh One", "Fresh Two"}));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/card_ratings/data");
  EXPECT_EQ(requests[0].query, "expansion=BLB&format=PremierDraft");
  EXPECT_EQ(requests[0].header("User-Agent"), "quor/" + std::string(util::kProgramVersion));
  // The file must equal the body byte for byte: the client keeps the received text, not a list
  // written out again from the parsed ratings.
  EXPECT_EQ(TempDir::read(cache_file()), kReply);
  EXPECT_FALSE(fs::exists(cache_file().string() + ".tmp"));

  // Within six hours the cached reply answers without a request.
  now_ += 6h;
  ASSERT_TRUE(fetch());
  EXPECT_EQ(server_.requests().size(), 1u);
}

// The pages load a card's image address: from a reply (fresh or cached) only an address
// on the card-image host over https is kept, any other is dropped.
TEST_F(SeventeenLandsRatingsTest, OnlyCardImageAddressesAreKept) {
  struct Case {
    std::string url;
    std::string kept;
  };
  // The near misses each break one condition: http instead of https, a host that merely begins
  // with the image host's name, an address without a scheme, and the right host followed by a
  // space and more text. An empty address stays empty and does not spoil the list.
  const Case cases[] = {
      {"https://cards.scryfall.io/large/front/7/d/7dd9.jpg?1", "https://cards.scryfall.io/large/front/7/d/7dd9.jpg?1"},
      {"https://attacker.example/pixel.gif", ""},
      {"http://cards.scryfall.io/large/front/7/d/7dd9.jpg", ""},
      {"https://cards.scryfall.io.attacker.example/x.jpg", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"//attacker.example/x.jpg", ""},
      {"https://cards.scryfall.io/x.jpg onerror=alert(1)", ""},
      {"", ""},
  };
  std::string reply = "[";
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (i > 0) reply += ",";
    // Ids start at 1, so case i becomes card i + 1. Passing the address through the JSON library
    // quotes and escapes it, which keeps the reply well formed whatever a case contains.
    reply += R"({"mtga_id":)" + std::to_string(i + 1) + R"(,"name":"Card","url":)" + nlohmann::json(cases[i].url).dump() + "}";
  }
  reply += "]";
  // ASSERT macros leave the enclosing function with a plain return, so this lambda must return
  // void, and a failed assertion in it ends the check but not the test.
  auto check = [&](const Result<std::vector<Rating>>& list) {
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(list->at(i).url, cases[i].kept) << cases[i].url;
  };
  serve(ScriptedReply{200, {}, reply});
  check(fetch());                         // from the service
  check(fetch());                         // from the reply kept as received
  // Loading the file directly gives a map by card id instead of a list, hence the lookup by i + 1
  // below.
  auto cached = load_cached_ratings_file("BLB", "PremierDraft", cache_file());
  ASSERT_TRUE(cached);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cached->ratings->at(i + 1).url, cases[i].kept);
}

TEST_F(SeventeenLandsRatingsTest, CachedReplyFreshnessIsSixHoursOrAFutureTime) {
  serve({200, {}, std::string(kReply)});
  struct Case {
    std::chrono::nanoseconds age;
    bool asks_service;
  };
  // 21600 s is exactly six hours and still fresh; one millisecond more asks the service. An age of
  // -1h means a file dated an hour after now_, which also counts as fresh.
  const Case cases[] = {{21600s, false}, {21600s + 1ms, true}, {-1h, false}, {0s, false}, {7 * 24h, true}};
  for (const Case& c : cases) {
    // Written anew for each case because a case that asks the service replaces the file with
    // kReply.
    write_cache(kCached, c.age);
    // The server's request list grows over the whole loop, so each case compares against the count
    // before its own call.
    const std::size_t before = server_.requests().size();
    Result<std::vector<Rating>> ratings = fetch();
    ASSERT_TRUE(ratings) << ratings.error();
    EXPECT_EQ(server_.requests().size() - before, c.asks_service ? 1u : 0u) << c.age.count();
    EXPECT_EQ(ratings->front().name, c.asks_service ? "Fresh One" : "Cached") << c.age.count();
  }
}

TEST_F(SeventeenLandsRatingsTest, FailuresFallBackToAStaleCachedListOrReportTheStep) {
  LoopbackServer slow;
  slow.stall("GET", "/card_ratings/data");
  struct Case {
    std::string name;
    // Receives the endpoint so that a case can either script the shared server or change the
    // endpoint's own address and limits.
    std::function<void(SeventeenLandsEndpoint&)> arrange;
    std::string error;
  };
  // The expected text names the step that failed: the request itself (status, connection, time or
  // size), reading the body as UTF-8, parsing it, or finding no ratings in it. The huge body is
  // 2050 bytes against a limit of 1024; it is a valid empty list, so without the limit it would
  // end in the last error instead.
  const Case cases[] = {
      {"status", [&](auto&) { serve({503, {}, "busy"}); }, "17Lands request failed"},
      {"unreachable", [](auto& c) { c.base_url = "http://127.0.0.1:1"; }, "17Lands request failed"},
      {"slow", [&](auto& c) { c.base_url = slow.base_url(); c.time_limit = 200ms; }, "17Lands request failed"},
      {"huge", [&](auto& c) { serve({200, {}, "[" + std::string(2048, ' ') + "]"}); c.max_reply_bytes = 1024; },
       "17Lands request failed"},
      {"not utf-8", [&](auto&) { serve({200, {}, "[\"\xFF\"]"}); }, "read 17Lands ratings"},
      {"empty body", [&](auto&) { serve({200, {}, ""}); }, "parse 17Lands ratings"},
      {"not JSON", [&](auto&) { serve({200, {}, "<html>maintenance</html>"}); }, "parse 17Lands ratings"},
      {"wrong type", [&](auto&) { serve({200, {}, R"([{"mtga_id": "1", "name": "X"}])"}); }, "parse 17Lands ratings"},
      {"object", [&](auto&) { serve({200, {}, R"({"error": "rate limited"})"}); }, "parse 17Lands ratings"},
      {"empty list", [&](auto&) { serve({200, {}, "[]"}); }, "17Lands returned no card ratings"},
  };
  // Each case runs twice, first without and then with a cached list. The second run leaves its
  // list behind, which is why the next case starts by removing the file.
  for (const Case& c : cases) {
    SeventeenLandsEndpoint stale_client = client();
    c.arrange(stale_client);
    // Without a cached list the step's error is returned.
    fs::remove(cache_file());
    Result<std::vector<Rating>> ratings = fetch_17lands_ratings(stale_client, "BLB", "PremierDraft");
    ASSERT_FALSE(ratings) << c.name;
    EXPECT_THAT(ratings.error(), ::testing::StartsWith(c.error)) << c.name;
    // A failed fetch must not leave the bad reply behind, or a later call could find it as the
    // cached one.
    EXPECT_FALSE(fs::exists(cache_file())) << c.name;

    // With a week-old cached list that list is returned, untouched.
    write_cache(kCached, 7 * 24h);
    ratings = fetch_17lands_ratings(stale_client, "BLB", "PremierDraft");
    ASSERT_TRUE(ratings) << c.name << ": " << ratings.error();
    EXPECT_EQ(names_of(*ratings), std::vector<std::string>{"Cached"}) << c.name;
    EXPECT_EQ(TempDir::read(cache_file()), kCached) << c.name;
  }
  // Ends the held requests while the slow server still exists.
  slow.release_stalls();
}

TEST_F(SeventeenLandsRatingsTest, UnusableCachedFilesCountAsAbsent) {
  // An empty list, a list cut off in the middle of a string, text that is not JSON, and a record
  // without a name.
  const std::string unusable[] = {"[]", R"([{"mtga_id": 9, "name": "Trunc)", "not json", "[{\"mtga_id\": 9}]"};
  for (const std::string& text : unusable) {
    // One minute old, so the age would let the file serve and only its content can rule it out.
    write_cache(text, 1min);
    serve({503, {}, ""});
    Result<std::vector<Rating>> failed = fetch();
    // A 503 falls back to a usable cached list, so an error here shows that the file was not
    // counted as one.
    ASSERT_FALSE(failed) << text;
    EXPECT_THAT(failed.error(), HasSubstr("17Lands request failed")) << text;

    serve({200, {}, std::string(kReply)});
    Result<std::vector<Rating>> replaced = fetch();
    ASSERT_TRUE(replaced) << text;
    EXPECT_EQ(TempDir::read(cache_file()), kReply) << text;
  }
}

TEST_F(SeventeenLandsRatingsTest, LciPremierDraftComesFromTheBuiltInArchive) {
  // The set matches the archive whatever its case, while the format must be spelled exactly so. No
  // reply is scripted yet, and the checks below show that neither the server nor the library
  // folder was touched.
  Result<std::vector<Rating>> lci = fetch("LcI", "PremierDraft");
  ASSERT_TRUE(lci) << lci.error();
  EXPECT_EQ(lci->size(), 286u);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(library()));

  // Any other spelling of the format takes the cache and service path.
  serve({200, {}, std::string(kReply)});
  ASSERT_TRUE(fetch("LCI", "premierdraft"));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(fs::exists(cache_file("LCI", "premierdraft")));
}

TEST_F(SeventeenLandsRatingsTest, RefusesSetAndFormatOutsideLettersAndDigitsBeforeAnyAccess) {
  serve({200, {}, std::string(kReply)});
  // Both values become part of a file name and of the query string, where a slash, a dot or an
  // ampersand would change the meaning. The set with \xC3\x89 ends in an accented letter in UTF-8:
  // a letter, but not an ASCII one.
  const std::pair<std::string, std::string> bad[] = {
      {"../x", "PremierDraft"}, {"B.LB", "PremierDraft"}, {"BLB", "Premier Draft"}, {"BLB", "x&format=y"},
      {"BL\xC3\x89", "PremierDraft"}, {"BLB", "Premier/Draft"}};
  for (const auto& [set, format] : bad) {
    Result<std::vector<Rating>> ratings = fetch(set, format);
    ASSERT_FALSE(ratings) << set << " " << format;
    EXPECT_THAT(ratings.error(), HasSubstr("ASCII letters and digits"));
  }
  // Checked after all the pairs: a single request, or a library folder created by one of them,
  // would show up here.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(library()));
}

TEST_F(SeventeenLandsRatingsTest, MapKeepsTheLastRecordOfAnId) {
  serve({200, {}, R"([{"mtga_id": 7, "name": "Old"}, {"mtga_id": 7, "name": "New"}])"});
  Result<std::vector<Rating>> list = fetch_17lands_ratings(client(), "BLB", "PremierDraft");
  ASSERT_TRUE(list) << list.error();
  // The list still has both records of card 7; building the map takes the list over and lets the
  // later record replace the earlier one.
  const std::optional<RatingMap> map = map_ratings_by_card_id(std::move(*list));
  ASSERT_EQ(map->size(), 1u);
  EXPECT_EQ(map->at(7).name, "New");
}

TEST(RatingLibraryFolder, PrefersTheCurrentFolderThenTheLegacyOne) {
  TempDir home;
  // Points HOME at the temporary folder, so the test neither sees nor touches the real user's
  // data.
  ScopedEnv home_variable("HOME", home.path().c_str());
  const fs::path current = home.path() / "Library/Application Support/Quor";
  const fs::path legacy = home.path() / "Library/Application Support/drafthollow";
  EXPECT_EQ(resolve_data_dir(), current);
  EXPECT_FALSE(fs::exists(current));  // nothing is created
  // The legacy folder is made first and never removed, so the last check shows that the current
  // folder wins even when both exist.
  fs::create_directories(legacy);
  EXPECT_EQ(resolve_data_dir(), legacy);
  fs::create_directories(current);
  EXPECT_EQ(resolve_data_dir(), current);
}

TEST(RatingLibraryFolder, TheClientCachesRepliesInTheFolderItResolves) {
  TempDir home;
  ScopedEnv home_variable("HOME", home.path().c_str());
  LoopbackServer server;
  server.on("GET", "/card_ratings/data", ScriptedReply{200, {}, std::string(kReply)});
  // data_dir is left unset on purpose: the client then has to find the folder itself, through
  // HOME.
  SeventeenLandsEndpoint client;
  client.base_url = server.base_url();
  const fs::path current = home.path() / "Library/Application Support/Quor";
  const fs::path legacy = home.path() / "Library/Application Support/drafthollow";

  // Only the legacy folder exists: it is used, and no new folder is created.
  fs::create_directories(legacy);
  ASSERT_TRUE(fetch_17lands_ratings(client, "BLB", "PremierDraft"));
  EXPECT_EQ(TempDir::read(legacy / "ratings_BLB_PremierDraft.json"), kReply);
  EXPECT_FALSE(fs::exists(current));

  // Neither exists: the new folder is created and holds the reply.
  fs::remove_all(legacy);
  // The first reply was removed together with the legacy folder, so nothing cached can answer this
  // call.
  ASSERT_TRUE(fetch_17lands_ratings(client, "BLB", "PremierDraft"));
  EXPECT_EQ(TempDir::read(current / "ratings_BLB_PremierDraft.json"), kReply);
  EXPECT_FALSE(fs::exists(legacy));
}

TEST(RatingLibraryFolder, WithoutHomeIsRelativeToTheWorkingFolder) {
  ScopedEnv home_variable("HOME", nullptr);
  EXPECT_EQ(resolve_data_dir(), fs::path("Library/Application Support/Quor"));
  // The byte 0xFF never occurs in valid UTF-8, and a HOME that is not valid text is treated like a
  // missing one.
  ScopedEnv bad_home("HOME", "/tmp/\xFF");
  EXPECT_EQ(resolve_data_dir(), fs::path("Library/Application Support/Quor"));
}

TEST(CachedRatingsFile, LoadsAnyListIncludingAnEmptyOne) {
  TempDir dir;
  // Unlike fetch_17lands_ratings, which counts a cached empty list as absent, this loader returns
  // it as a list with no ratings.
  std::optional<CachedRatings> empty = load_cached_ratings_file("LCI", "PremierDraft", dir.write("e.json", "[]"));
  ASSERT_TRUE(empty);
  // The set comes from the argument; nothing in the file names it.
  EXPECT_EQ(empty->set, "LCI");
  EXPECT_TRUE(empty->ratings->empty());
  std::optional<CachedRatings> two = load_cached_ratings_file("LCI", "x", dir.write("t.json", std::string(kReply)));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->ratings->size(), 2u);
  // A damaged file and a missing one give the same result, no value.
  EXPECT_FALSE(load_cached_ratings_file("LCI", "x", dir.write("bad.json", "[{")));
  EXPECT_FALSE(load_cached_ratings_file("LCI", "x", dir / "missing.json"));
}

}  // namespace
}  // namespace quor::draft::ratings
