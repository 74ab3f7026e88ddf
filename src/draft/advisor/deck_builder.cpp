#include "draft/advisor/deck_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "cards/card_text.h"
#include "draft/advisor/build_orderings.h"
#include "draft/advisor/build_support.h"
#include "util/ascii_text.h"

namespace quor::draft::advisor {

// What the deck builder reads of a card's review fact, looked up once per evaluation (and
// kept by DeckTraitsMemo, so it is no type of this file's own).
struct DeckCardTraits {
  const cards::CardReviewFact* fact = nullptr;
  bool removal = false;
  bool card_advantage = false;
  bool fixing = false;
  bool pressure = false;
  bool combat_trick = false;
  bool countermagic = false;
  bool payoff = false;
  std::vector<std::string> synergy_tags;
  std::string oracle_lower;  // ASCII letters lower-cased
};

namespace {

using CardTraits = DeckCardTraits;

constexpr uint32_t kDeckSpells = 23;
constexpr uint32_t kDeckLands = 17;
// The rate per extra copy from which a selected duplicate earns a warning: narrow,
// legendary and costly cards; cheap creatures, removal and plain cards lose little.
constexpr double kWeakerDuplicateRate = 1.0;
constexpr std::string_view kColorOrder = "WUBRG";

// The traits a fact gives, without the pointer to it.
CardTraits read_traits(const cards::CardReviewFact& fact) {
  CardTraits traits;
  for (const std::string& tag : cards::card_role_tags(fact, true)) {
    traits.removal |= tag == "removal";
    traits.card_advantage |= tag == "card advantage";
    traits.fixing |= tag == "ramp / fixing";
    traits.pressure |= tag == "evasion / pressure";
    traits.combat_trick |= tag == "combat trick";
    traits.countermagic |= tag == "countermagic";
  }
  traits.payoff = cards::is_synergy_payoff(fact);
  traits.synergy_tags = cards::card_synergy_tags(fact);
  traits.oracle_lower = util::to_lower_ascii(fact.oracle_text);
  return traits;
}

}  // namespace

struct DeckTraitsMemo::Kept {
  struct Entry {
    cards::CardReviewFact fact;  // what `traits` were read from
    CardTraits traits;           // without the pointer to the fact
  };
  std::unordered_map<std::string, Entry> by_name_key;
};

DeckTraitsMemo::DeckTraitsMemo() = default;
DeckTraitsMemo::~DeckTraitsMemo() = default;
void DeckTraitsMemo::clear() { kept.reset(); }

namespace {

CardTraits traits_of(const BuildCard& card, const cards::ReviewFactMap& facts, DeckTraitsMemo* memo = nullptr) {
  auto found = facts.find(cards::card_name_key(card.name));
  if (found == facts.end()) return {};
  CardTraits traits;
  if (memo == nullptr) {
    traits = read_traits(found->second);
  } else {
    if (!memo->kept) memo->kept = std::make_unique<DeckTraitsMemo::Kept>();
    auto [entry, added] = memo->kept->by_name_key.try_emplace(found->first);
    if (added || entry->second.fact != found->second) {
      entry->second = {found->second, read_traits(found->second)};
      ++memo->read;
    }
    traits = entry->second.traits;
  }
  traits.fact = &found->second;
  return traits;
}

// A mana value rounded half away from zero; negatives and not-a-number count as 0.
uint32_t rounded_mana_value(float cmc) {
  if (!(cmc > 0.0f)) return 0;
  return static_cast<uint32_t>(std::min(std::round(static_cast<double>(cmc)), 1.0e6));
}

// Coloured mana symbols per colour, W to G.
using Pips = std::array<uint32_t, 5>;

// Each W, U, B, R and G of `text` once.
Pips pips_of(std::string_view text) {
  Pips pips{};
  for (char letter : text) {
    if (const std::size_t at = kColorOrder.find(letter); at != std::string_view::npos) ++pips[at];
  }
  return pips;
}

// The colour letters inside each symbol of a cost, so "{W/U}" counts for both colours it
// names.
Pips cost_pips(std::string_view cost) {
  Pips pips{};
  std::size_t start = 0;
  while (true) {
    std::size_t brace = cost.find('{', start);
    std::string_view piece = cost.substr(start, brace == std::string_view::npos ? cost.npos : brace - start);
    const Pips symbol = pips_of(piece.substr(0, piece.find('}')));
    for (std::size_t i = 0; i < pips.size(); ++i) pips[i] += symbol[i];
    if (brace == std::string_view::npos) break;
    start = brace + 1;
  }
  return pips;
}

// A card of the pool with all the deck builder reads of it, worked out once per
// evaluation: no colour combination nor greedy step reads a text again.
struct PoolRow {
  const BuildCard* card = nullptr;
  CardTraits traits;
  uint32_t castable_sets = 0;     // castable_color_sets
  cards::ColorSet land_adds = 0;  // land_mana_colors
  float curve_value = 0.0f;       // the mana value it takes on the curve
  uint32_t curve_slot = 0;        // that value rounded
  Pips pips{};  // one copy's mana symbols by its fact's cost; its colour letters without a fact

