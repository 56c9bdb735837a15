// What every request to the served page must show before it is answered: a
// Host that names this server (so a name rebound to 127.0.0.1 by someone
// else's DNS gets nothing), an Origin, when the browser sends one, that is
// this server's own, and the session's token, in a header or in the cookie
// made from it. Nothing here knows HTTP beyond the header values.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::serve {

inline constexpr const char* kTokenHeader = "X-Orvanta-Token";

class Guard {
 public:
  Guard(std::uint16_t port, std::string token);

  // "127.0.0.1:PORT" or "localhost:PORT" (the name in any case), nothing else:
  // the port is always written, since the page is never on port 80.
  bool host_allowed(std::string_view host) const;
  // An absent Origin passes (a browser sends none for its own GETs); a sent
  // one must be this server's, "null" included.
  bool origin_allowed(std::optional<std::string_view> origin) const;
  // The token in the header, or in the cookie of `cookie_name()` among the
  // Cookie header's pairs; compared in time that does not depend on where
  // the texts differ.
  bool token_carried(std::string_view cookie_header, std::optional<std::string_view> header) const;
  bool token_is(std::string_view candidate) const;

  // The cookie's name carries the port: browsers keep cookies by host, not
  // by port, so two servers on one machine never overwrite each other's.
  std::string cookie_name() const;
  // Set-Cookie for the token: HttpOnly so no script reads it, SameSite=Strict
  // so no other site's page makes the browser send it, for this session only.
  std::string set_cookie() const;

  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  std::string token_;
};

// Equal texts, in time that depends only on their lengths.
bool same_secret(std::string_view a, std::string_view b);

// Lowercase hexadecimal of the bytes.
std::string to_hex(std::string_view bytes);

// A token bucket: `burst` requests at once, `per_second` on average. Not
// locked: one thread uses it.
class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimit(double per_second, double burst) : rate_(per_second), burst_(burst), tokens_(burst) {}
  // Whether one more request may go through now.
  bool take(Clock::time_point now);

 private:
  double rate_, burst_, tokens_;
  std::optional<Clock::time_point> last_;
};

}  // namespace orvanta::serve
