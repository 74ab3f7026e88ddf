#pragma once

// The rating view of a set, a format and a list of cards, as the draft advisor consumes
// it: the 17Lands statistics of the cards, one labelled rating-source entry per card (a
// graded 17Lands observation, a snapshot's estimate on the same scale, or a provisional
// Power prior) and the supplemental provider ratings by card-name key.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "draft/power/power_catalog.h"
#include "draft/ratings/rating_archives.h"
#include "draft/ratings/rating_engine.h"
#include "draft/ratings/rating_name_keys.h"
#include "draft/ratings/supplemental_loading.h"
#include "records/rating.h"

namespace quor::draft::ratings {

// A rating map that may be shared with what it was made of (a set's ratings, a built-in
// archive, a cached reply) rather than copied: a pick reads a set's whole map, and
// copying its hundreds of records every pick costs more than the rest of the view.
// Read it as a map; edit() gives a map of its own to change, copied first when shared.
class SharedRatingMap {
 public:
  SharedRatingMap() = default;
  explicit SharedRatingMap(RatingMap map) : map_(std::make_shared<RatingMap>(std::move(map))), owned_(true) {}
  // A map that stays unchanged while `map` is held.
  explicit SharedRatingMap(std::shared_ptr<const RatingMap> map) : map_(std::move(map)) {}

  const RatingMap& get() const { return map_ ? *map_ : empty_map(); }
  operator const RatingMap&() const { return get(); }  // NOLINT(google-explicit-constructor): read as a map

  std::size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  bool contains(uint32_t id) const { return get().contains(id); }
  const Rating& at(uint32_t id) const { return get().at(id); }
  RatingMap::const_iterator find(uint32_t id) const { return get().find(id); }
  RatingMap::const_iterator begin() const { return get().begin(); }
  RatingMap::const_iterator end() const { return get().end(); }

  RatingMap& edit();

 private:
  static const RatingMap& empty_map();

  std::shared_ptr<const RatingMap> map_;
  bool owned_ = false;  // map_ was made here, as a changeable map
};

struct RatingSources {
  SharedRatingMap ratings;
  power::RatingSourceEntries source_entries;
  SupplementalRatings supplemental;
};

// The rating view a draft last built, kept with what it was built of (the set, the
// format, the cards and the snapshots that could rate them, each snapshot by the records
// it holds) and handed out again while a request names the same cards and finds the same
// snapshots: a draft's later picks show the cards it has seen already, and building their
// view anew on every pick costs the draft quadratically. A changed given map, a rewritten
// cached reply or another card builds the view again. The supplemental ratings are read on
// every call. Its owner's lock guards it; the owner clears it when a new draft starts.
class RatingViewMemo {
 public:
  RatingViewMemo();
  ~RatingViewMemo();
  RatingViewMemo(const RatingViewMemo&) = delete;
  RatingViewMemo& operator=(const RatingViewMemo&) = delete;

  void clear();

  struct Kept;                  // what build_rating_sources keeps, defined beside it
  std::unique_ptr<Kept> kept;  // none until a view is built
  uint64_t built = 0;          // views built anew
  uint64_t extended = 0;       // kept views extended to cards added
};

// Where the rating view finds cached replies and supplemental packs, and the day on
// which the source policy is evaluated.
struct RatingLibrary {
  std::filesystem::path folder;  // the rating library folder; packs in its draft-ratings folder
  std::string evaluation_date;   // "%Y-%m-%d"
  const SourcePolicy* policy = nullptr;  // none: the built-in policy, parsed on every load
  power::ProvisionalPriorMemo* priors = nullptr;  // none: every Power prior worked out anew
  RatingViewMemo* views = nullptr;                 // none: every view built anew
};

// One candidate collection of 17Lands ratings. A view: `ratings` and `best_by_name_key`
// belong to the archive list, a cached reply or the caller's map.
struct RatingSnapshot {
  std::string label;  // the `source` of the entries it rates
  std::string set;
  const RatingMap* ratings = nullptr;
  const NameKeyIndex* best_by_name_key = nullptr;  // none: no matching by name
  bool off_target = false;                         // not for the requested set and format
};

RatingSnapshot archive_rating_snapshot(const RatingArchive& archive, bool off_target);

// A basic land: "Basic" and "Land" among the words of its type line, or a basic land's
// name (a card list made from a 17Lands export types a basic Forest "Land - Forest").
bool is_basic_land(std::string_view name, std::string_view type_line);

// How far, in points, a basic land or a card nothing knows ranks below the weakest card of
// its scale: further than any pool-fit term can lift that card or lower it.
inline constexpr double kBottomOfScaleMargin = 10.0;

// The entry of a card that ranks below every card of a scale whose weakest card scores
// `weakest`, in words a player reads after the scale's `label`: a basic land (free in
// every deck) or a card that neither the statistics nor the card data know.
// The entry is on `scale`, the scale of `weakest`, and its origin is `label`.
power::RatingSourceEntry bottom_of_scale_entry(double weakest, const std::string& label, power::RatingScale scale,
                                               bool basic_land);

// Assembles the view without a network request: the given map, the built-in archives
// and the cached replies, matched per card (directly, else by name key across
// printings; a healthy win rate first, then a sparse one, then any record), graded by
// percentile within the snapshot that rated them, and the supplemental ratings of the
// set codes involved. Once a snapshot of the request has healthy records, every card of
// the request is on their one win-rate points scale: a sparse win rate shrunk like the
// others, else the average of the card's rarity in that snapshot, and a basic land or a
// card that no record names below every card. Without any, every card gets a Power prior.
// The given map is named by its origin: "17Lands {set} {format} snapshot" for the
// service's answer (or a map of the card cache's records alone), the cached reply's or
// the archive's own name for what was at hand when the service did not answer.
// The cards are rated in ascending order, each once.
RatingSources build_rating_sources(std::string_view set, std::string_view format, std::span<const uint32_t> ids,
                                   const RatingMap& given, const RatingLibrary& library,
                                   RatingsOrigin given_origin = RatingsOrigin::service_answer);

// The advisor's entry point, called with the Engine lock held. With a pinned signed
// catalog that covers the set and format, its ratings and entries (completed for cards
// it lacks from the other sources, without any network request or card-data change).
// Otherwise card identity and metadata are brought up to date, the view is built (the
// memo's ratings named by their origin; a practice draft's table is left out), and
// when no card got a healthy observation a 17Lands fetch and a rebuild follow (never while
// the log is replayed, and only for an upper-case set code of 3 to 5 letters or digits
// and one of the formats Sealed, TradDraft, QuickDraft, PremierDraft).
RatingSources resolve_rating_sources(RatingEngine& engine, std::string_view set, std::string_view format,
                                     std::span<const uint32_t> ids);

}  // namespace quor::draft::ratings
