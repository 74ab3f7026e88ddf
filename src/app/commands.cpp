#include "app/commands.h"

#include "cards/card_cache.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "app/history_reply.h"
#include "app/visibility.h"
#include "app/window_ops.h"
#include "config/app_windows.h"
#include "log/match_history_reply.h"
#include "draft/catalog/catalog_cache.h"
#include "draft/catalog/catalog_client.h"
#include "draft/ratings/rating_engine.h"
#include "util/app_paths.h"
#include "util/json_document.h"
#include "util/local_time.h"
#include "util/unicode.h"

namespace quor::app {
namespace {

namespace json_doc = util::json;
using nlohmann::json;
using platform::CommandRequest;
using platform::CommandResult;

// What the practice commands reach outside the Engine. The Engine's services are set
// once when it is built, so reading them needs no lock.
draft::advisor::PracticeServices practice_services(const App& app) {
  const Engine& engine = app.engine;
  return {.catalog = app.catalog(),
          .app = app.catalog_events(),
          .clock = [&engine] { return engine.services.current_time(); },
          .rating_library = engine.services.seventeen_lands.rating_library()};
}

// The arguments of one call, read key by key in the command's order. The first
// failure is kept and every later read answers a default, so a body never runs
// with a bad argument.
class Arguments {
 public:
  Arguments(std::string_view command, const json_doc::Value& object) : command_(command), object_(object) {}

