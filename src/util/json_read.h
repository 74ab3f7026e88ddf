#pragma once

// Typed JSON readers: each record declares its fields once and is read from text or from
// a parsed document.
//
// - read<T>(text) reads a whole text in one pass (no document is built) and fails on
//   anything but white space after the value.
// - read<T>(value) reads from a Document value (json_document.h), for readers that look at
//   the JSON before choosing what to read. ReadOptions::duplicate_keys = last_wins makes a
//   repeated key keep its last value, as in a map-based JSON value; by default a declared
//   field given twice is an error on both paths.
//
// Built in: bool; std::string; integers (range-checked, JSON integers only: "3.0" and "-1"
// are no u32); float and double (any JSON number); std::optional (null = none; a missing
// key = none); std::vector; std::map and std::unordered_map keyed by text or by decimal
// integers ("5"), refusing a repeated key; records (specialise Record); enumerations
// (specialise Enum), written as "name" or {"name": null}.
//
// A record, declared once (declare it before the first read; qualify the member names):
//
//   template <>
//   struct quor::util::json::Record<quor::Rating> {
//     static constexpr std::string_view name = "Rating";
//     static constexpr RecordOptions options{.unknown_fields = UnknownFields::ignore,
//                                            .positional = Positional::trailing_optional};
//     static constexpr auto fields = std::tuple{
//         field("mtga_id", &quor::Rating::mtga_id).alias("card_id"),
//         field("name", &quor::Rating::name),
//         field("color", &quor::Rating::color).optional(),  // absent: keeps its initial value
//         field("avg_seen", &quor::Rating::avg_seen)};      // std::optional: optional anyway
//   };
//   Result<std::vector<Rating>> list = json::read<std::vector<Rating>>(text);
//
// Fields are required unless .optional() or of std::optional type; .required() makes an
// optional member required. .read_with(fn) reads the field with `Result<M> fn(const Value&)`;
// its error text is passed on as it stands (use fail_at() to name a position).
//
// Errors use the wording "missing field `name` at line 1 column 12", "invalid type: string
// \"x\", expected u32 at line …", "unknown field `x`, expected one of `a`, `b`, `c`",
// "invalid length 1, expected struct Rating with 14 elements", "unknown variant `x`,
// expected `deny`", positioned where reading stopped (after a value, after a key, after
// the closing brace of an object that lacks a field).

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/json_document.h"
#include "util/json_source.h"
#include "util/result.h"

namespace quor::util::json {

enum class UnknownFields : std::uint8_t {
  ignore,  // skipped with their value (service replies, user files)
  reject,  // "unknown field `x`, expected …" (strict readers)
};

enum class Positional : std::uint8_t {
  rejected,           // an array is an invalid type for the record
  exact,              // an array of all the field values in declared order
  trailing_optional,  // the array may stop once every required position is present
};

struct RecordOptions {
  UnknownFields unknown_fields = UnknownFields::ignore;
  Positional positional = Positional::rejected;
};

enum class DuplicateKeys : std::uint8_t { reject, last_wins };

struct ReadOptions {
  DuplicateKeys duplicate_keys = DuplicateKeys::reject;
};

// Specialise for each record type: `name`, `fields` and, optionally, `options`.
template <class T>
struct Record;

template <class E>
struct EnumName {
  std::string_view name;
  E value;
};

// Specialise for each enumeration: `name` and `values`, an array of EnumName<E>.
template <class E>
struct Enum;

namespace detail {

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T>
inline constexpr bool is_vector_v = false;
template <class T, class A>
inline constexpr bool is_vector_v<std::vector<T, A>> = true;

template <class T>
concept MapType = requires {
  typename T::key_type;
  typename T::mapped_type;
} && (std::same_as<typename T::key_type, std::string> || std::integral<typename T::key_type>);

template <class T>
concept RecordType = requires {
  Record<T>::name;
  Record<T>::fields;
};

template <class T>
concept EnumType = std::is_enum_v<T> && requires {
  Enum<T>::name;
  Enum<T>::values;
};

template <class T>
inline constexpr bool always_false = false;

struct NoReader {};

}  // namespace detail

template <class T, class M, class Reader = detail::NoReader>
struct Field {
  std::string_view key;
  M T::*member;
  bool is_required = true;
  std::string_view alias_key;
  Reader reader{};

