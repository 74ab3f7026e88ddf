#include "draft/advisor/draft_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "draft/advisor/build_records.h"
#include "util/json_write.h"

namespace quor::draft::advisor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PackCard sample_card() {
  PackCard card;
  card.arena_id = 87654;
  card.pack_index = 2;
  card.display_index = 0;
  card.name = "Say \"Hi\" \\ \x01";
  card.color = "WU";
  card.rarity = "rare";
  card.image = std::nullopt;
  card.gih_wr = 0.57;
  card.iwd = std::nullopt;
  card.alsa = 3.0;
  card.score = kNaN;
  card.base_score = 41.5;
  card.fit_delta = kNaN;
  card.power = 42;
  card.intrinsic_power = 41.5;
  card.grade = "A-";
  card.confidence = "solid sample";
  card.evidence_source = "17Lands";
  card.evidence_observed = true;
  card.evidence_proxy = false;
  card.review = "Strong.";
  card.color_fit = "on-color";
  card.role = "creature";
  card.mechanics = {"removal"};
  card.consensus_score = std::numeric_limits<double>::infinity();
  card.source_scores = {{"Pack A", 3.5}};
  card.consensus_sources = {"Pack A"};
  card.consensus_notes = {};
  card.reasons = {"first", "second"};
  return card;
}

BuildCard tenth_cmc_card() {
  BuildCard card;
  card.arena_id = 91234;
  card.name = "Tenth";
  card.colors = "G";
  card.qty = 2;
  card.image = "https://cards.scryfall.io/large/front/x.jpg";
  card.art_crop = std::nullopt;
  card.mana_cost = "{G}";
  card.cmc = 0.1f;
  card.score = 30.0;
  card.power = 30;
  card.is_creature = true;
  card.is_legendary = true;
  return card;
}

DraftView sample_view() {
  DraftView view;
  view.set = "LCI";
  view.format = "PremierDraft";
  view.pick_label = "Pack 1 Pick 3";
  view.pool_size = 2;
  view.pool_colors = "WU";
  view.pool_note = "Stay open.";
  view.synergy_note = "";
  view.rating_sources = {"17Lands"};
  view.signals = {{"", "Signals", "Signals use above-rate cards still available from P1P4 onward."}};
  view.color_power = {{"W", 10.0, 5.0, 2.0, 100.0}, {"U", 0.0, 0.0, 0.0, 0.0}};
  view.curve = {0, 1, 1, 0, 0, 0};
  view.curve_note = "Curve feedback unlocks once your deck core is clearer.";
  view.pick_verdict = "Only option";
  view.pick_comparison = "This is the only ranked card in the pack.";
  view.cards = {sample_card()};
  view.catalog_revision = "rev";
  view.source_revision = "";
  view.catalog_source = "Unknown";
  view.catalog_status = "unavailable";
  view.catalog_freshness = "Unknown";
  view.catalog_offline = true;
  PotentialBuild build;
  build.colors = "G";
  build.archetype = "Midrange";
  build.health = "Needs tuning";
  build.current_playables = {tenth_cmc_card()};
  build.spell_count = 2;
  build.missing_creatures = 9;
  build.missing_early_bodies = 5;
  build.missing_removal = 2;
  build.missing_card_advantage = 1;
  build.missing_finishers = 2;
  build.missing_synergy_support = 2;
  build.warnings = {"Only 2 creatures"};
  view.potential_builds = {build};
  return view;
}

std::string text_form(const DraftView& view) {
  std::string out;
  write_draft_view_json(view, out);
  return out;
}

// The value form as the snapshot reply writes it.
std::string value_text(const DraftView& view) { return util::json::dump_compact(serialize_draft_view(view)); }

