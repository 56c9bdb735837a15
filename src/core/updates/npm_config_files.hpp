// npm's configuration read from where npm reads it, without starting npm: the
// environment's npm_config_* variables, the user's npmrc, the global npmrc
// under the prefix and the npmrc inside npm's own folder, each value taken
// from the first of them that sets it, as a global command (`npm install -g`)
// sees them. Where one of them holds what this reading cannot be sure of, npm
// itself is asked instead (`npm config ls`), so no answer here is a guess.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/updates/npm_config.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {

// One value of an npmrc as npm's ini reader leaves it: a text, a bare
// true/false/null, or the items of `key[] = …` lines.
struct NpmrcValue {
  enum class Kind { Text, True, False, Null, List };
  Kind kind = Kind::Text;
  std::string text;                // Kind::Text
  std::vector<std::string> items;  // Kind::List
  // Variables named as ${NAME} (without npm's "?" that makes them optional)
  // that the environment does not set: npm versions differ on what that
  // means (a literal, or an error).
  std::vector<std::string> unset;
};

// The top-level keys of an npmrc (those before any [section]) with ${VAR}
// expanded from `env` in keys and values, quoted values unquoted and
// unquoted ones cut at a `;` or `#` comment, the later of two lines winning.
std::map<std::string, NpmrcValue> parse_npmrc(std::string_view text,
                                              const platform::Environment& env);

// The npm the PATH of `env` runs: its package folder (where its builtin
// npmrc lives) and the Node.js program that runs it, whose folder gives npm's
// default prefix. Nothing when the npm command does not lead into an npm
// package: its defaults are then not known here.
struct NpmInstall {
  std::filesystem::path package;
  std::optional<std::filesystem::path> node;  // links followed
};
std::optional<NpmInstall> find_npm_install(const platform::Environment& env);

// npm's configuration as `npm install -g` would read it for `npm` (its
// folder and Node.js) under `env`, or why only npm itself can tell
// (`ask_npm` says which value and where).
struct NpmConfigReading {
  std::optional<NpmConfig> config;
  std::string ask_npm;
};
NpmConfigReading read_npm_config_files(const NpmInstall& npm, const platform::Environment& env);

// The same for the npm the PATH of `env` runs.
NpmConfigReading read_npm_config_files(const platform::Environment& env);

// What `npm config ls -l --json` says, or why it says nothing.
Result<NpmConfig> query_npm_config(std::chrono::milliseconds limit);

}  // namespace orvanta
