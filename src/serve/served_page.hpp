// The page as the browser gets it from `orvanta-cli serve`: the compiled-in
// document with the served bridge's script put before the page's own, so
// window.__ORVANTA__ is in place before any module runs and connect() takes
// it, as it takes the window's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/language.hpp"

namespace orvanta::serve {

// The server's own paths, apart from the page's: no file of the page is
// named like them.
inline constexpr std::string_view kOwnPrefix = "/__orvanta/";
inline constexpr std::string_view kBridgePath = "/__orvanta/bridge.js";
inline constexpr std::string_view kInvokePath = "/__orvanta/invoke";
inline constexpr std::string_view kEventsPath = "/__orvanta/events";
// A POST with the token answers a fresh ticket, as text: how a second
// serve opens the running one.
inline constexpr std::string_view kTicketPath = "/__orvanta/ticket";

// The address that opens the page: the document with a ticket, which the
// server trades once for the token's cookie and a redirect to the bare
// document. A browser keeps every address it was sent to, redirects too, in
// its history: what it keeps of this one opens nothing once used.
std::string page_address(std::uint16_t port, std::string_view ticket);

// The document with the bridge's script tag before its first script; none
// when the document has no script to put it before.
std::optional<std::string> served_document(std::string_view index_html);

// The bridge: invoke and invokeCoded as a POST of {cmd, args} to the invoke
// path, answered {ok} or {err, code}; listen and unlisten over one stream of
// Server-Sent Events from the events path, each message a JSON array of
// [name, payload] pairs; `language` as the window gives it. While tasks that
// this page saw start are running, leaving the page asks first.
std::string bridge_script(Language language);

// What a browser that comes without the token gets instead of the page: a
// plain notice in both languages, with no script.
std::string notice_document();

// Whether a page file is the development stand-in, which a served page
// never gets.
bool is_development_stand_in(std::string_view asset_path);

}  // namespace orvanta::serve
