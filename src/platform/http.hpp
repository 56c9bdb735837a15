// One HTTP GET, bounded in time and size: how the registry is asked without
// starting a program. Everything that differs by OS lives behind this header
// (libcurl on POSIX, WinHTTP on Windows).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::platform {

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  // A proxy URL for this request, or none for a direct connection.
  std::optional<std::string> proxy;
  // Hosts reached directly despite the proxy, comma-separated as curl and
  // NO_PROXY write them.
  std::string no_proxy;
  // A PEM file of the certificate authorities to trust instead of the
  // system's; none for the system's.
  std::optional<std::string> ca_file;
  bool verify_tls = true;
  std::chrono::milliseconds limit{20000};  // the whole exchange
  std::size_t max_body = std::size_t{64} << 20;
};

struct HttpResponse {
  enum class Outcome {
    Answered,     // `status` and `body` hold the answer, whatever the status
    Unreachable,  // no connection: name resolution, refused, network down
    TimedOut,     // no whole answer within the limit
    TooLarge,     // the body passed max_body and the transfer was stopped
    Failed,       // anything else (TLS, a malformed answer); `detail` says what
  };
  Outcome outcome = Outcome::Failed;
  long status = 0;
  std::string body;
  std::string detail;  // the library's own words for a failure
};

// Never throws; may be called from several threads at once.
HttpResponse http_get(const HttpRequest& request);

// The requests side by side, each answered as http_get would answer it, in
// their order. They may share what one of them set up: the connections and
// name lookups of a host, its TLS sessions and the loaded CA certificates.
std::vector<HttpResponse> http_get_all(const std::vector<HttpRequest>& requests);

}  // namespace orvanta::platform
