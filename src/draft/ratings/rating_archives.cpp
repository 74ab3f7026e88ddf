#include "draft/ratings/rating_archives.h"

#include <array>

#include "draft/ratings/rating_name_keys.h"
#include "draft/ratings/rating_reader.h"
#include "embedded/rating_archive_blb_json.h"
#include "embedded/rating_archive_dsk_json.h"
#include "embedded/rating_archive_eoe_json.h"
#include "embedded/rating_archive_fdn_json.h"
#include "embedded/rating_archive_fin_json.h"
#include "embedded/rating_archive_hob_json.h"
#include "embedded/rating_archive_lci_json.h"
#include "embedded/rating_archive_mkm_json.h"
#include "embedded/rating_archive_msh_json.h"
#include "embedded/rating_archive_otj_json.h"
#include "embedded/rating_archive_sos_json.h"
#include "embedded/rating_archive_tdm_json.h"
#include "embedded/rating_archive_tla_json.h"
#include "embedded/rating_archive_tmt_json.h"

namespace quor::draft::ratings {
namespace {

// Sets without real Arena-id keyed statistics keep their row with no records: an
// empty archive matches no card, and inventing ids would put numbers on other cards.
// DFT, LTR and WOE data exist only by card name; ECL data do not exist at all.
constexpr std::string_view kNoArchive = "[]";

const std::array<RatingArchiveText, 18>& table() {
  static const std::array<RatingArchiveText, 18> entries = {{
      {"BLB", embedded::rating_archive_blb_json()},
      {"DFT", kNoArchive},
      {"DSK", embedded::rating_archive_dsk_json()},
      {"ECL", kNoArchive},
      {"EOE", embedded::rating_archive_eoe_json()},
      {"FDN", embedded::rating_archive_fdn_json()},
      {"FIN", embedded::rating_archive_fin_json()},
      {"HOB", embedded::rating_archive_hob_json()},
      {"LCI", embedded::rating_archive_lci_json()},
      {"LTR", kNoArchive},
      {"MKM", embedded::rating_archive_mkm_json()},
      {"MSH", embedded::rating_archive_msh_json()},
      {"OTJ", embedded::rating_archive_otj_json()},
      {"SOS", embedded::rating_archive_sos_json()},
      {"TDM", embedded::rating_archive_tdm_json()},
      {"TLA", embedded::rating_archive_tla_json()},
      {"TMT", embedded::rating_archive_tmt_json()},
      {"WOE", kNoArchive},
  }};
  return entries;
}

}  // namespace

std::span<const RatingArchiveText> rating_archive_table() { return table(); }

std::string_view builtin_lci_archive_text() { return embedded::rating_archive_lci_json(); }

std::optional<RatingArchive> parse_builtin_archive(const RatingArchiveText& entry) {
  Result<std::vector<Rating>> list = parse_rating_list(entry.text);
  if (!list) return std::nullopt;
  RatingArchive archive{std::string(entry.set_code), "PremierDraft", map_ratings_by_card_id(std::move(*list)), {}};
  archive.best_by_name_key = index_ratings_by_name_key(archive.ratings);
  return archive;
}

const std::vector<RatingArchive>& builtin_rating_archives() {
  // A function-local static is initialised once; concurrent first callers wait for it.
  static const std::vector<RatingArchive> archives = [] {
    std::vector<RatingArchive> parsed;
    for (const RatingArchiveText& entry : rating_archive_table()) {
      if (std::optional<RatingArchive> archive = parse_builtin_archive(entry)) parsed.push_back(std::move(*archive));
    }
    return parsed;
  }();
  return archives;
}

}  // namespace quor::draft::ratings
