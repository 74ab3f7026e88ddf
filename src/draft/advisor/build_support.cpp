/*
 * Flattens the advisor's keyed and nested data (card pools, seen packs, rating tables, ranked
 * candidates) into the plain lists and records that scoring and display read, and builds the
 * rating tables of a practice draft. The functions are stateless and hand back new containers, so
 * a call order matters only where one result feeds the next. Lists read from an unordered map come
 * out in unspecified order, while those read from spans keep the input order; a caller that needs
 * a ranking must sort the former itself.
 */
#include "draft/advisor/build_support.h"

#include <algorithm>
#include <unordered_set>

#include "cards/card_text.h"

namespace quor::draft::advisor {
namespace {

bool is_color_letter(char letter) { return std::string_view("WUBRG").find(letter) != std::string_view::npos; }

// White shares the default branch with any unknown character, so the result is a valid land name
// for whatever letter comes in; "Wastes" is never produced. The view points at a string literal
// and cannot dangle.
std::string_view basic_land_name(char letter) {
  switch (letter) {
    case 'U': return "Island";
    case 'B': return "Swamp";
    case 'R': return "Mountain";
    case 'G': return "Forest";
    default: return "Plains";
  }
}

// Appends in pack order and keeps repeats: a card seen in two packs is listed twice.
void append_seen(std::vector<uint32_t>& ids, std::span<const SeenPack> seen_packs) {
  for (const SeenPack& pack : seen_packs) ids.insert(ids.end(), pack.cards.begin(), pack.cards.end());
}

}  // namespace

// ---- Build options and lands ----------------------------------------------------------

namespace {

// The option of a candidate, its members copied or moved as the candidate is passed.
template <class Candidate>
BuildOption option_of(Candidate&& candidate, uint8_t confidence) {
  // Forwarding `candidate` repeatedly is sound because each forward takes a different member, so
  // nothing is read after it was moved from. An lvalue candidate is copied and stays intact.
  // `build_score` and `on_color_spells` have no place in an option and are dropped here.
  return BuildOption{
      .colors = std::forward<Candidate>(candidate).colors,
      .archetype = std::forward<Candidate>(candidate).archetype,
      .health = std::forward<Candidate>(candidate).health,
      .warnings = std::forward<Candidate>(candidate).warnings,
      .power_total = candidate.power_total,
      .power_average = candidate.power_average,
      .confidence = confidence,
      .spell_count = candidate.spell_count,
      .land_count = candidate.land_count,
      .cards = std::forward<Candidate>(candidate).cards,
      .lands = std::forward<Candidate>(candidate).lands,
      .cuts = std::forward<Candidate>(candidate).cuts,
      .basic_lands = std::forward<Candidate>(candidate).basic_lands,
      .curve = candidate.curve,
  };
}

}  // namespace

// Candidates must arrive ranked: the first `count` are taken as they stand, and all of them get
// the same `confidence`.
std::vector<BuildOption> build_options_from_candidates(std::span<const BuildCandidate> candidates, std::size_t count,
                                                       uint8_t confidence) {
  std::vector<BuildOption> options;
  // `first` is undefined for a length beyond the span, hence the clamp to the number of
  // candidates.
  for (const BuildCandidate& candidate : candidates.first(std::min(count, candidates.size()))) {
    options.push_back(option_of(candidate, confidence));
  }
  return options;
}

// Moves strings and card lists out instead of copying them. The vector keeps its size, but the
// first `count` candidates are left with unspecified contents and must not be read again.
std::vector<BuildOption> build_options_from_candidates(std::vector<BuildCandidate>&& candidates, std::size_t count,
                                                       uint8_t confidence) {
  std::vector<BuildOption> options;
  options.reserve(std::min(count, candidates.size()));
  for (std::size_t i = 0; i < std::min(count, candidates.size()); ++i) {
    options.push_back(option_of(std::move(candidates[i]), confidence));
  }
  return options;
}

// Counts pair with letters by position, and a letter beyond the end of `counts` gets 0. "WU" with
// counts {9} gives Plains 9 and Island 0; the zero line is kept, so lines and letters stay
// aligned.
std::vector<BasicLand> basic_land_lines(std::string_view letters, std::span<const uint32_t> counts) {
  std::vector<BasicLand> lines;
  lines.reserve(letters.size());
  for (std::size_t i = 0; i < letters.size(); ++i) {
    lines.push_back({std::string(basic_land_name(letters[i])), i < counts.size() ? counts[i] : 0});
  }
  return lines;
}

std::vector<uint32_t> color_demand_weights(std::string_view letters, const std::unordered_map<char, uint32_t>& demand) {
  std::vector<uint32_t> weights;
  weights.reserve(letters.size());
  for (char letter : letters) {
    auto found = demand.find(letter);
    // A colour absent from `demand` still weighs 1, so it keeps a share; one present with 0 stays
    // 0. "WU" with only W at 5 gives {5, 1}.
    weights.push_back(found == demand.end() ? 1 : found->second);
  }
  return weights;
}

// Works out what each card adds, in card order, for the overload below. A caller that already
// holds those sets can call that one directly and spare the fact lookups.
std::vector<uint32_t> color_land_sources(std::string_view letters, std::span<const BuildCard> cards,
                                         const cards::ReviewFactMap& facts) {
  std::vector<cards::ColorSet> adds;
  adds.reserve(cards.size());
  for (const BuildCard& card : cards) adds.push_back(land_mana_colors(card, facts));
  return color_land_sources(letters, cards, adds);
}

// `adds` runs parallel to `cards` and must be at least as long, since it is indexed unchecked.
std::vector<uint32_t> color_land_sources(std::string_view letters, std::span<const BuildCard> cards,
                                         std::span<const cards::ColorSet> adds) {
  std::vector<uint32_t> sources(letters.size(), 0);
  for (std::size_t card = 0; card < cards.size(); ++card) {
    if (!cards[card].is_land) continue;
    for (std::size_t i = 0; i < letters.size(); ++i) {
      // A land counts in full for each colour it adds: two copies of a white-blue land give 2 to W
      // and 2 to U, so the sum can exceed the number of lands.
      if ((adds[card] & cards::color_set_of(letters.substr(i, 1))) != 0) sources[i] += cards[card].qty;
    }
  }
  return sources;
}

// ---- The pool -------------------------------------------------------------------------

std::string pool_color_letters(const PoolCards& pool) {
  // Letters are collected once per distinct card, whatever its `qty`, and repeat across cards: a W
  // card and a WU card yield W twice and U once.
  std::string letters;
  for (const auto& [id, card] : pool) {
    for (char letter : card.colors) {
      if (is_color_letter(letter)) letters += letter;
    }
  }
  return letters;
}

// The role count needs contiguous cards, so the map's values are copied out first. The result
// counts copies, not distinct cards.
uint32_t pool_fixing_count(const PoolCards& pool, const cards::ReviewFactMap& facts) {
  std::vector<BuildCard> cards;
  cards.reserve(pool.size());
  for (const auto& [id, card] : pool) cards.push_back(card);
  return count_pool_cards_with_role(cards, "ramp / fixing", facts);
}

// Lands and fully used cards yield nothing. A spell with 3 copies and 1 used comes back as a line
// of 2.
std::vector<BuildCard> unused_copies(const PoolCards& pool, const std::unordered_map<uint32_t, uint32_t>& used) {
  std::vector<BuildCard> left;
  for (const auto& [id, card] : pool) {
    if (auto copies = unused_copies_of_card(card, used)) left.push_back(std::move(*copies));
  }
  return left;
}

std::vector<BuildCard> playables_within_colors(const PoolCards& pool, std::string_view letters) {
  std::vector<BuildCard> playables;
  for (const auto& [id, card] : pool) {
    if (is_nonland_within_colors(card, letters)) playables.push_back(card);
  }
  return playables;
}

// A land fits only when it adds more than one of `letters`, so a single-colour build gets an empty
// list.
std::vector<BuildCard> fitting_nonbasic_lands(const PoolCards& pool, std::string_view letters,
                                              const cards::ReviewFactMap& facts) {
  std::vector<BuildCard> lands;
  for (const auto& [id, card] : pool) {
    if (is_fitting_nonbasic_land(card, letters, facts)) lands.push_back(card);
  }
  return lands;
}

// ---- Signals --------------------------------------------------------------------------

std::vector<LaneEvidenceEntry> lane_evidence_entries(const std::map<char, std::pair<double, uint32_t>>& evidence) {
  std::vector<LaneEvidenceEntry> entries;
  entries.reserve(evidence.size());
  for (const auto& [color, sum] : evidence) entries.push_back({sum.first, color, sum.second});
  return entries;
}

std::vector<DraftSignal> open_lane_evidence_text(std::span<const LaneEvidenceEntry> entries) {
  std::vector<DraftSignal> signals;
  // Only the first two entries are turned into signals and no sorting happens here, so the caller
  // must put the strongest evidence first.
  for (const LaneEvidenceEntry& entry : entries.first(std::min<std::size_t>(2, entries.size()))) {
    std::string letter(1, entry.color);
    signals.push_back(DraftSignal{
        .color = letter,
        .strength = entry.evidence >= 2.0 ? "Open-lane evidence" : "Possible signal",
        .note = std::to_string(entry.count) + " above-rate " + letter + " card" + (entry.count == 1 ? "" : "s") +
                " seen late in pack 1.",
    });
  }
  return signals;
}

std::vector<SynergyTagCount> shared_synergy_tags(const std::unordered_map<std::string, uint32_t>& counts) {
  std::vector<SynergyTagCount> shared;
  for (const auto& [tag, count] : counts) {
    // A tag carried once has nothing to pair with, so sharing starts at a count of 2.
    if (count > 1) shared.push_back({tag, count});
  }
  return shared;
}

// ---- Collected lists ------------------------------------------------------------------

std::vector<uint32_t> draft_card_ids_with_pack(std::span<const uint32_t> pool, std::span<const uint32_t> pack,
                                               std::span<const SeenPack> seen_packs) {
  std::vector<uint32_t> all(pool.begin(), pool.end());
  all.insert(all.end(), pack.begin(), pack.end());
  append_seen(all, seen_packs);
  if (all.empty()) return all;
  // A set's ids lie close together: marks over their span, else a hash set.
  const auto [low, high] = std::ranges::minmax(all);
  std::vector<uint32_t> ids;
  // The subtraction cannot wrap, as `high` is at least `low`, and the limit caps the marks at
  // 65536 bits. Ids 90001, 90005, 90001 span 4, need 5 marks and give 90001, 90005. Both branches
  // keep the first occurrence, so pool cards precede pack and seen ones.
  if (high - low < (1u << 16)) {
    std::vector<bool> listed(high - low + 1);
    for (uint32_t id : all) {
      if (listed[id - low]) continue;
      listed[id - low] = true;
      ids.push_back(id);
    }
  } else {
    std::unordered_set<uint32_t> listed;
    for (uint32_t id : all) {
      if (listed.insert(id).second) ids.push_back(id);
    }
  }
  return ids;
}

// Repeats stay in, unlike in `draft_card_ids_with_pack`.
std::vector<uint32_t> draft_card_ids(std::span<const uint32_t> pool, std::span<const SeenPack> seen_packs) {
  std::vector<uint32_t> ids(pool.begin(), pool.end());
  append_seen(ids, seen_packs);
  return ids;
}

std::vector<uint32_t> seen_card_ids(std::span<const SeenPack> seen_packs) {
  std::vector<uint32_t> ids;
  append_seen(ids, seen_packs);
  return ids;
}

std::vector<std::string> seen_card_colors(std::span<const SeenPack> seen_packs, const RatingMap& ratings) {
  std::vector<std::string> colors;
  for (const SeenPack& pack : seen_packs) {
    for (uint32_t id : pack.cards) {
      // Unrated cards are skipped, so positions in the result do not match positions in the packs;
      // a card seen twice contributes its colours twice.
      if (auto rating = ratings.find(id); rating != ratings.end()) colors.push_back(rating->second.color);
    }
  }
  return colors;
}

std::vector<std::string> pack_source_labels(std::span<const uint32_t> pack, const PowerRatings& power) {
  std::vector<std::string> labels;
  for (uint32_t id : pack) {
    auto entry = power.find(id);
    if (entry == power.end()) continue;
    const PowerRatingEntry& rating = entry->second;
    // The proxy mark is added only to an observed rating; a proxy that was not observed shows its
    // bare source.
    labels.push_back(rating.observed && rating.proxy ? rating.source + " (proxy)" : rating.source);
  }
  return labels;
}

std::vector<SourceObservation> source_observations(const power::RatingSourceEntries& entries) {
  std::vector<SourceObservation> observations;
  observations.reserve(entries.size());
  for (const auto& [id, entry] : entries) observations.push_back({entry.source, entry.proxy});
  return observations;
}

std::vector<uint32_t> ids_missing_from_catalog(std::span<const uint32_t> ids,
                                               const std::unordered_map<uint32_t, double>& power) {
  std::vector<uint32_t> missing;
  for (uint32_t id : ids) {
    // Presence decides, not the value: an id with a power of 0 counts as covered. A missing id
    // repeated in `ids` is repeated in the result.
    if (!power.contains(id)) missing.push_back(id);
  }
  return missing;
}

// ---- Practice draft tables ------------------------------------------------------------

RatingMap unique_ratings_by_name(std::span<const Rating> ratings_in_order) {
  RatingMap unique;
  // The views point into `ratings_in_order`, which outlives this set, so no name is copied.
  std::unordered_set<std::string_view> names;
  for (const Rating& rating : ratings_in_order) {
    // The first rating of a name wins, which makes the input order significant: one name under ids
    // 10 and 20, in that order, keeps only 10.
    if (!names.insert(rating.name).second) continue;
    unique.emplace(rating.mtga_id, rating);
  }
  return unique;
}

PowerRatings join_power_with_evidence(const std::unordered_map<uint32_t, double>& power,
                                      const std::unordered_map<uint32_t, RatingSourceNote>& evidence) {
  PowerRatings joined;
  joined.reserve(power.size());
  // `power` decides which ids appear; evidence for an id without a power is dropped.
  for (const auto& [id, value] : power) {
    const auto note = evidence.find(id);
    // Without a note only the base score is set, and the other fields keep their defaults.
    joined.emplace(id, note != evidence.end() ? power::entry_of(note->second, value) : PowerRatingEntry{.base_score = value});
  }
  return joined;
}

}  // namespace quor::draft::advisor
