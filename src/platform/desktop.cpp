/*
 * Keeps the table of windows and carries traffic between their pages and native code, leaving the
 * actual window work to the virtual *_impl calls of a backend. A page request enters at
 * receive_page_message(), is parsed and checked against the access rules, goes to a framework
 * function or a command handler, and returns through a Reply as one JSON envelope. Events travel
 * the other way: emit() queues them under a mutex and flush_outbox() posts them to the windows on
 * the main thread. The window table and creation order have no lock, so the thread check in front
 * of window calls is what protects them.
 */
#include "platform/desktop.h"

#include <utility>

#include <cmath>
#include <nlohmann/json.hpp>

namespace quor::platform {
namespace {

using nlohmann::json;

// Accepts 1 to 64 ASCII letters, digits, '-' and '_'. The ranges are spelled out, so the locale
// has no influence: "main-2" passes, "main 2" and "" do not.
bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 64) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// An application page: a relative path inside the page table, never an outside address.
bool valid_page(std::string_view page) {
  // The tests look at the raw text, so ".." is refused wherever it stands, even inside a name:
  // "a..b.html" fails just as "../b.html" does.
  if (page.empty() || page.front() == '/' || page.find("://") != std::string_view::npos) return false;
  if (page.find("..") != std::string_view::npos || page.find('\\') != std::string_view::npos) return false;
  return true;
}

// Takes the characters of a label plus ':' and '/', and up to 128 bytes, so "update:state/done" is
// a valid event name though not a valid label.
bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == ':' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// Page messages are small objects. Writing a value out again recurses once per
// level of nesting, so a message nested deeper than this is refused before anything
// walks it.
constexpr int kMaxMessageNesting = 128;

// The page's message as JSON, nullopt when it is too deeply nested; a text that is
// not JSON parses as discarded.
std::optional<json> parse_page_message(std::string_view text) {
  // The callback only raises a flag and keeps every value by returning true; the depth verdict is
  // read once the parse is over. The last argument turns exceptions off, which is why bad text
  // comes back as a discarded value. A text that is both too deep and broken counts as too deep.
  bool too_deep = false;
  json message = json::parse(
      text,
      [&too_deep](int depth, json::parse_event_t, json&) {
        if (depth > kMaxMessageNesting) too_deep = true;
        return true;
      },
      false);
  if (too_deep) return std::nullopt;
  return message;
}

// Splices the value in as text without looking at it, so the caller must pass valid JSON: 7 gives
// {"ok":true,"value":7}, while an empty text would break the envelope.
std::string ok_envelope(std::string_view value_json) {
  std::string out = "{\"ok\":true,\"value\":";
  out += value_json;
  out += '}';
  return out;
}

// Texts from native code may hold bytes that are not UTF-8; they are replaced, not thrown on.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Unlike the value of a good reply, the message is plain text and goes through the serialiser, so
// quotes and control characters in it are escaped.
std::string error_envelope(const std::string& message) { return dump(json{{"ok", false}, {"error", message}}); }

// Turns a command's outcome into the one text the page receives. The size is tested before the
// syntax, so an oversized reply is never parsed, and both refusals become ordinary error
// envelopes.
std::string envelope_for(const CommandResult& result) {
  if (!result) return error_envelope(result.error());
  if (result->size() > kMaxPageReplyBytes) return error_envelope("the reply is too large");
  // Replies come from native code, but a malformed one would surface in the page
  // as an unreadable answer; refuse it here with a clear text instead.
  if (!json::accept(*result)) return error_envelope("the reply is not valid JSON");
  return ok_envelope(*result);
}

// A missing key and a value of another type give the same error, so callers need only one failure
// path.
Result<std::string> string_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return fail(std::string("argument ") + key + " must be a string");
  return it->get<std::string>();
}

}  // namespace

// The constructing thread becomes the main thread for the object's whole life; on_main_thread()
// compares against this id.
Desktop::Desktop() : main_thread_(std::this_thread::get_id()) {}

Desktop::~Desktop() = default;

bool Desktop::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// The map compares without building a std::string from the label. The pointer stays good while
// other windows are added or removed, and dangles once this window's own entry is erased.
Desktop::WindowRecord* Desktop::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

const Desktop::WindowRecord* Desktop::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

const WindowOptions* Desktop::options_of(std::string_view label) const {
  const WindowRecord* record = find(label);
  return record ? &record->options : nullptr;
}

