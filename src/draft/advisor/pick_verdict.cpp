#include "draft/advisor/pick_verdict.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "cards/card_cache.h"
#include "cards/card_identity_backfill.h"
#include "cards/card_text.h"
#include "draft/advisor/advisor_text_internal.h"
#include "draft/advisor/lane_advice.h"
#include "draft/advisor/pack_orderings.h"
#include "draft/advisor/pack_ranking.h"
#include "util/ascii_text.h"

namespace quor::draft::advisor {
namespace {

constexpr double kClearPickGap = 3.0;
constexpr double kClosePickGap = 1.25;
constexpr double kTiebreakerPerMatch = 0.3;
constexpr double kTiebreakerCap = 1.0;
constexpr std::string_view kSynergySuffix = " synergy";

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

const cards::CardReviewFact* find_fact(const cards::ReviewFactMap& facts, std::string_view name) {
  if (facts.empty()) return nullptr;
  auto found = facts.find(cards::card_name_key(name));
  return found == facts.end() ? nullptr : &found->second;
}

// The type line of a drafted card: the cached one, else its rating's types.
std::string drafted_type_line(SQLite::Database& cards_db, cards::CardRowMemo* rows, uint32_t arena_id,
                              const RatingMap& ratings) {
  if (auto cached = cards::read_card_row(cards_db, rows, arena_id)) return cached->type_line;
  if (auto rating = ratings.find(arena_id); rating != ratings.end()) return util::join_words(rating->second.types);
  return {};
}

// The synergy tags among a drafted card's role tags. A drafted card may count a combat
// trick (which can push a synergy tag out of the first two) when it is an instant or a
// sorcery; its type line is read only when that makes a difference.
std::vector<std::string> drafted_synergy_tags(SQLite::Database& cards_db, cards::CardRowMemo* rows, uint32_t arena_id,
                                              const RatingMap& ratings,
                                              const cards::ReviewFactMap& facts) {
  const cards::CardDisplay display = cards::card_display_info(cards_db, arena_id, ratings, rows);
  const cards::CardReviewFact* fact = find_fact(facts, display.name);
  if (fact == nullptr) return {};
  std::vector<std::string> tags = cards::card_role_tags(*fact, false);
  std::vector<std::string> with_trick = cards::card_role_tags(*fact, true);
  if (with_trick != tags) {
    const std::string type_line = util::to_lower_ascii(drafted_type_line(cards_db, rows, arena_id, ratings));
    if (type_line.find("instant") != std::string::npos || type_line.find("sorcery") != std::string::npos) {
      tags = std::move(with_trick);
    }
  }
  std::erase_if(tags, [](const std::string& tag) { return !tag.ends_with(kSynergySuffix); });
  return tags;
}

// The drafted cards' synergy tags with their counts, in the order the pool first shows
// each tag, then most counted first (equal counts keep that order). Each distinct card
// is looked up once.
std::vector<SynergyTagCount> pool_synergy_counts(SQLite::Database& cards_db, cards::CardRowMemo* rows,
                                              const std::vector<uint32_t>& pool, const RatingMap& ratings,
                                              const cards::ReviewFactMap& facts) {
  std::vector<SynergyTagCount> counts;
  if (facts.empty()) return counts;
  std::unordered_map<uint32_t, std::vector<std::string>> tags_by_id;
  for (uint32_t id : pool) {
    auto known = tags_by_id.find(id);
    if (known == tags_by_id.end()) known = tags_by_id.emplace(id, drafted_synergy_tags(cards_db, rows, id, ratings, facts)).first;
    for (const std::string& tag : known->second) {
      auto entry = std::find_if(counts.begin(), counts.end(), [&](const SynergyTagCount& c) { return c.tag == tag; });
      if (entry == counts.end()) {
        counts.push_back({tag, 1});
      } else {
        ++entry->count;
      }
    }
  }
  sort_synergy_tags(counts);
  return counts;
}

// Whether a card stands where it does on observed win rates rather than on a Quor Power
// value (reviewed, scored from facts, or a prior): its evidence is on the win-rate scale
// and rests on observed games.
bool ranked_on_win_rates(const PackCard& card) {
  if (card.evidence_source.empty()) return card.gih_wr && *card.gih_wr > 0;
  return card.evidence_observed && card.evidence_scale == power::RatingScale::win_rate_points;
}

// What ranked the top two cards, as the verdict names it.
std::string ranking_basis(const PackCard& first, const PackCard& second) {
  const bool first_on_win_rates = ranked_on_win_rates(first);
  const bool second_on_win_rates = ranked_on_win_rates(second);
  if (first_on_win_rates && second_on_win_rates) return "observed win rates";
  if (first_on_win_rates || second_on_win_rates) return "mixed evidence (observed win rates and Quor Power)";
  return "Quor Power intrinsic";
}

// The figure a comparison sentence names, for the top two cards as the overlay shows
// them: the observed win rate in percent to one decimal, or the whole Quor Power. A
// sentence says one card's figure is higher, or that the figures are close, only when
// the shown figures say so.
struct NamedFigure {
  std::string noun;                   // "observed win rate" or "Quor Power"
  std::optional<double> first;        // as shown, when the card has one
  std::optional<double> second;
  bool percent = false;

