// The typed record reader: a few record types (lenient and strict, positional forms,
// enumerations, maps, a field with its own reader), each read from the text in one pass
// and from the parsed document. Both paths must agree on whether the record reads and on
// what it holds.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "util/json_read.h"

namespace quor::fuzz {

struct Stat {
  std::uint32_t id = 0;
  std::string name;
  std::string color = "none";
  std::vector<std::string> types;
  std::optional<double> avg;
  std::optional<std::int64_t> count;
  bool operator==(const Stat&) const = default;
};

enum class Capability { ingest, quote_notes };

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
  std::unordered_map<std::string, std::uint8_t> counts;
  std::optional<std::string> valid_from;
  bool operator==(const Entry&) const = default;
};

quor::Result<int> read_month(const quor::util::json::Value& value) {
  if (!value.is_string()) return quor::util::json::invalid_type(value, "a month");
  std::string_view text = value.as_string();
  if (text.size() != 7 || text[4] != '-') return quor::util::json::fail_at(value, "invalid month");
  return static_cast<int>(text[0]) * 12 + static_cast<int>(text[6]);
}

struct Dated {
  int month = 0;
  std::optional<std::vector<Stat>> stats;
  bool operator==(const Dated&) const = default;
};

}  // namespace quor::fuzz

namespace f = quor::fuzz;
using quor::util::json::field;

template <>
struct quor::util::json::Record<f::Stat> {
  static constexpr std::string_view name = "Stat";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::ignore,
                                         .positional = Positional::trailing_optional};
  static constexpr auto fields = std::tuple{
      field("id", &f::Stat::id).alias("card_id"), field("name", &f::Stat::name),
      field("color", &f::Stat::color).optional(),  field("types", &f::Stat::types).optional(),
      field("avg", &f::Stat::avg),                 field("count", &f::Stat::count)};
};

template <>
struct quor::util::json::Enum<f::Capability> {
  static constexpr std::string_view name = "Capability";
  static constexpr EnumName<f::Capability> values[] = {{"ingest", f::Capability::ingest},
                                                       {"quote_notes", f::Capability::quote_notes}};
};

template <>
struct quor::util::json::Record<f::Ref> {
  static constexpr std::string_view name = "Ref";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject, .positional = Positional::exact};
  static constexpr auto fields = std::tuple{field("path", &f::Ref::path), field("bytes", &f::Ref::bytes)};
};

template <>
struct quor::util::json::Record<f::Entry> {
  static constexpr std::string_view name = "Entry";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject, .positional = Positional::exact};
  static constexpr auto fields = std::tuple{
      field("code", &f::Entry::code),       field("recommended", &f::Entry::recommended),
      field("native", &f::Entry::native),   field("capabilities", &f::Entry::capabilities),
      field("scores", &f::Entry::scores).optional(), field("counts", &f::Entry::counts).optional(),
      field("valid_from", &f::Entry::valid_from)};
};

template <>
struct quor::util::json::Record<f::Dated> {
  static constexpr std::string_view name = "Dated";
  static constexpr auto fields = std::tuple{field("month", &f::Dated::month).read_with(f::read_month),
                                            field("stats", &f::Dated::stats)};
};

namespace {

// Reads `text` as T on both paths; a disagreement is a fault of the reader.
template <class T>
void read_both(std::string_view text) {
  auto from_text = quor::util::json::read<T>(text);
  auto document = quor::util::json::parse(text);
  if (!document) {
    if (from_text) std::abort();  // the one-pass reader took what the parser refuses
    return;
  }
  auto from_value = quor::util::json::read<T>(document->root());
  if (from_text.has_value() != from_value.has_value()) std::abort();
  if (from_text && !(*from_text == *from_value)) std::abort();
  (void)quor::util::json::read<T>(document->root(), {.duplicate_keys = quor::util::json::DuplicateKeys::last_wins});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  switch (quor::fuzz::take_selector(text) % 5) {
    case 0: read_both<std::vector<f::Stat>>(text); break;
    case 1: read_both<f::Entry>(text); break;
    case 2: read_both<f::Dated>(text); break;
    case 3: read_both<std::map<std::string, std::vector<f::Ref>>>(text); break;
    default: read_both<std::unordered_map<std::int32_t, std::vector<std::optional<float>>>>(text); break;
  }
  return 0;
}
