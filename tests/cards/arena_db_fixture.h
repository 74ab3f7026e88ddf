#pragma once

// Builds small game card databases in the game's table shape (Cards and
// Localizations_enUS), for the import tests and the import benchmark.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace quor::cards::testing {

// One card of the game database. Each localisation pair holds the Formatted = 0 and
// Formatted = 1 texts; none leaves that row out.
struct GameCard {
  int64_t grp_id = 0;
  std::optional<std::string> title0;
  std::optional<std::string> title1;
  std::optional<std::string> type0;
  std::optional<std::string> type1;
  std::optional<std::string> subtype0;
  std::optional<std::string> subtype1;
  std::string mana = "";
  std::string colors = "";
  int64_t rarity = 2;
  std::string set = "LCI";
};

// A plain card: name and type in the Formatted = 1 variant, as the game stores them.
inline GameCard game_card(int64_t grp_id, std::string name, std::string type, std::string mana = "",
                          std::string colors = "", int64_t rarity = 2) {
  GameCard card;
  card.grp_id = grp_id;
  card.title1 = std::move(name);
  card.type1 = std::move(type);
  card.mana = std::move(mana);
  card.colors = std::move(colors);
  card.rarity = rarity;
  return card;
}

// Creates the database file with the given cards. Columns the import does not read are
// there too, as in the game's file. Localisation ids are the card's id times 10 plus 1
// (title), 2 (type) and 3 (subtype).
inline void write_game_db(const std::filesystem::path& path, std::span<const GameCard> cards) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(
      "CREATE TABLE Cards (GrpId INTEGER PRIMARY KEY, TitleId INTEGER, ExpansionCode TEXT, Rarity INTEGER,"
      " Colors TEXT, Types TEXT, TypeTextId INTEGER, SubtypeTextId INTEGER, OldSchoolManaText TEXT,"
      " Order_Title TEXT, Power TEXT, Toughness TEXT, IsToken INTEGER, AbilityIds TEXT);"
      "CREATE TABLE Localizations_enUS (LocId INTEGER, Formatted INTEGER, Loc TEXT,"
      " PRIMARY KEY (LocId, Formatted));");
  SQLite::Transaction transaction(db);
  SQLite::Statement card_row(db,
                             "INSERT INTO Cards (GrpId, TitleId, ExpansionCode, Rarity, Colors, Types, TypeTextId,"
                             " SubtypeTextId, OldSchoolManaText, IsToken) VALUES (?1, ?2, ?3, ?4, ?5, '2', ?6, ?7, ?8, 0)");
  SQLite::Statement text_row(db, "INSERT INTO Localizations_enUS (LocId, Formatted, Loc) VALUES (?1, ?2, ?3)");
  auto add_text = [&](int64_t loc_id, int formatted, const std::optional<std::string>& text) {
    if (!text) return;
    text_row.bind(1, loc_id);
    text_row.bind(2, formatted);
    text_row.bind(3, *text);
    text_row.exec();
    text_row.reset();
  };
  for (const GameCard& card : cards) {
    int64_t base = card.grp_id * 10;
    card_row.bind(1, card.grp_id);
    card_row.bind(2, base + 1);
    card_row.bind(3, card.set);
    card_row.bind(4, card.rarity);
    card_row.bind(5, card.colors);
    card_row.bind(6, base + 2);
    card_row.bind(7, base + 3);
    card_row.bind(8, card.mana);
    card_row.exec();
    card_row.reset();
    add_text(base + 1, 0, card.title0);
    add_text(base + 1, 1, card.title1);
    add_text(base + 2, 0, card.type0);
    add_text(base + 2, 1, card.type1);
    add_text(base + 3, 0, card.subtype0);
    add_text(base + 3, 1, card.subtype1);
  }
  transaction.commit();
}

}  // namespace quor::cards::testing