  bool castable_in(cards::ColorSet colors) const { return (castable_sets >> colors & 1u) != 0; }
};

PoolRow pool_row(const BuildCard& card, const cards::ReviewFactMap& facts, DeckTraitsMemo* traits = nullptr) {
  PoolRow row;
  row.card = &card;
  row.traits = traits_of(card, facts, traits);
  row.castable_sets = castable_color_sets(card);
  row.land_adds = land_mana_colors(card, facts);
  // The one rule every caller shares for the curve.
  row.curve_value = cards::curve_mana_value(card.name, card.mana_cost, card.cmc);
  row.curve_slot = rounded_mana_value(row.curve_value);
  row.pips = row.traits.fact == nullptr ? pips_of(card.colors) : cost_pips(row.traits.fact->mana_cost);
  return row;
}

// The parts of the deck being filled that a card's value reads.
struct SelectionTally {
  std::vector<uint32_t> copies_at_mana_value;  // by rounded mana value
  uint32_t removal = 0;
  uint32_t card_advantage = 0;
  std::unordered_map<std::string, uint32_t> payoffs_with_tag;  // payoff copies per synergy tag

  void add(const PoolRow& row, uint32_t copies) {
    const uint32_t mana_value = row.curve_slot;
    if (copies_at_mana_value.size() <= mana_value) copies_at_mana_value.resize(mana_value + 1, 0);
    copies_at_mana_value[mana_value] += copies;
    if (row.traits.removal) removal += copies;
    if (row.traits.card_advantage) card_advantage += copies;
    if (row.traits.payoff) {
      for (const std::string& tag : row.traits.synergy_tags) payoffs_with_tag[tag] += copies;
    }
  }

  uint32_t at_mana_value(uint32_t mana_value) const {
    return mana_value < copies_at_mana_value.size() ? copies_at_mana_value[mana_value] : 0;
  }