// The thread is tested first because find() reads the unlocked window table, which another thread
// must not touch.
Status Desktop::check_window_call(std::string_view label) const {
  if (!on_main_thread()) return fail("window calls must run on the main thread");
  if (!find(label)) return fail("no window labelled '" + std::string(label) + "'");
  return {};
}

// --- windows ---

Status Desktop::create_window(const WindowOptions& options) {
  if (!on_main_thread()) return fail("window calls must run on the main thread");
  if (!valid_label(options.label)) return fail("invalid window label '" + options.label + "'");
  if (find(options.label)) return fail("a window labelled '" + options.label + "' already exists");
  if (!valid_page(options.page)) return fail("invalid page '" + options.page + "' for window '" + options.label + "'");
  // Both sizes are optional and an unset one is skipped. The finite test catches NaN and infinity.
  // Here anything above 0 passes, such as 0.5, whereas set_inner_size() asks for at least 1.
  for (const auto& size : {options.size, options.min_size}) {
    if (size && !(std::isfinite(size->width) && std::isfinite(size->height) && size->width > 0 && size->height > 0)) {
      return fail("invalid size for window '" + options.label + "'");
    }
  }
  // The record is entered before the backend runs, so options_of() and other lookups by label
  // already work inside create_window_impl().
  windows_.emplace(options.label, WindowRecord{options, {}, std::nullopt});
  creation_order_.push_back(options.label);
  if (auto made = create_window_impl(options); !made) {
    // Undoes both entries so the label can be used again. pop_back() relies on this label still
    // being the last in the creation order.
    windows_.erase(options.label);
    creation_order_.pop_back();
    return made;
  }
  return {};
}

bool Desktop::has_window(std::string_view label) const { return find(label) != nullptr; }

std::vector<std::string> Desktop::window_labels() const { return creation_order_; }

Status Desktop::show(std::string_view label) {
  if (auto ok = check_window_call(label); !ok) return ok;
  return show_impl(label);
}

Status Desktop::hide(std::string_view label) {
  if (auto ok = check_window_call(label); !ok) return ok;
  return hide_impl(label);
}

Status Desktop::focus(std::string_view label) {
  if (auto ok = check_window_call(label); !ok) return ok;
  // The lookup cannot be null here: check_window_call() has just found the label on this same
  // thread.
  if (!find(label)->options.focusable) return fail("window '" + std::string(label) + "' never takes the focus");
  return focus_impl(label);
}

Status Desktop::set_always_on_top(std::string_view label, bool on_top) {
  if (auto ok = check_window_call(label); !ok) return ok;
  return set_always_on_top_impl(label, on_top);
}

Status Desktop::set_click_through(std::string_view label, bool click_through) {
  if (auto ok = check_window_call(label); !ok) return ok;
  return set_click_through_impl(label, click_through);
}

Status Desktop::set_inner_size(std::string_view label, SizeRequest size) {
  if (auto ok = check_window_call(label); !ok) return ok;
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 || size.height < 1) {
    return fail("invalid window size");
  }
  return set_inner_size_impl(label, size);
}

Status Desktop::set_outer_position(std::string_view label, PositionRequest position) {
  if (auto ok = check_window_call(label); !ok) return ok;
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) return fail("invalid window position");
  return set_outer_position_impl(label, position);
}

Result<PhysicalSize> Desktop::inner_size(std::string_view label) const {
  // The check yields a Status, so its error is wrapped anew to fit the Result type; the other
  // getters do the same.
  if (auto ok = check_window_call(label); !ok) return fail(ok.error());
  return inner_size_impl(label);
}

Result<PhysicalSize> Desktop::outer_size(std::string_view label) const {
  if (auto ok = check_window_call(label); !ok) return fail(ok.error());
  return outer_size_impl(label);
}

Result<PhysicalPosition> Desktop::outer_position(std::string_view label) const {
  if (auto ok = check_window_call(label); !ok) return fail(ok.error());
  return outer_position_impl(label);
}

Result<double> Desktop::scale_factor(std::string_view label) const {
  if (auto ok = check_window_call(label); !ok) return fail(ok.error());
  return scale_factor_impl(label);
}

Result<bool> Desktop::is_visible(std::string_view label) const {
  if (auto ok = check_window_call(label); !ok) return fail(ok.error());
  return is_visible_impl(label);
}

Result<std::optional<Monitor>> Desktop::current_monitor(std::string_view label) const {
  if (auto ok = check_window_call(label); !ok) return fail(ok.error());
  return current_monitor_impl(label);
}

