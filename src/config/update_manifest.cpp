#include "config/update_manifest.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "util/local_time.h"

namespace quor::config {
namespace {

using nlohmann::json;

constexpr int kMaxManifestNesting = 32;

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// One dot-separated identifier against another, by Semantic Versioning's rule.
int compare_identifier(std::string_view a, std::string_view b) {
  bool a_number = all_digits(a);
  bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Without leading zeros, a longer number is the larger one.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (a_number != b_number) return a_number ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

int compare_dotted(std::string_view a, std::string_view b) {
  for (;;) {
    size_t a_dot = a.find('.');
    size_t b_dot = b.find('.');
    if (int order = compare_identifier(a.substr(0, a_dot), b.substr(0, b_dot)); order != 0) return order;
    if (a_dot == std::string_view::npos || b_dot == std::string_view::npos) {
      if (a_dot == b_dot) return 0;
      return a_dot == std::string_view::npos ? -1 : 1;  // fewer identifiers rank lower
    }
    a.remove_prefix(a_dot + 1);
    b.remove_prefix(b_dot + 1);
  }
}

int compare_numbers(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

std::optional<std::string> optional_string(const json& object, const char* key, std::string& error) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    error = std::string("the manifest's ") + key + " is not a string";
    return std::nullopt;
  }
  return it->get<std::string>();
}

// A package entry: both `url` and `signature` as strings, else nothing.
std::optional<std::pair<std::string, std::string>> package_of(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto url = entry.find("url");
  auto signature = entry.find("signature");
  if (url == entry.end() || signature == entry.end() || !url->is_string() || !signature->is_string()) {
    return std::nullopt;
  }
  return std::pair{url->get<std::string>(), signature->get<std::string>()};
}

}  // namespace

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (int order = compare_numbers(a.major, b.major); order != 0) return order;
  if (int order = compare_numbers(a.minor, b.minor); order != 0) return order;
  if (int order = compare_numbers(a.patch, b.patch); order != 0) return order;
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  if (!a.pre_release.empty()) {
    if (int order = compare_dotted(a.pre_release, b.pre_release); order != 0) return order;
  }
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  if (!a.build.empty()) return compare_dotted(a.build, b.build);
  return 0;
}

Result<std::optional<OfferedUpdate>> read_update_manifest(std::string_view body, const SemanticVersion& running,
                                                          std::span<const std::string_view> platform_keys) {
  bool too_deep = false;
  json manifest = json::parse(
      body,
      [&too_deep](int depth, json::parse_event_t, json&) {
        if (depth > kMaxManifestNesting) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep) return fail("the manifest is nested too deeply");
  if (manifest.is_discarded()) return fail("the manifest is not JSON");
  if (!manifest.is_object()) return fail("the manifest is not a JSON object");

  auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return fail("the manifest has no version");
  OfferedUpdate offer;
  offer.version = version->get<std::string>();
  std::string_view bare = offer.version;
  while (bare.starts_with('v')) bare.remove_prefix(1);
  auto parsed = parse_semantic_version(bare);
  if (!parsed) return fail("the manifest's version is not a semantic version: " + parsed.error());
  offer.parsed = std::move(*parsed);

  std::string error;
  offer.notes = optional_string(manifest, "notes", error);
  offer.pub_date = optional_string(manifest, "pub_date", error);
  if (!error.empty()) return fail(error);
  if (offer.pub_date && !util::parse_rfc3339(*offer.pub_date)) return fail("the manifest's pub_date is not RFC 3339");

  auto platforms = manifest.find("platforms");
  std::optional<std::pair<std::string, std::string>> top_level = package_of(manifest);
  if (platforms != manifest.end() && !platforms->is_object()) return fail("the manifest's platforms is not an object");
  if (platforms == manifest.end() && !top_level) return fail("the manifest names no package");

  // An equal or older version is no update, whatever packages the manifest names.
  if (compare_versions(offer.parsed, running) <= 0) return std::optional<OfferedUpdate>();

  std::optional<std::pair<std::string, std::string>> package = top_level;
  if (platforms != manifest.end()) {
    package.reset();
    for (std::string_view key : platform_keys) {
      if (auto entry = platforms->find(std::string(key)); entry != platforms->end()) package = package_of(*entry);
      if (package) break;
    }
    if (!package) return fail("the manifest offers no package for this platform");
  }
  std::tie(offer.url, offer.signature) = std::move(*package);
  return std::optional<OfferedUpdate>(std::move(offer));
}

}  // namespace quor::config
