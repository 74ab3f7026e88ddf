/*
 * Checks the decoders that turn Arena's card codes into readable forms: mana text, color lists,
 * rarity numbers and type lines. The fallible ones return a value or an error text, and the tables
 * pin both, down to the wording of the errors. One bad symbol or code fails the whole input, so no
 * partial result comes back.
 */
#include "cards/arena_card_encoding.h"

#include <gtest/gtest.h>

namespace quor::cards {
namespace {

// The second field is the sum over the symbols. X adds 0, a color or C adds 1, a number adds
// itself and a hybrid adds its larger half, so oXoXo1o(B/G)o(B/G) gives 0 + 0 + 1 + 1 + 1 = 3.
TEST(ArenaManaText, DecodesSupportedSymbols) {
  struct Case {
    const char* text;
    const char* cost;
    float value;
  };
  const Case cases[] = {
      {"", "", 0},
      {"oWoU", "{W}{U}", 2},
      {"o2oWoW", "{2}{W}{W}", 4},
      {"oXoR", "{X}{R}", 1},
      {"oC", "{C}", 1},
      {"o(W/U)", "{W/U}", 1},
      {"o(2/B)", "{2/B}", 2},
      {"o(G/P)", "{G/P}", 1},
      {"o(W/U/P)", "{W/U/P}", 1},
      {"o07", "{07}", 7},
      {"o0", "{0}", 0},
      {"o4294967295", "{4294967295}", 4294967295.0f},
      {"oXoXo1o(B/G)o(B/G)", "{X}{X}{1}{B/G}{B/G}", 3},
  };
  for (const Case& c : cases) {
    auto cost = decode_arena_mana_text(c.text);
    ASSERT_TRUE(cost) << c.text << ": " << cost.error();
    EXPECT_EQ(*cost, (ManaCost{c.cost, c.value})) << c.text;
  }
}

TEST(ArenaManaText, RejectsUnsupportedSymbols) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A missing leading o or an empty symbol makes the message quote the whole text; otherwise it
  // names only the failing symbol, so oWU reports WU. 4294967296 is one past the largest unsigned
  // 32-bit number.
  const Case cases[] = {
      {"2W", "unsupported Arena mana encoding 2W"},
      {"W", "unsupported Arena mana encoding W"},
      {"o2o", "unsupported empty Arena mana symbol in o2o"},
      {"o", "unsupported empty Arena mana symbol in o"},
      {"oWooU", "unsupported empty Arena mana symbol in oWooU"},
      {"oS", "unsupported Arena mana symbol S"},
      {"ow", "unsupported Arena mana symbol w"},
      {"oWU", "unsupported Arena mana symbol WU"},
      {"o2W", "unsupported Arena mana symbol 2W"},
      {"o(", "unsupported Arena mana symbol ("},
      {"o(W/2)", "unsupported Arena hybrid mana symbol (W/2)"},
      {"o(2/W/P)", "unsupported Arena hybrid mana symbol (2/W/P)"},
      {"o(2/P)", "unsupported Arena hybrid mana symbol (2/P)"},
      {"o(W)", "unsupported Arena hybrid mana symbol (W)"},
      {"o()", "unsupported Arena hybrid mana symbol ()"},
      {"o(w/u)", "unsupported Arena hybrid mana symbol (w/u)"},
      {"o(W/U/B)", "unsupported Arena hybrid mana symbol (W/U/B)"},
      {"o4294967296", "unsupported Arena generic mana symbol 4294967296"},
  };
  for (const Case& c : cases) {
    auto cost = decode_arena_mana_text(c.text);
    ASSERT_FALSE(cost) << c.text;
    EXPECT_EQ(cost.error(), c.error);
  }
}

TEST(ArenaColors, DecodesCodesInTheirOrder) {
  struct Case {
    const char* codes;
    const char* result;  // nullptr: an error
    const char* error = "";
  };
  // Letters keep the order of the codes, so 3,1 gives BW. Codes are single digits parted by bare
  // commas: a trailing comma, a space or 12 is an error.
  const Case cases[] = {
      {"", ""},
      {"1,2", "WU"},
      {"3,1", "BW"},
      {"5,4,3,2,1", "GRBUW"},
      {"1,1", nullptr, "duplicate Arena color encoding 1,1"},
      {"6", nullptr, "unsupported Arena color encoding 6"},
      {"0", nullptr, "unsupported Arena color encoding 0"},
      {"1,", nullptr, "unsupported Arena color encoding 1,"},
      {"1, 2", nullptr, "unsupported Arena color encoding 1, 2"},
      {",", nullptr, "unsupported Arena color encoding ,"},
      {"12", nullptr, "unsupported Arena color encoding 12"},
  };
  for (const Case& c : cases) {
    auto letters = decode_arena_colors(c.codes);
    if (c.result) {
      ASSERT_TRUE(letters) << c.codes << ": " << letters.error();
      EXPECT_EQ(*letters, c.result);
    } else {
      ASSERT_FALSE(letters) << c.codes;
      EXPECT_EQ(letters.error(), c.error);
    }
  }
}

TEST(ArenaRarity, MapsTheFiveCodes) {
  const std::pair<int64_t, const char*> known[] = {
      {1, "common"}, {2, "common"}, {3, "uncommon"}, {4, "rare"}, {5, "mythic"}};
  for (const auto& [code, rarity] : known) EXPECT_EQ(decode_arena_rarity(code), rarity) << code;
  // 4294967297 is 2^32 + 1, which would pass as the known code 1 if it were cut to 32 bits.
  for (int64_t code : {0L, -1L, 6L, 4294967297L}) {
    auto rarity = decode_arena_rarity(code);
    ASSERT_FALSE(rarity) << code;
    EXPECT_EQ(rarity.error(), "unsupported Arena rarity " + std::to_string(code));
  }
}

TEST(ArenaTypeLine, JoinsTypeAndSubtypeWithAnEmDash) {
  EXPECT_EQ(arena_type_line("Creature", std::string("Goblin")), "Creature — Goblin");
  EXPECT_EQ(arena_type_line("Instant", std::nullopt), "Instant");
}

}  // namespace
}  // namespace quor::cards
