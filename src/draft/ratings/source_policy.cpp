/*
 * Decides whether a source snapshot may be used for a given purpose, from a policy written in
 * JSON. The text is read into a RawPolicy through the field tables below, each entry is checked,
 * and the result is a SourcePolicy. A lookup then finds the entry for a binding, tests its dates
 * and its capabilities, and returns the content hash recorded there, which the caller can hold
 * against the actual payload. Whatever no entry grants is refused. The functions keep no state
 * between calls and report failures as SourcePolicyError values.
 */
#include "draft/ratings/source_policy.h"

#include <array>
#include <set>
#include <tuple>

#include "embedded/source_policy_json.h"
#include "util/ascii_text.h"
#include "util/hashing.h"
#include "util/json_read.h"
#include "util/unicode.h"

namespace quor::draft::ratings {
namespace {

// Denial is the only default a policy can name, so SourcePolicy does not carry it on; permissions
// come solely from the entries' capability lists.
enum class PolicyDefault : std::uint8_t { deny };

// The policy as written, before its checks.
struct RawPolicy {
  // Zero doubles as "not set": parse_source_policy refuses it.
  std::uint32_t version = 0;
  PolicyDefault default_decision = PolicyDefault::deny;
  std::vector<SourcePolicyEntry> entries;
};

}  // namespace
}  // namespace quor::draft::ratings

namespace json = quor::util::json;
using quor::draft::ratings::PolicyDefault;
using quor::draft::ratings::RawPolicy;
using quor::draft::ratings::SourceCapability;
using quor::draft::ratings::SourcePolicyEntry;

// A template can be specialised only from a namespace that encloses it, which is why
// quor::draft::ratings is closed above and reopened below. These tables must also stand before the
// first read of a RawPolicy. The strings are the spellings used in the JSON; error texts use those
// of capability_display_name, so "derive_score" here is "DeriveScore" there, and a new capability
// needs a line in both.
template <>
struct json::Enum<SourceCapability> {
  static constexpr std::string_view name = "SourceCapability";
  static constexpr std::array values = {
      EnumName<SourceCapability>{"ingest", SourceCapability::ingest},
      EnumName<SourceCapability>{"derive_score", SourceCapability::derive_score},
      EnumName<SourceCapability>{"evaluate", SourceCapability::evaluate},
      EnumName<SourceCapability>{"train", SourceCapability::train},
      EnumName<SourceCapability>{"redistribute_raw", SourceCapability::redistribute_raw},
      EnumName<SourceCapability>{"redistribute_derived", SourceCapability::redistribute_derived},
      EnumName<SourceCapability>{"quote_notes", SourceCapability::quote_notes},
  };
};

template <>
struct json::Enum<PolicyDefault> {
  static constexpr std::string_view name = "PolicyDefault";
  static constexpr std::array values = {EnumName<PolicyDefault>{"deny", PolicyDefault::deny}};
};

template <>
struct json::Record<SourcePolicyEntry> {
  static constexpr std::string_view name = "RawEntry";
  // Unknown keys are refused so that a misspelt one, say "valid_untill", fails the read and does
  // not quietly leave an entry without its end date.
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject, .positional = Positional::exact};
  static constexpr auto fields = std::tuple{
      field("source", &SourcePolicyEntry::source),
      field("source_id", &SourcePolicyEntry::source_id).optional(),
      field("snapshot", &SourcePolicyEntry::snapshot),
      field("content_sha256", &SourcePolicyEntry::content_sha256),
      field("set", &SourcePolicyEntry::set),
      field("format", &SourcePolicyEntry::format),
      field("valid_from", &SourcePolicyEntry::valid_from),
      field("valid_until", &SourcePolicyEntry::valid_until),
      field("capabilities", &SourcePolicyEntry::capabilities),
  };
};

template <>
struct json::Record<RawPolicy> {
  static constexpr std::string_view name = "RawPolicy";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject, .positional = Positional::exact};
  // The JSON key "default" is a C++ keyword, hence the different member name.
  static constexpr auto fields = std::tuple{
      field("version", &RawPolicy::version),
      field("default", &RawPolicy::default_decision),
      field("entries", &RawPolicy::entries),
  };
};

