#include "core/inspect/copies.hpp"

#include <functional>

#include "core/common/side_by_side.hpp"
#include "core/inspect/inspect.hpp"
#include "core/versions/version.hpp"
#include "platform/files.hpp"
#include "platform/npm_layout.hpp"
#include "platform/process.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;


// Compared as written after the links are followed; a folder that does not
// exist (yet) is compared as it stands.
fs::path settled(const fs::path& p) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : canonical;
}

bool is_within(const fs::path& path, const fs::path& folder) {
  const fs::path inner = settled(path), outer = settled(folder);
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last piece of a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

bool in_git_checkout(const fs::path& resolved) {
  std::error_code ec;
  for (fs::path p = resolved.parent_path(); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / ".git", ec)) return true;
    if (p == p.root_path()) break;
  }
  return false;
}

// The prefix X of a file inside X/<modules>/<package>, where <modules> is
// npm's packages' folder of this system.
std::optional<fs::path> npm_prefix_of(const fs::path& resolved, const std::string& package) {
  if (package.empty()) return std::nullopt;
  const fs::path file = settled(resolved);
  const fs::path modules = platform::npm_modules_subfolder();
  const fs::path tail = modules / fs::path(package);
  for (fs::path p = file.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    const fs::path prefix = [&] {
      fs::path q = p;
      for (auto it = tail.begin(); it != tail.end(); ++it) q = q.parent_path();
      return q;
    }();
    if (prefix.empty()) break;
    if ((prefix / tail) == p) return prefix;
  }
  // A shim (codex.cmd) written into the prefix itself, beside the packages.
  if (platform::npm_shims_in_prefix()) {
    std::error_code ec;
    const fs::path prefix = file.parent_path();
    if (fs::is_directory(prefix / tail, ec)) return prefix;
  }
  return std::nullopt;
}

fs::path place_path(const std::string& place, const fs::path& home) {
  if (place.rfind("~/", 0) == 0) {
    if (home.empty()) return {};
    return home / fs::path(place.substr(2)).make_preferred();
  }
  return fs::path(place).make_preferred();
}

ToolCopy look_at(const fs::path& file, const CopyQuery& query, const fs::path& home) {
  ToolCopy copy;
  copy.path = file.string();
  std::error_code error;
  const fs::path resolved = fs::canonical(file, error);
  if (!error) copy.resolved = resolved.string();
  // A link that leads nowhere still tells whose it was.
  fs::path whose = resolved;
  if (error) {
    std::error_code link_error;
    const fs::path target = fs::read_symlink(file, link_error);
    whose = link_error ? file
            : target.is_absolute() ? target
                                   : (file.parent_path() / target).lexically_normal();
  }
  const Classified c = classify_copy(file, whose, query.npm_package, home, query.script_places);
  copy.source = c.source;
  if (c.npm_prefix) copy.npm_prefix = c.npm_prefix->string();
  if (error) {
    copy.broken = true;
    return copy;
  }
  if (const auto stamp = platform::file_stamp(resolved)) {
    copy.file_id = stamp->id;
    copy.changed_ns = stamp->changed_ns;
    copy.size = stamp->size;
  }
  const Result<platform::Captured> run =
      platform::run_captured(platform::probe_request(file.string(), query.version_flag), kProbeTimeLimit);
  // A file the system cannot start (a partial download, another machine's
  // binary), or one its interpreter cannot run.
  if (!run || (!run.value().timed_out && (run.value().exit_code == 126 || run.value().exit_code == 127))) {
    copy.broken = true;
    return copy;
  }
  const Verification verified = judge_verification(run);
  if (verified.version) {
    if (const auto v = find_version(*verified.version)) copy.version = version_text(*v);
  }
  return copy;
}

}  // namespace

const char* copy_source_text(CopySource source) {
  switch (source) {
    case CopySource::Npm: return "npm";
    case CopySource::Script: return "script";
    case CopySource::Git: return "git";
    case CopySource::Unknown: return "unknown";
  }
  return "unknown";
}

CopyQuery copy_query(const ToolInfo& tool) {
  const UpdateFeed feed = update_feed(tool.id);
  return CopyQuery{tool.cli_binary, tool.version_flag, feed.npm_package,
                   script_places(tool.id, kBuildOs)};
}

bool within_places(const fs::path& path, const fs::path& home, const std::vector<std::string>& places) {
  for (const std::string& place : places) {
    const fs::path where = place_path(place, home);
    if (!where.empty() && is_within(path, where)) return true;
  }
  return false;
}

Classified classify_copy(const fs::path& path, const fs::path& resolved, const std::string& package,
                         const fs::path& home, const std::vector<std::string>& places) {
  // npm first: a user prefix such as ~/.local shares its bin folder with the
  // vendors' scripts, but npm's links lead into its own package folder.
  if (auto prefix = npm_prefix_of(resolved, package)) return {CopySource::Npm, std::move(prefix)};
  // The place the PATH names counts as much as where a link leads: a vendor
  // script may link its bin entry into a versions folder of its own.
  if (within_places(resolved, home, places) || within_places(path, home, places)) {
    return {CopySource::Script, std::nullopt};
  }
  if (in_git_checkout(resolved)) return {CopySource::Git, std::nullopt};
  return {CopySource::Unknown, std::nullopt};
}

std::vector<ToolCopy> find_copies(const CopyQuery& query, const platform::Environment& env) {
  const fs::path home = platform::home_folder(env);
  const std::vector<fs::path> files = platform::command_files(query.cli_binary, env);
  std::vector<ToolCopy> copies(files.size());
  std::vector<std::function<void()>> jobs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    jobs.emplace_back([&, i] { copies[i] = look_at(files[i], query, home); });
  }
  run_side_by_side(jobs);
  // Two PATH folders that are one (/bin and /usr/bin on a merged system)
  // name one copy twice.
  std::vector<ToolCopy> distinct;
  for (ToolCopy& c : copies) {
    bool seen = false;
    for (const ToolCopy& kept : distinct) seen = seen || (c.resolved && kept.resolved == c.resolved);
    if (!seen) distinct.push_back(std::move(c));
  }
  // A terminal runs the first file that is there and may be started.
  const std::optional<fs::path> first = platform::locate_command(query.cli_binary, env);
  for (ToolCopy& c : distinct) {
    if (first && c.resolved && fs::path(*c.resolved) == *first) {
      c.runs = true;
      break;
    }
  }
  return distinct;
}

const ToolCopy* running_copy(const std::vector<ToolCopy>& copies) {
  for (const ToolCopy& c : copies) {
    if (c.runs) return &c;
  }
  return nullptr;
}

bool same_file(const ToolCopy& a, const ToolCopy& b) {
  return a.resolved && a.resolved == b.resolved && a.file_id == b.file_id &&
         a.changed_ns == b.changed_ns && a.size == b.size && a.version == b.version;
}

}  // namespace orvanta
