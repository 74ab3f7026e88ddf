#include "draft/ratings/rating_sources.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "cards/card_metadata_backfill.h"
#include "draft/power/power_ratings.h"
#include "draft/power/provisional_prior.h"
#include "draft/ratings/cached_replies.h"
#include "draft/ratings/grade_scales.h"
#include "draft/ratings/pinned_catalog.h"
#include "util/ascii_text.h"
#include "util/local_time.h"
#include "util/unicode.h"

namespace quor::draft::ratings {
namespace {

constexpr std::string_view kDefaultFormat = "PremierDraft";
constexpr std::string_view kLciArchiveLabel = "17Lands LCI PremierDraft archive (Nov\u2013Dec 2023)";

// Prior weight, in games, with which a win rate is shrunk towards its snapshot's mean.
constexpr double kPriorGames = 300.0;
// Fewest games in hand for a win rate to count as an observation on its own.
constexpr uint32_t kHealthyGames = 100;
uint32_t games_in_hand(const Rating& rating) { return rating.ever_drawn_game_count.value_or(0); }

bool has_valid_win_rate(const Rating& rating) {
  const std::optional<double>& win_rate = rating.ever_drawn_win_rate;
  return win_rate && std::isfinite(*win_rate) && *win_rate > 0.0 && *win_rate <= 1.0;
}

bool is_healthy(const Rating& rating) { return has_valid_win_rate(rating) && games_in_hand(rating) >= kHealthyGames; }

// Some games in hand, too few to stand alone: the shrinking weighs them lightly.
bool is_sparse(const Rating& rating) {
  return has_valid_win_rate(rating) && games_in_hand(rating) > 0 && games_in_hand(rating) < kHealthyGames;
}

bool is_ascii_graphic(char c) { return c > ' ' && c < '\x7f'; }

bool is_basic_land_name(std::string_view name) {
  // Nearly every name starts and ends in a printable ASCII byte and needs no trimming.
  if (name.empty() || !is_ascii_graphic(name.front()) || !is_ascii_graphic(name.back())) {
    name = util::trim_white_space(name);
  }
  if (name.starts_with("Snow-Covered ")) name.remove_prefix(std::string_view("Snow-Covered ").size());
  for (std::string_view basic : {"Plains", "Island", "Swamp", "Mountain", "Forest", "Wastes"}) {
    if (name == basic) return true;
  }
  return false;
}

// True when "basic" and "land" are among the words (runs of ASCII letters, in either case)
// of the type texts. Each text is read in place: this runs for every record of a snapshot.
template <class Texts>
bool type_words_say_basic_land(const Texts& texts) {
  bool basic = false;
  bool land = false;
  for (std::string_view text : texts) {
    std::size_t begin = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
      const char c = at < text.size() ? text[at] : ' ';
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
      const std::string_view word = text.substr(begin, at - begin);
      basic = basic || util::equals_ignoring_ascii_case(word, "basic");
      land = land || util::equals_ignoring_ascii_case(word, "land");
      begin = at + 1;
    }
  }
  return basic && land;
}

bool is_basic_land(const Rating& rating) {
  return is_basic_land_name(rating.name) || type_words_say_basic_land(rating.types);
}

// The win rate shrunk towards the snapshot's mean, as points around the mean's 52.
double shrunk_score(const Rating& rating, double mean) {
  const double games = games_in_hand(rating);
  return 100.0 * ((kPriorGames * mean + *rating.ever_drawn_win_rate * games) / (games + kPriorGames) - mean) +
         power::kWinRatePointsMean;
}

std::string percentile_grade(double percentile) {
  if (percentile >= 0.97) return "A+";
  if (percentile >= 0.90) return "A";
  if (percentile >= 0.78) return "B+";
  if (percentile >= 0.58) return "B";
  if (percentile >= 0.38) return "C+";
  if (percentile >= 0.18) return "C";
  if (percentile >= 0.06) return "D";
  return "F";
}

// The rarities a snapshot's mean is taken of, by parse_rarity rank.
constexpr std::array<std::string_view, 4> kRarityNouns = {"mythic", "rare", "uncommon", "common"};

// A snapshot's healthy records (basic lands aside): their mean win rate, their sorted
// scores, and the mean score of each rarity that has any.
struct Population {
  double mean = 0.0;
  std::vector<double> sorted_scores;
  std::array<std::optional<double>, kRarityNouns.size()> rarity_scores;
};

bool in_population(const Rating& rating) { return is_healthy(rating) && !is_basic_land(rating); }

// What holds a snapshot's records unchanged: the caller (the given map, which may change
// between calls), the process (a built-in archive), a parsed cached reply or the kept
// copy of the given map.
struct SnapshotOwner {
  bool lasting = false;                  // an archive, a cached reply or a kept copy
  std::shared_ptr<const void> reply;     // the reply's records or the copy; none for an archive
};

Population population_of(const RatingMap& ratings) {
  Population population;
  std::vector<const Rating*> members;
  double total = 0.0;
  for (const auto& [id, rating] : ratings) {
    if (!in_population(rating)) continue;
    members.push_back(&rating);
    total += *rating.ever_drawn_win_rate;
  }
  if (members.empty()) return population;
  population.mean = total / static_cast<double>(members.size());
  population.sorted_scores.reserve(members.size());
  std::array<std::pair<double, std::size_t>, kRarityNouns.size()> by_rarity{};
  for (const Rating* rating : members) {
    const double score = shrunk_score(*rating, population.mean);
    population.sorted_scores.push_back(score);
    if (const std::uint8_t rank = parse_rarity(rating->rarity); rank < by_rarity.size()) {
      by_rarity[rank].first += score;
      ++by_rarity[rank].second;
    }
  }
  std::sort(population.sorted_scores.begin(), population.sorted_scores.end());
  for (std::size_t rank = 0; rank < by_rarity.size(); ++rank) {
    const auto [sum, cards] = by_rarity[rank];
    if (cards > 0) population.rarity_scores[rank] = sum / static_cast<double>(cards);
  }
  return population;
}

// The populations of the snapshots whose records cannot change while they live, worked
// out once: a built-in archive lives for the whole process, a parsed cached reply while
// anything holds it (a rewritten file is parsed into new records). Entries whose reply
// nothing else holds any more are dropped, so their address cannot be taken again.
class PopulationMemo {
 public:
  std::shared_ptr<const Population> get(const RatingMap& ratings, const SnapshotOwner& owner) {
    if (!owner.lasting) return std::make_shared<const Population>(population_of(ratings));
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const auto& item) { return item.second.reply && item.second.reply.use_count() == 1; });
    Entry& entry = entries_[&ratings];
    if (!entry.population) entry = Entry{owner.reply, std::make_shared<const Population>(population_of(ratings))};
    return entry.population;
  }

 private:
  struct Entry {
    std::shared_ptr<const void> reply;
    std::shared_ptr<const Population> population;
  };
  std::mutex mutex_;
  std::unordered_map<const RatingMap*, Entry> entries_;
};

