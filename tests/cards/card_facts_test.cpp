#include "cards/card_facts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cards/card_text.h"

namespace quor::cards {
namespace {

using ::testing::HasSubstr;

// A complete face and card in the built-in bundle's form: every field present.
constexpr std::string_view kFace =
    R"({"name": "Kellan, Daring Traveler", "mana_cost": "{1}{W}", "type_line": "Legendary Creature — Human Faerie Scout",
        "oracle_text": "Whenever Kellan, Daring Traveler attacks, reveal the top card of your library.",
        "keywords": [], "power": "2", "toughness": "3", "loyalty": null})";

// The card above with `fields` added and `face` as its one face.
std::string card_with(std::string_view fields, std::string_view face = kFace) {
  std::string text = R"({"card_key": "01739030-c280-492b-a5c9-b3e9f6debc6d", "name": "Kellan, Daring Traveler // Journey On",
      "set": "LCI", "layout": "adventure", "rarity": "rare", "faces": [)";
  text += face;
  text += R"(], "source_snapshot_id": "scryfall:LCI:00", "facts_hash": "ab")";
  if (!fields.empty()) {
    text += ", ";
    text += fields;
  }
  text += "}";
  return text;
}

TEST(CardFactsReader, ReadsEveryFieldAndDefaults) {
  Result<CardFacts> card = read_card_facts(card_with(R"("arena_ids": [87391], "colors": ["W", "G"], "mana_value": 2)"));
  ASSERT_TRUE(card.has_value()) << card.error();
  EXPECT_EQ(card->card_key, "01739030-c280-492b-a5c9-b3e9f6debc6d");
  EXPECT_EQ(card->arena_ids, std::vector<uint32_t>{87391});
  EXPECT_EQ(card->name, "Kellan, Daring Traveler // Journey On");
  EXPECT_EQ(card->set, "LCI");
  EXPECT_EQ(card->layout, "adventure");
  EXPECT_EQ(card->colors, (std::vector<std::string>{"W", "G"}));
  EXPECT_EQ(card->rarity, "rare");
  EXPECT_EQ(card->mana_value, 2.0);
  EXPECT_EQ(card->source_snapshot_id, "scryfall:LCI:00");
  EXPECT_EQ(card->facts_hash, "ab");
  ASSERT_EQ(card->faces.size(), 1u);
  const CardFaceFacts& face = card->faces[0];
  EXPECT_EQ(face.name, "Kellan, Daring Traveler");
  EXPECT_EQ(face.mana_cost, "{1}{W}");
  EXPECT_EQ(face.type_line, "Legendary Creature — Human Faerie Scout");
  EXPECT_THAT(face.oracle_text.value_or(""), HasSubstr("reveal the top card"));
  EXPECT_TRUE(face.keywords.empty());
  EXPECT_EQ(face.power, "2");
  EXPECT_EQ(face.toughness, "3");
  EXPECT_EQ(face.loyalty, std::nullopt);

  // Lists default to empty and the mana value to none; null reads as none.
  Result<CardFacts> bare = read_card_facts(card_with(""));
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_TRUE(bare->arena_ids.empty());
  EXPECT_TRUE(bare->colors.empty());
  EXPECT_EQ(bare->mana_value, std::nullopt);
  Result<CardFacts> null_value = read_card_facts(card_with(R"("mana_value": null)"));
  ASSERT_TRUE(null_value.has_value()) << null_value.error();
  EXPECT_EQ(null_value->mana_value, std::nullopt);
}

TEST(CardFactsReader, AcceptedEdgeValues) {
  struct Case {
    const char* label;
    std::string card;
  };
  const std::vector<Case> cases = {
      {"smallest and largest Arena ids", card_with(R"("arena_ids": [0, 4294967295])")},
      {"repeated Arena ids", card_with(R"("arena_ids": [5, 5])")},
      {"fractional mana value", card_with(R"("mana_value": 2.5e0)")},
      {"colours outside WUBRG", card_with(R"("colors": ["purple"])")},
      {"keys in another order, CR LF white space",
       "\r\n{\"faces\": [], \"facts_hash\": \"\", \"source_snapshot_id\": \"s\", \"rarity\": \"common\",\r\n"
       "  \"layout\": \"normal\", \"set\": \"LCI\", \"name\": \"N\", \"card_key\": \"\"}\r\n"},
  };
  for (const Case& c : cases) {
    Result<CardFacts> card = read_card_facts(c.card);
    EXPECT_TRUE(card.has_value()) << c.label << ": " << card.error();
  }
  Result<CardFacts> empty_faces = read_card_facts(cases.back().card);
  ASSERT_TRUE(empty_faces.has_value());
  EXPECT_TRUE(empty_faces->faces.empty());
}

