// The page compiled into the executable: a table of Brotli-compressed files
// keyed by path, and the lookup the web view's requests go through.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::shell {

struct EmbeddedFile {
  const char* path;  // without the leading "/", e.g. "assets/icons/opencode.svg"
  const unsigned char* data;
  std::size_t size;
  std::size_t original_size;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

struct Asset {
  std::string path;  // the table entry that answered
  std::string mime;
  std::string bytes;
};

// Removes one trailing "/", percent-decodes, removes the leading "/" (empty
// means index.html), then answers with the first of: the path, the path +
// ".html", the path + "/index.html", index.html. Any unknown path therefore
// gets the document; nullopt only if the table has no index.html.
std::optional<Asset> lookup_asset(std::string_view request_path);

std::string percent_decode(std::string_view text);
std::string mime_type_for(std::string_view path);

}  // namespace orvanta::shell