  // Absent: the member keeps the value it was initialised with.
  constexpr Field optional() const {
    Field copy = *this;
    copy.is_required = false;
    return copy;
  }
  constexpr Field required() const {
    Field copy = *this;
    copy.is_required = true;
    return copy;
  }
  // A second key for the same field; giving both is a duplicate of the field.
  constexpr Field alias(std::string_view other_key) const {
    Field copy = *this;
    copy.alias_key = other_key;
    return copy;
  }
  // Reads the field with `Result<M> fn(const Value&)` instead of by its type.
  template <class Fn>
  constexpr Field<T, M, Fn> read_with(Fn fn) const {
    static_assert(std::is_convertible_v<std::invoke_result_t<const Fn&, const Value&>, Result<M>>,
                  "a field reader is called as Result<M> fn(const Value&)");
    return {key, member, is_required, alias_key, fn};
  }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return {key, member, !detail::is_optional_v<M>, {}, {}};
}

// The JSON name of an enumeration value, or "" when the table lacks it.
template <detail::EnumType E>
std::string_view enum_name(E value) {
  for (const auto& entry : Enum<E>::values) {
    if (entry.value == value) return entry.name;
  }
  return {};
}

// For custom readers: `message` positioned after `value`.
std::unexpected<std::string> fail_at(const Value& value, std::string_view message);
// For custom readers: "invalid type: <value>, expected <expected>" positioned at `value`.
std::unexpected<std::string> invalid_type(const Value& value, std::string_view expected);

namespace detail {

std::string field_message(std::string_view what, std::string_view key);  // what `key`
std::string unknown_message(std::string_view what, std::string_view key, const std::vector<std::string_view>& names,
                            std::string_view none);
std::string length_message(std::size_t position, std::string_view record, std::size_t fields);
std::string too_long_message(std::size_t length);
std::string integer_error(const Number& number, std::string_view expected);
std::string invalid_key_message(std::string_view key, std::string_view expected);
bool number_to_unsigned(const Number& number, std::uint64_t max, std::uint64_t& out);
bool number_to_signed(const Number& number, std::int64_t min, std::int64_t max, std::int64_t& out);
// A map key that is a JSON integer as written ("5", "-2"; no "05", "+5" or " 5").
bool integer_key(std::string_view key, Number& out);

template <class I>
constexpr std::string_view integer_name() {
  constexpr std::size_t bits = sizeof(I) * 8;
  if constexpr (std::is_signed_v<I>) {
    if constexpr (bits == 8) return "i8";
    else if constexpr (bits == 16) return "i16";
    else if constexpr (bits == 32) return "i32";
    else return "i64";
  } else {
    if constexpr (bits == 8) return "u8";
    else if constexpr (bits == 16) return "u16";
    else if constexpr (bits == 32) return "u32";
    else return "u64";
  }
}

// Compile-time facts about a record: its keys, which fields are required, its options.
template <class T>
struct RecordInfo {
  using Fields = std::remove_cvref_t<decltype(Record<T>::fields)>;
  static constexpr std::size_t count = std::tuple_size_v<Fields>;
  static_assert(count <= 64, "a record has at most 64 fields");

  static constexpr RecordOptions options = [] {
    if constexpr (requires { Record<T>::options; }) {
      return RecordOptions(Record<T>::options);
    } else {
      return RecordOptions{};
    }
  }();

  struct Key {
    std::string_view text;
    std::size_t field = 0;
  };

  static constexpr std::size_t alias_count = std::apply(
      [](const auto&... f) { return (std::size_t{0} + ... + std::size_t{!f.alias_key.empty()}); }, Record<T>::fields);

