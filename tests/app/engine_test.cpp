#include "app/engine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "app/commands.h"
#include "app_fixture.h"
#include "cards/scryfall_test_support.h"
#include "config/access_rules.h"
#include "config/app_windows.h"

namespace quor::app {
namespace {

// The card service on a network that drops every packet. Static: the worker's thread
// may still be inside a request when the test ends.
cards::testing::GatedTransport& dropped_network() {
  static cards::testing::GatedTransport transport;
  return transport;
}

// Live picks looked each unknown card up while holding the Engine's lock, and the
// windows' snapshot waited on it: five unknown cards froze every window for 46 s and
// Ctrl+C waited 43 s. Now the pick ends at once, the snapshot answers while the lookups
// are held, and the Engine's end (the quit) does not wait for them.
TEST(EngineCardRequests, SnapshotAnswersAndTheEndDoesNotWaitWhileLookupsAreHeld) {
  quor::testing::TempDir dir;
  auto catalog = testing::offline_catalog(dir.path());
  EngineServices services = testing::offline_services(dir.path(), catalog.get(), nullptr);
  services.scryfall.transport = &dropped_network();
  auto made = load_engine_state(std::move(services));
  ASSERT_TRUE(made) << made.error();
  std::unique_ptr<Engine> engine = std::move(*made);
  draft::ratings::SeventeenLandsUploader uploader(dir.path());
  platform::HeadlessDesktop desktop;
  App app{desktop, *engine, uploader, "0.4.2"};
  desktop.set_access_rules(config::app_access_rules());
  desktop.set_command_handler([&app](const platform::CommandRequest& request) { return invoke_handler(app, request); });
  ASSERT_TRUE(desktop.create_window(config::main_window()));

  auto pick_done = std::async(std::launch::async, [&] {
    std::lock_guard lock(engine->mutex);
    engine->replaying = false;
    cards::CardBackfillContext backfill = engine->card_backfill();
    const std::vector<uint32_t> pack = {91001, 91002, 91003, 91004, 91005};
    cards::backfill_card_identity(backfill, pack);
  });
  dropped_network().wait_for_requests(1);
  // A watchdog of a minute, not a timing: a pick that waited for the network never ends.
  ASSERT_EQ(pick_done.wait_for(std::chrono::minutes(1)), std::future_status::ready);

  auto snapshot = desktop.call_from_page("main", "get_snapshot", "{}");
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(nlohmann::json::parse(*snapshot)["ok"]);
  EXPECT_EQ(dropped_network().held(), 1u);

  auto ended = std::async(std::launch::async, [&] { engine.reset(); });
  const bool ended_while_held = ended.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  EXPECT_TRUE(ended_while_held);
  EXPECT_EQ(dropped_network().held(), 1u);
  dropped_network().open();
  dropped_network().wait_until_all_answered();
}

}  // namespace
}  // namespace quor::app