TEST(CardFaceFactsReader, NullsAndDefaults) {
  Result<CardFaceFacts> face = read_card_face_facts(R"({"name": "Cosmium Kiln", "mana_cost": "", "type_line": null,
      "oracle_text": null, "power": null, "toughness": null, "loyalty": "4"})");
  ASSERT_TRUE(face.has_value()) << face.error();
  EXPECT_EQ(face->mana_cost, "");
  EXPECT_EQ(face->type_line, std::nullopt);
  EXPECT_TRUE(face->keywords.empty());
  EXPECT_EQ(face->loyalty, "4");

  Result<CardFaceFacts> only_name = read_card_face_facts(R"({"name": "X"})");
  ASSERT_TRUE(only_name.has_value()) << only_name.error();
  EXPECT_EQ(only_name->mana_cost, std::nullopt);
  EXPECT_EQ(only_name->oracle_text, std::nullopt);
}

enum class Reader { face, card, bundle };

std::string read_error(Reader reader, const std::string& json) {
  switch (reader) {
    case Reader::face: {
      auto face = read_card_face_facts(json);
      return face ? "" : face.error();
    }
    case Reader::card: {
      auto card = read_card_facts(json);
      return card ? "" : card.error();
    }
    case Reader::bundle: {
      auto bundle = read_facts_bundle(json);
      return bundle ? "" : bundle.error();
    }
  }
  return "";
}

TEST(FactsReaders, RejectWhatBreaksTheRules) {
  struct Case {
    const char* label;
    Reader reader;
    std::string json;
    const char* message;  // a part of the error text
  };
  const std::vector<Case> cases = {
      {"unknown card key", Reader::card, card_with(R"("manifest": {})"),
       "unknown field `manifest`, expected one of `card_key`, `arena_ids`, `name`, `set`, `layout`, `colors`, "
       "`rarity`, `mana_value`, `faces`, `source_snapshot_id`, `facts_hash`"},
      {"unknown face key", Reader::face, R"({"name": "X", "colors": []})",
       "unknown field `colors`, expected one of `name`, `mana_cost`, `type_line`, `oracle_text`, `keywords`, "
       "`power`, `toughness`, `loyalty`"},
      {"unknown key of a nested face", Reader::card,
       card_with("", R"({"name": "Journey On", "flavor": ""})"),
       "unknown field `flavor`"},
      {"repeated card key with equal values", Reader::card, card_with(R"("set": "LCI")"), "duplicate field `set`"},
      {"repeated face key", Reader::face, R"({"name": "X", "name": "X"})", "duplicate field `name`"},
      {"repeated bundle key", Reader::bundle, R"({"set": "LCI", "cards": [], "set": "LCI"})",
       "duplicate field `set`"},
      {"power as a number", Reader::face, R"({"name": "X", "power": 2})", "invalid type"},
      {"keywords null", Reader::face, R"({"name": "X", "keywords": null})", "invalid type"},
      {"keyword not a string", Reader::face, R"({"name": "X", "keywords": [1]})", "invalid type"},
      {"name null", Reader::face, R"({"name": null})", "invalid type"},
      {"negative Arena id", Reader::card, card_with(R"("arena_ids": [-1])"), "u32"},
      {"Arena id above 32 bits", Reader::card, card_with(R"("arena_ids": [4294967296])"), "u32"},
      {"fractional Arena id", Reader::card, card_with(R"("arena_ids": [5.5])"), "u32"},
      {"Arena id with exponent", Reader::card, card_with(R"("arena_ids": [1e3])"), "u32"},
      {"mana value as text", Reader::card, card_with(R"("mana_value": "2")"), "invalid type"},
      {"colors as text", Reader::card, card_with(R"("colors": "W")"), "invalid type"},
      {"face that is no object", Reader::card,
       R"({"card_key": "k", "name": "n", "set": "s", "layout": "l", "rarity": "r", "faces": ["face"],
          "source_snapshot_id": "i", "facts_hash": "h"})",
       "expected struct CardFaceFacts"},
      {"card that is no object", Reader::bundle, R"({"set": "LCI", "cards": [7]})", "expected struct CardFacts"},
      {"bundle that is no object", Reader::bundle, R"(["LCI", []])", "expected struct FactsBundle"},
      {"face without name", Reader::face, R"({"mana_cost": "{W}"})", "missing field `name`"},
      {"bundle without cards", Reader::bundle, R"({"set": "LCI"})", "missing field `cards`"},
      {"bundle without set", Reader::bundle, R"({"cards": []})", "missing field `set`"},
      {"text after the record", Reader::bundle, R"({"set": "LCI", "cards": []} {})", ""},
      {"not JSON", Reader::bundle, R"({"set": "LCI", "cards": [)", ""},
  };
  for (const Case& c : cases) {
    std::string error = read_error(c.reader, c.json);
    EXPECT_FALSE(error.empty()) << c.label << " was accepted";
    EXPECT_THAT(error, HasSubstr(c.message)) << c.label;
  }
}

