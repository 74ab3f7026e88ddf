/*
 * Binds JSON keys to struct members by specializing Record, with each table pairing a key string
 * with a pointer to member. The tables nest: a set holds two PlatformRefs, and each of those holds
 * two PayloadRefs. As explicit specializations they must be seen before any code that would
 * instantiate Record for these types, so a reader has to include this header first.
 */
#pragma once

// JSON field tables of the manifest records, for the catalog library's readers. Every
// manifest record is strict: unknown keys are refused, every key is required, and a
// record is an object (never a positional array).

#include <tuple>

#include "draft/catalog/catalog_manifest.h"
#include "util/json_read.h"

namespace quor::util::json {

// check_payload_digest compares bytes with the payload's length and sha256, character for
// character, with the text from sha256_hex.
template <>
struct Record<quor::draft::catalog::PayloadRef> {
  using T = quor::draft::catalog::PayloadRef;
  static constexpr std::string_view name = "PayloadRef";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject};
  static constexpr auto fields = std::tuple{field("path", &T::path), field("sha256", &T::sha256),
                                            field("bytes", &T::bytes)};
};

// identity_count is the number of card ids that build_catalog_snapshot expects in the ratings, in
// the attributes and in the power catalog alike.
template <>
struct Record<quor::draft::catalog::PlatformRefs> {
  using T = quor::draft::catalog::PlatformRefs;
  static constexpr std::string_view name = "PlatformRefs";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject};
  static constexpr auto fields = std::tuple{field("identity_count", &T::identity_count),
                                            field("power", &T::power), field("metadata", &T::metadata)};
};

// The key strings are the signed format, not just names. Renaming one refuses existing manifests,
// because the old key becomes unknown and the new one is absent.
template <>
struct Record<quor::draft::catalog::CatalogSet> {
  using T = quor::draft::catalog::CatalogSet;
  static constexpr std::string_view name = "CatalogSet";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject};
  static constexpr auto fields = std::tuple{
      field("code", &T::code),
      field("name", &T::name),
      field("released", &T::released),
      field("art", &T::art),
      field("formats", &T::formats),
      field("status", &T::status),
      field("recommended", &T::recommended),
      field("source_revision", &T::source_revision),
      field("methodology_version", &T::methodology_version),
      field("required_capabilities", &T::required_capabilities),
      field("minimum_schema", &T::minimum_schema),
      field("card_count", &T::card_count),
      field("native", &T::native),
      field("browser", &T::browser)};
};

// The outermost record, read from text whose signature has already been verified.
template <>
struct Record<quor::draft::catalog::CatalogManifest> {
  using T = quor::draft::catalog::CatalogManifest;
  static constexpr std::string_view name = "CatalogManifest";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject};
  static constexpr auto fields = std::tuple{field("schema_version", &T::schema_version),
                                            field("generation", &T::generation),
                                            field("published_at", &T::published_at), field("sets", &T::sets)};
};

}  // namespace quor::util::json
