#include "app/window_ops.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "config/app_windows.h"
#include "platform/bridge_script.h"
#include "platform/geometry.h"
#include "util/damaged_file.h"
#include "util/file_read.h"
#include "util/file_replace.h"
#include "util/json_document.h"

namespace quor::app {
namespace {

using platform::PhysicalPosition;
using platform::PositionRequest;
using platform::SizeRequest;
using platform::Unit;

constexpr std::string_view kMain = config::kMainWindow;
constexpr std::string_view kPreview = config::kCardPreviewWindow;
constexpr std::string_view kBadges = config::kDraftBadgesWindow;
constexpr std::string_view kDashboard = config::kDashboardWindow;

double scale_or_one(const platform::Desktop& desktop, std::string_view label) {
  auto scale = desktop.scale_factor(label);
  return (scale && std::isfinite(*scale) && *scale > 0) ? *scale : 1.0;
}

void set_logical_size(const App& app, double width, double height) {
  if (!app.desktop.has_window(kMain)) return;
  (void)app.desktop.set_inner_size(kMain, SizeRequest{width, height, Unit::logical});
}

// Holds `value` within low .. high: raised to the lower bound first, then lowered to
// the upper one, so a range that is empty (a preview larger than its monitor) ends
// at the upper bound instead of being undefined.
int32_t raise_then_lower(int32_t value, int32_t low, int32_t high) {
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

int32_t size_in_sum(uint32_t size) {
  return static_cast<int32_t>(std::min<uint32_t>(size, std::numeric_limits<int32_t>::max()));
}

std::filesystem::path layout_file(const std::filesystem::path& data_dir) { return data_dir / kOverlayLayoutFileName; }

// Four numbers; a bigger file is not a layout.
constexpr std::size_t kMaxOverlayLayoutFileBytes = 64 * 1024;

}  // namespace

bool is_valid_overlay_layout(const OverlayLayout& layout) {
  return layout.width >= 230 && layout.width <= 1400 && layout.height >= 300 && layout.height <= 1600 &&
         layout.x >= -19'999 && layout.x <= 19'999 && layout.y >= -19'999 && layout.y <= 19'999;
}

namespace {

// The layout a file's text holds; none when it is ours but out of bounds, an error when
// it is not a layout file at all.
Result<std::optional<OverlayLayout>> read_overlay_layout(std::string_view text) {
  auto document = util::json::parse(text);
  if (!document) return fail(document.error());
  if (!document->root().is_object()) return fail("not a JSON object");
  std::optional<int64_t> x, y;
  std::optional<uint64_t> width, height;
  auto take_signed = [](const util::json::Value& value, std::optional<int64_t>& slot) {
    if (slot || !value.is_number() || value.number_kind() == util::json::NumberKind::fractional) return false;
    auto number = value.to_i64();
    if (!number || *number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max()) {
      return false;
    }
    slot = number;
    return true;
  };
  auto take_unsigned = [](const util::json::Value& value, std::optional<uint64_t>& slot) {
    if (slot || !value.is_number() || value.number_kind() != util::json::NumberKind::non_negative_integer) {
      return false;
    }
    auto number = value.to_u64();
    if (!number || *number > std::numeric_limits<uint32_t>::max()) return false;
    slot = number;
    return true;
  };
  for (const util::json::Member& member : document->root().members()) {
    bool ok = true;
    if (member.key == "x") ok = take_signed(member.value, x);
    else if (member.key == "y") ok = take_signed(member.value, y);
    else if (member.key == "width") ok = take_unsigned(member.value, width);
    else if (member.key == "height") ok = take_unsigned(member.value, height);
    if (!ok) return fail("`" + std::string(member.key) + "` is repeated or not a whole number in range");
  }
  if (!x || !y || !width || !height) return fail("a position or size is missing");
  OverlayLayout layout{static_cast<int32_t>(*x), static_cast<int32_t>(*y), static_cast<uint32_t>(*width),
                       static_cast<uint32_t>(*height)};
  if (!is_valid_overlay_layout(layout)) return std::optional<OverlayLayout>();
  return std::optional<OverlayLayout>(layout);
}

}  // namespace

std::optional<OverlayLayout> load_overlay_layout(const std::filesystem::path& data_dir) {
  const std::filesystem::path file = layout_file(data_dir);
  std::error_code ignored;
  if (std::filesystem::symlink_status(file, ignored).type() == std::filesystem::file_type::not_found) {
    return std::nullopt;
  }
  auto text = util::read_regular_file(file, kMaxOverlayLayoutFileBytes, util::Links::follow);
  Result<std::optional<OverlayLayout>> layout = text ? read_overlay_layout(*text) : fail(text.error());
  if (layout) return *layout;
  // Not a layout we wrote: kept for the user, out of the way of the next save.
  (void)util::set_damaged_file_aside(file, layout.error());
  return std::nullopt;
}

Status save_overlay_layout(const std::filesystem::path& data_dir, const OverlayLayout& layout) {
  if (!is_valid_overlay_layout(layout)) return {};
  const std::string text = "{\"x\":" + std::to_string(layout.x) + ",\"y\":" + std::to_string(layout.y) +
                           ",\"width\":" + std::to_string(layout.width) + ",\"height\":" +
                           std::to_string(layout.height) + "}";
  return util::replace_file(layout_file(data_dir), text);
}

void set_main_visible(const App& app, bool show) {
  if (!show) hide_card_preview(app);
  if (!app.desktop.has_window(kMain)) return;
  (void)(show ? app.desktop.show(kMain) : app.desktop.hide(kMain));
  (void)app.desktop.set_always_on_top(kMain, true);
  if (!show) keep_companion_within_reach(app);
}

void set_badges_visible(const App& app, bool show) {
  if (!app.desktop.has_window(kBadges)) return;
  (void)(show ? app.desktop.show(kBadges) : app.desktop.hide(kBadges));
  // A calibration lasts only while the layer is on screen: one left open when the
  // draft ends (or the overlay is hidden) must not come back with the next draft.
  if (app.badge_calibration.active()) {
    auto visible = app.desktop.is_visible(kBadges);
    if (!show || !visible || !*visible) end_badge_calibration(app);
  }
}

namespace {

bool on_screen(const App& app, std::string_view label) {
  if (!app.desktop.has_window(label)) return false;
  auto visible = app.desktop.is_visible(label);
  return visible && *visible;
}

// Without a tray host only the companion offers Show Overlay and Quit.
bool companion_is_the_way_back(const App& app) { return !app.desktop.tray_host_present(); }

}  // namespace

void keep_companion_within_reach(const App& app) {
  if (!companion_is_the_way_back(app) || !app.desktop.has_window(kDashboard)) return;
  if (on_screen(app, kMain) || on_screen(app, kDashboard)) return;
  (void)app.desktop.show(kDashboard);
}

void set_overlay_hidden(const App& app, bool hidden) {
  {
    std::lock_guard lock(app.engine.mutex);
    app.engine.user_hidden = hidden;
  }
  set_main_visible(app, !hidden);
  app.visibility_wake->wake();
}

void set_overlay_compact(const App& app, bool compact) {
  if (compact) hide_card_preview(app);
  set_logical_size(app, 240, compact ? 38 : 680);
}

// The overlay's widest form, the draft's detail, and the room kept beside it.
constexpr double kOverlayWidestWidth = 410;
constexpr double kBesideOverlayGap = 12;

void place_companion_clear_of_overlay(const App& app) {
  if (!app.desktop.has_window(kMain) || !app.desktop.has_window(kDashboard)) return;
  auto overlay_at = app.desktop.outer_position(kMain);
  auto companion_at = app.desktop.outer_position(kDashboard);
  auto companion = app.desktop.outer_size(kDashboard);
  auto monitor = app.desktop.current_monitor(kDashboard);
  if (!overlay_at || !companion_at || !companion || !monitor || !*monitor) return;
  const double scale = scale_or_one(app.desktop, kMain);
  const int32_t clear_from = platform::saturating_add(
      overlay_at->x, platform::to_whole_pixels((kOverlayWidestWidth + kBesideOverlayGap) * scale));
  if (companion_at->x >= clear_from) return;
  const platform::Monitor& m = **monitor;
  const int32_t right = platform::saturating_add(m.position.x, size_in_sum(m.size.width));
  if (platform::saturating_add(clear_from, size_in_sum(companion->width)) > right) return;  // no room for both
  (void)app.desktop.set_outer_position(
      kDashboard, PositionRequest{static_cast<double>(clear_from), static_cast<double>(companion_at->y), Unit::physical});
}

void set_draft_detail(const App& app, bool open) {
  if (open) set_logical_size(app, kOverlayWidestWidth, 660);
  else set_logical_size(app, 262, 118);
}

void fit_overlay_height(const App& app, double height) {
  if (!std::isfinite(height) || !app.desktop.has_window(kMain)) return;
  const double scale = scale_or_one(app.desktop, kMain);
  auto inner = app.desktop.inner_size(kMain);
  const double width = inner ? static_cast<double>(inner->width) / scale : 240.0;
  const double rounded = std::round(height);  // halves away from zero
  set_logical_size(app, width, std::clamp(rounded, 112.0, 760.0));
}

void move_overlay_by(const App& app, double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy) || !app.desktop.has_window(kMain)) return;
  const double scale = scale_or_one(app.desktop, kMain);
  const int32_t step_x = platform::to_whole_pixels(dx * scale);
  const int32_t step_y = platform::to_whole_pixels(dy * scale);
  auto at = app.desktop.outer_position(kMain);
  if (!at) return;
  (void)app.desktop.set_outer_position(
      kMain, PositionRequest{static_cast<double>(platform::saturating_add(at->x, step_x)),
                             static_cast<double>(platform::saturating_add(at->y, step_y)), Unit::physical});
}

