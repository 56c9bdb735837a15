/*
 * Turns a bundle's JSON text into a Bundle and back. Reading narrows step by step: the size is
 * bounded, the text is parsed while repeated keys are watched for, then bundle_of checks the
 * document member by member. The first fault is thrown as Fail and read_bundle hands it back as a
 * BundleFault, so a caller gets a bundle or a fault, not both. Export looks for the catalog's
 * tools side by side, then gathers them in catalog order. Both directions use version_text and
 * copy_source_text, so reader and writer share one spelling.
 */
#include "core/bundles/bundle.hpp"

#include <functional>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/catalog/catalog.hpp"
#include "core/common/side_by_side.hpp"
#include "core/versions/version.hpp"
#include "platform/files.hpp"
#include "platform/shell_env.hpp"

namespace orvanta {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A value from the file as a message shows it: never more than a line.
std::string shown(const json& v) {
  std::string text = v.is_string() ? v.get<std::string>() : v.dump();
  constexpr std::size_t kShown = 80;
  if (text.size() > kShown) text = text.substr(0, kShown) + "…";
  for (char& c : text) {
    // The cast matters where char is signed: a UTF-8 byte of 0x80 or more would count as negative,
    // so below 0x20, and become '?'. Line breaks do become '?', which keeps the message on one
    // line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

// Thrown by fail() from any depth of the checks and caught in read_bundle, so bundle_of has to run
// inside that try.
struct Fail {
  BundleFault fault;
};

// Being noreturn lets source_of end in a call to it without a return of its own.
[[noreturn]] void fail(const std::string& reason, const std::string& at,
                       const std::string& value = {}) {
  throw Fail{BundleFault{reason, at, value}};
}

// Only the members named, each of the type asked for.
void only_members(const json& object, const std::string& at,
                  std::initializer_list<const char*> names) {
  // Call typed() for an object first: items() of an array would give its indices as keys. An extra
  // "note" in the first tool is reported at "tools[0].note".
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const char* name : names) known = known || key == name;
    if (!known) fail("unknown_member", at.empty() ? key : at + "." + key, key);
  }
}

// Null counts as present, so "skipVersion": null passes here while leaving the member out does
// not. The reference points into the document and lives as long as it does.
const json& member(const json& object, const std::string& at, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) fail("missing_member", at.empty() ? name : at + "." + name, name);
  return *it;
}

std::string join(const std::string& at, const char* name) {
  return at.empty() ? name : at + "." + name;
}

// Returns its argument so that checks can be chained. The parser stores plain non-negative
// integers as unsigned, but "-0" as a signed 0, which the second test lets in; 1.0 is a float and
// is refused.
const json& typed(const json& v, const std::string& at, json::value_t type, const char* expected) {
  const bool number =
      type == json::value_t::number_unsigned &&
      (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0));
  if (!number && v.type() != type) fail("wrong_type", at, expected);
  return v;
}

std::string version_of(const json& v, const std::string& at) {
  const std::string text = typed(v, at, json::value_t::string, "string").get<std::string>();
  // The text itself must be the version, written as this build writes one:
  // nothing before it, nothing after it, no build suffix to hide text in.
  const std::optional<Version> parsed = parse_version(text);
  // An empty `parsed` has to be ruled out before it is dereferenced. What passes is byte for byte
  // what version_text writes, the form BundleTool::version promises.
  if (!parsed || version_text(*parsed) != text) fail("not_a_version", at, shown(v));
  return text;
}

// Compares with the words bundle_text writes. A CopySource missing from this list would be refused
// on reading, so a new value has to be added here too.
CopySource source_of(const json& v, const std::string& at) {
  const std::string text = typed(v, at, json::value_t::string, "string").get<std::string>();
  for (const CopySource s :
       {CopySource::Npm, CopySource::Script, CopySource::Git, CopySource::Unknown}) {
    if (text == copy_source_text(s)) return s;
  }
  fail("unknown_source", at, shown(v));
}

