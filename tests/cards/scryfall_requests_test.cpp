/*
 * Checks what is sent to Scryfall for collection and arena id lookups, and how the reply turns
 * into a body or an error. Most tests script a reply on a LoopbackServer, then call through an
 * endpoint that points at it by way of a RecordingTransport. One exchange can thus be examined
 * from both ends: as handed to the transport, with its limits, and as received by the server.
 * Building a collection body and reading a collection reply are tested directly, without a server.
 */
#include "cards/scryfall_requests.h"

#include <gtest/gtest.h>

#include "cards/scryfall_test_support.h"

namespace quor::cards {
namespace {

using quor::testing::LoopbackServer;
using quor::testing::ScriptedReply;
using testing::collection_headers;
using testing::json_reply;
using testing::loopback_endpoint;
using testing::RecordingTransport;

constexpr ScryfallClientHeaders kHeaders{.user_agent = "quor-test", .accept = kAcceptJson};

// Comparing addresses shows that a default endpoint uses the shared transport object itself and
// not another of the same kind.
TEST(ScryfallRequests, RealServiceIsTheCompiledDefault) {
  ScryfallEndpoint endpoint;
  EXPECT_EQ(endpoint.api_base, "https://api.scryfall.com");
  EXPECT_EQ(&endpoint.http(), &util::default_http_transport());
}

// A missing set leaves the key out instead of writing null. Quotes and backslashes are escaped,
// while non-ASCII text goes out as raw UTF-8.
TEST(ScryfallRequests, CollectionBodyIsCompactWithSetsInLowerCase) {
  const std::vector<CollectionIdentifier> identifiers = {
      {.name = "Fire // Ice", .set = "MH2"},
      {.name = "Say \"Hi\"\\ \xC3\xA9", .set = std::nullopt},
  };
  // The expected text is in three pieces because a raw literal would keep \xC3\xA9 as eight plain
  // characters instead of two bytes.
  EXPECT_EQ(collection_request_body(identifiers),
            R"({"identifiers":[{"name":"Fire // Ice","set":"mh2"},{"name":"Say \"Hi\"\\ )"
            "\xC3\xA9"
            R"("}]})");
}

TEST(ScryfallRequests, CollectionRequestIsAPostWithTheCallersHeadersAndLimits) {
  LoopbackServer server;
  server.on("POST", "/cards/collection", json_reply(R"({"data":[]})"));
  RecordingTransport transport;
  const ScryfallEndpoint endpoint = loopback_endpoint(server, transport);

  const std::vector<CollectionIdentifier> identifiers = {{.name = "Shock", .set = std::nullopt}};
  Result<std::string> body = post_card_collection(endpoint, identifiers, kHeaders);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, R"({"data":[]})");

  ASSERT_EQ(transport.sent().size(), 1u);
  // Time limit, reply cap and redirect setting never appear on the wire, so they can be checked
  // only on the recorded request.
  const util::HttpRequest sent = transport.sent()[0];
  EXPECT_EQ(sent.method, util::HttpMethod::post);
  EXPECT_EQ(sent.headers, collection_headers("quor-test", "application/json"));
  EXPECT_EQ(sent.time_limit, std::chrono::seconds(10));
  EXPECT_EQ(sent.max_reply_bytes, kScryfallReplyCap);
  EXPECT_FALSE(sent.follow_redirects);

  ASSERT_EQ(server.requests().size(), 1u);
  const auto received = server.requests()[0];
  EXPECT_EQ(received.path, "/cards/collection");
  EXPECT_EQ(received.header("User-Agent"), "quor-test");
  EXPECT_EQ(received.header("Content-Type"), "application/json");
  EXPECT_EQ(received.body, R"({"identifiers":[{"name":"Shock"}]})");
}

// The id becomes the last part of the path, and no Content-Type header is sent because there is no
// body to describe.
TEST(ScryfallRequests, LookupByArenaIdIsAGetWithoutBodyOrQuery) {
  LoopbackServer server;
  server.on("GET", "/cards/arena/73363", json_reply(R"({"name":"X"})"));
  RecordingTransport transport;
  const ScryfallEndpoint endpoint = loopback_endpoint(server, transport);

  Result<std::string> body = get_card_by_arena_id(endpoint, 73363, kHeaders);
  ASSERT_TRUE(body) << body.error();
  const util::HttpRequest sent = transport.sent().at(0);
  EXPECT_EQ(sent.method, util::HttpMethod::get);
  EXPECT_EQ(sent.headers, (std::vector<util::HttpHeader>{{"User-Agent", "quor-test"}, {"Accept", "application/json"}}));
  EXPECT_EQ(sent.time_limit, std::chrono::seconds(10));
  EXPECT_EQ(server.requests().at(0).query, "");
  EXPECT_EQ(server.requests().at(0).body, "");
}

