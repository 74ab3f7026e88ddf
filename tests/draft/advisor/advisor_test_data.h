#pragma once

// Real LCI data for the advisor tests: the built-in archive ratings and two-colour pools
// of real cards.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "draft/ratings/rating_archives.h"
#include "draft/ratings/rating_reader.h"
#include "records/rating.h"

namespace quor::draft::advisor::testing {

// The built-in LCI archive by Arena id (parsed once per test program).
inline const RatingMap& lci_ratings() {
  static const RatingMap ratings = [] {
    auto list = ratings::parse_rating_list(ratings::builtin_lci_archive_text());
    EXPECT_TRUE(list.has_value());
    return ratings::map_ratings_by_card_id(list.value_or(std::vector<Rating>{}));
  }();
  return ratings;
}

// The built-in archive of another set by Arena id; empty when the table lacks it.
inline RatingMap archive_ratings(std::string_view set_code) {
  for (const ratings::RatingArchive& archive : ratings::builtin_rating_archives()) {
    if (archive.set_code == set_code) return archive.ratings;
  }
  ADD_FAILURE() << "no archive for " << set_code;
  return {};
}

// The first `count` mono-coloured cards of `color`, by Arena id.
inline std::vector<uint32_t> first_mono_cards(const std::string& color, std::size_t count) {
  std::vector<uint32_t> ids;
  for (const auto& [id, rating] : lci_ratings()) {
    if (rating.color == color) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  ids.resize(std::min(ids.size(), count));
  return ids;
}

// Twelve blue then twelve black cards (87180 ... 87244).
inline std::vector<uint32_t> blue_black_pool() {
  std::vector<uint32_t> pool = first_mono_cards("U", 12);
  const std::vector<uint32_t> black = first_mono_cards("B", 12);
  pool.insert(pool.end(), black.begin(), black.end());
  return pool;
}

// Twelve red then twelve green cards.
inline std::vector<uint32_t> red_green_pool() {
  std::vector<uint32_t> pool = first_mono_cards("R", 12);
  const std::vector<uint32_t> green = first_mono_cards("G", 12);
  pool.insert(pool.end(), green.begin(), green.end());
  return pool;
}

}  // namespace quor::draft::advisor::testing