  // An enabler (a card with a fact that is no payoff itself) one of whose synergy tags a
  // selected payoff shares. A selected payoff is never the card itself, which is none.
  bool has_payoff_partner(const CardTraits& traits) const {
    if (traits.fact == nullptr || traits.payoff || payoffs_with_tag.empty()) return false;
    return std::ranges::any_of(traits.synergy_tags, [&](const std::string& tag) {
      auto found = payoffs_with_tag.find(tag);
      return found != payoffs_with_tag.end() && found->second > 0;
    });
  }
};

double copy_penalty(const BuildCard& card, const CardTraits& traits, uint32_t copies) {
  if (copies < 2) return 0.0;
  static constexpr std::string_view kNarrowPhrases[] = {"counter target spell", "until end of turn", "equip",
                                                       "enchant",              "if you",            "unless"};
  bool situational = card.is_equipment_or_aura || traits.combat_trick || traits.countermagic ||
                     std::ranges::any_of(kNarrowPhrases, [&](std::string_view phrase) {
                       return traits.oracle_lower.find(phrase) != std::string::npos;
                     });
  double per_copy = 0.0;
  if (traits.removal) {
    per_copy = 0.35;
  } else if (card.is_creature && card.cmc <= 2.0f) {
    per_copy = 0.35;
  } else {
    per_copy = situational ? 2.0 : 0.75;
  }
  if (card.cmc >= 5.0f) per_copy += 0.55;
  if (card.is_legendary) per_copy += 0.7;
  return std::min(per_copy * (copies - 1), 8.0);
}

struct CurveSlot {
  uint32_t slots;
  double penalty_per_copy_over;
};

CurveSlot curve_slot(uint32_t mana_value, bool aggressive) {
  switch (mana_value) {
    case 0:
    case 1: return {aggressive ? 5u : 3u, 5.0};
    case 2: return {7, 3.0};
    case 3: return {6, 2.0};
    case 4: return {4, 3.0};
    default: return {3, 4.0};
  }
}

double card_value(const PoolRow& row, const SelectionTally& tally, uint32_t copy_number, bool aggressive) {
  const BuildCard& card = *row.card;
  const CardTraits& traits = row.traits;
  const float cmc = row.curve_value;
  uint32_t same = tally.at_mana_value(row.curve_slot);
  CurveSlot slot = curve_slot(row.curve_slot, aggressive);
  double value = card.score;
  if (same > slot.slots) value -= (same - slot.slots) * slot.penalty_per_copy_over;
  if (cmc > 1.0f && cmc <= 2.0f && same < 5) value += 2.0;
  if (cmc > 2.0f && cmc <= 3.0f && same < 4) value += 1.0;
  if (tally.removal < 2 && traits.removal) value += 2.5;
  if (tally.card_advantage == 0 && traits.card_advantage) value += 1.5;
  value -= copy_penalty(card, traits, copy_number);
  if (copy_number > 1 && tally.has_payoff_partner(traits)) value += 0.8;
  return value;
}

// True when `value` of `card` beats the best so far: a higher value (not-a-number below
// every number), then the smaller name in byte order, then the smaller Arena id.
bool beats(double value, const BuildCard& card, double best_value, const BuildCard& best) {
  bool value_nan = std::isnan(value);
  bool best_nan = std::isnan(best_value);
  if (value_nan != best_nan) return best_nan;
  if (!value_nan && value != best_value) return value > best_value;
  if (card.name != best.name) return card.name < best.name;
  return card.arena_id < best.arena_id;
}

// What makes up a build whose colours cast fewer than 23 spells, up to 40 cards.
struct DeckFill {
  uint32_t on_color_spells = 0;
  uint32_t extra_lands = 0;               // basic lands beyond 17
  char splash = 0;                        // the one colour the off-colour cards need
  std::vector<std::string> splash_names;  // the off-colour cards played, distinct, in the order taken
};

// The one colour beyond `colors` that casts the card, the first in WUBRG order; 0 when
// none does.
char splash_color(const PoolRow& row, cards::ColorSet colors) {
  for (std::size_t at = 0; at < kColorOrder.size(); ++at) {
    const auto color = static_cast<cards::ColorSet>(1u << at);
    if ((colors & color) == 0 && row.castable_in(colors | color)) return kColorOrder[at];
  }
  return 0;
}

std::string joined_names(std::span<const std::string> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  return text;
}

// "Only 20 playables in these colors: an 18th land and 2 off-color cards splashing R
// (A, B) fill the deck to 40 cards".
std::string deck_fill_warning(const DeckFill& fill) {
  std::vector<std::string> parts;
  if (fill.extra_lands == 1) {
    parts.emplace_back("an 18th land");
  } else if (fill.extra_lands > 1) {
    parts.push_back(std::to_string(fill.extra_lands) + " extra basic lands");
  }
  if (const std::size_t cards = fill.splash_names.size(); cards > 0) {
    parts.push_back(std::to_string(cards) + " off-color card" + (cards == 1 ? "" : "s") + " splashing " +
                    std::string(1, fill.splash) + " (" + joined_names(fill.splash_names) + ")");
  }
  std::string text = "Only " + std::to_string(fill.on_color_spells) + " playable" +
                     (fill.on_color_spells == 1 ? "" : "s") + " in these colors: ";
  const bool one_land_alone = parts.size() == 1 && fill.extra_lands == 1;
  text += parts.size() == 2 ? parts[0] + " and " + parts[1] : parts.at(0);
  return text + (one_land_alone ? " fills" : " fill") + " the deck to 40 cards";
}

// A line of a build before it is copied into a BuildCard: the pool row and its copies.
struct CardLine {
  const PoolRow* row = nullptr;
  uint32_t copies = 0;
};

// The lines as a build's card lines, each showing the mana value its curve counts.
std::vector<BuildCard> build_cards_of(std::span<const CardLine> lines) {
  std::vector<BuildCard> cards;
  cards.reserve(lines.size());
  for (const CardLine& line : lines) {
    BuildCard& card = cards.emplace_back(*line.row->card);
    card.qty = line.copies;
    card.cmc = line.row->curve_value;
  }
  return cards;
}

// The copies of the pool's nonlands that `selection` (lines of rows of `pool`) leaves out,
// in the cut order: unused_copy_count by pool row.
std::vector<CardLine> cut_lines(std::span<const PoolRow> pool, std::span<const CardLine> selection) {
  std::vector<uint32_t> used(pool.size(), 0);
  for (const CardLine& line : selection) used[static_cast<std::size_t>(line.row - pool.data())] = line.copies;
  std::vector<CardLine> cuts;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const BuildCard& card = *pool[i].card;
    if (!card.is_land && card.qty > used[i]) cuts.push_back({&pool[i], card.qty - used[i]});
  }
  std::ranges::stable_sort(
      cuts, [](const CardLine& a, const CardLine& b) { return cut_card_before(*a.row->card, *b.row->card); });
  return cuts;
}

// A finished build whose spells are still lines and whose cuts are not yet worked out:
// only the builds that rank among those offered are copied out (most colour combinations
// are ranked and then dropped).
struct FinishedDeck {
  BuildCandidate candidate;  // everything but `cards` and `cuts`
  std::vector<CardLine> cards;
  std::span<const PoolRow> pool;

