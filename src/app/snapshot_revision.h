#pragma once
// Which snapshot a page already holds. The overlay reads the snapshot every 750 ms and
// the badge layer every 500 ms, yet while nothing happens every read answers the same
// text: carried to the page's web process, parsed and compared there each time, it was
// most of what the program cost at rest. Each distinct text gets the next revision, and
// a page that sends back the revision it holds is answered "unchanged" in a few bytes.
#include <cstdint>
#include <mutex>
#include <string>

namespace quor::app {

class SnapshotRevision {
 public:
  // The revision of `text`: the current one while the texts stay as the last one seen,
  // the next one for any other text. From any thread.
  uint64_t revision_of(std::string text);

 private:
  std::mutex mutex_;
  std::string last_text_;
  uint64_t revision_ = 0;
};

}  // namespace quor::app