namespace quor::draft::ratings {
namespace {

// Takes any single policy_error by conversion to the variant, and its result converts to a
// PolicyResult of whatever value type the caller returns.
std::unexpected<SourcePolicyError> refuse(SourcePolicyError error) {
  return std::unexpected<SourcePolicyError>(std::move(error));
}

// Checks one entry (its source id already defaulted); the first failure wins.
PolicyResult<void> check_entry(const SourcePolicyEntry& entry,
                               std::set<std::tuple<std::string, std::string, std::string, std::string>>& keys) {
  if (util::is_blank(entry.source) || util::is_blank(entry.snapshot) || util::is_blank(entry.content_sha256) ||
      util::is_blank(entry.set) || util::is_blank(entry.format)) {
    return refuse(policy_error::Malformed{"source, snapshot, and content_sha256 are required"});
  }
  // verify_payload_sha256 compares the hash as exact text, so the digits must be in one fixed case
  // from the start.
  if (!util::is_lower_hex(entry.content_sha256, 64)) {
    return refuse(policy_error::Malformed{"content_sha256 must be 64 hexadecimal characters"});
  }
  // The key folds case just as validate_policy_binding does when it compares: source id, set and
  // format ignore case, the snapshot does not. "LCI" and "lci" therefore collide, while snapshots
  // "A" and "a" are two bindings. This is what leaves at most one entry to match a binding.
  auto key = std::tuple{util::to_lower_ascii(entry.source_id), entry.snapshot, util::to_lower_ascii(entry.set),
                        util::to_lower_ascii(entry.format)};
  if (!keys.insert(std::move(key)).second) {
    return refuse(policy_error::DuplicateBinding{entry.source_id, entry.snapshot, entry.set, entry.format});
  }
  std::optional<util::CalendarDate> from;
  std::optional<util::CalendarDate> until;
  // Only a date that is given is parsed; an absent one leaves that side of the range open.
  if (entry.valid_from && !(from = util::parse_calendar_date(*entry.valid_from))) {
    return refuse(policy_error::InvalidDate{*entry.valid_from});
  }
  if (entry.valid_until && !(until = util::parse_calendar_date(*entry.valid_until))) {
    return refuse(policy_error::InvalidDate{*entry.valid_until});
  }
  // The end day is exclusive, so equal dates would make a range without a single day in it.
  if (from && until && !(*from < *until)) {
    return refuse(policy_error::Malformed{"valid_until must be after valid_from"});
  }
  return {};
}

// The date conditions of the entry that matched a binding.
PolicyResult<void> check_validity(const SourcePolicyEntry& entry, const std::optional<std::string>& evaluation_date) {
  // An entry without bounds needs no evaluation date, but one that is given must still be a real
  // date.
  if (!entry.valid_from && !entry.valid_until) {
    if (evaluation_date && !util::parse_calendar_date(*evaluation_date)) {
      return refuse(policy_error::InvalidDate{*evaluation_date});
    }
    return {};
  }
  std::optional<util::CalendarDate> from;
  std::optional<util::CalendarDate> until;
  // Entries keep their dates as text, so the bounds are parsed again here.
  if (entry.valid_from && !(from = util::parse_calendar_date(*entry.valid_from))) {
    return refuse(policy_error::InvalidDate{*entry.valid_from});
  }
  if (entry.valid_until && !(until = util::parse_calendar_date(*entry.valid_until))) {
    return refuse(policy_error::InvalidDate{*entry.valid_until});
  }
  // A bounded entry is never judged by the system clock: the caller has to name the day, which
  // keeps the answer repeatable.
  if (!evaluation_date) return refuse(policy_error::EvaluationDateRequired{});
  const std::optional<util::CalendarDate> day = util::parse_calendar_date(*evaluation_date);
  if (!day) return refuse(policy_error::InvalidDate{*evaluation_date});
  if (from && *day < *from) return refuse(policy_error::NotYetValid{*day});
  // The range includes its first day and excludes its last. From 2024-03-01 until 2024-04-01, both
  // 2024-03-01 and 2024-03-31 pass and 2024-04-01 is Expired. The error carries the day asked
  // about, not the bound.
  if (until && *day >= *until) return refuse(policy_error::Expired{*day});
  return {};
}

}  // namespace

std::string_view capability_display_name(SourceCapability capability) {
  // There is no default case, so a compiler can warn when a new capability lacks a name; the
  // return after the switch covers values outside the enumeration.
  switch (capability) {
    case SourceCapability::ingest: return "Ingest";
    case SourceCapability::derive_score: return "DeriveScore";
    case SourceCapability::evaluate: return "Evaluate";
    case SourceCapability::train: return "Train";
    case SourceCapability::redistribute_raw: return "RedistributeRaw";
    case SourceCapability::redistribute_derived: return "RedistributeDerived";
    case SourceCapability::quote_notes: return "QuoteNotes";
  }
  return "Unknown";
}

std::string source_policy_error_text(const SourcePolicyError& error) {
  // One overload for each kind of error: std::visit does not compile if a kind is left without a
  // matching one.
  struct Text {
    std::string operator()(const policy_error::Malformed& e) const {
      return "malformed source policy: " + e.description;
    }
    std::string operator()(const policy_error::UnknownSource& e) const {
      return "source policy denied unknown source " + e.source_id;
    }
    std::string operator()(const policy_error::SnapshotMismatch& e) const {
      return "source snapshot mismatch: expected " + e.expected + ", got " + e.given;
    }
    std::string operator()(const policy_error::ContentHashMismatch& e) const {
      return "source content hash mismatch: expected " + e.expected + ", got " + e.computed;
    }
    std::string operator()(const policy_error::NotYetValid& e) const {
      return "source policy is not valid on " + util::format_calendar_date(e.date);
    }
    std::string operator()(const policy_error::Expired& e) const {
      return "source policy expired on " + util::format_calendar_date(e.date);
    }
    std::string operator()(const policy_error::CapabilityDenied& e) const {
      return "source capability denied: " + std::string(capability_display_name(e.capability));
    }
    std::string operator()(const policy_error::EvaluationDateRequired&) const {
      return "bounded source policy entry requires an evaluation date";
    }
    std::string operator()(const policy_error::InvalidDate& e) const { return "invalid evaluation date: " + e.text; }
    std::string operator()(const policy_error::DuplicateBinding& e) const {
      return "duplicate source policy binding: " + e.source_id + "/" + e.snapshot + "/" + e.set + "/" + e.format;
    }
  };
  return std::visit(Text{}, error);
}

// Gives the raw text only; parse_source_policy turns it into a checked policy.
std::string_view builtin_source_policy_text() { return embedded::source_policy_json(); }

PolicyResult<SourcePolicy> parse_source_policy(std::string_view text) {
  Result<RawPolicy> raw = util::json::read<RawPolicy>(text);
  if (!raw) return refuse(policy_error::Malformed{std::move(raw.error())});
  if (raw->version == 0) return refuse(policy_error::Malformed{"version must be positive"});

  // Shared by the whole loop, so a duplicate is found wherever in the list it stands.
  std::set<std::tuple<std::string, std::string, std::string, std::string>> keys;
  for (SourcePolicyEntry& entry : raw->entries) {
    // Must come before check_entry, which builds its key from the source id, and it changes the
    // entry itself because later lookups match on source_id, not on source.
    if (entry.source_id.empty()) entry.source_id = entry.source;
    if (PolicyResult<void> checked = check_entry(entry, keys); !checked) return refuse(std::move(checked.error()));
  }
  return SourcePolicy{raw->version, std::move(raw->entries)};
}

PolicyResult<std::string> validate_policy_binding(const SourcePolicy& policy, const SourceBinding& binding,
                                                  SourceCapability capability,
                                                  const std::optional<std::string>& evaluation_date) {
  const SourcePolicyEntry* found = nullptr;
  for (const SourcePolicyEntry& entry : policy.entries) {
    if (util::equals_ignoring_ascii_case(entry.source_id, binding.source_id) && entry.snapshot == binding.snapshot &&
        util::equals_ignoring_ascii_case(entry.set, binding.set) &&
        util::equals_ignoring_ascii_case(entry.format, binding.format)) {
      found = &entry;
      break;
    }
  }
  // A second pass by source id alone chooses the error. A known id gives SnapshotMismatch with the
  // snapshot of the first entry under that id; an id found nowhere gives UnknownSource.
  if (found == nullptr) {
    for (const SourcePolicyEntry& entry : policy.entries) {
      if (util::equals_ignoring_ascii_case(entry.source_id, binding.source_id)) {
        return refuse(policy_error::SnapshotMismatch{entry.snapshot, binding.snapshot});
      }
    }
    return refuse(policy_error::UnknownSource{binding.source_id});
  }
  // Dates are tested before capabilities, so an expired entry reports Expired even if it also
  // lacks the capability.
  if (PolicyResult<void> valid = check_validity(*found, evaluation_date); !valid) return refuse(std::move(valid.error()));
  for (SourceCapability granted : found->capabilities) {
    // Success means only that the policy allows the use. The payload has not been looked at yet;
    // the returned hash is what verify_payload_sha256 needs for that.
    if (granted == capability) return found->content_sha256;
  }
  // An entry with an empty capability list ends here for every request.
  return refuse(policy_error::CapabilityDenied{capability});
}

PolicyResult<void> verify_payload_sha256(std::string_view expected_sha256, std::string_view payload) {
  // The hash covers the payload byte for byte, so even an added line feed at the end makes it
  // differ.
  std::string computed = util::sha256_hex(payload);
  if (computed != expected_sha256) {
    return refuse(policy_error::ContentHashMismatch{std::string(expected_sha256), std::move(computed)});
  }
  return {};
}

}  // namespace quor::draft::ratings
