#include "core/updates/registry.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/messages.hpp"
#include "base/utc_time.hpp"
#include "platform/http.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// What one version's manifest says that the check uses.
struct Manifest {
  std::optional<std::string> engines_node;
  std::vector<std::string> optional_specs;  // the values of optionalDependencies
};

// The members of a package document the check reads, and nothing else: the
// document comes from the network (a mirror, a proxy on plain http) and may
// hold anything, so the rest is passed over as it is parsed, never built.
// Where a member appears twice the later one wins, as it does in a JSON
// object built whole.
struct Document {
  bool object = false;
  std::optional<std::string> name;
  std::optional<std::string> latest;
  bool times_listed = false;
  std::map<std::string, std::optional<std::string>> times;  // version -> its time, if text
  bool versions_listed = false;
  std::map<std::string, Manifest> versions;
};

// Entries of `time` and `versions` together beyond which a document is no
// package's: the largest real ones hold a few tens of thousands.
constexpr std::size_t kMaxEntries = 500000;

// Reads a Document from nlohmann's SAX events. `frames_` holds one role per
// object entered whose members are read; anything under another member is
// counted in `skipping_` and forgotten.
class DocumentReader {
 public:
  explicit DocumentReader(Document& doc) : doc_(doc) {}

  bool null() { return scalar(std::nullopt); }
  bool boolean(bool) { return scalar(std::nullopt); }
  bool number_integer(json::number_integer_t) { return scalar(std::nullopt); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(std::nullopt); }
  bool number_float(json::number_float_t, const std::string&) { return scalar(std::nullopt); }
  bool string(std::string& value) { return scalar(&value); }
  bool binary(json::binary_t&) { return scalar(std::nullopt); }

  bool start_object(std::size_t) {
    if (skipping_ > 0) return ++skipping_, true;
    if (frames_.empty()) {
      if (started_) return false;
      started_ = true;
      doc_.object = true;
      frames_.push_back(Role::Root);
      return true;
    }
    const Role inner = role_of_object(frames_.back());
    if (inner == Role::Skip) return ++skipping_, true;
    frames_.push_back(inner);
    return true;
  }
  bool end_object() {
    if (skipping_ > 0) return --skipping_, true;
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (frames_.empty()) return false;  // no object: nothing here is a package
    // An array where a member read is an object reads as that member of
    // another type, which for every one of them means "not there".
    value_of_other_type();
    ++skipping_;
    return true;
  }
  bool end_array() { return --skipping_, true; }