// Status 400 is where errors begin: 399 still returns its body, whereas 404 gives the error "HTTP
// status 404" without the text of the reply.
TEST(ScryfallRequests, FailedExchangesAreErrors) {
  struct Case {
    const char* label;
    int status;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"not found", 404, false}, {"rate limited", 429, false}, {"server error", 500, false},
      {"bad request", 400, false}, {"success", 200, true},     {"below the error range", 399, true},
  };
  for (const Case& c : cases) {
    // A new server for each row keeps one row's scripted status from answering the next.
    LoopbackServer server;
    server.on("GET", "/cards/arena/1", json_reply(R"({"object":"error"})", c.status));
    RecordingTransport transport;
    Result<std::string> body = get_card_by_arena_id(loopback_endpoint(server, transport), 1, kHeaders);
    EXPECT_EQ(body.has_value(), c.ok) << c.label;
    if (!c.ok) {
      EXPECT_EQ(body.error(), "HTTP status " + std::to_string(c.status)) << c.label;
    }
  }
}

// The body is one byte over the cap and its length is not announced, so the limit has to be
// applied while the bytes come in.
TEST(ScryfallRequests, ReplyOverTheCapFails) {
  LoopbackServer server;
  server.huge_body("POST", "/cards/collection", kScryfallReplyCap + 1, /*announce_length=*/false);
  RecordingTransport transport;
  const std::vector<CollectionIdentifier> identifiers = {{.name = "Shock", .set = std::nullopt}};
  Result<std::string> body = post_card_collection(loopback_endpoint(server, transport), identifiers, kHeaders);
  ASSERT_FALSE(body);
  EXPECT_NE(body.error().find("exceeds"), std::string::npos) << body.error();
}

// Uses the endpoint's default transport, since that is the one whose certificate check matters
// here. The self-signed certificate must stop the exchange before any request reaches the server,
// hence the empty list.
TEST(ScryfallRequests, CertificatesAreVerified) {
  LoopbackServer server(quor::testing::LoopbackScheme::https_self_signed);
  server.on("GET", "/cards/arena/1", json_reply(R"({"name":"X"})"));
  ScryfallEndpoint endpoint;
  endpoint.api_base = server.base_url();
  EXPECT_FALSE(get_card_by_arena_id(endpoint, 1, kHeaders));
  EXPECT_TRUE(server.requests().empty());
}

// Sizes 76 and 0 fail, and 75 succeeds. The server sees one request in total, which shows that the
// refused calls end before anything is sent.
TEST(ScryfallRequests, CollectionRequestNeedsOneToSeventyFiveCards) {
  LoopbackServer server;
  server.on("POST", "/cards/collection", json_reply("{}"));
  RecordingTransport transport;
  const ScryfallEndpoint endpoint = loopback_endpoint(server, transport);
  std::vector<CollectionIdentifier> identifiers(76, CollectionIdentifier{.name = "A", .set = std::nullopt});
  EXPECT_FALSE(post_card_collection(endpoint, identifiers, kHeaders));
  EXPECT_FALSE(post_card_collection(endpoint, {}, kHeaders));
  identifiers.pop_back();
  EXPECT_TRUE(post_card_collection(endpoint, identifiers, kHeaders));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Bad bytes fail the reply wherever they stand: FF, which never occurs in UTF-8, after the object,
// and a lone C3 inside a name, where a second byte would have to follow.
TEST(ScryfallRequests, CollectionReplyMustBeUtf8Json) {
  EXPECT_TRUE(read_collection_reply(R"({"not_found":[{"name":"Caf)" "\xC3\xA9" R"("}]})"));
  EXPECT_FALSE(read_collection_reply("{\"data\":[]}\xFF"));
  EXPECT_FALSE(read_collection_reply("{\"not_found\":[{\"name\":\"\xC3\"}]}"));
}

}  // namespace
}  // namespace quor::cards
