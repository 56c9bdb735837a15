// What kind of failure a message tells of. The set is fixed and its names
// are written on the wire beside the message ("code"), so that a caller can
// word a failure in its user's language without reading the English text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvanta {

// Made from the one table of codes, error_codes.inc.
enum class ErrorCode : std::uint8_t {
#define ORVANTA_ERROR_CODE(name, wire, fixed, words) name,
#include "base/error_codes.inc"
#undef ORVANTA_ERROR_CODE
};

inline constexpr ErrorCode kAllErrorCodes[] = {
#define ORVANTA_ERROR_CODE(name, wire, fixed, words) ErrorCode::name,
#include "base/error_codes.inc"
#undef ORVANTA_ERROR_CODE
};

// The name on the wire, such as "tool_not_found".
std::string_view code_name(ErrorCode code);
std::optional<ErrorCode> code_of_name(std::string_view name);
// The fixed English messages of a code, where its messages are fixed: a
// caller may key on them, and they never change.
std::vector<std::string_view> fixed_messages(ErrorCode code);

}  // namespace orvanta
