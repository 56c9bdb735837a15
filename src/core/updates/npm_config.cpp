/*
 * Reads npm's JSON configuration into an NpmConfig and answers from it which registry and proxy a
 * package uses. Credentials take a second path: registry_authorization turns a registry URL into
 * npm's key form, reads the npmrc files in the order given, and builds a header from the first
 * match. Nothing is cached, so the files are read again on each call.
 */
#include "core/updates/npm_config.hpp"

#include <sstream>

#include <nlohmann/json.hpp>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// An npmrc bigger than this is no configuration file.
constexpr std::size_t kMaxNpmrcSize = 1 << 20;

// Missing, of another type and empty all count as not set, so callers need to test only one case.
std::optional<std::string> text_member(const json& config, const char* name) {
  const auto it = config.find(name);
  if (it == config.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

std::string with_slash(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

// ${NAME} from `env`; an unset variable expands to nothing, as npm does.
std::string expand(std::string_view value, const platform::Environment& env) {
  std::string out;
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t start = value.find("${", pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = value.find('}', start + 2);
    // An unclosed reference ends the loop, and the rest is copied as written.
    if (end == std::string_view::npos) break;
    out.append(value.substr(pos, start - pos));
    const auto it = env.find(std::string(value.substr(start + 2, end - start - 2)));
    if (it != env.end()) out += it->second;
    // The search goes on behind the reference in the source text, so a "${" inside an inserted
    // value is not expanded again.
    pos = end + 1;
  }
  out.append(value.substr(pos));
  return out;
}

// "https://host:8443/path/" as npm keys its credentials: "//host:8443/path/".
std::string nerf_dart(const std::string& url) {
  const std::size_t scheme = url.find("//");
  if (scheme == std::string::npos) return {};
  std::string rest = url.substr(scheme);
  if (const std::size_t q = rest.find_first_of("?#"); q != std::string::npos) rest.erase(q);
  const std::size_t slash = rest.rfind('/');
  return rest.substr(0, slash + 1);
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  Result<std::string> text = platform::read_regular_file(path, kMaxNpmrcSize);
  if (!text) return std::nullopt;
  return std::move(text.value());
}

}  // namespace

Result<NpmConfig> read_npm_config(std::string_view json_text) {
  const json config = json::parse(json_text, nullptr, false);
  if (!config.is_object()) return Err{ErrorCode::NpmMalformed, msg::kNpmMalformed};
  NpmConfig c;
  const auto registry = text_member(config, "registry");
  if (!registry) return Err{ErrorCode::NpmMalformed, msg::kNpmMalformed};
  c.registry = with_slash(*registry);
  if (const auto prefix = text_member(config, "prefix")) c.prefix = std::filesystem::path(*prefix);
  for (const auto& [key, value] : config.items()) {
    // "@scope:registry"
    constexpr std::string_view kSuffix = ":registry";
    // The length test asks for at least one character after the "@": "@a:registry" passes,
    // "@:registry" does not.
    if (key.size() > kSuffix.size() + 1 && key.front() == '@' &&
        key.compare(key.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0 &&
        value.is_string()) {
      c.scope_registries[key.substr(0, key.size() - kSuffix.size())] =
          with_slash(value.get<std::string>());
    }
  }
  c.proxy = text_member(config, "proxy");
  c.https_proxy = text_member(config, "https-proxy");
  if (const auto it = config.find("noproxy"); it != config.end()) {
    // A list in recent npm, a comma-separated text in older ones.
    if (it->is_string()) c.no_proxy = it->get<std::string>();
    if (it->is_array()) {
      for (const json& host : *it) {
        if (!host.is_string() || host.get<std::string>().empty()) continue;
        if (!c.no_proxy.empty()) c.no_proxy += ',';
        c.no_proxy += host.get<std::string>();
      }
    }
  }
  c.ca_file = text_member(config, "cafile");
  if (const auto it = config.find("strict-ssl"); it != config.end() && it->is_boolean()) {
    c.strict_ssl = it->get<bool>();
  }
  // The user's file is added before the global one, and this order decides which credential wins,
  // since registry_authorization stops at its first match.
  for (const char* name : {"userconfig", "globalconfig"}) {
    if (const auto file = text_member(config, name)) c.npmrc_files.emplace_back(*file);
  }
  return c;
}

std::string registry_for(const NpmConfig& config, const std::string& package) {
  if (!package.empty() && package.front() == '@') {
    // "@scope/name" is looked up as "@scope". A scope without a registry of its own falls through
    // to the default one.
    const auto it = config.scope_registries.find(package.substr(0, package.find('/')));
    if (it != config.scope_registries.end()) return it->second;
  }
  return config.registry;
}

std::optional<std::string> proxy_for(const NpmConfig& config, const std::string& url) {
  // npm takes the https proxy for https registries and falls back to the
  // plain one; a plain-http registry takes only the plain one.
  if (url.rfind("https:", 0) == 0) return config.https_proxy ? config.https_proxy : config.proxy;
  return config.proxy;
}

std::map<std::string, std::string> read_npmrc(std::string_view text,
                                              const platform::Environment& env) {
  std::map<std::string, std::string> values;
  std::size_t pos = 0;
  // `pos` may equal the size once, which gives an empty last line; the step past `end` then stops
  // the loop, for an empty text too.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_blanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[') continue;
    // Only the first "=" splits the line, so a Base64 value keeps its padding: "k=abc==" gives
    // "abc==".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = expand(trim_blanks(line.substr(0, eq)), env);
    std::string_view value = trim_blanks(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      // Quotes come off before expansion, so quotes that a variable's value brings along are kept.
      value = value.substr(1, value.size() - 2);
    }
    // A key given twice keeps its later value.
    values[std::move(key)] = expand(value, env);
  }
  return values;
}

std::optional<std::string> registry_authorization(const std::vector<std::filesystem::path>& files,
                                                  const std::string& url,
                                                  const platform::Environment& env) {
  const std::string dart = nerf_dart(url);
  if (dart.size() <= 2) return std::nullopt;
  for (const std::filesystem::path& file : files) {
    const auto text = read_small_file(file);
    if (!text) continue;
    const auto values = read_npmrc(*text, env);
    // From the registry's own path up to its host, as npm looks.
    for (std::string key = dart; key.size() > 2;) {
      if (const auto t = values.find(key + ":_authToken");
          t != values.end() && !t->second.empty()) {
        return "Authorization: Bearer " + t->second;
      }
      if (const auto a = values.find(key + ":_auth"); a != values.end() && !a->second.empty()) {
        return "Authorization: Basic " + a->second;
      }
      key.pop_back();  // the trailing "/"
      const std::size_t slash = key.rfind('/');
      if (slash == std::string::npos || slash < 2) break;
      key.erase(slash + 1);
    }
  }
  return std::nullopt;
}

}  // namespace orvanta