const char* const kGoldenText =
    R"({"set":"LCI","format":"PremierDraft","pick_label":"Pack 1 Pick 3","pool_size":2,"missing_picks":0,"pool_colors":"WU",)"
    R"("pool_note":"Stay open.","synergy_note":"","rating_sources":["17Lands"],"ratings_age_hours":null,)"
    R"("signals":[{"color":"","strength":"Signals","note":"Signals use above-rate cards still available from P1P4 onward."}],)"
    R"("color_power":[{"color":"W","total_power":10.0,"average_power":5.0,"card_count":2.0,"share_pct":100.0},)"
    R"({"color":"U","total_power":0.0,"average_power":0.0,"card_count":0.0,"share_pct":0.0}],)"
    R"("curve":[0,1,1,0,0,0],"curve_note":"Curve feedback unlocks once your deck core is clearer.",)"
    R"("pick_verdict":"Only option","pick_comparison":"This is the only ranked card in the pack.",)"
    R"("last_pick":null,"pack_pending":false,)"
    R"("cards":[{"arena_id":87654,"pack_index":2,"display_index":0,"name":"Say \"Hi\" \\ \u0001","color":"WU",)"
    R"("rarity":"rare","image":null,"gih_wr":0.57,"iwd":null,"alsa":3.0,"score":null,"base_score":41.5,)"
    R"("fit_delta":null,"power":42,"intrinsic_power":41.5,"grade":"A-","confidence":"solid sample",)"
    R"("evidence_source":"17Lands","evidence_observed":true,"evidence_proxy":false,"review":"Strong.",)"
    R"("color_fit":"on-color","role":"creature","mechanics":["removal"],"consensus_score":null,)"
    R"("source_scores":[{"source":"Pack A","score":3.5}],"consensus_sources":["Pack A"],"consensus_notes":[],)"
    R"("reasons":["first","second"]}],)"
    R"("catalog_revision":"rev","source_revision":"","catalog_source":"Unknown","catalog_status":"unavailable",)"
    R"("catalog_freshness":"Unknown","catalog_offline":true,)"
    R"("potential_builds":[{"colors":"G","archetype":"Midrange","health":"Needs tuning",)"
    R"("current_playables":[{"arena_id":91234,"name":"Tenth","colors":"G","qty":2,)"
    R"("image":"https://cards.scryfall.io/large/front/x.jpg","art_crop":null,"mana_cost":"{G}","cmc":0.1,)"
    R"("score":30.0,"power":30,"is_land":false,"is_creature":true}],)"
    R"("spell_count":2,"missing_creatures":9,"missing_early_bodies":5,"missing_removal":2,)"
    R"("missing_card_advantage":1,"missing_fixing":0,"missing_finishers":2,"missing_synergy_support":2,)"
    R"("duplicate_explanations":[],"warnings":["Only 2 creatures"]}]})";

