#include "core/updates/npm_config_files.hpp"

#include <cctype>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "core/catalog/app_info.hpp"
#include "core/updates/manifest.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

constexpr bool kWindows = kBuildOs == OsType::Windows;

// An npmrc bigger than this is no configuration file.
constexpr std::size_t kMaxNpmrcSize = std::size_t{1} << 20;

// npm's own default registry, for every npm that sets none in its builtin
// npmrc.
constexpr const char* kDefaultRegistry = "https://registry.npmjs.org/";

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// ini's reading of a key or a value: a quoted text unquoted (a double-quoted
// one read as JSON), an unquoted one up to its first unescaped `;` or `#`.
std::string unquote(std::string_view raw) {
  const std::string_view v = trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    std::string inner(v.substr(1, v.size() - 2));
    // ini tries JSON on what it unquoted; a single-quoted text rarely is JSON.
    const std::string candidate = v.front() == '"' ? std::string(v) : inner;
    const auto parsed = nlohmann::json::parse(candidate, nullptr, false);
    if (parsed.is_string()) return parsed.get<std::string>();
    return v.front() == '"' ? std::string(v) : inner;
  }
  std::string out;
  bool escaped = false;
  for (const char c : v) {
    if (escaped) {
      if (c != '\\' && c != ';' && c != '#') out += '\\';
      out += c;
      escaped = false;
    } else if (c == ';' || c == '#') {
      break;
    } else if (c == '\\') {
      escaped = true;
    } else {
      out += c;
    }
  }
  if (escaped) out += '\\';
  return std::string(trim(out));
}

// ${NAME} and ${NAME?} from `env`, with npm's backslash escapes: an odd run of
// backslashes before the `$` keeps the reference as written. A reference to
// an unset NAME without "?" stays as written and is named in `unset`.
std::string expand(std::string_view text, const platform::Environment& env,
                   std::vector<std::string>& unset) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find("${", pos);
    if (start == std::string_view::npos) break;
    std::size_t end = start + 2;
    while (end < text.size() && text[end] != '}' && text[end] != '$' && text[end] != '{' &&
           text[end] != '?') {
      ++end;
    }
    const bool optional = end < text.size() && text[end] == '?';
    const std::size_t close = optional ? end + 1 : end;
    if (end == start + 2 || close >= text.size() || text[close] != '}') {
      out.append(text.substr(pos, start + 2 - pos));
      pos = start + 2;
      continue;
    }
    std::size_t slashes = 0;
    while (slashes < start - pos && text[start - 1 - slashes] == '\\') ++slashes;
    out.append(text.substr(pos, start - slashes - pos));
    const std::string name(text.substr(start + 2, end - start - 2));
    const std::string_view whole = text.substr(start, close + 1 - start);
    out.append(slashes / 2, '\\');
    if (slashes % 2 == 1) {
      out.append(whole);
    } else if (const auto it = env.find(name); it != env.end()) {
      out += it->second;
    } else if (!optional) {
      unset.push_back(name);
      out.append(whole);
    }
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

// What a file held, or why it cannot be read the way npm reads it.
struct LoadedFile {
  std::map<std::string, NpmrcValue> values;
  std::optional<std::string> unreadable;
};

LoadedFile load_npmrc(const fs::path& file, const platform::Environment& env) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // npm skips a file that is not there; any other failure it reports.
  if (status.type() == fs::file_type::not_found) return {};
  Result<std::string> text = platform::read_regular_file(file, kMaxNpmrcSize);
  if (!text) return LoadedFile{{}, file.string() + ": " + text.error()};
  return LoadedFile{parse_npmrc(text.value(), env), std::nullopt};
}

// A layer of npm's configuration: where its values came from, for the
// reason given when npm must be asked.
struct Layer {
  std::string where;
  std::map<std::string, NpmrcValue> values;
};

