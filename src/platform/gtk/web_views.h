#pragma once

#include <webkit2/webkit2.h>

namespace quor::platform::gtk {

// Kept out of line: the leak check of the sanitizer build names this frame to
// ignore what WebKit allocates for a view and keeps after the view is finalized.
// A view made related to another runs its page in that view's web process (and so
// in its context): one process for all the program's pages instead of one each. It
// keeps its own content manager, hence its own bridge handler and injected script.
// The settings are the view's from its construction on: a related view has its page
// in the shared web process at once, and WebKit ends that process when such a page
// turns GL compositing off later.
[[gnu::noinline]] WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                                              WebKitWebView* related, bool clear_background);

}  // namespace quor::platform::gtk