  bool boolean(std::string_view key) {
    const json_doc::Value* value = required(key);
    if (!value) return false;
    if (!value->is_bool()) return mismatch(key, *value, "a boolean"), false;
    return value->as_bool();
  }
  double number(std::string_view key) {
    const json_doc::Value* value = required(key);
    if (!value) return 0;
    if (!value->is_number()) return mismatch(key, *value, "f64"), 0;
    return value->to_double().value_or(0);
  }
  uint64_t unsigned_integer(std::string_view key, uint64_t max, const char* type_name) {
    const json_doc::Value* value = required(key);
    if (!value) return 0;
    if (!value->is_number() || value->number_kind() != json_doc::NumberKind::non_negative_integer) {
      return mismatch(key, *value, type_name), 0;
    }
    auto number = value->to_u64();
    if (!number || *number > max) {
      fail_with(key, "invalid value: " + json_doc::describe(*value) + ", expected " + type_name);
      return 0;
    }
    return *number;
  }
  std::string text(std::string_view key) {
    const json_doc::Value* value = required(key);
    if (!value) return {};
    if (!value->is_string()) return mismatch(key, *value, "a string"), std::string();
    return std::string(value->as_string());
  }
  std::optional<std::string> optional_text(std::string_view key) {
    if (error_) return std::nullopt;
    const json_doc::Value* value = object_.find(key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) return mismatch(key, *value, "a string"), std::nullopt;
    return std::string(value->as_string());
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  const json_doc::Value* required(std::string_view key) {
    if (error_) return nullptr;
    const json_doc::Value* value = object_.find(key);
    if (!value) {
      fail_with(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    }
    return value;
  }
  void mismatch(std::string_view key, const json_doc::Value& value, const char* expected) {
    fail_with(key, "invalid type: " + json_doc::describe(value) + ", expected " + expected);
  }
  void fail_with(std::string_view key, const std::string& reason) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + reason;
  }

  std::string_view command_;
  const json_doc::Value& object_;
  std::optional<std::string> error_;
};

const char* env_value(const char* name) { return std::getenv(name); }

std::optional<std::string> unicode_env(const char* name) {
  const char* value = env_value(name);
  if (!value || !util::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

CommandResult null_reply() { return std::string("null"); }

CommandResult history_snapshot(const App& app, const std::string& code, const std::string& revision) {
  const draft::catalog::CatalogClient client = draft::catalog::catalog_client_new(app.engine.services.data_dir / "catalog");
  auto snapshot = draft::catalog::load_historical_snapshot(client, code, revision);
  if (!snapshot) return fail(snapshot.error());
  json power, metadata;
  try {
    power = json::parse(snapshot->power_text);
    metadata = json::parse(snapshot->metadata_text);
  } catch (const json::exception& error) {
    return fail(error.what());
  }
  json reply = {{"code", snapshot->entry.code},
                {"source_revision", snapshot->entry.source_revision},
                {"catalog_revision", snapshot->power.catalog_revision},
                {"source", std::string(draft::catalog::source_label(snapshot->source))},
                {"status", "offline/cache"},
                {"freshness", "Unknown"},
                {"read_only", true},
                {"power", std::move(power)},
                {"metadata", std::move(metadata)}};
  return reply.dump();
}

CommandResult set_17lands_config(const App& app, const CommandRequest& request, bool enabled,
                                 const std::optional<std::string>& token, const std::optional<std::string>& executable) {
  // The settings name a program that Quor starts: only the companion may change them.
  if (request.caller.window_label != config::kDashboardWindow) {
    return fail("The 17Lands uploader settings can only be changed from the companion window.");
  }
  const std::filesystem::path log_path = util::player_log_path();
  return draft::ratings::reply_seventeenlands_status(app.uploader.save(enabled, token, executable, log_path));
}

// Where the session has no tray host, the companion window offers the tray menu's
// items that bring the overlay back and end the program; only it may run them.
CommandResult run_tray_item(const App& app, const CommandRequest& request, std::string_view item) {
  if (request.caller.window_label != config::kDashboardWindow) {
    return fail("The tray menu's items can only be run from the companion window.");
  }
  if (item != "show" && item != "quit") return fail("The companion window offers only Show Overlay and Quit.");
  // As a restart: once per click or key press in the companion, so that a page cannot
  // end the program or force the overlay on by itself.
  if (!app.desktop.take_user_action(config::kDashboardWindow)) {
    return fail("The tray menu's items need a click or a key press in the companion window first.");
  }
  on_tray_menu_event(app, item);
  return null_reply();
}

// The calibration takes every click and key over the whole screen: only the overlay's
// ✣ starts it, once per click or key press of the user's in the overlay.
CommandResult start_badge_calibration_for(const App& app, const CommandRequest& request) {
  if (request.caller.window_label != config::kMainWindow) {
    return fail("Badge alignment can only be started from the overlay.");
  }
  if (!app.desktop.take_user_action(config::kMainWindow)) {
    return fail("Badge alignment starts with a click or a key press in the overlay.");
  }
  if (auto started = start_badge_calibration(app); !started) {
    std::fprintf(stderr, "[badges] calibration refused: %s\n", started.error().c_str());
    return fail(started.error());
  }
  return null_reply();
}

// The badge layer's page measures in its own CSS pixels: screen pixels are divided by
// the layer's scale factor.
double badge_layer_scale(const App& app) {
  auto scale = app.desktop.scale_factor(config::kDraftBadgesWindow);
  return (scale && std::isfinite(*scale) && *scale > 0) ? *scale : 1.0;
}

// While the game's window is on screen, its size, else null: the layer draws its badges
// only while the game is there to be drawn over. The page turns the pointer into its own
// pixels by taking the answer's origin off it, and its badges stand where the calibration
// put them on the layer, which covers the primary monitor: so the origin answered is the
// layer's own, and the detail opens under the pointer over a game in a window as well as
// over one that fills the screen.
std::string badge_geometry_reply(const App& app) {
  const std::optional<platform::ScreenRect> game = app.desktop.game_window();
  // One line per answer: the badge layer asks only while a draft is on and no
  // calibration runs, so tests count these to know its page has been through its polls.
  if (env_value("QUOR_OVERLAY_DEBUG") != nullptr) {
    std::fprintf(stderr, "[badges] geometry answered: %s\n", game ? "the game's window" : "no game window");
  }
  if (!game) return "null";
  const double scale = badge_layer_scale(app);
  const Result<platform::PhysicalPosition> layer = app.desktop.outer_position(config::kDraftBadgesWindow);
  const double x = layer ? layer->x : 0.0;
  const double y = layer ? layer->y : 0.0;
  return json{{"x", x / scale}, {"y", y / scale}, {"width", game->width / scale}, {"height", game->height / scale}}
      .dump();
}

// Where the pointer is; a point far off every screen where the desktop cannot tell, so
// that no badge's detail opens.
std::string cursor_position_reply(const App& app) {
  const std::optional<platform::PhysicalPosition> pointer = app.desktop.pointer_position();
  if (!pointer) return R"({"x":-10000.0,"y":-10000.0})";
  const double scale = badge_layer_scale(app);
  return json{{"x", pointer->x / scale}, {"y", pointer->y / scale}}.dump();
}

// The snapshot's text. A page that says which revision it holds (`known`, empty for
// none) gets the text with its `revision`, or, when it holds that revision already,
// only the revision and `unchanged`: the same text need not cross to its web process.
std::string snapshot_reply(Engine& engine, const std::optional<std::string>& known) {
  json snapshot = overlay_snapshot(engine);
  std::string text = snapshot.dump();
  if (!known) return text;
  const std::string revision = std::to_string(engine.snapshot_revision.revision_of(std::move(text)));
  if (*known == revision) return json{{"revision", revision}, {"unchanged", true}}.dump();
  snapshot["revision"] = revision;
  return snapshot.dump();
}

using Body = std::function<CommandResult(const App&, const CommandRequest&, Arguments&)>;

// Every body reads its arguments first; the dispatcher checks them before the rest runs.
#define QUOR_ARGS_OK \
  if (args.error()) return fail(*args.error())

const std::map<std::string, Body, std::less<>>& command_table() {
  static const std::map<std::string, Body, std::less<>> table = {
      {"get_snapshot", [](const App& app, const CommandRequest&, Arguments& args) -> CommandResult {
         std::optional<std::string> known = args.optional_text("known");
         QUOR_ARGS_OK;
         return snapshot_reply(app.engine, known);
       }},
      {"get_version", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         return json(version_text(app.version)).dump();
       }},
      {"get_catalog", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         return draft::catalog::catalog_status_json(app.catalog()).dump();
       }},
      {"refresh_catalog", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         draft::catalog::spawn_catalog_refresh(app.catalog(), app.catalog_events(), true);
         return draft::catalog::catalog_status_json(app.catalog()).dump();
       }},
      {"get_catalog_history_snapshot", [](const App& app, const CommandRequest&, Arguments& args) -> CommandResult {
         std::string code = args.text("code");
         std::string revision = args.text("sourceRevision");
         QUOR_ARGS_OK;
         return history_snapshot(app, code, revision);
       }},
      {"get_17lands_status", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         return draft::ratings::seventeenlands_status_json(app.uploader.status());
       }},
      {"set_17lands_config", [](const App& app, const CommandRequest& request, Arguments& args) -> CommandResult {
         bool enabled = args.boolean("enabled");
         auto token = args.optional_text("token");
         auto executable = args.optional_text("executable");
         QUOR_ARGS_OK;
         return set_17lands_config(app, request, enabled, token, executable);
       }},
      {"get_match_history", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         return match_history_reply(app.engine);
       }},
      {"sim_start", [](const App& app, const CommandRequest&, Arguments& args) -> CommandResult {
         std::string set = args.text("set");
         std::string format = args.text("format");
         uint64_t seed = args.unsigned_integer("seed", std::numeric_limits<uint64_t>::max(), "u64");
         QUOR_ARGS_OK;
         const draft::advisor::PracticeServices services = practice_services(app);
         // Dealing may refresh and read the catalog: done before the Engine is locked.
         auto deal = draft::advisor::deal_practice_draft(services, set, format, seed);
         if (!deal) return fail(deal.error());
         std::lock_guard lock(app.engine.mutex);
         draft::advisor::PracticeState practice = app.engine.practice();
         auto reply = draft::advisor::sim_start(practice, services, std::move(*deal));
         if (!reply) return fail(reply.error());
         app.engine.sim_last_pick.reset();
         return draft::advisor::sim_start_reply_to_value(*reply).dump();
       }},
      {"sim_pick", [](const App& app, const CommandRequest&, Arguments& args) -> CommandResult {
         auto chosen = static_cast<uint32_t>(
             args.unsigned_integer("chosenId", std::numeric_limits<uint32_t>::max(), "u32"));
         QUOR_ARGS_OK;
         const draft::advisor::PracticeServices services = practice_services(app);
         std::lock_guard lock(app.engine.mutex);
         draft::advisor::PracticeState practice = app.engine.practice();
         auto reply = draft::advisor::sim_pick(practice, services, chosen);
         if (!reply) return fail(reply.error());
         app.engine.sim_last_pick =
             draft::advisor::practice_pick_comparison(reply->suggestions, chosen, reply->rank, reply->recommended_name);
         return draft::advisor::sim_pick_reply_to_value(*reply).dump();
       }},
      {"sim_reset", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         const draft::advisor::PracticeServices services = practice_services(app);
         std::lock_guard lock(app.engine.mutex);
         draft::advisor::PracticeState practice = app.engine.practice();
         draft::advisor::sim_reset(practice, services);
         app.engine.sim_last_pick.reset();
         return null_reply();
       }},
      {"set_overlay_hidden", [](const App& app, const CommandRequest&, Arguments& args) -> CommandResult {
         bool hidden = args.boolean("hidden");
         QUOR_ARGS_OK;
         set_overlay_hidden(app, hidden);
         return null_reply();
       }},
      {"set_overlay_compact", [](const App& app, const CommandRequest&, Arguments& args) -> CommandResult {
         bool compact = args.boolean("compact");
         QUOR_ARGS_OK;
         set_overlay_compact(app, compact);
         return null_reply();
       }},
      {"fit_overlay_height", [](const App& app, const CommandRequest&, Arguments& args) -> CommandResult {
         double height = args.number("height");
         QUOR_ARGS_OK;
         fit_overlay_height(app, height);
         return null_reply();
       }},
      {"move_overlay_by", [](const App& app, const CommandRequest&, Arguments& args) -> CommandResult {
         double dx = args.number("dx");
         double dy = args.number("dy");
         QUOR_ARGS_OK;
         move_overlay_by(app, dx, dy);
         return null_reply();
       }},
      {"reset_overlay_position", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         reset_overlay_position(app);
         return null_reply();
       }},
      {"set_draft_detail", [](const App& app, const CommandRequest&, Arguments& args) -> CommandResult {
         bool open = args.boolean("open");
         QUOR_ARGS_OK;
         set_draft_detail(app, open);
         return null_reply();
       }},
      {"show_card_preview", [](const App& app, const CommandRequest& request, Arguments& args) -> CommandResult {
         std::string image = args.text("image");
         double y = args.number("y");
         QUOR_ARGS_OK;
         // Only the overlay shows a preview, and only of a card image (the pages' image
         // rule) or the product mark: no other address is fetched or reaches the page.
         if (request.caller.window_label != config::kMainWindow) return null_reply();
         constexpr std::string_view kProductMark = "assets/quor-mark.svg";
         if (!image.empty() && image != kProductMark && !cards::is_card_image_url(image)) image = kProductMark;
         show_card_preview(app, image, y);
         return null_reply();
       }},
      {"move_card_preview", [](const App& app, const CommandRequest&, Arguments& args) -> CommandResult {
         double y = args.number("y");
         QUOR_ARGS_OK;
         move_card_preview(app, y);
         return null_reply();
       }},
      {"hide_card_preview", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         hide_card_preview(app);
         return null_reply();
       }},
      {"set_badge_calibration", [](const App& app, const CommandRequest& request, Arguments& args) -> CommandResult {
         bool enabled = args.boolean("enabled");
         QUOR_ARGS_OK;
         if (!enabled) {
           end_badge_calibration(app);
           return null_reply();
         }
         return start_badge_calibration_for(app, request);
       }},
      {"badge_calibration_drawn", [](const App& app, const CommandRequest& request, Arguments&) -> CommandResult {
         if (request.caller.window_label != config::kDraftBadgesWindow) {
           return fail("Only the badge layer draws the badge alignment.");
         }
         badge_calibration_drawn(app);
         return null_reply();
       }},
      {"sync_badge_geometry", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         return badge_geometry_reply(app);
       }},
      {"cursor_position", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         return cursor_position_reply(app);
       }},
      {"get_tray_host", [](const App& app, const CommandRequest&, Arguments&) -> CommandResult {
         return std::string(app.desktop.tray_host_present() ? "true" : "false");
       }},
      {"run_tray_item", [](const App& app, const CommandRequest& request, Arguments& args) -> CommandResult {
         std::string item = args.text("item");
         QUOR_ARGS_OK;
         return run_tray_item(app, request, item);
       }},
  };
  return table;
}

