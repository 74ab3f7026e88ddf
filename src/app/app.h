#pragma once
// What the commands, the window operations, the tray and the threads reach through:
// the desktop, the Engine and the uploader state, each living as long as the process.
#include <memory>
#include <string>
#include <string_view>

#include "app/engine.h"
#include "app/events.h"
#include "draft/catalog/catalog_service.h"
#include "draft/ratings/seventeenlands_uploader.h"
#include "platform/desktop.h"

namespace quor::app {

struct App {
  platform::Desktop& desktop;
  Engine& engine;
  draft::ratings::SeventeenLandsUploader& uploader;
  std::string version;  // the application's, "0.4.2"
  // Whether the badge layer was last told to calibrate and not yet told to stop. Main
  // thread only.
  mutable bool badge_calibration_open = false;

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
