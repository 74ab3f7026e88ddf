#include "draft/ratings/provider_parsers.h"

#include <charconv>
#include <system_error>

#include "draft/ratings/grade_scales.h"
#include "util/ascii_text.h"
#include "util/json_document.h"
#include "util/unicode.h"

namespace quor::draft::ratings {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// A whole text as a decimal number (optional sign, fraction, exponent); none when any
// character is left over, so surrounding blanks make it fail.
std::optional<double> parse_whole_double(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool usable_score(double score) { return score >= 0.0 && score <= 5.0; }

// The cell trimmed of Unicode white space, compared without regard to ASCII case.
bool header_cell_is(std::string_view cell, std::string_view name) {
  return util::equals_ignoring_ascii_case(util::trim_white_space(cell), name);
}

std::optional<std::size_t> first_column(const std::vector<std::string>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header_cell_is(header[i], name)) return i;
  }
  return std::nullopt;
}

// The trimmed cell at `column`, or none when the column or the cell does not exist.
std::optional<std::string_view> cell_at(const std::vector<std::string>& record, std::optional<std::size_t> column) {
  if (!column || *column >= record.size()) return std::nullopt;
  return util::trim_white_space(record[*column]);
}

std::optional<std::string> trimmed_string_member(const util::json::Value& object, std::string_view key) {
  const util::json::Value* member = object.find(key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return std::string(util::trim_white_space(member->as_string()));
}

bool flag_is_true(const util::json::Value& element, std::string_view flag) {
  const util::json::Value* flags = element.find("flags");
  if (flags == nullptr) return false;
  const util::json::Value* value = flags->find(flag);
  return value != nullptr && value->is_bool() && value->as_bool();
}

std::optional<SupplementalRating> limited_level_ups_rating(const util::json::Value& element) {
  if (const util::json::Value* inclusion = element.find("inclusion_type");
      inclusion != nullptr && inclusion->is_string() && inclusion->as_string() != "Main Set") {
    return std::nullopt;
  }
  std::optional<std::string> name = trimmed_string_member(element, "name");
  if (!name || name->empty()) return std::nullopt;
  std::optional<std::string> grade = trimmed_string_member(element, "tier");
  if (!grade || !letter_grade_points(*grade)) return std::nullopt;

  std::vector<std::string> parts;
  if (std::optional<std::string> comment = trimmed_string_member(element, "comment"); comment && !comment->empty()) {
    parts.push_back(std::move(*comment));
  }
  const util::json::Value* trend = element.find("trend");
  std::optional<std::string> trend_from = trimmed_string_member(element, "trend_from");
  if (trend != nullptr && trend->is_number() && trend->number_kind() != util::json::NumberKind::fractional &&
      trend->to_i64() && trend_from && !trend_from->empty()) {
    const std::int64_t direction = *trend->to_i64();
    const char* word = direction > 0 ? "up" : direction < 0 ? "down" : "unchanged";
    parts.push_back(std::string(word) + " from " + *trend_from);
  }
  if (flag_is_true(element, "buildaround")) parts.emplace_back("build-around");
  if (flag_is_true(element, "synergy")) parts.emplace_back("synergy");
  return SupplementalRating{std::move(*name), std::nullopt, std::move(*grade), join_rating_note(parts)};
}

}  // namespace

std::string decode_html_entities(std::string_view html) {
  std::string text;
  text.reserve(html.size());
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const std::size_t close = html.find('>', i + 1);
      if (close == npos) break;
      i = close;
    } else if (html[i] != '>') {
      text += html[i];
    }
  }

  constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&#039;", "'"}, {"&#8217;", "'"}, {"&apos;", "'"}, {"&quot;", "\""},
  };
  for (const auto& [entity, replacement] : kEntities) {
    std::string replaced;
    replaced.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(entity); at != npos; at = text.find(entity, from)) {
      replaced.append(text, from, at - from);
      replaced += replacement;
      from = at + entity.size();
    }
    replaced.append(text, from);
    text = std::move(replaced);
  }

  std::string collapsed;
  collapsed.reserve(text.size());
  bool pending_blank = false;
  for (char32_t c : util::decode_utf8(text)) {
    if (util::is_white_space(c)) {
      pending_blank = !collapsed.empty();
      continue;
    }
    if (pending_blank) collapsed += ' ';
    pending_blank = false;
    util::append_utf8(collapsed, c);
  }
  return collapsed;
}

