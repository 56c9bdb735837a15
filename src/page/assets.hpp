// The page compiled into the executable: a table of files keyed by path
// (Brotli-compressed, or stored as they are where the build has no Brotli),
// and the lookup that the window's requests and the served page's go through.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::page {

struct EmbeddedFile {
  const char* path;  // without the leading "/", e.g. "assets/icons/opencode.svg"
  const unsigned char* data;
  std::size_t size;
  std::size_t original_size;  // equal to `size` for a file stored as it is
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

// What holds the page to its own origin wherever it is shown: nothing from
// elsewhere, no plug-ins, no <base>, and no framing by another page.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

std::string percent_decode(std::string_view text);
std::string mime_type_for(std::string_view path);

}  // namespace orvanta::page