void reset_overlay_position(const App& app) {
  std::error_code ignored;
  std::filesystem::remove(layout_file(app.engine.services.data_dir), ignored);
  if (app.desktop.has_window(kMain)) {
    (void)app.desktop.set_inner_size(kMain, SizeRequest{240, 680, Unit::logical});
    (void)app.desktop.set_outer_position(kMain, PositionRequest{24, 80, Unit::logical});
  }
  {
    std::lock_guard lock(app.engine.mutex);
    app.engine.user_hidden = false;
  }
  set_main_visible(app, true);
  app.visibility_wake->wake();
}

void show_card_preview(const App& app, std::string_view image, double y) {
  if (image.empty()) {
    hide_card_preview(app);
    return;
  }
  if (!app.desktop.has_window(kPreview)) return;
  const std::string literal = platform::js_string(image);
  move_card_preview(app, y);
  (void)app.desktop.eval(kPreview, "window.__quorSetCardImage(" + literal + ");");
  (void)app.desktop.show(kPreview);
}

void move_card_preview(const App& app, double y) {
  if (!std::isfinite(y) || !app.desktop.has_window(kMain) || !app.desktop.has_window(kPreview)) return;
  auto main_at = app.desktop.outer_position(kMain);
  if (!main_at) return;
  auto main_inner = app.desktop.inner_size(kMain);
  if (!main_inner) return;
  auto preview = app.desktop.inner_size(kPreview);
  if (!preview) return;
  const double scale = scale_or_one(app.desktop, kMain);
  const int32_t gap = platform::to_whole_pixels(12 * scale);
  const int32_t dy = platform::to_whole_pixels(y * scale);
  const int32_t pw = size_in_sum(preview->width);
  const int32_t ph = size_in_sum(preview->height);
  int32_t x = platform::saturating_add(platform::saturating_add(main_at->x, size_in_sum(main_inner->width)), gap);
  int32_t top = platform::saturating_add(main_at->y, dy);
  auto monitor = app.desktop.current_monitor(kMain);
  if (monitor && *monitor) {
    const platform::Monitor& m = **monitor;
    const int32_t right = platform::saturating_add(m.position.x, size_in_sum(m.size.width));
    const int32_t bottom = platform::saturating_add(m.position.y, size_in_sum(m.size.height));
    if (platform::saturating_add(x, pw) > right) x = platform::saturating_add(main_at->x, -gap - pw);
    x = raise_then_lower(x, m.position.x, platform::saturating_add(right, -pw));
    top = raise_then_lower(top, m.position.y, platform::saturating_add(bottom, -ph));
  }
  (void)app.desktop.set_outer_position(kPreview, PositionRequest{static_cast<double>(x), static_cast<double>(top),
                                                                 Unit::physical});
}

