#include "cards/scryfall_requests.h"

#include <algorithm>
#include <iostream>

#include <nlohmann/json.hpp>

#include "util/ascii_text.h"
#include "util/unicode.h"

namespace quor::cards {
namespace {

constexpr long kFirstErrorStatus = 400;

// The service's reply, whatever its status; an error when none came.
Result<util::HttpReply> exchange(const ScryfallEndpoint& endpoint, util::HttpRequest request) {
  request.time_limit = kScryfallTimeLimit;
  if (endpoint.deadline) {
    const auto now = endpoint.steady_clock ? endpoint.steady_clock() : std::chrono::steady_clock::now();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*endpoint.deadline - now);
    if (left <= std::chrono::milliseconds::zero()) return fail("the time for these requests is over");
    request.time_limit = std::min<std::chrono::milliseconds>(request.time_limit, left);
  }
  request.max_reply_bytes = kScryfallReplyCap;
  request.follow_redirects = false;
  return endpoint.http().send(request);
}

Result<std::string> send(const ScryfallEndpoint& endpoint, util::HttpRequest request) {
  Result<util::HttpReply> reply = exchange(endpoint, std::move(request));
  if (!reply) return fail(std::move(reply.error()));
  if (reply->status >= kFirstErrorStatus) return fail("HTTP status " + std::to_string(reply->status));
  return std::move(reply->body);
}

}  // namespace

util::HttpTransport& ScryfallEndpoint::http() const {
  return transport != nullptr ? *transport : util::default_http_transport();
}

void ScryfallEndpoint::report(std::string_view line) const {
  if (diagnostics) {
    diagnostics(line);
  } else {
    std::cerr << line << '\n';
  }
}

std::string collection_request_body(std::span<const CollectionIdentifier> identifiers) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const CollectionIdentifier& identifier : identifiers) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["name"] = identifier.name;
    if (identifier.set) entry["set"] = util::to_lower_ascii(*identifier.set);
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["identifiers"] = std::move(list);
  // Names come from valid UTF-8 sources; replace rather than throw should one not be.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::string> post_card_collection(const ScryfallEndpoint& endpoint,
                                         std::span<const CollectionIdentifier> identifiers,
                                         const ScryfallClientHeaders& headers) {
  if (identifiers.empty()) return fail("a collection request needs at least one card");
  if (identifiers.size() > kMaxCollectionIdentifiers) {
    return fail("a collection request names at most " + std::to_string(kMaxCollectionIdentifiers) + " cards");
  }
  util::HttpRequest request;
  request.method = util::HttpMethod::post;
  request.url = endpoint.api_base + "/cards/collection";
  request.headers = {
      {"User-Agent", std::string(headers.user_agent)},
      {"Accept", std::string(headers.accept)},
      {"Content-Type", "application/json"},
  };
  request.body = collection_request_body(identifiers);
  return send(endpoint, std::move(request));
}

namespace {

util::HttpRequest arena_id_request(const ScryfallEndpoint& endpoint, uint32_t arena_id,
                                   const ScryfallClientHeaders& headers) {
  util::HttpRequest request;
  request.method = util::HttpMethod::get;
  request.url = endpoint.api_base + "/cards/arena/" + std::to_string(arena_id);
  request.headers = {
      {"User-Agent", std::string(headers.user_agent)},
      {"Accept", std::string(headers.accept)},
  };
  return request;
}

}  // namespace

Result<std::string> get_card_by_arena_id(const ScryfallEndpoint& endpoint, uint32_t arena_id,
                                         const ScryfallClientHeaders& headers) {
  return send(endpoint, arena_id_request(endpoint, arena_id, headers));
}

Result<util::HttpReply> get_card_reply_by_arena_id(const ScryfallEndpoint& endpoint, uint32_t arena_id,
                                                   const ScryfallClientHeaders& headers) {
  return exchange(endpoint, arena_id_request(endpoint, arena_id, headers));
}

bool worth_asking_again(const Result<util::HttpReply>& reply) {
  if (!reply) return true;
  return reply->status == 408 || reply->status == 429 || reply->status >= 500;
}

Result<ScryfallCollectionResponse> read_collection_reply(std::string_view body) {
  if (!util::is_valid_utf8(body)) return fail("reply is not UTF-8 text");
  return parse_collection_response(body);
}

}  // namespace quor::cards
