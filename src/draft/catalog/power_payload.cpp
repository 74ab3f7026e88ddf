/*
 * Turns the power JSON of one catalog set into typed ratings and per-card power, refusing the
 * whole payload at the first broken rule. parse_power_payload checks the outer members and
 * identity, recomputes the hash over ratings and cards, ties the revision to it, and only then
 * reads the entries. Ratings pass through check_rating_record into a map by id; cards pass through
 * read_card, which fills several maps of one PowerCatalog under the same id. The two id sets are
 * compared last, since that needs both complete.
 */
#include "draft/catalog/power_payload.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "cards/card_image_url.h"
#include "draft/catalog/catalog_text.h"
#include "draft/catalog/payload_json.h"
#include "draft/power/catalog_hash.h"
#include "draft/ratings/rating_reader.h"
#include "util/json_document.h"
#include "util/json_write.h"
#include "util/unicode.h"

namespace quor::draft::catalog {

namespace {

using util::json::Value;

constexpr std::string_view kPowerFormat = "Limited";

// Allow-lists for check_known_fields; being listed does not make a member required. Keep the count
// in the type equal to the number of names: a larger count compiles and leaves empty names at the
// end, which would let a member named "" through.
constexpr std::array<std::string_view, 7> kPowerFields = {
    "schema_version", "set", "format", "ratings", "cards", "catalog_hash", "catalog_revision"};
constexpr std::array<std::string_view, 15> kRatingFields = {
    "mtga_id",    "card_id",   "name",       "color",      "rarity",
    "url",        "types",     "avg_seen",   "avg_pick",   "seen_count",
    "game_count", "ever_drawn_game_count", "play_rate", "ever_drawn_win_rate", "drawn_improvement_win_rate"};
constexpr std::array<std::string_view, 2> kCardFields = {"intrinsic", "raw_evidence"};
// Each name here has its own check in check_raw_evidence. A name added only to this list would
// pass unchecked into the raw_evidence copy that read_card keeps.
constexpr std::array<std::string_view, 10> kEvidenceFields = {
    "source", "grade",           "observed", "proxy",           "confidence",
    "evidence_weight", "floor", "ceiling",  "catalog_revision", "methodology_version"};
constexpr std::array<std::string_view, 13> kGrades = {"A+", "A",  "A-", "B+", "B",  "B-", "C+",
                                                      "C",  "C-", "D+", "D",  "D-", "F"};

// Zero is refused whatever the platform, while the upper limit applies to native only:
// 3,000,000,000 fails there and passes for browser, and 2,999,999,999 passes on both.
bool is_valid_arena_id(std::uint32_t id, std::string_view platform) {
  return id != 0 && (platform != kNativePlatform || id < kNativeIdLimit);
}

bool in_range(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

Status check_identity(const Value& root, const CatalogSet& entry) {
  const Value* schema = root.find("schema_version");
  bool schema_ok = schema != nullptr && schema->is_number() &&
                   schema->number_kind() == util::json::NumberKind::non_negative_integer && schema->to_u64() == 1u;
  if (!schema_ok || !detail::is_string_equal(root.find("set"), entry.code) ||
      !detail::is_string_equal(root.find("format"), kPowerFormat)) {
    return fail("power identity or schema mismatch");
  }
  return {};
}

// A bound of the raw evidence: absent, or a number within [low, high].
Result<std::optional<double>> evidence_number(const Value& evidence, std::string_view name, double low, double high) {
  const Value* value = evidence.find(name);
  // An absent member is a success that holds an empty optional, so callers test the Result first
  // and the optional second. An explicit JSON null is not absent: it fails the number test below.
  if (value == nullptr) return std::optional<double>();
  if (!value->is_number()) return fail("raw_evidence " + std::string(name) + " must be a number");
  auto number = value->to_double();
  if (!number || !in_range(*number, low, high)) return fail("raw_evidence " + std::string(name) + " out of range");
  return number;
}

Result<RatingMap> read_ratings(const Value& ratings, std::string_view platform) {
  if (!ratings.is_array()) return fail("power ratings must be an array");
  RatingMap map;
  map.reserve(ratings.elements().size());
  for (const auto& element : ratings.elements()) {
    auto rating = check_rating_record(element);
    if (!rating) return fail(rating.error());
    if (!is_valid_arena_id(rating->mtga_id, platform)) return fail("invalid native or zero rating id");
    std::uint32_t id = rating->mtga_id;
    if (!map.emplace(id, std::move(*rating)).second) return fail("duplicate rating id");
  }
  return map;
}

// Fills the catalog as it goes, so a failure can leave this card's evidence or whole earlier cards
// behind. The catalog is usable only after read_cards succeeds; parse_power_payload drops it
// otherwise.
Status read_card(std::uint32_t id, const Value& card, PowerCatalog& catalog) {
  if (!card.is_object()) return fail("power card must be an object");
  if (auto ok = check_known_fields(card, kCardFields, "power card"); !ok) return ok;
  const Value* intrinsic_value = card.find("intrinsic");
  auto intrinsic = detail::number_value(intrinsic_value);
  if (!intrinsic) return fail("intrinsic missing");
  if (!in_range(*intrinsic, 1.0, 55.0)) return fail("intrinsic must be finite and in 1..=55");

  const Value* evidence = card.find("raw_evidence");
  nlohmann::json raw_evidence = nullptr;
  // A null raw_evidence counts as none: the card gets no entry in `evidence`, yet still gets a
  // JSON null in `raw_evidence` below.
  if (evidence != nullptr && !evidence->is_null()) {
    auto note = check_raw_evidence(*evidence);
    if (!note) return fail(note.error());
    catalog.evidence[id] = std::move(*note);
    auto floor = detail::number_value(evidence->find("floor"));
    auto ceiling = detail::number_value(evidence->find("ceiling"));
    // Bounds are inclusive and each applies only when present. With floor 20 and ceiling 30, an
    // intrinsic of 30 passes and 30.5 fails; with no ceiling, 30.5 passes.
    if ((floor && *floor > *intrinsic) || (ceiling && *ceiling < *intrinsic)) {
      return fail("intrinsic is outside its reviewed bounds");
    }
    raw_evidence = util::json::to_value_form(*evidence);
  }
  // `intrinsic` gets an entry for every accepted card, which is why same_roster compares the
  // ratings with that map and not with `evidence`.
  catalog.intrinsic[id] = *intrinsic;
  catalog.raw_evidence[id] = power::SharedJson(std::move(raw_evidence));
  return {};
}

Status read_cards(const Value& cards, std::string_view platform, PowerCatalog& catalog) {
  if (!cards.is_object()) return fail("power cards must be an object");
  // Members come in byte order of their names, not by number, so when cards "9" and "10" are both
  // bad, the error reported is that of "10".
  for (const auto& [name, card] : detail::members_by_name(cards)) {
    auto id = detail::parse_decimal_u32(name);
    if (!id) return fail("invalid power card id");
    if (!is_valid_arena_id(*id, platform)) return fail("invalid native or zero power card id");
    if (auto ok = read_card(*id, *card, catalog); !ok) return ok;
  }
  return {};
}

// Equal sizes plus one-way containment prove equal id sets, because both maps hold each id once.
// Ratings {1, 2} against cards {1, 3} match in size but fail on 2; ratings {1} against cards {1,
// 3} already fail on size.
bool same_roster(const RatingMap& ratings, const PowerCatalog& catalog) {
  return ratings.size() == catalog.intrinsic.size() &&
         std::ranges::all_of(ratings, [&](const auto& rating) { return catalog.intrinsic.contains(rating.first); });
}

}  // namespace

Result<PowerPayload> parse_power_payload(const CatalogSet& entry, std::string_view platform, std::string_view payload) {
  auto document = util::json::parse(payload);
  if (!document) return fail("invalid power JSON: " + document.error());
  const Value& root = document->root();
  if (!root.is_object()) return fail("power must be an object");
  if (auto ok = check_known_fields(root, kPowerFields, "power"); !ok) return fail(ok.error());
  if (auto ok = check_identity(root, entry); !ok) return fail(ok.error());
  const Value* ratings = root.find("ratings");
  if (ratings == nullptr) return fail("power ratings missing");
  const Value* cards = root.find("cards");
  if (cards == nullptr) return fail("power cards missing");

  // The hash covers the ratings and cards as they stand in the payload, so it is checked before
  // any entry is interpreted. It uses the entry's code and the fixed format, which check_identity
  // has already matched to the payload's own.
  auto expected_hash = power::power_catalog_hash(entry.code, kPowerFormat, util::json::to_value_form(*ratings),
                                                 util::json::to_value_form(*cards));
  if (!expected_hash) return fail(expected_hash.error());
  if (!detail::is_string_equal(root.find("catalog_hash"), *expected_hash)) return fail("power catalog_hash mismatch");
  const Value* revision_value = root.find("catalog_revision");
  if (revision_value == nullptr || !revision_value->is_string()) return fail("power revision missing");
  std::string_view revision = revision_value->as_string();
  if (auto ok = check_catalog_text(revision, "catalog revision", 256); !ok) return fail(ok.error());
  // The last 16 characters of the revision must be the first 16 of the hash. For a hash that
  // begins 0123456789abcdef, "r7-0123456789abcdef" passes this test and "r7-0123456789abcde0"
  // fails.
  if (revision.size() < 16 || !revision.ends_with(std::string_view(*expected_hash).substr(0, 16))) {
    return fail("power revision/hash mismatch");
  }

  PowerPayload out;
  auto rating_map = read_ratings(*ratings, platform);
  if (!rating_map) return fail(rating_map.error());
  out.ratings = std::move(*rating_map);
  out.power.set = entry.code;
  out.power.format = kPowerFormat;
  out.power.catalog_revision = revision;
  if (auto ok = read_cards(*cards, platform, out.power); !ok) return fail(ok.error());
  if (!same_roster(out.ratings, out.power)) return fail("power ratings/cards roster mismatch");
  return out;
}

Result<Rating> check_rating_record(const Value& value) {
  if (!value.is_object()) return fail("rating must be object");
  if (auto ok = check_known_fields(value, kRatingFields, "rating"); !ok) return fail(ok.error());
  auto rating = ratings::deserialize_rating_value(value);
  if (!rating) return fail("invalid rating: " + rating.error());
  bool name_ok = !util::is_blank(rating->name) && !detail::has_control(rating->name);
  bool url_ok = rating->url.empty() || cards::is_card_image_url(rating->url);
  if (!name_ok || !url_ok) return fail("rating identity or image URL rejected");
  for (const auto& number : {rating->avg_seen, rating->avg_pick, rating->play_rate, rating->ever_drawn_win_rate,
                             rating->drawn_improvement_win_rate}) {
    // `number` tests whether the statistic is present, not whether it is nonzero: an absent one is
    // skipped, and 0.0 is checked and passes.
    if (number && !std::isfinite(*number)) return fail("rating contains non-finite number");
  }
  return rating;
}

Result<RatingSourceNote> check_raw_evidence(const Value& evidence) {
  if (!evidence.is_object()) return fail("raw_evidence must be an object");
  if (auto ok = check_known_fields(evidence, kEvidenceFields, "raw_evidence"); !ok) return fail(ok.error());
  auto floor = evidence_number(evidence, "floor", 1.0, 55.0);
  if (!floor) return fail(floor.error());
  auto ceiling = evidence_number(evidence, "ceiling", 1.0, 55.0);
  if (!ceiling) return fail(ceiling.error());
  // Equal bounds are allowed and pin the card to one value: floor and ceiling 25 leave only an
  // intrinsic of 25 for read_card.
  if (*floor && *ceiling && **floor > **ceiling) return fail("raw_evidence floor exceeds ceiling");
  // These shares are only range-checked and do not enter the note. Their values live on in the
  // raw_evidence JSON that read_card stores.
  for (std::string_view name : {"confidence", "evidence_weight"}) {
    if (auto share = evidence_number(evidence, name, 0.0, 1.0); !share) return fail(share.error());
  }

  RatingSourceNote note;
  if (const Value* grade = evidence.find("grade")) {
    if (!grade->is_string()) return fail("raw_evidence grade must be a string");
    if (!grade->as_string().empty() && !is_evidence_grade(grade->as_string())) {
      return fail("raw_evidence grade is invalid");
    }
    note.grade = grade->as_string();
  }
  if (const Value* source = evidence.find("source")) {
    if (!source->is_string()) return fail("raw_evidence source must be a string");
    if (!source->as_string().empty()) {
      if (auto ok = check_catalog_text(source->as_string(), "raw_evidence source", 256); !ok) return fail(ok.error());
    }
    note.source = source->as_string();
  }
  // Unlike source, an empty string here is not let past: it goes to check_catalog_text like any
  // other value. Neither string is copied to the note.
  for (std::string_view name : {"catalog_revision", "methodology_version"}) {
    const Value* text = evidence.find(name);
    if (text == nullptr) continue;
    if (!text->is_string()) return fail("raw_evidence " + std::string(name) + " must be a string");
    if (auto ok = check_catalog_text(text->as_string(), "raw_evidence string", 256); !ok) return fail(ok.error());
  }
  if (const Value* proxy = evidence.find("proxy")) {
    if (!proxy->is_bool()) return fail("raw_evidence proxy must be boolean");
    note.proxy = proxy->as_bool();
  }
  if (const Value* observed = evidence.find("observed")) {
    if (!observed->is_bool()) return fail("raw_evidence observed must be boolean");
    note.observed = observed->as_bool();
  }
  return note;
}

// Stops undeclared names only; callers look up the members they require themselves.
Status check_known_fields(const Value& object, std::span<const std::string_view> allowed, std::string_view label) {
  for (const auto& [name, value] : detail::members_by_name(object)) {
    if (std::ranges::find(allowed, name) == allowed.end()) {
      return fail("unknown " + std::string(label) + " field: " + std::string(name));
    }
  }
  return {};
}

bool is_evidence_grade(std::string_view grade) { return std::ranges::find(kGrades, grade) != kGrades.end(); }

}  // namespace quor::draft::catalog
