#pragma once

// Supplemental rating files: the ratings that one outside rating provider published for
// one set and format, with the metadata that ties them to an immutable snapshot of the
// provider's data and the provider's own export (from which the ratings are derived
// again before they are admitted). The readers are pure: no state, no input or output.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.h"

namespace quor::util::json {
class Value;
}

namespace quor::draft::ratings {

// One provider rating of one card. Written as an object, or positionally as
// [name, score, grade, note]; only `name` is required.
struct SupplementalRating {
  std::string name;
  std::optional<double> score;  // on the 0-5 grade-point scale when usable
  std::optional<std::string> grade;
  std::optional<std::string> note;

  bool operator==(const SupplementalRating&) const = default;
};

// One supplemental rating pack. Written as an object, or positionally in field order;
// `source`, `set` and `ratings` are required (positions 0, 2 and 4).
struct SupplementalRatingPack {
  std::string source;
  std::optional<std::string> source_id;
  std::string set;
  std::optional<std::string> format;  // none counts as "PremierDraft"
  std::vector<SupplementalRating> ratings;
  std::optional<std::string> snapshot;
  std::optional<std::string> content_sha256;
  std::optional<std::string> evaluation_date;
  std::optional<std::string> provider_payload;

  bool operator==(const SupplementalRatingPack&) const = default;
};

// The top-level value of a file: one pack, or a list of packs.
using SupplementalInput = std::variant<SupplementalRatingPack, std::vector<SupplementalRatingPack>>;

// Reads one pack (object or positional form) from a parsed value. A key given twice in
// one object keeps its last value, as in a map-based JSON value.
Result<SupplementalRatingPack> read_supplemental_pack(const util::json::Value& value);

// Reads a whole file's text as one pack or a list of packs. A declared key given twice
// in one object is an error; every problem other than JSON syntax and trailing
// characters is reported as the one error that the data matches neither form.
Result<SupplementalInput> parse_supplemental_input(std::string_view text);

}  // namespace quor::draft::ratings
