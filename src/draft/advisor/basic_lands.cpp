#include "draft/advisor/basic_lands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "draft/advisor/pack_ranking.h"
#include "draft/ratings/rating_sources.h"
#include "util/ascii_text.h"

namespace quor::draft::advisor {
namespace {

constexpr std::string_view kBasicLandReason =
    "basic land \u2014 free in every deck, so it ranks below every other card of the pack";

bool is_basic(const PackCard& card, const RatingMap& ratings) {
  const auto rating = ratings.find(card.arena_id);
  return rating != ratings.end() && is_basic_land_card(rating->second);
}

// Whether "basic" is in `text`, in any case: a type text without it names no basic land,
// and hardly any holds it, so the words of most are never read (this runs for every card
// the draft has shown, on every pick).
bool mentions_basic(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((text[at] == 'b' || text[at] == 'B') && util::equals_ignoring_ascii_case(text.substr(at, 5), "basic")) return true;
  }
  return false;
}

// Whether `name` can be a basic land's: each of those ends in one of "s", "d", "p", "n" and
// "t" (a white space or a byte beyond ASCII at the end is left to the full check).
bool may_name_basic_land(std::string_view name) {
  if (name.empty()) return false;
  const char last = name.back();
  if (last <= ' ' || last >= '\x7f') return true;
  return std::string_view("sdpnt").find(last) != std::string_view::npos;
}

}  // namespace

bool is_basic_land_card(const Rating& rating) {
  if (may_name_basic_land(rating.name) && ratings::is_basic_land(rating.name, {})) return true;
  return std::any_of(rating.types.begin(), rating.types.end(), [](const std::string& type) {
    return mentions_basic(type) && ratings::is_basic_land({}, type);
  });
}

void rank_basic_lands_last(std::vector<PackCard>& cards, const RatingMap& ratings) {
  std::vector<bool> basic(cards.size());
  bool any_basic = false;
  double weakest_other = std::numeric_limits<double>::infinity();
  double weakest_basic = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    basic[i] = is_basic(cards[i], ratings);
    any_basic = any_basic || basic[i];
    if (std::isnan(cards[i].score)) continue;
    double& weakest = basic[i] ? weakest_basic : weakest_other;
    weakest = std::min(weakest, cards[i].score);
  }
  if (!any_basic) return;
  // A pack of basic lands alone: each at the bottom of the weakest of them, in their order.
  const double reference = std::isfinite(weakest_other) ? weakest_other : weakest_basic;
  if (!std::isfinite(reference)) return;
  const double bottom = reference - kBasicLandMargin;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (!basic[i]) continue;
    PackCard& card = cards[i];
    card.base_score = bottom;
    card.score = bottom;
    card.fit_delta = 0.0;
    card.grade = "F";
    card.power = 1;
    card.intrinsic_power = 1.0;
    card.evidence_source = "Basic land";
    card.evidence_observed = true;
    card.evidence_proxy = false;
    card.confidence = "basic land";
    card.reasons = {std::string(kBasicLandReason)};
    card.review = "F basic land: free in every deck, so it ranks below every other card of the pack.";
  }
  sort_pack_cards_by_score(cards);
}

}  // namespace quor::draft::advisor
