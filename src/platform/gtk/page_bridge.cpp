#include "platform/gtk/page_bridge.h"

#include <cmath>
#include <random>

#include "platform/gtk/gtk_desktop_class.h"

namespace quor::platform::gtk {
namespace {

// The transport of the desktop bridge: a script message handler whose reply
// resolves the page's promise. Taken at injection time, before any page script.
// A message over the size cap is refused in the page already, so that it never
// crosses to this process (the native side checks the cap again).
constexpr std::string_view kTransport = R"js(function (receive) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quor;
  return {
    ready: Promise.resolve(),
    send: function (body) {
      if (!handler) return Promise.reject('the bridge is not available');
      if (body.length > MAX_BYTES / 3 && new TextEncoder().encode(body).length > MAX_BYTES) {
        return Promise.resolve({ ok: false, error: 'the bridge message is too large' });
      }
      return handler.postMessage(body).then(function (reply) { return JSON.parse(reply); });
    },
  };
})js";

}  // namespace

std::string transport_script() {
  std::string script(kTransport);
  const std::string_view placeholder = "MAX_BYTES";
  for (size_t at; (at = script.find(placeholder)) != std::string::npos;) {
    script.replace(at, placeholder.size(), std::to_string(kMaxPageMessageBytes));
  }
  return script;
}

bool is_app_uri(const char* uri) { return uri && std::string_view(uri).starts_with(kAppPrefix); }

std::string random_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token += kHex[device() % 16];
  return token;
}

void GtkDesktop::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkDesktop*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<Asset> asset;
  if (is_app_uri(uri) && self->options_.assets) asset = self->options_.assets(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer text) { delete static_cast<std::string*>(text); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  std::string mime = asset->content_type.substr(0, asset->content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean GtkDesktop::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
  auto* r = static_cast<GtkWindowRecord*>(data);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  auto answer_page = [context, reply](std::string envelope) {
    JSCValue* answer = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  // Measured before its text is copied out: a UTF-16 unit takes at least one byte.
  if (jsc_value_is_string(value) && string_units(value) > kMaxPageMessageBytes) {
    r->owner->refuse_large_page_message(std::move(answer_page));
    return TRUE;
  }
  std::string message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = text;
    g_free(text);
  }
  // Accepted only from the application's own page in this view's top frame: the
  // page's address is ours and the message carries the token that only the
  // script injected into the top frame knows.
  CallerInfo caller{r->label, is_app_uri(webkit_web_view_get_uri(r->view))};
  r->owner->receive_page_message(caller, r->token, message, std::move(answer_page));
  return TRUE;
}

// A string's length in UTF-16 units, read in its context without copying its text.
double GtkDesktop::string_units(JSCValue* text) {
  JSCValue* length_of = jsc_context_evaluate(jsc_value_get_context(text), "(function (s) { return s.length; })", -1);
  JSCValue* length = jsc_value_function_call(length_of, JSC_TYPE_VALUE, text, G_TYPE_NONE);
  const double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : HUGE_VAL;
  g_object_unref(length);
  g_object_unref(length_of);
  return units;
}

}  // namespace quor::platform::gtk
