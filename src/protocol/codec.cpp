#include "protocol/codec.hpp"

namespace orvanta {
namespace {

using nlohmann::ordered_json;

ordered_json text_or_null(const std::optional<std::string>& s) {
  return s ? ordered_json(*s) : ordered_json(nullptr);
}

}  // namespace

ordered_json to_json(const Verification& v) {
  ordered_json j;
  j["installed"] = v.installed;
  j["version"] = text_or_null(v.version);
  j["error"] = text_or_null(v.error);
  j["timed_out"] = v.timed_out;
  return j;
}

ordered_json to_json(const std::vector<std::pair<std::string, Verification>>& all) {
  ordered_json pairs = ordered_json::array();
  for (const auto& [id, v] : all) pairs.push_back(ordered_json::array({id, to_json(v)}));
  return pairs;
}

ordered_json to_json(const std::vector<PrerequisiteCheck>& rows) {
  ordered_json out = ordered_json::array();
  for (const PrerequisiteCheck& p : rows) {
    ordered_json row;
    row["name"] = p.name;
    row["required"] = p.required;
    row["found"] = text_or_null(p.found);
    row["satisfied"] = p.satisfied;
    out.push_back(std::move(row));
  }
  return out;
}

ordered_json to_json(const EnvInfo& info) {
  ordered_json j;
  j["os_type"] = os_json_text(info.os);
  j["node_version"] = text_or_null(info.node_version);
  j["python_version"] = text_or_null(info.python_version);
  j["git_version"] = text_or_null(info.git_version);
  return j;
}

}  // namespace orvanta
