#pragma once
// Native control of the four windows: the window commands' bodies, showing and
// hiding the overlay panel and the badge layer, the overlay's saved layout, and the
// window-event handlers. Every operation looks its windows up by label when it runs,
// skips a step whose window is missing and drops every error of a window request.
// All of it runs on the main thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/app.h"
#include "platform/desktop.h"
#include "util/result.h"

namespace quor::app {

// The overlay panel's saved placement, in physical pixels.
struct OverlayLayout {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;   // of the inner area
  uint32_t height = 0;  // of the inner area
  bool operator==(const OverlayLayout&) const = default;
};

inline constexpr std::string_view kOverlayLayoutFileName = "overlay-layout.json";

// 230 <= width <= 1400, 300 <= height <= 1600, |x| and |y| at most 19,999.
bool is_valid_overlay_layout(const OverlayLayout& layout);
// The saved layout of the data folder; none when the file is missing, unreadable,
// not exactly the four integer keys (others are skipped) or out of bounds. A file that
// is there but not a layout at all (unreadable, not JSON, a key missing, repeated or
// not a whole number) is moved aside (util::set_damaged_file_aside), so the next save
// does not overwrite it; one out of bounds is only skipped.
std::optional<OverlayLayout> load_overlay_layout(const std::filesystem::path& data_dir);
// Stores a valid layout ({"x":..,"y":..,"width":..,"height":..}) through a temporary
// file; an invalid one is ignored with success.
Status save_overlay_layout(const std::filesystem::path& data_dir, const OverlayLayout& layout);

// Shows or hides the overlay panel; however it is hidden (the user's Hide, its close, or
// the visibility loop when nothing is under way), the companion stays within reach.
void set_main_visible(const App& app, bool show);
// Without a tray host the companion is the only way back to the overlay and to Quit: it
// is shown whenever neither it nor the overlay is on screen. With a tray host it does
// nothing.
void keep_companion_within_reach(const App& app);
void set_badges_visible(const App& app, bool show);

// Moves the companion right of the overlay where it would lie under the overlay at its
// widest (the draft's detail) and the monitor has room for both side by side; otherwise
// it stays where it is (centred).
void place_companion_clear_of_overlay(const App& app);

// The window commands.
void set_overlay_hidden(const App& app, bool hidden);
void set_overlay_compact(const App& app, bool compact);
void fit_overlay_height(const App& app, double height);
void move_overlay_by(const App& app, double dx, double dy);
void reset_overlay_position(const App& app);
void set_draft_detail(const App& app, bool open);
void show_card_preview(const App& app, std::string_view image, double y);
void move_card_preview(const App& app, double y);
void hide_card_preview(const App& app);
// Starts the badge calibration: the layer's page draws it, and the layer takes the
// pointer and the keys once the page says it is drawn (badge_calibration_drawn).
// Refused, with the text the user reads, while the layer is not on screen (no draft, or
// a desktop that cannot show a see-through layer): nothing takes any input then.
Status start_badge_calibration(const App& app);
// The layer's page has drawn the calibration: the layer takes the pointer and the keys
// if a start awaits it. A page that draws one nobody asked for (any more) is told to
// stop, so a panel never shows that cannot be clicked.
void badge_calibration_drawn(const App& app);
// Gives up a start whose page has not drawn it in time (BadgeCalibration::kDrawLimit):
// the page is told to stop and the overlay says why. Run on every visibility pass.
void give_up_late_badge_calibration(const App& app);
// Ends the calibration as Cancel does: the page leaves it and the layer lets every click
// and key through again. Safe to call at any time.
void end_badge_calibration(const App& app);

// The word the overlay shows when a start is given up.
inline constexpr std::string_view kBadgeCalibrationLate =
    "Badge alignment did not start: the badge layer did not draw it in time. Press \u2723 to try again.";

// Saves the overlay's placement after each move and resize of the overlay on screen
// that changes what the file holds (never from a hidden overlay). A close request (Alt+F4)
// is prevented and hides the overlay as the user's hide does: the window lives as long
// as the process.
void on_overlay_window_event(const App& app, platform::WindowEvent& event);
// Closing the companion hides it and drops the pending request for it. Without a tray
// host the companion is the way back to a hidden overlay and to Quit: closing it while
// the overlay is off screen, for whatever reason, keeps it open.
void on_dashboard_window_event(const App& app, platform::WindowEvent& event);
// Closing the card preview only hides it. The badge layer asks to close when the user
// presses Escape while it takes the keys: that ends its calibration as Cancel; so does
// the layer letting input through by itself (unmapped, or its page's process ended).
void on_hide_on_close_window_event(const App& app, std::string_view label, platform::WindowEvent& event);

}  // namespace quor::app
