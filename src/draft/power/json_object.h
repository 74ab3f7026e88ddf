#pragma once

// Builds JSON values without the temporary arrays that nlohmann's initializer lists make.
// The evidence of a whole set is built on every catalog request, so this matters.

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace quor::draft::power::detail {

// An object built member by member. Members are kept in byte order of their keys whatever
// the order of adding; adding them in that order is cheapest.
class JsonObject {
 public:
  JsonObject() : value_(nlohmann::json::object()) {}

  JsonObject& add(std::string_view key, nlohmann::json member) {
    auto& members = value_.get_ref<nlohmann::json::object_t&>();
    members.insert_or_assign(members.end(), std::string(key), std::move(member));
    return *this;
  }

  nlohmann::json take() { return std::move(value_); }

 private:
  nlohmann::json value_;
};

}  // namespace quor::draft::power::detail