#undef QUOR_ARGS_OK

}  // namespace

std::string version_text(std::string_view version) {
  std::string text = "v" + std::string(version);
  if (auto sha = unicode_env("QUOR_GIT_SHA"); sha && !sha->empty()) text += " (g" + *sha + ")";
  return text;
}

namespace {

// The log's path (with replacement characters where it is not UTF-8) and the watcher's
// state of it: what the pages say instead of assuming the log is there. While no log is
// found anywhere (waiting without a path), `hint` says where Quor looked and how to name it.
json log_status_json(const LogStatus& status) {
  std::string path = status.path.string();
  if (!util::is_valid_utf8(path)) path = util::encode_utf8(util::decode_utf8(path));
  json out = {{"path", path}, {"state", status.state}};
  if (path.empty() && status.state == "waiting") {
    std::string hint = util::log_search_hint();
    if (!util::is_valid_utf8(hint)) hint = util::encode_utf8(util::decode_utf8(hint));
    out["hint"] = std::move(hint);
  }
  return out;
}

}  // namespace

json overlay_snapshot(Engine& engine) {
  std::lock_guard lock(engine.mutex);
  if (env_value("QUOR_OVERLAY_DEBUG") != nullptr) {
    std::fprintf(stderr, "[snapshot] replaying=%s activity=%s deck=%s\n", engine.replaying ? "true" : "false",
                 engine.activity.empty() ? kActivityIdle.data() : engine.activity.c_str(), engine.deck ? "true" : "false");
  }
  std::optional<std::string> tab = unicode_env("QUOR_OVERLAY_INITIAL_TAB");
  json snapshot = json::object();
  snapshot["overlay_tab"] = tab ? json(*tab) : json(nullptr);
  snapshot["user_hidden"] = engine.user_hidden;
  snapshot["log"] = log_status_json(engine.log_status);
  if (engine.replaying) {
    snapshot["activity"] = "syncing";
    snapshot["draft"] = nullptr;
    snapshot["draft_summary"] = nullptr;
    snapshot["deck"] = nullptr;
    return snapshot;
  }
  snapshot["activity"] = engine.activity;
  snapshot["draft"] = engine.draft ? draft::advisor::serialize_draft_view(*engine.draft) : json(nullptr);
  snapshot["draft_summary"] =
      engine.draft_summary ? draft::advisor::serialize_draft_summary(*engine.draft_summary) : json(nullptr);
  snapshot["deck"] = engine.deck ? log::serialize_deck_view(*engine.deck) : json(nullptr);
  json sim = nullptr;
  if (engine.sim) {
    auto power = draft::advisor::pinned_sim_power_catalog(engine.catalogs, *engine.sim);
    auto cached = engine.ratings_cache.find(draft::ratings::ratings_cache_key(engine.sim->set, engine.sim->format));
    if (power && cached != engine.ratings_cache.end()) {
      const draft::ratings::RatingLibrary library{
          .folder = engine.services.seventeen_lands.rating_library(),
          .evaluation_date = util::today_local_date(engine.services.current_time())};
      auto view = draft::advisor::build_sim_draft_view(*engine.sim, cached->second.ratings, power->get(),
                                                       engine.sim_last_pick, engine.catalogs.sim, library);
      if (view) sim = std::move(*view);
    }
  }
  snapshot["sim"] = std::move(sim);
  return snapshot;
}

bool answer_in_background(const App& app, const CommandRequest& request, const platform::Reply& reply) {
  if (request.name != "get_match_history" || app.history_replies == nullptr) return false;
  app.history_replies->ask(reply);
  return true;
}

std::optional<CommandResult> invoke_handler(const App& app, const CommandRequest& request) {
  const auto& table = command_table();
  auto entry = table.find(request.name);
  if (entry == table.end()) return std::nullopt;
  try {
    auto document = json_doc::parse(request.args_json.empty() ? std::string_view("{}") : request.args_json);
    if (!document) return fail("invalid args for command `" + entry->first + "`: " + document.error());
    if (!document->root().is_object()) {
      return fail("invalid args for command `" + entry->first + "`: expected an object");
    }
    Arguments args(entry->first, document->root());
    return entry->second(app, request, args);
  } catch (const std::exception& error) {
    return fail(error.what());
  } catch (...) {
    return fail("the command " + entry->first + " failed");
  }
}

}  // namespace quor::app
