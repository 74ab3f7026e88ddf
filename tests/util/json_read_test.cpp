#include "util/json_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quor::util::json::test {

// A lenient record like a service's rating: an alias, defaults, optional statistics, and a
// positional form that may stop after the required fields.
struct Stat {
  std::uint32_t id = 0;
  std::string name;
  std::string color = "none";
  std::vector<std::string> types;
  std::optional<double> avg;
  std::optional<std::uint32_t> count;
  bool operator==(const Stat&) const = default;
};

enum class Capability { ingest, quote_notes };
enum class Default { deny };

// Strict records: unknown fields refused, positional form only with every field.
struct Ref {
  std::string path;
  std::uint64_t bytes = 0;
  bool operator==(const Ref&) const = default;
};

struct Entry {
  std::string code;
  bool recommended = false;
  Ref native;
  std::vector<Capability> capabilities;
  std::map<std::uint32_t, double> scores;
  std::optional<std::string> valid_from;
  Default policy = Default::deny;
  bool operator==(const Entry&) const = default;
};

// Required positions 0, 2 and 4 with optional ones between them.
struct Pack {
  std::string source;
  std::optional<std::string> source_id;
  std::string set;
  std::optional<std::string> format;
  std::vector<Stat> ratings;
  bool operator==(const Pack&) const = default;
};

struct Single {
  std::int64_t v = 0;
  bool operator==(const Single&) const = default;
};

// A field read by a function of its own: a "YYYY-MM" month as a number of months.
Result<int> read_month(const Value& value) {
  std::string_view text = value.as_string();
  if (!value.is_string()) return invalid_type(value, "a month");
  if (text.size() != 7 || text[4] != '-') return fail_at(value, "invalid month");
  return std::stoi(std::string(text.substr(0, 4))) * 12 + std::stoi(std::string(text.substr(5)));
}

struct Dated {
  int month = 0;
  std::string note;
  bool operator==(const Dated&) const = default;
};

}  // namespace quor::util::json::test

namespace t = quor::util::json::test;

template <>
struct quor::util::json::Record<t::Stat> {
  static constexpr std::string_view name = "Stat";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::ignore,
                                         .positional = Positional::trailing_optional};
  static constexpr auto fields = std::tuple{
      field("id", &t::Stat::id).alias("card_id"), field("name", &t::Stat::name),
      field("color", &t::Stat::color).optional(),  field("types", &t::Stat::types).optional(),
      field("avg", &t::Stat::avg),                 field("count", &t::Stat::count)};
};

template <>
struct quor::util::json::Enum<t::Capability> {
  static constexpr std::string_view name = "Capability";
  static constexpr EnumName<t::Capability> values[] = {{"ingest", t::Capability::ingest},
                                                       {"quote_notes", t::Capability::quote_notes}};
};

template <>
struct quor::util::json::Enum<t::Default> {
  static constexpr std::string_view name = "Default";
  static constexpr EnumName<t::Default> values[] = {{"deny", t::Default::deny}};
};

template <>
struct quor::util::json::Record<t::Ref> {
  static constexpr std::string_view name = "Ref";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject, .positional = Positional::exact};
  static constexpr auto fields = std::tuple{field("path", &t::Ref::path), field("bytes", &t::Ref::bytes)};
};

template <>
struct quor::util::json::Record<t::Entry> {
  static constexpr std::string_view name = "Entry";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject, .positional = Positional::exact};
  static constexpr auto fields = std::tuple{field("code", &t::Entry::code),
                                            field("recommended", &t::Entry::recommended),
                                            field("native", &t::Entry::native),
                                            field("capabilities", &t::Entry::capabilities),
                                            field("scores", &t::Entry::scores).optional(),
                                            field("valid_from", &t::Entry::valid_from),
                                            field("policy", &t::Entry::policy)};
};

template <>
struct quor::util::json::Record<t::Pack> {
  static constexpr std::string_view name = "Pack";
  static constexpr RecordOptions options{.positional = Positional::trailing_optional};
  static constexpr auto fields = std::tuple{field("source", &t::Pack::source), field("source_id", &t::Pack::source_id),
                                            field("set", &t::Pack::set), field("format", &t::Pack::format),
                                            field("ratings", &t::Pack::ratings)};
};

template <>
struct quor::util::json::Record<t::Single> {
  static constexpr std::string_view name = "Single";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject};
  static constexpr auto fields = std::tuple{field("v", &t::Single::v)};
};

template <>
struct quor::util::json::Record<t::Dated> {
  static constexpr std::string_view name = "Dated";
  static constexpr auto fields =
      std::tuple{field("month", &t::Dated::month).read_with(t::read_month), field("note", &t::Dated::note).optional()};
};

