/*
 * Turns a folder of JSON files into one map of ratings by card-name key, plus messages for what
 * was refused. The two outer loaders lead to load_supplemental_packs, which takes the files one at
 * a time: read, check UTF-8, parse, pass through admit_file, then read the same text again with
 * collect_supplemental_entries and merge the result. A file that fails a step adds one message and
 * the loop goes on, while a file for another set or format is passed over silently. Nothing is
 * kept between calls; the SupplementalLoad being filled is the only thing the files share.
 */
#include "draft/ratings/supplemental_loading.h"

#include <algorithm>
#include <system_error>

#include "draft/ratings/grade_scales.h"
#include "draft/ratings/provider_parsers.h"
#include "draft/ratings/rating_name_keys.h"
#include "draft/ratings/rating_reader.h"
#include "util/ascii_text.h"
#include "util/file_read.h"
#include "util/json_document.h"
#include "util/unicode.h"

namespace quor::draft::ratings {
namespace {

namespace fs = std::filesystem;

// Stands in for a pack's missing format both in the comparison with the requested format and in
// the binding put to the policy, so the two cannot differ.
constexpr std::string_view kDefaultFormat = "PremierDraft";

// A path as text for messages; bytes that are not UTF-8 show as U+FFFD.
std::string path_label(const fs::path& path) { return util::encode_utf8(util::decode_utf8(path.native())); }

// The `.json` files of the folder in path order; an error text when it cannot be listed.
Result<std::vector<fs::path>> list_json_files(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    // A folder that does not exist means no supplemental files, so it gives an empty list and no
    // message.
    if (error == std::errc::no_such_file_or_directory) return paths;
    return fail(error.message());
  }
  // Incremented with an error code, so an entry that cannot be read ends the listing
  // instead of throwing.
  while (entries != fs::directory_iterator()) {
    paths.push_back(entries->path());
    if (entries.increment(error); error) break;
  }
  // Directory order is unspecified; sorting fixes the order in which files are merged and messages
  // appear.
  std::sort(paths.begin(), paths.end());
  // The match is exact, so "a.JSON" is left out.
  std::erase_if(paths, [](const fs::path& path) { return path.extension() != ".json"; });
  return paths;
}

// What an admitted file may additionally do. Without quote_notes the file still counts, but
// append_entries strips its notes.
struct Admission {
  bool quote_notes = false;
};

// Steps that decide whether one file is admitted. None with no message: the file is
// for another set or format. An error: the refusal message without the label.
Result<std::optional<Admission>> admit_file(const util::json::Value& root, std::string_view set,
                                            std::string_view format, const std::string& evaluation_date,
                                            const SourcePolicy& policy) {
  // Looks at the raw value before the pack is read, so an object for another set is skipped
  // silently even if the rest of it is malformed. A set that is not a string is left to the pack
  // reader.
  if (const util::json::Value* pack_set = root.find("set");
      root.is_object() && pack_set != nullptr && pack_set->is_string() &&
      !util::equals_ignoring_ascii_case(pack_set->as_string(), set)) {
    return std::optional<Admission>();
  }
  Result<SupplementalRatingPack> pack = read_supplemental_pack(root);
  if (!pack) return fail("malformed pack: " + pack.error());
  // The file's own digest is only required to be present. The payload is later compared with the
  // digest from the policy, so a file cannot vouch for itself.
  if (!pack->snapshot || !pack->content_sha256) {
    return fail("supplemental source '" + pack->source + "' denied: immutable snapshot metadata required");
  }
  const std::string pack_format = pack->format.value_or(std::string(kDefaultFormat));
  if (!util::equals_ignoring_ascii_case(pack_format, format)) return std::optional<Admission>();

  // Without a source_id the label serves as the id. That works for "draftsim", where both are the
  // same, but a pack labelled "Limited Level-Ups" needs its id, since dispatch expects
  // "limited-level-ups".
  const std::string source_id = pack->source_id.value_or(pack->source);
  const SourceBinding binding{source_id, *pack->snapshot, pack->set, pack_format};
  // The caller's date decides; the pack's own evaluation_date is not consulted here.
  const std::optional<std::string> date = evaluation_date;
  // Both ingest and derive_score must be granted. Ingest is asked first, so its refusal is the one
  // reported when both would fail.
  if (auto ingest = validate_policy_binding(policy, binding, SourceCapability::ingest, date); !ingest) {
    return fail(source_policy_error_text(ingest.error()));
  }
  auto expected_digest = validate_policy_binding(policy, binding, SourceCapability::derive_score, date);
  if (!expected_digest) return fail(source_policy_error_text(expected_digest.error()));
  if (!pack->provider_payload) return fail("verified provider payload required");
  // The digest is checked before dispatch, so a provider parser only sees a payload that the
  // policy lists.
  if (auto verified = verify_payload_sha256(*expected_digest, *pack->provider_payload); !verified) {
    return fail(source_policy_error_text(verified.error()));
  }
  Result<std::vector<SupplementalRating>> derived =
      dispatch_supplemental_provider(source_id, pack->source, *pack->provider_payload);
  if (!derived) return fail("source metadata does not match canonical source id");
  if (!same_supplemental_ratings(*derived, pack->ratings)) {
    return fail("derived ratings do not match verified provider payload");
  }
  // A refusal here is not an error: it only turns the notes off.
  const bool quote_notes = validate_policy_binding(policy, binding, SourceCapability::quote_notes, date).has_value();
  return std::optional<Admission>(Admission{quote_notes});
}

// Adds to whatever earlier files left under a key, so a card rated in two files keeps both
// entries, the earlier file's first.
void append_entries(SupplementalRatings& into, SupplementalRatings&& from, bool keep_notes) {
  for (auto& [key, entries] : from) {
    std::vector<SupplementalRatingEntry>& list = into[key];
    for (SupplementalRatingEntry& entry : entries) {
      if (!keep_notes) entry.note.reset();
      list.push_back(std::move(entry));
    }
  }
}

// Two absent scores are equal, and an absent one differs from any number, 0 included. There is no
// tolerance: 3.5 and 3.51 differ.
bool same_score(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;  // NaN equals nothing
}

}  // namespace