void hide_card_preview(const App& app) {
  if (!app.desktop.has_window(kPreview)) return;
  if (app.desktop.has_window(kMain)) (void)app.desktop.eval(kMain, "window.__quorCardPreviewDismissed?.();");
  (void)app.desktop.hide(kPreview);
}

Status start_badge_calibration(const App& app) {
  if (!app.desktop.has_window(kBadges)) return fail("There are no draft badges to align.");
  // A hidden layer would take every click and key where nobody sees it, and pop up
  // calibrating whenever it is shown later.
  if (!app.desktop.shows_see_through_layers()) {
    return fail("Badge alignment needs a compositing desktop: without one the draft badges cannot be shown over "
                "the game.");
  }
  auto visible = app.desktop.is_visible(kBadges);
  if (!visible || !*visible) return fail("Badge alignment works while the draft badges are on screen.");
  // The layer passes the pointer through to the game until its page has drawn the
  // calibration: input is never held while the user cannot see why.
  app.badge_calibration.request(app.steady_now());
  (void)app.desktop.eval(kBadges, "window.__quorStartBadgeCalibration?.();");
  return {};
}

namespace {

void tell_page_to_stop(const App& app) {
  (void)app.desktop.eval(kBadges, "window.__quorStopBadgeCalibration?.();");
}

}  // namespace

void badge_calibration_drawn(const App& app) {
  if (!app.desktop.has_window(kBadges)) return;
  if (app.badge_calibration.page_drawn()) {
    (void)app.desktop.set_click_through(kBadges, false);
    return;
  }
  if (!app.badge_calibration.active()) tell_page_to_stop(app);
}

