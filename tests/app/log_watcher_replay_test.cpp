// The replay at start-up leaves the Engine exactly as the same lines leave it when
// they arrive live: the draft view, summary, pool and packs seen, the deck view, the
// game, the activity and the saved match and rank history.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/log_watcher.h"
#include "app_fixture.h"
#include "log/log_test_data.h"
#include "log/replay_offset.h"

namespace quor::app {
namespace {

using log::testing::read_gzip_test_file;
using log::testing::read_test_file;
using log::testing::split_lines;

// The first `count` lines of `text` (all of them when it has fewer), each with its line feed.
std::string first_lines(const std::string& text, size_t count) {
  std::string out;
  for (std::string_view line : split_lines(text)) {
    if (count-- == 0) break;
    out.append(line).push_back('\n');
  }
  return out;
}

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// What a reader of the Engine sees, put in comparable form.
struct EngineState {
  std::string activity;
  bool force_visible = false;
  std::string draft, draft_summary, deck;  // event payloads; empty when none
  std::vector<uint32_t> pool;
  std::vector<draft::advisor::SeenPack> seen_packs;
  std::string event_name;
  bool in_game = false;
  std::string deck_name;
  std::vector<uint32_t> drawn;
  std::vector<std::pair<uint32_t, bool>> battlefield_lands;
  std::string matches_file, ranks_file;
  bool operator==(const EngineState&) const = default;
};

void PrintTo(const EngineState& state, std::ostream* out) {
  *out << "activity " << state.activity << ", draft " << state.draft.substr(0, 200) << "…, deck "
       << state.deck.substr(0, 200) << "…, pool " << state.pool.size() << " cards, in game " << state.in_game;
}

// One Engine on a data folder of its own, following a log of its own.
struct Follower {
  quor::testing::TempDir dir;
  testing::FixedClock clock;
  std::unique_ptr<draft::catalog::CatalogService> catalog = testing::offline_catalog(dir.path());
  std::unique_ptr<Engine> engine = std::move(*load_engine_state(testing::offline_services(dir.path(), catalog.get(), &clock)));
  std::filesystem::path log = dir / "Player.log";
  std::unique_ptr<LogWatcher> watcher;

  void write(std::string_view text) { std::ofstream(log, std::ios::binary | std::ios::app) << text; }
  void poll() {
    if (!watcher) {
      LogWatcherOptions options;
      options.log_path = [this] { return log; };
      options.report = [](std::string_view line) { ADD_FAILURE() << line; };
      watcher = std::make_unique<LogWatcher>(*engine, [](std::string_view, std::string_view) {}, std::move(options));
    }
    ASSERT_TRUE(watcher->poll_once());
  }