  BuildCandidate take() && {
    candidate.cards = build_cards_of(cards);
    candidate.cuts = build_cards_of(cut_lines(pool, cards));
    return std::move(candidate);
  }
};

// The basic lands of a build: all "Wastes" without colours; otherwise one line per colour,
// the basics given one at a time to the colour with the fewest land sources per pip.
// `land_rows[i]` is the pool row of `lands[i]`.
std::vector<BasicLand> split_basic_lands(std::string_view letters, std::span<const CardLine> spells,
                                         std::span<const BuildCard> lands, std::span<const PoolRow* const> land_rows,
                                         uint32_t basics) {
  if (letters.empty()) return {BasicLand{"Wastes", basics}};
  std::vector<uint32_t> counts(letters.size(), 0);
  if (basics > 0) {
    if (letters.size() == 1) {
      counts[0] = basics;
    } else {
      Pips pips{};
      auto count_pips = [&](const PoolRow& row, uint32_t copies) {
        for (std::size_t color = 0; color < pips.size(); ++color) pips[color] += row.pips[color] * copies;
      };
      for (const CardLine& line : spells) count_pips(*line.row, line.copies);
      for (std::size_t i = 0; i < lands.size(); ++i) count_pips(*land_rows[i], lands[i].qty);
      // Only colours with pips have a demand of their own.
      std::unordered_map<char, uint32_t> demand_by_letter;
      for (std::size_t color = 0; color < pips.size(); ++color) {
        if (pips[color] > 0) demand_by_letter[kColorOrder[color]] = pips[color];
      }
      std::vector<uint32_t> demand = color_demand_weights(letters, demand_by_letter);
      std::vector<cards::ColorSet> adds;
      adds.reserve(lands.size());
      for (const PoolRow* row : land_rows) adds.push_back(row->land_adds);
      std::vector<uint32_t> sources = color_land_sources(letters, lands, adds);
      for (uint32_t given = 0; given < basics; ++given) {
        std::size_t neediest = 0;
        for (std::size_t i = 1; i < letters.size(); ++i) {
          if (static_cast<double>(sources[i]) / demand[i] <
              static_cast<double>(sources[neediest]) / demand[neediest]) {
            neediest = i;
          }
        }
        ++counts[neediest];
        ++sources[neediest];
      }
    }
  }
  return basic_land_lines(letters, counts);
}

// One colour combination's deck, filled in two steps: its castable spells first (which
// tells whether it is full), then, only when asked, the rest of the 40 cards and its
// record.
class DeckInProgress {
 public:
  DeckInProgress(std::string letters, std::span<const PoolRow> pool)
      : letters_(std::move(letters)), colors_(cards::color_set_of(letters_)), pool_(pool) {}

