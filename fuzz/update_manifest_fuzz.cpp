// The self-update's outside texts: the update manifest (against a running version the
// first byte picks), the package signature file, checked over the input with a fixed
// key, the configured key text and version texts.
#include "config/app_config.h"
#include "config/package_signature.h"
#include "config/update_manifest.h"
#include "fuzz/fuzz_input.h"

namespace config = quor::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  const uint8_t selector = quor::fuzz::take_selector(text);
  const config::SemanticVersion running{.major = selector & 3u, .minor = 4, .patch = 2,
                                        .pre_release = (selector & 4) != 0 ? "rc.1" : "", .build = ""};
  if (auto offered = config::read_update_manifest(text, running)) {
    if (*offered && config::compare_versions((*offered)->parsed, running) <= 0) std::abort();  // only newer ones
  }
  const config::UpdateKey key{.key_id = "\x01\x02\x03\x04\x05\x06\x07\x08", .public_key = std::string(32, '\x2a')};
  if (auto signature = config::parse_package_signature(text)) {
    (void)config::trusted_comment_names_version(signature->trusted_comment, "0.4.3");
  }
  (void)config::verify_package(text.substr(0, text.size() / 2), text, key);
  (void)config::parse_update_key(text);
  (void)config::parse_semantic_version(text);
  return 0;
}
