// The commands pages call: the first byte picks one of them, the rest is its arguments
// object, decoded and, when it decodes, run against an offline application (a headless
// desktop, every service at a closed loopback port, a catalog that never refreshes).
#include <iterator>
#include <memory>

#include "app/app.h"
#include "app/commands.h"
#include "app/engine.h"
#include "config/app_windows.h"
#include "draft/catalog/catalog_service.h"
#include "draft/ratings/seventeenlands_uploader.h"
#include "fuzz/fuzz_input.h"
#include "platform/headless/headless_desktop.h"

namespace {

using namespace quor;

constexpr std::string_view kClosedPort = "http://127.0.0.1:9";

constexpr std::string_view kCommands[] = {
    "get_snapshot",     "get_version",        "get_catalog",         "refresh_catalog",     "get_catalog_history_snapshot",
    "get_17lands_status", "set_17lands_config", "get_match_history", "sim_start",           "sim_pick",
    "sim_reset",        "set_overlay_hidden", "set_overlay_compact", "fit_overlay_height",  "move_overlay_by",
    "reset_overlay_position", "set_draft_detail", "show_card_preview", "move_card_preview", "hide_card_preview",
    "set_badge_calibration", "sync_badge_geometry", "cursor_position"};

// A headless desktop that keeps no record of what it passes to the pages: a test
// desktop's record would grow with every input of a campaign until memory runs out.
class ForgetfulDesktop : public platform::HeadlessDesktop {
 protected:
  Status eval_impl(std::string_view, std::string_view) override { return {}; }
  Status post_message_impl(std::string_view, std::string_view) override { return {}; }
};

struct OfflineApp {
  ForgetfulDesktop desktop;
  std::unique_ptr<draft::catalog::CatalogService> catalog;
  std::unique_ptr<app::Engine> engine;
  std::unique_ptr<draft::ratings::SeventeenLandsUploader> uploader;
  std::unique_ptr<app::App> app;

  OfflineApp() {
    const auto data_dir = fuzz::scratch_folder() / "data";
    draft::catalog::CatalogServiceOptions options;
    options.cache_dir = data_dir / "catalog";
    options.settings.base_url = std::string(kClosedPort);
    options.start_thread = [](std::function<void()>) {};
    auto service = draft::catalog::CatalogService::create(std::move(options));
    if (!service) std::abort();
    catalog = std::move(*service);

    app::EngineServices services;
    services.data_dir = data_dir;
    services.scryfall.api_base = std::string(kClosedPort);
    services.scryfall.diagnostics = [](std::string_view) {};
    services.seventeen_lands.base_url = std::string(kClosedPort);
    services.seventeen_lands.data_dir = data_dir / "library";
    services.catalog = catalog.get();
    services.locate_game_database = [] { return std::optional<std::filesystem::path>(); };
    auto made = app::load_engine_state(std::move(services));
    if (!made) std::abort();
    engine = std::move(*made);
    uploader = std::make_unique<draft::ratings::SeventeenLandsUploader>(data_dir);
    for (std::string_view label : config::kAppWindows) {
      (void)desktop.create_window({.label = std::string(label), .page = "index.html", .title = std::string(label)});
    }
    app = std::make_unique<app::App>(app::App{desktop, *engine, *uploader, "0.4.2"});
  }
};

OfflineApp* offline_app = nullptr;

}  // namespace

// The application is made before the first input, so its cost is not counted against it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  offline_app = new OfflineApp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OfflineApp& offline = *offline_app;
  std::string_view text = fuzz::as_text(data, size);
  const std::string_view command = kCommands[fuzz::take_selector(text) % std::size(kCommands)];
  const platform::CallerInfo caller{.window_label = "main", .own_page = true};
  (void)app::invoke_handler(*offline.app, {.name = command, .args_json = text, .caller = caller});
  offline.desktop.drain();
  fuzz::discard_set_aside_files(fuzz::scratch_folder());
  return 0;
}
