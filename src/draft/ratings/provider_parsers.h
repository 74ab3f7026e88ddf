#pragma once

// Parsers of the exports of the supported rating providers. Each derives, from the
// provider's own export (a web page, a script, a spreadsheet export or a JSON document),
// the ratings that a supplemental pack must hold to be admitted. They never fail: an
// export they cannot read gives an empty list. Names, grades and notes are kept byte for
// byte as the export holds them, after the trimming stated per provider.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draft/ratings/supplemental_pack.h"

namespace quor::draft::ratings {

struct AetherhubRatings {
  std::vector<SupplementalRating> ai;
  std::vector<SupplementalRating> pro;
};

// A page script listing object literals with `name:"…"` and `myrating:"…"`.
std::vector<SupplementalRating> parse_draftsim_payload(std::string_view payload);
// An HTML page with one h3 heading per card, followed by its "AI Rating:" and
// "Pro Rating:" and a paragraph of comment.
AetherhubRatings parse_aetherhub_payload(std::string_view payload);
// An HTML page whose tier list is a table (with "tierlist" in it) of name and grade rows.
std::vector<SupplementalRating> parse_card_game_base_payload(std::string_view payload);
// A comma-separated spreadsheet export with "name" and "cs" (grade) columns.
std::vector<SupplementalRating> parse_community_sheet_payload(std::string_view payload);
// A JSON document whose "ratings" member lists rated cards with their tier.
std::vector<SupplementalRating> parse_limited_level_ups_payload(std::string_view payload);

// Plain text of an HTML fragment: tags dropped, the entities &amp; &#039; &#8217; &apos;
// and &quot; replaced (in that order, each over the whole text), white space collapsed to
// single blanks and trimmed.
std::string decode_html_entities(std::string_view html);

// The number (0 to 5) written after the first occurrence of `label` in `text`, past any
// white space; none when the label is missing or the number is not usable.
std::optional<double> labelled_score(std::string_view text, std::string_view label);

// One draftsim pair: underscores in the name become blanks; the rating text must be a
// whole number in 0 to 5.
std::optional<SupplementalRating> draftsim_rating(std::string_view name, std::string_view rating_text);

// One record of the community sheet, read by the header's columns.
struct CommunitySheetColumns {
  std::size_t name = 0;
  std::size_t cs = 0;
  std::optional<std::size_t> best_in;
  std::optional<std::size_t> good_in;
  std::optional<std::size_t> poor_in;
  std::optional<std::size_t> trick_removal;
  std::optional<std::size_t> build_around;
};
std::optional<SupplementalRating> community_sheet_row_rating(const std::vector<std::string>& record,
                                                             const CommunitySheetColumns& columns);

// The records of a comma-separated text, with quoted stretches.
std::vector<std::vector<std::string>> read_csv_records(std::string_view text);

}  // namespace quor::draft::ratings