std::optional<double> labelled_score(std::string_view text, std::string_view label) {
  const std::size_t at = text.find(label);
  if (at == npos) return std::nullopt;
  // Skip the white space after the label (trim_white_space returns a view into `after`).
  const std::string_view after = text.substr(at + label.size());
  const std::string_view trimmed = util::trim_white_space(after);
  const std::string_view rest =
      trimmed.empty() ? std::string_view{} : after.substr(static_cast<std::size_t>(trimmed.data() - after.data()));
  std::size_t length = 0;
  while (length < rest.size() &&
         ((rest[length] >= '0' && rest[length] <= '9') || rest[length] == '-' || rest[length] == '.')) {
    ++length;
  }
  std::optional<double> score = parse_whole_double(rest.substr(0, length));
  if (!score || !usable_score(*score)) return std::nullopt;
  return score;
}

std::optional<SupplementalRating> draftsim_rating(std::string_view name, std::string_view rating_text) {
  std::string card_name(name);
  for (char& c : card_name) {
    if (c == '_') c = ' ';
  }
  std::optional<double> score = parse_whole_double(rating_text);
  if (!score || card_name.empty() || !usable_score(*score)) return std::nullopt;
  return SupplementalRating{std::move(card_name), score, std::nullopt, std::nullopt};
}

std::vector<SupplementalRating> parse_draftsim_payload(std::string_view payload) {
  constexpr std::string_view kNameMarker = "{name:\"";
  constexpr std::string_view kRatingMarker = "myrating:\"";
  std::vector<SupplementalRating> ratings;
  std::size_t position = 0;
  for (;;) {
    const std::size_t name_marker = payload.find(kNameMarker, position);
    if (name_marker == npos) break;
    const std::size_t name_start = name_marker + kNameMarker.size();
    const std::size_t name_end = payload.find('"', name_start);
    if (name_end == npos) break;
    const std::size_t rating_marker = payload.find(kRatingMarker, name_end + 1);
    if (rating_marker == npos) {
      position = name_end + 1;
      continue;
    }
    const std::size_t rating_start = rating_marker + kRatingMarker.size();
    const std::size_t rating_end = payload.find('"', rating_start);
    if (rating_end == npos) break;
    if (auto rating = draftsim_rating(payload.substr(name_start, name_end - name_start),
                                      payload.substr(rating_start, rating_end - rating_start))) {
      ratings.push_back(std::move(*rating));
    }
    position = rating_end + 1;
  }
  return ratings;
}

AetherhubRatings parse_aetherhub_payload(std::string_view payload) {
  constexpr std::string_view kHeadingOpen = "<h3";
  constexpr std::string_view kHeadingClose = "</h3>";
  AetherhubRatings result;
  std::size_t position = 0;
  for (;;) {
    const std::size_t heading = payload.find(kHeadingOpen, position);
    if (heading == npos) break;
    const std::size_t tag_end = payload.find('>', heading + kHeadingOpen.size());
    if (tag_end == npos) break;
    const std::size_t heading_end = payload.find(kHeadingClose, tag_end + 1);
    if (heading_end == npos) break;

    std::string name = decode_html_entities(payload.substr(tag_end + 1, heading_end - tag_end - 1));
    const std::size_t block_start = heading_end + kHeadingClose.size();
    const std::size_t next_heading = payload.find(kHeadingOpen, block_start);
    const std::string_view block =
        payload.substr(block_start, next_heading == npos ? npos : next_heading - block_start);
    const std::optional<double> ai = labelled_score(block, "AI Rating:");
    const std::optional<double> pro = labelled_score(block, "Pro Rating:");

    if (!name.empty()) {
      if (ai) result.ai.push_back({name, ai, std::nullopt, std::nullopt});
      if (pro) {
        std::optional<std::string> note;
        const std::size_t paragraph = block.find("<p");
        const std::size_t paragraph_tag_end = paragraph == npos ? npos : block.find('>', paragraph + 2);
        const std::size_t paragraph_end = paragraph_tag_end == npos ? npos : block.find("</p>", paragraph_tag_end + 1);
        if (paragraph_end != npos) {
          std::string text = decode_html_entities(block.substr(paragraph_tag_end + 1, paragraph_end - paragraph_tag_end - 1));
          if (!text.empty()) note = std::move(text);
        }
        result.pro.push_back({name, pro, std::nullopt, std::move(note)});
      }
    }
    position = block_start;
  }
  return result;
}