TEST(FactsReaders, EveryRequiredCardFieldIsNamedWhenMissing) {
  const nlohmann::ordered_json full = nlohmann::ordered_json::parse(card_with(""));
  for (const char* field : {"card_key", "name", "set", "layout", "rarity", "faces", "source_snapshot_id", "facts_hash"}) {
    nlohmann::ordered_json card = full;
    card.erase(field);
    std::string error = read_error(Reader::card, card.dump());
    EXPECT_THAT(error, HasSubstr(std::string("missing field `") + field + "`")) << field;
  }
}

TEST(FactsBundleReader, IgnoresUndeclaredKeysOfTheBundleOnly) {
  Result<FactsBundle> bundle = read_facts_bundle(
      std::string(R"({"set": "LCI", "source": "test", "cards": [)") + card_with("") +
      R"(], "missing_data": [], "manifest": {"card_count": 1, "anything": [1, {"x": null}]}})");
  ASSERT_TRUE(bundle.has_value()) << bundle.error();
  EXPECT_EQ(bundle->set, "LCI");
  ASSERT_EQ(bundle->cards.size(), 1u);
  EXPECT_EQ(bundle->cards[0].faces.size(), 1u);
}

TEST(LazyFactsBundle, ReadsOnceAndKeepsAFailure) {
  std::atomic<int> reads = 0;
  LazyFactsBundle broken([&reads] {
    ++reads;
    return std::string_view(R"({"set": "LCI", "cards": [{"name": "no key"}]})");
  });
  const Result<FactsBundle>& first = broken.get();
  ASSERT_FALSE(first.has_value());
  EXPECT_THAT(first.error(), HasSubstr("missing field `card_key`"));
  const Result<FactsBundle>& second = broken.get();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(reads.load(), 1);
}

TEST(LazyFactsBundle, ConcurrentFirstCallersShareOneRead) {
  std::atomic<int> reads = 0;
  LazyFactsBundle lazy([&reads] {
    ++reads;
    return std::string_view(R"({"set": "LCI", "cards": []})");
  });
  std::vector<const Result<FactsBundle>*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&lazy, &seen, i] { seen[i] = &lazy.get(); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(reads.load(), 1);
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](auto* result) { return result == seen[0]; }));
  EXPECT_TRUE(seen[0]->has_value());
}

bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_lower_hex(text.substr(i, 1), 1)) {
      return false;
    }
  }
  return true;
}

