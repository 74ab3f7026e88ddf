#include "draft/advisor/lci_notes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>

#include "draft/advisor/advisor_text_internal.h"
#include "util/ascii_text.h"

namespace quor::draft::advisor {
namespace {

constexpr double kMaxAdjustment = 1.5;

bool contains(std::string_view text, std::string_view pattern) { return text.find(pattern) != std::string_view::npos; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return contains(text, p); });
}

using detail::fill;
using detail::signed_one_decimal;


bool is_lci(std::string_view set_code) { return util::equals_ignoring_ascii_case(set_code, "LCI"); }

// Every character of the colour text occurs in the lane; a colourless card is on-colour.
bool on_color(std::string_view color, std::string_view lane) {
  return std::all_of(color.begin(), color.end(), [&](char c) { return lane.find(c) != std::string_view::npos; });
}

bool is_artifact_source(const Fact& fact) {
  return contains(fact.type_front, "artifact") ||
         contains_any(fact.oracle_front, {"map token", "treasure token", "gnome artifact creature token"});
}

bool is_permanent(const Fact& fact) {
  return !contains(fact.type_front, "instant") && !contains(fact.type_front, "sorcery");
}

bool is_self_mill_source(const Fact& fact) {
  return contains(fact.oracle_front, "mill ") && !contains(fact.oracle_front, "target player") &&
         !contains(fact.oracle_front, "opponent mills");
}

bool is_explorer(const Fact& fact) {
  return contains_any(fact.oracle_front,
                      {"create a map token", "it explores", "this creature explores", "creatures you control explore"});
}

bool is_fodder(const Fact& fact) {
  if (fact.mana_value <= 2 && contains_any(fact.type_front, {"creature", "artifact"})) return true;
  return contains(fact.oracle_front, "create") &&
         contains_any(fact.oracle_front, {"creature token", "map token", "treasure token"});
}

bool is_cave_land(const Fact& fact) { return contains(fact.type_front, "land") && contains(fact.type_front, "cave"); }

template <class Predicate>
std::size_t count_facts(const std::vector<const Fact*>& facts, Predicate predicate) {
  return static_cast<std::size_t>(std::count_if(facts.begin(), facts.end(), [&](const Fact* f) { return predicate(*f); }));
}

// Collects notes and the running adjustment of one request.
struct NoteSink {
  std::vector<std::string> notes;
  double total = 0.0;

  void add(std::string note, double adjustment) {
    notes.push_back(std::move(note));
    total += adjustment;
  }
};

// The number after the first "discover ", up to the next one; none when there is no
// such number or it does not fit in 32 bits.
std::optional<uint32_t> discover_number(std::string_view text) {
  constexpr std::string_view kWord = "discover ";
  std::size_t start = text.find(kWord);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view piece = text.substr(start + kWord.size());
  piece = piece.substr(0, piece.find(kWord));
  std::size_t digits = 0;
  while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  uint32_t number = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + digits, number);
  if (error != std::errc() || end != piece.data() + digits) return std::nullopt;
  return number;
}

void discover_rule(NoteSink& sink, std::string_view text, const std::vector<const Fact*>& hits_source,
                   const std::vector<uint32_t>& hit_ids_source, const RankContext& context) {
  std::optional<uint32_t> number = discover_number(text);
  if (!number) return;
  std::vector<uint32_t> hits;
  for (std::size_t i = 0; i < hits_source.size(); ++i) {
    const Fact& fact = *hits_source[i];
    if (!contains(fact.type_front, "land") && fact.mana_value <= static_cast<double>(*number)) {
      hits.push_back(hit_ids_source[i]);
    }
  }
  if (hits.size() <= 2) {
    sink.add(fill("LCI discover {}: only {} eligible nonland cards drafted; too early to assess hit quality",
                         *number, hits.size()),
             0.0);
    return;
  }
  std::size_t missing = 0;
  double hit_sum = 0.0;
  for (uint32_t id : hits) {
    auto entry = context.power_ratings.find(id);
    if (entry == context.power_ratings.end()) {
      ++missing;
    } else {
      hit_sum += entry->second.base_score;
    }
  }
  if (missing > 0) {
    sink.add(fill("LCI discover {}: canonical intrinsic quality unavailable for {} of {} eligible hits; "
                         "no quality adjustment applied",
                         *number, missing, hits.size()),
             0.0);
    return;
  }
  double set_sum = 0.0;
  for (const auto& [id, entry] : context.power_ratings) set_sum += entry.base_score;
  const double hit_average = hit_sum / static_cast<double>(hits.size());
  const double set_average = set_sum / static_cast<double>(std::max<std::size_t>(context.power_ratings.size(), 1));
  const double adjustment = std::clamp((hit_average - set_average) * 0.12, -0.6, 0.6);
  sink.add(fill("LCI discover {}: {} eligible nonland cards, average canonical Quor Power {} ({}); "
                       "hit-quality heuristic, not a guaranteed cast",
                       *number, hits.size(), detail::one_decimal(hit_average), signed_one_decimal(adjustment)),
           adjustment);
}

