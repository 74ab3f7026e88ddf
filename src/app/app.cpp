#include "app/app.h"

#include <nlohmann/json.hpp>

#include "app/process_settings.h"

namespace quor::app {
namespace {

class DesktopCatalogEvents : public draft::catalog::CatalogEventSink {
 public:
  explicit DesktopCatalogEvents(platform::Desktop& desktop) : desktop_(desktop) {}
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    return desktop_.emit(event, payload.dump());
  }

 private:
  platform::Desktop& desktop_;
};

}  // namespace

void App::emit(std::string_view event, std::string_view payload_json) const {
  (void)desktop.emit(event, payload_json);
  visibility_wake->wake();
}

EventSink App::event_sink() const {
  platform::Desktop* target = &desktop;
  return [target, wake = visibility_wake](std::string_view event, std::string_view payload_json) {
    (void)target->emit(event, payload_json);
    // What the log changed (an activity begun or ended, the replay over) may move the
    // windows: the visibility loop decides again at once.
    wake->wake();
    // A finished draft leaves what it worked with freed but kept in the reading
    // thread's malloc arena: it goes back to the system, on the main loop, away from the
    // Engine's lock that the reading thread holds here.
    if (event == kDraftSummaryUpdate) target->dispatch(give_back_freed_memory);
  };
}

std::shared_ptr<draft::catalog::CatalogEventSink> App::catalog_events() const {
  return std::make_shared<DesktopCatalogEvents>(desktop);
}

void App::quit(int code) const {
  uploader.stop();
  desktop.exit(code);
}

void App::write_history_out() const {
  // The writers are made with the Engine and kept for its whole life: no lock to read them.
  engine.finish_writes();
}

void App::restart() const {
  uploader.stop();
  desktop.restart();
}

}  // namespace quor::app
