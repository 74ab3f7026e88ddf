// The rating-source policy: read and checked, then asked about each of its own bindings
// for every capability, with and without an evaluation date.
#include "draft/ratings/source_policy.h"
#include "fuzz/fuzz_input.h"

namespace ratings = quor::draft::ratings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto policy = ratings::parse_source_policy(quor::fuzz::as_text(data, size));
  if (!policy) {
    (void)ratings::source_policy_error_text(policy.error());
    return 0;
  }
  for (const ratings::SourcePolicyEntry& entry : policy->entries) {
    const ratings::SourceBinding binding{entry.source_id, entry.snapshot, entry.set, entry.format};
    for (auto capability : {ratings::SourceCapability::ingest, ratings::SourceCapability::quote_notes}) {
      for (const auto& date : {std::optional<std::string>(), entry.valid_from, entry.valid_until,
                               std::optional<std::string>("2026-12-16")}) {
        auto granted = ratings::validate_policy_binding(*policy, binding, capability, date);
        if (!granted) (void)ratings::source_policy_error_text(granted.error());
      }
    }
  }
  return 0;
}
