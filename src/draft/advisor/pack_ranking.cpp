#include "draft/advisor/pack_ranking.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "draft/advisor/basic_lands.h"
#include "draft/advisor/lane_advice.h"
#include "draft/ratings/grade_scales.h"

namespace quor::draft::advisor {
namespace {

constexpr std::size_t kMinSeenForSignals = 20;

}  // namespace

std::map<char, double> color_signal_table(const std::vector<std::string>& seen_colors) {
  std::map<char, double> signals;
  const std::size_t seen = seen_colors.size();
  if (seen < kMinSeenForSignals) return signals;
  constexpr std::array<char, 5> kOrder = {'W', 'U', 'B', 'R', 'G'};
  std::array<double, 5> shares{};
  for (const std::string& color : seen_colors) {
    std::vector<char> letters = color_letters(color);
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    for (char letter : letters) {
      shares[static_cast<std::size_t>(std::find(kOrder.begin(), kOrder.end(), letter) - kOrder.begin())] +=
          1.0 / static_cast<double>(letters.size());
    }
  }
  for (std::size_t slot = 0; slot < kOrder.size(); ++slot) {
    const double deviation = (shares[slot] / static_cast<double>(std::max<std::size_t>(seen, 1)) - 0.2) * 100.0;
    if (deviation > 3) {
      signals[kOrder[slot]] = std::min(0.12 * deviation, 1.5);
    } else if (deviation < -6) {
      signals[kOrder[slot]] = std::max(0.1 * deviation, -1.2);
    }
  }
  return signals;
}

double gih_prior(const RatingMap& ratings) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const auto& [id, rating] : ratings) {
    if (rating.ever_drawn_win_rate && *rating.ever_drawn_win_rate > 0) {
      sum += *rating.ever_drawn_win_rate;
      ++count;
    }
  }
  return count == 0 ? 0.5 : sum / static_cast<double>(count);
}

std::vector<double> shrunk_gih_population(const RatingMap& ratings, double prior) {
  std::vector<double> scores;
  for (const auto& [id, rating] : ratings) {
    if (rating.ever_drawn_win_rate && *rating.ever_drawn_win_rate > 0) {
      scores.push_back(shrunk_gih_score(prior, *rating.ever_drawn_win_rate, rating.ever_drawn_game_count.value_or(0)));
    }
  }
  std::sort(scores.begin(), scores.end());
  return scores;
}

PackFigures pack_figures(const std::vector<uint32_t>& pool, const RatingMap& ratings, const RankContext& context) {
  PackFigures figures;
  figures.lane = lane_advice(pool, ratings);
  figures.lane_letters.assign(figures.lane.lane.begin(), figures.lane.lane.end());
  figures.color_signals = color_signal_table(context.seen_colors);
  figures.gih_prior = gih_prior(ratings);
  figures.shrunk_gih_scores = shrunk_gih_population(ratings, figures.gih_prior);
  return figures;
}

void sort_pack_cards_by_score(std::vector<PackCard>& cards) {
  // A NaN score has no place among numbers; it goes after all of them.
  const auto before = [](const PackCard& a, const PackCard& b) {
    const bool a_nan = std::isnan(a.score);
    const bool b_nan = std::isnan(b.score);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a.score > b.score;
  };
  // Cards already in order stay as they are (a stable sort would not move them); others
  // are sorted as positions and then moved once each, not through the sort's buffer.
  if (std::is_sorted(cards.begin(), cards.end(), before)) return;
  std::vector<std::size_t> order(cards.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return before(cards[a], cards[b]); });
  std::vector<PackCard> sorted;
  sorted.reserve(cards.size());
  for (std::size_t position : order) sorted.push_back(std::move(cards[position]));
  cards = std::move(sorted);
}

std::vector<PackCard> rank_pack_cards(const std::vector<uint32_t>& pack, const std::vector<uint32_t>& pool,
                                      const RatingMap& ratings, const ratings::SupplementalRatings& supplemental,
                                      const RankContext& context) {
  const PackFigures figures = pack_figures(pool, ratings, context);
  std::vector<PackCard> cards = score_pack_candidates(pack, pool, ratings, supplemental, figures, context);

  // The game draws a pack by rarity (mythic first), then by Arena id.
  std::vector<std::size_t> positions(cards.size());
  std::iota(positions.begin(), positions.end(), 0);
  std::vector<uint8_t> rarity_ranks(cards.size());
  for (std::size_t i = 0; i < cards.size(); ++i) rarity_ranks[i] = ratings::parse_rarity(cards[i].rarity);
  std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
    if (rarity_ranks[a] != rarity_ranks[b]) return rarity_ranks[a] < rarity_ranks[b];
    if (cards[a].arena_id != cards[b].arena_id) return cards[a].arena_id < cards[b].arena_id;
    return cards[a].pack_index < cards[b].pack_index;
  });
  for (std::size_t place = 0; place < positions.size(); ++place) cards[positions[place]].display_index = place;

  sort_pack_cards_by_score(cards);
  rank_basic_lands_last(cards, ratings);
  return cards;
}

}  // namespace quor::draft::advisor
