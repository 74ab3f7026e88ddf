#pragma once

// Card cache rows kept in memory between calls, so that a caller reading the same cards
// over and over (the live draft reads its whole pool on every pick) pays one query per
// card rather than one per read. A row is dropped from the memo as soon as this
// connection changes it, so a read through the memo always gives what the card cache
// holds now (a rolled-back transaction drops every row, since its changes were seen
// before they were undone). Only the connection the memo watches may write the cache
// meanwhile.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include <SQLiteCpp/Database.h>

#include "cards/card_cache.h"

namespace quor::cards {

class CardRowMemo {
 public:
  // Far above every card of a season's sets; pack lines naming millions of ids would
  // otherwise grow the memo without end. A full memo starts afresh.
  static constexpr std::size_t kMaxRows = 50'000;

  // Watches every row change made through `db`, which must outlive the memo; one memo
  // per connection.
  explicit CardRowMemo(SQLite::Database& db);
  ~CardRowMemo();
  CardRowMemo(const CardRowMemo&) = delete;
  CardRowMemo& operator=(const CardRowMemo&) = delete;

  // The row of the id (none when the cache has none), read once and then kept until it
  // changes or the memo is cleared (or full). A failed read is returned as it is and not kept.
  Result<std::optional<CachedCard>> row(uint32_t arena_id);

  // Forgets every row (a new draft starts afresh).
  void clear() { rows_.clear(); }

  std::size_t size() const { return rows_.size(); }

 private:
  static void on_row_change(void* memo, int operation, const char* database, const char* table, long long rowid);
  static void on_rollback(void* memo);

  SQLite::Database& db_;
  std::unordered_map<uint32_t, std::optional<CachedCard>> rows_;
};

// A card row read through the memo when there is one, else straight from the cache; a
// failed read counts as no row.
std::optional<CachedCard> read_card_row(SQLite::Database& db, CardRowMemo* memo, uint32_t arena_id);

}  // namespace quor::cards
