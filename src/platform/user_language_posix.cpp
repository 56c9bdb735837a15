/*
 * Answers the user's language from the environment variables alone, even when empty.
 */
#include "platform/user_language.hpp"

namespace orvanta::platform {

std::string user_language_tag() { return language_tag_from_environment(); }

}  // namespace orvanta::platform
