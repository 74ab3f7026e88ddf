/*
 * Compares each text only with the last one: A, B, A gets 1, 2, 3, and an empty first text still
 * gets 1.
 */
#include "app/snapshot_revision.h"

namespace quor::app {

uint64_t SnapshotRevision::revision_of(std::string text) {
  std::lock_guard lock(mutex_);
  if (revision_ == 0 || text != last_text_) {
    last_text_ = std::move(text);
    ++revision_;
  }
  return revision_;
}

}  // namespace quor::app