namespace quor::util::json::test {
namespace {

// Reads `text` both in one pass and from its parsed document; the two must agree on the
// value or on the message.
template <class T>
Result<T> read_both(std::string_view text) {
  auto from_text = read<T>(text);
  auto document = parse(text);
  if (document) {
    auto from_value = read<T>(document->root());
    EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
    if (from_text && from_value) {
      EXPECT_TRUE(*from_text == *from_value) << text;
    } else if (!from_text && !from_value) {
      EXPECT_EQ(from_text.error(), from_value.error()) << text;
    }
  }
  return from_text;
}

template <class T>
struct ErrorCase {
  std::string_view text;
  std::string_view error;
};

template <class T>
void expect_errors(std::initializer_list<ErrorCase<T>> cases) {
  for (const auto& c : cases) {
    auto result = read_both<T>(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

TEST(JsonRead, ObjectFormTakesAliasDefaultsAndSkipsUnknownKeys) {
  auto stat = read_both<Stat>(R"({"extra": {"deep": [1, {"x": null}]}, "card_id": 5, "name": "X"})");
  ASSERT_TRUE(stat) << stat.error();
  EXPECT_EQ(*stat, (Stat{.id = 5, .name = "X", .types = {}, .avg = {}, .count = {}}));

  auto full = read_both<Stat>(
      R"({"name": "Otter", "id": 4294967295, "color": "UR", "types": ["Creature - Otter"], "avg": 3, "count": null})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->id, 4294967295u);
  EXPECT_EQ(full->color, "UR");
  EXPECT_EQ(full->types, std::vector<std::string>{"Creature - Otter"});
  EXPECT_EQ(full->avg, 3.0);
  EXPECT_EQ(full->count, std::nullopt);
}

TEST(JsonRead, ObjectFormErrorsNameTheFieldWhereReadingStopped) {
  expect_errors<Stat>({
      {R"({"name":"X"})", "missing field `id` at line 1 column 12"},
      {R"({"id":1})", "missing field `name` at line 1 column 8"},
      {"{\"id\":1,\n\"name\":\"X\",\"name\":\"Y\"}", "duplicate field `name` at line 2 column 17"},
      {R"({"id":1,"card_id":2,"name":"X"})", "duplicate field `id` at line 1 column 17"},
      {R"({"id":"5","name":"X"})", "invalid type: string \"5\", expected u32 at line 1 column 9"},
      {R"({"id":-1,"name":"X"})", "invalid value: integer `-1`, expected u32 at line 1 column 8"},
      {R"({"id":4294967296,"name":"X"})", "invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
      {R"({"id":3.0,"name":"X"})", "invalid type: floating point `3.0`, expected u32 at line 1 column 9"},
      {R"({"id":1,"name":null})", "invalid type: null, expected a string at line 1 column 19"},
      {R"({"id":1,"name":"X","color":null})", "invalid type: null, expected a string at line 1 column 31"},
      {R"({"id":1,"name":"X","count":3.0})", "invalid type: floating point `3.0`, expected u32 at line 1 column 30"},
      {R"({"id":1,"name":"X","types":"T"})", "invalid type: string \"T\", expected a sequence at line 1 column 30"},
      {R"({"id":1,"name":"X","types":[1]})", "invalid type: integer `1`, expected a string at line 1 column 29"},
      {R"({"id":1,"name":"X","types":{}})", "invalid type: map, expected a sequence at line 1 column 27"},
      {R"("x")", "invalid type: string \"x\", expected struct Stat at line 1 column 3"},
      {R"({"id":1,"name":"X","avg":true})", "invalid type: boolean `true`, expected f64 at line 1 column 29"},
  });
  expect_errors<std::vector<Stat>>({
      {"[{\"id\":1,\"name\":\"a\"},\n {\"id\":2}]", "missing field `name` at line 2 column 9"},
      {R"({"id":1})", "invalid type: map, expected a sequence at line 1 column 0"},
  });
}

TEST(JsonRead, PositionalFormStopsAfterRequiredPositionsOnly) {
  auto short_form = read_both<Stat>(R"([5, "X"])");
  ASSERT_TRUE(short_form) << short_form.error();
  EXPECT_EQ(*short_form, (Stat{.id = 5, .name = "X", .types = {}, .avg = {}, .count = {}}));

  auto all = read_both<Stat>(R"([5, "X", "W", ["Land"], null, 7])");
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->count, 7u);

  auto pack = read_both<Pack>(R"(["label", null, "SET", null, []])");
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ(*pack, (Pack{.source = "label", .source_id = {}, .set = "SET", .format = {}, .ratings = {}}));

  auto exact = read_both<Ref>(R"(["/a", 9])");
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(*exact, (Ref{"/a", 9}));

  expect_errors<Stat>({
      {"[5]", "invalid length 1, expected struct Stat with 6 elements at line 1 column 3"},
      {"[]", "invalid length 0, expected struct Stat with 6 elements at line 1 column 2"},
      {R"([5, "X", "W", [], null, 7, 8, 9])", "invalid length 8, expected fewer elements in array at line 1 column 32"},
      {R"([5, null])", "invalid type: null, expected a string at line 1 column 8"},
  });
  expect_errors<Pack>({
      {R"(["label"])", "invalid length 2, expected struct Pack with 5 elements at line 1 column 9"},
      {R"(["label", null])", "invalid length 2, expected struct Pack with 5 elements at line 1 column 15"},
      {R"(["label", null, "SET"])", "invalid length 4, expected struct Pack with 5 elements at line 1 column 22"},
  });
  expect_errors<Ref>({
      {R"(["/a"])", "invalid length 1, expected struct Ref with 2 elements at line 1 column 6"},
  });
  expect_errors<Single>({
      {"[1]", "invalid type: sequence, expected struct Single at line 1 column 0"},
  });
}

TEST(JsonRead, StrictRecordsReadNestedRecordsEnumsAndIdMaps) {
  auto entry = read_both<Entry>(R"({
    "code": "FRA", "recommended": true, "native": {"path": "/p", "bytes": 12},
    "capabilities": ["ingest", {"quote_notes": null}], "scores": {"5": 1, "70": 2.5},
    "valid_from": null, "policy": {"deny": null}
  })");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->native, (Ref{"/p", 12}));
  EXPECT_EQ(entry->capabilities, (std::vector<Capability>{Capability::ingest, Capability::quote_notes}));
  EXPECT_EQ(entry->scores, (std::map<std::uint32_t, double>{{5, 1.0}, {70, 2.5}}));
  EXPECT_EQ(entry->valid_from, std::nullopt);

  auto positional = read_both<Entry>(R"(["FRA", false, ["/p", 1], [], {}, "2026-01-01", "deny"])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->valid_from, "2026-01-01");

  const std::string head = R"({"code": "A", "recommended": true, "native": {"path": "/p", "bytes": 1}, )";
  auto with = [&](std::string_view rest) { return head + std::string(rest); };
  struct Case {
    std::string text;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"code": "A", "x": 1})",
       "unknown field `x`, expected one of `code`, `recommended`, `native`, `capabilities`, `scores`, `valid_from`, "
       "`policy` at line 1 column 17"},
      {R"({"code": "A", "recommended": true, "native": {"path": "/p", "size": 1}})",
       "unknown field `size`, expected `path` or `bytes` at line 1 column 66"},
      {R"({"code": "A", "recommended": true, "native": {"path": "/p"}})",
       "missing field `bytes` at line 1 column 59"},
      {with(R"("capabilities": ["train"], "valid_from": null, "policy": "deny"})"),
       "unknown variant `train`, expected `ingest` or `quote_notes` at line 1 column 97"},
      {with(R"("capabilities": [], "valid_from": null, "policy": "allow"})"),
       "unknown variant `allow`, expected `deny` at line 1 column 130"},
      {with(R"("capabilities": [{"ingest": 1}], "valid_from": null, "policy": "deny"})"),
       "invalid type: integer `1`, expected unit at line 1 column 102"},
      {with(R"("capabilities": [{}], "valid_from": null, "policy": "deny"})"),
       "invalid value: map, expected map with a single key at line 1 column 92"},
      {with(R"("capabilities": [{"ingest": null, "quote_notes": null}], "valid_from": null, "policy": "deny"})"),
       "invalid value: map, expected map with a single key at line 1 column 120"},
      {with(R"("capabilities": [5], "valid_from": null, "policy": "deny"})"),
       "invalid type: integer `5`, expected enum Capability at line 1 column 91"},
      {with(R"("capabilities": [], "scores": {"05": 1}, "valid_from": null, "policy": "deny"})"),
       "invalid value: string \"05\", expected u32 at line 1 column 108"},
      {with(R"("capabilities": [], "scores": {"-1": 1}, "valid_from": null, "policy": "deny"})"),
       "invalid value: string \"-1\", expected u32 at line 1 column 108"},
      {with(R"("capabilities": [], "scores": {"5": 1, "5": 2}, "valid_from": null, "policy": "deny"})"),
       "duplicate key `5` at line 1 column 115"},
      {with(R"("capabilities": [], "valid_from": null})"), "missing field `policy` at line 1 column 112"},
      {R"(["FRA", false, ["/p", 1], [], {}, null])",
       "invalid length 6, expected struct Entry with 7 elements at line 1 column 39"},
  };
  for (const Case& c : cases) {
    auto result = read_both<Entry>(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

TEST(JsonRead, NumbersKeepTheirKindAndRange) {
  EXPECT_EQ(read_both<std::uint8_t>("255"), 255);
  EXPECT_EQ(read_both<std::uint64_t>("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(read_both<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(read_both<std::int64_t>("-0"), 0);
  EXPECT_EQ(read_both<double>("3"), 3.0);
  EXPECT_EQ(read_both<double>("-2.5e-1"), -0.25);
  EXPECT_EQ(read_both<double>("18446744073709551616"), 18446744073709551616.0);
  EXPECT_EQ(read_both<float>("33.333336"), 33.333336f);
  EXPECT_EQ(read_both<float>("1e-50"), 0.0f);

  expect_errors<std::uint8_t>({{"256", "invalid value: integer `256`, expected u8 at line 1 column 3"}});
  expect_errors<std::uint64_t>({
      {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
      {"1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3"},
  });
  expect_errors<std::int64_t>({
      {"-9223372036854775809", "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
  });
  expect_errors<float>({
      {"1e39", "number out of range at line 1 column 4"},
      {"\"1\"", "invalid type: string \"1\", expected f32 at line 1 column 3"},
  });
  auto huge = read<double>("1e400");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "number out of range at line 1 column 5");
}

TEST(JsonRead, TextMustEndAfterTheValue) {
  EXPECT_TRUE(read<std::vector<Stat>>("[] \n\t\r "));
  auto trailing = read<std::vector<Stat>>("[]\n x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error(), "trailing characters at line 2 column 2");
  // Problems of the value are reported before trailing characters.
  auto both = read<Stat>(R"({"id": 1} x)");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), "missing field `name` at line 1 column 9");
  auto syntax = read<std::vector<Stat>>("[{\"id\":1,}]");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error(), "trailing comma at line 1 column 10");
}

TEST(JsonRead, SkippedValuesObeyTheNestingLimit) {
  std::string deep = R"({"id": 1, "name": "X", "extra": )";
  for (int i = 0; i < 100'000; ++i) deep += '[';
  auto result = read<Stat>(deep);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "recursion limit exceeded at line 1 column " + std::to_string(32 + kMaxDepth));

  std::string fits = R"({"id": 1, "name": "X", "extra": )" + std::string(kMaxDepth - 1, '[') +
                     std::string(kMaxDepth - 1, ']') + "}";
  EXPECT_TRUE(read_both<Stat>(fits));
}

TEST(JsonRead, LastWinsOptionTakesTheLastOfARepeatedKeyFromADocument) {
  auto document = parse(R"({"id": 1, "name": "a", "extra": 1, "name": "b", "extra": 2})");
  ASSERT_TRUE(document);
  auto strict = read<Stat>(document->root());
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(), "duplicate field `name` at line 1 column 41");
  auto last = read<Stat>(document->root(), {.duplicate_keys = DuplicateKeys::last_wins});
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(last->name, "b");

  // An alias is another key, so giving both stays a repetition of the field.
  auto alias = parse(R"({"id": 1, "card_id": 2, "name": "a"})");
  ASSERT_TRUE(alias);
  EXPECT_FALSE(read<Stat>(alias->root(), {.duplicate_keys = DuplicateKeys::last_wins}));

  auto map = parse(R"({"5": 1, "5": 2})");
  ASSERT_TRUE(map);
  auto scores = read<std::unordered_map<std::uint32_t, int>>(map->root(), {.duplicate_keys = DuplicateKeys::last_wins});
  ASSERT_TRUE(scores) << scores.error();
  EXPECT_EQ(scores->at(5), 2);
}

TEST(JsonRead, CustomFieldReadersSeeTheValueWithItsPosition) {
  auto dated = read_both<Dated>(R"({"note": "n", "month": "2026-09"})");
  ASSERT_TRUE(dated) << dated.error();
  EXPECT_EQ(dated->month, 2026 * 12 + 9);

  expect_errors<Dated>({
      {"{\"note\": \"n\",\n \"month\": \"2026/09\"}", "invalid month at line 2 column 19"},
      {R"({"month": [1, 2]})", "invalid type: sequence, expected a month at line 1 column 10"},
  });
}

TEST(JsonRead, EnumNamesComeFromTheSameTable) {
  EXPECT_EQ(enum_name(Capability::quote_notes), "quote_notes");
  EXPECT_EQ(enum_name(static_cast<Capability>(9)), "");
}

}  // namespace
}  // namespace quor::util::json::test
