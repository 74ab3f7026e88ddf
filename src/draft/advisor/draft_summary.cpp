#include "draft/advisor/draft_summary.h"

#include <utility>
#include <vector>

#include "cards/card_identity_backfill.h"
#include "cards/card_review_facts.h"
#include "draft/advisor/build_records.h"
#include "draft/advisor/build_support.h"
#include "draft/advisor/catalog_pinning.h"
#include "draft/advisor/lane_advice.h"
#include "draft/ratings/pinned_catalog.h"
#include "draft/ratings/rating_sources.h"

namespace quor::draft::advisor {

std::optional<DraftSummary> build_draft_summary(AdvisorContext& context) {
  if (context.pool.empty()) return std::nullopt;
  const std::vector<uint32_t> pool = context.pool;
  cards::backfill_card_identity(context.cards, pool);

  const EventInfo event = parse_event_format(context.event_name);
  const std::vector<uint32_t> ids = draft_card_ids(pool, context.seen_packs);

  ratings::RatingEngine rating_engine = rating_engine_of(context);
  const ratings::RatingSources sources = ratings::resolve_rating_sources(rating_engine, event.set_code, event.format, ids);
  auto power_catalog = resolve_power_catalog(context, event.set_code, event.format, ids, sources.source_entries);
  if (!power_catalog) return std::nullopt;
  const power::RatingSourceEntries catalog_ratings = ratings::catalog_rating_map(**power_catalog);

  const cards::ReviewFactMap facts = cards::load_card_review_facts(context.review_facts_file);
  const PoolCards pool_cards = build_pool_cards(pool, context.cards.cards_db, sources.ratings, facts, catalog_ratings,
                                                    context.cards.rows);
  DeckEvaluation evaluation = evaluate_deck_builds(pool_cards, facts);
  if (evaluation.build_options.empty()) return std::nullopt;  // the evaluation always gives one
  const BuildOption& best = evaluation.build_options.front();

  DraftSummary summary;
  summary.set = event.set_code;
  summary.format = event.format;
  summary.catalog_revision = (*power_catalog)->catalog_revision;
  summary.catalog_evidence = (*power_catalog)->evidence;
  summary.colors = best.colors;
  summary.pool_size = pool.size();
  summary.missing_picks = context.drafts.missing_picks;
  summary.spell_count = best.spell_count;
  summary.land_count = best.land_count;
  // Each card once: the spells, then the drafted lands, which the deck list leaves to
  // the lands.
  summary.cards = best.cards;
  summary.cards.insert(summary.cards.end(), best.lands.begin(), best.lands.end());
  summary.alternatives = best.cuts;
  summary.basic_lands = best.basic_lands;
  summary.confidence = evaluation.confidence;
  summary.alternative_limit = evaluation.alternative_limit;
  summary.build_options = std::move(evaluation.build_options);
  return summary;
}

}  // namespace quor::draft::advisor
