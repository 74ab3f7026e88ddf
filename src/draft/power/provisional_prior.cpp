#include "draft/power/provisional_prior.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "draft/power/intrinsic_scorer.h"
#include "util/unicode.h"

namespace quor::draft::power {
namespace detail {

cards::CardFacts provisional_card_facts(uint32_t arena_id, const std::optional<Rating>& rating, std::string_view set) {
  const std::string id_text = std::to_string(arena_id);
  cards::CardFacts facts;
  facts.card_key = "arena:" + id_text;
  facts.arena_ids = {arena_id};
  facts.name = rating && !util::is_blank(rating->name) ? rating->name : "Arena card " + id_text;
  facts.set = util::is_blank(set) ? std::string("UNKNOWN") : std::string(set);
  facts.layout = "normal";
  if (rating) {
    for (char32_t character : util::decode_utf8(rating->color))
      util::append_utf8(facts.colors.emplace_back(), character);
  }
  facts.rarity = rating && !util::is_blank(rating->rarity) ? rating->rarity : "common";

  cards::CardFaceFacts face;
  face.name = facts.name;
  if (rating) {
    std::string type_line;
    for (std::size_t i = 0; i < rating->types.size(); ++i) {
      if (i > 0) type_line.push_back(' ');
      type_line += rating->types[i];
    }
    if (!util::is_blank(type_line)) face.type_line = std::move(type_line);
  }
  facts.faces.push_back(std::move(face));
  facts.source_snapshot_id = "provisional-static-facts";
  facts.facts_hash = std::string(64, '0');
  return facts;
}

}  // namespace detail

RatingSourceEntry provisional_power_assessment(uint32_t arena_id, const std::optional<Rating>& rating,
                                               std::string_view set) {
  const Result<Methodology>& methodology = compiled_in_methodology();
  if (!methodology) {
    std::fprintf(stderr, "embedded Quor Power v1 methodology must be valid: %s\n", methodology.error().c_str());
    std::abort();
  }
  const PowerAssessment assessment =
      score_intrinsic_power(detail::provisional_card_facts(arena_id, rating, set), *methodology);
  return RatingSourceEntry{"Quor Power provisional static-facts prior", assessment.grade, assessment.score, false,
                           false};
}

RatingSourceEntry ProvisionalPriorMemo::assess(uint32_t arena_id, const std::optional<Rating>& rating,
                                               std::string_view set) {
  if (auto found = kept_.find(arena_id); found != kept_.end()) {
    const Kept& kept = found->second;
    if (kept.rating == rating && kept.set == set) return kept.entry;
  }
  if (kept_.size() >= kMaxCards) kept_.clear();
  Kept& kept = kept_[arena_id];
  kept = Kept{.rating = rating, .set = std::string(set), .entry = provisional_power_assessment(arena_id, rating, set)};
  return kept.entry;
}

}  // namespace quor::draft::power
