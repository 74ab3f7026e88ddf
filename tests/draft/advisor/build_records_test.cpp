#include "draft/advisor/build_records.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "util/json_write.h"

namespace quor::draft::advisor {
namespace {

BuildCard card(uint32_t id, std::string name, float cmc) {
  BuildCard out;
  out.arena_id = id;
  out.name = std::move(name);
  out.colors = "W";
  out.qty = 1;
  out.mana_cost = "{W}";
  out.cmc = cmc;
  out.score = 30.5;
  out.power = 31;
  out.is_creature = true;
  // Set, so the test shows that neither form writes them.
  out.is_equipment_or_aura = true;
  out.is_legendary = true;
  return out;
}

DraftSummary golden_summary() {
  DraftSummary summary;
  summary.set = "LCI";
  summary.format = "PremierDraft";
  summary.catalog_revision = "rev";
  summary.catalog_evidence[999] = {"17Lands", "B+", false, true};
  summary.catalog_evidence[1005] = {"Quor \"Power\"", "", true, false};
  summary.colors = "UW";
  summary.pool_size = 42;
  summary.spell_count = 23;
  summary.land_count = 17;
  summary.cards = {card(7, "Tenth", 0.1f)};
  BuildCard three = card(8, "Three", 3.0f);
  three.image = "https://cards.scryfall.io/x.jpg";
  summary.alternatives = {three};
  summary.basic_lands = {{"Island", 8}, {"Plains", 9}};
  BuildOption option;
  option.colors = "UW";
  option.archetype = "Midrange";
  option.health = "Balanced";
  option.warnings = {{BuildWarningKind::removal, "Light on removal"}};
  option.power_total = 700;
  option.power_average = std::numeric_limits<double>::quiet_NaN();
  option.confidence = 52;
  option.spell_count = 23;
  option.land_count = 17;
  option.curve = {0, 1, 2, 3, 4, 5};
  summary.build_options = {option};
  summary.confidence = 52;
  summary.alternative_limit = 0;
  return summary;
}

constexpr std::string_view kTenthText =
    R"({"arena_id":7,"name":"Tenth","colors":"W","qty":1,"image":null,"art_crop":null,"mana_cost":"{W}",)"
    R"("cmc":0.1,"score":30.5,"power":31,"is_land":false,"is_creature":true})";
constexpr std::string_view kThreeText =
    R"({"arena_id":8,"name":"Three","colors":"W","qty":1,"image":"https://cards.scryfall.io/x.jpg","art_crop":null,)"
    R"("mana_cost":"{W}","cmc":3.0,"score":30.5,"power":31,"is_land":false,"is_creature":true})";

TEST(DraftSummaryJson, TextFormWritesEveryFieldInDeclarationOrder) {
  std::string out;
  write_draft_summary_json(golden_summary(), out);
  std::string expected =
      std::string(R"({"set":"LCI","format":"PremierDraft","catalog_revision":"rev","catalog_evidence":{)") +
      R"("999":{"source":"17Lands","grade":"B+","proxy":false,"observed":true},)" +
      R"("1005":{"source":"Quor \"Power\"","grade":"","proxy":true,"observed":false}},)" +
      R"("colors":"UW","pool_size":42,"missing_picks":0,"spell_count":23,"land_count":17,"cards":[)" + std::string(kTenthText) +
      R"(],"alternatives":[)" + std::string(kThreeText) +
      R"(],"basic_lands":[{"name":"Island","qty":8},{"name":"Plains","qty":9}],"build_options":[)" +
      R"({"colors":"UW","archetype":"Midrange","health":"Balanced","warnings":["Light on removal"],)" +
      R"("power_total":700,"power_average":null,"confidence":52,"spell_count":23,"land_count":17,)" +
      R"("cards":[],"lands":[],"cuts":[],"basic_lands":[],"curve":[0,1,2,3,4,5]}],"confidence":52,"alternative_limit":0})";
  EXPECT_EQ(out, expected);
}

TEST(DraftSummaryJson, ValueFormOrdersKeysAsTextAndWidensTheFloat) {
  std::string out = util::json::dump_compact(serialize_draft_summary(golden_summary()));
  std::string expected =
      std::string(R"({"alternative_limit":0,"alternatives":[)") +
      R"({"arena_id":8,"art_crop":null,"cmc":3.0,"colors":"W","image":"https://cards.scryfall.io/x.jpg",)" +
      R"("is_creature":true,"is_land":false,"mana_cost":"{W}","name":"Three","power":31,"qty":1,"score":30.5}],)" +
      R"("basic_lands":[{"name":"Island","qty":8},{"name":"Plains","qty":9}],"build_options":[)" +
      R"({"archetype":"Midrange","basic_lands":[],"cards":[],"colors":"UW","confidence":52,)" +
      R"("curve":[0,1,2,3,4,5],"cuts":[],"health":"Balanced","land_count":17,"lands":[],"power_average":null,)" +
      R"("power_total":700,"spell_count":23,"warnings":["Light on removal"]}],)" +
      R"("cards":[{"arena_id":7,"art_crop":null,"cmc":0.10000000149011612,"colors":"W","image":null,)" +
      R"("is_creature":true,"is_land":false,"mana_cost":"{W}","name":"Tenth","power":31,"qty":1,"score":30.5}],)" +
      R"("catalog_evidence":{"1005":{"grade":"","observed":false,"proxy":true,"source":"Quor \"Power\""},)" +
      R"("999":{"grade":"B+","observed":true,"proxy":false,"source":"17Lands"}},)" +
      R"("catalog_revision":"rev","colors":"UW","confidence":52,"format":"PremierDraft","land_count":17,)" +
      R"("missing_picks":0,"pool_size":42,"set":"LCI","spell_count":23})";
  EXPECT_EQ(out, expected);
}

TEST(DraftSummaryJson, AbsentSummaryAndEmptyEvidence) {
  std::string out;
  write_draft_summary_json(std::optional<DraftSummary>{}, out);
  EXPECT_EQ(out, "null");
  EXPECT_TRUE(serialize_draft_summary(std::optional<DraftSummary>{}).is_null());

  DraftSummary empty;
  out.clear();
  write_draft_summary_json(empty, out);
  EXPECT_NE(out.find(R"("catalog_evidence":{},)"), std::string::npos);
  EXPECT_TRUE(serialize_draft_summary(empty)["catalog_evidence"].is_object());
}

TEST(BuildCardJson, NonFiniteNumbersAndEscapesAreWrittenSafely) {
  BuildCard odd = card(1, "Say \"hi\"\\\n", std::numeric_limits<float>::infinity());
  odd.score = std::numeric_limits<double>::quiet_NaN();
  std::string text;
  write_build_card_json(odd, text);
  EXPECT_NE(text.find(R"("name":"Say \"hi\"\\\n")"), std::string::npos);
  EXPECT_NE(text.find(R"("cmc":null,"score":null)"), std::string::npos);
  // The text form reads back to the same document as the value form.
  EXPECT_EQ(nlohmann::json::parse(text), build_card_to_value(odd));
}

}  // namespace
}  // namespace quor::draft::advisor