SupplementalRatings load_supplemental_ratings(std::string_view set, std::string_view format,
                                              const std::string& evaluation_date, const fs::path& library_folder) {
  return load_supplemental_from_data_dir(set, format, evaluation_date, library_folder).ratings;
}

SupplementalLoad load_supplemental_from_data_dir(std::string_view set, std::string_view format,
                                                 const std::string& evaluation_date, const fs::path& library_folder) {
  PolicyResult<SourcePolicy> policy = parse_source_policy(builtin_source_policy_text());
  if (!policy) return SupplementalLoad{{}, {source_policy_error_text(policy.error())}};
  return load_supplemental_packs(set, format, evaluation_date, library_folder / kSupplementalFolderName, *policy);
}

SupplementalLoad load_supplemental_packs(std::string_view set, std::string_view format,
                                         const std::string& evaluation_date, const fs::path& folder,
                                         const SourcePolicy& policy) {
  SupplementalLoad load;
  Result<std::vector<fs::path>> files = list_json_files(folder);
  if (!files) {
    load.messages.push_back("cannot read supplemental directory: " + files.error());
    return load;
  }
  for (const fs::path& path : *files) {
    const std::string label = path_label(path);
    Result<std::string> text = util::read_regular_file(path, kMaxRatingFileBytes);
    // Invalid UTF-8 is turned into a read failure, so both cases share the "unreadable" message
    // below.
    if (text && !util::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
    if (!text) {
      load.messages.push_back(label + ": unreadable: " + text.error());
      continue;
    }
    Result<util::json::Document> document = util::json::parse(*text);
    if (!document) {
      load.messages.push_back(label + ": malformed JSON: " + document.error());
      continue;
    }
    Result<std::optional<Admission>> admission = admit_file(document->root(), set, format, evaluation_date, policy);
    if (!admission) {
      load.messages.push_back(label + ": " + admission.error());
      continue;
    }
    if (!admission->has_value()) continue;
    // Uses the text already in memory, so the ratings come from the same bytes that were admitted.
    // This reader is stricter than the one in admit_file: a declared key given twice is an error
    // here, so an admitted file can still be refused.
    Result<SupplementalRatings> entries = collect_supplemental_entries(*text);
    if (!entries) {
      load.messages.push_back(label + ": malformed ratings: " + entries.error());
      continue;
    }
    // Merging comes last, so a refused file leaves no partial ratings behind.
    append_entries(load.ratings, std::move(*entries), (*admission)->quote_notes);
  }
  return load;
}

// Both arguments are lowered before comparing, so the literals below must be lower case to match
// at all.
Result<std::vector<SupplementalRating>> dispatch_supplemental_provider(std::string_view source_id,
                                                                       std::string_view source_label,
                                                                       std::string_view payload) {
  const std::string id = util::to_lower_ascii(source_id);
  const std::string label = util::to_lower_ascii(source_label);
  if (id == "draftsim" && label == "draftsim") return parse_draftsim_payload(payload);
  // One payload of this source holds two rating lists, and the label picks which of them is
  // returned.
  if (id == "aetherhub" && label == "aetherhub ai (mtga assistant)") return parse_aetherhub_payload(payload).ai;
  if (id == "aetherhub" && label == "aetherhub pro (mossvane)") return parse_aetherhub_payload(payload).pro;
  if (id == "card-game-base" && label == "card game base") return parse_card_game_base_payload(payload);
  if (id == "community-sheet" && label == "community-sheet") return parse_community_sheet_payload(payload);
  if (id == "limited-level-ups" && label == "limited level-ups") return parse_limited_level_ups_payload(payload);
  return fail("no provider parser for source " + std::string(source_id) + " (" + std::string(source_label) + ")");
}

bool same_supplemental_ratings(const std::vector<SupplementalRating>& a, const std::vector<SupplementalRating>& b) {
  // Equal lengths also keep b[i] in range in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || !same_score(a[i].score, b[i].score) || a[i].grade != b[i].grade ||
        a[i].note != b[i].note) {
      return false;
    }
  }
  return true;
}

Result<SupplementalRatings> collect_supplemental_entries(std::string_view text) {
  Result<SupplementalInput> input = parse_supplemental_input(text);
  if (!input) return fail(std::move(input.error()));
  std::vector<SupplementalRatingPack> packs;
  // A single pack becomes a list of one, so the loop below handles both forms.
  if (auto* single = std::get_if<SupplementalRatingPack>(&*input)) {
    packs.push_back(std::move(*single));
  } else {
    packs = std::move(std::get<std::vector<SupplementalRatingPack>>(*input));
  }

  SupplementalRatings entries;
  for (SupplementalRatingPack& pack : packs) {
    // A pack with a blank source or set is dropped without an error; the other packs still count.
    if (util::trim_white_space(pack.source).empty() || util::trim_white_space(pack.set).empty()) continue;
    for (SupplementalRating& rating : pack.ratings) {
      if (!supplemental_rating_points(rating)) continue;
      // The key must be made before the next statement moves the name away. The pack's source is
      // copied there, because its later ratings need it too.
      std::string key = name_key(rating.name);
      entries[std::move(key)].push_back(SupplementalRatingEntry{
          pack.source, rating.score, std::move(rating.name), std::move(rating.grade), std::move(rating.note)});
    }
  }
  return entries;
}

}  // namespace quor::draft::ratings
