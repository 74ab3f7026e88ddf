#include "draft/advisor/catalog_pinning.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cards/card_row_memo.h"
#include "draft/advisor/build_support.h"
#include "draft/advisor/draft_simulator.h"
#include "draft/advisor/pack_orderings.h"
#include "draft/catalog/bundled_catalog.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/pinned_catalog.h"
#include "draft/ratings/rating_sources.h"
#include "util/ascii_text.h"

namespace quor::draft::advisor {
namespace {

constexpr std::string_view kPriorSource = "Quor provisional static-facts prior";
constexpr std::string_view kLciArchiveLabel = "17Lands public archive (LCI PremierDraft, Nov\u2013Dec 2023)";

std::vector<std::string> manifest_set_codes(const catalog::BuiltinCatalogSource& source) {
  std::vector<std::string> codes;
  if (auto manifest = catalog::builtin_catalog_manifest(source)) {
    for (const catalog::CatalogSet& entry : manifest->sets) codes.push_back(entry.code);
  }
  return codes;
}

// The set codes of the built-in manifest (none when it fails its checks). Reading it
// means parsing and verifying the whole built-in record; the program's own record is
// compiled in and cannot change, so its codes are read once. Any other record (tests
// lend their own) is read on every call.
std::vector<std::string> builtin_set_codes(const catalog::BuiltinCatalogSource& source) {
  const catalog::BuiltinCatalogSource embedded = catalog::embedded_catalog_source();
  const bool is_embedded = source.record_text.data() == embedded.record_text.data() &&
                           source.record_text.size() == embedded.record_text.size() &&
                           source.public_key == embedded.public_key;
  if (!is_embedded) return manifest_set_codes(source);
  static const std::vector<std::string> embedded_codes = manifest_set_codes(embedded);
  return embedded_codes;
}

// True when the signed catalog lists the set: in the service's status or in the built-in
// manifest (codes compared byte for byte). Both are asked; a built-in manifest that
// fails is passed over.
bool signed_catalog_knows(const AdvisorContext& context, std::string_view set) {
  bool known = false;
  const nlohmann::json status = catalog::catalog_status_json(context.catalog);
  if (auto sets = status.find("sets"); sets != status.end() && sets->is_array()) {
    for (const nlohmann::json& entry : *sets) {
      if (!entry.is_object()) continue;
      auto code = entry.find("code");
      if (code != entry.end() && code->is_string() && code->get_ref<const std::string&>() == set) known = true;
    }
  }
  for (const std::string& code : builtin_set_codes(context.builtin_catalog)) {
    if (code == set) known = true;
  }
  return known;
}

// The evidence's base score: `base_score` when present, else `score`; a finite number
// within 1..55.
std::optional<double> evidence_base_score(const nlohmann::json& evidence) {
  if (!evidence.is_object()) return std::nullopt;
  auto member = evidence.find("base_score");
  if (member == evidence.end()) member = evidence.find("score");
  if (member == evidence.end() || !member->is_number()) return std::nullopt;
  const double value = member->get<double>();
  if (!std::isfinite(value) || value < 1.0 || value > 55.0) return std::nullopt;
  return value;
}

// A flag of the evidence: its own boolean member, else that of its `quality` object.
bool evidence_flag(const nlohmann::json& evidence, const char* name) {
  if (auto member = evidence.find(name); member != evidence.end() && member->is_boolean()) return member->get<bool>();
  if (auto quality = evidence.find("quality"); quality != evidence.end() && quality->is_object()) {
    if (auto member = quality->find(name); member != quality->end() && member->is_boolean()) return member->get<bool>();
  }
  return false;
}

std::string evidence_text(const nlohmann::json& evidence, const char* name, std::string_view fallback) {
  if (auto member = evidence.find(name); member != evidence.end() && member->is_string()) {
    return member->get<std::string>();
  }
  return std::string(fallback);
}

// The scale a card's raw evidence names; the Power scale when it names none.
power::RatingScale evidence_scale(const nlohmann::json& evidence) {
  return evidence_text(evidence, "scale", "") == power::kWinRatePointsScaleName ? power::RatingScale::win_rate_points
                                                                                 : power::RatingScale::power;
}

// The completion of a pinned catalog for the ids it lacks, where the built-in data knew
// nothing of a card, gave it the neutral prior: a middling score that tops most packs of a
// set whose catalog scores low. A basic land, or a card the card data does not know
// either, ranks instead below every card of the catalog's own scale, as on the win-rate
// scale; a card the card data knows keeps the prior.
void rank_unknown_cards_at_the_bottom(const AdvisorContext& context, const power::PowerCatalog& pinned,
                                      power::PowerCatalog& completion) {
  const auto weakest = std::min_element(pinned.intrinsic.begin(), pinned.intrinsic.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
  if (weakest == pinned.intrinsic.end()) return;
  const auto weakest_note = pinned.evidence.find(weakest->first);
  const std::string label = weakest_note == pinned.evidence.end() || weakest_note->second.source.empty()
                                ? "Quor Power catalog"
                                : power::origin_name(weakest_note->second);
  // The bottom is on the scale of the weakest card's score.
  const power::RatingScale scale =
      weakest_note == pinned.evidence.end() ? power::RatingScale::power : weakest_note->second.scale;
  for (auto& [id, note] : completion.evidence) {
    if (!power::is_neutral_prior(note)) continue;
    const std::optional<cards::CachedCard> card = cards::read_card_row(context.cards.cards_db, context.cards.rows, id);
    const bool basic_land = card && ratings::is_basic_land(card->name, card->type_line);
    if (card && !basic_land) continue;
    const power::RatingSourceEntry entry = ratings::bottom_of_scale_entry(weakest->second, label, scale, basic_land);
    note = power::note_of(entry);
    completion.intrinsic.insert_or_assign(id, entry.base_score);
    nlohmann::json evidence{{"base_score", entry.base_score}, {"grade", entry.grade},   {"observed", false},
                            {"proxy", false},                {"source", entry.source}, {"status", "provisional"}};
    if (scale == power::RatingScale::win_rate_points) evidence["scale"] = power::kWinRatePointsScaleName;
    completion.raw_evidence.insert_or_assign(id, power::SharedJson(std::move(evidence)));
  }
}

}  // namespace

Result<std::shared_ptr<const power::PowerCatalog>> resolve_power_catalog(
    const AdvisorContext& context, std::string_view set, std::string_view format, std::span<const uint32_t> ids,
    const power::RatingSourceEntries& rating_entries) {
  const std::optional<catalog::CatalogSnapshot>& pinned = context.catalogs.draft;
  if (pinned && ratings::covers_set_format(pinned->power, set, format)) {
    power::PowerCatalog catalog = pinned->power;
    const std::vector<uint32_t> missing = ids_missing_from_catalog(ids, catalog.intrinsic);
    if (missing.empty()) return std::make_shared<const power::PowerCatalog>(std::move(catalog));
    auto completion = power::power_ratings_for_set(set, format, missing, {});
    if (!completion) return fail(std::move(completion.error()));
    rank_unknown_cards_at_the_bottom(context, catalog, *completion);
    for (auto& [id, value] : completion->intrinsic) catalog.intrinsic.insert_or_assign(id, value);
    for (auto& [id, value] : completion->raw_evidence) catalog.raw_evidence.insert_or_assign(id, std::move(value));
    for (auto& [id, value] : completion->evidence) catalog.evidence.insert_or_assign(id, std::move(value));
    return std::make_shared<const power::PowerCatalog>(std::move(catalog));
  }
  if (signed_catalog_knows(context, set)) {
    return fail("no compatible signed catalog snapshot for " + std::string(set) + "/" + std::string(format));
  }
  power::PowerCatalogMemo unkept;
  power::PowerCatalogMemo& memo = context.power_catalogs != nullptr ? *context.power_catalogs : unkept;
  return memo.get(set, format, ids, rating_entries, context.unrated_evidence);
}

RatingMap sim_catalog_ratings(const catalog::CatalogSnapshot& snapshot) {
  std::vector<const Rating*> order;
  order.reserve(snapshot.ratings.size());
  for (const auto& [id, rating] : snapshot.ratings) order.push_back(&rating);
  sort_ratings_for_simulator(order);
  std::vector<Rating> in_order;
  in_order.reserve(order.size());
  for (const Rating* rating : order) in_order.push_back(*rating);
  return unique_ratings_by_name(in_order);
}

SimPowerCatalog SimPowerCatalog::lent(const power::PowerCatalog& pinned) { return SimPowerCatalog(&pinned); }

SimPowerCatalog SimPowerCatalog::held(power::PowerCatalog rebuilt) { return SimPowerCatalog(std::move(rebuilt)); }

const power::PowerCatalog& SimPowerCatalog::get() const {
  if (const auto* lent = std::get_if<const power::PowerCatalog*>(&catalog_)) return **lent;
  return std::get<power::PowerCatalog>(catalog_);
}

Result<SimPowerCatalog> pinned_sim_power_catalog(const PinnedCatalogs& catalogs, const SimDraftState& state) {
  if (catalogs.sim && ratings::covers_set_format(catalogs.sim->power, state.set, state.format)) {
    if (catalogs.sim->power.catalog_revision != state.catalog_revision) {
      return fail("simulator snapshot revision mismatch");
    }
    return SimPowerCatalog::lent(catalogs.sim->power);
  }
  if (state.catalog_revision.empty()) return fail("simulator draft has no pinned catalog revision");

  // Ascending ids, so that of several invalid entries the same one is always named.
  std::vector<uint32_t> ids;
  ids.reserve(state.catalog_raw_evidence.size());
  for (const auto& [id, evidence] : state.catalog_raw_evidence) ids.push_back(id);
  std::sort(ids.begin(), ids.end());

  std::unordered_map<uint32_t, double> intrinsic;
  std::unordered_map<uint32_t, power::RatingSourceNote> notes;
  for (uint32_t id : ids) {
    const nlohmann::json& evidence = *state.catalog_raw_evidence.at(id);
    const std::optional<double> base_score = evidence_base_score(evidence);
    if (!base_score) return fail("catalog evidence for " + std::to_string(id) + " has invalid base_score");
    intrinsic.emplace(id, *base_score);
    notes.emplace(id, power::RatingSourceNote{.source = evidence_text(evidence, "source", kPriorSource),
                                              .grade = evidence_text(evidence, "grade", ""),
                                              .proxy = evidence_flag(evidence, "proxy"),
                                              .observed = evidence_flag(evidence, "observed"),
                                              .scale = evidence_scale(evidence)});
  }
  if (intrinsic.empty()) return fail("simulator draft has no catalog evidence");

  const power::RatingSourceEntries entries = join_power_with_evidence(intrinsic, notes);
  if (power::native_power_rating_table(state.set, state.format, entries).catalog_revision != state.catalog_revision) {
    return fail("simulator catalog evidence does not match pinned revision");
  }
  // The catalog shares the state's evidence values.
  return SimPowerCatalog::held(power::PowerCatalog{.set = state.set,
                                                   .format = state.format,
                                                   .catalog_revision = state.catalog_revision,
                                                   .intrinsic = std::move(intrinsic),
                                                   .raw_evidence = state.catalog_raw_evidence,
                                                   .evidence = std::move(notes)});
}

CatalogStatusFields catalog_status_fields(const std::optional<catalog::CatalogSnapshot>& snapshot) {
  if (!snapshot) return {.source_revision = "", .source = "Unknown", .status = "unavailable", .freshness = "Unknown"};
  const std::string source(catalog::source_label(snapshot->source));
  CatalogStatusFields fields{.source_revision = snapshot->entry.source_revision,
                             .source = source.empty() ? "Unknown" : source,
                             .status = "Unknown",
                             .freshness = "Unknown",
                             .offline = source != "remote"};
  if (source == "remote") fields.status = "online";
  if (source == "cache") fields.status = "offline/cache";
  if (source == "bundled") fields.status = "offline/bundled";
  return fields;
}

std::string rating_source_label(std::string_view set, std::string_view format) {
  if (util::equals_ignoring_ascii_case(set, "lci") && format == "PremierDraft") return std::string(kLciArchiveLabel);
  return "17Lands";
}

}  // namespace quor::draft::advisor
