#include "pages/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace quor::pages {

AssetTable::AssetTable() : entries_(compressed_assets()) {}

AssetTable::AssetTable(std::span<const CompressedAsset> entries) : entries_(entries) {}

Result<std::string> AssetTable::lookup(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.key != key) continue;
    auto decoded = brotli_decode(entry.bytes);
    if (!decoded) return fail("asset " + std::string(key) + " cannot be decoded: " + decoded.error());
    return decoded;
  }
  return fail("no asset " + std::string(key));
}

bool AssetTable::contains(std::string_view key) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const CompressedAsset& e) { return e.key == key; });
}

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> keys;
  for (const auto& entry : entries_) keys.push_back(entry.key);
  return keys;
}

std::string key_for_request_path(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") return "/index.html";
  std::string key(path);
  if (key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

std::string_view content_type_for(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr std::array<Type, 10> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
      {".md", "text/markdown; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".ico", "image/x-icon"},
  }};
  for (const auto& type : kTypes) {
    if (key.ends_with(type.extension)) return type.content_type;
  }
  return "application/octet-stream";
}

Result<std::string> brotli_decode(std::span<const unsigned char> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return fail("out of memory");
  std::string output;
  std::array<uint8_t, 16384> buffer;
  size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  for (;;) {
    size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    output.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return fail("bytes follow the end of the brotli stream");
        return output;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return fail("the brotli stream is truncated");
      default:
        return fail(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

}  // namespace quor::pages
