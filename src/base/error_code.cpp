#include "base/error_code.hpp"

#include "base/messages.hpp"

namespace orvanta {

std::string_view code_name(ErrorCode code) {
  switch (code) {
#define ORVANTA_ERROR_CODE(name, wire, fixed, words) \
  case ErrorCode::name:                              \
    return wire;
#include "base/error_codes.inc"
#undef ORVANTA_ERROR_CODE
  }
  return "io_error";
}

std::optional<ErrorCode> code_of_name(std::string_view name) {
  for (const ErrorCode code : kAllErrorCodes) {
    if (code_name(code) == name) return code;
  }
  return std::nullopt;
}

// The table's fixed messages are a parenthesised list, possibly empty.
#define ORVANTA_UNPAREN(...) __VA_ARGS__

std::vector<std::string_view> fixed_messages(ErrorCode code) {
  switch (code) {
#define ORVANTA_ERROR_CODE(name, wire, fixed, words) \
  case ErrorCode::name:                              \
    return {ORVANTA_UNPAREN fixed};
#include "base/error_codes.inc"
#undef ORVANTA_ERROR_CODE
  }
  return {};
}

#undef ORVANTA_UNPAREN

}  // namespace orvanta
