#pragma once

// Loading the user's supplemental rating files of one set and format from the
// `draft-ratings` folder. A file is admitted only when every check passes: the source
// policy binds its source and snapshot to the set and format and grants the use on the
// evaluation day, its provider payload has the digest the policy lists, and the ratings
// that the provider's parser derives from that payload are exactly the file's ratings.
// Admitted ratings are merged by card-name key. Files are only read, never run or written.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "draft/ratings/source_policy.h"
#include "draft/ratings/supplemental_pack.h"
#include "util/result.h"

namespace quor::draft::ratings {

// One usable supplemental rating of one card, with its source's label.
struct SupplementalRatingEntry {
  std::string source;
  std::optional<double> score;
  std::string name;
  std::optional<std::string> grade;
  std::optional<std::string> note;  // none also when the policy does not let notes be quoted

  bool operator==(const SupplementalRatingEntry&) const = default;
};

// Card-name key to the entries of every admitted source, in file order and then in the
// order of each pack's ratings.
using SupplementalRatings = std::unordered_map<std::string, std::vector<SupplementalRatingEntry>>;

// One load: the ratings and one message per refused or unreadable file.
struct SupplementalLoad {
  SupplementalRatings ratings;
  std::vector<std::string> messages;
};

inline constexpr std::string_view kSupplementalFolderName = "draft-ratings";

// The admitted ratings of the rating library folder's `draft-ratings` folder, under the
// built-in policy, on the evaluation date ("%Y-%m-%d"); the messages are dropped.
SupplementalRatings load_supplemental_ratings(std::string_view set, std::string_view format,
                                              const std::string& evaluation_date,
                                              const std::filesystem::path& library_folder);

// The same with the messages. The built-in policy is parsed and checked on every call; one
// that fails its checks reads no file and gives its error text as the one message.
SupplementalLoad load_supplemental_from_data_dir(std::string_view set, std::string_view format,
                                                 const std::string& evaluation_date,
                                                 const std::filesystem::path& library_folder);

// From `folder` under `policy`. Never fails as a whole: every problem is a message.
SupplementalLoad load_supplemental_packs(std::string_view set, std::string_view format,
                                         const std::string& evaluation_date, const std::filesystem::path& folder,
                                         const SourcePolicy& policy);

// The ratings that the parser of the provider named by `source_id` and `source_label`
// (ASCII case ignored) derives from `payload`; an error when no provider has that pair.
Result<std::vector<SupplementalRating>> dispatch_supplemental_provider(std::string_view source_id,
                                                                       std::string_view source_label,
                                                                       std::string_view payload);

// Equal length and, in order, equal names, scores, grades and notes (nothing trimmed).
bool same_supplemental_ratings(const std::vector<SupplementalRating>& a, const std::vector<SupplementalRating>& b);

// The usable ratings of a file's text by card-name key.
Result<SupplementalRatings> collect_supplemental_entries(std::string_view text);

}  // namespace quor::draft::ratings
