// The two languages the application speaks, and which one the system asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

enum class Language { Zh, En };

// Chinese for a tag that starts with "zh" (any region, any spelling of the
// encoding), English for everything else, "C" and an unset one included.
Language language_of_tag(std::string_view tag);
Language system_language();

const char* language_code(Language language);  // "zh" or "en"
// "zh" or "en", exactly; anything else is nothing.
std::optional<Language> parse_language_code(std::string_view code);

}  // namespace orvanta
