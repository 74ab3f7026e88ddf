#include "cards/sqlite_columns.h"

#include <limits>

#include <sqlite3.h>

#include "cards/utf8_check.h"

namespace quor::cards::detail {
namespace {

const char* kind_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real number";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "NULL";
  }
}

std::string wrong_kind(std::string_view name, const char* expected, int found) {
  return "column " + std::string(name) + " holds " + kind_name(found) + " where " + expected + " is expected";
}

}  // namespace

Result<std::string> read_text(const SQLite::Column& column, std::string_view name) {
  int type = column.getType();
  if (type != SQLITE_TEXT) return fail(wrong_kind(name, "text", type));
  std::string text = column.getString();
  if (!is_valid_utf8(text)) return fail("column " + std::string(name) + " holds text that is not valid UTF-8");
  return text;
}

Result<std::optional<std::string>> read_optional_text(const SQLite::Column& column, std::string_view name) {
  if (column.isNull()) return std::nullopt;
  auto text = read_text(column, name);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<int64_t> read_i64(const SQLite::Column& column, std::string_view name) {
  int type = column.getType();
  if (type != SQLITE_INTEGER) return fail(wrong_kind(name, "an integer", type));
  return column.getInt64();
}

Result<uint32_t> read_u32(const SQLite::Column& column, std::string_view name) {
  auto value = read_i64(column, name);
  if (!value) return fail(value.error());
  if (*value < 0 || *value > std::numeric_limits<uint32_t>::max()) {
    return fail("column " + std::string(name) + " holds " + std::to_string(*value) +
                ", outside the range of a card id");
  }
  return static_cast<uint32_t>(*value);
}

Result<float> read_float(const SQLite::Column& column, std::string_view name) {
  int type = column.getType();
  if (type == SQLITE_FLOAT) return static_cast<float>(column.getDouble());
  if (type == SQLITE_INTEGER) return static_cast<float>(column.getInt64());
  return fail(wrong_kind(name, "a number", type));
}

}  // namespace quor::cards::detail