  bool key(std::string& name) {
    if (skipping_ > 0) return true;
    key_ = std::move(name);
    switch (frames_.back()) {
      case Role::Versions:
        if (++entries_ > kMaxEntries) return false;
        manifest_ = &(doc_.versions[key_] = Manifest{});
        break;
      case Role::Time:
        if (++entries_ > kMaxEntries) return false;
        doc_.times[key_] = std::nullopt;
        break;
      default:
        break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Role { Root, Tags, Time, Versions, Manifest, Engines, Optional, Skip };

  // The role of an object that is the value of key_ in an object of `outer`;
  // an object where text is read reads as no text.
  Role role_of_object(Role outer) {
    switch (outer) {
      case Role::Root:
        if (key_ == "dist-tags") return doc_.latest.reset(), Role::Tags;
        if (key_ == "time") return doc_.times.clear(), doc_.times_listed = true, Role::Time;
        if (key_ == "versions") {
          doc_.versions.clear();
          doc_.versions_listed = true;
          return Role::Versions;
        }
        if (key_ == "name") doc_.name.reset();
        return Role::Skip;
      case Role::Versions:
        return Role::Manifest;
      case Role::Manifest:
        if (key_ == "engines") return manifest_->engines_node.reset(), Role::Engines;
        if (key_ == "optionalDependencies") {
          manifest_->optional_specs.clear();
          return Role::Optional;
        }
        return Role::Skip;
      case Role::Tags:
        if (key_ == "latest") doc_.latest.reset();
        return Role::Skip;
      case Role::Engines:
        if (key_ == "node") manifest_->engines_node.reset();
        return Role::Skip;
      default:
        return Role::Skip;
    }
  }

  // A member of the kind read (an object, a text) came as another: the
  // later member wins, so what an earlier one said is gone.
  void value_of_other_type() {
    if (skipping_ > 0) return;
    switch (frames_.back()) {
      case Role::Root:
        if (key_ == "name") doc_.name.reset();
        if (key_ == "dist-tags") doc_.latest.reset();
        if (key_ == "time") doc_.times.clear(), doc_.times_listed = false;
        if (key_ == "versions") doc_.versions.clear(), doc_.versions_listed = false;
        break;
      case Role::Tags:
        if (key_ == "latest") doc_.latest.reset();
        break;
      case Role::Manifest:
        if (key_ == "engines") manifest_->engines_node.reset();
        if (key_ == "optionalDependencies") manifest_->optional_specs.clear();
        break;
      case Role::Engines:
        if (key_ == "node") manifest_->engines_node.reset();
        break;
      default:
        break;
    }
  }

  bool scalar(std::optional<std::string*> text) {
    if (frames_.empty()) return false;  // a document that is no object
    if (skipping_ > 0) return true;
    if (!text) {
      value_of_other_type();
      return true;
    }
    std::string& value = **text;
    switch (frames_.back()) {
      case Role::Root:
        if (key_ == "name")
          doc_.name = std::move(value);
        else
          value_of_other_type();
        break;
      case Role::Tags:
        if (key_ == "latest") doc_.latest = std::move(value);
        break;
      case Role::Time:
        doc_.times[key_] = std::move(value);
        break;
      case Role::Engines:
        if (key_ == "node") manifest_->engines_node = std::move(value);
        break;
      case Role::Optional:
        manifest_->optional_specs.push_back(std::move(value));
        break;
      default:
        value_of_other_type();
        break;
    }
    return true;
  }

  Document& doc_;
  std::vector<Role> frames_;
  std::size_t skipping_ = 0;
  bool started_ = false;
  std::string key_;
  Manifest* manifest_ = nullptr;  // the manifest being read, in doc_.versions
  std::size_t entries_ = 0;
};

// nlohmann's reader keeps every character since the last text, number or
// literal for its error messages, so a run of brackets, separators and
// blanks costs its own size again, and more while that buffer grows. No
// registry writes a megabyte of them in a row: such a document is refused
// before it is read.
constexpr std::size_t kMaxStructuralRun = std::size_t{1} << 20;

bool has_long_structural_run(std::string_view document) {
  std::size_t run = 0;
  bool in_text = false;
  for (std::size_t i = 0; i < document.size(); ++i) {
    const char c = document[i];
    if (in_text) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_text = false;
      continue;
    }
    switch (c) {
      case '[':
      case ']':
      case '{':
      case '}':
      case ':':
      case ',':
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        if (++run > kMaxStructuralRun) return true;
        break;
      case '"':
        in_text = true;
        run = 0;
        break;
      default:
        run = 0;
        break;
    }
  }
  return false;
}

// The versions of the package that its releases pull in as their parts for
// one system ("npm:<itself>@<version>" among their optional dependencies):
// a part carries a platform's binary and no command, so it is no release.
std::set<std::string> platform_parts(const Document& doc) {
  std::set<std::string> parts;
  if (!doc.name) return parts;
  const std::string alias = "npm:" + *doc.name + "@";
  for (const auto& [version, manifest] : doc.versions) {
    for (const std::string& spec : manifest.optional_specs) {
      if (spec.rfind(alias, 0) == 0) parts.insert(spec.substr(alias.size()));
    }
  }
  return parts;
}

std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

}  // namespace

Result<PackageInfo> read_package_info(std::string_view document) {
  const Err malformed{ErrorCode::RegistryMalformed, msg::kRegistryMalformed};
  if (has_long_structural_run(document)) return malformed;
  Document doc;
  DocumentReader reader(doc);
  const bool parsed = json::sax_parse(document, &reader);
  if (!parsed || !doc.object || !doc.latest) return malformed;
  const auto latest = parse_version(*doc.latest);
  if (!latest) return malformed;
  PackageInfo info{*latest, {}};
  if (!doc.times_listed) return info;
  const bool listed = doc.versions_listed;
  const std::set<std::string> parts = listed ? platform_parts(doc) : std::set<std::string>();
  for (const auto& [name, when] : doc.times) {
    if (parts.count(name) != 0) continue;
    const auto version = parse_version(name);
    if (!version || !when) continue;
    const auto published = read_utc_time(*when);
    if (!published) continue;
    Release release{*version, *published, std::nullopt};
    if (listed) {
      const auto manifest = doc.versions.find(name);
      if (manifest == doc.versions.end()) continue;  // unpublished: nothing to install
      release.engines_node = manifest->second.engines_node;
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

namespace {

platform::HttpRequest package_request(const NpmConfig& config, const std::string& package,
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
  return request;
}

Result<PackageInfo> read_response(const platform::HttpResponse& response,
                                  std::chrono::milliseconds limit) {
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

}  // namespace

Result<PackageInfo> fetch_package(const NpmConfig& config, const std::string& package,
                                  const platform::Environment& env,
                                  std::chrono::milliseconds limit) {
  return read_response(platform::http_get(package_request(config, package, env, limit)), limit);
}

std::vector<Result<PackageInfo>> fetch_packages(const NpmConfig& config,
                                                const std::vector<std::string>& packages,
                                                const platform::Environment& env,
                                                std::chrono::milliseconds limit) {
  std::vector<platform::HttpRequest> requests;
  for (const std::string& package : packages) {
    requests.push_back(package_request(config, package, env, limit));
  }
  std::vector<Result<PackageInfo>> results;
  for (const platform::HttpResponse& response : platform::http_get_all(requests)) {
    results.push_back(read_response(response, limit));
  }
  return results;
}

}  // namespace orvanta
