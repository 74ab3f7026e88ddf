#pragma once

// The card review facts cache: rules text, keywords and cost per card name key, kept in
// card-review-facts.json in the application data folder and filled on demand from the
// card service's collection request. The file is a cache: one that cannot be read counts
// as empty and is replaced by the next successful fetch.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "cards/card_review_fact.h"
#include "cards/scryfall_requests.h"
#include "records/rating.h"

namespace quor::cards {

inline constexpr std::string_view kReviewFactsFileName = "card-review-facts.json";

// A cache file larger than this is not read (it gives an empty map): every pick reads
// the facts, and no set of real cards comes near it.
inline constexpr std::size_t kMaxReviewFactsFileBytes = 32 * 1024 * 1024;

// The cached facts; a missing, unreadable, malformed or over-large file gives an empty
// map. The file is parsed once per change: while its identity, size and modification
// time stay as they were (and that time is a few seconds old, so a change within the
// same clock tick is not missed) the facts read last are answered again.
// The caller names the file: the Engine's data folder holds it (kReviewFactsFileName).
ReviewFactMap load_card_review_facts(const std::filesystem::path& file);

// The compact file form: one member per key, each fact's six members in declaration
// order. Keys are written in ascending order so the file reads the same for the same map.
std::string write_card_review_facts(const ReviewFactMap& facts);

// The cached facts plus those learned by asking the card service for the rated names
// (ratings[id].name, in id order, repeats kept) that lack a current fact: at most 75
// names, one request. Names the service does not know get an empty placeholder fact so
// they are not asked for again. After a successful reply the whole map is written back;
// a failed request leaves the file alone and returns the cached facts. Never fails.
ReviewFactMap fetch_card_review_facts(const ScryfallEndpoint& endpoint, const std::filesystem::path& file,
                                      std::span<const uint32_t> arena_ids, const RatingMap& ratings);

// The steps of fetch_card_review_facts, for a caller that makes the request away from
// its lock. The rated names lacking a current fact in `facts`, at most one request's worth:
std::vector<std::string> review_fact_names_to_fetch(std::span<const uint32_t> arena_ids, const RatingMap& ratings,
                                                    const ReviewFactMap& facts);
// The facts the card service gives for `names` (an empty placeholder for each name it
// does not know); none when the request fails.
std::optional<ReviewFactMap> request_card_review_facts(const ScryfallEndpoint& endpoint,
                                                       std::span<const std::string> names);
// The file's facts with `learned` added, written back (a failed write only means the
// facts serve this call alone).
ReviewFactMap save_card_review_facts(const std::filesystem::path& file, const ReviewFactMap& learned);

}  // namespace quor::cards