  EngineState state() {
    std::lock_guard lock(engine->mutex);
    EngineState state;
    state.activity = engine->activity;
    state.force_visible = engine->force_visible;
    state.draft = engine->draft ? draft_view_payload(*engine->draft) : "";
    state.draft_summary = engine->draft_summary ? draft_summary_payload(*engine->draft_summary) : "";
    state.deck = engine->deck ? deck_view_payload(*engine->deck) : "";
    state.pool = engine->pool;
    state.seen_packs = engine->seen_packs;
    state.event_name = engine->event_name;
    const log::GameSnapshot game = log::game_state_snapshot(engine->tracker);
    state.in_game = game.in_game;
    state.deck_name = game.deck_name;
    state.drawn = game.drawn;
    state.battlefield_lands = game.battlefield_lands;
    engine->finish_writes();  // the histories are written in the background
    state.matches_file = file_text(dir / "matches.json");
    state.ranks_file = file_text(dir / "ranks.json");
    return state;
  }
};

TEST(LogWatcherReplay, LeavesTheStateThatTheSameLinesLeaveLive) {
  const std::string join = read_test_file("dsk-event-join.log");
  const std::string draft = read_test_file("premier-draft.log");
  const std::string completed = read_test_file("dsk-draft-complete.log");
  const std::string game = read_gzip_test_file("tabi-cat-room.log.gz");
  const std::string rank =
      "[UnityCrossThreadLogger]1/2/2026 10:00:00 AM\n"
      R"([UnityCrossThreadLogger]<== Rank_GetCombinedRankInfo {"constructedSeasonOrdinal":91,"constructedClass":"Gold","constructedLevel":2,"limitedSeasonOrdinal":91,"limitedClass":"Silver","limitedLevel":1})"
      "\n";
  struct Case {
    const char* name;
    std::string backlog;
  };
  // The real draft writes every pack twice; a pick comes between two packs.
  const Case cases[] = {
      {"a draft under way", rank + join + first_lines(draft, 3 * 5 + 2)},
      {"a draft under way at its first pick", join + first_lines(draft, 2)},
      {"a draft done", join + first_lines(draft, 126) + completed},
      {"a game under way after a draft", join + first_lines(draft, 126) + completed + first_lines(game, 1500)},
      {"a game ended, then a draft begun", game + rank + join + first_lines(draft, 3 * 3 + 2)},
      {"a draft begun, then the game loading again", join + first_lines(draft, 5) +
                                                         "[UnityCrossThreadLogger]Retrieving asset manifest\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Follower replayed;
    replayed.write(c.backlog);
    replayed.poll();
    // The live follower gets the lines the replay reads: from the replay's start on.
    const log::ReplayStart start = log::log_replay_offset(replayed.log, c.backlog.size());
    ASSERT_FALSE(start.skip_first_line);
    Follower live;
    live.write("");
    live.poll();
    live.write(std::string_view(c.backlog).substr(start.offset));
    live.poll();

    const EngineState expected = live.state();
    EXPECT_FALSE(expected.activity.empty() && expected.draft.empty() && expected.deck.empty() &&
                 expected.draft_summary.empty() && std::string_view(c.name).find("loading") == std::string_view::npos)
        << "the case shows nothing";
    EXPECT_EQ(replayed.state(), expected);
  }
}

// A log that begins inside a draft (the game restarted during it, then Quor started):
// the same draft's earlier lines come from the previous log beside it, and the state is
// the one the draft read whole leaves. A previous log of another draft adds nothing.
TEST(LogWatcherReplay, ALogBegunInsideADraftTakesItsStartFromThePreviousLog) {
  const std::string join = read_test_file("dsk-event-join.log");
  const std::string draft = read_test_file("premier-draft.log");
  const std::string start = "[UnityCrossThreadLogger]Client.SceneChange {\"toSceneName\":\"Home\"}\n";
  const std::vector<std::string_view> lines = split_lines(draft);
  // Cut before the pack of a pick (three lines a pick), and read on to `shown` lines.
  struct Case {
    size_t cut;
    size_t shown;
  };
  for (const Case c : {Case{3 * 1, 3 * 1 + 2}, Case{3 * 20, 3 * 20 + 2}, Case{3 * 41, 3 * 41 + 2}, Case{3 * 20, 3 * 25 + 1}}) {
    auto text = [&](size_t from, size_t to) {
      std::string out;
      for (size_t i = from; i < to; ++i) out.append(lines[i]).push_back('\n');
      return out;
    };
    Follower whole;
    whole.write(join + text(0, c.shown));
    whole.poll();
    Follower restarted;
    std::ofstream(restarted.dir / "Player-prev.log", std::ios::binary) << start << join << text(0, c.cut);
    restarted.write(start + text(c.cut, c.shown));
    restarted.poll();
    EXPECT_EQ(restarted.state(), whole.state()) << "cut at line " << c.cut;
    EXPECT_EQ(restarted.engine->drafts.missing_picks, 0u);

    Follower other;
    std::string another = text(0, c.cut);
    for (size_t at; (at = another.find("22d4d8a4")) != std::string::npos;) another.replace(at, 8, "99999999");
    std::ofstream(other.dir / "Player-prev.log", std::ios::binary) << start << join << another;
    other.write(start + text(c.cut, c.shown));
    other.poll();
    EXPECT_EQ(other.engine->pool.size() + other.engine->drafts.missing_picks, whole.engine->pool.size())
        << "cut at line " << c.cut << ": every pick is in the pool or counted missing";
    EXPECT_LT(other.engine->pool.size(), whole.engine->pool.size());
  }
}

}  // namespace
}  // namespace quor::app
