#include "util/launcher_configs.h"

#include <nlohmann/json.hpp>

#include <string>

#include "util/vdf_reader.h"

namespace quor::util {
namespace {

namespace fs = std::filesystem;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_number(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

void add_absolute(std::vector<fs::path>& out, std::string_view text) {
  if (!text.empty() && text.front() == '/' && text.find('\0') == std::string_view::npos) out.emplace_back(text);
}

std::optional<fs::path> absolute_path(std::string_view text) {
  std::vector<fs::path> one;
  add_absolute(one, text);
  if (one.empty()) return std::nullopt;
  return one.front();
}

// A YAML scalar as Lutris writes it: plain, or in single or double quotes.
std::string yaml_scalar(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.remove_suffix(1);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    std::string out;
    value = value.substr(1, value.size() - 2);
    for (size_t i = 0; i < value.size(); ++i) {
      out.push_back(value[i]);
      if (value[i] == '\'' && i + 1 < value.size() && value[i + 1] == '\'') ++i;  // '' is one quote
    }
    return out;
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string out;
    value = value.substr(1, value.size() - 2);
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;  // \\ and \" stand for the character
      out.push_back(value[i]);
    }
    return out;
  }
  return std::string(value);
}

// Calls `each` with every object value of a JSON object text; nothing for other texts.
template <class Each>
void for_each_object_member(std::string_view json_text, Each each) {
  const nlohmann::json document = nlohmann::json::parse(json_text, nullptr, false);
  if (!document.is_object()) return;
  for (const auto& [id, game] : document.items()) {
    if (game.is_object()) each(game);
  }
}

void add_string_field(std::vector<fs::path>& out, const nlohmann::json& object, const char* field) {
  auto it = object.find(field);
  if (it != object.end() && it->is_string()) add_absolute(out, it->get_ref<const std::string&>());
}

}  // namespace

std::vector<fs::path> steam_library_folders(std::string_view vdf_text) {
  std::vector<fs::path> folders;
  auto entries = read_vdf(vdf_text);
  if (!entries) return folders;
  for (const VdfEntry& top : *entries) {
    if (!top.is_block || !equals_ignoring_case(top.key, "libraryfolders")) continue;
    for (const VdfEntry& library : top.children) {
      if (!library.is_block) {
        if (is_number(library.key)) add_absolute(folders, library.value);
        continue;
      }
      for (const VdfEntry& field : library.children) {
        if (!field.is_block && field.key == "path") add_absolute(folders, field.value);
      }
    }
  }
  return folders;
}

LutrisGamePaths lutris_game_paths(std::string_view yml_text) {
  LutrisGamePaths paths;
  std::optional<fs::path> exe;
  bool in_game = false;
  size_t field_indent = std::string_view::npos;  // the indentation of the game section's keys
  while (!yml_text.empty()) {
    const size_t end = yml_text.find('\n');
    std::string_view line = yml_text.substr(0, end);
    yml_text.remove_prefix(end == std::string_view::npos ? yml_text.size() : end + 1);
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos || line[indent] == '#') continue;
    if (indent == 0) {
      in_game = line.starts_with("game:");
      field_indent = std::string_view::npos;
      continue;
    }
    if (!in_game) continue;
    if (field_indent == std::string_view::npos) field_indent = indent;
    if (indent != field_indent) continue;  // a value nested deeper
    line.remove_prefix(indent);
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string value = yaml_scalar(line.substr(colon + 2));
    if (key == "prefix") paths.prefix = absolute_path(value);
    else if (key == "working_dir") paths.install = absolute_path(value);
    else if (key == "exe") exe = absolute_path(value);
  }
  if (!paths.install && exe && exe->has_parent_path()) paths.install = exe->parent_path();
  return paths;
}

std::vector<fs::path> heroic_wine_prefixes(std::string_view json_text) {
  std::vector<fs::path> prefixes;
  for_each_object_member(json_text, [&](const nlohmann::json& game) { add_string_field(prefixes, game, "winePrefix"); });
  return prefixes;
}

std::vector<fs::path> epic_install_folders(std::string_view json_text) {
  std::vector<fs::path> folders;
  for_each_object_member(json_text, [&](const nlohmann::json& game) { add_string_field(folders, game, "install_path"); });
  return folders;
}

}  // namespace quor::util
