// What the user's npm is configured to do, read the way npm reads it, so a
// registry query made without npm goes where npm would go: the global prefix,
// the registry of each scope, proxies, the CA file, and the credentials of
// the npmrc files (which npm itself never prints).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {

struct NpmConfig {
  std::optional<std::filesystem::path> prefix;          // the global prefix
  std::string registry;                                 // always ends with "/"
  std::map<std::string, std::string> scope_registries;  // "@scope" -> registry
  std::optional<std::string> proxy;                     // for http: registries
  std::optional<std::string> https_proxy;               // for https: registries
  std::string no_proxy;                                 // comma-separated hosts
  std::optional<std::string> ca_file;
  bool strict_ssl = true;
  // Read for credentials, later ones first: npm lets the user's file win over
  // the global one, and that over npm's builtin one.
  std::vector<std::filesystem::path> npmrc_files;
};

// Reads the answer of `npm config ls -l --json`. Members of an unexpected
// type are left at their defaults; an answer without a registry is malformed.
Result<NpmConfig> read_npm_config(std::string_view json_text);

// The registry a package comes from: its scope's, else the default one.
std::string registry_for(const NpmConfig& config, const std::string& package);

// The proxy npm uses for a registry URL, if any.
std::optional<std::string> proxy_for(const NpmConfig& config, const std::string& url);

// The Authorization header npm would send to `url` ("Authorization: Bearer
// …" from a `//host/path/:_authToken`, "Authorization: Basic …" from
// `:_auth`), found in the npmrc files with ${VAR} expanded from `env`; the
// most specific path of the first file that has one wins.
std::optional<std::string> registry_authorization(const std::vector<std::filesystem::path>& files,
                                                  const std::string& url,
                                                  const platform::Environment& env);

// Reads an npmrc text into its keys and values (ini lines; `;` and `#`
// comments; quoted values unquoted; ${VAR} expanded from `env`).
std::map<std::string, std::string> read_npmrc(std::string_view text,
                                              const platform::Environment& env);

}  // namespace orvanta
