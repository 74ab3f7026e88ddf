#include "draft/advisor/catalog_pinning.h"

#include <cmath>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "draft/catalog/bundled_catalog.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/pinned_catalog.h"
#include "util/ascii_text.h"

namespace quor::draft::advisor {
namespace {

constexpr std::string_view kLciArchiveLabel = "17Lands public archive (LCI PremierDraft, Nov\u2013Dec 2023)";

// True when the signed catalog lists the set: in the service's status or in the built-in
// manifest (codes compared byte for byte). Both are asked; a built-in manifest that
// fails is passed over.
bool signed_catalog_knows(const AdvisorContext& context, std::string_view set) {
  bool known = false;
  const nlohmann::json status = context.catalog.status_json();
  if (auto sets = status.find("sets"); sets != status.end() && sets->is_array()) {
    for (const nlohmann::json& entry : *sets) {
      if (!entry.is_object()) continue;
      auto code = entry.find("code");
      if (code != entry.end() && code->is_string() && code->get_ref<const std::string&>() == set) known = true;
    }
  }
  if (auto manifest = catalog::builtin_catalog_manifest(context.builtin_catalog)) {
    for (const catalog::CatalogSet& entry : manifest->sets) {
      if (entry.code == set) known = true;
    }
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

}  // namespace

Result<power::PowerCatalog> resolve_power_catalog(const AdvisorContext& context, std::string_view set,
                                                  std::string_view format, std::span<const uint32_t> ids,
                                                  const power::RatingSourceEntries& rating_entries) {
  const std::optional<catalog::CatalogSnapshot>& pinned = context.catalogs.draft;
  if (pinned && ratings::covers_set_format(pinned->power, set, format)) {
    power::PowerCatalog catalog = pinned->power;
    std::vector<uint32_t> missing;
    for (uint32_t id : ids) {
      if (!catalog.intrinsic.contains(id)) missing.push_back(id);
    }
    if (missing.empty()) return catalog;
    auto completion = power::power_ratings_for_set(set, format, missing, {});
    if (!completion) return fail(std::move(completion.error()));
    for (auto& [id, value] : completion->intrinsic) catalog.intrinsic.insert_or_assign(id, value);
    for (auto& [id, value] : completion->raw_evidence) catalog.raw_evidence.insert_or_assign(id, std::move(value));
    for (auto& [id, value] : completion->evidence) catalog.evidence.insert_or_assign(id, std::move(value));
    return catalog;
  }
  if (signed_catalog_knows(context, set)) {
    return fail("no compatible signed catalog snapshot for " + std::string(set) + "/" + std::string(format));
  }
  return power::power_ratings_for_set(set, format, ids, rating_entries);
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