std::optional<std::string> env_value(const platform::Environment& env, const char* name) {
  const auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// The npm_config_* variables as npm names their keys: case ignored, the
// underscores after the first character read as dashes, empty ones skipped.
// Two spellings of one key that disagree are npm's to settle.
Layer env_layer(const platform::Environment& env, std::string& conflict) {
  Layer layer{"the environment", {}};
  constexpr std::string_view kPrefix = "npm_config_";
  for (const auto& [name, value] : env) {
    if (name.size() <= kPrefix.size() || value.empty()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < kPrefix.size() && matches; ++i) {
      matches = std::tolower(static_cast<unsigned char>(name[i])) == kPrefix[i];
    }
    if (!matches) continue;
    std::string key = name.substr(kPrefix.size());
    if (key.rfind("//", 0) != 0) {
      for (std::size_t i = 0; i < key.size(); ++i) {
        if (i > 0 && key[i] == '_') key[i] = '-';
        key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
      }
    }
    NpmrcValue v;
    v.text = value;
    const auto [it, added] = layer.values.emplace(key, v);
    if (!added && it->second.text != value) conflict = name;
  }
  return layer;
}

// A value of the layers, the first layer that sets it winning.
struct Found {
  const NpmrcValue* value = nullptr;
  const Layer* layer = nullptr;
};

Found find(const std::vector<const Layer*>& layers, const std::string& key) {
  for (const Layer* layer : layers) {
    if (const auto it = layer->values.find(key); it != layer->values.end()) {
      return Found{&it->second, layer};
    }
  }
  return {};
}

class Reader {
 public:
  explicit Reader(const platform::Environment& env) : env_(env) {}

  bool failed() const { return !why_.empty(); }
  const std::string& why() const { return why_; }
  void fail(std::string why) {
    if (why_.empty()) why_ = std::move(why);
  }

  // A text value; nothing when no layer sets it, or when the first that does
  // sets it to false or null (npm's way to say "none").
  std::optional<std::string> text(const std::vector<const Layer*>& layers, const std::string& key,
                                  bool none_allowed) {
    const Found f = find(layers, key);
    if (f.value == nullptr || !usable(f, key)) return std::nullopt;
    switch (f.value->kind) {
      case NpmrcValue::Kind::Text:
        return f.value->text;
      case NpmrcValue::Kind::False:
      case NpmrcValue::Kind::Null:
        if (!none_allowed) fail(key + " in " + f.layer->where + " is not a text");
        return std::nullopt;
      default:
        fail(key + " in " + f.layer->where + " is not a text");
        return std::nullopt;
    }
  }

  // A path value as npm's path type reads it: "~/" from the home folder, a
  // relative one from the current folder.
  std::optional<fs::path> path(const std::vector<const Layer*>& layers, const std::string& key,
                               bool none_allowed) {
    const auto t = text(layers, key, none_allowed);
    if (!t || t->empty()) return std::nullopt;
    return resolve(*t);
  }

  fs::path resolve(const std::string& t) const {
    const bool from_home = t.rfind("~/", 0) == 0 || (kWindows && t.rfind("~\\", 0) == 0);
    fs::path p = from_home ? home() / fs::path(t.substr(2)) : fs::path(t);
    std::error_code ec;
    if (p.is_relative()) p = fs::absolute(p, ec);
    return p.lexically_normal();
  }

  std::optional<bool> boolean(const std::vector<const Layer*>& layers, const std::string& key) {
    const Found f = find(layers, key);
    if (f.value == nullptr || !usable(f, key)) return std::nullopt;
    if (f.value->kind == NpmrcValue::Kind::True) return true;
    if (f.value->kind == NpmrcValue::Kind::False) return false;
    if (f.value->kind == NpmrcValue::Kind::Text && f.value->text == "true") return true;
    if (f.value->kind == NpmrcValue::Kind::Text && f.value->text == "false") return false;
    fail(key + " in " + f.layer->where + " is not true or false");
    return std::nullopt;
  }

  fs::path home() const {
    return fs::path(env_value(env_, kWindows ? "USERPROFILE" : "HOME").value_or(""));
  }

 private:
  bool usable(const Found& f, const std::string& key) {
    if (f.value->unset.empty()) return true;
    fail(key + " in " + f.layer->where + " names ${" + f.value->unset.front() +
         "}, which is not set");
    return false;
  }

  const platform::Environment& env_;
  std::string why_;
};

std::string with_slash(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

// The first line of `text` that holds `mark`, else its first line.
std::string first_line_with(std::string_view text, std::string_view mark) {
  std::size_t start = 0;
  std::string fallback;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_unicode_whitespace(text.substr(start, end - start));
    if (!line.empty() && fallback.empty()) fallback = line;
    if (line.find(mark) != std::string_view::npos) return std::string(line);
    start = end + 1;
  }
  return fallback;
}

// "20 s".
std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

bool is_web_address(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

std::map<std::string, NpmrcValue> parse_npmrc(std::string_view text,
                                              const platform::Environment& env) {
  std::map<std::string, NpmrcValue> values;
  bool in_section = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // Keys under a section are the section's, not npm's.
      in_section = true;
      continue;
    }
    if (in_section) continue;
    const std::size_t eq = raw.find('=');
    if (eq == 0) continue;
    std::string key = unquote(raw.substr(0, eq));
    bool list = key.size() > 2 && key.compare(key.size() - 2, 2, "[]") == 0;
    if (list) key.resize(key.size() - 2);
    if (key == "__proto__") continue;
    std::vector<std::string> unset;
    key = expand(key, env, unset);
    NpmrcValue v;
    v.unset = std::move(unset);
    if (eq == std::string_view::npos) {
      v.kind = NpmrcValue::Kind::True;
    } else {
      const std::string value = unquote(raw.substr(eq + 1));
      if (value == "true") {
        v.kind = NpmrcValue::Kind::True;
      } else if (value == "false") {
        v.kind = NpmrcValue::Kind::False;
      } else if (value == "null") {
        v.kind = NpmrcValue::Kind::Null;
      } else {
        v.text = expand(value, env, v.unset);
      }
    }
    const auto had = values.find(key);
    if (!list && (had == values.end() || had->second.kind != NpmrcValue::Kind::List)) {
      values[key] = std::move(v);  // the later line wins
      continue;
    }
    // A list gathers its lines; a plain line before it becomes its first item.
    NpmrcValue& slot = values[key];
    if (had != values.end() && slot.kind != NpmrcValue::Kind::List) {
      NpmrcValue first = std::move(slot);
      slot = NpmrcValue{};
      slot.items.push_back(first.text);
      slot.unset = std::move(first.unset);
    }
    slot.kind = NpmrcValue::Kind::List;
    slot.items.push_back(v.text);
    slot.unset.insert(slot.unset.end(), v.unset.begin(), v.unset.end());
  }
  return values;
}

