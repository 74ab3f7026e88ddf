// The native half of the card-image rule's shared table: the pages' module reads the same
// table (card_image_rule.test.mjs), so the two sides cannot drift apart.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "cards/card_image_url.h"

namespace quor::cards {
namespace {

TEST(CardImageRule, AgreesWithTheTableThePagesAreTestedWith) {
  std::ifstream in(std::filesystem::path(QUOR_SOURCE_DIR) / "tests/pages/fixtures/card_image_addresses.json");
  ASSERT_TRUE(in) << "the shared table of addresses";
  const auto table = nlohmann::json::parse(in);
  ASSERT_FALSE(table.at("cases").empty());
  for (const auto& row : table.at("cases")) {
    const auto address = row.at(0).get<std::string>();
    EXPECT_EQ(is_card_image_url(address), row.at(1).get<bool>()) << nlohmann::json(address).dump();
  }
}

}  // namespace
}  // namespace quor::cards
