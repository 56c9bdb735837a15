// orvanta-cli's bundle commands: `export [--file F]` writes this machine's
// tools as a bundle, `apply F [--dry-run]` makes this machine match one.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace orvanta::cli {

struct BundleCommands {
  CLI::App* export_bundle = nullptr;
  CLI::App* apply = nullptr;
};
BundleCommands add_bundle_commands(CLI::App& app, Options& options);

// The exit status of the bundle command parsed, or none when neither was.
std::optional<int> run_bundle_command(Session& session, const Options& options,
                                      const BundleCommands& commands);

}  // namespace orvanta::cli
