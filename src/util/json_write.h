#pragma once

// The two written forms of JSON, built on nlohmann::json.
//
// - Value form, `nlohmann::json`: objects hold their keys in ascending byte order whatever
//   the order of insertion. For in-memory replies (get_snapshot and other command
//   replies). A 32-bit float is widened to 64 bits: value_number(float).
// - Text form, `nlohmann::ordered_json`: keys in insertion order, so a writer that inserts
//   fields in declaration order writes them so. For files, event payloads and replies
//   written as text. A 32-bit float is written as the shortest decimal that reads back to
//   the same float, always with a fraction part (33.333336, 1.0, 0.0): text_number(float).
// In both forms a number that is not finite becomes null, and doubles print as the
// shortest decimal that reads back to the same double (1.0 for one, -0.0 for minus zero).
//
// dump_compact() writes without white space; dump_pretty() indents by two spaces. Both
// replace invalid UTF-8 in strings with U+FFFD instead of failing.
//
// to_value_form() turns a parsed document value (json_document.h) into a plain value for
// callers that want one; a key repeated in an object keeps its last value.

#include <string>

#include <nlohmann/json.hpp>

#include "util/json_document.h"

namespace quor::util::json {

nlohmann::json value_number(float number);
nlohmann::json value_number(double number);
nlohmann::ordered_json text_number(float number);
nlohmann::ordered_json text_number(double number);

std::string dump_compact(const nlohmann::json& value);
std::string dump_compact(const nlohmann::ordered_json& value);
std::string dump_pretty(const nlohmann::json& value);
std::string dump_pretty(const nlohmann::ordered_json& value);

nlohmann::json to_value_form(const Value& value);

}  // namespace quor::util::json