// Requires all three members even where they hold defaults; bundle_text writes all three for that
// reason.
UpdatePolicy policy_of(const json& v, const std::string& at) {
  typed(v, at, json::value_t::object, "object");
  only_members(v, at, {"skipVersion", "ignoreUpdates", "minReleaseAgeDays"});
  UpdatePolicy policy;
  const json& skip = member(v, at, "skipVersion");
  if (!skip.is_null()) policy.skip_version = version_of(skip, join(at, "skipVersion"));
  policy.ignore_updates = typed(member(v, at, "ignoreUpdates"), join(at, "ignoreUpdates"),
                                json::value_t::boolean, "boolean")
                              .get<bool>();
  const json& days = typed(member(v, at, "minReleaseAgeDays"), join(at, "minReleaseAgeDays"),
                           json::value_t::number_unsigned, "non-negative integer");
  // Days past a lifetime are a typo or a trick, not a policy.
  constexpr std::uint64_t kMaxDays = 36500;
  // The limit is inclusive: 36500 passes, 36501 is refused with the same reason as a value of the
  // wrong type.
  if (days.get<std::uint64_t>() > kMaxDays)
    fail("wrong_type", join(at, "minReleaseAgeDays"), "non-negative integer");
  policy.min_release_age_days = days.get<std::uint64_t>();
  return policy;
}

Bundle bundle_of(const json& doc) {
  typed(doc, "", json::value_t::object, "object");
  only_members(doc, "", {"schema", "tools"});
  const json& schema = member(doc, "", "schema");
  typed(schema, "schema", json::value_t::number_unsigned, "non-negative integer");
  // Comes before the tools are looked at, so a file of another schema is reported as such and not
  // by some fault inside its tools.
  if (schema.get<std::uint64_t>() != static_cast<std::uint64_t>(kBundleSchema)) {
    fail("schema_unsupported", "schema", shown(schema));
  }
  const json& tools = typed(member(doc, "", "tools"), "tools", json::value_t::array, "array");
  // Either language would do: just the ids are compared, and they are the same in both.
  const ToolCatalog& catalog = tool_catalog(Language::En);
  Bundle bundle;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const std::string at = "tools[" + std::to_string(i) + "]";
    const json& t = typed(tools[i], at, json::value_t::object, "object");
    only_members(t, at, {"id", "version", "source", "policy"});
    BundleTool tool;
    const json& id = typed(member(t, at, "id"), join(at, "id"), json::value_t::string, "string");
    tool.id = id.get<std::string>();
    if (find_tool(catalog, tool.id) == nullptr) fail("unknown_tool", join(at, "id"), shown(id));
    // insert() gives false for an id already held: "opencode" at places 0 and 2 is reported at
    // "tools[2].id". An empty array is no fault and gives a bundle without tools.
    if (!seen.insert(tool.id).second) fail("duplicate_tool", join(at, "id"), shown(id));
    tool.version = version_of(member(t, at, "version"), join(at, "version"));
    tool.source = source_of(member(t, at, "source"), join(at, "source"));
    tool.policy = policy_of(member(t, at, "policy"), join(at, "policy"));
    // The file's order is kept, nothing is sorted. A fault in a later tool throws and drops the
    // tools gathered so far.
    bundle.tools.push_back(std::move(tool));
  }
  return bundle;
}

}  // namespace

// Words a fault by its reason; `where` is empty when the fault has no place. Reason
// "not_a_version" at "tools[1].version" with value "abc" gives: The bundle has no version at
// tools[1].version: "abc".
std::string bundle_fault_message(const BundleFault& f) {
  const std::string where = f.at.empty() ? "" : " at " + f.at;
  if (f.reason == "too_large")
    return "The bundle is larger than " + std::to_string(kBundleMaxBytes / 1024) + " KB";
  if (f.reason == "unreadable") return "The bundle could not be read: " + f.value;
  if (f.reason == "not_json") return "The bundle is not JSON" + where;
  if (f.reason == "wrong_type")
    return "The bundle has a wrong type" + where + ": expected " + f.value;
  if (f.reason == "missing_member") return "The bundle lacks " + f.at;
  if (f.reason == "unknown_member") return "The bundle has an unknown member " + f.at;
  if (f.reason == "schema_unsupported")
    return "The bundle's schema " + f.value + " is not one this version reads";
  if (f.reason == "not_a_version")
    return "The bundle has no version" + where + ": \"" + f.value + "\"";
  if (f.reason == "unknown_tool")
    return "The bundle names an unknown tool" + where + ": \"" + f.value + "\"";
  if (f.reason == "unknown_source")
    return "The bundle names an unknown source" + where + ": \"" + f.value + "\"";
  if (f.reason == "duplicate_member") return "The bundle gives a member twice";
  if (f.reason == "duplicate_tool")
    return "The bundle names a tool twice" + where + ": \"" + f.value + "\"";
  // Catches a reason without a sentence above, so a newly added one still gives a message.
  return "The bundle is not valid" + where;
}

