// The operating system this executable was built for: the one place that
// asks the compiler, for the catalog's methods and the messages that name it.
#pragma once

namespace orvanta::platform {

enum class OsType { Macos, Linux, Windows };

// Fixed when the executable is built; never asked of the running system.
#if defined(_WIN32)
inline constexpr OsType kBuildOs = OsType::Windows;
#elif defined(__APPLE__)
inline constexpr OsType kBuildOs = OsType::Macos;
#else
inline constexpr OsType kBuildOs = OsType::Linux;
#endif

}  // namespace orvanta::platform
