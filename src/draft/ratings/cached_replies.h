#pragma once

// The cached 17Lands replies of the rating library folder, as the rating view reads them
// on every call. Parsed files are remembered by their identity on disk (device, inode,
// size, modification and change times), so an unchanged file is not parsed again, while
// a file added, replaced or rewritten is read from the next call on.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draft/ratings/rating_name_keys.h"
#include "records/rating.h"

namespace quor::draft::ratings::detail {

// A ratings map with its records indexed by card-name key.
struct IndexedRatings {
  RatingMap ratings;
  NameKeyIndex best_by_name_key;
};

struct CachedReply {
  std::string set;     // the file name's set part, upper-cased
  std::string format;  // the file name's format part, as written
  std::filesystem::path path;
  std::shared_ptr<const IndexedRatings> ratings;
};

// Set and format parts of a cached reply file name ("ratings_lci_PremierDraft.json");
// none for any other name.
struct CachedReplyName {
  std::string set;
  std::string format;
};
std::optional<CachedReplyName> parse_cached_reply_name(std::string_view file_name);

// The readable cached replies of `folder`, sorted by set, format and path. A folder that
// cannot be listed gives none; unreadable or unparsable files are left out.
std::vector<CachedReply> list_cached_replies(const std::filesystem::path& folder);

}  // namespace quor::draft::ratings::detail
