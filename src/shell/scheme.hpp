// The app's own scheme: the page compiled into the executable, served at
// orvanta://app/ with the headers that hold it to its own origin.
#pragma once

#include <webkit2/webkit2.h>

namespace orvanta::shell {

inline constexpr const char* kAppOrigin = "orvanta://app";
inline constexpr const char* kAppUrl = "orvanta://app/";

// Registers the scheme on the context as secure and CORS-enabled.
void register_app_scheme(WebKitWebContext* context);

// True for the app's own origin and every address below it.
bool is_app_uri(const char* uri);

}  // namespace orvanta::shell
