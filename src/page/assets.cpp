/*
 * Answers a request path with a file from the table built into the executable. lookup_asset
 * normalises the path, tries a few table keys in turn, takes the MIME type from the entry that
 * matched, and returns an owned copy of the bytes, decompressed unless the build stores them
 * plain.
 */
#include "page/assets.hpp"

#include <cstdint>

#ifndef ORVANTA_PAGE_STORED
#include <brotli/decode.h>
#endif

namespace orvanta::page {
namespace {

const EmbeddedFile* find(std::string_view path) {
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    if (path == kEmbeddedFiles[i].path) return &kEmbeddedFiles[i];
  }
  return nullptr;
}

// Returns -1 for a non-hex character, because 0 is a valid digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or malformed escape such as "%4" or "%zz" stays as written. Decoding is a
    // single pass, so "%2541" becomes "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string mime_type_for(std::string_view path) {
  if (ends_with(path, ".html")) return "text/html; charset=utf-8";
  if (ends_with(path, ".js")) return "text/javascript; charset=utf-8";
  if (ends_with(path, ".css")) return "text/css; charset=utf-8";
  if (ends_with(path, ".svg")) return "image/svg+xml";
  if (ends_with(path, ".png")) return "image/png";
  return "application/octet-stream";
}

std::optional<Asset> lookup_asset(std::string_view request_path) {
  // This comes before decoding, so only a literal slash is dropped here; a final "%2F" stays part
  // of the name.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const EmbeddedFile* file = nullptr;
  for (const std::string& candidate :
       {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    // The first match wins, so "/docs/" tries "docs", "docs.html", "docs/index.html", then
    // "index.html".
    if ((file = find(candidate)) != nullptr) break;
  }
  if (file == nullptr) return std::nullopt;

#ifdef ORVANTA_PAGE_STORED
  return Asset{file->path, mime_type_for(file->path),
               std::string(reinterpret_cast<const char*>(file->data), file->size)};
#else
  Asset asset{file->path, mime_type_for(file->path), std::string(file->original_size, '\0')};
  std::size_t decoded = asset.bytes.size();
  // `decoded` goes in as the room available and comes out as the bytes written. A size other than
  // the recorded one counts as failure, so no partly filled buffer is returned.
  if (BrotliDecoderDecompress(file->size, file->data, &decoded,
                              reinterpret_cast<std::uint8_t*>(asset.bytes.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != file->original_size) {
    return std::nullopt;
  }
  return asset;
#endif
}

}  // namespace orvanta::page