  // Greedy fill, one copy at a time, up to 23 spells castable in the colours.
  void fill_castable_spells() {
    std::vector<const PoolRow*> playables;
    uint32_t early = 0;
    uint32_t pressure = 0;
    for (const PoolRow& row : pool_) {
      if (row.card->is_land || !row.castable_in(colors_)) continue;
      playables.push_back(&row);
      if (row.card->is_creature && row.card->cmc <= 2.0f) early += row.card->qty;
      if (row.traits.pressure) pressure += row.card->qty;
    }
    aggressive_ = early >= 6 && early + pressure >= 8;

    std::vector<uint32_t> remaining;
    remaining.reserve(playables.size());
    for (const PoolRow* row : playables) remaining.push_back(row->card->qty);
    while (spell_count_ < kDeckSpells) {
      auto best = best_copy(playables, remaining);
      if (!best) break;
      value_total_ += best->second;
      --remaining[best->first];
      take(*playables[best->first]);
    }
    on_color_spells_ = spell_count_;
  }

  bool full() const { return on_color_spells_ == kDeckSpells; }

  // The rest of the deck and its record; none for a three-colour build without fixing.
  std::optional<FinishedDeck> finish() &&;

 private:
  // The row of `rows` whose next copy (`left` of each remain) is worth most to the deck so
  // far, with that worth; none when no copy is left.
  std::optional<std::pair<std::size_t, double>> best_copy(std::span<const PoolRow* const> rows,
                                                          std::span<const uint32_t> left) const {
    std::optional<std::pair<std::size_t, double>> best;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (left[i] == 0) continue;
      const BuildCard& card = *rows[i]->card;
      double value = card_value(*rows[i], tally_, card.qty - left[i] + 1, aggressive_);
      if (!best || beats(value, card, best->second, *rows[best->first]->card)) best = {{i, value}};
    }
    return best;
  }

  // One more copy of the row's card (each row is a distinct card).
  void take(const PoolRow& row) {
    ++spell_count_;
    tally_.add(row, 1);
    if (auto at = std::ranges::find(selection_, &row, &CardLine::row); at != selection_.end()) {
      ++at->copies;
    } else {
      selection_.push_back({&row, 1});
    }
  }

  DeckFill fill_to_forty();

