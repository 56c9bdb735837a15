/*
 * Builds the JSON for a bundle, an exported bundle and a bundle's plan, and turns a bundle fault
 * into a command error. The larger documents are assembled from the smaller ones: an export holds
 * the bundle's own JSON, a plan holds its steps'.
 */
#include "protocol/bundle_codec.hpp"

#include "protocol/codec.hpp"

namespace orvanta {

using nlohmann::ordered_json;

ordered_json to_json(const Bundle& bundle) {
  // Going through bundle_text leaves the members and their order defined in one place; parse()
  // throws if that text is not valid JSON.
  return ordered_json::parse(bundle_text(bundle));
}

ordered_json to_json(const ExportedBundle& exported) {
  ordered_json j = ordered_json::object();
  j["bundle"] = to_json(exported.bundle);
  j["left_out"] = exported.left_out;
  return j;
}

ordered_json to_json(const BundleStep& step) {
  const auto or_null = [](const std::optional<std::string>& s) {
    return s ? ordered_json(*s) : ordered_json(nullptr);
  };
  ordered_json j = ordered_json::object();
  j["tool_id"] = step.wanted.id;
  j["action"] = step_action_text(step.action);
  j["version"] = step.wanted.version;
  j["source"] = copy_source_text(step.wanted.source);
  j["policy"] = to_json(step.wanted.policy);
  j["installed_version"] = or_null(step.installed_version);
  j["installed_source"] = step.installed_source
                              ? ordered_json(copy_source_text(*step.installed_source))
                              : ordered_json(nullptr);
  // The comparison results are copied as the step holds them; nothing is compared here.
  j["exact"] = step.exact;
  j["policy_differs"] = step.policy_differs;
  j["plan"] = step.plan ? to_json(*step.plan) : ordered_json(nullptr);
  // Message and code both come from `why`, so they are either both set or both null.
  j["error"] = step.why ? ordered_json(step.why->message) : ordered_json(nullptr);
  j["error_code"] = step.why ? ordered_json(code_name(step.why->code)) : ordered_json(nullptr);
  return j;
}

ordered_json to_json(const BundlePlan& plan) {
  ordered_json steps = ordered_json::array();
  for (const BundleStep& s : plan.steps) steps.push_back(to_json(s));
  ordered_json j = ordered_json::object();
  j["steps"] = std::move(steps);
  j["changes"] = plan.changes();
  return j;
}

Err bundle_error(const BundleFault& fault) {
  return Err{ErrorCode::BundleInvalid, bundle_fault_message(fault)};
}

}  // namespace orvanta
