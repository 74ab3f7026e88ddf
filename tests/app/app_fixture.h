#pragma once
// A test Engine on a temporary data folder: every service address is a closed
// loopback port, the catalog service reads the built-in catalog and never starts a
// refresh thread, and the clock is the test's.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/commands.h"
#include "app/engine.h"
#include "draft/catalog/catalog_service.h"
#include "draft/ratings/seventeenlands_uploader.h"
#include "config/access_rules.h"
#include "config/app_windows.h"
#include "platform/headless/headless_desktop.h"
#include "support/temp_dir.h"

namespace quor::app::testing {

// Nothing listens here: a request fails at once without leaving the machine.
inline constexpr std::string_view kClosedPort = "http://127.0.0.1:9";

struct FixedClock {
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000));
};

inline std::unique_ptr<draft::catalog::CatalogService> offline_catalog(const std::filesystem::path& data_dir) {
  draft::catalog::CatalogServiceOptions options;
  options.cache_dir = data_dir / "catalog";
  options.settings.base_url = std::string(kClosedPort);
  options.start_thread = [](std::function<void()>) {};  // a refresh is admitted but never runs
  auto service = draft::catalog::CatalogService::create(std::move(options));
  EXPECT_TRUE(service) << (service ? "" : service.error());
  return service ? std::move(*service) : nullptr;
}

inline EngineServices offline_services(const std::filesystem::path& data_dir, draft::catalog::CatalogService* catalog,
                                       FixedClock* clock) {
  EngineServices services;
  services.data_dir = data_dir;
  services.scryfall.api_base = std::string(kClosedPort);
  services.scryfall.diagnostics = [](std::string_view) {};
  services.seventeen_lands.base_url = std::string(kClosedPort);
  services.seventeen_lands.data_dir = data_dir / "library";
  services.catalog = catalog;
  services.locate_game_database = [] { return std::optional<std::filesystem::path>(); };
  if (clock) services.now = [clock] { return clock->now; };
  return services;
}

// The events handed out, in order, as (event, payload JSON).
struct RecordedEvents {
  std::vector<std::pair<std::string, std::string>> list;
  EventSink sink() {
    return [this](std::string_view event, std::string_view payload) { list.emplace_back(event, payload); };
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : list) out.push_back(name);
    return out;
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalog_ = offline_catalog(dir_.path());
    auto made = load_engine_state(offline_services(dir_.path(), catalog_.get(), &clock_));
    ASSERT_TRUE(made) << made.error();
    engine_ = std::move(*made);
  }

  quor::testing::TempDir dir_;
  FixedClock clock_;
  std::unique_ptr<draft::catalog::CatalogService> catalog_;
  std::unique_ptr<Engine> engine_;
};

// An Engine with the headless desktop, its four windows and the uploader state.
class AppTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    uploader_ = std::make_unique<draft::ratings::SeventeenLandsUploader>(dir_.path());
    app_ = std::make_unique<App>(App{desktop_, *engine_, *uploader_, "0.4.2"});
  }

  platform::HeadlessDesktop desktop_;
  std::unique_ptr<draft::ratings::SeventeenLandsUploader> uploader_;
  std::unique_ptr<App> app_;
};

// The program's four windows under its own access rules, their pages' commands answered
// by the program's command table.
class AppWindowsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    desktop_.set_access_rules(config::app_access_rules());
    desktop_.set_command_handler([this](const platform::CommandRequest& request) { return invoke_handler(*app_, request); });
    for (const auto& options : {config::main_window(), config::dashboard_window(false), config::card_preview_window(),
                                config::draft_badges_window()}) {
      ASSERT_TRUE(desktop_.create_window(options));
    }
  }
};

}  // namespace quor::app::testing