  // Main keys in field order (so keys[i] names field i), then the aliases.
  static constexpr std::array<Key, count + alias_count> keys = [] {
    std::array<Key, count + alias_count> out{};
    std::size_t next = 0;
    std::size_t index = 0;
    std::apply([&](const auto&... f) { ((out[next++] = Key{f.key, index++}), ...); }, Record<T>::fields);
    index = 0;
    std::apply(
        [&](const auto&... f) {
          ((f.alias_key.empty() ? void(++index) : void(out[next++] = Key{f.alias_key, index++})), ...);
        },
        Record<T>::fields);
    return out;
  }();

  static constexpr bool keys_unique = [] {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      for (std::size_t j = i + 1; j < keys.size(); ++j) {
        if (keys[i].text == keys[j].text) return false;
      }
    }
    return true;
  }();
  static_assert(keys_unique, "two fields of a record share a JSON key");

  static constexpr std::uint64_t required_in_object = [] {
    std::uint64_t mask = 0;
    std::size_t index = 0;
    std::apply([&](const auto&... f) { ((mask |= std::uint64_t{f.is_required} << index++), ...); },
               Record<T>::fields);
    return mask;
  }();

  static constexpr std::uint64_t required_in_array =
      options.positional == Positional::exact
          ? (count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1)
          : required_in_object;

  // The field of `key`, or -1. Keys usually come in declared order, so the search starts
  // after the field found last.
  static int find(std::string_view key, std::size_t& hint) {
    for (std::size_t probe = 0; probe < keys.size(); ++probe) {
      std::size_t at = hint + probe;
      if (at >= keys.size()) at -= keys.size();
      if (keys[at].text == key) {
        hint = at + 1 == keys.size() ? 0 : at + 1;
        return static_cast<int>(keys[at].field);
      }
    }
    return -1;
  }

  // Every key, each field's main key followed by its alias.
  static std::vector<std::string_view> key_list() {
    std::vector<std::string_view> names;
    std::apply(
        [&](const auto&... f) {
          ((names.push_back(f.key), f.alias_key.empty() ? void() : names.push_back(f.alias_key)), ...);
        },
        Record<T>::fields);
    return names;
  }
};

template <class Src, class T>
bool decode(Src& src, T& out);

template <class Src, class T, std::size_t I>
bool read_field(Src& src, T& out) {
  constexpr const auto& field_decl = std::get<I>(Record<T>::fields);
  auto& target = out.*(field_decl.member);
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field_decl.reader)>, NoReader>) {
    return decode(src, target);
  } else {
    return src.visit_value([&](const Value& value) {
      auto result = field_decl.reader(value);
      if (!result) return src.fail_unpositioned(std::move(result.error()));
      target = std::move(*result);
      return true;
    });
  }
}

template <class Src, class T>
struct FieldReaders {
  using Reader = bool (*)(Src&, T&);
  static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, sizeof...(I)>{&read_field<Src, T, I>...};
  }(std::make_index_sequence<RecordInfo<T>::count>{});
};

template <class Src, class T>
bool decode_record_object(Src& src, T& out) {
  using Info = RecordInfo<T>;
  if (!src.begin_object()) return false;
  std::uint64_t seen = 0;
  std::size_t hint = 0;
  for (;;) {
    bool more;
    std::string_view key;
    if (!src.next_member(more, key)) return false;
    if (!more) break;
    int field = Info::find(key, hint);
    if (field < 0) {
      if constexpr (Info::options.unknown_fields == UnknownFields::reject) {
        return src.fail_at_key(unknown_message("unknown field", key, Info::key_list(), "there are no fields"));
      } else {
        if (!src.skip()) return false;
        continue;
      }
    }
    const std::uint64_t bit = std::uint64_t{1} << field;
    if ((seen & bit) != 0) return src.fail_at_key(field_message("duplicate field", Info::keys[field].text));
    seen |= bit;
    if (!FieldReaders<Src, T>::table[static_cast<std::size_t>(field)](src, out)) return false;
  }
  if ((seen & Info::required_in_object) != Info::required_in_object) {
    for (std::size_t i = 0; i < Info::count; ++i) {
      if ((Info::required_in_object >> i & 1) != 0 && (seen >> i & 1) == 0) {
        return src.fail(field_message("missing field", Info::keys[i].text));
      }
    }
  }
  return true;
}

