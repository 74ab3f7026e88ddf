#pragma once

#include <cstdint>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>

struct sqlite3_stmt;

// Starts the text of every kept statement (a string literal, to be joined with the SQL).
#define QUOR_KEPT_STATEMENT_MARKER "/* quor kept statement */ "

// Prepared statements kept by a connection between calls, for the card lookups that run
// many times per pick. SQLite itself holds them: a kept statement is one of the
// connection's statements whose text starts with a private marker, found again by its
// text. A close hook (the connection's SQLITE_TRACE_CLOSE callback, which nothing else
// here uses) finalizes them when the connection closes, so closing works as before.
// Kept statements are prepared with sqlite3_prepare_v2 and so are prepared anew by
// SQLite itself after a schema change, exactly as a fresh statement would be.
namespace quor::cards::detail {

// One use of a kept statement: bind, step, read columns; it is reset and its bindings
// cleared when the lease ends, so it holds no lock and no value between calls.
// `marked_sql` must start with QUOR_KEPT_STATEMENT_MARKER. Errors throw SQLite::Exception
// carrying SQLite's message, as SQLite::Statement does.
class KeptStatement {
 public:
  KeptStatement(SQLite::Database& db, const char* marked_sql);
  ~KeptStatement();
  KeptStatement(const KeptStatement&) = delete;
  KeptStatement& operator=(const KeptStatement&) = delete;

  void bind(int index, int64_t value);
  // True while a row is there to read, false when done.
  bool step();
  // Column `index` (0-based) of the current row.
  SQLite::Column column(int index) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_;
};

}  // namespace quor::cards::detail
