// The package registry, asked directly: one GET of a package's document,
// bounded, through the user's npm configuration, and the reading of that
// document into what the update check needs.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/updates/npm_config.hpp"
#include "core/versions/version.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {

// One published version: when, and the Node.js range it declares it needs.
struct Release {
  Version version;
  std::chrono::system_clock::time_point published;
  std::optional<std::string> engines_node;
};

// What the registry says of a package: its `latest` dist-tag and its releases.
struct PackageInfo {
  Version latest;
  std::vector<Release> releases;
};

// The biggest package document read; the tools' documents are well below a
// megabyte, a registry that sends more is not answering the question.
inline constexpr std::size_t kMaxPackageDocument = std::size_t{64} << 20;

// Reads a package document (`dist-tags`, `time`, `versions`). A version is
// listed when it has a readable publish time and, where the document lists
// `versions`, is one of them; an entry whose time cannot be read (or lies
// beyond what a time point holds) is skipped. A missing or unreadable
// `latest` is an error.
Result<PackageInfo> read_package_info(std::string_view document);

// The package's document URL under `registry` ("@scope/name" as
// "@scope%2fname", as npm asks for it).
std::string package_url(const std::string& registry, const std::string& package);

// GETs the package's document as npm would (registry, proxy, CA file,
// credentials) within `limit`, and reads it.
Result<PackageInfo> fetch_package(const NpmConfig& config, const std::string& package,
                                  const platform::Environment& env,
                                  std::chrono::milliseconds limit);

// The packages' documents as fetch_package fetches each, asked side by side
// over what they can share (connections, TLS sessions, the CA certificates),
// in their order.
std::vector<Result<PackageInfo>> fetch_packages(const NpmConfig& config,
                                                const std::vector<std::string>& packages,
                                                const platform::Environment& env,
                                                std::chrono::milliseconds limit);

}  // namespace orvanta
