#pragma once

// Writing a record by the field table it is read with (json_read.h): one list of keys
// and members serves both directions, so a field added to the table is written too.

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json_read.h"
#include "util/json_write.h"

namespace quor::util::json {

template <class T>
nlohmann::ordered_json text_form(const T& value);

// The record as an object in text form: every field of Record<T>::fields, in its order,
// under its main key. Floats are written as text_number() writes them; a nested record,
// a list and an absent optional (null) are written the same way.
template <detail::RecordType T>
nlohmann::ordered_json record_text_form(const T& record) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  std::apply([&](const auto&... field) { ((object[std::string(field.key)] = text_form(record.*(field.member))), ...); },
             Record<T>::fields);
  return object;
}

template <class T>
nlohmann::ordered_json text_form(const T& value) {
  if constexpr (std::is_floating_point_v<T>) {
    return text_number(value);
  } else if constexpr (detail::RecordType<T>) {
    return record_text_form(value);
  } else if constexpr (detail::is_optional_v<T>) {
    return value ? text_form(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (detail::is_vector_v<T>) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& element : value) list.push_back(text_form(element));
    return list;
  } else {
    return nlohmann::ordered_json(value);
  }
}

}  // namespace quor::util::json
