#include "platform/gtk/web_views.h"

#include <cstdio>
#include <string>

#include "platform/gl_rendering.h"
#include "platform/gtk/gtk_desktop_class.h"
#include "platform/gtk/page_bridge.h"
#include "platform/system_browser.h"

namespace quor::platform::gtk {
namespace {

// Whether GL on this machine is drawn by a GPU, decided once per process. Where it
// is not, WebKit's GL compositing runs on a software rasteriser: it takes seconds to
// draw a page first and tens of MiB in the web process.
bool gl_drawn_by_gpu() {
  static const bool hardware = [] {
    const bool on_gpu = gl_is_hardware(read_graphics_facts());
    if (!on_gpu) {
      std::fprintf(stderr,
                   "[window] GL is drawn in software here (no usable GPU device): pages draw without GL "
                   "compositing, but for see-through layers\n");
    }
    return on_gpu;
  }();
  return hardware;
}

}  // namespace

[[gnu::noinline]] WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                                              WebKitWebView* related, bool clear_background) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Where a GPU draws, WebKit's own choice holds but for a clear page, which never
  // draws without GL compositing.
  if (!composite_with_gl(gl_drawn_by_gpu(), clear_background)) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else if (clear_background) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  }
  GObject* view = related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                  "user-content-manager", content, "settings", settings, nullptr))
                          : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  return WEBKIT_WEB_VIEW(view);
}

Status GtkDesktop::eval_impl(std::string_view label, std::string_view script) {
  webkit_web_view_evaluate_javascript(record(label).view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return {};
}

// The message goes in as an argument of one unchanging function: a script per message
// would leave each message's text and compiled code in the web process's code cache,
// which holds megabytes of them after a live draft.
Status GtkDesktop::post_message_impl(std::string_view label, std::string_view message_json) {
  static constexpr char kReceive[] = "window.__QUOR_RECEIVE__ && window.__QUOR_RECEIVE__(JSON.parse(message));";
  std::string text(message_json);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return fail("the message is not UTF-8");
  }
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(text.c_str()));
  // Held here: the call takes a reference of its own, and a floating one left to it
  // would keep every message's copy.
  GVariant* held = g_variant_ref_sink(g_variant_dict_end(&arguments));
  webkit_web_view_call_async_javascript_function(record(label).view, kReceive, -1, held, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
  g_variant_unref(held);
  return {};
}

gboolean GtkDesktop::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing else ever loads in a view, a dropped file or link included; a web
  // link the user clicked opens in the system browser instead. Only a real click
  // counts: WebKit marks a link click a script made (a.click() in a loop) as no
  // user gesture, and such a page must not open browser tabs.
  webkit_policy_decision_ignore(decision);
  bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
              type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (link && webkit_navigation_action_is_user_gesture(action) && uri) (void)open_in_system_browser(uri);
  return TRUE;
}

GtkWidget* GtkDesktop::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace quor::platform::gtk