Result<std::optional<Monitor>> Desktop::primary_monitor() const {
  if (!on_main_thread()) return fail("window calls must run on the main thread");
  return primary_monitor_impl();
}

Result<std::vector<Monitor>> Desktop::monitors() const {
  if (!on_main_thread()) return fail("window calls must run on the main thread");
  return monitors_impl();
}

Status Desktop::eval(std::string_view label, std::string_view script) {
  if (auto ok = check_window_call(label); !ok) return ok;
  return eval_impl(label, script);
}

Status Desktop::on_window_event(std::string_view label, WindowEventHandler handler) {
  if (auto ok = check_window_call(label); !ok) return ok;
  // An empty handler is accepted and simply switches the reporting off, since
  // report_window_event() tests it before calling.
  find(label)->handler = std::move(handler);
  return {};
}

// The event is passed by reference so the backend and the code below see what the handler did to
// it, above all prevent_close(). An event for an unknown label is dropped.
void Desktop::report_window_event(std::string_view label, WindowEvent& event) {
  WindowRecord* record = find(label);
  if (!record) return;
  if (record->handler) {
    auto handler = record->handler;  // a handler may replace itself while it runs
    handler(event);
  }
  // A close request without a handler also ends here and destroys the window. The record is not
  // touched after the handler has run, because the handler may have changed the window table.
  if (event.kind == WindowEvent::Kind::close_requested && !event.close_prevented) {
    // The label is copied first, as the caller's view may point into storage that goes away with
    // the window. The backend tears down while the record still exists; only then are the table
    // and the order cleared.
    std::string name(label);
    destroy_window_impl(name);
    windows_.erase(name);
    std::erase(creation_order_, name);
  }
}

// --- the game's window and the pointer ---

std::optional<ScreenRect> Desktop::game_window() const {
  // Off the main thread the answer is the same as for no window at all, since the return type has
  // no room for an error.
  if (!on_main_thread()) return std::nullopt;
  return game_window_impl();
}

std::optional<PhysicalPosition> Desktop::pointer_position() const {
  if (!on_main_thread()) return std::nullopt;
  return pointer_position_impl();
}

// --- bridge ---

void Desktop::set_app_info(AppInfo info) { app_info_ = std::move(info); }

void Desktop::set_access_rules(AccessRules rules) { access_ = std::move(rules); }

void Desktop::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }

void Desktop::set_background_command_handler(BackgroundCommandHandler handler) {
  background_command_handler_ = std::move(handler);
}

// Only names in the catalogue are taken, and a second call for a name replaces the first. A
// function supplied here wins over the built-in one of the same name, because
// run_framework_function() looks here first.
Status Desktop::provide_framework_function(std::string_view name, FrameworkFunctionImpl impl) {
  if (!is_framework_function(name)) return fail("'" + std::string(name) + "' is not a framework function");
  provided_functions_[std::string(name)] = std::move(impl);
  return {};
}

// The name is escaped, the payload is inserted as it stands and must already be JSON: "tick" with
// 5 gives {"kind":"event","event":"tick","payload":5}.
std::string Desktop::event_message(std::string_view event, std::string_view payload_json) {
  std::string message = R"({"kind":"event","event":)";
  message += dump(json(std::string(event)));
  message += R"(,"payload":)";
  message += payload_json;
  message += '}';
  return message;
}

Status Desktop::emit(std::string_view event, std::string_view payload_json) {
  if (!valid_event_name(event)) return fail("invalid event name '" + std::string(event) + "'");
  if (!json::accept(payload_json)) return fail("the payload of event '" + std::string(event) + "' is not JSON");
  {
    // The lock ends with this block, because flush_outbox() takes the same mutex, which is not
    // recursive, and would deadlock on the main thread.
    std::lock_guard lock(outbox_mutex_);
    outbox_.emplace_back(std::string(event), std::string(payload_json));
  }
  if (on_main_thread()) {
    flush_outbox();
  } else {
    // Several threads may each post a flush. The first to run drains the whole queue and the later
    // ones find it empty, which does no harm.
    dispatch([this] { flush_outbox(); });
  }
  return {};
}

void Desktop::flush_outbox() {
  for (;;) {
    std::pair<std::string, std::string> next;
    {
      // One event is taken per lock, and the lock is released before posting, so other threads can
      // go on emitting while a backend delivers. Taking from the front keeps the emission order.
      std::lock_guard lock(outbox_mutex_);
      if (outbox_.empty()) return;
      next = std::move(outbox_.front());
      outbox_.pop_front();
    }
    // Built once and shared by the windows, since the text does not depend on the receiver.
    std::string message = event_message(next.first, next.second);
    for (const auto& label : creation_order_) {
      (void)post_message_impl(label, message);  // a page that cannot be reached misses the event
    }
  }
}

