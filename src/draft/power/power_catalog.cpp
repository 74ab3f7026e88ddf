/*
 * Splits rating-source entries into the score and note maps of a PowerCatalog and gives the
 * catalog a revision, a SHA-256 digest over its cards. The digest code fetches each card through a
 * callable, so it runs equally over source entries and over a finished catalog. A catalog that was
 * extended in place can therefore get the revision it would have had if made in one go.
 */
#include "draft/power/power_catalog.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "draft/power/json_object.h"
#include "util/hashing.h"
#include "util/json_write.h"

namespace quor::draft::power {
namespace {

// Hashed ahead of everything else, so editing this text changes the revision of every catalog even
// when no card has changed.
constexpr std::string_view kRevisionTag = "quor-native-power-catalog-v1";

template <class Integer>
void append_little_endian(Integer value, std::string& out) {
  // Shifting takes the lowest byte first whatever the machine's byte order: a 32-bit 0x01020304 is
  // appended as 04 03 02 01.
  for (std::size_t i = 0; i < sizeof(Integer); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void append_sized_text(std::string_view text, std::string& out) {
  // The length in front keeps neighbouring texts apart: "ab" then "c" hashes differently from "a"
  // then "bc".
  append_little_endian(static_cast<uint64_t>(text.size()), out);
  out += text;
}

// The digest over the set, the format and each card's score, source, grade and flags, in
// ascending id order; `card(id)` gives a card's score and its note.
template <class Map, class CardOf>
std::string revision_of(std::string_view set, std::string_view format, const Map& cards, const CardOf& card) {
  // Equal hash maps may iterate in different orders, so the ids are sorted before anything about a
  // card is hashed.
  std::vector<uint32_t> ids;
  ids.reserve(cards.size());
  for (const auto& [id, value] : cards) ids.push_back(id);
  std::ranges::sort(ids);

  std::string message;
  // The 2 is for the zero bytes after the tag and the set. Of the 96 bytes per card, 30 are fixed
  // (id 4, score 8, two lengths 16, two flags 2), which leaves 66 for source and grade; longer
  // texts only cost a reallocation.
  message.reserve(kRevisionTag.size() + set.size() + format.size() + 2 + ids.size() * 96);
  message.append(kRevisionTag).push_back('\0');
  message.append(set).push_back('\0');
  message.append(format);
  for (uint32_t id : ids) {
    const auto [base_score, note] = card(id);
    append_little_endian(id, message);
    // Hashes the exact bits of the score, so no rounding or number formatting can affect the
    // revision.
    append_little_endian(std::bit_cast<uint64_t>(base_score), message);
    append_sized_text(note->source, message);
    append_sized_text(note->grade, message);
    message.push_back(note->proxy ? '\1' : '\0');
    message.push_back(note->observed ? '\1' : '\0');
  }
  return util::sha256_hex(message);
}

std::string catalog_revision(std::string_view set, std::string_view format, const RatingSourceEntries& entries) {
  return revision_of(set, format, entries, [&](uint32_t id) {
    const RatingSourceEntry& entry = entries.at(id);
    return std::pair{entry.base_score, &entry};
  });
}

}  // namespace

RatingSourceNote note_of(const RatingSourceEntry& entry) {
  // The values are matched to fields by position. Two neighbours are both bool, so a swap of proxy
  // and observed would still compile.
  return {entry.source, entry.grade, entry.proxy, entry.observed, entry.scale, entry.basis, entry.origin};
}

RatingSourceEntry entry_of(const RatingSourceNote& note, double base_score) {
  return {note.source, note.grade, base_score, note.proxy, note.observed, note.scale, note.basis, note.origin};
}

// The reference points into the argument, so the result must not outlive the note it was taken
// from.
const std::string& origin_name(const RatingSourceNote& note) { return note.origin.empty() ? note.source : note.origin; }

const std::string& origin_name(const RatingSourceEntry& entry) {
  return entry.origin.empty() ? entry.source : entry.origin;
}

nlohmann::json rating_source_note_to_value(const RatingSourceNote& note) {
  return nlohmann::json{{"source", note.source}, {"grade", note.grade}, {"proxy", note.proxy}, {"observed", note.observed}};
}

void write_rating_source_note(const RatingSourceNote& note, std::string& out) {
  // The ordered type keeps insertion order; the plain one would sort the keys to grade, observed,
  // proxy, source.
  nlohmann::ordered_json object;
  object["source"] = note.source;
  object["grade"] = note.grade;
  object["proxy"] = note.proxy;
  object["observed"] = note.observed;
  out += util::json::dump_compact(object);
}

namespace detail {

// Leaves the catalog incomplete: the caller has to fill `raw_evidence` for the same ids that
// `entries` holds.
PowerCatalog native_power_rating_table_without_raw_evidence(std::string_view set, std::string_view format,
                                                            const RatingSourceEntries& entries) {
  PowerCatalog catalog;
  catalog.set = set;
  catalog.format = format;
  catalog.catalog_revision = catalog_revision(set, format, entries);
  catalog.intrinsic.reserve(entries.size());
  catalog.evidence.reserve(entries.size());
  for (const auto& [id, entry] : entries) {
    catalog.intrinsic.emplace(id, entry.base_score);
    catalog.evidence.emplace(id, note_of(entry));
  }
  return catalog;
}

std::string native_catalog_revision(const PowerCatalog& catalog) {
  return revision_of(catalog.set, catalog.format, catalog.intrinsic, [&](uint32_t id) {
    // Both lookups throw when the id is absent, so each card with a score needs an evidence note
    // before this is called.
    return std::pair{catalog.intrinsic.at(id), &catalog.evidence.at(id)};
  });
}

}  // namespace detail

PowerCatalog native_power_rating_table(std::string_view set, std::string_view format,
                                       const RatingSourceEntries& entries) {
  PowerCatalog catalog = detail::native_power_rating_table_without_raw_evidence(set, format, entries);
  catalog.raw_evidence.reserve(entries.size());
  for (const auto& [id, entry] : entries) {
    catalog.raw_evidence.emplace(
        id,
        detail::JsonObject()
            .add("base_score", std::isfinite(entry.base_score) ? nlohmann::json(entry.base_score) : nlohmann::json())
            .add("grade", entry.grade)
            .add("observed", entry.observed)
            .add("proxy", entry.proxy)
            .add_if(entry.scale == RatingScale::win_rate_points, "scale", kWinRatePointsScaleName)
            .add("source", entry.source)
            .take());
  }
  return catalog;
}

}  // namespace quor::draft::power