PopulationMemo& population_memo() {
  static PopulationMemo memo;
  return memo;
}

// Shared copies of the given maps: the given map may change between calls, so a copy is
// handed out only while it still equals the map it was made of. Comparing a set's map
// costs a fraction of copying it, and a pick reads the same set's map again and again.
class GivenCopies {
 public:
  std::shared_ptr<const RatingMap> get(const RatingMap& given) {
    std::lock_guard lock(mutex_);
    auto kept = std::find_if(entries_.begin(), entries_.end(),
                             [&](const Entry& entry) { return entry.address == &given; });
    if (kept != entries_.end() && *kept->copy == given) return kept->copy;
    auto copy = std::make_shared<const RatingMap>(given);
    if (kept != entries_.end()) {
      kept->copy = copy;
    } else {
      if (entries_.size() == kMaxEntries) entries_.erase(entries_.begin());
      entries_.push_back({&given, copy});
    }
    return copy;
  }

 private:
  // A few sets' maps at most are in use at once (the live draft, a practice draft).
  static constexpr std::size_t kMaxEntries = 4;
  struct Entry {
    const RatingMap* address = nullptr;  // compared, never read through
    std::shared_ptr<const RatingMap> copy;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

GivenCopies& given_copies() {
  static GivenCopies copies;
  return copies;
}

// Where a snapshot's label comes from: a built-in archive, a cached reply, or (neither)
// the given map.
struct LabelSource {
  const RatingArchive* archive = nullptr;
  const detail::CachedReply* reply = nullptr;
};

// The snapshots in precedence order, and what keeps the cached ones alive. `owners` and
// `label_sources` run beside `list`: what holds each snapshot's records unchanged (see
// population_memo) and where its label comes from.
struct Snapshots {
  std::vector<RatingSnapshot> list;
  std::vector<SnapshotOwner> owners;
  std::vector<LabelSource> label_sources;
  std::vector<detail::CachedReply> cached;
};

Snapshots gather_snapshots(const std::string& set, const std::string& format, const RatingMap& given,
                           const std::filesystem::path& folder) {
  Snapshots snapshots;
  snapshots.cached = detail::list_cached_replies(folder);
  const std::vector<RatingArchive>& archives = builtin_rating_archives();
  std::vector<RatingSnapshot>& list = snapshots.list;
  list.reserve(1 + archives.size() + snapshots.cached.size());
  snapshots.owners.reserve(list.capacity());
  snapshots.label_sources.reserve(list.capacity());

  // Labels are written later, for the snapshots that rate a card (see label_used_snapshots).
  auto add_archive = [&](const RatingArchive& archive, bool off_target) {
    list.push_back({"", archive.set_code, &archive.ratings, &archive.best_by_name_key, off_target});
    snapshots.owners.push_back({.lasting = true, .reply = nullptr});
    snapshots.label_sources.push_back({.archive = &archive, .reply = nullptr});
  };
  auto add_cached = [&](const detail::CachedReply& reply, bool off_target) {
    list.push_back({"", reply.set, &reply.ratings->ratings, &reply.ratings->best_by_name_key, off_target});
    snapshots.owners.push_back({.lasting = true, .reply = reply.ratings});
    snapshots.label_sources.push_back({.archive = nullptr, .reply = &reply});
  };
  auto same_format = [&](std::string_view other) { return util::equals_ignoring_ascii_case(other, format); };

  // The given map needs no name index: a card is matched by name only when the given map
  // names it, and then the given map already holds it under its own id.
  if (!given.empty()) {
    list.push_back({"", set, &given, nullptr, false});
    snapshots.owners.push_back({});
    snapshots.label_sources.push_back({});
  }
  for (const RatingArchive& archive : archives) {
    if (archive.set_code == set && same_format(archive.format)) {
      add_archive(archive, false);
      break;
    }
  }
  for (const detail::CachedReply& reply : snapshots.cached) {
    if (reply.set == set && same_format(reply.format)) add_cached(reply, false);
  }
  for (const RatingArchive& archive : archives) {
    if (archive.set_code == set && !same_format(archive.format)) add_archive(archive, true);
  }
  for (const detail::CachedReply& reply : snapshots.cached) {
    if (reply.set == set && !same_format(reply.format)) add_cached(reply, true);
  }
  for (const RatingArchive& archive : archives) {
    if (archive.set_code != set) add_archive(archive, true);
  }
  for (const detail::CachedReply& reply : snapshots.cached) {
    if (reply.set != set) add_cached(reply, true);
  }
  if (set.empty()) {
    for (RatingSnapshot& snapshot : list) snapshot.off_target = true;
  }
  return snapshots;
}

// A built-in archive says so: read as "snapshot" it would pass for the service's answer.
std::string archive_label(std::string_view set_code, std::string_view format) {
  if (util::equals_ignoring_ascii_case(set_code, "lci") && util::equals_ignoring_ascii_case(format, "premierdraft")) {
    return std::string(kLciArchiveLabel);
  }
  return "17Lands " + util::to_upper_ascii(set_code) + " " + std::string(format) + " archive (built in)";
}

std::string cached_reply_label(std::string_view set, std::string_view format) {
  return "17Lands " + std::string(set) + " " + std::string(format) + " snapshot (cached)";
}

// The given map is named by where it came from: the service's answer is a live snapshot,
// what was at hand when the service did not answer keeps its own name, as the library
// names it when it lists it.
std::string given_label(RatingsOrigin origin, const std::string& set, const std::string& format) {
  switch (origin) {
    case RatingsOrigin::cached_reply:
      return cached_reply_label(set, format);
    case RatingsOrigin::builtin_archive:
      return archive_label(set, format);
    case RatingsOrigin::service_answer:
    case RatingsOrigin::nothing_at_hand:
    case RatingsOrigin::practice_table:
      break;
  }
  return "17Lands " + set + " " + format + " snapshot";
}

// Writes the labels of the snapshots in `used`: only those name a card's source, and a
// label costs a few strings, for each of the dozens of snapshots on every pick.
void label_used_snapshots(Snapshots& snapshots, const std::set<std::size_t>& used, const std::string& set,
                          const std::string& format, RatingsOrigin given_origin) {
  for (std::size_t s : used) {
    const LabelSource& source = snapshots.label_sources[s];
    std::string& label = snapshots.list[s].label;
    if (source.archive != nullptr) {
      label = archive_label(source.archive->set_code, source.archive->format);
    } else if (source.reply != nullptr) {
      label = cached_reply_label(source.reply->set, source.reply->format);
    } else {
      label = given_label(given_origin, set, format);
    }
  }
}

// The given map read through its kept copy, which lasts while anything holds it: the view
// shares it, and its population is worked out once rather than on every call.
void read_given_through_kept_copy(Snapshots& snapshots) {
  for (std::size_t s = 0; s < snapshots.list.size(); ++s) {
    if (snapshots.owners[s].lasting) continue;
    std::shared_ptr<const RatingMap> copy = given_copies().get(*snapshots.list[s].ratings);
    snapshots.list[s].ratings = copy.get();
    snapshots.owners[s] = {.lasting = true, .reply = std::move(copy)};
  }
}

// Every record of the used snapshots, the earlier snapshot first for an id rated by two.
// A single snapshot is shared rather than copied: an archive or a cached reply as it is
// kept, the given map through a copy kept while it equals it.
SharedRatingMap records_of_used_snapshots(const Snapshots& snapshots, const std::set<std::size_t>& used) {
  if (used.empty()) return {};
  if (used.size() == 1 && snapshots.owners[*used.begin()].lasting) {
    const std::size_t s = *used.begin();
    return SharedRatingMap(std::shared_ptr<const RatingMap>(snapshots.owners[s].reply, snapshots.list[s].ratings));
  }
  RatingMap records;
  for (std::size_t s : used) {
    for (const auto& [id, rating] : *snapshots.list[s].ratings) records.try_emplace(id, rating);
  }
  return SharedRatingMap(std::move(records));
}

// True when `ratings` already holds `record` under `id`, as matching it would put it there.
bool holds_as_matched(const RatingMap& ratings, uint32_t id, const Rating& record) {
  const auto found = ratings.find(id);
  if (found == ratings.end()) return false;
  if (record.mtga_id == id) return &found->second == &record || found->second == record;
  Rating renumbered = record;
  renumbered.mtga_id = id;
  return found->second == renumbered;
}

std::string percentile_grade_in(const Population& population, double score) {
  const auto at_or_below = std::upper_bound(population.sorted_scores.begin(), population.sorted_scores.end(), score) -
                           population.sorted_scores.begin();
  return percentile_grade(static_cast<double>(at_or_below) / static_cast<double>(population.sorted_scores.size()));
}

power::RatingSourceEntry win_rate_points_entry(std::string source, std::string grade, double points, bool proxy,
                                               bool observed, const std::string& origin) {
  return {std::move(source), std::move(grade), points, proxy, observed, power::RatingScale::win_rate_points,
          power::RatingBasis::rated, origin};
}

// A card with some games in hand but fewer than the healthy count: its win rate shrunk
// towards the snapshot's mean as every other is, on the same scale. `label` names the
// snapshot.
power::RatingSourceEntry sparse_entry(const Rating& record, const Population& population, const std::string& label,
                                      bool proxy, const std::string& origin) {
  const double score = shrunk_score(record, population.mean);
  const uint32_t games = games_in_hand(record);
  return win_rate_points_entry(label + ": only " + std::to_string(games) + (games == 1 ? " game" : " games") +
                                   " in hand, so its win rate is weighed lightly against the set's average",
                               percentile_grade_in(population, score), score, proxy, true, origin);
}

// A card without a usable win rate: the snapshot's mean score of the card's rarity, or of
// all its cards when the rarity is unknown or unrated there.
power::RatingSourceEntry average_entry(std::string_view rarity, const Population& population,
                                       const std::string& label, bool proxy) {
  const std::uint8_t rank = parse_rarity(rarity);
  const bool rated_rarity = rank < kRarityNouns.size() && population.rarity_scores[rank].has_value();
  const double score = rated_rarity ? *population.rarity_scores[rank] : power::kWinRatePointsMean;
  const std::string noun = rated_rarity ? std::string(kRarityNouns[rank]) : "card";
  return win_rate_points_entry(label + ": no win rate for this card yet, so it stands at the set's average " + noun,
                               percentile_grade_in(population, score) + "?", score, proxy, false, label);
}

power::RatingSourceEntry basic_land_entry(const Population& population, const std::string& label) {
  return bottom_of_scale_entry(population.sorted_scores.front(), label, power::RatingScale::win_rate_points, true);
}

power::RatingSourceEntry unknown_card_entry(const Population& population, const std::string& label) {
  return bottom_of_scale_entry(population.sorted_scores.front(), label, power::RatingScale::win_rate_points, false);
}

// What a card at the Power prior has in the snapshot `label` that matched it, which holds
// no healthy record: a win rate on too few games, or no win rate at all (the built-in
// archives of most sets count games but carry no win rates).
std::string prior_note_on_record(const Rating& record, const std::string& label) {
  if (!has_valid_win_rate(record)) return "; no win rate in " + label;
  const uint32_t games = games_in_hand(record);
  if (games == 0) return "; no games in hand in " + label;
  return "; sparse raw observation: " + label + " (" + std::to_string(games) + (games == 1 ? " game" : " games") +
         "; insufficient sample)";
}

struct Match {
  std::size_t snapshot = 0;
  const Rating* record = nullptr;
};

// How much a record can tell of its card, best first: a healthy win rate, a sparse one,
// none.
int evidence_rank(const Rating& rating) { return is_healthy(rating) ? 0 : is_sparse(rating) ? 1 : 2; }

// Each requested card's record: the first snapshot with a healthy one, directly or by
// name; failing that, the first with a sparse win rate; failing that, the first with any.
std::unordered_map<uint32_t, Match> match_cards(const std::vector<RatingSnapshot>& snapshots,
                                                std::span<const uint32_t> ids, const RatingMap& given) {
  // The name key of each requested card that the given map names.
  std::vector<std::optional<std::string>> keys(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (auto found = given.find(ids[i]); found != given.end() && !util::trim_white_space(found->second.name).empty()) {
      keys[i] = name_key(found->second.name);
    }
  }
  std::unordered_map<uint32_t, Match> merged;
  for (const int pass : {0, 1, 2}) {
    for (std::size_t s = 0; s < snapshots.size(); ++s) {
      const RatingSnapshot& snapshot = snapshots[s];
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if (merged.contains(ids[i])) continue;
        const Rating* candidate = nullptr;
        if (auto direct = snapshot.ratings->find(ids[i]); direct != snapshot.ratings->end()) {
          candidate = &direct->second;
        } else if (keys[i] && snapshot.best_by_name_key != nullptr) {
          if (auto by_name = snapshot.best_by_name_key->find(*keys[i]); by_name != snapshot.best_by_name_key->end()) {
            candidate = &snapshot.ratings->at(by_name->second);
          }
        }
        if (candidate != nullptr && evidence_rank(*candidate) == pass) merged.emplace(ids[i], Match{s, candidate});
      }
    }
  }
  return merged;
}

// Supplemental entries are the same when source, score, grade and note agree.
bool same_entry(const SupplementalRatingEntry& a, const SupplementalRatingEntry& b) {
  const bool same_score = a.score.has_value() == b.score.has_value() && (!a.score || *a.score == *b.score);
  return a.source == b.source && same_score && a.grade == b.grade && a.note == b.note;
}

// Absent first; present scores by their bit patterns (ascending for non-negative scores).
bool score_less(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && b;
  return std::bit_cast<uint64_t>(*a) < std::bit_cast<uint64_t>(*b);
}

bool text_less(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && b;
  return *a < *b;
}

bool entry_less(const SupplementalRatingEntry& a, const SupplementalRatingEntry& b) {
  if (a.source != b.source) return a.source < b.source;
  if (score_less(a.score, b.score) || score_less(b.score, a.score)) return score_less(a.score, b.score);
  if (text_less(a.grade, b.grade) || text_less(b.grade, a.grade)) return text_less(a.grade, b.grade);
  return text_less(a.note, b.note);
}

void merge_supplemental(SupplementalRatings& into, SupplementalRatings&& from) {
  for (auto& [key, entries] : from) {
    std::vector<SupplementalRatingEntry>& list = into[key];
    for (SupplementalRatingEntry& entry : entries) {
      const bool known = std::any_of(list.begin(), list.end(), [&](const auto& kept) { return same_entry(kept, entry); });
      if (!known) list.push_back(std::move(entry));
    }
    std::stable_sort(list.begin(), list.end(), entry_less);
  }
}

bool is_fetchable_set(std::string_view set) {
  if (set.size() < 3 || set.size() > 5) return false;
  return std::all_of(set.begin(), set.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool is_fetchable_format(std::string_view format) {
  return format == "Sealed" || format == "TradDraft" || format == "QuickDraft" || format == "PremierDraft";
}

RatingMap copy_of_memo_entry(const RatingEngine& engine, std::string_view set, std::string_view format) {
  auto found = engine.ratings_cache.find(ratings_cache_key(set, format));
  return found == engine.ratings_cache.end() ? RatingMap{} : found->second.ratings;
}

void fill_from_card_cache(RatingEngine& engine, RatingMap& ratings, std::span<const uint32_t> ids) {
  cards::fill_card_metadata_map(engine.cards.cards_db, ratings, ids, engine.cards.rows);
}

// The records of `ids` that the card cache completes or adds, as filling `ratings` in
// place would leave them: only those that it changes.
RatingMap card_cache_changes(RatingEngine& engine, const RatingMap& ratings, std::span<const uint32_t> ids) {
  // Only a card without a record or with a gap can change: the others are not read.
  RatingMap filled;
  std::vector<uint32_t> open_ids;
  for (uint32_t id : ids) {
    const auto record = ratings.find(id);
    if (record == ratings.end()) {
      open_ids.push_back(id);
    } else if (cards::lacks_card_metadata(record->second)) {
      open_ids.push_back(id);
      filled.try_emplace(id, record->second);
    }
  }
  if (open_ids.empty()) return filled;
  fill_from_card_cache(engine, filled, open_ids);
  std::erase_if(filled, [&](const auto& item) {
    const auto record = ratings.find(item.first);
    return record != ratings.end() && record->second == item.second;
  });
  return filled;
}

// `ratings` completed from the card cache for `ids`; copied only when that changes it.
void complete_from_card_cache(RatingEngine& engine, SharedRatingMap& ratings, std::span<const uint32_t> ids) {
  RatingMap changes = card_cache_changes(engine, ratings, ids);
  if (changes.empty()) return;
  RatingMap& edited = ratings.edit();
  for (auto& [id, record] : changes) edited.insert_or_assign(id, std::move(record));
}

// The memo entry a live view reads: a practice draft's table, taken from the signed
// catalog, is no 17Lands rating of the live draft, and the library lists what the live
// draft has instead.
const RatingsCacheEntry* live_memo_entry(const RatingEngine& engine, std::string_view set, std::string_view format) {
  const auto found = engine.ratings_cache.find(ratings_cache_key(set, format));
  if (found == engine.ratings_cache.end() || found->second.origin == RatingsOrigin::practice_table) return nullptr;
  return &found->second;
}

// The memo's ratings of the set and format completed from the card cache for `ids`, as a
// copy filled in place would be, and where the memo's ratings came from. The memo's own
// map serves when the card cache adds nothing to it (the usual case once its cards are
// cached): a set's map is not copied on every pick. Only the requested cards' records are
// filled, so the copy is made only when one of them changes.
class GivenRatings {
 public:
  GivenRatings(RatingEngine& engine, std::string_view set, std::string_view format, std::span<const uint32_t> ids) {
    const RatingsCacheEntry* entry = live_memo_entry(engine, set, format);
    const RatingMap* memo = entry == nullptr ? nullptr : &entry->ratings;
    if (entry != nullptr) origin_ = entry->origin;
    RatingMap changes = card_cache_changes(engine, memo != nullptr ? *memo : owned_, ids);
    if (memo != nullptr && changes.empty()) {
      view_ = memo;
      return;
    }
    if (memo != nullptr) owned_ = *memo;
    for (auto& [id, record] : changes) owned_.insert_or_assign(id, std::move(record));
    view_ = &owned_;
  }
  GivenRatings(const GivenRatings&) = delete;
  GivenRatings& operator=(const GivenRatings&) = delete;

  const RatingMap& get() const { return *view_; }
  RatingsOrigin origin() const { return origin_; }

 private:
  RatingMap owned_;
  const RatingMap* view_ = nullptr;
  RatingsOrigin origin_ = RatingsOrigin::nothing_at_hand;  // no memo entry: only the card cache's records
};

RatingLibrary library_of(const RatingEngine& engine) {
  return RatingLibrary{.folder = engine.seventeen_lands.rating_library(),
                       .evaluation_date = util::today_local_date(engine.seventeen_lands.current_time()),
                       .priors = engine.priors,
                       .views = engine.views};
}

RatingSources resolve_from_pinned_catalog(RatingEngine& engine, const PinnedCatalogView& pinned, std::string_view set,
                                          std::string_view format, std::span<const uint32_t> ids) {
  RatingMap ratings = pinned.ratings;
  std::vector<uint32_t> missing;
  for (uint32_t id : ids) {
    if (!ratings.contains(id)) missing.push_back(id);
  }
  if (!missing.empty()) {
    const RatingMap given = copy_of_memo_entry(engine, set, format);
    RatingSources completion = build_rating_sources(set, format, missing, given, library_of(engine));
    for (uint32_t id : missing) {
      if (auto found = completion.ratings.find(id); found != completion.ratings.end()) {
        ratings.insert_or_assign(id, found->second);
      }
    }
  }
  RatingSources result;
  result.ratings = SharedRatingMap(std::move(ratings));
  result.source_entries = catalog_rating_map(pinned.power);
  return result;
}

}  // namespace

RatingMap& SharedRatingMap::edit() {
  // Changed in place only when made here and held by nothing else.
  if (!owned_ || map_.use_count() != 1) {
    map_ = std::make_shared<RatingMap>(get());
    owned_ = true;
  }
  return const_cast<RatingMap&>(*map_);
}

const RatingMap& SharedRatingMap::empty_map() {
  static const RatingMap empty;
  return empty;
}

bool is_basic_land(std::string_view name, std::string_view type_line) {
  return is_basic_land_name(name) || type_words_say_basic_land(std::span<const std::string_view>(&type_line, 1));
}

power::RatingSourceEntry bottom_of_scale_entry(double weakest, const std::string& label, power::RatingScale scale,
                                               bool basic_land) {
  const double score = weakest - kBottomOfScaleMargin;
  const std::string reason = basic_land
                                 ? ": a basic land, free in every deck, so it ranks below every card of the set"
                                 : ": a card unknown to the statistics and the card data, so it ranks below every "
                                   "card of the set";
  return {label + reason, basic_land ? "F" : "F?", score, false, false, scale, power::RatingBasis::rated, label};
}

RatingSnapshot archive_rating_snapshot(const RatingArchive& archive, bool off_target) {
  return RatingSnapshot{archive_label(archive.set_code, archive.format), archive.set_code, &archive.ratings,
                        &archive.best_by_name_key, off_target};
}

// What a kept view was built of, and the view without its supplemental ratings. The
// snapshots are known by the records they hold: the owners are held here, so no other
// records can take their addresses while the view is kept.
struct RatingViewMemo::Kept {
  struct Source {
    const RatingMap* ratings = nullptr;
    const NameKeyIndex* best_by_name_key = nullptr;
    std::string set;
    bool off_target = false;
    const RatingArchive* archive = nullptr;  // the label's source: an archive,
    std::string reply_set;                   // else a cached reply of this set and format,
    std::string reply_format;                // else (both empty) the given map

    bool operator==(const Source&) const = default;
  };

  std::string set_code;
  std::string event_format;
  RatingsOrigin given_origin = RatingsOrigin::service_answer;  // what the given map's label names
  std::vector<uint32_t> ids;
  std::vector<Source> sources;
  std::vector<std::shared_ptr<const void>> owners;
  SharedRatingMap ratings;
  power::RatingSourceEntries source_entries;
  std::set<std::size_t> used;  // the snapshots that rated a card, by their place in `sources`
  std::set<std::string> used_sets;
};

// Here, where what it keeps is complete.
RatingViewMemo::RatingViewMemo() = default;
RatingViewMemo::~RatingViewMemo() = default;
void RatingViewMemo::clear() { kept.reset(); }

namespace {

std::vector<RatingViewMemo::Kept::Source> sources_of(const Snapshots& snapshots) {
  std::vector<RatingViewMemo::Kept::Source> sources;
  sources.reserve(snapshots.list.size());
  for (std::size_t s = 0; s < snapshots.list.size(); ++s) {
    const RatingSnapshot& snapshot = snapshots.list[s];
    const LabelSource& label = snapshots.label_sources[s];
    sources.push_back({.ratings = snapshot.ratings,
                       .best_by_name_key = snapshot.best_by_name_key,
                       .set = snapshot.set,
                       .off_target = snapshot.off_target,
                       .archive = label.archive,
                       .reply_set = label.reply != nullptr ? label.reply->set : std::string(),
                       .reply_format = label.reply != nullptr ? label.reply->format : std::string()});
  }
  return sources;
}

// Adds the records and the entries of `ids`, whose matches are `merged`, to `result`;
// `used` are the snapshots that rate a card of the whole request (their labels written),
// and `result.ratings` holds their records already.
void rate_cards(const Snapshots& snapshots, const std::string& set_code, std::span<const uint32_t> ids,
                const std::unordered_map<uint32_t, Match>& merged, const std::set<std::size_t>& used,
                const RatingLibrary& library, RatingSources& result);

std::set<std::size_t> snapshots_used(const std::unordered_map<uint32_t, Match>& merged) {
  std::set<std::size_t> used;
  for (const auto& [id, match] : merged) used.insert(match.snapshot);
  return used;
}

// The cards of `ids` (ascending) that `kept` (ascending) lacks; none when `kept` holds a
// card that `ids` lacks.
std::optional<std::vector<uint32_t>> cards_added(const std::vector<uint32_t>& kept, const std::vector<uint32_t>& ids) {
  if (!std::includes(ids.begin(), ids.end(), kept.begin(), kept.end())) return std::nullopt;
  std::vector<uint32_t> added;
  std::set_difference(ids.begin(), ids.end(), kept.begin(), kept.end(), std::back_inserter(added));
  return added;
}

}  // namespace

RatingSources build_rating_sources(std::string_view set, std::string_view format, std::span<const uint32_t> requested,
                                   const RatingMap& given, const RatingLibrary& library, RatingsOrigin given_origin) {
  const std::string set_code = util::to_upper_ascii(util::trim_white_space(set));
  std::string event_format(util::trim_white_space(format));
  if (event_format.empty()) event_format = kDefaultFormat;
  std::vector<uint32_t> ids(requested.begin(), requested.end());
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  Snapshots snapshots = gather_snapshots(set_code, event_format, given, library.folder);
  read_given_through_kept_copy(snapshots);
  RatingSources result;
  std::set<std::string> used_sets;  // the set codes of the snapshots that rated a card
  RatingViewMemo* memo = library.views;
  std::vector<RatingViewMemo::Kept::Source> sources;
  if (memo != nullptr) sources = sources_of(snapshots);
  RatingViewMemo::Kept* kept = memo != nullptr && memo->kept && memo->kept->set_code == set_code &&
                                       memo->kept->event_format == event_format &&
                                       memo->kept->given_origin == given_origin && memo->kept->sources == sources
                                   ? memo->kept.get()
                                   : nullptr;
  // The kept view serves for the cards it rated when the cards added are rated by the
  // snapshots it used (or by none): every card is then rated as the whole request would
  // rate it, on the same snapshots and scale. Otherwise the view is built anew.
  const std::optional<std::vector<uint32_t>> added = kept != nullptr ? cards_added(kept->ids, ids) : std::nullopt;
  if (!added) kept = nullptr;
  std::unordered_map<uint32_t, Match> added_merged;
  if (kept != nullptr && !added->empty()) {
    added_merged = match_cards(snapshots.list, *added, given);
    if (!std::ranges::includes(kept->used, snapshots_used(added_merged))) kept = nullptr;
  }
  if (kept != nullptr) {
    used_sets = kept->used_sets;
    result.ratings = kept->ratings;
    result.source_entries = kept->source_entries;
    if (!added->empty()) {
      ++memo->extended;
      label_used_snapshots(snapshots, kept->used, set_code, event_format, given_origin);
      rate_cards(snapshots, set_code, *added, added_merged, kept->used, library, result);
      kept->ids = ids;
      kept->ratings = result.ratings;
      // rate_cards adds the entries of the added cards and changes no other.
      for (uint32_t id : *added) {
        if (auto entry = result.source_entries.find(id); entry != result.source_entries.end()) {
          kept->source_entries.insert_or_assign(id, entry->second);
        }
      }
    }
  } else {
    const std::unordered_map<uint32_t, Match> merged = match_cards(snapshots.list, ids, given);
    std::set<std::size_t> used = snapshots_used(merged);
    label_used_snapshots(snapshots, used, set_code, event_format, given_origin);
    for (std::size_t s : used) used_sets.insert(snapshots.list[s].set);
    result.ratings = records_of_used_snapshots(snapshots, used);
    rate_cards(snapshots, set_code, ids, merged, used, library, result);
    if (memo != nullptr) {
      ++memo->built;
      auto made = std::make_unique<RatingViewMemo::Kept>();
      made->set_code = set_code;
      made->event_format = event_format;
      made->given_origin = given_origin;
      made->ids = ids;
      made->sources = std::move(sources);
      for (const SnapshotOwner& owner : snapshots.owners) {
        if (owner.reply) made->owners.push_back(owner.reply);
      }
      made->ratings = result.ratings;
      made->source_entries = result.source_entries;
      made->used_sets = used_sets;
      made->used = std::move(used);
      memo->kept = std::move(made);
    }
  }

  // Supplemental ratings of every set code involved.
  std::set<std::string> supplemental_sets = used_sets;
  if (!set_code.empty()) supplemental_sets.insert(set_code);
  const std::filesystem::path packs = library.folder / kSupplementalFolderName;
  for (const std::string& code : supplemental_sets) {
    SupplementalLoad load =
        library.policy != nullptr
            ? load_supplemental_packs(code, format, library.evaluation_date, packs, *library.policy)
            : load_supplemental_from_data_dir(code, format, library.evaluation_date, library.folder);
    merge_supplemental(result.supplemental, std::move(load.ratings));
  }
  return result;
}

namespace {

void rate_cards(const Snapshots& snapshots, const std::string& set_code, std::span<const uint32_t> ids,
                const std::unordered_map<uint32_t, Match>& merged, const std::set<std::size_t>& used,
                const RatingLibrary& library, RatingSources& result) {
  for (const auto& [id, match] : merged) {
    if (holds_as_matched(result.ratings, id, *match.record)) continue;
    Rating record = *match.record;
    record.mtga_id = id;
    result.ratings.edit().insert_or_assign(id, std::move(record));
  }

  // Grade the healthy matches within the snapshot that rated them.
  std::set<std::string> used_sets;
  for (std::size_t s : used) used_sets.insert(snapshots.list[s].set);
  std::map<std::size_t, std::shared_ptr<const Population>> populations;
  for (std::size_t s : used) {
    populations.emplace(s, population_memo().get(*snapshots.list[s].ratings, snapshots.owners[s]));
  }
  const auto label_of = [&](const Match& match, uint32_t id) {
    const std::string& label = snapshots.list[match.snapshot].label;
    return match.record->mtga_id == id ? label : label + " (same card, alternate printing)";
  };
  const auto proxy_of = [&](const Match& match, uint32_t id) {
    return used_sets.size() > 1 || snapshots.list[match.snapshot].off_target || match.record->mtga_id != id;
  };
  for (const auto& [id, match] : merged) {
    if (!is_healthy(*match.record) || is_basic_land(*match.record)) continue;
    const Population& population = *populations.at(match.snapshot);
    const double score = shrunk_score(*match.record, population.mean);
    result.source_entries.emplace(id, win_rate_points_entry(label_of(match, id), percentile_grade_in(population, score),
                                                            score, proxy_of(match, id), true,
                                                            snapshots.list[match.snapshot].label));
  }

  // Every other card on the same scale, so that no card of the request ranks on a number
  // of another: a sparse win rate shrunk like the others, else the average of the card's
  // rarity in the first used snapshot with healthy records; a basic land or a card nothing
  // knows at the bottom.
  std::optional<std::size_t> reference;
  for (std::size_t s : used) {
    if (!populations.at(s)->sorted_scores.empty()) {
      reference = s;
      break;
    }
  }
  for (uint32_t id : ids) {
    if (!reference || result.source_entries.contains(id)) continue;
    const RatingSnapshot& snapshot = snapshots.list[*reference];
    const Population& population = *populations.at(*reference);
    const auto match = merged.find(id);
    const Rating* record = match == merged.end() ? nullptr : match->second.record;
    if (record == nullptr) {
      result.source_entries.emplace(id, unknown_card_entry(population, snapshot.label));
    } else if (is_basic_land(*record)) {
      result.source_entries.emplace(id, basic_land_entry(population, snapshot.label));
    } else if (is_sparse(*record) &&
               !populations.at(match->second.snapshot)->sorted_scores.empty()) {
      result.source_entries.emplace(id, sparse_entry(*record, *populations.at(match->second.snapshot),
                                                     label_of(match->second, id), proxy_of(match->second, id),
                                                     snapshots.list[match->second.snapshot].label));
    } else {
      const bool proxy = used_sets.size() > 1 || snapshot.off_target;
      result.source_entries.emplace(id, average_entry(record->rarity, population, snapshot.label, proxy));
    }
  }

  // Power priors when no snapshot of the request has healthy records.
  for (uint32_t id : ids) {
    if (result.source_entries.contains(id)) continue;
    std::optional<Rating> record;
    if (auto found = result.ratings.find(id); found != result.ratings.end()) record = found->second;
    power::RatingSourceEntry entry = library.priors != nullptr ? library.priors->assess(id, record, set_code)
                                                               : power::provisional_power_assessment(id, record, set_code);
    entry.origin = entry.source;
    if (auto match = merged.find(id); match != merged.end()) {
      entry.source += prior_note_on_record(*match->second.record, snapshots.list[match->second.snapshot].label);
    }
    result.source_entries.emplace(id, std::move(entry));
  }
}

}  // namespace

RatingSources resolve_rating_sources(RatingEngine& engine, std::string_view set, std::string_view format,
                                     std::span<const uint32_t> ids) {
  if (engine.pinned_draft && covers_set_format(engine.pinned_draft->power, set, format)) {
    return resolve_from_pinned_catalog(engine, *engine.pinned_draft, set, format, ids);
  }

  cards::backfill_card_identity(engine.cards, ids);
  const RatingLibrary library = library_of(engine);
  RatingSources result;
  bool given_none = false;
  {
    const GivenRatings given(engine, set, format, ids);
    result = build_rating_sources(set, format, ids, given.get(), library, given.origin());
    given_none = given.get().empty();
  }

  // Only a healthy observation spares the fetch: a sparse one is ranked but not trusted alone.
  const bool observed = std::any_of(ids.begin(), ids.end(), [&](uint32_t id) {
    const auto found = result.ratings.find(id);
    return found != result.ratings.end() && is_healthy(found->second);
  });
  if (!observed && !engine.cards.replaying && is_fetchable_set(set) && is_fetchable_format(format)) {
    cached_17lands_ratings(engine, set, format);
    const GivenRatings fetched(engine, set, format, ids);
    // No ratings before and none now (no reply at hand for a set without built-in data)
    // would build the same view again.
    if (!given_none || !fetched.get().empty()) {
      result = build_rating_sources(set, format, ids, fetched.get(), library, fetched.origin());
    }
  }
  complete_from_card_cache(engine, result.ratings, ids);
  return result;
}

}  // namespace quor::draft::ratings
