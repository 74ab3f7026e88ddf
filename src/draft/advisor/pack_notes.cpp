#include "draft/advisor/pack_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "cards/card_cache.h"
#include "cards/card_text.h"
#include "draft/advisor/basic_lands.h"
#include "draft/advisor/build_support.h"
#include "draft/advisor/lane_advice.h"
#include "draft/advisor/pack_orderings.h"
#include "util/ascii_text.h"

namespace quor::draft::advisor {
namespace {

constexpr double kLaneFitCap = 1.0;
constexpr double kSignalThreshold = 0.545;
constexpr double kSignalBaseline = 0.54;
constexpr uint32_t kFirstSignalPick = 3;  // counted from 0: the fourth pick of a round
constexpr std::array<double, 2> kBuildWeights = {1.0, 0.5};

const cards::CardReviewFact* find_fact(const cards::ReviewFactMap& facts, std::string_view name) {
  if (facts.empty()) return nullptr;
  auto found = facts.find(cards::card_name_key(name));
  return found == facts.end() ? nullptr : &found->second;
}

double fact_mana_value(const cards::CardReviewFact& fact) {
  return fact.mana_value > 0.0f ? fact.mana_value : cards::mana_value_from_cost(fact.mana_cost);
}

bool has_payoff_wording(const cards::CardReviewFact& fact) { return cards::is_synergy_payoff(fact); }

bool contains(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A playable of the build whose fact reads like a payoff and shares a synergy tag with
// the pack card.
bool has_partner_in_build(const std::vector<std::string>& card_tags, const PotentialBuild& build,
                          const cards::ReviewFactMap& facts) {
  if (card_tags.empty()) return false;
  for (const BuildCard& playable : build.current_playables) {
    const cards::CardReviewFact* fact = find_fact(facts, playable.name);
    if (fact == nullptr || !has_payoff_wording(*fact)) continue;
    for (const std::string& tag : cards::card_synergy_tags(*fact)) {
      if (contains(card_tags, tag)) return true;
    }
  }
  return false;
}

bool fits_build(const PackCard& card, const PotentialBuild& build) {
  return std::all_of(card.color.begin(), card.color.end(),
                     [&](char letter) { return build.colors.find(letter) != std::string::npos; });
}

struct GapFill {
  double total = 0.0;
  std::vector<std::string> reasons;
};

// The gaps of one build that the card fills, with their bonus.
double gap_bonus(const PackCard& card, const PotentialBuild& build, const cards::ReviewFactMap& facts,
                 std::vector<std::string>& reasons) {
  const cards::CardReviewFact* fact = find_fact(facts, card.name);
  std::vector<std::string> tags;
  double mana_value = 0.0;
  if (fact != nullptr) {
    tags = cards::card_role_tags(*fact, card.role == "spell");
    mana_value = fact_mana_value(*fact);
  }
  double bonus = 0.0;
  if (mana_value >= 5.0 && build.missing_finishers > 0) {
    reasons.push_back("fills a finisher gap");
    bonus += 0.45;
  }
  if (build.missing_removal > 0 && contains(tags, "removal")) {
    reasons.push_back("fills a removal gap");
    bonus += 0.45;
  }
  if (build.missing_card_advantage > 0 && contains(tags, "card advantage")) {
    reasons.push_back("fills a card-advantage gap");
    bonus += 0.35;
  }
  if (build.missing_early_bodies > 0 && card.role == "creature" && mana_value <= 2.0) {
    reasons.push_back("fills an early-body gap");
    bonus += 0.35;
  }
  if (fact != nullptr && build.missing_synergy_support > 0 && !has_payoff_wording(*fact) &&
      has_partner_in_build(cards::card_synergy_tags(*fact), build, facts)) {
    reasons.push_back("supports a developing synergy lane");
    bonus += 0.4;
  }
  return bonus;
}

std::string two_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

namespace {

// The curve slot of one pool card (0 to 5), or none for a land.
std::optional<std::size_t> curve_slot(uint32_t id, SQLite::Database& cards_db, cards::CardRowMemo* rows,
                                      const RatingMap& ratings, const cards::ReviewFactMap& facts) {
  const std::optional<cards::CachedCard> cached = cards::read_card_row(cards_db, rows, id);
  const auto rating = ratings.find(id);
  const Rating* rated = rating == ratings.end() ? nullptr : &rating->second;

  std::string type_text;
  if (cached) {
    type_text = cached->type_line;
  } else if (rated != nullptr) {
    type_text = util::join_words(rated->types);
  }
  if (cards::front_face_has_type(type_text, "Land")) return std::nullopt;

  double mana_value = 0.0;
  if (cached && cached->cmc > 0.0f) {
    mana_value = cards::curve_mana_value(cached->name, cached->mana_cost, cached->cmc);
  } else {
    const std::string name = cached ? cached->name : rated != nullptr ? rated->name : std::string();
    if (const cards::CardReviewFact* fact = find_fact(facts, name)) mana_value = fact_mana_value(*fact);
  }
  if (mana_value >= 5.0) return 5;
  return static_cast<std::size_t>(std::clamp(std::round(mana_value), 0.0, 4.0));
}

// How the cards of a pack or a view use one source: its name and how many of the cards
// it rates with observed results by proxy, of how many with observed results.
struct SourceUse {
  std::string name;
  std::size_t observed = 0;
  std::size_t observed_by_proxy = 0;
};

// The sources of `entries` by name, in byte order of the names.
std::vector<SourceUse> source_uses(const std::vector<const power::RatingSourceEntry*>& entries) {
  std::map<std::string_view, SourceUse> by_name;
  for (const power::RatingSourceEntry* entry : entries) {
    const std::string& name = power::origin_name(*entry);
    SourceUse& use = by_name[name];
    use.name = name;
    if (!entry->observed) continue;
    ++use.observed;
    if (entry->proxy) ++use.observed_by_proxy;
  }
  std::vector<SourceUse> uses;
  uses.reserve(by_name.size());
  for (auto& [name, use] : by_name) uses.push_back(std::move(use));
  return uses;
}

// " (proxy)" when every card a source rates with observed results is rated by proxy,
// " (proxy for some cards)" when only some are.
std::string_view proxy_qualifier(const SourceUse& use) {
  if (use.observed_by_proxy == 0) return "";
  return use.observed_by_proxy == use.observed ? " (proxy)" : " (proxy for some cards)";
}

// The list kept to a few lines: the overlay shows them all, and a long list of sources
// would fill the panel.
constexpr std::size_t kMostSourceLines = 8;

std::vector<std::string> at_most_source_lines(std::vector<std::string> list) {
  if (list.size() <= kMostSourceLines) return list;
  const std::size_t more = list.size() - (kMostSourceLines - 1);
  list.resize(kMostSourceLines - 1);
  list.push_back("\u2026 and " + std::to_string(more) + " more");
  return list;
}

}  // namespace

PoolCurve pool_curve(const std::vector<uint32_t>& pool, SQLite::Database& cards_db, const RatingMap& ratings,
                     const cards::ReviewFactMap& facts, cards::CardRowMemo* rows) {
  PoolCurve curve;
  uint32_t counted = 0;
  std::unordered_map<uint32_t, std::optional<std::size_t>> slots;  // each distinct card looked up once
  for (uint32_t id : pool) {
    auto slot = slots.find(id);
    if (slot == slots.end()) slot = slots.emplace(id, curve_slot(id, cards_db, rows, ratings, facts)).first;
    if (!slot->second) continue;
    ++curve.counts[*slot->second];
    ++counted;
  }

  const uint32_t early = curve.counts[1] + curve.counts[2] + curve.counts[3];
  const uint32_t late = curve.counts[4] + curve.counts[5];
  if (counted < 6) {
    curve.note = "Curve feedback unlocks once your deck core is clearer.";
  } else if (3 * early < counted) {
    curve.note = "Light on early plays \u2014 close 2\u20133 mana cards get a small tiebreaker.";
  } else if (late >= 4 && late > early) {
    curve.note = "Top-heavy pool \u2014 avoid more expensive cards unless they are clearly stronger.";
  } else {
    curve.note = "Developing curve is balanced; keep prioritizing card quality.";
  }
  return curve;
}

std::vector<std::string> rating_source_list(const std::vector<uint32_t>& pack,
                                            const power::RatingSourceEntries& catalog_ratings,
                                            const power::RatingSourceEntries& source_entries,
                                            const std::vector<PackCard>& cards) {
  std::vector<std::string> list;
  std::unordered_set<std::string> named;
  // The pack's catalog sources, each by its name alone (however many cards it rates and
  // whatever it says of each), then the observations of sources not named yet.
  const auto add_sources = [&](std::vector<SourceUse> uses, std::string_view prefix) {
    for (const SourceUse& use : uses) {
      if (!named.insert(use.name).second) continue;
      list.push_back(std::string(prefix) + use.name + std::string(proxy_qualifier(use)));
    }
  };
  std::vector<const power::RatingSourceEntry*> pack_entries;
  for (uint32_t id : pack) {
    if (auto entry = catalog_ratings.find(id); entry != catalog_ratings.end()) pack_entries.push_back(&entry->second);
  }
  add_sources(source_uses(pack_entries), "");
  // A prior is no observation: only entries with observed results are named as such.
  std::vector<const power::RatingSourceEntry*> observed;
  observed.reserve(source_entries.size());
  for (const auto& [id, entry] : source_entries) {
    if (entry.observed) observed.push_back(&entry);
  }
  add_sources(source_uses(observed), "Observation: ");

  // "Some": when every card is at a prior, the sources above already say so.
  const auto is_provisional = [](const power::RatingSourceEntry* entry) { return !entry->observed; };
  if (std::any_of(pack_entries.begin(), pack_entries.end(), is_provisional) &&
      !std::all_of(pack_entries.begin(), pack_entries.end(), is_provisional)) {
    list.push_back("Some cards use provisional Quor Power priors");
  }
  for (const PackCard& card : cards) {
    for (const std::string& source : card.consensus_sources) {
      if (named.insert(source).second) list.push_back(source);
    }
  }
  return at_most_source_lines(std::move(list));
}

void apply_lane_gap_fills(std::vector<PackCard>& cards, const std::vector<PotentialBuild>& builds,
                          const cards::ReviewFactMap& facts) {
  std::vector<GapFill> fills(cards.size());
  for (std::size_t b = 0; b < builds.size() && b < kBuildWeights.size(); ++b) {
    for (std::size_t i = 0; i < cards.size(); ++i) {
      PackCard& card = cards[i];
      if (!fits_build(card, builds[b])) continue;
      std::vector<std::string> reasons;
      const double bonus = gap_bonus(card, builds[b], facts, reasons);
      const double add = std::min(bonus * kBuildWeights[b], kLaneFitCap - fills[i].total);
      if (add <= 0.0) continue;
      card.score += add;
      fills[i].total += add;
      fills[i].reasons.insert(fills[i].reasons.end(), reasons.begin(), reasons.end());
    }
  }
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (fills[i].total <= 0.0) continue;
    std::vector<std::string>& reasons = fills[i].reasons;
    std::sort(reasons.begin(), reasons.end());
    reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
    std::string joined;
    for (const std::string& reason : reasons) {
      if (!joined.empty()) joined += ", ";
      joined += reason;
    }
    const std::string line = "Live lane fit +" + two_decimals(fills[i].total) + ": " + joined + ".";
    cards[i].reasons.push_back(line);
    cards[i].review += " " + line;
  }
}

bool pack_carries_signal(const SeenPack& pack) { return pack.pick_number >= kFirstSignalPick; }

std::vector<std::string> signal_seen_colors(const std::vector<SeenPack>& seen_packs, const RatingMap& ratings) {
  std::vector<std::string> colors;
  for (const SeenPack& pack : seen_packs) {
    if (!pack_carries_signal(pack)) continue;
    for (uint32_t id : pack.cards) {
      auto rating = ratings.find(id);
      if (rating != ratings.end() && !is_basic_land_card(rating->second)) colors.push_back(rating->second.color);
    }
  }
  return colors;
}

std::vector<DraftSignal> pack_one_signals(const std::vector<SeenPack>& seen_packs, const RatingMap& ratings) {
  std::map<char, std::pair<double, uint32_t>> tallies;
  for (const SeenPack& pack : seen_packs) {
    if (pack.pack_number != 0 || !pack_carries_signal(pack)) continue;
    const double weight = static_cast<double>(pack.pick_number) - 2.0;
    for (uint32_t id : pack.cards) {
      auto rating = ratings.find(id);
      if (rating == ratings.end() || !rating->second.ever_drawn_win_rate || is_basic_land_card(rating->second)) continue;
      const double rate = *rating->second.ever_drawn_win_rate;
      if (!(rate >= kSignalThreshold)) continue;
      const std::vector<char> letters = color_letters(rating->second.color);
      if (letters.empty()) continue;
      const double share = (rate - kSignalBaseline) * 100.0 * weight / static_cast<double>(letters.size());
      for (char letter : letters) {
        tallies[letter].first += share;
        tallies[letter].second += 1;
      }
    }
  }
  // Strongest first; equal strengths keep letter order (B, G, R, U, W). The ordering
  // works on its own entry record, so the entries pass through it and back.
  std::vector<ColorSignalEntry> strengths;
  for (const LaneEvidenceEntry& entry : lane_evidence_entries(tallies)) {
    strengths.push_back({.strength = entry.evidence, .color = entry.color, .cards = entry.count});
  }
  sort_color_signals(strengths);
  std::vector<LaneEvidenceEntry> entries;
  for (const ColorSignalEntry& entry : strengths) {
    entries.push_back({.evidence = entry.strength, .color = entry.color, .count = entry.cards});
  }
  std::vector<DraftSignal> signals = open_lane_evidence_text(entries);
  if (signals.empty()) {
    signals.push_back({.color = "",
                       .strength = "Signals",
                       .note = "Signals use above-rate cards still available from P1P4 onward."});
  }
  return signals;
}

}  // namespace quor::draft::advisor
