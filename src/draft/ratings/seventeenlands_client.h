#pragma once

// The 17Lands ratings client: the ratings of a set and draft format from the built-in
// LCI archive (LCI PremierDraft), else a fresh cached reply in the rating library folder,
// else the 17Lands web service (whose reply is cached), else the stale cached reply.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/rating.h"
#include "util/http_client.h"
#include "util/result.h"

namespace quor::draft::ratings {

// The folder of the cached 17Lands replies and of the `draft-ratings` folder:
// "Library/Application Support/Quor" under HOME, or the legacy
// "Library/Application Support/drafthollow" when only that one exists. With HOME unset
// (or not valid UTF-8) the path is relative to the working folder. Creates nothing.
std::filesystem::path resolve_data_dir();

inline constexpr std::string_view kSeventeenLandsBaseUrl = "https://www.17lands.com";

// A cached reply younger than this (or dated in the future) is used without a request.
inline constexpr std::chrono::seconds kCachedReplyFreshFor{21'600};

// How the client reaches the service and the rating library folder.
struct SeventeenLandsEndpoint {
  std::string base_url = std::string(kSeventeenLandsBaseUrl);  // scheme and host, no slash at the end
  util::HttpTransport* transport = nullptr;                      // none: the process-wide transport
  std::chrono::milliseconds time_limit{15'000};                  // the whole request
  std::size_t max_reply_bytes = 8 * 1024 * 1024;
  std::function<std::chrono::system_clock::time_point()> now;  // none: the system clock
  std::optional<std::filesystem::path> data_dir;                 // none: resolve_data_dir()

  std::chrono::system_clock::time_point current_time() const;
  std::filesystem::path rating_library() const;
};

// "ratings_{set}_{format}.json", set and format as given.
std::string cached_reply_file_name(std::string_view set, std::string_view format);

// What is at hand for a set and format without a request: the built-in archive, else
// the cached reply (none: an empty list). `fresh` says whether it spares the request,
// `archive` whether the list is the built-in archive's. Fails for a set code or format
// that is not ASCII letters and digits, before a file is touched.
struct RatingsAtHand {
  std::vector<Rating> list;
  bool fresh = false;
  bool archive = false;
};
Result<RatingsAtHand> ratings_at_hand(const SeventeenLandsEndpoint& client, std::string_view set,
                                      std::string_view format);

// The request to the 17Lands web service (set and format checked as above); a usable
// reply is kept as the cached reply. Callers make it away from every lock.
Result<std::vector<Rating>> request_17lands_ratings(const SeventeenLandsEndpoint& client, std::string_view set,
                                                    std::string_view format);

// The ratings of a set and format: what is at hand when fresh, else the request, else
// the stale cached reply (set code and format as above).
Result<std::vector<Rating>> fetch_17lands_ratings(const SeventeenLandsEndpoint& client, std::string_view set,
                                                  std::string_view format);

// A cached reply file read as a ratings map (an empty list gives an empty map); none when
// the file cannot be read or is not a list of ratings.
struct CachedRatings {
  std::string set;
  std::string format;
  std::shared_ptr<const RatingMap> ratings;
};
std::optional<CachedRatings> load_cached_ratings_file(std::string_view set, std::string_view format,
                                                      const std::filesystem::path& path);

}  // namespace quor::draft::ratings
