#pragma once
// What the commands, the window operations, the tray and the threads reach through:
// the desktop, the Engine and the uploader state, each living as long as the process.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/badge_calibration.h"
#include "app/engine.h"
#include "app/events.h"
#include "app/wake_signal.h"
#include "draft/catalog/catalog_service.h"
#include "draft/ratings/seventeenlands_uploader.h"
#include "platform/desktop.h"

namespace quor::app {

class HistoryReplyThread;

struct App {
  platform::Desktop& desktop;
  Engine& engine;
  draft::ratings::SeventeenLandsUploader& uploader;
  std::string version;  // the application's, "0.4.2"
  // The badge calibration's one state: the overlay, the layer's page and the desktop
  // (the layer unmapped, its web process ended) tell it; the layer's input follows it.
  // Main thread only.
  mutable BadgeCalibration badge_calibration{};
  // The clock of the calibration's wait for its page.
  std::function<BadgeCalibration::Clock::time_point()> steady_now = [] { return BadgeCalibration::Clock::now(); };
  // Where the dashboard's history requests are answered off the main loop; none (the
  // tests' own applications) answers them on the loop.
  HistoryReplyThread* history_replies = nullptr;
  // Wakes the visibility loop: given after whatever may change where the windows should
  // stand (every event sent to the pages, the tray's items, the overlay's hide and reset).
  std::shared_ptr<WakeSignal> visibility_wake = std::make_shared<WakeSignal>();

  draft::catalog::CatalogService& catalog() const { return engine.services.catalog_service(); }
  // Sends to every window; a failure is dropped.
  void emit(std::string_view event, std::string_view payload_json) const;
  EventSink event_sink() const;
  // Tells the pages of a finished catalog refresh.
  std::shared_ptr<draft::catalog::CatalogEventSink> catalog_events() const;
  // Ends the process in order: the uploader stops, then the desktop's loop ends with
  // `code` (or restarts the program).
  void quit(int code) const;
  // Returns once every history addition made so far is on disk.
  void write_history_out() const;
  void restart() const;
};

}  // namespace quor::app