void other_craft_rule(NoteSink& sink, std::string_view text, const std::vector<const Fact*>& facts) {
  struct Counted {
    std::size_t count;
    std::size_t required;
    std::string_view label;
  };
  std::optional<Counted> counted;
  if (contains(text, "craft with two creatures")) {
    counted = Counted{count_facts(facts, [](const Fact& f) { return contains(f.type_front, "creature"); }), 2,
                      "creatures"};
  } else if (contains(text, "craft with one or more dinosaurs")) {
    counted = Counted{count_facts(facts, [](const Fact& f) { return contains(f.type_front, "dinosaur"); }), 1,
                      "Dinosaurs"};
  } else if (contains(text, "craft with cave")) {
    counted = Counted{count_facts(facts, is_cave_land), 1, "Cave lands"};
  } else if (contains(text, "craft with island")) {
    sink.add("LCI craft: requires an Island to exile plus the activation cost; assess the final mana base, not just "
             "drafted nonbasic lands",
             0.0);
    return;
  } else if (contains(text, "craft with four or more nonlands")) {
    counted = Counted{count_facts(facts,
                                  [](const Fact& f) {
                                    return !contains(f.type_front, "land") && contains(f.oracle_front, ":");
                                  }),
                      4, "nonlands with activated abilities"};
  } else if (contains(text, "craft with a dinosaur, a merfolk, a pirate, and a vampire")) {
    std::size_t words = 0;
    for (std::string_view word : {"dinosaur", "merfolk", "pirate", "vampire"}) {
      if (count_facts(facts, [&](const Fact& f) { return contains(f.type_front, word); }) > 0) ++words;
    }
    counted = Counted{words, 4, "distinct required creature types (Dinosaur, Merfolk, Pirate, Vampire)"};
  } else if (contains(text, "craft with one or more {5}")) {
    sink.add("LCI craft: Sunbird Effigy exiles one or more other permanents you control and/or cards from your "
             "graveyard and pays the {5} activation cost; its power/toughness and mana payoff scale with the colors "
             "among the exiled cards, so versatile permanents and graveyard cards are the materials",
             0.0);
    return;
  } else {
    sink.add("LCI craft: unrecognized craft requirement; exile the printed materials and pay the activation cost, no "
             "drafted-support estimate",
             0.0);
    return;
  }
  const double adjustment = counted->count >= counted->required ? 0.5 : -0.8;
  sink.add(fill("LCI craft: {}/{} {} drafted ({}); materials must be available to exile, not merely in the deck",
                       counted->count, counted->required, counted->label, signed_one_decimal(adjustment)),
           adjustment);
}

}  // namespace

LciNotes lci_pool_notes(const Rating& card, const std::vector<uint32_t>& pool, const RatingMap& ratings,
                        const RankContext& context, std::string_view lane) {
  return lci_pool_notes(lci_metadata(), card, pool, ratings, context, lane);
}

LciNotes lci_pool_notes(const Meta& meta, const Rating& card, const std::vector<uint32_t>& pool,
                        const RatingMap& ratings, const RankContext& context, std::string_view lane) {
  return lci_pool_notes(meta, lci_pool_facts(meta, pool, ratings, lane), card, pool.size(), context, lane);
}

LciPoolFacts lci_pool_facts(const Meta& meta, const std::vector<uint32_t>& pool, const RatingMap& ratings,
                            std::string_view lane) {
  LciPoolFacts drafted;
  for (uint32_t id : pool) {
    auto rating = ratings.find(id);
    auto fact = meta.cards.find(id);
    if (rating != ratings.end() && fact != meta.cards.end() && on_color(rating->second.color, lane)) {
      drafted.facts.push_back(&fact->second);
      drafted.ids.push_back(id);
    }
    if (fact != meta.cards.end()) continue;
    // A card from another set is fine only when it is plainly off-colour.
    const bool off_color_elsewhere = rating != ratings.end() && !rating->second.color.empty() &&
                                     !on_color(rating->second.color, lane);
    if (!off_color_elsewhere) drafted.mixed = true;
  }
  return drafted;
}

