#pragma once

// The dashboard's match and rank history reply, built away from the Engine lock: a rank
// line or a match end never waits for a reply of several megabytes being written.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bridge.h"

namespace quor::app {

class Engine;

// The reply text for the Engine's histories as they stand. Under the Engine lock it only
// reads the histories' revisions and, when the kept reply is older, copies the lists;
// the reply is built and kept outside the lock. Requests for unchanged histories share
// the reply built once.
std::string match_history_reply(Engine& engine);

// Answers the dashboard's history requests on a thread of its own. The main loop answers
// every page's requests one after another, so a reply of several megabytes built there
// would hold back the overlay's snapshot behind it; here the loop only hands the request
// over. Requests that come while a reply is being built share the next build.
class HistoryReplyThread {
 public:
  explicit HistoryReplyThread(Engine& engine);
  HistoryReplyThread(const HistoryReplyThread&) = delete;
  HistoryReplyThread& operator=(const HistoryReplyThread&) = delete;
  ~HistoryReplyThread();  // answers the requests still waiting, then ends the thread

  // Returns at once; `reply` is resolved with match_history_reply's text.
  void ask(platform::Reply reply);

 private:
  void run();

  Engine& engine_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<platform::Reply> waiting_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace quor::app
