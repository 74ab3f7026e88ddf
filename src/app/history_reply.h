#pragma once

// The dashboard's match and rank history reply, built away from the Engine lock: a rank
// line or a match end never waits for a reply of several megabytes being written.

#include <string>

namespace quor::app {

class Engine;

// The reply text for the Engine's histories as they stand. Under the Engine lock it only
// reads the histories' revisions and, when the kept reply is older, copies the lists;
// the reply is built and kept outside the lock. Requests for unchanged histories share
// the reply built once.
std::string match_history_reply(Engine& engine);

}  // namespace quor::app