LciNotes lci_pool_notes(const Meta& meta, const LciPoolFacts& drafted, const Rating& card, std::size_t pool_size,
                        const RankContext& context, std::string_view lane) {
  if (!is_lci(context.set_code) && !context.power_ratings.contains(card.mtga_id)) return {};
  if (pool_size < 5) return {};
  if (!on_color(card.color, lane)) return {};
  auto own = meta.cards.find(card.mtga_id);
  if (own == meta.cards.end()) return {};

  const std::vector<const Fact*>& facts = drafted.facts;
  const std::vector<uint32_t>& fact_ids = drafted.ids;
  if (drafted.mixed) {
    return {0.0, {"LCI support facts incomplete for this mixed pool; no set-mechanic adjustment applied"}};
  }

  const std::string_view text = own->second.oracle_front;
  NoteSink sink;

  if (contains(text, "whenever an artifact you control enters")) {
    const std::size_t n = count_facts(facts, is_artifact_source);
    const double adjustment = n >= 3 ? 1.0 : -0.5;
    sink.add(fill("LCI artifacts: {} on-color artifact sources drafted; support heuristic {}", n,
                         signed_one_decimal(adjustment)),
             adjustment);
  }

  if (contains_any(text, {"descend 4", "descend 8", "fathomless descent", "descended this turn"})) {
    const std::size_t permanents = count_facts(facts, is_permanent);
    const std::size_t self_mill = count_facts(facts, is_self_mill_source);
    const double share = static_cast<double>(permanents) / static_cast<double>(std::max<std::size_t>(facts.size(), 1));
    const double adjustment = self_mill >= 2 && share >= 0.65 ? 0.9 : -0.5;
    std::string_view label = contains(text, "descended this turn") ? "this-turn"
                             : contains(text, "descend 8")         ? "8"
                             : contains(text, "descend 4")         ? "4"
                                                                   : "fathomless";
    sink.add(fill("LCI descend ({}): {} permanent cards and {} self-mill sources drafted; tokens do not count "
                         "as permanent cards, thresholds are not guaranteed ({})",
                         label, permanents, self_mill, signed_one_decimal(adjustment)),
             adjustment);
  }

  if (contains(text, "whenever a creature you control explores")) {
    const std::size_t n = count_facts(facts, is_explorer);
    const double adjustment = n >= 3 ? 1.0 : -0.5;
    sink.add(fill("LCI explore: {} on-color explorers / Map sources drafted ({}); Map activations still cost mana",
                         n, signed_one_decimal(adjustment)),
             adjustment);
  }

  const bool craft_artifact = contains(text, "craft with artifact");
  const bool craft_creature = contains(text, "craft with creature");
  if (craft_artifact || craft_creature) {
    const std::string_view material = craft_artifact ? "artifact" : "creature";
    const std::size_t n = craft_artifact
                              ? count_facts(facts, is_artifact_source)
                              : count_facts(facts, [](const Fact& f) { return contains(f.type_front, "creature"); });
    const double adjustment = n >= 3 ? 0.6 : -0.6;
    sink.add(fill("LCI craft: {} drafted {} material sources ({}); must exile materials and pay the craft cost", n,
                         material, signed_one_decimal(adjustment)),
             adjustment);
  }

  struct TribeWords {
    std::string_view tribe;
    std::array<std::string_view, 4> cues;
  };
  static constexpr TribeWords kTribes[] = {
      {"dinosaur", {"another dinosaur", "a dinosaur you control", "target dinosaur", "reveal a dinosaur card"}},
      {"pirate", {"another pirate", "a pirate you control", "target pirate", "reveal a pirate card"}},
  };
  for (const auto& [tribe, cues] : kTribes) {
    if (std::none_of(cues.begin(), cues.end(), [&](std::string_view cue) { return contains(text, cue); })) continue;
    const std::size_t n = count_facts(facts, [&](const Fact& f) { return contains(f.type_front, tribe); });
    const double adjustment = n >= 2 ? std::min(0.2 * static_cast<double>(n), 0.8) : -0.3;
    sink.add(fill("LCI {}s: {} on-color tribe members drafted ({})", tribe, n, signed_one_decimal(adjustment)),
             adjustment);
  }

  if (contains_any(text, {"caves you control", "cave you control", "mana from a cave"})) {
    const std::size_t n = count_facts(facts, is_cave_land);
    const double adjustment = n >= 3 ? 0.9 : -0.8;
    sink.add(fill("LCI Caves: {} Cave lands drafted ({}); ordinary lands and Cave-named creatures do not count",
                         n, signed_one_decimal(adjustment)),
             adjustment);
  }

  if (contains_any(text, {"sacrifice another creature or artifact", "sacrifice an artifact or creature",
                          "tap two untapped artifacts and/or creatures"})) {
    const std::size_t n = count_facts(facts, is_fodder);
    const double adjustment = n >= 3 ? 0.8 : -0.4;
    sink.add(fill("LCI sacrifice / tap fodder: {} cheap permanents or token sources drafted ({}); tokens help "
                         "these costs, not descend",
                         n, signed_one_decimal(adjustment)),
             adjustment);
  }

  discover_rule(sink, text, facts, fact_ids, context);

  if (contains(text, "craft with") && !craft_artifact && !craft_creature) other_craft_rule(sink, text, facts);

  return {std::clamp(sink.total, -kMaxAdjustment, kMaxAdjustment), std::move(sink.notes)};
}

const CardAttrsMap& lci_card_attrs() {
  // Built from the built-in table on first use; the table never changes.
  static const CardAttrsMap attrs = [] {
    CardAttrsMap built;
    const Meta& meta = lci_metadata();
    built.reserve(meta.cards.size());
    for (const auto& [id, fact] : meta.cards) {
      built.emplace(id, CardAttrs{.mana_value = fact.mana_value,
                                  .creature = fact.type_front.find("creature") != std::string::npos,
                                  .land = fact.type_front.find("land") != std::string::npos});
    }
    return built;
  }();
  return attrs;
}

}  // namespace quor::draft::advisor
