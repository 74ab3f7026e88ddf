#pragma once

// The two requests this program makes of the card service: the collection request
// (cards by name, or by name and set, up to 75 per POST) and the lookup of one card by
// Arena id. Each caller brings its own User-Agent and Accept values.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cards/scryfall_records.h"
#include "util/http_client.h"
#include "util/result.h"

namespace quor::cards {

// The service's API address; tests point an endpoint at a loopback server instead.
inline constexpr std::string_view kScryfallApiBase = "https://api.scryfall.com";
// Every request, collection or lookup, must be answered within this time.
inline constexpr std::chrono::seconds kScryfallTimeLimit{10};
// A reply body longer than this fails the request. A full collection reply of 75 cards
// is well under 1 MiB.
inline constexpr std::size_t kScryfallReplyCap = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxCollectionIdentifiers = 75;

// Receives each diagnostic line (without line end).
using DiagnosticSink = std::function<void(std::string_view line)>;

// Where and how requests go. The default is the real service over the shared HTTPS
// transport, with diagnostics on the standard error stream.
struct ScryfallEndpoint {
  util::HttpTransport* transport = nullptr;  // none: util::default_http_transport()
  std::string api_base = std::string(kScryfallApiBase);  // no slash at the end
  DiagnosticSink diagnostics;  // none: the standard error stream
  // When set, every request ends by this time (its own limit shortened to what is
  // left), and one asked for after it fails unsent: a bound on a whole batch.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::function<std::chrono::steady_clock::time_point()> steady_clock;  // none: the real one

  util::HttpTransport& http() const;
  void report(std::string_view line) const;
};

// The caller's header values. Content-Type is added for the collection request.
struct ScryfallClientHeaders {
  std::string_view user_agent;
  std::string_view accept;
};

inline constexpr std::string_view kAcceptJsonPreferred = "application/json;q=0.9,*/*;q=0.8";
inline constexpr std::string_view kAcceptJson = "application/json";

// One card asked for: by name, or by name and set (written in lower case).
struct CollectionIdentifier {
  std::string name;
  std::optional<std::string> set;
};

// The compact request body {"identifiers":[{"name":…,"set":…},…]}.
std::string collection_request_body(std::span<const CollectionIdentifier> identifiers);

// POSTs the collection request and returns the reply body. An error is a request that
// failed: no identifiers or more than 75, a transport failure, no answer in time, a
// reply over the cap, or a status of 400 or above ("HTTP status 404").
Result<std::string> post_card_collection(const ScryfallEndpoint& endpoint,
                                         std::span<const CollectionIdentifier> identifiers,
                                         const ScryfallClientHeaders& headers);

// GETs one card by Arena id and returns the reply body; failures as above.
Result<std::string> get_card_by_arena_id(const ScryfallEndpoint& endpoint, uint32_t arena_id,
                                         const ScryfallClientHeaders& headers);

// The same, with the service's reply whatever its status: an error only when none came
// (a transport failure, no answer in time, a reply over the cap, the deadline passed).
Result<util::HttpReply> get_card_reply_by_arena_id(const ScryfallEndpoint& endpoint, uint32_t arena_id,
                                                   const ScryfallClientHeaders& headers);

// True for an outcome that says nothing of the card and may change soon: no reply, or
// the status 408, 429 or 500 and above. Any other reply is the service's answer (404:
// no such card).
bool worth_asking_again(const Result<util::HttpReply>& reply);

// A collection reply body read as UTF-8 text and parsed.
Result<ScryfallCollectionResponse> read_collection_reply(std::string_view body);

}  // namespace quor::cards
