#pragma once
// The draft advisor as the shell uses it: its records, the live advisor's entry points
// and the practice draft's commands.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cards/card_identity_backfill.h"
#include "draft/advisor/advisor_context.h"
#include "draft/advisor/build_records.h"
#include "draft/advisor/catalog_pinning.h"
#include "draft/advisor/draft_simulator.h"
#include "draft/advisor/draft_summary.h"
#include "draft/advisor/draft_view.h"
#include "draft/advisor/pack_ranking.h"
#include "draft/advisor/pack_recommendations.h"
#include "draft/advisor/pick_verdict.h"
#include "draft/advisor/practice_commands.h"
#include "draft/catalog/catalog_snapshot.h"
#include "draft/power/power_catalog.h"
#include "draft/ratings/rating_engine.h"
#include "records/rating.h"
#include "util/result.h"
