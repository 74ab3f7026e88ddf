#include "log/rank_history.h"

#include <algorithm>
#include <initializer_list>

#include "log/log_line.h"
#include "util/json_read.h"
#include "util/json_write.h"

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

namespace quor::log {

namespace {

bool same_state(const RankPoint& point, std::string_view mode, const RankRecord& record) {
  return point.mode == mode && point.season_ordinal == record.season_ordinal && point.rank_class == record.rank_class &&
         point.level == record.level && point.step == record.step && point.wins == record.matches_won &&
         point.losses == record.matches_lost && point.draws == record.matches_drawn;
}

}  // namespace

Result<std::vector<RankPoint>> read_rank_points(std::string_view text) {
  auto points = read_history_records<RankPoint>(text);
  if (!points) return points;
  // A file written before names from the log were bounded may hold huge ones.
  for (RankPoint& point : *points) {
    for (std::string* name : {&point.mode, &point.rank_class}) {
      if (name->size() > kMaxLogNameCharacters) *name = bounded_log_name(*name);
    }
  }
  return points;
}

RankHistory load_rank_history(const std::filesystem::path& data_dir) {
  RankHistory history;
  history.file = load_history_file(data_dir / "ranks.json", history.points, read_rank_points);
  return history;
}

nlohmann::ordered_json rank_point_text_form(const RankPoint& point) {
  nlohmann::ordered_json json;
  json["captured_at_ms"] = point.captured_at_ms;
  json["mode"] = point.mode;
  json["season_ordinal"] = point.season_ordinal;
  json["class"] = point.rank_class;
  json["level"] = point.level;
  json["step"] = point.step;
  json["wins"] = point.wins;
  json["losses"] = point.losses;
  json["draws"] = point.draws;
  return json;
}

std::string write_rank_points(std::span<const RankPoint> points) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RankPoint& point : points) list.push_back(rank_point_text_form(point));
  return util::json::dump_pretty(list);
}

bool record_rank_point(RankHistory& history, const RankUpdate& update, uint64_t captured_at_ms) {
  auto& points = history.points;
  bool added = false;
  for (const auto& [mode, record] : {std::pair<std::string_view, const RankRecord&>{"Constructed", update.constructed},
                                     std::pair<std::string_view, const RankRecord&>{"Limited", update.limited}}) {
    bool known = std::any_of(points.begin(), points.end(),
                             [&](const RankPoint& point) { return same_state(point, mode, record); });
    if (known) continue;
    points.push_back(RankPoint{captured_at_ms, std::string(mode), record.season_ordinal, record.rank_class,
                               record.level, record.step, record.matches_won, record.matches_lost,
                               record.matches_drawn});
    added = true;
  }
  if (!added) return false;
  std::stable_sort(points.begin(), points.end(),
                   [](const RankPoint& a, const RankPoint& b) { return a.captured_at_ms < b.captured_at_ms; });
  if (points.size() > kMaxRankPoints) points.erase(points.begin(), points.end() - kMaxRankPoints);
  (void)save_history_file(history.file, write_rank_points(points));
  return true;
}

}  // namespace quor::log
