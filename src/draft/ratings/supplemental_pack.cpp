/*
 * Describes to the JSON reader how the two rating structs are laid out, and builds two readers on
 * those tables. One reads a pack from a value already parsed and tolerates repeated keys; the
 * other takes a whole text, is strict about them and also accepts a list of packs.
 */
#include "draft/ratings/supplemental_pack.h"

#include <tuple>

#include "util/json_document.h"
#include "util/json_read.h"

namespace json = quor::util::json;
using quor::draft::ratings::SupplementalRating;
using quor::draft::ratings::SupplementalRatingPack;

// The order of the fields is also the positional order, so moving one changes how arrays are read:
// ["Card", 3.5] gives name and score and leaves grade and note empty.
template <>
struct json::Record<SupplementalRating> {
  static constexpr std::string_view name = "SupplementalRating";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::ignore,
                                         .positional = Positional::trailing_optional};
  static constexpr auto fields = std::tuple{
      field("name", &SupplementalRating::name),
      field("score", &SupplementalRating::score),
      field("grade", &SupplementalRating::grade),
      field("note", &SupplementalRating::note),
  };
};

// Since ratings, at index 4, is required, a positional pack needs at least five elements. Both
// Record specialisations must stand before the json::read calls below that use them.
template <>
struct json::Record<SupplementalRatingPack> {
  static constexpr std::string_view name = "SupplementalRatingPack";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::ignore,
                                         .positional = Positional::trailing_optional};
  static constexpr auto fields = std::tuple{
      field("source", &SupplementalRatingPack::source),
      field("source_id", &SupplementalRatingPack::source_id),
      field("set", &SupplementalRatingPack::set),
      field("format", &SupplementalRatingPack::format),
      field("ratings", &SupplementalRatingPack::ratings),
      field("snapshot", &SupplementalRatingPack::snapshot),
      field("content_sha256", &SupplementalRatingPack::content_sha256),
      field("evaluation_date", &SupplementalRatingPack::evaluation_date),
      field("provider_payload", &SupplementalRatingPack::provider_payload),
  };
};

namespace quor::draft::ratings {

Result<SupplementalRatingPack> read_supplemental_pack(const util::json::Value& value) {
  return json::read<SupplementalRatingPack>(value, {.duplicate_keys = json::DuplicateKeys::last_wins});
}

// Tries the single pack first and the list second. A list of pack objects fails the first attempt,
// because its element 0 is an object where the source text belongs; an empty array lacks the
// required fields and is read as a list of no packs.
Result<SupplementalInput> parse_supplemental_input(std::string_view text) {
  Result<json::Document> document = json::parse_first(text);
  if (!document) return fail(std::move(document.error()));

  std::optional<SupplementalInput> input;
  if (Result<SupplementalRatingPack> pack = json::read<SupplementalRatingPack>(document->root())) {
    input.emplace(std::move(*pack));
  } else if (Result<std::vector<SupplementalRatingPack>> packs =
                 json::read<std::vector<SupplementalRatingPack>>(document->root())) {
    input.emplace(std::move(*packs));
  } else {
    return fail("data is neither a supplemental rating pack nor a list of packs");
  }
  // Trailing characters are reported only after the value itself has been read.
  if (Status end = document->check_end(); !end) return fail(std::move(end.error()));
  // Always set here, since the one branch that leaves it empty has already returned.
  return std::move(*input);
}

}  // namespace quor::draft::ratings
