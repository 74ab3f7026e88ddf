#include "draft/advisor/potential_builds.h"

#include <algorithm>

#include "cards/card_text.h"
#include "draft/advisor/deck_builder.h"

namespace quor::draft::advisor {
namespace {

// How far `count` falls short of `target`; never below 0.
uint32_t missing(uint32_t target, uint32_t count) { return count >= target ? 0 : target - count; }

std::string duplicate_reason(const BuildCard& card, std::span<const BuildCard> build_cards,
                             const cards::ReviewFactMap& facts) {
  auto found = facts.find(cards::card_name_key(card.name));
  const cards::CardReviewFact* fact = found == facts.end() ? nullptr : &found->second;
  std::vector<std::string> tags = fact ? cards::card_synergy_tags(*fact) : std::vector<std::string>{};

  if (tags.empty() && card.is_creature && card.cmc <= 2.0f) {
    return "cheap bodies receive only a small penalty to marginal value";
  }
  std::vector<std::string> roles = fact ? cards::card_role_tags(*fact, true) : std::vector<std::string>{};
  if (std::ranges::find(roles, "removal") != roles.end()) {
    return "removal remains broadly useful and receives only a small penalty to marginal value";
  }
  if (!tags.empty() && has_synergy_payoff_partner(card, build_cards, facts)) {
    return "the synergy enabler has a matching payoff and receives a small bonus";
  }
  if (card.is_equipment_or_aura || card.is_legendary || card.cmc >= 5.0f || !tags.empty()) {
    return "situational, narrow, legendary, or high-cost copies have faster diminishing returns";
  }
  return "extra copies receive a bounded diminishing-return penalty";
}

}  // namespace

std::vector<std::string> duplicate_copy_explanations(const PoolCards& pool, std::string_view colors,
                                                     std::span<const BuildCard> build_cards,
                                                     const cards::ReviewFactMap& facts) {
  // Ascending ids, so one pool always explains in the same order.
  std::vector<const BuildCard*> duplicates;
  for (const auto& [id, card] : pool) {
    if (is_on_color_duplicate(card, colors)) duplicates.push_back(&card);
  }
  std::ranges::sort(duplicates, {}, &BuildCard::arena_id);

  std::vector<std::string> sentences;
  for (const BuildCard* duplicate : duplicates) {
    const BuildCard& card = *duplicate;
    auto in_build = std::ranges::find(build_cards, card.arena_id, &BuildCard::arena_id);
    uint32_t kept = in_build == build_cards.end() ? 0 : in_build->qty;
    uint32_t total = card.qty;
    std::string reason = duplicate_reason(card, build_cards, facts);
    if (kept < total) {
      uint32_t extra = total - kept;
      sentences.push_back(card.name + ": retained " + std::to_string(kept) + " of " + std::to_string(total) + "; " +
                          std::to_string(extra) + " extra " + (extra == 1 ? "copy was" : "copies were") +
                          " penalized and cut because " + reason + ".");
    } else {
      sentences.push_back(card.name + ": retained all " + std::to_string(kept) + " copies; " + reason + ".");
    }
  }
  return sentences;
}

PotentialBuild potential_build_from_option(const BuildOption& option, const cards::ReviewFactMap& facts,
                                           const PoolCards& pool) {
  // A lane is what its colours cast: the off-colour cards and the warning that fill a short
  // deck to 40 cards say nothing of what the lane holds or lacks. Its lands are part of it.
  // Only what the lane keeps is copied out of the option.
  std::vector<BuildCard> cards;
  cards.reserve(option.cards.size() + option.lands.size());
  for (const std::vector<BuildCard>* list : {&option.cards, &option.lands}) {
    for (const BuildCard& card : *list) {
      if (card.is_land || is_castable_in_colors(card, option.colors)) cards.push_back(card);
    }
  }
  std::vector<std::string> warnings;
  warnings.reserve(option.warnings.size());
  for (const BuildWarning& warning : option.warnings) {
    if (warning.kind != BuildWarningKind::deck_fill) warnings.push_back(warning.text);
  }
  uint32_t spell_count = 0;
  uint32_t early_bodies = 0;
  uint32_t finishers = 0;
  uint32_t synergy_support = 0;
  for (const BuildCard& card : cards) {
    if (!card.is_land) spell_count += card.qty;
    if (card.is_creature && card.cmc <= 2.0f) early_bodies += card.qty;
    if (card.cmc >= 5.0f) finishers += card.qty;
    if (auto fact = facts.find(cards::card_name_key(card.name)); fact != facts.end()) {
      if (!cards::card_synergy_tags(fact->second).empty() && !cards::is_synergy_payoff(fact->second)) {
        synergy_support += card.qty;
      }
    }
  }

  PotentialBuild build;
  build.missing_creatures = missing(10, count_pool_cards_with_role(cards, "creature", facts));
  build.missing_early_bodies = missing(6, early_bodies);
  build.missing_removal = missing(2, count_pool_cards_with_role(cards, "removal", facts));
  build.missing_card_advantage = missing(1, count_pool_cards_with_role(cards, "card advantage", facts));
  build.missing_fixing =
      option.colors.size() >= 3 ? missing(2, count_pool_cards_with_role(cards, "ramp / fixing", facts)) : 0;
  build.missing_finishers = missing(2, finishers);
  build.missing_synergy_support = missing(2, synergy_support);
  build.duplicate_explanations = duplicate_copy_explanations(pool, option.colors, cards, facts);
  build.colors = option.colors;
  build.archetype = option.archetype;
  build.health = option.health;
  build.warnings = std::move(warnings);
  build.spell_count = spell_count;
  build.current_playables = std::move(cards);
  return build;
}

std::vector<PotentialBuild> potential_builds_from_options(std::span<const BuildOption> options,
                                                         const cards::ReviewFactMap& facts, const PoolCards& pool) {
  std::vector<PotentialBuild> builds;
  for (const BuildOption& option : options.first(std::min<std::size_t>(2, options.size()))) {
    builds.push_back(potential_build_from_option(option, facts, pool));
  }
  return builds;
}

}  // namespace quor::draft::advisor