  std::string letters_;
  cards::ColorSet colors_ = 0;
  std::span<const PoolRow> pool_;
  bool aggressive_ = false;
  std::vector<CardLine> selection_;  // each selected card's row and copies, in the order first taken
  SelectionTally tally_;
  uint32_t spell_count_ = 0;
  uint32_t on_color_spells_ = 0;
  double value_total_ = 0.0;
};

// Short of 23 castable spells, the deck still needs 40 cards: an 18th land first, then
// the best cards of one splash colour, then more basics.
DeckFill DeckInProgress::fill_to_forty() {
  DeckFill fill;
  fill.on_color_spells = on_color_spells_;
  uint32_t missing = kDeckSpells - spell_count_;
  if (missing > 0) {
    fill.extra_lands = 1;
    --missing;
  }
  std::vector<const PoolRow*> off_color;
  std::vector<uint32_t> off_color_left;
  for (const PoolRow& row : pool_) {
    if (missing == 0) break;
    if (row.card->is_land || row.castable_in(colors_) || splash_color(row, colors_) == 0) continue;
    off_color.push_back(&row);
    off_color_left.push_back(row.card->qty);
  }
  for (; missing > 0; --missing) {
    auto best = best_copy(off_color, off_color_left);
    if (!best) break;
    const PoolRow& chosen = *off_color[best->first];
    if (fill.splash == 0) {
      // The first card taken sets the splash; from then on only cards it casts can come.
      fill.splash = splash_color(chosen, colors_);
      const cards::ColorSet with_splash = colors_ | cards::color_set_of(std::string_view(&fill.splash, 1));
      for (std::size_t i = 0; i < off_color.size(); ++i) {
        if (!off_color[i]->castable_in(with_splash)) off_color_left[i] = 0;
      }
    }
    --off_color_left[best->first];
    take(chosen);
    if (std::ranges::find(fill.splash_names, chosen.card->name) == fill.splash_names.end()) {
      fill.splash_names.push_back(chosen.card->name);
    }
  }
  fill.extra_lands += missing;
  return fill;
}

