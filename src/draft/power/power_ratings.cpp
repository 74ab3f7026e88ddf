/*
 * Picks the way a set's cards are rated and builds the catalog: two set codes use a ready-made
 * bundle, one uses scored card facts, and other codes go through the facts path with no facts at
 * all. Each path collects entries and raw evidence side by side under the same ids, makes the
 * catalog from the entries and then moves the raw evidence in. PowerCatalogMemo sits on top, keeps
 * the last catalog and scores only the added cards when a request extends it. Its id list and
 * observation list run in parallel, in ascending id order.
 */
#include "draft/power/power_ratings.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "draft/power/json_object.h"
#include "draft/power/methodology.h"
#include "draft/power/scored_facts.h"
#include "draft/power/v2_bundle.h"
#include "util/ascii_text.h"

namespace quor::draft::power {
namespace {

using detail::JsonObject;
using nlohmann::json;
using RawEvidence = std::unordered_map<uint32_t, SharedJson>;

constexpr std::string_view kV2Format = "Limited";
constexpr std::string_view kV2NeutralLabel = "Quor Power v2 provisional neutral; Arena identity unavailable";
constexpr std::string_view kFactsNeutralLabel = "Quor provisional neutral prior; static facts unavailable";

// The entry of a card that the catalog's own data does not know.
RatingSourceEntry neutral_prior_entry(std::string_view label, const Methodology& methodology) {
  // The fields not named keep their defaults: proxy and observed stay false, and the empty origin
  // makes the label serve as the source's name.
  return {.source = std::string(label),
          .grade = "C",
          .base_score = methodology.neutral_base,
          .scale = RatingScale::power,
          .basis = RatingBasis::neutral_prior};
}

bool same_code(std::string_view a, std::string_view b) {
  // Letter case is ignored but length is not: "LCI" matches "lci", while "lci" with a trailing
  // space does not.
  return a.size() == 3 && util::equals_ignoring_ascii_case(a, b);
}

}  // namespace

bool is_neutral_prior(const RatingSourceNote& note) { return note.basis == RatingBasis::neutral_prior; }

bool on_win_rate_points(const RatingSourceEntry& entry) { return entry.scale == RatingScale::win_rate_points; }

// A straight line through two points: 13.5 below the mean gives 1 and 6.5 above it gives 55, so
// one win-rate point is worth 54 / 20 = 2.7 power. The mean itself maps to 1 + 13.5 * 2.7 = 37.45.
// The result is not limited to the scale: 10 above the mean gives 64.45.
double power_of_win_rate_points(double points) {
  constexpr double kOne = kWinRatePointsMean - 13.5;
  constexpr double kFiftyFive = kWinRatePointsMean + 6.5;
  return 1.0 + (points - kOne) / (kFiftyFive - kOne) * 54.0;
}

double shown_power(const RatingSourceEntry& entry) {
  const double power = on_win_rate_points(entry) ? power_of_win_rate_points(entry.base_score) : entry.base_score;
  // The limit applies to entries on either scale; a win rate 10 points above the mean, mapped to
  // 64.45, is shown as 55.
  return std::clamp(power, 1.0, 55.0);
}

std::unordered_map<uint32_t, double> shown_powers(const RatingSourceEntries& entries) {
  std::unordered_map<uint32_t, double> shown;
  shown.reserve(entries.size());
  for (const auto& [id, entry] : entries) shown.emplace(id, shown_power(entry));
  return shown;
}

// Rates each requested id from the bundle, or with the neutral prior when the bundle does not map
// it, so no requested card is missing from the result. Rating-source observations play no part on
// this path. A bundle that failed to load passes its error on.
Result<PowerCatalog> detail::v2_power_ratings(const Result<V2Bundle>& loaded, std::string_view set,
                                              std::span<const uint32_t> arena_ids, const Methodology& methodology) {
  if (!loaded) return fail(loaded.error());
  const V2Bundle& bundle = *loaded;
  // The set may differ in letter case, but the bundle's format has to match exactly.
  if (!same_code(bundle.set, set) || bundle.format != kV2Format) {
    return fail("bundled Quor v2 catalog identity mismatch");
  }
  const auto cards = map_v2_cards_by_arena_id(bundle);
  const std::string label = "Quor Power v2 Limited (" + bundle.revision + ")";

  RatingSourceEntries entries;
  RawEvidence raw;
  entries.reserve(arena_ids.size());
  raw.reserve(arena_ids.size());
  for (uint32_t id : arena_ids) {
    const auto found = cards.find(id);
    if (found == cards.end()) {
      // A repeated id in the request overwrites its own equal entry, so duplicates do no harm here
      // or in the branch below.
      entries.insert_or_assign(id, neutral_prior_entry(kV2NeutralLabel, methodology));
      raw.insert_or_assign(
          id, SharedJson(JsonObject()
                             .add("base_score", methodology.neutral_base)
                             .add("limitation", "card is not mapped into the reviewed Quor v2 Arena-id catalog")
                             .add("status", "provisional")
                             .take()));
      continue;
    }
    const V2Card& card = *found->second;
    // The literal false is the proxy flag. Scale, basis and origin are left at their defaults:
    // power scale, rated, and no separate origin.
    entries.insert_or_assign(id, RatingSourceEntry{label, card.grade, card.intrinsic_power, false, card.observed});
    raw.insert_or_assign(id, SharedJson(JsonObject()
                                            .add("base_score", card.intrinsic_power)
                                            .add("ceiling", card.ceiling)
                                            .add("confidence", card.confidence)
                                            .add("evidence_weight", card.evidence_weight)
                                            .add("floor", card.floor)
                                            .add("grade", card.grade)
                                            .add("methodology_version", bundle.methodology_version)
                                            .add("observed", card.observed)
                                            .add("proxy", false)
                                            .add("source", label)
                                            .take()));
  }
  // The catalog carries the fixed format name, not one from the request; this function is not
  // given the requested format.
  PowerCatalog catalog = detail::native_power_rating_table_without_raw_evidence(set, kV2Format, entries);
  // Replaces the digest just computed with the bundle's own revision, so the revision is the same
  // whichever ids were asked for. PowerCatalogMemo::get has to treat these sets separately for
  // that reason.
  catalog.catalog_revision = bundle.revision;
  catalog.raw_evidence = std::move(raw);
  return catalog;
}

namespace {

json observation_of(uint32_t id, const RatingSourceEntries& observations) {
  const auto found = observations.find(id);
  if (found == observations.end()) return nullptr;
  return detail::observation_value(found->second);
}

// The evidence of a card scored for this request alone, for a request that observes it.
SharedJson evidence_of_observed_card(const detail::ScoredFactsCard& card, const RatingSourceEntry& observation) {
  return detail::evidence_with_observation(card.evidence, observation);
}

// Gives nullptr both for a card without an observation and for one whose observation is on the
// Power scale. The pointer leads into `observations` and is valid only as long as that entry stays
// there.
const RatingSourceEntry* win_rate_points_entry_of(uint32_t id, const RatingSourceEntries& observations) {
  const auto found = observations.find(id);
  if (found == observations.end() || !on_win_rate_points(found->second)) return nullptr;
  return &found->second;
}

// Which scale the cards without facts are ranked on.
enum class WithoutFacts {
  prior,             // the power scale of the set's facts: the neutral prior
  win_rate_points,   // the rating-source entry when it is on the win-rate points scale
};

// The facts path. `scored_card_of(id)` gives what the facts make of the card that `id`
// names (nullptr when no facts list it); `observed_evidence_of(card, observation)` that
// card's evidence for a request that observes it.
template <class ScoredCardOf, class ObservedEvidenceOf>
Result<PowerCatalog> facts_ratings(const ScoredCardOf& scored_card_of, const ObservedEvidenceOf& observed_evidence_of,
                                   std::string_view set, std::string_view format,
                                   std::span<const uint32_t> arena_ids, const RatingSourceEntries& observations,
                                   WithoutFacts without_facts, const Methodology& methodology,
                                   UnratedEvidenceMemo* memo = nullptr) {
  // Every way through the loop that does not fail puts the id into both maps. This keeps the
  // catalog's rule that scores and raw evidence cover the same cards.
  RatingSourceEntries entries;
  RawEvidence raw;
  entries.reserve(arena_ids.size());
  raw.reserve(arena_ids.size());
  for (uint32_t id : arena_ids) {
    const detail::ScoredFactsCard* card = scored_card_of(id);
    if (card == nullptr) {
      // Without facts for the set, every card of the request is ranked on the rating
      // sources' one scale: its own win rate, or the snapshot's figure for a card without one.
      const RatingSourceEntry* rated = without_facts == WithoutFacts::win_rate_points
                                           ? win_rate_points_entry_of(id, observations)
                                           : nullptr;
      // Looked up apart from `rated`, because an observation on the Power scale leaves `rated`
      // null yet still has to reach the memo and the evidence.
      const auto found = observations.find(id);
      const RatingSourceEntry* observation = found == observations.end() ? nullptr : &found->second;
      // With a memo, the evidence is requested by id, observation and which of the two objects
      // below is wanted, and `make` is the means to build it. Without one, it is built each time.
      // The makers capture locals by reference, so they must not be kept beyond the call.
      const auto kept = [&](bool is_rated, const auto& make) {
        return memo != nullptr ? memo->evidence(id, observation, is_rated, make) : make();
      };
      if (rated != nullptr) {
        // Copies the whole entry including its scale, so `intrinsic` holds win-rate points for
        // this card and not a 1-55 power. Readers need the note's scale to interpret the number.
        entries.insert_or_assign(id, *rated);
        raw.insert_or_assign(id, kept(true, [&] { return SharedJson(JsonObject()
                                     .add("base_score", rated->base_score)
                                     .add("grade", rated->grade)
                                     .add("limitation", rated->observed
                                                            ? "static facts unavailable for this set; observed rating used"
                                                            : "static facts unavailable for this set; rating-source "
                                                              "estimate used")
                                     .add("observation", observation_of(id, observations))
                                     .add("observed", rated->observed)
                                     .add("proxy", rated->proxy)
                                     .add("scale", kWinRatePointsScaleName)
                                     .add("source", rated->source)
                                     .add("status", rated->observed ? "observed" : "provisional")
                                     .take()); }));
        continue;
      }
      const std::string label(kFactsNeutralLabel);
      // The score stays at the neutral base even if the card has an observation; that observation
      // is only recorded in the evidence below.
      entries.insert_or_assign(id, neutral_prior_entry(label, methodology));
      raw.insert_or_assign(id, kept(false, [&] { return SharedJson(JsonObject()
                                              .add("base_score", methodology.neutral_base)
                                              .add("grade", "C")
                                              .add("limitation",
                                                   "static facts unavailable for this set; neutral Quor prior")
                                              .add("observation", observation_of(id, observations))
                                              .add("observed", false)
                                              .add("proxy", false)
                                              .add("source", label)
                                              .add("status", "provisional")
                                              .take()); }));
      continue;
    }
    // One card whose facts could not be scored fails the whole request, so a partial catalog is
    // not returned.
    if (!card->valid) return fail(card->valid.error());
    // The facts alone decide the entry. An observation of the same card changes the raw evidence
    // further down, but neither score nor grade.
    entries.insert_or_assign(id, card->entry);
    const auto observation = observations.find(id);
    if (observation == observations.end()) {
      raw.insert_or_assign(id, card->evidence);  // shared, not copied
    } else {
      raw.insert_or_assign(id, observed_evidence_of(*card, observation->second));
    }
  }
  PowerCatalog catalog = detail::native_power_rating_table_without_raw_evidence(set, format, entries);
  catalog.raw_evidence = std::move(raw);
  return catalog;
}

}  // namespace

// Has two routes to the same kind of catalog: look up cards scored beforehand, or score the
// requested ones now. Both go through facts_ratings with the neutral prior for cards that no facts
// list, so all scores stay on the Power scale.
Result<PowerCatalog> detail::lci_facts_power_ratings(const Result<cards::FactsBundle>& bundle, std::string_view set,
                                                     std::string_view format, std::span<const uint32_t> arena_ids,
                                                     const RatingSourceEntries& observations,
                                                     const Methodology& methodology) {
  if (!bundle) return fail(bundle.error());
  if (!same_code(bundle->set, "lci")) return fail("bundled facts set does not match requested catalog");
  const ScoredFacts* scored = builtin_lci_scored_facts();
  // The prepared scores hold only for the facts and methodology they were made from. Without the
  // `holds` test, a caller passing another bundle or other settings would get scores that ignore
  // them.
  if (scored != nullptr && scored->holds(*bundle, methodology)) {
    // The built-in facts under the built-in methodology: use what was made on first use.
    const auto scored_card_of = [scored](uint32_t id) { return scored->find(id); };
    const auto observed_evidence_of = [scored](const ScoredFactsCard& card, const RatingSourceEntry& observation) {
      return scored->evidence_observed_as(card, observation);
    };
    return facts_ratings(scored_card_of, observed_evidence_of, set, format, arena_ids, observations,
                         WithoutFacts::prior, methodology);
  }
  // The map points into the cards of `bundle`, which therefore has to stay alive and unchanged
  // until the ratings are made.
  const auto facts_by_id = map_card_facts_by_arena_id(*bundle);
  std::unordered_map<uint32_t, ScoredFactsCard> scored_here;  // a repeated id is scored again
  const auto scored_card_of = [&facts_by_id, &methodology, &scored_here](uint32_t id) -> const ScoredFactsCard* {
    const auto found = facts_by_id.find(id);
    if (found == facts_by_id.end()) return nullptr;
    // The address stays good while the map grows, since an unordered_map does not move its
    // elements. A repeated id overwrites the element in place, which is fine because facts_ratings
    // has finished with the earlier result by then.
    return &scored_here.insert_or_assign(id, score_facts_card(*found->second, methodology)).first->second;
  };
  return facts_ratings(scored_card_of, evidence_of_observed_card, set, format, arena_ids, observations,
                       WithoutFacts::prior, methodology);
}

std::unordered_map<uint32_t, const cards::CardFacts*> map_card_facts_by_arena_id(const cards::FactsBundle& bundle) {
  std::unordered_map<uint32_t, const cards::CardFacts*> by_id;
  for (const auto& facts : bundle.cards) {
    // When two cards list the same id, the later one in the bundle wins. The stored pointers are
    // valid only while the bundle's card list is not changed.
    for (uint32_t id : facts.arena_ids) by_id.insert_or_assign(id, &facts);
  }
  return by_id;
}

Result<PowerCatalog> power_ratings_for_set(std::string_view set, std::string_view format,
                                           std::span<const uint32_t> arena_ids,
                                           const RatingSourceEntries& observations, UnratedEvidenceMemo* memo) {
  // Without a usable methodology no set can be rated, not even one with a bundle, since the
  // neutral base comes from it.
  const Result<Methodology>& methodology = compiled_in_methodology();
  if (!methodology) return fail(methodology.error());

  // Only a code of exactly three bytes picks a bundle; the format plays no part.
  if (same_code(set, "hob")) return detail::v2_power_ratings(load_hob_v2_bundle(), set, arena_ids, *methodology);
  if (same_code(set, "fra")) return detail::v2_power_ratings(load_fra_v2_bundle(), set, arena_ids, *methodology);
  if (same_code(set, "lci")) {
    return detail::lci_facts_power_ratings(cards::load_lci_facts_bundle(), set, format, arena_ids, observations,
                                           *methodology);
  }
  // Finding no card each time sends every id down the branch for missing facts. The evidence
  // function passed along is then never called and only completes the argument list.
  const auto no_facts = [](uint32_t) -> const detail::ScoredFactsCard* { return nullptr; };
  return facts_ratings(no_facts, evidence_of_observed_card, set, format, arena_ids, observations,
                       WithoutFacts::win_rate_points, *methodology, memo);
}

// Has three outcomes: the held catalog as it is when the request matches it, the held catalog
// extended when cards were only added, or a new catalog otherwise. With {3, 7} held, a request for
// {3, 7} shares it, {3, 5, 7} scores just 5, and {3} is made anew because the held catalog also
// contains 7.
Result<std::shared_ptr<const PowerCatalog>> PowerCatalogMemo::get(std::string_view set, std::string_view format,
                                                                 std::span<const uint32_t> arena_ids,
                                                                 const RatingSourceEntries& observations,
                                                                 UnratedEvidenceMemo* evidence) {
  // Sorting and removing duplicates turns 7, 3, 7 into 3, 7. The set operations in cards_added and
  // the merge in keep_observations depend on this ascending order.
  std::vector<uint32_t> ids(arena_ids.begin(), arena_ids.end());
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // A bundle's catalog carries the bundle's revision rather than a digest of its cards: it is
  // made whole.
  const bool bundle_revision = same_code(set, "hob") || same_code(set, "fra");
  // No value means the held catalog cannot be used; an empty list means it already fits. Set and
  // format are compared as exact text, so a change of letter case alone leads to a new catalog.
  const std::optional<std::vector<uint32_t>> added =
      catalog_ && set == set_ && format == format_ ? cards_added(ids, observations) : std::nullopt;
  if (added && added->empty()) return std::shared_ptr<const PowerCatalog>(catalog_);
  if (added && !bundle_revision) {
    Result<PowerCatalog> joined = power_ratings_for_set(set, format, *added, observations, evidence);
    // Nothing held has been touched yet, so after a failure the memo still has its former catalog
    // and matching lists.
    if (!joined) return fail(std::move(joined.error()));
    // Catalogs handed out earlier share this object. If anyone still holds it, the memo goes on
    // with a copy, so that a caller's catalog does not change under it; otherwise it is extended
    // in place.
    if (catalog_.use_count() > 1) catalog_ = std::make_shared<PowerCatalog>(*catalog_);
    PowerCatalog& catalog = *catalog_;
    for (auto& [id, value] : joined->intrinsic) catalog.intrinsic.insert_or_assign(id, value);
    for (auto& [id, value] : joined->raw_evidence) catalog.raw_evidence.insert_or_assign(id, std::move(value));
    for (auto& [id, value] : joined->evidence) catalog.evidence.insert_or_assign(id, std::move(value));
    // The revision from `joined` covers only the added cards. It is computed again over the whole
    // catalog, after all three merges, so that it equals the revision of one made in a single
    // step.
    catalog.catalog_revision = detail::native_catalog_revision(catalog);
    keep_observations(std::move(ids), observations);
    ++extended;
    return std::shared_ptr<const PowerCatalog>(catalog_);
  }
  Result<PowerCatalog> made_now = power_ratings_for_set(set, format, ids, observations, evidence);
  if (!made_now) return fail(std::move(made_now.error()));
  // Reached only once the new catalog exists, so a failed request leaves the old catalog with the
  // set, format and ids that describe it.
  set_ = set;
  format_ = format;
  // The lists must be empty before keep_observations runs, or it would carry over old observations
  // for ids that both catalogs share.
  ids_.clear();
  observed_.clear();
  keep_observations(std::move(ids), observations);
  catalog_ = std::make_shared<PowerCatalog>(std::move(*made_now));
  ++made;
  return std::shared_ptr<const PowerCatalog>(catalog_);
}

// Drops only the memo's own hold on the catalog: callers that still have it keep it alive. The
// counters `made` and `extended` run on.
void PowerCatalogMemo::clear() {
  set_.clear();
  format_.clear();
  ids_.clear();
  observed_.clear();
  catalog_.reset();
}

// Lists the ids that are new, or gives no value when the held catalog does not fit. It does not
// fit when a held id is no longer requested, or when its observation has appeared, gone or
// changed, since the stored evidence would then be out of date.
std::optional<std::vector<uint32_t>> PowerCatalogMemo::cards_added(const std::vector<uint32_t>& ids,
                                                                   const RatingSourceEntries& observations) const {
  if (!std::includes(ids.begin(), ids.end(), ids_.begin(), ids_.end())) return std::nullopt;
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    const auto found = observations.find(ids_[i]);
    const std::optional<RatingSourceEntry>& kept = observed_[i];
    // Past this test both sides have an observation or neither has, so the next line may read
    // `found` whenever `kept` holds a value.
    if ((found == observations.end()) != !kept.has_value()) return std::nullopt;
    if (kept && !(*kept == found->second)) return std::nullopt;
  }
  std::vector<uint32_t> added;
  std::set_difference(ids.begin(), ids.end(), ids_.begin(), ids_.end(), std::back_inserter(added));
  return added;
}

// Replaces both lists with those for `ids`, which must be ascending. Observations of ids already
// held are taken over without a new lookup; this is right because cards_added has found them
// equal, or because the lists were cleared first.
void PowerCatalogMemo::keep_observations(std::vector<uint32_t> ids, const RatingSourceEntries& observations) {
  std::vector<std::optional<RatingSourceEntry>> observed;
  observed.reserve(ids.size());
  std::size_t kept = 0;  // the next of ids_, both lists ascending
  for (uint32_t id : ids) {
    while (kept < ids_.size() && ids_[kept] < id) ++kept;
    if (kept < ids_.size() && ids_[kept] == id) {
      // With 3 and 7 held and 3, 5, 7 passed in, 3 and 7 are moved from the old list and 5 is
      // looked up. The index steps forward with each move, so no old element is used twice.
      observed.push_back(std::move(observed_[kept++]));
      continue;
    }
    const auto found = observations.find(id);
    observed.push_back(found == observations.end() ? std::nullopt : std::optional(found->second));
  }
  // Both members are replaced only after the loop, which still reads the old lists. They have to
  // change together, as observed_[i] belongs to ids_[i].
  observed_ = std::move(observed);
  ids_ = std::move(ids);
}

}  // namespace quor::draft::power
