#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Column.h>

#include "util/result.h"

// Typed reads of one result column. SQLite lets any column hold any kind of value, so
// each read checks the kind it expects and reports the column by `name` otherwise.
namespace quor::cards::detail {

// TEXT holding valid UTF-8; NULL and every other kind are errors.
Result<std::string> read_text(const SQLite::Column& column, std::string_view name);
// NULL gives none; otherwise as read_text.
Result<std::optional<std::string>> read_optional_text(const SQLite::Column& column, std::string_view name);
// INTEGER from 0 to 4294967295.
Result<uint32_t> read_u32(const SQLite::Column& column, std::string_view name);
// INTEGER.
Result<int64_t> read_i64(const SQLite::Column& column, std::string_view name);
// REAL (narrowed) or INTEGER (converted).
Result<float> read_float(const SQLite::Column& column, std::string_view name);

}  // namespace quor::cards::detail
