#include "app/history_reply.h"

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/engine.h"
#include "log/match_history_reply.h"

namespace quor::app {

std::string match_history_reply(Engine& engine) {
  std::vector<log::MatchRecord> records;
  std::deque<log::RankPoint> ranks;
  uint64_t match_revision = 0;
  uint64_t rank_revision = 0;
  std::shared_ptr<const std::string> kept;
  {
    std::lock_guard lock(engine.mutex);
    match_revision = engine.matches.revision;
    rank_revision = engine.ranks.revision;
    kept = engine.history_reply.find(match_revision, rank_revision);
    if (!kept) {
      records = engine.matches.records;
      ranks = engine.ranks.points;
    }
  }
  if (kept) return *kept;
  auto text = std::make_shared<const std::string>(
      log::write_match_history_reply(log::get_match_history(records, ranks)));
  engine.history_reply.keep(match_revision, rank_revision, text);
  return *text;
}

HistoryReplyThread::HistoryReplyThread(Engine& engine) : engine_(engine), thread_([this] { run(); }) {}

HistoryReplyThread::~HistoryReplyThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void HistoryReplyThread::ask(platform::Reply reply) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(reply));
  }
  wake_.notify_one();
}

void HistoryReplyThread::run() {
  for (;;) {
    std::vector<platform::Reply> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;  // stopping, nothing left to answer
      batch.swap(waiting_);
    }
    try {
      const std::string text = match_history_reply(engine_);
      for (const platform::Reply& reply : batch) reply.resolve(text);
    } catch (const std::exception& error) {  // as a command's exception becomes its rejection
      for (const platform::Reply& reply : batch) reply.reject(error.what());
    }
  }
}

}  // namespace quor::app
