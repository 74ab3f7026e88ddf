#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quor::pages {

// One page file as the build stores it: its key (the path inside the page folder
// with a leading "/") and its content as one brotli stream.
struct CompressedAsset {
  std::string_view key;
  std::span<const unsigned char> bytes;
};

// The table generated from this folder when the program is built, sorted by key.
std::span<const CompressedAsset> compressed_assets();

// The embedded pages and their assets, decoded on lookup.
class AssetTable {
 public:
  AssetTable();  // the built-in table
  explicit AssetTable(std::span<const CompressedAsset> entries);

  // The decoded bytes of the entry with exactly this key ("/index.html"; case
  // counts, the leading "/" is part of the key). Fails when the key is not in the
  // table or its stream does not decode.
  Result<std::string> lookup(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::vector<std::string_view> keys() const;
  std::span<const CompressedAsset> entries() const { return entries_; }

 private:
  std::span<const CompressedAsset> entries_;
};

// The key that a request path asks for: the query and fragment dropped, "/" and
// the empty path mean "/index.html", a missing leading "/" is added.
std::string key_for_request_path(std::string_view path);

// The content type a served asset carries, from its file extension.
std::string_view content_type_for(std::string_view key);

// Decodes one complete brotli stream; fails on a damaged or truncated stream.
Result<std::string> brotli_decode(std::span<const unsigned char> compressed);

}  // namespace quor::pages