std::optional<FinishedDeck> DeckInProgress::finish() && {
  const DeckFill fill = fill_to_forty();
  const std::string_view letters = letters_;

  // Lands that fix these colours, all their copies.
  std::vector<BuildCard> fitting_lands;
  std::vector<const PoolRow*> fitting_rows;
  uint32_t fitting = 0;
  if (letters.size() > 1) {
    for (const PoolRow& row : pool_) {
      if (!is_fitting_nonbasic_land(*row.card, row.land_adds, colors_)) continue;
      fitting_lands.push_back(*row.card);
      fitting_lands.back().cmc = row.curve_value;
      fitting_rows.push_back(&row);
      fitting += row.card->qty;
    }
  }

  FinishedDeck finished;
  finished.pool = pool_;
  BuildCandidate& candidate = finished.candidate;
  candidate.colors = letters_;
  candidate.spell_count = spell_count_;
  candidate.on_color_spells = fill.on_color_spells;

  uint32_t creatures = 0, removal = 0, card_advantage = 0, fixing = 0;
  uint32_t one_drops = 0, two_drops = 0, heavy = 0;
  std::vector<std::string> weaker_duplicates;  // cards whose extra copies lose much of their worth
  for (const CardLine& line : selection_) {
    const BuildCard& card = *line.row->card;
    const uint32_t copies = line.copies;
    const CardTraits& card_traits = line.row->traits;
    const float cmc = line.row->curve_value;
    candidate.curve[std::min<uint32_t>(line.row->curve_slot, 5)] += copies;
    if (card.is_creature) creatures += copies;
    if (card_traits.removal) removal += copies;
    if (card_traits.card_advantage) card_advantage += copies;
    if (card_traits.fixing) fixing += copies;
    if (cmc <= 1.0f) one_drops += copies;
    if (cmc > 1.0f && cmc <= 2.0f) two_drops += copies;
    if (cmc >= 5.0f) heavy += copies;
    candidate.power_total += static_cast<uint32_t>(card.power) * copies;
    // The greedy fill weighed the copies of the card as drafted.
    if (copies > 1 && copy_penalty(card, card_traits, 2) >= kWeakerDuplicateRate) {
      weaker_duplicates.push_back(card.name);
    }
  }
  // A three-colour build needs fixing to be worth trying.
  if (letters.size() == 3 && fixing + fitting < 2) return std::nullopt;
  candidate.power_average = spell_count_ == 0 ? 0.0 : static_cast<double>(candidate.power_total) / spell_count_;

  uint32_t basics = (fitting >= kDeckLands ? 0 : kDeckLands - fitting) + fill.extra_lands;
  candidate.basic_lands = split_basic_lands(letters, selection_, fitting_lands, fitting_rows, basics);
  candidate.land_count = fitting + basics;
  finished.cards = std::move(selection_);
  candidate.lands = std::move(fitting_lands);

  const bool aggressive = aggressive_;
  if (aggressive) {
    candidate.archetype = "Aggro";
  } else if (removal < 3) {
    candidate.archetype = "Midrange";
  } else {
    candidate.archetype = card_advantage >= 1 ? "Control" : "Midrange";
  }

  auto warn = [&](BuildWarningKind kind, std::string text) { candidate.warnings.push_back({kind, std::move(text)}); };
  if (fill.on_color_spells < kDeckSpells) warn(BuildWarningKind::deck_fill, deck_fill_warning(fill));
  if (one_drops > (aggressive ? 8u : 4u)) {
    warn(BuildWarningKind::curve, std::to_string(one_drops) + " one-drops \u2014 " +
                                      (aggressive ? "very dense aggressive" : "too many for this") + " curve");
  }
  if (two_drops <= 3 && spell_count_ >= 15) warn(BuildWarningKind::curve, "Thin two-drop curve");
  if (heavy > 4) warn(BuildWarningKind::curve, "Top-heavy curve: " + std::to_string(heavy) + " cards at 5+ mana");
  if (creatures < 10) warn(BuildWarningKind::creatures, "Only " + std::to_string(creatures) + " creatures");
  if (removal < 2) warn(BuildWarningKind::removal, "Light on removal");
  if (!candidate.warnings.empty()) {
    candidate.health = aggressive && one_drops > 6 ? "Aggressive curve" : "Needs tuning";
  } else {
    candidate.health = aggressive ? "Aggressive" : "Balanced";
  }
  if (!weaker_duplicates.empty()) {
    warn(BuildWarningKind::duplicates,
         "Extra copies of " + joined_names(weaker_duplicates) +
             " add less than the first: narrow, legendary or costly cards weaken in multiples");
  }

  const ManaCurve& curve = candidate.curve;
  auto over = [](uint32_t count, uint32_t limit) { return static_cast<double>(count > limit ? count - limit : 0); };
  uint32_t cheap_slots = aggressive ? 5 : 3;
  double curve_excess = 5 * over(curve[0], cheap_slots) + 5 * over(curve[1], cheap_slots) + 3 * over(curve[2], 7) +
                        2 * over(curve[3], 6) + 3 * over(curve[4], 4) + 4 * over(curve[5], 3);
  double creature_gap = std::min(over(10, creatures) * 1.5, 10.0);
  candidate.build_score =
      value_total_ - 8 * over(kDeckSpells, fill.on_color_spells) - curve_excess - creature_gap + 0.5 * fitting;
  return finished;
}

}  // namespace

double deck_card_value(const BuildCard& card, std::span<const BuildCard> selection, uint32_t copy_number,
                       bool aggressive, const cards::ReviewFactMap& facts) {
  SelectionTally tally;
  for (const BuildCard& selected : selection) tally.add(pool_row(selected, facts), selected.qty);
  return card_value(pool_row(card, facts), tally, copy_number, aggressive);
}

double duplicate_copy_penalty(const BuildCard& card, uint32_t copies, const cards::ReviewFactMap& facts) {
  return copy_penalty(card, traits_of(card, facts), copies);
}

