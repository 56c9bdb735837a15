// libcurl, one easy handle per request: requests made side by side share
// nothing but the library's global state, set up once.
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/http.hpp"

namespace orvanta::platform {
namespace {

struct Sink {
  std::string* body;
  std::size_t max;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink.body->size() + n > sink.max) {
    sink.too_large = true;
    return 0;  // a short count makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink.body->append(data, n);
  return n;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpResponse http_get(const HttpRequest& request) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpResponse response;
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) {
    response.detail = "libcurl could not start a transfer";
    return response;
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& h : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
    if (grown == nullptr) {
      response.detail = "out of memory";
      return response;
    }
    (void)headers.release();
    headers.reset(grown);
  }
  Sink sink{&response.body, request.max_body};
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Timeouts by signal would reach every thread of the process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limit.count()));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A credential goes to the host it was meant for, never on to a redirect.
  curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // whatever this libcurl decodes
  // The caller decides the proxy; an empty one keeps libcurl from reading
  // the environment's on its own.
  curl_easy_setopt(c, CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : "");
  if (!request.no_proxy.empty()) curl_easy_setopt(c, CURLOPT_NOPROXY, request.no_proxy.c_str());
  if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
  if (!request.verify_tls) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  }

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) {
    response.outcome = HttpResponse::Outcome::Answered;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
  }
  response.body.clear();
  response.detail = error[0] != '\0' ? error : curl_easy_strerror(code);
  switch (code) {
    case CURLE_WRITE_ERROR:
      response.outcome =
          sink.too_large ? HttpResponse::Outcome::TooLarge : HttpResponse::Outcome::Failed;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      response.outcome = HttpResponse::Outcome::TimedOut;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      response.outcome = HttpResponse::Outcome::Unreachable;
      break;
    default:
      response.outcome = HttpResponse::Outcome::Failed;
      break;
  }
  return response;
}

}  // namespace orvanta::platform
