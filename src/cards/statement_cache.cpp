#include "cards/statement_cache.h"

#include <cstring>
#include <memory>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace quor::cards::detail {
namespace {

constexpr const char* kMarker = QUOR_KEPT_STATEMENT_MARKER;

bool is_kept(sqlite3_stmt* statement) {
  const char* sql = sqlite3_sql(statement);
  return sql != nullptr && std::strncmp(sql, kMarker, std::strlen(kMarker)) == 0;
}

// Runs first in sqlite3_close, before it checks for unfinalized statements.
int finalize_kept_on_close(unsigned event, void*, void* connection, void*) {
  if (event != SQLITE_TRACE_CLOSE) return 0;
  auto* db = static_cast<sqlite3*>(connection);
  sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr);
  while (statement != nullptr) {
    sqlite3_stmt* next = sqlite3_next_stmt(db, statement);
    if (is_kept(statement)) sqlite3_finalize(statement);
    statement = next;
  }
  return 0;
}

sqlite3_stmt* find_kept(sqlite3* db, const char* marked_sql) {
  for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement != nullptr;
       statement = sqlite3_next_stmt(db, statement)) {
    const char* sql = sqlite3_sql(statement);
    if (sql != nullptr && std::strcmp(sql, marked_sql) == 0 && !sqlite3_stmt_busy(statement)) return statement;
  }
  return nullptr;
}

}  // namespace

KeptStatement::KeptStatement(SQLite::Database& db, const char* marked_sql)
    : db_(db.getHandle()), statement_(find_kept(db_, marked_sql)) {
  if (statement_ != nullptr) return;
  const int prepared = sqlite3_prepare_v2(db_, marked_sql, -1, &statement_, nullptr);
  if (prepared != SQLITE_OK) {
    sqlite3_finalize(statement_);
    throw SQLite::Exception(db_, prepared);
  }
  sqlite3_trace_v2(db_, SQLITE_TRACE_CLOSE, finalize_kept_on_close, nullptr);
}

KeptStatement::~KeptStatement() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

void KeptStatement::bind(int index, int64_t value) {
  const int bound = sqlite3_bind_int64(statement_, index, value);
  if (bound != SQLITE_OK) throw SQLite::Exception(db_, bound);
}

bool KeptStatement::step() {
  const int stepped = sqlite3_step(statement_);
  if (stepped == SQLITE_ROW) return true;
  if (stepped == SQLITE_DONE) return false;
  throw SQLite::Exception(db_, stepped);
}

SQLite::Column KeptStatement::column(int index) const {
  // A view that does not own the statement: the connection does.
  return SQLite::Column(std::shared_ptr<sqlite3_stmt>(std::shared_ptr<void>(), statement_), index);
}

}  // namespace quor::cards::detail
