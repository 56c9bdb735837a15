/*
 * Turns update checks into a list of offers, keeps the list last announced as JSON in the state
 * folder, and tells whether a list holds anything not announced yet. has_news works on two lists
 * in memory, so reading before it and writing after it are the caller's steps. Reading answers a
 * failure with an empty list, while writing returns its failure. The schedule functions hand over
 * to the platform layer and do not touch the file.
 */
#include "core/updates/background.hpp"

#include <nlohmann/json.hpp>

#include "platform/files.hpp"

namespace orvanta {
namespace {

using nlohmann::json;

// Written by this program only; a hand-edited or torn file is simply a
// history of nothing announced.
constexpr std::size_t kMaxAnnouncedSize = std::size_t{1} << 16;

std::filesystem::path announced_file() {
  // An empty folder is passed on as it is: joined with the name it would become a relative path,
  // and the file would land in the current folder.
  const std::filesystem::path folder = platform::state_folder();
  return folder.empty() ? folder : folder / "announced-offers.json";
}

}  // namespace

std::vector<OfferedUpdate> offers_in(const std::vector<UpdateCheck>& checks) {
  std::vector<OfferedUpdate> offers;
  for (const UpdateCheck& check : checks) {
    if (!check.offered) continue;
    offers.push_back({check.tool_id,
                      check.installed_version ? version_text(*check.installed_version) : "",
                      version_text(*check.offered)});
  }
  return offers;
}

std::vector<OfferedUpdate> read_announced_offers() {
  const std::filesystem::path file = announced_file();
  if (file.empty()) return {};
  const Result<std::string> text = platform::read_regular_file(file, kMaxAnnouncedSize);
  if (!text) return {};
  // With false as the last argument, bad JSON gives a discarded value instead of an exception, and
  // is_object() refuses it below.
  const json parsed = json::parse(text.value(), nullptr, false);
  std::vector<OfferedUpdate> offers;
  if (!parsed.is_object() || !parsed.contains("offers") || !parsed["offers"].is_array())
    return offers;
  for (const json& item : parsed["offers"]) {
    if (!item.is_object()) continue;
    const auto text_of = [&item](const char* key) {
      const auto it = item.find(key);
      return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    OfferedUpdate offer{text_of("tool_id"), text_of("installed"), text_of("offered")};
    // An empty installed version is kept, since offers_in writes one when the version is unknown.
    if (!offer.tool_id.empty() && !offer.offered.empty()) offers.push_back(std::move(offer));
  }
  return offers;
}

Status write_announced_offers(const std::vector<OfferedUpdate>& offers) {
  const std::filesystem::path file = announced_file();
  if (file.empty()) return Err{ErrorCode::IoError, "No state folder is known on this system"};
  json list = json::array();
  for (const OfferedUpdate& o : offers) {
    list.push_back({{"tool_id", o.tool_id}, {"installed", o.installed}, {"offered", o.offered}});
  }
  return platform::write_file_atomically(file, json{{"offers", list}}.dump(2) + "\n");
}

bool has_news(const std::vector<OfferedUpdate>& offers,
              const std::vector<OfferedUpdate>& announced) {
  for (const OfferedUpdate& o : offers) {
    bool known = false;
    // The installed version is left out of the match: 1.1 to 1.3 and 1.2 to 1.3 are the same news.
    for (const OfferedUpdate& a : announced)
      known = known || (a.tool_id == o.tool_id && a.offered == o.offered);
    if (!known) return true;
  }
  return false;
}

BackgroundChecks get_background_checks() {
  return platform::read_background_checks();
}

Result<BackgroundChecks> set_background_checks(bool on, bool at_login) {
  return platform::change_background_checks(on, at_login);
}

}  // namespace orvanta