TEST(BuiltInLciFacts, LoadsTheSetsDraftCards) {
  const Result<FactsBundle>& loaded = load_lci_facts_bundle();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(&loaded, &load_lci_facts_bundle());
  const FactsBundle& bundle = *loaded;
  EXPECT_EQ(bundle.set, "LCI");
  ASSERT_EQ(bundle.cards.size(), 286u);

  std::map<std::string, int> layouts, rarities;
  std::set<uint32_t> arena_ids;
  std::set<std::string> name_keys;
  int faces = 0, no_power = 0, no_toughness = 0, no_loyalty = 0, empty_cost = 0;
  const std::string snapshot = bundle.cards.front().source_snapshot_id;
  for (std::size_t i = 0; i < bundle.cards.size(); ++i) {
    const CardFacts& card = bundle.cards[i];
    SCOPED_TRACE(card.name);
    if (i > 0) {
      EXPECT_LT(bundle.cards[i - 1].card_key, card.card_key);  // ordered by key, keys unique
    }
    EXPECT_TRUE(is_uuid(card.card_key));
    EXPECT_EQ(card.set, "LCI");
    EXPECT_EQ(card.source_snapshot_id, snapshot);
    EXPECT_TRUE(is_lower_hex(card.facts_hash, 64));
    ASSERT_EQ(card.arena_ids.size(), 1u);
    arena_ids.insert(card.arena_ids[0]);
    name_keys.insert(card_name_key(card.name));
    ++layouts[card.layout];
    ++rarities[card.rarity];
    ASSERT_TRUE(card.mana_value.has_value());
    ASSERT_FALSE(card.faces.empty());
    EXPECT_EQ(card.faces.size(), card.layout == "normal" ? 1u : 2u);
    if (card.faces.size() == 2) {
      EXPECT_EQ(card.name, card.faces[0].name + " // " + card.faces[1].name);
    }
    // The cost heuristic agrees with the printed mana value on every real card.
    EXPECT_EQ(mana_value_from_cost(card.faces[0].mana_cost.value_or("")), *card.mana_value);
    for (const CardFaceFacts& face : card.faces) {
      ++faces;
      no_power += !face.power.has_value();
      no_toughness += !face.toughness.has_value();
      no_loyalty += !face.loyalty.has_value();
      empty_cost += face.mana_cost == "";
      EXPECT_TRUE(face.type_line.has_value() && face.oracle_text.has_value());
    }
  }
  EXPECT_EQ(layouts, (std::map<std::string, int>{{"normal", 250}, {"transform", 35}, {"adventure", 1}}));
  EXPECT_EQ(rarities, (std::map<std::string, int>{{"common", 108}, {"uncommon", 92}, {"rare", 64}, {"mythic", 22}}));
  EXPECT_EQ(faces, 322);
  EXPECT_EQ(no_power, 157);
  EXPECT_EQ(no_toughness, 157);
  EXPECT_EQ(no_loyalty, 321);
  EXPECT_EQ(empty_cost, 54);
  EXPECT_EQ(arena_ids.size(), 286u);
  EXPECT_EQ(name_keys.size(), 286u);  // review facts of two cards never share a key
  EXPECT_EQ(snapshot.rfind("scryfall:LCI:", 0), 0u);
  EXPECT_TRUE(is_lower_hex(std::string_view(snapshot).substr(13), 64));
  // The basic lands and the second printing of Sunken Citadel are not draft cards.
  for (uint32_t left_out = 87453; left_out <= 87462; ++left_out) {
    EXPECT_EQ(arena_ids.count(left_out), 0u) << left_out;
  }
}

TEST(BuiltInLciFacts, DocumentShape) {
  const auto document = nlohmann::ordered_json::parse(lci_facts_bundle_text());
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"set", "source", "cards", "missing_data", "manifest"}));
  EXPECT_FALSE(document["source"].get<std::string>().empty());
  EXPECT_TRUE(document["missing_data"].empty());
  const auto& manifest = document["manifest"];
  EXPECT_EQ(manifest["card_count"], 286);
  EXPECT_EQ(manifest["annotation_count"], 0);
  EXPECT_EQ(manifest["alias_count"], 0);
  EXPECT_EQ(manifest["source_snapshot_id"], document["cards"][0]["source_snapshot_id"]);
  std::vector<std::string> card_keys;
  for (const auto& card : document["cards"]) {
    card_keys.push_back(card["card_key"]);
    EXPECT_EQ(card.size(), 11u);
    for (const auto& face : card["faces"]) {
      EXPECT_EQ(face.size(), 8u);
    }
  }
  EXPECT_EQ(manifest["ordered_card_keys"].get<std::vector<std::string>>(), card_keys);
  EXPECT_TRUE(is_lower_hex(manifest["sha256"].get<std::string>(), 64));
  EXPECT_NE(lci_facts_bundle_text().find("\r\n"), std::string_view::npos);
}

}  // namespace
}  // namespace quor::cards
