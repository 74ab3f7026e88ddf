#pragma once

// The deck builder's records: one card line of a build or pool (`BuildCard`), a line of
// suggested basic lands, a proposed deck (`BuildOption`), the provisional build lanes
// shown during a draft (`PotentialBuild`), a colour signal, and the summary of a finished
// draft (`DraftSummary`), with their two JSON forms and the deck builder's entry points.
//
// JSON forms (shared by every advisor record):
// - the value form is an nlohmann::json object, whose keys come out in ascending byte
//   order (get_snapshot and the practice replies);
// - the text form is compact JSON text appended to a byte buffer, keys in declaration
//   order (the draft-update and draft-summary-update payloads).
// Both write every field; an absent optional and a non-finite number are null; a map
// keyed by Arena id is an object keyed by the id in decimal. A float `cmc` is written in
// the text form as its own shortest decimal (0.1) and in the value form widened to a
// double first (0.10000000149011612).
//
// All records are plain values: a copy is a deep copy.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cards/card_review_fact.h"
#include "cards/card_text.h"
#include "draft/power/power_catalog.h"
#include "records/rating.h"

namespace SQLite {
class Database;
}

namespace quor::cards {
class CardRowMemo;
}

namespace quor::draft::advisor {

// One card line of a build or of the pool.
struct BuildCard {
  uint32_t arena_id = 0;
  std::string name;
  std::string colors;  // colour letters as the card data gives them; empty when colourless
  uint32_t qty = 0;    // copies in this line
  std::optional<std::string> image;
  std::optional<std::string> art_crop;
  std::string mana_cost;
  float cmc = 0.0f;  // in a build's lists, the value its curve counts (cards::curve_mana_value)
  double score = 0.0;  // the card's power as the deck builder rates it
  uint8_t power = 1;   // `score` rounded half away from zero, held to 1..55
  bool is_land = false;
  bool is_creature = false;
  // Read by the duplicate-copy rules; neither JSON form writes them.
  bool is_equipment_or_aura = false;
  bool is_legendary = false;
  // The colours of the basic land types its type line names ("Land \u2014 Plains Swamp"
  // gives W and B), read by the land rules; neither JSON form writes it.
  cards::ColorSet land_type_colors = 0;

  bool operator==(const BuildCard&) const = default;
};

// One suggested basic land: "Plains", "Island", "Swamp", "Mountain", "Forest" or "Wastes".
struct BasicLand {
  std::string name;
  uint32_t qty = 0;

  bool operator==(const BasicLand&) const = default;
};

// The deck's mana curve: copies at mana value 0, 1, 2, 3, 4, and 5 or more.
using ManaCurve = std::array<uint32_t, 6>;

// What a build's warning is about; its text says it to the player.
enum class BuildWarningKind : uint8_t {
  deck_fill,   // its colours cast fewer than 23 spells: what fills the deck to 40 cards
  curve,       // too many one-drops, few two-drops or many costly cards
  creatures,   // fewer than 10 creatures
  removal,     // fewer than 2 removal spells
  duplicates,  // extra copies that add less than the first
};

// One warning on a build: its kind, which rules read, and the text shown.
struct BuildWarning {
  BuildWarningKind kind = BuildWarningKind::curve;
  std::string text;

  bool operator==(const BuildWarning&) const = default;
};

// The texts of `warnings`, in order.
std::vector<std::string> warning_texts(std::span<const BuildWarning> warnings);

// One proposed deck.
struct BuildOption {
  std::string colors;  // letters ordered by character code (B, G, R, U, W): white-blue is "UW"
  std::string archetype;  // "Aggro", "Midrange" or "Control"
  std::string health;     // "Needs tuning", "Aggressive curve", "Balanced" or "Aggressive"
  std::vector<BuildWarning> warnings;  // both JSON forms write their texts
  uint32_t power_total = 0;
  double power_average = 0.0;
  uint8_t confidence = 0;  // 0..100
  uint32_t spell_count = 0;
  uint32_t land_count = 0;
  std::vector<BuildCard> cards;  // the chosen spells
  std::vector<BuildCard> lands;  // the drafted nonbasic lands it plays, each listed once
  std::vector<BuildCard> cuts;   // drafted copies the deck leaves out
  std::vector<BasicLand> basic_lands;
  ManaCurve curve{};

  bool operator==(const BuildOption&) const = default;
};

// A build of the evaluation before it becomes a BuildOption; `build_score` only orders
// the candidates and sets the confidence.
struct BuildCandidate {
  std::string colors;  // the colour combination's letters, in combination order
  std::string archetype;
  std::string health;
  std::vector<BuildWarning> warnings;
  std::vector<BuildCard> cards;  // spells
  std::vector<BuildCard> lands;  // drafted lands
  std::vector<BuildCard> cuts;
  std::vector<BasicLand> basic_lands;
  ManaCurve curve{};
  double power_average = 0.0;
  double build_score = 0.0;
  uint32_t power_total = 0;
  uint32_t spell_count = 0;      // every spell of the deck, off-colour fillers included
  uint32_t on_color_spells = 0;  // the spells castable in the build's colours
  uint32_t land_count = 17;      // drafted and basic lands together