// Consumes the rest of an array that should have ended after `length` elements.
template <class Src>
bool expect_array_end(Src& src, std::size_t length) {
  const std::size_t expected = length;
  for (;;) {
    bool more;
    if (!src.next_element(more)) return false;
    if (!more) break;
    if (!src.skip()) return false;
    ++length;
  }
  return length == expected || src.fail(too_long_message(length));
}

template <class Src, class T>
bool decode_record_array(Src& src, T& out) {
  using Info = RecordInfo<T>;
  if (!src.begin_array()) return false;
  for (std::size_t index = 0; index < Info::count; ++index) {
    bool more;
    if (!src.next_element(more)) return false;
    if (!more) {
      for (std::size_t i = index; i < Info::count; ++i) {
        if ((Info::required_in_array >> i & 1) != 0) {
          return src.fail(length_message(i, Record<T>::name, Info::count));
        }
      }
      return true;
    }
    if (!FieldReaders<Src, T>::table[index](src, out)) return false;
  }
  return expect_array_end(src, Info::count);
}

template <class Src, class T>
bool decode_record(Src& src, T& out) {
  Kind kind{};
  if (!src.peek(kind)) return false;
  if (kind == Kind::object) return decode_record_object(src, out);
  if (kind == Kind::array && RecordInfo<T>::options.positional != Positional::rejected) {
    return decode_record_array(src, out);
  }
  return src.invalid_type(kind, "struct ", Record<T>::name);
}

template <class E>
bool enum_from_name(std::string_view name, E& out) {
  for (const auto& entry : Enum<E>::values) {
    if (entry.name == name) {
      out = entry.value;
      return true;
    }
  }
  return false;
}

template <class E>
std::string unknown_variant_message(std::string_view name) {
  std::vector<std::string_view> names;
  for (const auto& entry : Enum<E>::values) names.push_back(entry.name);
  return unknown_message("unknown variant", name, names, "there are no variants");
}

template <class Src, class E>
bool decode_enum(Src& src, E& out) {
  Kind kind{};
  if (!src.peek(kind)) return false;
  std::string_view name;
  if (kind == Kind::string) {
    if (!src.read_string(name)) return false;
    return enum_from_name(name, out) || src.fail(unknown_variant_message<E>(name));
  }
  if (kind != Kind::object) return src.invalid_type(kind, "enum ", Enum<E>::name);
  // {"name": null}
  constexpr std::string_view one_key = "invalid value: map, expected map with a single key";
  bool more;
  if (!src.begin_object() || !src.next_member(more, name)) return false;
  if (!more) return src.fail(one_key);
  if (!enum_from_name(name, out)) return src.fail_at_key(unknown_variant_message<E>(name));
  Kind value_kind{};
  if (!src.peek(value_kind)) return false;
  if (value_kind != Kind::null) return src.invalid_type(value_kind, "unit");
  if (!src.read_null() || !src.next_member(more, name)) return false;
  return !more || src.fail_at_key(one_key);
}

template <class Src, class M>
bool decode_map(Src& src, M& out) {
  using K = typename M::key_type;
  Kind kind{};
  if (!src.peek(kind)) return false;
  if (kind != Kind::object) return src.invalid_type(kind, "a map");
  if (!src.begin_object()) return false;
  out.clear();
  for (;;) {
    bool more;
    std::string_view key;
    if (!src.next_member(more, key)) return false;
    if (!more) return true;
    K map_key{};
    if constexpr (std::is_same_v<K, std::string>) {
      map_key.assign(key);
    } else {
      Number number;
      bool ok = integer_key(key, number);
      if constexpr (std::is_unsigned_v<K>) {
        std::uint64_t value = 0;
        ok = ok && number_to_unsigned(number, std::numeric_limits<K>::max(), value);
        map_key = static_cast<K>(value);
      } else {
        std::int64_t value = 0;
        ok = ok && number_to_signed(number, std::numeric_limits<K>::min(), std::numeric_limits<K>::max(), value);
        map_key = static_cast<K>(value);
      }
      if (!ok) return src.fail_at_key(invalid_key_message(key, integer_name<K>()));
    }
    auto [slot, inserted] = out.try_emplace(std::move(map_key));
    if (!inserted) return src.fail_at_key(field_message("duplicate key", key));
    if (!decode(src, slot->second)) return false;
  }
}

