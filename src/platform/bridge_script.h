#pragma once

#include <string>
#include <string_view>

namespace quor::platform {

// The page side of the bridge, run in every application page before the page's own
// scripts. It defines the same global object in every backend:
//
//   window.__QUOR__.invoke(cmd, args)        -> Promise of the reply; rejects with the error text
//   window.__QUOR__.event.listen(name, fn)   -> Promise of an unlisten function; fn({event, payload})
//   window.__QUOR__.event.emit(name, payload), .emitTo(label, name, payload)
//   window.__QUOR__.window.label             -> the window the page runs in
//   new window.__QUOR__.Channel(onmessage)   -> passed in a call's arguments, receives progress messages
//
// Framework functions are invoked as "framework:<group>.<name>".
//
// `transport_js` is a backend's JavaScript function expression that takes the
// bridge's receive function and returns {ready: Promise, send(body) -> Promise of
// the reply envelope}. `token` is sent with every request when not empty.
std::string bridge_script(std::string_view window_label, std::string_view token, std::string_view transport_js);

// `text` as a JSON string literal, which is also a valid JavaScript string literal.
std::string js_string(std::string_view text);

}  // namespace quor::platform
