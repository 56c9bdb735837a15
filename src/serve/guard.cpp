/*
 * Decides from bare header values whether a request may be answered, and paces requests. Guard
 * compares a Host, an Origin and a token with texts built from its own port and token; the token
 * checks end in same_secret. RateLimit stands apart and is told the time by its caller.
 */
#include "serve/guard.hpp"

#include <algorithm>
#include <cctype>

namespace orvanta::serve {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Guard::Guard(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

bool Guard::host_allowed(std::string_view host) const {
  const std::string port = ":" + std::to_string(port_);
  // With port 8123, " LocalHost:8123 " becomes "localhost:8123" and passes; "localhost" without a
  // port does not.
  const std::string given = lower(trim(host));
  return given == "127.0.0.1" + port || given == "localhost" + port;
}

bool Guard::origin_allowed(std::optional<std::string_view> origin) const {
  if (!origin) return true;
  const std::string port = ":" + std::to_string(port_);
  const std::string given = lower(trim(*origin));
  return given == "http://127.0.0.1" + port || given == "http://localhost" + port;
}

bool Guard::token_is(std::string_view candidate) const { return same_secret(candidate, token_); }

bool Guard::token_carried(std::string_view cookie_header, std::optional<std::string_view> header) const {
  if (header && token_is(trim(*header))) return true;
  const std::string name = cookie_name();
  bool found = false;
  // Every pair is looked at, so the time taken says nothing of which matched.
  while (!cookie_header.empty()) {
    const std::size_t end = cookie_header.find(';');
    std::string_view pair = trim(cookie_header.substr(0, end));
    // After the last pair there is no ';', so the rest becomes empty and the loop ends.
    cookie_header = end == std::string_view::npos ? std::string_view() : cookie_header.substr(end + 1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || trim(pair.substr(0, eq)) != name) continue;
    if (token_is(trim(pair.substr(eq + 1)))) found = true;
  }
  return found;
}

std::string Guard::cookie_name() const { return "orvanta-" + std::to_string(port_); }

std::string Guard::set_cookie() const {
  return cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // ORs together the differing bits of all positions, so one unequal byte leaves diff nonzero.
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // High half first: byte 0xAF gives "af".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// With rate 20 and burst 40, an emptied bucket refuses; half a second later it holds 10 tokens and
// lets ten calls through.
bool RateLimit::take(Clock::time_point now) {
  if (last_) {
    const double seconds = std::chrono::duration<double>(now - *last_).count();
    tokens_ = std::min(burst_, tokens_ + std::max(0.0, seconds) * rate_);
  }
  // Moved on refusal too, or the same elapsed time would be credited twice.
  last_ = now;
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

}  // namespace orvanta::serve
