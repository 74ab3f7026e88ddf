#include "draft/advisor/pick_scorer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "cards/card_cache.h"
#include "cards/card_text.h"
#include "draft/advisor/advisor_text_internal.h"
#include "draft/advisor/lci_notes.h"
#include "draft/power/power_ratings.h"
#include "draft/ratings/grade_scales.h"
#include "util/unicode.h"

namespace quor::draft::advisor {
namespace {

using detail::fill;
using detail::one_decimal;
using detail::signed_one_decimal;

constexpr double kPriorGames = 300.0;

std::string sample_label(double games) {
  if (games > 999) return "high confidence";
  if (games > 299) return "solid sample";
  if (games >= 100) return "limited sample";
  return "early data";
}

std::string tier_label(double win_rate) {
  if (win_rate >= 0.60) return "bomb-tier";
  if (win_rate >= 0.57) return "strong";
  if (win_rate >= 0.545) return "solid";
  if (win_rate >= 0.52) return "playable";
  return "weak";
}

std::string percentile_grade(double p) {
  if (p >= 0.97) return "A+";
  if (p >= 0.90) return "A";
  if (p >= 0.78) return "B+";
  if (p >= 0.58) return "B";
  if (p >= 0.38) return "C+";
  if (p >= 0.18) return "C";
  if (p >= 0.06) return "D";
  return "F";
}

std::string consensus_grade(double c) {
  if (c >= 4.85) return "A+";
  if (c >= 4.55) return "A";
  if (c >= 4.25) return "A-";
  if (c >= 3.95) return "B+";
  if (c >= 3.65) return "B";
  if (c >= 3.35) return "B-";
  if (c >= 3.1) return "C+";
  if (c >= 2.85) return "C";
  if (c >= 2.55) return "C-";
  if (c >= 2.25) return "D+";
  if (c >= 1.95) return "D";
  if (c >= 1.4) return "D-";
  return "F";
}

struct Provisional {
  std::string grade;
  double base;
};

Provisional provisional_by_rarity(std::string_view rarity) {
  if (rarity == "mythic") return {"B+?", 54.0};
  if (rarity == "rare") return {"B?", 53.0};
  if (rarity == "uncommon") return {"C+?", 52.0};
  return {"C?", 50.0};
}

// A power on the 1-55 scale as a whole number. NaN gives 1; the value is clamped before
// the conversion so no input can overflow it.
uint8_t power_number(double value) {
  if (std::isnan(value)) return 1;
  return static_cast<uint8_t>(std::round(std::clamp(value, 1.0, 55.0)));
}

bool in_letters(char letter, const std::vector<char>& letters) {
  return std::find(letters.begin(), letters.end(), letter) != letters.end();
}

// Half away from zero, as the curve rules round mana values.
double round_half_away(double value) { return std::round(value); }

// The supplemental consensus of one card.
struct Consensus {
  std::optional<double> value;  // mean of the source means
  std::size_t source_count = 0;
  std::vector<SourceScore> source_scores;  // ordered by label
  std::vector<std::string> notes;
};

Consensus supplemental_consensus(const ratings::SupplementalRatings& supplemental, const std::string& name) {
  Consensus consensus;
  auto found = supplemental.find(cards::card_name_key(name));
  if (found == supplemental.end()) return consensus;
  std::map<std::string, std::pair<double, std::size_t>> by_source;  // label to (sum, count), byte order
  for (const ratings::SupplementalRatingEntry& entry : found->second) {
    if (std::optional<double> value = ratings::supplemental_rating_points(entry)) {
      auto& [sum, count] = by_source[entry.source];
      sum += *value;
      ++count;
    }
    if (entry.note) {
      std::string_view note = util::trim_white_space(*entry.note);
      if (!note.empty()) consensus.notes.push_back(fill("{}: {}", entry.source, note));
    }
  }
  if (by_source.empty()) return consensus;
  double total = 0.0;
  for (const auto& [label, sum_count] : by_source) {
    const double mean = sum_count.first / static_cast<double>(sum_count.second);
    consensus.source_scores.push_back({label, mean});
    total += mean;
  }
  consensus.source_count = by_source.size();
  consensus.value = total / static_cast<double>(by_source.size());
  return consensus;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// What every card's pool terms read of the pool, counted once per call.
struct PoolShape {
  std::size_t size = 0;
  std::size_t creatures = 0;        // pool cards whose attributes mark a creature
  std::size_t early_spells = 0;     // non-creatures of mana value above 0 that round to 3 or less
  std::size_t top_end_spells = 0;   // non-creatures of mana value 5 or more
};

PoolShape pool_shape(const std::vector<uint32_t>& pool, const CardAttrsMap& attrs) {
  PoolShape shape;
  shape.size = pool.size();
  for (uint32_t id : pool) {
    auto found = attrs.find(id);
    if (found == attrs.end()) continue;
    const CardAttrs& card = found->second;
    if (card.creature) {
      ++shape.creatures;
      continue;
    }
    if (!(card.mana_value > 0)) continue;
    if (card.mana_value >= 5) {
      ++shape.top_end_spells;
    } else if (round_half_away(card.mana_value) <= 3) {
      ++shape.early_spells;
    }
  }
  return shape;
}

PackCard score_one(uint32_t id, std::size_t position, const std::vector<uint32_t>& pool, const PoolShape& shape,
                   const LciPoolFacts& lci_drafted, const RatingMap& ratings,
                   const ratings::SupplementalRatings& supplemental, const PackFigures& figures,
                   const RankContext& context) {
  const double color_weight = context.weights[1];
  const double creature_weight = context.weights[2];
  const double curve_weight = context.weights[3];
  const double signal_weight = context.weights[4];
  const std::string& lane = figures.lane.lane;

  PackCard card;
  card.arena_id = id;
  card.pack_index = position;
  card.display_index = position;

  // 1. Rating.
  auto rating_it = ratings.find(id);
  const Rating* rating = rating_it == ratings.end() ? nullptr : &rating_it->second;
  std::optional<double> win_rate;
  double games = 0.0;
  if (rating) {
    card.name = rating->name;
    card.color = rating->color;
    card.rarity = rating->rarity;
    if (auto image = cards::keep_scryfall_image_url(rating->url)) card.image = std::move(*image);
    card.gih_wr = rating->ever_drawn_win_rate;
    if (rating->drawn_improvement_win_rate && std::isfinite(*rating->drawn_improvement_win_rate)) {
      card.iwd = rating->drawn_improvement_win_rate;
    }
    card.alsa = rating->avg_seen;
    win_rate = rating->ever_drawn_win_rate;
    games = rating->ever_drawn_game_count.value_or(0);
    card.role = card_kind_from_types(rating->types);
  } else {
    card.name = "#" + std::to_string(id);
    card.role = "card";
  }

  // 2. Supplemental consensus.
  Consensus consensus = supplemental_consensus(supplemental, card.name);
  card.consensus_score = consensus.value;
  for (const SourceScore& source : consensus.source_scores) card.consensus_sources.push_back(source.source);
  card.source_scores = consensus.source_scores;
  card.consensus_notes = consensus.notes;
  const std::string consensus_reason =
      consensus.value ? fill("{} consensus {}/5", consensus.source_count, one_decimal(*consensus.value)) : "";

  // 3. Base score and candidate grade.
  std::vector<std::string> reasons;
  enum class Basis { gih, consensus, provisional } basis;
  double base = 0.0;
  std::string grade;
  if (win_rate && *win_rate > 0) {
    basis = Basis::gih;
    base = shrunk_gih_score(figures.gih_prior, *win_rate, games);
    reasons.push_back(fill("{} GIH WR {}% ({})", sample_label(games), one_decimal(*win_rate * 100), tier_label(*win_rate)));
    if (consensus.value) reasons.push_back(consensus_reason);
    const auto& population = figures.shrunk_gih_scores;
    const auto at_or_below = std::upper_bound(population.begin(), population.end(), base) - population.begin();
    const double percentile =
        population.empty() ? 1.0 : static_cast<double>(at_or_below) / static_cast<double>(population.size());
    grade = percentile_grade(percentile);
  } else if (consensus.value) {
    basis = Basis::consensus;
    base = ratings::grade_points_to_win_rate(*consensus.value);
    reasons.push_back(consensus_reason);
    grade = consensus_grade(*consensus.value);
  } else {
    basis = Basis::provisional;
    Provisional provisional = provisional_by_rarity(card.rarity);
    base = provisional.base;
    grade = provisional.grade;
  }

  // 4. Power rating entry.
  auto entry_it = context.power_ratings.find(id);
  const PowerRatingEntry* entry = entry_it == context.power_ratings.end() ? nullptr : &entry_it->second;
  if (entry) {
    base = entry->base_score;
    grade = entry->grade;
    // The power every view shows for this entry (a points entry shows its mapped points).
    const double shown = power::shown_power(*entry);
    card.power = power_number(shown);
    card.intrinsic_power = shown;
    card.evidence_source = entry->source;
    card.evidence_scale = entry->scale;
    card.evidence_observed = entry->observed;
    card.evidence_proxy = entry->proxy;
  } else {
    card.power = power_number((base - 45.0) / 15.0 * 54.0 + 1.0);
  }

  // 5. Colour fit.
  double total = base;
  const std::vector<char> letters = color_letters(card.color);
  if (shape.size < 5 || (letters.empty() && !rating)) {
    card.fit = ColorFit::flexible;
  } else if (letters.empty()) {
    // Once the pool has a lane a rated colourless card is no early-pick question: it
    // fits any lane. (An unrated card's colours are unknown.)
    card.fit = ColorFit::colorless;
  } else {
    const auto matched = static_cast<std::size_t>(
        std::count_if(letters.begin(), letters.end(), [&](char c) { return in_letters(c, figures.lane_letters); }));
    if (matched == letters.size()) {
      const double fit = std::min(std::max(static_cast<double>(shape.size) * 0.125, 0.5), 1.0) *
                         (shape.size >= 10 ? 3.2 : 2.8);
      const double term = color_weight * fit;
      if (std::abs(term) >= 0.1) {
        total += term;
        reasons.push_back(fill("fits your {} pool", lane));
      }
      card.fit = ColorFit::on_color;
    } else if (matched > 0) {
      total += color_weight * -1.2;
      if (color_weight > 0.05) reasons.push_back(fill("needs an additional color beyond {}", lane));
      card.fit = ColorFit::partial;
    } else {
      total += color_weight * -3.5;
      if (color_weight > 0.05) reasons.push_back(fill("off-color against your {} lean", lane));
      card.fit = ColorFit::off_color;
    }
  }
  card.color_fit = color_fit_text(card.fit, lane);

  // 6. Creature need.
  const bool all_on_lane =
      std::all_of(letters.begin(), letters.end(), [&](char c) { return in_letters(c, figures.lane_letters); });
  if (card.role == "creature" && all_on_lane && shape.size >= 15 && shape.creatures < 14) {
    total += creature_weight * (shape.creatures < 12 ? 1.2 : 0.8);
    reasons.push_back(fill("on-color body \u2014 pool needs creatures ({} so far)", shape.creatures));
  }

  // 7. Curve.
  auto attrs_it = context.card_attrs.find(id);
  // A land is not a spell: its mana value of 0 says nothing of the curve.
  const bool land = card.role == "land" || (attrs_it != context.card_attrs.end() && attrs_it->second.land);
  if (attrs_it != context.card_attrs.end() && !attrs_it->second.creature && !land && shape.size >= 10) {
    const double mana_value = attrs_it->second.mana_value;
    const bool cheap = mana_value < 5 && round_half_away(mana_value) < 4;
    if (cheap && shape.early_spells < 5) {
      total += curve_weight * 0.9;
      reasons.push_back("cheap spell \u2014 smooths a light early curve");
    } else if (shape.top_end_spells >= 5) {
      total += curve_weight * -0.8;
      reasons.push_back("pool is already top-heavy at 5+ mana");
    }
  }

  // 8. Colour signal, read for the card's first colour; the reason names that colour
  // (a multicolour card is not said to have its other colours open).
  if (!letters.empty()) {
    auto signal = figures.color_signals.find(letters.front());
    if (signal != figures.color_signals.end() && std::abs(signal->second) >= 0.3) {
      const std::string tested(1, letters.front());
      total += signal_weight * signal->second;
      reasons.push_back(signal->second > 0 ? fill("{} looks open \u2014 unusually available lately", tested)
                                           : fill("{} looks contested \u2014 drying up around the table", tested));
    }
  }

  // 9. Set notes.
  double notes_adjustment = 0.0;
  if (rating) {
    LciNotes notes = lci_pool_notes(lci_metadata(), lci_drafted, *rating, pool.size(), context, lane);
    notes_adjustment = notes.adjustment;
    reasons.insert(reasons.end(), notes.notes.begin(), notes.notes.end());
    card.mechanics = std::move(notes.notes);
  }

  // 10. Rating reasons.
  if (rating) {
    if (rating->avg_seen) {
      const double alsa = *rating->avg_seen;
      if (alsa >= 6.0) reasons.push_back(fill("ALSA {} \u2014 often wheels", one_decimal(alsa)));
      if (alsa <= 2.5) reasons.push_back(fill("ALSA {} \u2014 premium, taken early", one_decimal(alsa)));
    }
    if (rating->avg_pick) reasons.push_back(fill("usually taken around pick {}", one_decimal(*rating->avg_pick)));
    if (card.iwd) reasons.push_back(fill("IWD {}pp", signed_one_decimal(*card.iwd * 100)));
  }

  // 11. Review.
  const auto gih_sentence = [&] {
    return fill("{} {}: {}% GIH win rate across {} games; {}.", grade, card.role,
                one_decimal(win_rate.value_or(0.0) * 100), static_cast<uint64_t>(games), card.color_fit);
  };
  const auto consensus_sentence = [&] {
    return fill("{} {} rating from independent consensus; {}.", grade, card.role, card.color_fit);
  };
  const auto provisional_sentence = [&] {
    return fill("{} provisional {} rating; {}.", grade, card.role, card.color_fit);
  };
  std::string review;
  if (!entry) {
    review = basis == Basis::gih ? gih_sentence() : basis == Basis::consensus ? consensus_sentence()
                                                                              : provisional_sentence();
  } else if (!entry->observed) {
    review = consensus.value ? consensus_sentence() : provisional_sentence();
  } else {
    review = win_rate ? gih_sentence() : provisional_sentence();
  }
  std::string source_sentence;
  if (entry) {
    source_sentence = entry->proxy ? fill("Source: {} \u2014 cross-format/set proxy; source-relative strength, not a "
                                          "win-rate prediction for this draft.",
                                          entry->source)
                                   : fill("Source: {}.", entry->source);
    review += " " + source_sentence;
  }
  if (card.iwd) {
    review += fill(" Observed IWD is {} percentage points when drawn (context, not causation).",
                   signed_one_decimal(*card.iwd * 100));
  }
  if (consensus.value) {
    review += fill(" Independent consensus: {}/5 from {}.", one_decimal(*consensus.value),
                   join(card.consensus_sources, ", "));
  }
  if (!card.consensus_notes.empty()) review += fill(" Curator note: {}.", join(card.consensus_notes, "; "));
  card.review = std::move(review);

  // 12. Confidence.
  if (!entry || (entry->observed && !entry->proxy)) {
    card.confidence = (win_rate && *win_rate > 0) ? sample_label(games)
                      : consensus.value           ? "independent consensus"
                                                  : "unrated (rarity fallback)";
  } else if (entry->observed) {
    card.confidence = "cross-format/set proxy";
  } else {
    card.confidence = consensus.value ? "expert fallback" : "unrated (rarity fallback)";
  }

  // 13. The source sentence leads the reasons.
  if (entry) reasons.insert(reasons.begin(), source_sentence);
  card.reasons = std::move(reasons);

  // 14. Result.
  card.grade = std::move(grade);
  card.base_score = base;
  card.score = total + notes_adjustment;
  card.fit_delta = card.score - card.base_score;
  return card;
}

}  // namespace

double shrunk_gih_score(double prior, double win_rate, double games) {
  return (prior * kPriorGames + win_rate * games) / (games + kPriorGames) * 100.0;
}

std::vector<PackCard> score_pack_candidates(const std::vector<uint32_t>& pack, const std::vector<uint32_t>& pool,
                                            const RatingMap& ratings,
                                            const ratings::SupplementalRatings& supplemental,
                                            const PackFigures& figures, const RankContext& context) {
  const PoolShape shape = pool_shape(pool, context.card_attrs);
  const LciPoolFacts lci_drafted = lci_pool_facts(lci_metadata(), pool, ratings, figures.lane.lane);
  std::vector<PackCard> cards;
  cards.reserve(pack.size());
  for (std::size_t position = 0; position < pack.size(); ++position) {
    cards.push_back(
        score_one(pack[position], position, pool, shape, lci_drafted, ratings, supplemental, figures, context));
  }
  return cards;
}

}  // namespace quor::draft::advisor
