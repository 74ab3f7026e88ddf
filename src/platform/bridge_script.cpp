/*
 * Builds the JavaScript that gives a page its bridge: a fixed function expression, called with the
 * window's label, a token and a backend's transport. In the page, invoke turns a command into JSON
 * text, hands it to the transport's send and unwraps the reply envelope into a value or a
 * rejection. Messages the other way enter through receive, which routes them by event name or
 * channel id. listen waits for the transport to be ready before it registers, then stores its
 * handler under the id the reply brings. A second run in the same page returns early and changes
 * nothing.
 */
#include "platform/bridge_script.h"

#include <nlohmann/json.hpp>

namespace quor::platform {
namespace {

// Kept in one place so that every backend gives pages the same API.
constexpr std::string_view kBridgeCore = R"js((function (label, token, makeTransport) {
  'use strict';
  if (window.__QUOR__) return;
  const listeners = new Map();  // event name -> Map(listener id -> handler)
  const channels = new Map();   // channel id -> Channel
  let nextChannelId = 1;

  function errorText(error) {
    if (typeof error === 'string') return error;
    return String((error && error.message) || error);
  }

  function receive(message) {
    if (!message || typeof message !== 'object') return;
    if (message.kind === 'event') {
      const handlers = listeners.get(message.event);
      if (!handlers) return;
      for (const handler of Array.from(handlers.values())) {
        try { handler({ event: message.event, payload: message.payload }); } catch (error) { console.error(error); }
      }
    } else if (message.kind === 'channel') {
      const channel = channels.get(message.id);
      if (channel && typeof channel.onmessage === 'function') {
        try { channel.onmessage(message.payload); } catch (error) { console.error(error); }
      }
    }
  }

  const transport = makeTransport(receive);

  function invoke(cmd, args) {
    if (typeof cmd !== 'string' || cmd.length === 0) return Promise.reject('invoke needs a command name');
    let body;
    try {
      const message = { cmd: cmd, args: args === undefined || args === null ? {} : args };
      if (token) message.token = token;
      body = JSON.stringify(message);
    } catch (error) {
      return Promise.reject('the arguments cannot be sent: ' + errorText(error));
    }
    return transport.send(body).then(function (envelope) {
      if (envelope && envelope.ok === true) return envelope.value === undefined ? null : envelope.value;
      throw (envelope && typeof envelope.error === 'string') ? envelope.error : 'the call failed';
    }, function (error) { throw errorText(error); });
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextChannelId++;
      this.onmessage = onmessage || null;
      channels.set(this.id, this);
    }
    close() { channels.delete(this.id); }
    toJSON() { return '__QUOR_CHANNEL__:' + this.id; }
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw 'listen needs a handler function';
    await transport.ready;
    const id = await invoke('framework:event.listen', { event: event });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return function unlisten() {
      const handlers = listeners.get(event);
      if (handlers && handlers.delete(id)) {
        invoke('framework:event.unlisten', { event: event, id: id }).catch(function () {});
      }
    };
  }

  const api = Object.freeze({
    invoke: invoke,
    Channel: Channel,
    event: Object.freeze({
      listen: listen,
      emit: function (event, payload) { return invoke('framework:event.emit', { event: event, payload: payload }); },
      emitTo: function (target, event, payload) {
        return invoke('framework:event.emit_to', { target: target, event: event, payload: payload });
      },
    }),
    window: Object.freeze({ label: label }),
  });
  Object.defineProperty(window, '__QUOR__', { value: api, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, '__QUOR_RECEIVE__', { value: receive, enumerable: false, writable: false, configurable: false });
}))js";

}  // namespace

// Bytes that are not valid UTF-8 become the replacement character; with the default error handler
// dump would throw on them. The result includes its quotes, so a"b comes out as "a\"b" and can be
// pasted straight into script text.
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// For label "main", an empty token and transport T the text ends in ("main", "", T); and the core
// then leaves the token out of its requests, since an empty string counts as false. The result is
// JavaScript, not HTML: a caller that puts it in a script element must first break up each "</",
// as with_bridge does.
std::string bridge_script(std::string_view window_label, std::string_view token, std::string_view transport_js) {
  std::string script(kBridgeCore);
  // The core ends as a parenthesized function expression, so this bracket opens its argument list
  // and turns it into a call.
  script += '(';
  script += js_string(window_label);
  script += ", ";
  script += js_string(token);
  script += ", ";
  // Goes in unquoted because it is code: the core calls it with receive before it defines the
  // page's globals, so it must be a function expression.
  script += transport_js;
  script += ");\n";
  return script;
}

}  // namespace quor::platform