std::optional<NpmInstall> find_npm_install(const platform::Environment& env) {
  const auto npm = platform::locate_command("npm", env);
  if (!npm) return std::nullopt;
  std::optional<fs::path> package;
  // A link into npm's package (…/node_modules/npm/bin/npm-cli.js), or on
  // Windows a shim beside node_modules\npm.
  std::vector<fs::path> candidates;
  for (fs::path p = npm->parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    candidates.push_back(p);
  }
  if (kWindows) candidates.insert(candidates.begin(), npm->parent_path() / "node_modules" / "npm");
  for (const fs::path& folder : candidates) {
    Result<std::string> manifest =
        platform::read_regular_file(folder / "package.json", std::size_t{1} << 20);
    if (manifest && manifest_version(manifest.value(), "npm")) {
      package = folder;
      break;
    }
  }
  if (!package) return std::nullopt;
  NpmInstall found{*package, std::nullopt};
  // npm.cmd runs the node.exe beside it when there is one; npm-cli.js runs
  // the node of the PATH.
  std::error_code ec;
  if (kWindows && fs::is_regular_file(npm->parent_path() / "node.exe", ec)) {
    found.node = fs::canonical(npm->parent_path() / "node.exe", ec);
  } else {
    found.node = platform::locate_command("node", env);
  }
  return found;
}

