#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "util/result.h"

namespace quor::cards::detail {

// "BEGIN DEFERRED" on construction (throws SQLite::Exception when it fails, and then
// nothing is rolled back). On destruction, whenever the connection is still inside a
// transaction — after any failure, a failed COMMIT included — it runs "ROLLBACK" and
// ignores the outcome, so a failed call leaves the table as it was.
class DeferredTransaction {
 public:
  explicit DeferredTransaction(SQLite::Database& db) : db_(db) { db_.exec("BEGIN DEFERRED"); }
  ~DeferredTransaction() {
    if (sqlite3_get_autocommit(db_.getHandle()) == 0) db_.tryExec("ROLLBACK");
  }
  DeferredTransaction(const DeferredTransaction&) = delete;
  DeferredTransaction& operator=(const DeferredTransaction&) = delete;

  void commit() { db_.exec("COMMIT"); }

 private:
  SQLite::Database& db_;
};

// Binds the text, or NULL for none.
inline void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::string>& text) {
  if (text) statement.bind(index, *text);
  else statement.bind(index);
}

// The one write pattern of the card cache: one transaction per call, the statement
// prepared once, each record bound and executed in order, the first error ending the
// call with nothing written. `bind(statement, record)` binds one record's parameters
// and gives false to skip the record. The result counts the changed rows.
template <class Record, class Bind>
Result<int64_t> write_each(SQLite::Database& db, const char* sql, std::span<const Record> records, Bind&& bind) {
  try {
    DeferredTransaction transaction(db);
    int64_t changed = 0;
    {
      SQLite::Statement statement(db, sql);
      for (const Record& record : records) {
        if (!bind(statement, record)) continue;
        changed += statement.exec();  // throws when the statement yields a row
        statement.reset();
      }
    }
    transaction.commit();
    return changed;
  } catch (const SQLite::Exception& e) {
    return fail(e.what());
  }
}

}  // namespace quor::cards::detail
