/*
 * Checks the embedded page assets against the page folder of the source tree, read at run time
 * under QUOR_SOURCE_DIR. One test compares folder and table in both directions; the others cover
 * exact key lookup, damaged streams, and the mappings from request path to key and from key to
 * content type.
 */
#include "pages/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace quor::pages {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as stored, which the byte-for-byte comparison needs. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, HoldsEveryPageFileDecodingToItsExactBytes) {
  const fs::path folder = fs::path(QUOR_SOURCE_DIR) / "src" / "pages";
  AssetTable table;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    // Build and C++ files share the folder but are not expected in the table. Any other file
    // counts, so a page file added without being embedded fails the lookup below.
    if (name == "CMakeLists.txt" || name.ends_with(".cpp") || name.ends_with(".h")) continue;
    std::string key = "/" + entry.path().lexically_relative(folder).generic_string();
    auto bytes = table.lookup(key);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, read_file(entry.path())) << key;
    ++files;
  }
  // The loop shows that each counted file has an entry; equal counts then rule out extra entries.
  EXPECT_EQ(files, table.keys().size()) << "no entry without a file";
  for (const char* page : {"/index.html", "/dashboard.html", "/card-preview.html", "/badges.html"}) {
    auto bytes = table.lookup(page);
    ASSERT_TRUE(bytes) << page;
    EXPECT_TRUE(bytes->starts_with("<!doctype html>")) << page;
  }
  auto icon = table.lookup("/assets/favicon.png");
  ASSERT_TRUE(icon);
  EXPECT_TRUE(icon->starts_with("\x89PNG\r\n\x1a\n"));
}

TEST(EmbeddedAssets, KeysMatchExactly) {
  AssetTable table;
  EXPECT_TRUE(table.contains("/index.html"));
  for (const char* key : {"index.html", "/INDEX.html", "/index.html/", "/assets/", ""}) {
    EXPECT_FALSE(table.lookup(key)) << key;
  }
  auto keys = table.keys();
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(EmbeddedAssets, ADamagedStreamFailsInsteadOfServingGarbage) {
  AssetTable table;
  const CompressedAsset& page = *std::find_if(table.entries().begin(), table.entries().end(),
                                              [](const CompressedAsset& a) { return a.key == "/index.html"; });
  // Without its last four bytes the stream starts correctly but never ends. The key is still
  // found, so the error must come from decoding.
  std::vector<unsigned char> truncated(page.bytes.begin(), page.bytes.end() - 4);
  const CompressedAsset damaged[] = {{"/index.html", truncated}};
  auto decoded = AssetTable(damaged).lookup("/index.html");
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().find("cannot be decoded"), std::string::npos);

  // Here the stream is complete and one byte follows it: the decoder must refuse leftover input,
  // not return the page it has already decoded.
  std::vector<unsigned char> trailing(page.bytes.begin(), page.bytes.end());
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decode(trailing));
}

TEST(EmbeddedAssets, RequestPathsMapToKeys) {
  struct Case {
    const char* path;
    const char* key;
  };
  // An empty path means the index page, a missing leading slash is added, and the query and
  // fragment are cut off.
  const Case cases[] = {{"/", "/index.html"},
                        {"", "/index.html"},
                        {"/badges.html?v=2#top", "/badges.html"},
                        {"assets/quor-mark.svg", "/assets/quor-mark.svg"},
                        {"/assets/mana/mana.woff2", "/assets/mana/mana.woff2"}};
  for (const auto& c : cases) EXPECT_EQ(key_for_request_path(c.path), c.key) << c.path;
}

TEST(EmbeddedAssets, ContentTypesFitTheFiles) {
  struct Case {
    const char* key;
    const char* type;
  };
  const Case cases[] = {{"/index.html", "text/html; charset=utf-8"},
                        {"/assets/quor-mark.svg", "image/svg+xml"},
                        {"/assets/favicon.png", "image/png"},
                        {"/assets/mana/mana.woff2", "font/woff2"},
                        {"/assets/mana/NOTICE.md", "text/markdown; charset=utf-8"},
                        {"/blob", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

}  // namespace
}  // namespace quor::pages
