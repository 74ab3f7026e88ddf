#pragma once

// The rating-source policy: the built-in list of the rating-source snapshots the program
// may use. Each entry binds one snapshot of one source to one set and event format, may
// limit the days on which it is valid, grants capabilities, and names the SHA-256 digest
// that the provider's raw export of the snapshot must have. Whatever no entry grants is
// denied. Pure functions: the policy is parsed and checked anew on every use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/local_time.h"
#include "util/result.h"

namespace quor::draft::ratings {

enum class SourceCapability : std::uint8_t {
  ingest,
  derive_score,
  evaluate,
  train,
  redistribute_raw,
  redistribute_derived,
  quote_notes,
};

// "Ingest", "DeriveScore", … as error texts show them.
std::string_view capability_display_name(SourceCapability capability);

// One binding as written.
struct SourcePolicyEntry {
  std::string source;
  std::string source_id;  // empty in the text: the checked policy holds `source` here
  std::string snapshot;
  std::string content_sha256;
  std::string set;
  std::string format;
  std::optional<std::string> valid_from;   // first valid day, inclusive
  std::optional<std::string> valid_until;  // first day no longer valid
  std::vector<SourceCapability> capabilities;

  bool operator==(const SourcePolicyEntry&) const = default;
};

// A checked policy, entries in written order.
struct SourcePolicy {
  std::uint32_t version = 0;
  std::vector<SourcePolicyEntry> entries;

  bool operator==(const SourcePolicy&) const = default;
};

// One use that the policy is asked about.
struct SourceBinding {
  std::string source_id;
  std::string snapshot;
  std::string set;
  std::string format;
};

namespace policy_error {
struct Malformed {
  std::string description;
};
struct UnknownSource {
  std::string source_id;
};
struct SnapshotMismatch {
  std::string expected;
  std::string given;
};
struct ContentHashMismatch {
  std::string expected;
  std::string computed;
};
struct NotYetValid {
  util::CalendarDate date;
};
struct Expired {
  util::CalendarDate date;
};
struct CapabilityDenied {
  SourceCapability capability;
};
struct EvaluationDateRequired {};
struct InvalidDate {
  std::string text;
};
struct DuplicateBinding {
  std::string source_id;
  std::string snapshot;
  std::string set;
  std::string format;
};
}  // namespace policy_error

using SourcePolicyError =
    std::variant<policy_error::Malformed, policy_error::UnknownSource, policy_error::SnapshotMismatch,
                 policy_error::ContentHashMismatch, policy_error::NotYetValid, policy_error::Expired,
                 policy_error::CapabilityDenied, policy_error::EvaluationDateRequired, policy_error::InvalidDate,
                 policy_error::DuplicateBinding>;

template <class T>
using PolicyResult = std::expected<T, SourcePolicyError>;

// The display text of an error ("source policy denied unknown source draftsim", …).
std::string source_policy_error_text(const SourcePolicyError& error);

// The built-in policy's JSON text.
std::string_view builtin_source_policy_text();

// Reads and checks a policy: unknown keys, duplicate keys and wrong types are
// Malformed; then version, blank fields, digest form, duplicate bindings and dates.
PolicyResult<SourcePolicy> parse_source_policy(std::string_view text);

// Whether `binding`'s snapshot may be used for `capability` on `evaluation_date`
// ("%Y-%m-%d"); on success the digest the granting entry lists.
PolicyResult<std::string> validate_policy_binding(const SourcePolicy& policy, const SourceBinding& binding,
                                                  SourceCapability capability,
                                                  const std::optional<std::string>& evaluation_date);

// Succeeds when the SHA-256 of `payload` (its bytes) is `expected_sha256`.
PolicyResult<void> verify_payload_sha256(std::string_view expected_sha256, std::string_view payload);

}  // namespace quor::draft::ratings