  bool operator==(const BuildCandidate&) const = default;
};

// One provisional build lane of the pool during a draft: what it plays and what it lacks.
struct PotentialBuild {
  std::string colors;
  std::string archetype;
  std::string health;
  std::vector<BuildCard> current_playables;
  uint32_t spell_count = 0;
  uint32_t missing_creatures = 0;
  uint32_t missing_early_bodies = 0;
  uint32_t missing_removal = 0;
  uint32_t missing_card_advantage = 0;
  uint32_t missing_fixing = 0;
  uint32_t missing_finishers = 0;
  uint32_t missing_synergy_support = 0;
  std::vector<std::string> duplicate_explanations;
  std::vector<std::string> warnings;

  bool operator==(const PotentialBuild&) const = default;
};

// One colour signal read from the packs.
struct DraftSignal {
  std::string color;     // colour letters; empty in the placeholder
  std::string strength;  // strength label
  std::string note;

  bool operator==(const DraftSignal&) const = default;
};

using RatingSourceNote = power::RatingSourceNote;

// The summary of a finished draft with its proposed decks.
struct DraftSummary {
  std::string set;
  std::string format;
  std::string catalog_revision;
  std::unordered_map<uint32_t, RatingSourceNote> catalog_evidence;  // every card the catalog covers
  std::string colors;  // of the recommended deck, ordered as BuildOption::colors
  uint64_t pool_size = 0;
  uint64_t missing_picks = 0;  // picks of the draft the pool lacks: built from pool_size of pool_size + missing_picks
  uint32_t spell_count = 0;
  uint32_t land_count = 0;
  std::vector<BuildCard> cards;         // the recommended deck's spells, then its drafted lands
  std::vector<BuildCard> alternatives;  // other drafted spells
  std::vector<BasicLand> basic_lands;
  std::vector<BuildOption> build_options;  // the recommended one first
  uint8_t confidence = 0;                  // 0..100; low below 65
  uint8_t alternative_limit = 0;           // build options after the first worth offering

  bool operator==(const DraftSummary&) const = default;
};

// A drafted pool as build cards: one entry per distinct Arena id, `qty` the copies drafted.
using PoolCards = std::unordered_map<uint32_t, BuildCard>;

// The ranked deck builds of a pool.
struct DeckEvaluation {
  std::vector<BuildOption> build_options;  // best first; never empty
  uint8_t confidence = 0;
  uint8_t alternative_limit = 0;