BundleRead read_bundle(const std::string& text) {
  if (text.size() > kBundleMaxBytes) return {std::nullopt, BundleFault{"too_large", "", ""}};
  // A member given twice is a file written to mislead its reader: the one a
  // person reads first is not the one a parser keeps.
  std::vector<std::set<std::string>> keys;
  bool twice = false;
  // Keeps one set of keys for each object still open, the innermost last. Thus "id" in two tools
  // is no repeat, and after an inner object closes, keys are compared with the outer object's
  // again. Returning true keeps the parsed value in the document.
  const auto watch = [&keys, &twice](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) keys.emplace_back();
    if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == json::parse_event_t::key && !keys.empty() &&
        !keys.back().insert(parsed.get<std::string>()).second) {
      twice = true;
    }
    return true;
  };
  // The last argument turns parse exceptions off: bad text comes back as a discarded value, tested
  // below. A repeated key is reported just when the whole text parsed; otherwise "not_json" wins.
  json doc = json::parse(text, watch, false);
  if (!doc.is_discarded() && twice) return {std::nullopt, BundleFault{"duplicate_member", "", ""}};
  if (doc.is_discarded()) return {std::nullopt, BundleFault{"not_json", "", ""}};
  try {
    return {bundle_of(doc), std::nullopt};
  } catch (const Fail& f) {
    return {std::nullopt, f.fault};
  }
}

BundleRead read_bundle_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // Asked first so that a big file is reported as "too_large" and not in the reader's words. If
  // the size cannot be had, the read below reports the failure. The limit is passed on as well,
  // because the file can change in between.
  if (!ec && size > kBundleMaxBytes) return {std::nullopt, BundleFault{"too_large", "", ""}};
  const Result<std::string> text = platform::read_regular_file(path, kBundleMaxBytes);
  if (!text) return {std::nullopt, BundleFault{"unreadable", "", text.error()}};
  return read_bundle(text.value());
}

// Built with ordered_json because plain json sorts members by name; here they stay in the order
// they are added. No skipped version is written as null, since policy_of wants the member present.
std::string bundle_text(const Bundle& bundle) {
  ordered_json tools = ordered_json::array();
  for (const BundleTool& t : bundle.tools) {
    ordered_json policy = ordered_json::object();
    policy["skipVersion"] =
        t.policy.skip_version ? ordered_json(*t.policy.skip_version) : ordered_json(nullptr);
    policy["ignoreUpdates"] = t.policy.ignore_updates;
    policy["minReleaseAgeDays"] = t.policy.min_release_age_days;
    tools.push_back(ordered_json{{"id", t.id},
                                 {"version", t.version},
                                 {"source", copy_source_text(t.source)},
                                 {"policy", policy}});
  }
  const ordered_json doc{{"schema", bundle.schema}, {"tools", tools}};
  return doc.dump(2) + "\n";
}

ExportedBundle export_machine() {
  const ToolCatalog& catalog = tool_catalog(Language::En);
  const platform::Environment env = platform::build_environment();
  // Sized before the jobs start, so each job fills its own slot and the vector does not move under
  // them; no lock is needed.
  std::vector<std::vector<ToolCopy>> found(catalog.size());
  std::vector<std::function<void()>> jobs;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    // `i` is captured by value because it changes as the loop goes on. The rest is held by
    // reference, so the jobs must be finished when run_side_by_side returns; the loop below reads
    // their results at once.
    jobs.emplace_back([&, i] { found[i] = find_copies(copy_query(catalog[i]), env); });
  }
  run_side_by_side(jobs);
  ExportedBundle out;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const ToolCopy* running = running_copy(found[i]);
    // A tool with no running copy is in neither list; one that runs but gives no readable version
    // goes to left_out.
    if (running == nullptr) continue;
    const std::optional<Version> version =
        running->version ? parse_version(*running->version) : std::nullopt;
    if (!version) {
      out.left_out.push_back(catalog[i].id);
      continue;
    }
    UpdatePolicy policy = read_update_policy(catalog[i].id);
    // A skipped version the store holds as no version would make the file
    // unreadable: it is left out, as the check ignores it too.
    if (policy.skip_version) {
      const auto skipped = parse_version(*policy.skip_version);
      // Rewritten through version_text because version_of refuses a version spelled in another
      // way.
      policy.skip_version =
          skipped ? std::optional<std::string>(version_text(*skipped)) : std::nullopt;
    }
    out.bundle.tools.push_back(
        BundleTool{catalog[i].id, version_text(*version), running->source, policy});
  }
  return out;
}

Status write_bundle_file(const std::filesystem::path& path, const Bundle& bundle) {
  return platform::write_file_atomically(path, bundle_text(bundle));
}

}  // namespace orvanta
