#pragma once

// The 17Lands rating archives built into the program: PremierDraft ratings of 18 sets,
// parsed once on first use and kept for the life of the process.

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/rating.h"

namespace quor::draft::ratings {

// One entry of the built-in table: a set code and its archive text (a JSON list of
// rating records, each with all fourteen keys).
struct RatingArchiveText {
  std::string_view set_code;
  std::string_view text;
};

// The 18 entries, in table order.
std::span<const RatingArchiveText> rating_archive_table();

// The text of the LCI entry, which serves LCI PremierDraft ratings directly.
std::string_view builtin_lci_archive_text();

// A parsed archive, with its records also indexed by card-name key (each key to its
// record with the most games in hand, the smaller Arena id on a tie).
struct RatingArchive {
  std::string set_code;
  std::string format;  // always "PremierDraft"
  RatingMap ratings;
  std::unordered_map<std::string, uint32_t> best_by_name_key;
};

// The archive of one table entry; none when its text does not read.
std::optional<RatingArchive> parse_builtin_archive(const RatingArchiveText& entry);

// Every table entry that reads, in table order. Built once, safely under concurrent
// first use, and shared read-only afterwards.
const std::vector<RatingArchive>& builtin_rating_archives();

}  // namespace quor::draft::ratings
