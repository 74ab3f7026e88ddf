#pragma once

// The field tables of the history records: the files and the replies are read and
// written by them (util/json_read.h, util/json_record_write.h).

#include "log/match_history.h"
#include "log/match_history_reply.h"
#include "log/rank_history.h"
#include "util/json_read.h"

template <>
struct quor::util::json::Record<quor::log::MatchRecord> {
  using MatchRecord = quor::log::MatchRecord;
  static constexpr std::string_view name = "MatchRecord";
  static constexpr auto fields = std::tuple{
      field("id", &MatchRecord::id),
      field("completed_at_ms", &MatchRecord::completed_at_ms),
      field("player_name", &MatchRecord::player_name),
      field("opponent_name", &MatchRecord::opponent_name),
      field("deck_name", &MatchRecord::deck_name),
      field("event_id", &MatchRecord::event_id),
      field("match_kind", &MatchRecord::match_kind),
      field("queue_kind", &MatchRecord::queue_kind).optional(),
      field("won", &MatchRecord::won),
      field("games_won", &MatchRecord::games_won),
      field("games_lost", &MatchRecord::games_lost),
      field("reason", &MatchRecord::reason),
  };
};

template <>
struct quor::util::json::Record<quor::log::RankPoint> {
  using RankPoint = quor::log::RankPoint;
  static constexpr std::string_view name = "RankPoint";
  static constexpr auto fields = std::tuple{
      field("captured_at_ms", &RankPoint::captured_at_ms),
      field("mode", &RankPoint::mode),
      field("season_ordinal", &RankPoint::season_ordinal),
      field("class", &RankPoint::rank_class),
      field("level", &RankPoint::level),
      field("step", &RankPoint::step),
      field("wins", &RankPoint::wins),
      field("losses", &RankPoint::losses),
      field("draws", &RankPoint::draws),
  };
};

template <>
struct quor::util::json::Record<quor::log::RunSummary> {
  using RunSummary = quor::log::RunSummary;
  static constexpr std::string_view name = "RunSummary";
  static constexpr auto fields = std::tuple{
      field("event_id", &RunSummary::event_id),
      field("queue_kind", &RunSummary::queue_kind),
      field("deck_name", &RunSummary::deck_name),
      field("started_at_ms", &RunSummary::started_at_ms),
      field("completed_at_ms", &RunSummary::completed_at_ms),
      field("matches", &RunSummary::matches),
      field("wins", &RunSummary::wins),
      field("losses", &RunSummary::losses),
      field("games_won", &RunSummary::games_won),
      field("games_lost", &RunSummary::games_lost),
      field("win_rate", &RunSummary::win_rate),
  };
};

template <>
struct quor::util::json::Record<quor::log::MatchHistoryReply> {
  using MatchHistoryReply = quor::log::MatchHistoryReply;
  static constexpr std::string_view name = "MatchHistoryReply";
  static constexpr auto fields = std::tuple{
      field("matches", &MatchHistoryReply::matches),
      field("wins", &MatchHistoryReply::wins),
      field("losses", &MatchHistoryReply::losses),
      field("win_rate", &MatchHistoryReply::win_rate),
      field("records", &MatchHistoryReply::records),
      field("runs", &MatchHistoryReply::runs),
      field("ranks", &MatchHistoryReply::ranks),
  };
};