// Bypasses the outbox: it must be called on the main thread and its result tells whether this one
// window was reached. Channel 7 with payload true sends {"kind":"channel","id":7,"payload":true}.
Status Desktop::send_to_channel(std::string_view label, uint64_t channel_id, std::string_view payload_json) {
  if (auto ok = check_window_call(label); !ok) return ok;
  if (!json::accept(payload_json)) return fail("the channel message is not JSON");
  std::string message = R"({"kind":"channel","id":)" + std::to_string(channel_id) + R"(,"payload":)";
  message += payload_json;
  message += '}';
  return post_message_impl(label, message);
}

// Wraps a backend's answer function so that it runs on the main thread whichever thread replies.
// The envelope is built, and the reply validated, on the replying thread. The Reply keeps a
// pointer to this object, so the desktop must outlive it.
Reply Desktop::make_reply(std::function<void(std::string)> answer) {
  return Reply([this, answer = std::move(answer)](CommandResult result) {
    std::string envelope = envelope_for(result);
    if (on_main_thread()) {
      answer(std::move(envelope));
    } else {
      dispatch([answer, envelope = std::move(envelope)]() mutable { answer(std::move(envelope)); });
    }
  });
}

void Desktop::refuse_large_page_message(std::function<void(std::string)> answer) {
  make_reply(std::move(answer)).reject("the bridge message is too large");
}

void Desktop::receive_page_message(CallerInfo caller, std::string_view page_token, std::string_view message_json,
                                   std::function<void(std::string)> answer) {
  // Made before the first check so that each refusal below reaches the page as an error envelope.
  Reply reply = make_reply(std::move(answer));
  // Measured before parsing, so an oversized text costs no parse.
  if (message_json.size() > kMaxPageMessageBytes) {
    reply.reject("the bridge message is too large");
    return;
  }
  std::optional<json> parsed = parse_page_message(message_json);
  if (!parsed) {
    reply.reject("the bridge message is nested too deeply");
    return;
  }
  json& message = *parsed;
  // The order matters: contains() and the subscript are reached only once the value is known to be
  // an object.
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    reply.reject("malformed bridge message");
    return;
  }
  // A missing or wrong token can only take own_page away, never grant it. The refusal itself
  // follows further down, after the arguments are checked. With an empty page_token the backend's
  // own verdict stands.
  if (!page_token.empty()) {
    auto token = message.find("token");
    if (token == message.end() || !token->is_string() || token->get<std::string>() != page_token) {
      caller.own_page = false;
    }
  }
  // A call without "args" and one with "args": null both end up with {}, so handlers can count on
  // an object.
  json args = message.contains("args") ? message["args"] : json::object();
  if (args.is_null()) args = json::object();
  if (!args.is_object()) {
    reply.reject("the arguments must be an object");
    return;
  }
  const std::string name = message["cmd"].get<std::string>();
  // This strict dump stands outside the try block, but does not throw on bad UTF-8: the parser has
  // already refused texts containing it.
  const std::string args_json = args.dump();
  const CommandRequest request{name, args_json, caller};

  if (!caller.own_page) {
    reply.reject("request refused: it did not come from an application page");
    return;
  }
  // A std::exception thrown by a handler or a framework function becomes a rejection, so it does
  // not unwind into the backend's loop and the page gets its answer.
  try {
    if (name.starts_with(kFrameworkPrefix)) {
      std::string_view function = std::string_view(name).substr(kFrameworkPrefix.size());
      // The catalogue comes before the access rules, so a misspelt name reads as "not found" and
      // not as a missing permission. Names with the framework prefix return from this block and
      // never reach the command handlers.
      if (!is_framework_function(function)) {
        reply.reject("framework function " + std::string(function) + " not found");
      } else if (!access_.allows_function(function, caller)) {
        reply.reject("framework function " + std::string(function) + " is not allowed in window " +
                     caller.window_label);
      } else {
        run_framework_function(function, request, reply);
      }
      return;
    }
    if (!access_.allows_command(caller)) {
      reply.reject("command " + name + " is not allowed in window " + caller.window_label);
      return;
    }
    // True means the background handler has taken the request and now owes the answer through its
    // Reply, perhaps later. On false the ordinary handler is tried.
    if (background_command_handler_ && background_command_handler_(request, reply)) return;
    // Three outcomes are kept apart: an empty optional means nobody knows the command, a filled
    // one holds either its value or its error. Hence the double dereference below.
    std::optional<CommandResult> result;
    if (command_handler_) result = command_handler_(request);
    if (!result) {
      reply.reject("Command " + name + " not found");
    } else if (*result) {
      reply.resolve(std::move(**result));
    } else {
      reply.reject(std::move(result->error()));
    }
  } catch (const std::exception& error) {
    reply.reject(error.what());
  }
}