std::vector<std::string> color_combinations(std::string_view letters, std::size_t size) {
  std::vector<std::string> combinations;
  if (size == 0 || size > letters.size()) return combinations;
  std::vector<std::size_t> positions(size);
  for (std::size_t i = 0; i < size; ++i) positions[i] = i;
  while (true) {
    std::string combination;
    for (std::size_t position : positions) combination += letters[position];
    combinations.push_back(std::move(combination));
    // Advance the rightmost position that can still move, then reset those after it.
    std::size_t i = size;
    while (i > 0 && positions[i - 1] == letters.size() - size + (i - 1)) --i;
    if (i == 0) break;
    ++positions[i - 1];
    for (std::size_t j = i; j < size; ++j) positions[j] = positions[j - 1] + 1;
  }
  return combinations;
}

DeckEvaluation evaluate_deck_builds(const PoolCards& pool, const cards::ReviewFactMap& facts, DeckTraitsMemo* traits) {
  // Visit the pool in id order, so equal inputs give equal builds; read each card once.
  std::vector<const BuildCard*> cards;
  cards.reserve(pool.size());
  for (const auto& [id, card] : pool) cards.push_back(&card);
  std::ranges::sort(cards, {}, &BuildCard::arena_id);
  std::vector<PoolRow> rows;
  rows.reserve(cards.size());
  uint32_t fixing = 0;  // copies whose role tags hold "ramp / fixing"
  for (const BuildCard* card : cards) {
    rows.push_back(pool_row(*card, facts, traits));
    if (rows.back().traits.fixing) fixing += card->qty;
  }

  std::string letters = pool_color_letters(pool);
  std::ranges::sort(letters);
  letters.erase(std::unique(letters.begin(), letters.end()), letters.end());

  std::size_t largest = std::min<std::size_t>(fixing >= 2 ? 3 : 2, letters.size());
  std::vector<DeckInProgress> decks;
  if (letters.empty()) decks.emplace_back(std::string(), rows);
  for (std::size_t size = 1; size <= largest; ++size) {
    for (std::string& combination : color_combinations(letters, size)) decks.emplace_back(std::move(combination), rows);
  }
  for (DeckInProgress& deck : decks) deck.fill_castable_spells();

  // A build whose colours cast 23 spells always ranks the short ones out, so the short
  // ones are made up to 40 cards only when no full build stands.
  std::vector<FinishedDeck> finished;
  for (const bool full : {true, false}) {
    for (DeckInProgress& deck : decks) {
      if (deck.full() != full) continue;
      if (auto done = std::move(deck).finish()) finished.push_back(std::move(*done));
    }
    if (!finished.empty()) break;
  }
  std::ranges::stable_sort(finished, build_candidate_before, &FinishedDeck::candidate);

  double margin =
      finished.size() < 2 ? 20.0 : finished[0].candidate.build_score - finished[1].candidate.build_score;
  double raw_confidence = std::isnan(margin) ? 50.0 : std::clamp(50.0 + margin / 10.0, 0.0, 100.0);
  DeckEvaluation evaluation;
  evaluation.confidence = static_cast<uint8_t>(std::round(raw_confidence));
  std::size_t offered = finished.empty() ? 0 : finished.size() - 1;
  evaluation.alternative_limit = static_cast<uint8_t>(std::min<std::size_t>(offered, evaluation.confidence < 65 ? 3 : 2));
  const std::size_t count = std::min(std::size_t{evaluation.alternative_limit} + 1, finished.size());
  std::vector<BuildCandidate> candidates;
  candidates.reserve(count);
  for (std::size_t i = 0; i < count; ++i) candidates.push_back(std::move(finished[i]).take());
  evaluation.build_options = build_options_from_candidates(std::move(candidates), count, evaluation.confidence);
  return evaluation;
}

}  // namespace quor::draft::advisor
