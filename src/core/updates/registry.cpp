#include "core/updates/registry.hpp"

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "base/messages.hpp"
#include "base/utc_time.hpp"
#include "platform/http.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// The versions of the package that its releases pull in as their parts for
// one system ("npm:<itself>@<version>" among their optional dependencies):
// a part carries a platform's binary and no command, so it is no release.
std::set<std::string> platform_parts(const json& answer, const json& versions) {
  std::set<std::string> parts;
  const auto name = answer.find("name");
  if (name == answer.end() || !name->is_string()) return parts;
  const std::string alias = "npm:" + name->get<std::string>() + "@";
  for (const auto& [version, manifest] : versions.items()) {
    if (!manifest.is_object()) continue;
    const auto optional = manifest.find("optionalDependencies");
    if (optional == manifest.end() || !optional->is_object()) continue;
    for (const json& spec : *optional) {
      if (spec.is_string() && spec.get<std::string>().rfind(alias, 0) == 0) {
        parts.insert(spec.get<std::string>().substr(alias.size()));
      }
    }
  }
  return parts;
}

std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

}  // namespace

Result<PackageInfo> read_package_info(std::string_view document) {
  const json answer = json::parse(document, nullptr, false);
  const char* malformed = msg::kRegistryMalformed;
  if (!answer.is_object()) return Err{ErrorCode::RegistryMalformed, malformed};
  const auto tags = answer.find("dist-tags");
  if (tags == answer.end() || !tags->is_object()) return Err{ErrorCode::RegistryMalformed, malformed};
  const auto latest_tag = tags->find("latest");
  if (latest_tag == tags->end() || !latest_tag->is_string()) return Err{ErrorCode::RegistryMalformed, malformed};
  const auto latest = parse_version(latest_tag->get<std::string>());
  if (!latest) return Err{ErrorCode::RegistryMalformed, malformed};
  PackageInfo info{*latest, {}};
  const auto versions = answer.find("versions");
  const bool listed = versions != answer.end() && versions->is_object();
  const auto times = answer.find("time");
  if (times == answer.end() || !times->is_object()) return info;
  const std::set<std::string> parts = listed ? platform_parts(answer, *versions) : std::set<std::string>();
  for (const auto& [name, when] : times->items()) {
    if (parts.count(name) != 0) continue;
    const auto version = parse_version(name);
    if (!version || !when.is_string()) continue;
    const auto published = read_utc_time(when.get<std::string>());
    if (!published) continue;
    Release release{*version, *published, std::nullopt};
    if (listed) {
      const auto manifest = versions->find(name);
      if (manifest == versions->end()) continue;  // unpublished: nothing to install
      if (manifest->is_object()) {
        const auto engines = manifest->find("engines");
        if (engines != manifest->end() && engines->is_object()) {
          const auto node = engines->find("node");
          if (node != engines->end() && node->is_string())
            release.engines_node = node->get<std::string>();
        }
      }
    }
    info.releases.push_back(std::move(release));
  }
  return info;
}

std::string package_url(const std::string& registry, const std::string& package) {
  std::string name = package;
  if (const std::size_t slash = name.find('/'); slash != std::string::npos && name.front() == '@') {
    name.replace(slash, 1, "%2f");
  }
  return registry + name;
}

Result<PackageInfo> fetch_package(const NpmConfig& config, const std::string& package,
                                  const platform::Environment& env,
                                  std::chrono::milliseconds limit) {
  platform::HttpRequest request;
  const std::string registry = registry_for(config, package);
  request.url = package_url(registry, package);
  request.headers.push_back("Accept: application/json");
  if (auto auth = registry_authorization(config.npmrc_files, registry, env)) {
    request.headers.push_back(std::move(*auth));
  }
  request.proxy = proxy_for(config, registry);
  request.no_proxy = config.no_proxy;
  request.ca_file = config.ca_file;
  request.verify_tls = config.strict_ssl;
  request.limit = limit;
  request.max_body = kMaxPackageDocument;
  const platform::HttpResponse response = platform::http_get(request);
  using Outcome = platform::HttpResponse::Outcome;
  switch (response.outcome) {
    case Outcome::Answered:
      break;
    case Outcome::Unreachable:
      return Err{ErrorCode::RegistryUnreachable, msg::kRegistryUnreachable};
    case Outcome::TimedOut:
      return Err{ErrorCode::TimedOut, msg::kRegistryTimedOut + seconds_text(limit)};
    case Outcome::TooLarge:
      return Err{ErrorCode::RegistryFailed, msg::kRegistryTooLarge};
    case Outcome::Failed:
      return Err{ErrorCode::RegistryFailed, msg::kRegistryFailed + response.detail};
  }
  if (response.status == 404) return Err{ErrorCode::RegistryFailed, msg::kRegistryNoPackage};
  if (response.status != 200) {
    return Err{ErrorCode::RegistryFailed, msg::kRegistryStatus + std::to_string(response.status)};
  }
  return read_package_info(response.body);
}

}  // namespace orvanta