void Desktop::run_framework_function(std::string_view name, const CommandRequest& request, Reply reply) {
  if (auto provided = provided_functions_.find(name); provided != provided_functions_.end()) {
    provided->second(request, reply);
    return;
  }
  // Only what a window may be granted is built in: listening, and the restart that the
  // overlay's update notice asks for. Sending events, changing or reading a window and
  // ending the process are in the catalogue so that the access rules refuse them, and
  // nothing carries them out.
  const json args = json::parse(request.args_json);
  // Captures by reference, so it may be used only before this function returns; a later answer
  // would need a copy of the Reply.
  auto answer = [&](const CommandResult& result) {
    if (result) reply.resolve(*result);
    else reply.reject(result.error());
  };

  // Nothing is recorded about the listener, as events go to every window anyway. The page only
  // gets a fresh number, starting at 1 and shared by all windows, written as JSON text.
  if (name == "event.listen") {
    auto event = string_arg(args, "event");
    if (!event) return answer(fail(event.error()));
    if (!valid_event_name(*event)) return answer(fail("invalid event name '" + *event + "'"));
    return answer(std::to_string(next_listener_id_++));
  }
  if (name == "event.unlisten") return answer(std::string("null"));
  if (name == "process.restart") {
    // The page is answered first, since restart() ends the main loop and a later answer might not
    // be delivered.
    answer(std::string("null"));
    restart();
    return;
  }
  // Reached by catalogue functions that the access rules allow but that are neither supplied nor
  // built in.
  answer(fail("framework function " + std::string(name) + " is not available"));
}

// --- tray ---

Status Desktop::create_tray(const TraySpec& tray, TrayHandler on_item) {
  if (!on_main_thread()) return fail("tray calls must run on the main thread");
  if (tray.id.empty()) return fail("the tray icon needs an id");
  if (tray.icon_png.empty()) return fail("the tray icon needs a picture");
  for (const auto& item : tray.items) {
    if (item.id.empty() || item.text.empty()) return fail("every tray menu item needs an id and a text");
  }
  // The handler is stored only after the backend succeeded, so a failed call leaves an earlier
  // tray's handler in place. An empty item list is allowed.
  if (auto made = create_tray_impl(tray); !made) return made;
  tray_handler_ = std::move(on_item);
  return {};
}

bool Desktop::take_user_action(std::string_view label) {
  WindowRecord* record = find(label);
  if (record == nullptr) return false;
  // The time is cleared whether or not it is still fresh, so one action serves at most one call.
  // After a click at 0 ms, a call at 1500 ms answers true and one at 1600 ms false; a first call
  // at 2001 ms also answers false.
  const std::optional<std::chrono::steady_clock::time_point> acted_at = std::exchange(record->user_acted_at, std::nullopt);
  return acted_at && user_action_clock_() - *acted_at <= kUserActionLifetime;
}

void Desktop::report_user_action(std::string_view label) {
  // A newer action overwrites the older one, so actions do not add up: three quick clicks still
  // allow a single take.
  if (WindowRecord* record = find(label)) record->user_acted_at = user_action_clock_();
}

void Desktop::report_tray_item(std::string_view item_id) {
  if (tray_handler_) tray_handler_(item_id);
}

// --- main thread and lifetime ---

void Desktop::dispatch(std::function<void()> task) {
  // An empty task is dropped here, as calling an empty std::function in the main loop would throw.
  if (task) dispatch_impl(std::move(task));
}

int Desktop::run() { return run_impl(); }

void Desktop::exit(int code) {
  // On the main thread the backend is called at once, ahead of tasks already posted; from another
  // thread the exit waits its turn behind them. restart() works the same way.
  if (on_main_thread()) {
    exit_impl(code);
  } else {
    dispatch([this, code] { exit_impl(code); });
  }
}

void Desktop::restart() {
  if (on_main_thread()) {
    restart_impl();
  } else {
    dispatch([this] { restart_impl(); });
  }
}

}  // namespace quor::platform