const char* const kGoldenValue =
    R"({"cards":[{"alsa":3.0,"arena_id":87654,"base_score":41.5,"color":"WU","color_fit":"on-color",)"
    R"("confidence":"solid sample","consensus_notes":[],"consensus_score":null,"consensus_sources":["Pack A"],)"
    R"("display_index":0,"evidence_observed":true,"evidence_proxy":false,"evidence_source":"17Lands",)"
    R"("fit_delta":null,"gih_wr":0.57,"grade":"A-","image":null,"intrinsic_power":41.5,"iwd":null,)"
    R"("mechanics":["removal"],"name":"Say \"Hi\" \\ \u0001","pack_index":2,"power":42,"rarity":"rare",)"
    R"("reasons":["first","second"],"review":"Strong.","role":"creature","score":null,)"
    R"("source_scores":[{"score":3.5,"source":"Pack A"}]}],)"
    R"("catalog_freshness":"Unknown","catalog_offline":true,"catalog_revision":"rev","catalog_source":"Unknown",)"
    R"("catalog_status":"unavailable",)"
    R"("color_power":[{"average_power":5.0,"card_count":2.0,"color":"W","share_pct":100.0,"total_power":10.0},)"
    R"({"average_power":0.0,"card_count":0.0,"color":"U","share_pct":0.0,"total_power":0.0}],)"
    R"("curve":[0,1,1,0,0,0],"curve_note":"Curve feedback unlocks once your deck core is clearer.",)"
    R"("format":"PremierDraft","last_pick":null,"missing_picks":0,"pack_pending":false,"pick_comparison":"This is the only ranked card in the pack.",)"
    R"("pick_label":"Pack 1 Pick 3","pick_verdict":"Only option","pool_colors":"WU","pool_note":"Stay open.","pool_size":2,)"
    R"("potential_builds":[{"archetype":"Midrange","colors":"G",)"
    R"("current_playables":[{"arena_id":91234,"art_crop":null,"cmc":0.10000000149011612,"colors":"G",)"
    R"("image":"https://cards.scryfall.io/large/front/x.jpg","is_creature":true,"is_land":false,"mana_cost":"{G}",)"
    R"("name":"Tenth","power":30,"qty":2,"score":30.0}],)"
    R"("duplicate_explanations":[],"health":"Needs tuning","missing_card_advantage":1,"missing_creatures":9,)"
    R"("missing_early_bodies":5,"missing_finishers":2,"missing_fixing":0,"missing_removal":2,)"
    R"("missing_synergy_support":2,"spell_count":2,"warnings":["Only 2 creatures"]}],)"
    R"("rating_sources":["17Lands"],"ratings_age_hours":null,"set":"LCI",)"
    R"("signals":[{"color":"","note":"Signals use above-rate cards still available from P1P4 onward.","strength":"Signals"}],)"
    R"("source_revision":"","synergy_note":""})";

TEST(DraftViewJson, BothFormsMatchTheGoldenText) {
  const DraftView view = sample_view();
  EXPECT_EQ(text_form(view), kGoldenText);
  EXPECT_EQ(value_text(view), kGoldenValue);
}

TEST(DraftViewJson, TheTextFormParsedEqualsTheValueFormButForABuildCardsCmcDigits) {
  const DraftView view = sample_view();
  nlohmann::json parsed = nlohmann::json::parse(text_form(view));
  nlohmann::json value = serialize_draft_view(view);
  EXPECT_EQ(parsed.size(), 26u);
  EXPECT_FLOAT_EQ(parsed["potential_builds"][0]["current_playables"][0]["cmc"].get<float>(), 0.1f);
  parsed["potential_builds"][0]["current_playables"][0].erase("cmc");
  value["potential_builds"][0]["current_playables"][0].erase("cmc");
  EXPECT_EQ(parsed, value);
}

TEST(DraftViewJson, AnEmptyPackAndALastPickStillWriteEveryKey) {
  DraftView view = sample_view();
  view.cards.clear();
  view.potential_builds.clear();
  view.last_pick = PickComparison{"A", 3, "B", "Close alternative; top recommendation was B."};
  view.pack_pending = true;
  const std::string text = text_form(view);
  EXPECT_NE(text.find(R"("cards":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("last_pick":{"picked_name":"A","rank":3,"recommended_name":"B",)"
                      R"("note":"Close alternative; top recommendation was B."},"pack_pending":true)"),
            std::string::npos);
  const nlohmann::json parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed, serialize_draft_view(view));
  EXPECT_EQ(pack_cards_to_value({}), nlohmann::json::array());
}

TEST(DraftViewJson, InvalidUtf8InANameStillGivesValidJsonInBothForms) {
  DraftView view = sample_view();
  view.cards[0].name = "Bad \xff name";
  const std::string text = text_form(view);
  const std::string value = value_text(view);
  for (const std::string& form : {text, value}) {
    const nlohmann::json parsed = nlohmann::json::parse(form);
    EXPECT_EQ(parsed["cards"][0]["name"], "Bad \xef\xbf\xbd name");
  }
}

}  // namespace
}  // namespace quor::draft::advisor