  bool operator==(const DeckEvaluation&) const = default;
};

// ---- Copies -------------------------------------------------------------------------

inline DraftSummary clone_draft_summary(const DraftSummary& summary) { return summary; }

// ---- JSON forms ---------------------------------------------------------------------

nlohmann::json build_card_to_value(const BuildCard& card);
nlohmann::json build_cards_to_value(std::span<const BuildCard> cards);
nlohmann::json basic_land_to_value(const BasicLand& land);
nlohmann::json build_option_to_value(const BuildOption& option);
// The value form of a summary, 14 keys (the get_snapshot reply's "draft_summary").
nlohmann::json serialize_draft_summary(const DraftSummary& summary);
// The same for a summary that may be absent: null when it is.
nlohmann::json serialize_draft_summary(const std::optional<DraftSummary>& summary);

void write_build_card_json(const BuildCard& card, std::string& out);
void write_build_cards_json(std::span<const BuildCard> cards, std::string& out);
// Appends the text form of a summary (the draft-summary-update payload); the evidence
// entries come in ascending id order.
void write_draft_summary_json(const DraftSummary& summary, std::string& out);
// Appends null for an absent summary.
void write_draft_summary_json(const std::optional<DraftSummary>& summary, std::string& out);

// ---- Card predicates ----------------------------------------------------------------
// A card's review fact is found under cards::card_name_key of its name; a card without
// one has no role or synergy tags. Colour letters are passed as text ("BG").

// Copies among `cards` with `role`: "creature" reads the card's own flag; any other role
// must be among the card's role tags (combat tricks allowed).
uint32_t count_pool_cards_with_role(std::span<const BuildCard> cards, std::string_view role,
                                    const cards::ReviewFactMap& facts);

// True when the card has a fact, is no synergy payoff itself, and another card of `cards`
// (another Arena id) is a payoff sharing one of its synergy tags.
bool has_synergy_payoff_partner(const BuildCard& card, std::span<const BuildCard> cards,
                                const cards::ReviewFactMap& facts);

// The colours of mana a land can add: what its review fact's text adds
// (cards::produced_mana_colors), with the basic land types of its type line; when neither
// names a colour, the card's own colour letters (card data exports give a land the colours
// of its mana abilities). A nonland adds nothing.
cards::ColorSet land_mana_colors(const BuildCard& card, const cards::ReviewFactMap& facts);

// A nonbasic land (not a basic land nor "Wastes") that adds more than one of `letters`.
bool is_fitting_nonbasic_land(const BuildCard& card, std::string_view letters, const cards::ReviewFactMap& facts);
// The same rule for a land whose added colours (land_mana_colors) are known.
bool is_fitting_nonbasic_land(const BuildCard& card, cards::ColorSet adds, cards::ColorSet colors);

// Every colour set that can cast the card, one bit per cards::ColorSet: when its mana cost
// is known, the sets that pay it (cards::castable_color_sets: generic and hybrid symbols
// included); when it is not, the sets holding every colour letter of the card (none when a
// letter is no colour). A colourless card passes in every set. The colour letters may be a
// colour identity, wider than the cost: they decide only without a cost.
uint32_t castable_color_sets(const BuildCard& card);

// A card that mana of `letters` can cast: the bit of castable_color_sets for the colours
// among `letters` (any other character is ignored).
bool is_castable_in_colors(const BuildCard& card, std::string_view letters);

// A nonland castable in `letters` (is_castable_in_colors).
bool is_nonland_within_colors(const BuildCard& card, std::string_view letters);

// Two or more copies, not a land, and castable in `colors`.
bool is_on_color_duplicate(const BuildCard& card, std::string_view colors);

// The copies of a nonland left after `used` (by Arena id; absent means 0); 0 for a land.
uint32_t unused_copy_count(const BuildCard& card, const std::unordered_map<uint32_t, uint32_t>& used);

// For a nonland with copies left after `used` (by Arena id; absent means 0): a copy of the
// card holding only the copies left. Otherwise none.
std::optional<BuildCard> unused_copies_of_card(const BuildCard& card,
                                               const std::unordered_map<uint32_t, uint32_t>& used);

// ---- Entry points ---------------------------------------------------------------------

// The pool (one id per drafted copy, in pick order) as build cards: identity from the card
// cache, else from the card's rating; mana value with fallbacks through the review facts;
// `score` the card's catalog base (1.0 without one), `power` the power the pack shows for
// it. Never fails: a cache error counts as a missing row. `rows`, when given, is the memo of
// the card cache to read through.
PoolCards build_pool_cards(std::span<const uint32_t> pool, SQLite::Database& cards_db, const RatingMap& ratings,
                           const cards::ReviewFactMap& facts, const power::RatingSourceEntries& catalog_ratings,
                           cards::CardRowMemo* rows = nullptr);

// What the deck builder reads of each card's review fact (its roles, synergy tags, whether
// it pays synergies off, its rules text lower-cased), kept by the fact's name key with the
// fact it was read from and read again only when that fact changes: a draft's pool is
// evaluated on every pick, and reading its cards' texts is most of that work. Its owner's
// lock guards it; the owner clears it when a new draft starts.
class DeckTraitsMemo {
 public:
  DeckTraitsMemo();
  ~DeckTraitsMemo();
  DeckTraitsMemo(const DeckTraitsMemo&) = delete;
  DeckTraitsMemo& operator=(const DeckTraitsMemo&) = delete;

  void clear();

  struct Kept;                  // the traits by name key, defined beside the deck builder
  std::unique_ptr<Kept> kept;  // none until a card with a fact is evaluated
  uint64_t read = 0;           // facts read rather than kept ones used
};

// Every colour combination the pool supports, filled greedily to 23 spells with its lands,
// ranked, with the confidence in the first and how many alternatives are worth offering.
// Every build holds 40 cards or more: when its colours cast fewer than 23 spells, an 18th
// land, then the best cards of one splash colour, then more basic lands make up the rest,
// and a warning says so. `traits` (none: every fact read anew) keeps what the cards'
// facts say between calls.
DeckEvaluation evaluate_deck_builds(const PoolCards& pool, const cards::ReviewFactMap& facts,
                                    DeckTraitsMemo* traits = nullptr);

// A build option as a provisional lane: its gaps against fixed targets and the reasons
// behind its duplicate copies.
PotentialBuild potential_build_from_option(const BuildOption& option, const cards::ReviewFactMap& facts,
                                           const PoolCards& pool);

// One sentence per on-colour duplicate of the pool: how many copies the build keeps and why.
std::vector<std::string> duplicate_copy_explanations(const PoolCards& pool, std::string_view colors,
                                                     std::span<const BuildCard> build_cards,
                                                     const cards::ReviewFactMap& facts);

}  // namespace quor::draft::advisor
