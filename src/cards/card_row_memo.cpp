#include "cards/card_row_memo.h"

#include <cstring>
#include <stdexcept>

#include <sqlite3.h>

namespace quor::cards {

CardRowMemo::CardRowMemo(SQLite::Database& db) : db_(db) {
  // The hooks are the connection's only ones, and nothing but a memo sets them here: a
  // second memo would silently take them from the first, so it hands them back and fails.
  void* earlier_update = sqlite3_update_hook(db_.getHandle(), &CardRowMemo::on_row_change, this);
  void* earlier_rollback = sqlite3_rollback_hook(db_.getHandle(), &CardRowMemo::on_rollback, this);
  if (earlier_update != nullptr || earlier_rollback != nullptr) {
    sqlite3_update_hook(db_.getHandle(), &CardRowMemo::on_row_change, earlier_update);
    sqlite3_rollback_hook(db_.getHandle(), &CardRowMemo::on_rollback, earlier_rollback);
    throw std::logic_error("the card cache connection already has a row memo");
  }
}

CardRowMemo::~CardRowMemo() {
  sqlite3_update_hook(db_.getHandle(), nullptr, nullptr);
  sqlite3_rollback_hook(db_.getHandle(), nullptr, nullptr);
}

void CardRowMemo::on_rollback(void* memo) { static_cast<CardRowMemo*>(memo)->clear(); }

void CardRowMemo::on_row_change(void* memo, int /*operation*/, const char* database, const char* table,
                                long long rowid) {
  // The cards table's row id is the Arena id. Another table's change says nothing about a row.
  if (std::strcmp(database, "main") != 0 || std::strcmp(table, "cards") != 0) return;
  if (rowid < 0 || rowid > UINT32_MAX) return;
  static_cast<CardRowMemo*>(memo)->rows_.erase(static_cast<uint32_t>(rowid));
}

Result<std::optional<CachedCard>> CardRowMemo::row(uint32_t arena_id) {
  if (auto kept = rows_.find(arena_id); kept != rows_.end()) return kept->second;
  Result<std::optional<CachedCard>> read = get_cached_card(db_, arena_id);
  if (!read) return read;
  if (rows_.size() >= kMaxRows) rows_.clear();
  rows_.emplace(arena_id, *read);
  return read;
}

std::optional<CachedCard> read_card_row(SQLite::Database& db, CardRowMemo* memo, uint32_t arena_id) {
  Result<std::optional<CachedCard>> read = memo != nullptr ? memo->row(arena_id) : get_cached_card(db, arena_id);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace quor::cards