  std::string text(double value) const {
    return percent ? detail::one_decimal(value) + "%" : std::to_string(static_cast<long long>(value));
  }
  bool known() const { return first.has_value() && second.has_value(); }
};

std::optional<double> shown_win_rate(const PackCard& card) {
  if (!card.gih_wr || !std::isfinite(*card.gih_wr) || !(*card.gih_wr > 0)) return std::nullopt;
  return detail::round_tenths_half_up(*card.gih_wr * 100.0);
}

NamedFigure named_figure(const PackCard& first, const PackCard& second, bool on_win_rates) {
  if (on_win_rates) return {"observed win rate", shown_win_rate(first), shown_win_rate(second), true};
  return {"Quor Power", static_cast<double>(first.power), static_cast<double>(second.power), false};
}

// Whether the card has a colour outside the lane: only such a card leaves the plan (a
// colourless card or land fits any lane).
bool has_color_outside(ColorFit fit) { return fit == ColorFit::partial || fit == ColorFit::off_color; }

// "Keeps the WB plan while Broodspinner is only a partial fit for WB.": the second card
// described in the words of its own row.
std::string plan_sentence(const PackCard& second, std::string_view lane) {
  const std::string fit = color_fit_text(second.fit, lane);
  return "Keeps the " + std::string(lane) + " plan while " + second.name + " is " +
         (second.fit == ColorFit::partial ? "only a " + fit : fit) + ".";
}

// ", though B's observed win rate is higher (52.7% vs 52.6%)" when the card named
// `higher` shows the higher figure.
std::string though_higher(const NamedFigure& figure, const std::string& name, double higher, double lower) {
  return ", though " + name + "'s " + figure.noun + " is higher (" + figure.text(higher) + " vs " +
         figure.text(lower) + ")";
}

// The sentence for two cards whose scores are within the close gap.
std::string close_sentence(const PackCard& first, const PackCard& second, const NamedFigure& figure,
                           bool on_win_rates) {
  const std::string pair = first.name + " and " + second.name + " are close";
  if (figure.known() && std::abs(*figure.first - *figure.second) <= kClosePickGap) {
    return pair + "; this is a flexible decision based on " +
           (on_win_rates ? "observed win rates" : "intrinsic Power") + " and your next picks.";
  }
  const std::string on_sum = " on " + figure.noun + " plus pool fit";
  if (!figure.known()) return pair + on_sum + "; this is a flexible decision based on your next picks.";
  if (*figure.first > *figure.second) {
    return pair + on_sum + though_higher(figure, first.name, *figure.first, *figure.second) + ".";
  }
  return pair + on_sum + though_higher(figure, second.name, *figure.second, *figure.first) + ".";
}

// The sentence for a top card that ranks clearly ahead of the second.
std::string ahead_sentence(const PackCard& first, const PackCard& second, const NamedFigure& figure) {
  if (figure.known() && *figure.first > *figure.second) {
    return first.name + " has the stronger " + figure.noun + " plus current fit than " + second.name + ".";
  }
  std::string sentence = first.name + " ranks ahead of " + second.name + " on " + figure.noun + " plus current fit";
  if (figure.known() && *figure.second > *figure.first) {
    sentence += though_higher(figure, second.name, *figure.second, *figure.first);
  }
  return sentence + ".";
}

}  // namespace

PickVerdict pick_verdict_text(const std::vector<PackCard>& cards, std::string_view lane) {
  if (cards.empty()) return {"No recommendation", "No ranked cards in this pack."};
  if (cards.size() == 1) return {"Only option", "This is the only ranked card in the pack."};
  const PackCard& first = cards[0];
  const PackCard& second = cards[1];
  const std::string basis = ranking_basis(first, second);
  // Two cards whose rank scores read the same on the overlay are level, not one ahead.
  const std::string standing = detail::one_decimal(first.score) == detail::one_decimal(second.score)
                                   ? first.name + " and " + second.name + " are level on " + basis
                                   : first.name + " leads " + second.name + " on " + basis;
  if (!first.evidence_observed || !second.evidence_observed) {
    return {"Provisional only", standing + " and pool fit, but at least one card has provisional evidence."};
  }
  if (first.evidence_proxy || second.evidence_proxy) {
    return {"Proxy recommendation",
            standing + " and pool fit. At least one observation comes from another draft environment."};
  }
  const bool on_win_rates = ranked_on_win_rates(first) && ranked_on_win_rates(second);
  const double gap = first.score - second.score;
  // A gap that is not a number is neither clear nor close.
  std::string label = gap >= kClearPickGap   ? "Clear pick"
                      : gap <= kClosePickGap ? "Close pick"
                                             : "Preferred pick";
  const NamedFigure figure = named_figure(first, second, on_win_rates);
  std::string explanation;
  if (first.fit == ColorFit::on_color && has_color_outside(second.fit)) {
    explanation = plan_sentence(second, lane);
  } else if (gap <= kClosePickGap) {
    explanation = close_sentence(first, second, figure, on_win_rates);
  } else {
    explanation = ahead_sentence(first, second, figure);
  }
  return {std::move(label), std::move(explanation)};
}

void annotate_card_roles(std::vector<PackCard>& cards, const cards::ReviewFactMap& facts) {
  for (PackCard& card : cards) {
    const cards::CardReviewFact* fact = find_fact(facts, card.name);
    if (fact == nullptr) continue;
    const std::vector<std::string> tags = cards::card_role_tags(*fact, card.role == "spell");
    if (tags.empty()) continue;
    for (const std::string& tag : tags) {
      if (std::find(card.mechanics.begin(), card.mechanics.end(), tag) == card.mechanics.end()) {
        card.mechanics.push_back(tag);
      }
    }
    const std::string line = joined(tags, " \u00b7 ");
    card.reasons.push_back("card function: " + line);
    card.review += " Function: " + line + ".";
  }
}

std::string apply_synergy_tiebreakers(SQLite::Database& cards_db, std::vector<PackCard>& cards,
                                      const std::vector<uint32_t>& pool, const RatingMap& ratings,
                                      const cards::ReviewFactMap& facts, cards::CardRowMemo* rows) {
  const std::vector<SynergyTagCount> counts = pool_synergy_counts(cards_db, rows, pool, ratings, facts);
  if (counts.empty()) return {};
  bool any_bonus = false;
  for (PackCard& card : cards) {
    // The tags are read before the loop adds nothing to them, so a copy is not needed.
    for (const std::string& mechanic : card.mechanics) {
      if (!mechanic.ends_with(kSynergySuffix)) continue;
      auto counted = std::find_if(counts.begin(), counts.end(),
                                  [&](const SynergyTagCount& c) { return c.tag == mechanic; });
      if (counted == counts.end()) continue;
      const std::string n = std::to_string(counted->count);
      card.score += std::min(kTiebreakerPerMatch * counted->count, kTiebreakerCap);
      card.reasons.push_back("small " + mechanic + " tiebreaker \u2014 " + n + " matching cards already drafted");
      card.review += " Small " + mechanic + " tiebreaker from " + n + " drafted matches.";
      any_bonus = true;
    }
  }
  if (any_bonus && cards.size() >= 2) sort_pack_cards_by_score(cards);
  return counts.front().tag + ": " + std::to_string(counts.front().count) +
         " drafted cards; close matching picks get a small boost.";
}

}  // namespace quor::draft::advisor
