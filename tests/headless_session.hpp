// What one run of orvanta-headless wrote, line by line: replies and events,
// each parsed with its members in the order they were written.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace orvanta::test {

struct HeadlessSession {
  using json = nlohmann::ordered_json;

  int exit_code = 0;
  std::vector<json> replies;  // by order of arrival
  std::vector<json> events;
  std::vector<std::string> raw;

  static HeadlessSession parse(int exit_code, const std::string& out) {
    HeadlessSession s;
    s.exit_code = exit_code;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      s.raw.push_back(line);
      json j = json::parse(line);  // every line is one whole JSON value
      (j.contains("event") ? s.events : s.replies).push_back(std::move(j));
    }
    return s;
  }

  const json& reply(const json& id) const {
    for (const json& r : replies) {
      if (r["id"] == id) return r;
    }
    throw std::runtime_error("no reply for id " + id.dump());
  }

  std::vector<json> named(const std::string& name) const {
    std::vector<json> out;
    for (const json& e : events) {
      if (e["event"] == name) out.push_back(e["payload"]);
    }
    return out;
  }
};

#ifndef _WIN32
inline HeadlessSession run_headless(const std::string& input) {
  const HeadlessRun run = run_headless_raw(input);
  return HeadlessSession::parse(run.exit_code, run.out);
}
#endif

}  // namespace orvanta::test
