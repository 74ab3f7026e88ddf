#pragma once

// Matching cards by name across printings and providers.

#include <string>
#include <string_view>
#include <unordered_map>

#include "records/rating.h"

namespace quor::draft::ratings {

// The key of a card name: the letters and digits (Unicode) of the text before the first
// "//", each lower-cased. "Fire // Ice" gives "fire"; "Borrowed  time!" gives "borrowedtime".
std::string name_key(std::string_view name);

// Among `ratings` whose name has `key`, the one with the most games in hand (an absent
// count counts as 0), the smaller Arena id on a tie; none when no name has the key.
const Rating* best_rating_for_name_key(const RatingMap& ratings, std::string_view key);

// Every key of `ratings` with the Arena id that best_rating_for_name_key gives for it.
using NameKeyIndex = std::unordered_map<std::string, uint32_t>;
NameKeyIndex index_ratings_by_name_key(const RatingMap& ratings);

}  // namespace quor::draft::ratings
