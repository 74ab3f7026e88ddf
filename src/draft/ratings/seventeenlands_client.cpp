/*
 * Gets a set's 17Lands card ratings from a built-in archive, a reply kept on disk, or an HTTP
 * request. ratings_at_hand works without the network and reports through `fresh` whether asking
 * the service is still worthwhile, request_17lands_ratings goes to the service, and
 * fetch_17lands_ratings joins the two. Lists from all three sources pass through read_rating_list,
 * so image addresses are filtered alike. Replies are stored as raw text, so the parsing and
 * filtering run again on each read. Between calls only the files persist; the clock, transport and
 * folder come from the endpoint.
 */
#include "draft/ratings/seventeenlands_client.h"

#include <cstdlib>
#include <system_error>

#include "cards/card_cache.h"
#include "draft/ratings/rating_archives.h"
#include "draft/ratings/rating_reader.h"
#include "util/ascii_text.h"
#include "util/file_read.h"
#include "util/file_replace.h"
#include "util/program_version.h"
#include "util/unicode.h"

namespace quor::draft::ratings {
namespace {

namespace fs = std::filesystem;

// Both values go unescaped into a request address and a file name, so a slash or an ampersand must
// be stopped here.
bool is_askable(std::string_view set, std::string_view format) {
  return util::is_ascii_alphanumeric(set) && util::is_ascii_alphanumeric(format);
}

constexpr std::string_view kNotAskable = "17Lands set code and format must be ASCII letters and digits";

bool is_lci(std::string_view set) { return util::equals_ignoring_ascii_case(set, "lci"); }

// A 17Lands list as the client hands it on: an image address that breaks the card
// layer's image rule (any other host or scheme) is dropped, since the pages load it.
Result<std::vector<Rating>> read_rating_list(std::string_view text) {
  Result<std::vector<Rating>> list = parse_rating_list(text);
  if (!list) return list;
  for (Rating& rating : *list) {
    // Only the address is cleared: the record and its statistics stay in the list.
    if (!rating.url.empty() && !cards::is_card_image_url(rating.url)) rating.url.clear();
  }
  return list;
}

// A cached reply as the client can use it: readable, a list of ratings, not empty.
std::optional<std::vector<Rating>> read_usable_cached_list(const fs::path& path) {
  Result<std::string> text = util::read_regular_file(path, kMaxRatingFileBytes);
  if (!text || !util::is_valid_utf8(*text)) return std::nullopt;
  Result<std::vector<Rating>> list = read_rating_list(*text);
  // An empty list counts as no reply; otherwise a newly written empty file would pass as fresh and
  // hold back the request.
  if (!list || list->empty()) return std::nullopt;
  return std::move(*list);
}

bool is_fresh(const fs::path& path, std::chrono::system_clock::time_point now) {
  std::error_code error;
  const fs::file_time_type modified = fs::last_write_time(path, error);
  // A file whose time cannot be read counts as stale, which leads to a request rather than an
  // error.
  if (error) return false;
  const auto modified_at = std::chrono::file_clock::to_sys(modified);
  // A time ahead of the clock, as after the clock is set back, counts as fresh; so does an age of
  // exactly the limit.
  return modified_at > now || now - modified_at <= kCachedReplyFreshFor;
}

Result<std::vector<Rating>> send_ratings_request(const SeventeenLandsEndpoint& client, std::string_view set,
                                                 std::string_view format) {
  util::HttpRequest request;
  request.method = util::HttpMethod::get;
  // Set and format are ASCII letters and digits (checked by the caller): nothing to escape.
  request.url = client.base_url + "/card_ratings/data?expansion=" + std::string(set) + "&format=" + std::string(format);
  request.headers = {{"User-Agent", QUOR_USER_AGENT}};
  request.time_limit = client.time_limit;
  request.max_reply_bytes = client.max_reply_bytes;

  util::HttpTransport& transport = client.transport != nullptr ? *client.transport : util::default_http_transport();
  Result<util::HttpReply> reply = transport.send(request);
  if (!reply) return fail("17Lands request failed: " + reply.error());
  // This and the checks below come before the file is replaced, so a failed, unreadable or empty
  // answer leaves the earlier cached reply in place.
  if (reply->status < 200 || reply->status > 299) {
    return fail("17Lands request failed: HTTP status " + std::to_string(reply->status));
  }
  if (!util::is_valid_utf8(reply->body)) return fail("read 17Lands ratings: the body is not valid UTF-8");
  Result<std::vector<Rating>> list = read_rating_list(reply->body);
  if (!list) return fail("parse 17Lands ratings: " + list.error());
  if (list->empty()) return fail("17Lands returned no card ratings");

  // The reply is kept as received. A failure to keep it costs only a later request.
  (void)util::replace_file(client.rating_library() / cached_reply_file_name(set, format), reply->body);
  return list;
}

}  // namespace

// Prefers the current folder, then the legacy one if only that exists. With neither, it returns
// the current path without creating it.
fs::path resolve_data_dir() {
  fs::path base;
  // Without a usable HOME the base stays empty and the paths below are relative to the working
  // directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && util::is_valid_utf8(home)) base = home;
  fs::path current = base / "Library" / "Application Support" / "Quor";
  fs::path legacy = base / "Library" / "Application Support" / "drafthollow";
  std::error_code error;
  if (fs::exists(fs::status(current, error))) return current;
  if (fs::exists(fs::status(legacy, error))) return legacy;
  return current;
}

// The file's age here and the ratings memo's times both use this clock, so replacing `now` moves
// them together.
std::chrono::system_clock::time_point SeventeenLandsEndpoint::current_time() const {
  return now ? now() : std::chrono::system_clock::now();
}

// Without a set `data_dir` the folder is looked up on every call, so the result can change once a
// folder appears.
fs::path SeventeenLandsEndpoint::rating_library() const { return data_dir ? *data_dir : resolve_data_dir(); }

// Askable codes hold no underscore, so the name splits only one way: "LCI" and "PremierDraft" give
// "ratings_LCI_PremierDraft.json".
std::string cached_reply_file_name(std::string_view set, std::string_view format) {
  return "ratings_" + std::string(set) + "_" + std::string(format) + ".json";
}

// Fails only for codes that cannot be asked for or an archive that does not parse. A missing or
// unusable cached reply is a success with an empty list.
Result<RatingsAtHand> ratings_at_hand(const SeventeenLandsEndpoint& client, std::string_view set,
                                      std::string_view format) {
  if (!is_askable(set, format)) return fail(std::string(kNotAskable));
  // Checked before the disk, so a cached reply for this pair is not read here. The set matches in
  // either case, the format only as spelled.
  if (is_lci(set) && format == "PremierDraft") {
    Result<std::vector<Rating>> archive = read_rating_list(builtin_lci_archive_text());
    if (!archive) return fail("parse bundled LCI public archive: " + archive.error());
    // Marked fresh so that callers do not ask the service: cached_17lands_ratings then owes only
    // the metadata request.
    return RatingsAtHand{.list = std::move(*archive), .fresh = true, .archive = true};
  }
  const fs::path folder = client.rating_library();
  (void)util::create_private_folders(folder);
  const fs::path cached_file = folder / cached_reply_file_name(set, format);
  std::optional<std::vector<Rating>> cached = read_usable_cached_list(cached_file);
  if (!cached) return RatingsAtHand{};
  // A stale list is still handed on, so callers can serve it while a request is under way.
  const bool fresh = is_fresh(cached_file, client.current_time());
  return RatingsAtHand{.list = std::move(*cached), .fresh = fresh, .archive = false};
}

Result<std::vector<Rating>> request_17lands_ratings(const SeventeenLandsEndpoint& client, std::string_view set,
                                                    std::string_view format) {
  // Checked again because callers can come here without ratings_at_hand.
  if (!is_askable(set, format)) return fail(std::string(kNotAskable));
  return send_ratings_request(client, set, format);
}

Result<std::vector<Rating>> fetch_17lands_ratings(const SeventeenLandsEndpoint& client, std::string_view set,
                                                  std::string_view format) {
  Result<RatingsAtHand> at_hand = ratings_at_hand(client, set, format);
  if (!at_hand) return fail(std::move(at_hand.error()));
  if (at_hand->fresh) return std::move(at_hand->list);
  Result<std::vector<Rating>> fetched = request_17lands_ratings(client, set, format);
  if (!fetched && !at_hand->list.empty()) return std::move(at_hand->list);  // a stale list beats none
  return fetched;
}

// Unlike read_usable_cached_list, this accepts an empty list, and the file's age plays no part.
// The set and format are copied as labels and not compared with the file.
std::optional<CachedRatings> load_cached_ratings_file(std::string_view set, std::string_view format,
                                                      const fs::path& path) {
  Result<std::string> text = util::read_regular_file(path, kMaxRatingFileBytes);
  if (!text || !util::is_valid_utf8(*text)) return std::nullopt;
  Result<std::vector<Rating>> list = read_rating_list(*text);
  if (!list) return std::nullopt;
  return CachedRatings{std::string(set), std::string(format),
                       std::make_shared<const RatingMap>(map_ratings_by_card_id(std::move(*list)))};
}

}  // namespace quor::draft::ratings
