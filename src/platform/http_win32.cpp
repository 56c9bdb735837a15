// WinHTTP, synchronous, one session per request: requests made side by side
// share nothing. Certificates are checked against the system's store; a CA
// file of npm's configuration has no WinHTTP counterpart and is not read.
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/http.hpp"
#include "platform/process.hpp"
#include "platform/process_win32.hpp"

namespace orvanta::platform {
namespace {

// unique_ptr calls this only for a non-null handle, so a failed open closes nothing.
struct InternetDeleter {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

HttpResponse failure(HttpResponse::Outcome outcome, DWORD error) {
  HttpResponse r;
  r.outcome = outcome;
  r.detail = os_error_text(static_cast<int>(error));
  return r;
}

// Reads the thread's last error before anything else can overwrite it. In http_get the return
// value is built before the handles close, so their cleanup cannot change the code either.
HttpResponse from_last_error() {
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return failure(HttpResponse::Outcome::TimedOut, error);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return failure(HttpResponse::Outcome::Unreachable, error);
    default:
      return failure(HttpResponse::Outcome::Failed, error);
  }
}

}  // namespace

HttpResponse http_get(const HttpRequest& request) {
  const std::wstring url = to_wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256] = {0};
  // No part of the URL can be longer than the URL itself, so this buffer always holds the path.
  // The host has a fixed 255 characters, and a longer one makes the split fail.
  std::wstring path(url.size() + 1, L'\0');
  parts.lpszHostName = host;
  parts.dwHostNameLength = 255;
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = static_cast<DWORD>(path.size());
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return from_last_error();
  path.resize(parts.dwUrlPathLength);
  const bool tls = parts.nScheme == INTERNET_SCHEME_HTTPS;

  const std::wstring proxy = request.proxy ? to_wide(*request.proxy) : std::wstring();
  const std::wstring bypass = to_wide(request.no_proxy);
  // Session, connection and request are declared in this order so that they close in reverse, each
  // child handle before its parent.
  Internet session(WinHttpOpen(
      L"orvanta", request.proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
      request.proxy ? proxy.c_str() : WINHTTP_NO_PROXY_NAME,
      request.proxy && !bypass.empty() ? bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return from_last_error();
  const int ms = static_cast<int>(request.limit.count());
  WinHttpSetTimeouts(session.get(), ms, ms, ms, ms);
  Internet connection(WinHttpConnect(session.get(), host, parts.nPort, 0));
  if (!connection) return from_last_error();
  Internet req(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                  tls ? WINHTTP_FLAG_SECURE : 0));
  if (!req) return from_last_error();
  // These flags must be set before the send, which is where the TLS handshake checks the
  // certificate.
  if (!request.verify_tls) {
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                  SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }
  std::wstring headers;
  // Each header needs its own line end, as they travel as one block. The length of -1 below lets
  // WinHTTP measure the zero-terminated string.
  for (const std::string& h : request.headers) headers += to_wide(h) + L"\r\n";
  if (!WinHttpSendRequest(
          req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
          headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(req.get(), nullptr)) {
    return from_last_error();
  }
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  HttpResponse response;
  response.status = static_cast<long>(status);
  char buffer[16384];
  while (true) {
    DWORD read = 0;
    if (!WinHttpReadData(req.get(), buffer, sizeof buffer, &read)) return from_last_error();
    if (read == 0) break;
    // Checked before appending, so the body never grows past max_body. With a limit of 20000 and
    // 16384 bytes held, 3616 more still fit and 3617 stop the transfer.
    if (response.body.size() + read > request.max_body) {
      response.body.clear();
      response.outcome = HttpResponse::Outcome::TooLarge;
      return response;
    }
    response.body.append(buffer, read);
  }
  response.outcome = HttpResponse::Outcome::Answered;
  return response;
}

std::vector<HttpResponse> http_get_all(const std::vector<HttpRequest>& requests) {
  // WinHTTP's sessions are one a request here: side by side on threads of
  // their own, and one by one where a thread cannot be had.
  std::vector<HttpResponse> responses(requests.size());
  // Each thread writes only its own element of a vector that is already full size, so no lock is
  // needed and the order matches the requests.
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    try {
      threads.emplace_back([&responses, &requests, i] { responses[i] = http_get(requests[i]); });
    } catch (const std::system_error&) {
      responses[i] = http_get(requests[i]);
    }
  }
  // The threads refer to this function's locals, so all must end before it returns; destroying an
  // unjoined thread would also terminate the process.
  for (std::thread& t : threads) t.join();
  return responses;
}

}  // namespace orvanta::platform
