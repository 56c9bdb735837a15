/*
 * Answers requests for the app's scheme from assets looked up by path. register_app_scheme hooks
 * serve into a web context, and from then on WebKit calls it for each request to that scheme;
 * is_app_uri is the matching test for addresses. No state is kept between requests, as each
 * response owns the bytes it streams.
 */
#include "shell/scheme.hpp"

#include <libsoup/soup.h>

#include <cstring>
#include <string>

#include "page/assets.hpp"
#include "shell/gobject_ptr.hpp"

namespace orvanta::shell {
namespace {

using Bytes = Owned<GBytes, g_bytes_unref>;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<page::Asset> asset = page::lookup_asset(path != nullptr ? path : "");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The size is read before the move, which leaves the asset's string unspecified. The GBytes then
  // points into the heap string without copying it, and its free function deletes that string once
  // the last reference is gone.
  const gsize size = asset->bytes.size();
  auto* owned = new std::string(std::move(asset->bytes));
  const Bytes bytes(g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
  // Once headers are set WebKit ignores the separate content-type call, so
  // the type travels in the headers too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", page::kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool starts_with(const char* s, const char* prefix) {
  return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "orvanta", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "orvanta");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvanta");
}

bool is_app_uri(const char* uri) {
  return uri != nullptr && (std::strcmp(uri, kAppOrigin) == 0 || starts_with(uri, kAppUrl));
}

}  // namespace orvanta::shell