void give_up_late_badge_calibration(const App& app) {
  if (!app.badge_calibration.give_up_if_late(app.steady_now())) return;
  std::fprintf(stderr, "[badges] calibration given up: the badge layer did not draw it in time\n");
  if (app.desktop.has_window(kBadges)) {
    tell_page_to_stop(app);
    (void)app.desktop.set_click_through(kBadges, true);
  }
  if (app.desktop.has_window(kMain)) {
    (void)app.desktop.eval(kMain, "window.__quorShowCalibrationRefusal?.(" +
                                      platform::js_string(kBadgeCalibrationLate) + ");");
  }
}

void end_badge_calibration(const App& app) {
  app.badge_calibration.end();
  if (!app.desktop.has_window(kBadges)) return;
  tell_page_to_stop(app);
  (void)app.desktop.set_click_through(kBadges, true);
}

namespace {

// Whether `now` is the saved place only pushed back onto the monitor for the overlay's
// new size: a window grown past the monitor's edge (the deck build's 760 px) is moved
// by the window manager to keep it on screen, which is no place the user chose.
bool kept_on_monitor(const App& app, const OverlayLayout& saved, const OverlayLayout& now) {
  auto monitor = app.desktop.current_monitor(kMain);
  if (!monitor || !*monitor) return false;
  const platform::Monitor& m = **monitor;
  const int32_t right = platform::saturating_add(m.position.x, size_in_sum(m.size.width));
  const int32_t bottom = platform::saturating_add(m.position.y, size_in_sum(m.size.height));
  const int32_t x = raise_then_lower(saved.x, m.position.x, platform::saturating_add(right, -size_in_sum(now.width)));
  const int32_t y = raise_then_lower(saved.y, m.position.y, platform::saturating_add(bottom, -size_in_sum(now.height)));
  return (x != saved.x || y != saved.y) && x == now.x && y == now.y;
}

// The placement a move or resize of the overlay leaves is kept when the overlay is on
// screen (a hidden window's place is none the user made) and differs from the one
// on disk: a steady overlay writes nothing. A place the window took only to stay on
// screen keeps the user's own place in the file.
void keep_overlay_layout(const App& app, OverlayLayout layout) {
  auto visible = app.desktop.is_visible(kMain);
  if (!visible || !*visible) return;
  const std::filesystem::path& data_dir = app.engine.services.data_dir;
  const std::optional<OverlayLayout> saved = load_overlay_layout(data_dir);
  if (saved && kept_on_monitor(app, *saved, layout)) {
    layout.x = saved->x;
    layout.y = saved->y;
  }
  if (saved == layout) return;
  (void)save_overlay_layout(data_dir, layout);
}

}  // namespace

void on_overlay_window_event(const App& app, platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::resized: {
      auto at = app.desktop.outer_position(kMain);
      if (at) keep_overlay_layout(app, {at->x, at->y, event.size.width, event.size.height});
      break;
    }
    case Kind::moved: {
      auto inner = app.desktop.inner_size(kMain);
      if (inner) keep_overlay_layout(app, {event.position.x, event.position.y, inner->width, inner->height});
      break;
    }
    case Kind::close_requested:
      event.prevent_close();
      set_overlay_hidden(app, true);
      break;
    case Kind::input_released:
      break;
  }
}

void on_dashboard_window_event(const App& app, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEvent::Kind::close_requested) return;
  event.prevent_close();
  // Stays while the overlay is off screen: nothing else would bring it back or quit. The
  // page says why the close did nothing.
  if (companion_is_the_way_back(app) && !on_screen(app, kMain)) {
    (void)app.desktop.eval(kDashboard, "window.__quorCloseRefused?.();");
    if (std::getenv("QUOR_OVERLAY_DEBUG") != nullptr) {
      std::fprintf(stderr, "[window] the companion stays: it is the way back while the overlay is off screen\n");
    }
    return;
  }
  (void)app.desktop.hide(kDashboard);
  std::lock_guard lock(app.engine.mutex);
  app.engine.dashboard_requested = false;
}

void on_hide_on_close_window_event(const App& app, std::string_view label, platform::WindowEvent& event) {
  if (event.kind == platform::WindowEvent::Kind::input_released) {
    // The layer let go by itself (unmapped, or its page's web process ended): the
    // calibration is over, and a page still showing it is told so.
    if (label == kBadges) end_badge_calibration(app);
    return;
  }
  if (event.kind != platform::WindowEvent::Kind::close_requested) return;
  event.prevent_close();
  if (label == kBadges) {
    end_badge_calibration(app);  // the layer stays for the draft's badges
    return;
  }
  (void)app.desktop.hide(label);
}

}  // namespace quor::app
