// The JSON of bundles and their plans, as the wire carries them (see
// contract.md: export_bundle, plan_bundle, apply_bundle_tool).
#pragma once

#include <nlohmann/json.hpp>

#include "core/bundles/apply.hpp"
#include "core/bundles/bundle.hpp"

namespace orvanta {

// The file's own document, member for member.
nlohmann::ordered_json to_json(const Bundle& bundle);
nlohmann::ordered_json to_json(const ExportedBundle& exported);
nlohmann::ordered_json to_json(const BundleStep& step);
nlohmann::ordered_json to_json(const BundlePlan& plan);

// A fault as the error a command answers with.
Err bundle_error(const BundleFault& fault);

}  // namespace orvanta
