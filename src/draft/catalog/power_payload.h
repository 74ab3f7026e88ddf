#pragma once

// The power payload of a catalog set: the set's rating records and, per card, the
// reviewed intrinsic power with its raw evidence.

#include <span>
#include <string_view>

#include "draft/catalog/catalog_manifest.h"
#include "draft/power/power_catalog.h"
#include "records/rating.h"
#include "util/result.h"

namespace quor::util::json {
class Value;
}

namespace quor::draft::catalog {

using power::PowerCatalog;
using power::RatingSourceNote;

// Arena ids at or above this are not the game's own on the native platform.
inline constexpr std::uint32_t kNativeIdLimit = 3'000'000'000u;

struct PowerPayload {
  RatingMap ratings;
  PowerCatalog power;
};

// Reads and checks a power payload for its catalog entry; `platform` ("native" or
// "browser", checked by the caller) decides the Arena id rule. Every member is declared,
// the payload is bound to the entry's code, its hash is recomputed and tied to its
// revision, and ratings and cards must name the same ids. The first failure is the result.
Result<PowerPayload> parse_power_payload(const CatalogSet& entry, std::string_view platform, std::string_view payload);

// One rating record: an object of `Rating` members only, read as a Rating, with a usable
// name, a card image address (or none) and finite statistics.
Result<Rating> check_rating_record(const util::json::Value& value);

// One raw evidence object; gives the card's evidence note.
Result<RatingSourceNote> check_raw_evidence(const util::json::Value& value);

// Fails with "unknown <label> field: <name>" for the first member name, in byte order,
// that is not allowed.
Status check_known_fields(const util::json::Value& object, std::span<const std::string_view> allowed,
                          std::string_view label);

// "A+" to "D-" in thirds, and "F".
bool is_evidence_grade(std::string_view grade);

}  // namespace quor::draft::catalog
