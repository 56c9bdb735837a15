/*
 * Checks the tests a local server applies to a request (Host, Origin, token, rate) and the
 * document it serves. A Guard is built from a port and a token, and its answers depend on those
 * and the arguments alone, so the cases can run in any order. RateLimit keeps state between calls,
 * so its calls are an ordered sequence, with time passed in instead of slept.
 */
#include "serve/guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "serve/served_page.hpp"

namespace orvanta::serve {
namespace {

const std::string kToken(64, 'a');

// Case and surrounding spaces do not matter, but the port counts to its last digit: 431270 begins
// with 43127 and is still refused, as is a longer name that merely starts with localhost.
TEST(ServeGuard, HostMustNameThisServerOnItsPort) {
  const Guard guard(43127, kToken);
  const struct {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:43127", true},
      {"localhost:43127", true},
      {"LocalHost:43127", true},
      {" 127.0.0.1:43127 ", true},
      {"127.0.0.1", false},           // a page on port 80 is not this one
      {"127.0.0.1:43128", false},
      {"127.0.0.1:431270", false},
      {"attacker.example:43127", false},  // a name rebound to 127.0.0.1
      {"localhost.attacker.example:43127", false},
      {"127.0.0.2:43127", false},
      {"[::1]:43127", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(guard.host_allowed(c.host), c.allowed) << c.host;
}

TEST(ServeGuard, OriginWhenSentMustBeThisServers) {
  const Guard guard(43127, kToken);
  // No Origin at all is accepted; an empty one, in the table below, is not.
  EXPECT_TRUE(guard.origin_allowed(std::nullopt));
  const struct {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:43127", true},
      {"http://localhost:43127", true},
      {"https://127.0.0.1:43127", false},
      {"http://127.0.0.1:43128", false},
      {"http://attacker.example", false},
      {"null", false},  // a sandboxed frame or a file page
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(guard.origin_allowed(std::string(c.origin)), c.allowed) << c.origin;
}

TEST(ServeGuard, TokenFromItsHeaderOrItsOwnCookie) {
  const Guard guard(43127, kToken);
  const std::string own = "orvanta-43127=" + kToken;
  // A header of nullopt was not sent, which differs from one sent empty. Name and value must both
  // match whole: 63 or 65 characters fail, and so does a longer name ending in the right one. A
  // wrong value under the right name does not hide a correct cookie after it.
  const struct {
    std::string cookie;
    std::optional<std::string> header;
    bool carried;
  } cases[] = {
      {own, std::nullopt, true},
      {"theme=dark; " + own + "; other=1", std::nullopt, true},
      {"orvanta-43127=" + std::string(64, 'b') + "; " + own, std::nullopt, true},
      {"", kToken, true},
      {"", std::nullopt, false},
      {"orvanta-43128=" + kToken, std::nullopt, false},  // another server's cookie
      {"orvanta-43127=" + kToken.substr(1), std::nullopt, false},
      {"orvanta-43127=" + kToken + "x", std::nullopt, false},
      {"xorvanta-43127=" + kToken, std::nullopt, false},
      {"orvanta-43127", std::nullopt, false},
      {"", std::string(), false},
      {"", kToken.substr(0, 32), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard.token_carried(c.cookie, c.header), c.carried) << c.cookie << " / " << c.header.value_or("-");
  }
}

TEST(ServeGuard, CookieIsHttpOnlyStrictAndNamedByPort) {
  const Guard guard(43127, kToken);
  EXPECT_EQ(guard.set_cookie(), "orvanta-43127=" + kToken + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(ServeGuard, RateLimitAllowsItsBurstThenItsRate) {
  // Ten requests a second with a burst of 3. Three takes at t0 empty it; after 50 ms 0.5 is back,
  // too little; after 110 ms it is 1.1, enough for one take but not two. The refused take at 50 ms
  // must not discard the half already regained.
  RateLimit limit(10, 3);
  const auto t0 = RateLimit::Clock::now();
  EXPECT_TRUE(limit.take(t0));
  EXPECT_TRUE(limit.take(t0));
  EXPECT_TRUE(limit.take(t0));
  EXPECT_FALSE(limit.take(t0));
  EXPECT_FALSE(limit.take(t0 + std::chrono::milliseconds(50)));  // half a request back
  EXPECT_TRUE(limit.take(t0 + std::chrono::milliseconds(110)));
  EXPECT_FALSE(limit.take(t0 + std::chrono::milliseconds(110)));
  // A long pause gives back the burst, not more.
  const auto later = t0 + std::chrono::seconds(60);
  // 60 seconds at ten a second would be 600, but the burst of 3 is the ceiling.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.take(later));
  EXPECT_FALSE(limit.take(later));
}

TEST(ServedPage, BridgeComesBeforeThePagesFirstScript) {
  const std::string html =
      "<head><meta charset=\"UTF-8\"><link rel=\"stylesheet\" href=\"a.css\">"
      "<script type=\"module\" src=\"assets/main-1.js\"></script></head>";
  const auto served = served_document(html);
  ASSERT_TRUE(served);
  // A missing bridge tag fails here too: find would return npos, the largest value, which is not
  // less than any position.
  EXPECT_LT(served->find("src=\"/__orvanta/bridge.js\""), served->find("type=\"module\""));
  // With no script in the page there is no place for the bridge, and the result is empty.
  EXPECT_FALSE(served_document("<head></head>"));
  EXPECT_TRUE(is_development_stand_in("assets/dev_backend-0123456789.js"));
  EXPECT_FALSE(is_development_stand_in("assets/backend-0123456789.js"));
}

}  // namespace
}  // namespace orvanta::serve