NpmConfigReading read_npm_config_files(const NpmInstall& npm, const platform::Environment& env) {
  Reader reader(env);
  std::string conflict;
  const Layer from_env = env_layer(env, conflict);
  if (!conflict.empty()) return {std::nullopt, conflict + " is set more than once"};

  const fs::path builtin_file = npm.package / "npmrc";
  LoadedFile builtin_loaded = load_npmrc(builtin_file, env);
  if (builtin_loaded.unreadable) return {std::nullopt, *builtin_loaded.unreadable};
  const Layer builtin{builtin_file.string(), std::move(builtin_loaded.values)};

  // npm's default prefix: $PREFIX, else the folder of Node.js's folder (on
  // Windows Node.js's own folder), under $DESTDIR when set.
  fs::path default_prefix;
  if (const auto prefix = env_value(env, "PREFIX"); prefix && !prefix->empty()) {
    default_prefix = *prefix;
  } else {
    if (!npm.node) return {std::nullopt, "npm's Node.js is not on the PATH"};
    default_prefix = kWindows ? npm.node->parent_path() : npm.node->parent_path().parent_path();
    if (const auto destdir = env_value(env, "DESTDIR"); destdir && !destdir->empty() && !kWindows) {
      default_prefix = fs::path(*destdir) / default_prefix.relative_path();
    }
  }

  const fs::path userconfig =
      reader.path({&from_env, &builtin}, "userconfig", false).value_or(reader.home() / ".npmrc");
  LoadedFile user_loaded = load_npmrc(userconfig, env);
  if (user_loaded.unreadable) return {std::nullopt, *user_loaded.unreadable};
  const Layer user{userconfig.string(), std::move(user_loaded.values)};

  // The global file sits under the prefix known before it is read.
  const fs::path prefix_before =
      reader.path({&from_env, &user, &builtin}, "prefix", false).value_or(default_prefix);
  const fs::path globalconfig = reader.path({&from_env, &user, &builtin}, "globalconfig", false)
                                    .value_or(prefix_before / "etc" / "npmrc");
  LoadedFile global_loaded = load_npmrc(globalconfig, env);
  if (global_loaded.unreadable) return {std::nullopt, *global_loaded.unreadable};
  const Layer global{globalconfig.string(), std::move(global_loaded.values)};
  if (reader.failed()) return {std::nullopt, reader.why()};

  const std::vector<const Layer*> layers{&from_env, &user, &global, &builtin};
  NpmConfig c;
  c.prefix = reader.path(layers, "prefix", false).value_or(default_prefix);
  const std::string registry = reader.text(layers, "registry", false).value_or(kDefaultRegistry);
  if (!is_web_address(registry)) reader.fail("the registry " + registry + " is not a web address");
  c.registry = with_slash(registry);
  // Every "@scope:registry" any layer names, the first layer's winning.
  for (const Layer* layer : layers) {
    for (const auto& [key, value] : layer->values) {
      constexpr std::string_view kSuffix = ":registry";
      if (key.size() <= kSuffix.size() + 1 || key.front() != '@' ||
          key.compare(key.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        continue;
      }
      const std::string scope = key.substr(0, key.size() - kSuffix.size());
      if (c.scope_registries.count(scope) != 0) continue;
      if (const auto url = reader.text(layers, key, false)) {
        if (!is_web_address(*url)) reader.fail("the registry of " + scope + " is not a web address");
        c.scope_registries[scope] = with_slash(*url);
      }
    }
  }
  c.proxy = reader.text(layers, "proxy", true);
  c.https_proxy = reader.text(layers, "https-proxy", true);
  if (const Found f = find(layers, "noproxy"); f.value != nullptr) {
    if (!f.value->unset.empty()) {
      reader.fail("noproxy in " + f.layer->where + " names ${" + f.value->unset.front() +
                  "}, which is not set");
    } else if (f.value->kind == NpmrcValue::Kind::List) {
      for (const std::string& host : f.value->items) {
        if (host.empty()) continue;
        if (!c.no_proxy.empty()) c.no_proxy += ',';
        c.no_proxy += host;
      }
    } else if (f.value->kind == NpmrcValue::Kind::Text) {
      c.no_proxy = f.value->text;
    }
  }
  if (const auto cafile = reader.path(layers, "cafile", true)) c.ca_file = cafile->string();
  c.strict_ssl = reader.boolean(layers, "strict-ssl").value_or(true);
  if (reader.failed()) return {std::nullopt, reader.why()};
  c.npmrc_files = {userconfig, globalconfig, builtin_file};
  return {std::move(c), {}};
}

NpmConfigReading read_npm_config_files(const platform::Environment& env) {
  const auto npm = find_npm_install(env);
  if (!npm) return {std::nullopt, "the npm command does not lead into an npm package"};
  return read_npm_config_files(*npm, env);
}

Result<NpmConfig> query_npm_config(std::chrono::milliseconds limit) {
  const Result<platform::Captured> run = platform::run_captured(
      platform::command_request("npm", {"config", "ls", "-l", "--json"}), limit);
  if (!run) {
    if (run.error() == msg::kProgramNotFound) return Err{ErrorCode::NpmNotFound, msg::kNpmNotFound};
    return Err{ErrorCode::CommandFailed, msg::kCommandFailed + run.error()};
  }
  const platform::Captured& c = run.value();
  if (c.timed_out) return Err{ErrorCode::TimedOut, msg::kNpmTimedOut + seconds_text(limit)};
  if (c.too_large) return Err{ErrorCode::NpmMalformed, msg::kNpmMalformed};
  if (c.exit_code != 0) {
    // cmd's answer for a command it cannot find.
    if (kBuildOs == OsType::Windows && c.exit_code == 9009) return Err{ErrorCode::NpmNotFound, msg::kNpmNotFound};
    std::string message = msg::kNpmFailed + std::to_string(c.exit_code);
    if (const std::string line = first_line_with(utf8_lossy(c.err), "ERR"); !line.empty()) {
      message += ": " + line;
    }
    return Err{ErrorCode::NpmFailed, message};
  }
  return read_npm_config(c.out);
}

}  // namespace orvanta
