#include "log/rank_history.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <mutex>

#include "log/history_records.h"
#include "log/line_text.h"
#include "util/json_read.h"
#include "util/json_record_write.h"

namespace quor::log {

struct RankFileCopy {
  std::mutex mutex;
  std::vector<RankPoint> added;  // since the last write; under `mutex`
  std::deque<RankPoint> points;  // the writer's thread's alone
};

RankHistory::RankHistory() = default;
RankHistory::RankHistory(RankHistory&& other) noexcept { *this = std::move(other); }

// A queued save refers to the history's file and copy where they stand: both writers
// finish what waits before anything moves, and this side's writer ends before its
// fields are replaced.
RankHistory& RankHistory::operator=(RankHistory&& other) noexcept {
  if (this == &other) return *this;
  if (writer) writer->flush();
  if (other.writer) other.writer->flush();
  writer.reset();
  points = std::move(other.points);
  states = std::move(other.states);
  revision = other.revision;
  file = std::move(other.file);
  file_copy = std::move(other.file_copy);
  writer = std::move(other.writer);
  return *this;
}
RankHistory::~RankHistory() = default;

namespace {

std::string state_key(const RankPoint& point) {
  std::string key = point.mode + '\n' + point.rank_class;
  for (uint32_t number : {point.season_ordinal, point.level, point.step, point.wins, point.losses, point.draws}) {
    key += '\n';
    key += std::to_string(number);
  }
  return key;
}

bool earlier(const RankPoint& a, const RankPoint& b) { return a.captured_at_ms < b.captured_at_ms; }

// Points mostly come in time order, so the place is usually the end; equal times keep
// the order they came in.
void insert_in_time_order(std::deque<RankPoint>& points, RankPoint point) {
  auto place = std::upper_bound(points.begin(), points.end(), point, earlier);
  points.insert(place, std::move(point));
}

// Drops the oldest points beyond the newest kMaxRankPoints, each handed to `dropped`.
template <class Dropped>
void keep_newest(std::deque<RankPoint>& points, Dropped dropped) {
  while (points.size() > kMaxRankPoints) {
    dropped(points.front());
    points.pop_front();
  }
}

// Sorted oldest first, the newest kMaxRankPoints, with their states indexed.
void set_points(RankHistory& history, std::vector<RankPoint> points) {
  std::stable_sort(points.begin(), points.end(), earlier);
  const size_t skip = points.size() > kMaxRankPoints ? points.size() - kMaxRankPoints : 0;
  history.points.assign(std::make_move_iterator(points.begin() + static_cast<std::ptrdiff_t>(skip)),
                        std::make_move_iterator(points.end()));
  history.states.clear();
  for (const RankPoint& point : history.points) history.states.insert(state_key(point));
}

void add_point(RankHistory& history, RankPoint point) {
  history.states.insert(state_key(point));
  insert_in_time_order(history.points, std::move(point));
}

// On the writer's thread: the copy brought up to date, as the file's text.
std::string write_file_copy(RankFileCopy& copy) {
  std::vector<RankPoint> added;
  {
    std::lock_guard lock(copy.mutex);
    added.swap(copy.added);
  }
  for (RankPoint& point : added) insert_in_time_order(copy.points, std::move(point));
  keep_newest(copy.points, [](const RankPoint&) {});
  return write_rank_points(copy.points);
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
  std::vector<RankPoint> points;
  history.file = load_history_file(data_dir / "ranks.json", points, read_rank_points);
  set_points(history, std::move(points));
  history.file_copy = std::make_unique<RankFileCopy>();
  history.file_copy->points = history.points;
  return history;
}

std::string write_rank_points(const std::deque<RankPoint>& points) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RankPoint& point : points) list.push_back(util::json::record_text_form(point));
  return util::json::dump_pretty(list);
}

bool record_rank_point(RankHistory& history, const RankUpdate& update, uint64_t captured_at_ms) {
  if (history.writer && !history.file_copy) {
    history.file_copy = std::make_unique<RankFileCopy>();
    history.file_copy->points = history.points;
  }
  std::vector<RankPoint> added;
  for (const auto& [mode, record] : {std::pair<std::string_view, const RankRecord&>{"Constructed", update.constructed},
                                     std::pair<std::string_view, const RankRecord&>{"Limited", update.limited}}) {
    RankPoint point{captured_at_ms,      std::string(mode),   record.season_ordinal, record.rank_class,
                    record.level,        record.step,         record.matches_won,    record.matches_lost,
                    record.matches_drawn};
    if (history.states.contains(state_key(point))) continue;
    add_point(history, point);
    added.push_back(std::move(point));
  }
  if (added.empty()) return false;
  ++history.revision;
  // After both ranks are looked up: a state is known until the update's end.
  keep_newest(history.points, [&](const RankPoint& old) { history.states.erase(history.states.find(state_key(old))); });
  if (history.writer) {
    RankFileCopy& copy = *history.file_copy;
    {
      std::lock_guard lock(copy.mutex);
      std::ranges::move(added, std::back_inserter(copy.added));
    }
    history.writer->save(history.file, [&copy] { return write_file_copy(copy); });
  } else {
    history.file_copy.reset();  // made again from the points when a writer comes
    (void)save_history_file(history.file, write_rank_points(history.points));
  }
  return true;
}

}  // namespace quor::log