template <class Src, class V>
bool decode_vector(Src& src, V& out) {
  Kind kind{};
  if (!src.peek(kind)) return false;
  if (kind != Kind::array) return src.invalid_type(kind, "a sequence");
  if (!src.begin_array()) return false;
  out.clear();
  out.reserve(src.size_hint());
  for (;;) {
    bool more;
    if (!src.next_element(more)) return false;
    if (!more) return true;
    if constexpr (std::is_same_v<typename V::value_type, bool>) {
      bool element = false;
      if (!decode(src, element)) return false;
      out.push_back(element);
    } else {
      out.emplace_back();
      if (!decode(src, out.back())) return false;
    }
  }
}

template <class Src, class T>
bool decode(Src& src, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    Kind kind{};
    if (!src.peek(kind)) return false;
    if (kind != Kind::boolean) return src.invalid_type(kind, "a boolean");
    return src.read_bool(out);
  } else if constexpr (std::is_integral_v<T>) {
    Kind kind{};
    if (!src.peek(kind)) return false;
    if (kind != Kind::number) return src.invalid_type(kind, integer_name<T>());
    Number number;
    if (!src.read_number(number)) return false;
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t value;
      if (!number_to_unsigned(number, std::numeric_limits<T>::max(), value)) {
        return src.fail(integer_error(number, integer_name<T>()));
      }
      out = static_cast<T>(value);
    } else {
      std::int64_t value;
      if (!number_to_signed(number, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), value)) {
        return src.fail(integer_error(number, integer_name<T>()));
      }
      out = static_cast<T>(value);
    }
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double");
    Kind kind{};
    if (!src.peek(kind)) return false;
    if (kind != Kind::number) return src.invalid_type(kind, std::is_same_v<T, float> ? "f32" : "f64");
    Number number;
    if (!src.read_number(number)) return false;
    bool in_range;
    if constexpr (std::is_same_v<T, float>) {
      in_range = parse_float(number.text, out);
    } else {
      in_range = parse_double(number.text, out);
    }
    return in_range || src.fail("number out of range");
  } else if constexpr (std::is_same_v<T, std::string>) {
    Kind kind{};
    if (!src.peek(kind)) return false;
    if (kind != Kind::string) return src.invalid_type(kind, "a string");
    std::string_view text;
    if (!src.read_string(text)) return false;
    out.assign(text);
    return true;
  } else if constexpr (is_optional_v<T>) {
    Kind kind{};
    if (!src.peek(kind)) return false;
    if (kind == Kind::null) {
      out.reset();
      return src.read_null();
    }
    out.emplace();
    return decode(src, *out);
  } else if constexpr (is_vector_v<T>) {
    return decode_vector(src, out);
  } else if constexpr (MapType<T>) {
    return decode_map(src, out);
  } else if constexpr (EnumType<T>) {
    return decode_enum(src, out);
  } else if constexpr (RecordType<T>) {
    return decode_record(src, out);
  } else {
    static_assert(always_false<T>, "no JSON reader for this type: specialise json::Record or json::Enum");
    return false;
  }
}

}  // namespace detail

// Reads a T from a whole JSON text: one value, then nothing but white space.
template <class T>
Result<T> read(std::string_view text) {
  if (detail::text_too_large(text)) return fail("JSON text too large");
  detail::TextSource source(text);
  T out{};
  if (!detail::decode(source, out) || !source.finish()) return fail(source.take_error());
  return out;
}

// Reads a T from a parsed value. Positions in errors are those of the original text.
template <class T>
Result<T> read(const Value& value, ReadOptions options = {}) {
  detail::ValueSource source(value, options.duplicate_keys == DuplicateKeys::last_wins);
  T out{};
  if (!detail::decode(source, out)) return fail(source.take_error());
  return out;
}

}  // namespace quor::util::json