std::vector<SupplementalRating> parse_card_game_base_payload(std::string_view payload) {
  std::vector<SupplementalRating> ratings;
  std::size_t position = 0;
  for (;;) {
    const std::size_t table_start = payload.find("<table", position);
    if (table_start == npos) break;
    const std::size_t table_end = payload.find("</table>", table_start);
    if (table_end == npos) break;
    const std::string_view table = payload.substr(table_start, table_end - table_start);
    position = table_end + std::string_view("</table>").size();
    if (table.find("tierlist") == npos) continue;

    std::size_t row_position = 0;
    for (;;) {
      const std::size_t row_start = table.find("<tr", row_position);
      if (row_start == npos) break;
      const std::size_t row_end = table.find("</tr>", row_start + 3);
      if (row_end == npos) break;
      const std::string_view row = table.substr(row_start, row_end - row_start);
      row_position = row_end + 5;

      std::vector<std::string> cells;
      std::size_t cell_position = 0;
      for (;;) {
        const std::size_t cell_start = row.find("<td", cell_position);
        if (cell_start == npos) break;
        const std::size_t tag_end = row.find('>', cell_start + 3);
        if (tag_end == npos) break;
        const std::size_t cell_end = row.find("</td>", tag_end + 1);
        if (cell_end == npos) break;
        cells.push_back(decode_html_entities(row.substr(tag_end + 1, cell_end - tag_end - 1)));
        cell_position = cell_end + 5;
      }
      if (cells.size() >= 2 && !cells[0].empty() && letter_grade_points(cells[1])) {
        ratings.push_back({std::move(cells[0]), std::nullopt, std::move(cells[1]), std::nullopt});
      }
    }
  }
  return ratings;
}

std::vector<std::vector<std::string>> read_csv_records(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        quoted = true;
        break;
      case ',':
        record.push_back(std::move(cell));
        cell.clear();
        break;
      case '\n':
        record.push_back(std::move(cell));
        cell.clear();
        records.push_back(std::move(record));
        record.clear();
        break;
      case '\r':
        break;
      default:
        cell += c;
    }
  }
  if (!cell.empty() || !record.empty()) {
    record.push_back(std::move(cell));
    records.push_back(std::move(record));
  }
  return records;
}

std::optional<SupplementalRating> community_sheet_row_rating(const std::vector<std::string>& record,
                                                             const CommunitySheetColumns& columns) {
  const std::optional<std::string_view> name = cell_at(record, columns.name);
  const std::optional<std::string_view> grade = cell_at(record, columns.cs);
  if (!name || !grade || name->empty() || !letter_grade_points(*grade)) return std::nullopt;

  std::vector<std::string> parts;
  const std::pair<std::optional<std::size_t>, std::string_view> kLanes[] = {
      {columns.best_in, "best in "}, {columns.good_in, "good in "}, {columns.poor_in, "poor in "}};
  for (const auto& [column, prefix] : kLanes) {
    if (auto cell = cell_at(record, column); cell && !cell->empty()) parts.push_back(std::string(prefix) + std::string(*cell));
  }
  if (auto cell = cell_at(record, columns.trick_removal); cell && util::equals_ignoring_ascii_case(*cell, "y")) {
    parts.emplace_back("trick/removal");
  }
  if (auto cell = cell_at(record, columns.build_around); cell && util::equals_ignoring_ascii_case(*cell, "y")) {
    parts.emplace_back("build-around");
  }
  return SupplementalRating{std::string(*name), std::nullopt, std::string(*grade), join_rating_note(parts)};
}

std::vector<SupplementalRating> parse_community_sheet_payload(std::string_view payload) {
  const std::vector<std::vector<std::string>> records = read_csv_records(payload);
  std::size_t header = 0;
  CommunitySheetColumns columns;
  for (; header < records.size(); ++header) {
    const auto name = first_column(records[header], "name");
    const auto cs = first_column(records[header], "cs");
    if (name && cs) {
      columns.name = *name;
      columns.cs = *cs;
      break;
    }
  }
  if (header == records.size()) return {};
  columns.best_in = first_column(records[header], "best in");
  columns.good_in = first_column(records[header], "good in");
  columns.poor_in = first_column(records[header], "poor in");
  columns.trick_removal = first_column(records[header], "trick/removal");
  columns.build_around = first_column(records[header], "build around");

  std::vector<SupplementalRating> ratings;
  for (std::size_t i = header + 1; i < records.size(); ++i) {
    if (auto rating = community_sheet_row_rating(records[i], columns)) ratings.push_back(std::move(*rating));
  }
  return ratings;
}

std::vector<SupplementalRating> parse_limited_level_ups_payload(std::string_view payload) {
  Result<util::json::Document> document = util::json::parse(payload);
  if (!document) return {};
  const util::json::Value* list = document->root().find("ratings");
  if (list == nullptr || !list->is_array()) return {};
  std::vector<SupplementalRating> ratings;
  for (const util::json::Value& element : list->elements()) {
    if (auto rating = limited_level_ups_rating(element)) ratings.push_back(std::move(*rating));
  }
  return ratings;
}

}  // namespace quor::draft::ratings
