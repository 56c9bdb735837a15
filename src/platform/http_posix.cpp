// libcurl: one easy handle per request. Requests asked one at a time share
// nothing but the library's global state, set up once; requests asked
// together run on one multi handle and share its caches.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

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

// One transfer's easy handle with what it writes into and points at.
struct Transfer {
  std::unique_ptr<CURL, EasyDeleter> curl;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  HttpResponse response;
  Sink sink{&response.body, 0};
  char error[CURL_ERROR_SIZE] = {0};
};

void start_library() {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Sets up `t` for `request`; false, with the response saying why, when it
// cannot be.
bool prepare(Transfer& t, const HttpRequest& request) {
  t.curl.reset(curl_easy_init());
  if (!t.curl) {
    t.response.detail = "libcurl could not start a transfer";
    return false;
  }
  for (const std::string& h : request.headers) {
    curl_slist* grown = curl_slist_append(t.headers.get(), h.c_str());
    if (grown == nullptr) {
      t.response.detail = "out of memory";
      return false;
    }
    (void)t.headers.release();
    t.headers.reset(grown);
  }
  t.sink = Sink{&t.response.body, request.max_body};
  CURL* c = t.curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t.sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.error);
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
  return true;
}

// What a finished transfer answers, `code` being how it ended.
HttpResponse finish(Transfer& t, CURLcode code) {
  HttpResponse& response = t.response;
  if (code == CURLE_OK) {
    response.outcome = HttpResponse::Outcome::Answered;
    curl_easy_getinfo(t.curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return std::move(response);
  }
  response.body.clear();
  response.detail = t.error[0] != '\0' ? t.error : curl_easy_strerror(code);
  switch (code) {
    case CURLE_WRITE_ERROR:
      response.outcome =
          t.sink.too_large ? HttpResponse::Outcome::TooLarge : HttpResponse::Outcome::Failed;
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
  return std::move(response);
}

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

}  // namespace

HttpResponse http_get(const HttpRequest& request) {
  start_library();
  Transfer t;
  if (!prepare(t, request)) return std::move(t.response);
  return finish(t, curl_easy_perform(t.curl.get()));
}

std::vector<HttpResponse> http_get_all(const std::vector<HttpRequest>& requests) {
  start_library();
  std::vector<HttpResponse> responses(requests.size());
  // One multi handle drives them all from this thread: its caches (the CA
  // certificates loaded once rather than once a request, name lookups,
  // connections and TLS sessions) serve every transfer.
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || requests.size() == 1) {
    for (std::size_t i = 0; i < requests.size(); ++i) responses[i] = http_get(requests[i]);
    return responses;
  }
  std::vector<std::unique_ptr<Transfer>> transfers(requests.size());
  std::vector<bool> done(requests.size(), false);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    transfers[i] = std::make_unique<Transfer>();
    Transfer& t = *transfers[i];
    if (!prepare(t, requests[i]) ||
        curl_multi_add_handle(multi.get(), t.curl.get()) != CURLM_OK) {
      if (t.response.detail.empty()) t.response.detail = "libcurl could not start a transfer";
      responses[i] = std::move(t.response);
      done[i] = true;
      continue;
    }
    curl_easy_setopt(t.curl.get(), CURLOPT_PRIVATE, reinterpret_cast<char*>(i));
  }
  int running = 0;
  do {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      char* slot = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
      const auto i = reinterpret_cast<std::size_t>(slot);
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi.get(), message->easy_handle);
      responses[i] = finish(*transfers[i], code);
      done[i] = true;
    }
    // Each transfer's own time limit ends it: the wait needs none.
    if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) break;
  } while (running > 0);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (done[i]) continue;
    // The multi handle itself failed: these are asked again one by one.
    curl_multi_remove_handle(multi.get(), transfers[i]->curl.get());
    responses[i] = http_get(requests[i]);
  }
  // The easy handles go before the multi handle they were part of.
  transfers.clear();
  return responses;
}

}  // namespace orvanta::platform
