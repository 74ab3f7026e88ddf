#pragma once

// Builds JSON values without the temporary arrays that nlohmann's initializer lists make.
// The evidence of a whole set is built on every catalog request, so this matters.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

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

  // Adds the member only when `wanted`, so that an object leaves out what does not apply.
  JsonObject& add_if(bool wanted, std::string_view key, nlohmann::json member) {
    return wanted ? add(key, std::move(member)) : *this;
  }

  nlohmann::json take() { return std::move(value_); }

 private:
  nlohmann::json value_;
};

}  // namespace quor::draft::power::detail
