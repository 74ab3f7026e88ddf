#include "platform/headless/headless_desktop.h"

#include <nlohmann/json.hpp>

namespace quor::platform {
namespace {

constexpr LogicalSize kDefaultSize{800, 600};

bool contains(const Monitor& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y && x < static_cast<double>(m.position.x) + m.size.width &&
         y < static_cast<double>(m.position.y) + m.size.height;
}

}  // namespace

HeadlessDesktop::HeadlessDesktop() { monitors_.push_back({"headless-1", {0, 0}, {1920, 1080}, 1.0}); }

void HeadlessDesktop::set_monitors(std::vector<Monitor> monitors, size_t primary_index) {
  monitors_ = std::move(monitors);
  primary_index_ = primary_index;
}

void HeadlessDesktop::fail_next(Operation operation, std::string message) {
  failures_[operation] = {std::move(message), false};
}

void HeadlessDesktop::fail_always(Operation operation, std::string message) {
  failures_[operation] = {std::move(message), true};
}

void HeadlessDesktop::clear_failures() { failures_.clear(); }

std::optional<std::string> HeadlessDesktop::injected(Operation operation) const {
  auto it = failures_.find(operation);
  if (it == failures_.end()) return std::nullopt;
  std::string message = it->second.message;
  if (!it->second.persistent) failures_.erase(it);
  return message;
}

const HeadlessDesktop::WindowState* HeadlessDesktop::state(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

HeadlessDesktop::WindowState& HeadlessDesktop::window(std::string_view label) { return windows_.find(label)->second; }

const HeadlessDesktop::WindowState& HeadlessDesktop::window(std::string_view label) const {
  return windows_.find(label)->second;
}

std::optional<Monitor> HeadlessDesktop::monitor_at_centre(const WindowState& state) const {
  double cx = state.position.x + state.inner.width / 2.0;
  double cy = state.position.y + (state.inner.height + title_bar(state)) / 2.0;
  for (const auto& m : monitors_) {
    if (contains(m, cx, cy)) return m;
  }
  return std::nullopt;
}

double HeadlessDesktop::scale_of(const WindowState& state) const {
  if (auto m = monitor_at_centre(state)) return m->scale_factor;
  if (primary_index_ < monitors_.size()) return monitors_[primary_index_].scale_factor;
  return 1.0;
}

uint32_t HeadlessDesktop::title_bar(const WindowState& state) const {
  if (!state.options.decorations) return 0;
  double scale = primary_index_ < monitors_.size() ? monitors_[primary_index_].scale_factor : 1.0;
  for (const auto& m : monitors_) {
    if (contains(m, state.position.x, state.position.y)) scale = m.scale_factor;
  }
  return to_whole_size(kTitleBarHeight * scale);
}

void HeadlessDesktop::report_later(std::string label, WindowEvent event) {
  // The toolkit reports moves and resizes after the call that caused them returns.
  dispatch([this, label = std::move(label), event]() mutable { report_window_event(label, event); });
}

Status HeadlessDesktop::create_window_impl(const WindowOptions& options) {
  if (auto error = injected(Operation::create_window)) return fail(*error);
  WindowState state;
  state.options = options;
  state.always_on_top = options.always_on_top;
  state.click_through = options.click_through;
  Monitor primary = primary_index_ < monitors_.size() ? monitors_[primary_index_] : Monitor{};
  state.position = primary.position;
  LogicalSize size = options.size.value_or(kDefaultSize);
  state.inner = {to_whole_size(size.width * primary.scale_factor), to_whole_size(size.height * primary.scale_factor)};
  if (options.centered) {
    state.position = {saturating_add(primary.position.x, to_whole_pixels((double(primary.size.width) - state.inner.width) / 2)),
                      saturating_add(primary.position.y, to_whole_pixels((double(primary.size.height) - state.inner.height) / 2))};
  }
  state.visible = options.visible;
  windows_[options.label] = std::move(state);
  return {};
}

void HeadlessDesktop::destroy_window_impl(std::string_view label) {
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

Status HeadlessDesktop::show_impl(std::string_view label) {
  if (auto error = injected(Operation::show)) return fail(*error);
  window(label).visible = true;  // showing never takes the focus
  return {};
}

Status HeadlessDesktop::hide_impl(std::string_view label) {
  if (auto error = injected(Operation::hide)) return fail(*error);
  auto& state = window(label);
  state.visible = false;
  state.focused = false;
  return {};
}

Status HeadlessDesktop::focus_impl(std::string_view label) {
  if (auto error = injected(Operation::focus)) return fail(*error);
  for (auto& [name, state] : windows_) state.focused = false;
  auto& state = window(label);
  state.visible = true;
  state.focused = true;
  return {};
}

Status HeadlessDesktop::set_always_on_top_impl(std::string_view label, bool on_top) {
  if (auto error = injected(Operation::set_always_on_top)) return fail(*error);
  window(label).always_on_top = on_top;
  return {};
}

Status HeadlessDesktop::set_click_through_impl(std::string_view label, bool click_through) {
  if (auto error = injected(Operation::set_click_through)) return fail(*error);
  window(label).click_through = click_through;
  return {};
}

Status HeadlessDesktop::set_inner_size_impl(std::string_view label, SizeRequest size) {
  if (auto error = injected(Operation::set_inner_size)) return fail(*error);
  auto& state = window(label);
  double scale = size.unit == Unit::logical ? scale_of(state) : 1.0;
  PhysicalSize next{to_whole_size(size.width * scale), to_whole_size(size.height * scale)};
  if (next == state.inner) return {};
  state.inner = next;
  report_later(std::string(label), {WindowEvent::Kind::resized, {}, next});
  return {};
}

Status HeadlessDesktop::set_outer_position_impl(std::string_view label, PositionRequest position) {
  if (auto error = injected(Operation::set_outer_position)) return fail(*error);
  auto& state = window(label);
  double scale = position.unit == Unit::logical ? scale_of(state) : 1.0;
  PhysicalPosition next{to_whole_pixels(position.x * scale), to_whole_pixels(position.y * scale)};
  if (next == state.position) return {};
  state.position = next;
  report_later(std::string(label), {WindowEvent::Kind::moved, next, {}});
  return {};
}

Result<PhysicalSize> HeadlessDesktop::inner_size_impl(std::string_view label) const {
  if (auto error = injected(Operation::inner_size)) return fail(*error);
  return window(label).inner;
}

Result<PhysicalSize> HeadlessDesktop::outer_size_impl(std::string_view label) const {
  if (auto error = injected(Operation::outer_size)) return fail(*error);
  const auto& state = window(label);
  return PhysicalSize{state.inner.width, state.inner.height + title_bar(state)};
}

Result<PhysicalPosition> HeadlessDesktop::outer_position_impl(std::string_view label) const {
  if (auto error = injected(Operation::outer_position)) return fail(*error);
  return window(label).position;
}

Result<double> HeadlessDesktop::scale_factor_impl(std::string_view label) const {
  if (auto error = injected(Operation::scale_factor)) return fail(*error);
  return scale_of(window(label));
}

Result<bool> HeadlessDesktop::is_visible_impl(std::string_view label) const {
  if (auto error = injected(Operation::is_visible)) return fail(*error);
  return window(label).visible;
}

Result<std::optional<Monitor>> HeadlessDesktop::current_monitor_impl(std::string_view label) const {
  if (auto error = injected(Operation::current_monitor)) return fail(*error);
  return monitor_at_centre(window(label));
}

Result<std::vector<Monitor>> HeadlessDesktop::monitors_impl() const {
  if (auto error = injected(Operation::monitors)) return fail(*error);
  return monitors_;
}

Result<std::optional<Monitor>> HeadlessDesktop::primary_monitor_impl() const {
  if (auto error = injected(Operation::primary_monitor)) return fail(*error);
  if (primary_index_ >= monitors_.size()) return std::optional<Monitor>{};
  return std::optional<Monitor>{monitors_[primary_index_]};
}

Status HeadlessDesktop::eval_impl(std::string_view label, std::string_view script) {
  if (auto error = injected(Operation::eval)) return fail(*error);
  scripts_.push_back({std::string(label), std::string(script)});
  return {};
}

Status HeadlessDesktop::post_message_impl(std::string_view label, std::string_view message_json) {
  if (auto error = injected(Operation::post_message)) return fail(*error);
  page_messages_.push_back({std::string(label), std::string(message_json)});
  return {};
}

std::vector<std::pair<std::string, std::string>> HeadlessDesktop::events_received(std::string_view label) const {
  std::vector<std::pair<std::string, std::string>> events;
  for (const auto& message : page_messages_) {
    if (message.label != label) continue;
    auto parsed = nlohmann::json::parse(message.message_json);
    if (parsed["kind"] != "event") continue;
    events.emplace_back(parsed["event"].get<std::string>(), parsed["payload"].dump());
  }
  return events;
}

Status HeadlessDesktop::create_tray_impl(const TraySpec& tray) {
  if (auto error = injected(Operation::create_tray)) return fail(*error);
  tray_ = tray;
  return {};
}

std::optional<std::string> HeadlessDesktop::call_from_page(std::string_view label, std::string_view command,
                                                           std::string_view args_json, bool own_page) {
  std::string message = R"({"cmd":)" + nlohmann::json(std::string(command)).dump() + R"(,"args":)" +
                        std::string(args_json) + "}";
  Answer answer = post_from_page(label, message, own_page);
  drain();
  return *answer;
}

HeadlessDesktop::Answer HeadlessDesktop::post_from_page(std::string_view label, std::string_view message_json,
                                                        bool own_page, std::string_view page_token) {
  auto answer = std::make_shared<std::optional<std::string>>();
  receive_page_message({std::string(label), own_page}, page_token, message_json,
                       [answer](std::string reply) { *answer = std::move(reply); });
  return answer;
}

void HeadlessDesktop::window_lets_input_through(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second.click_through) return;
  it->second.click_through = true;
  WindowEvent event{WindowEvent::Kind::input_released, {}, {}};
  report_window_event(label, event);
}

void HeadlessDesktop::user_moves(std::string_view label, PhysicalPosition position) {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second.position == position) return;
  it->second.position = position;
  WindowEvent event{WindowEvent::Kind::moved, position, {}};
  report_window_event(label, event);
}

void HeadlessDesktop::user_resizes(std::string_view label, PhysicalSize size) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second.options.resizable) return;
  auto& state = it->second;
  if (state.options.min_size) {
    double scale = scale_of(state);
    size.width = std::max(size.width, to_whole_size(state.options.min_size->width * scale));
    size.height = std::max(size.height, to_whole_size(state.options.min_size->height * scale));
  }
  if (size == state.inner) return;
  state.inner = size;
  WindowEvent event{WindowEvent::Kind::resized, {}, size};
  report_window_event(label, event);
}

void HeadlessDesktop::user_closes(std::string_view label) {
  WindowEvent event{WindowEvent::Kind::close_requested, {}, {}};
  report_window_event(label, event);
}

void HeadlessDesktop::user_clicks_tray_item(std::string_view item_id) { report_tray_item(item_id); }

void HeadlessDesktop::user_clicks_in(std::string_view label) { report_user_action(label); }

void HeadlessDesktop::dispatch_impl(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(task));
  }
  queue_ready_.notify_one();
}

size_t HeadlessDesktop::drain() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

int HeadlessDesktop::run_impl() {
  stop_loop_ = false;
  while (!stop_loop_) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      queue_ready_.wait(lock, [this] { return !queue_.empty(); });
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  return exit_code_.value_or(0);
}

void HeadlessDesktop::exit_impl(int code) {
  exit_code_ = code;
  stop_loop_ = true;
}

void HeadlessDesktop::restart_impl() {
  ++restart_requests_;
  stop_loop_ = true;
}

}  // namespace quor::platform
