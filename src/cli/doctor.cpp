/*
 * Builds one text from a diagnosis and prints it in a single call: a table of the copies, a table
 * of the prerequisites when there are any, then the findings with their fixes. A finding arrives
 * as a code with named values; in Chinese the code picks a sentence that the values fill, and
 * otherwise the back end's message is used as it came. Nothing is kept between calls: the session
 * lends its terminal and takes the finished text.
 */
#include "cli/doctor.hpp"

#include <string>

#include "cli/terminal.hpp"
#include "cli/texts.hpp"

namespace orvanta::cli {
namespace {

// The first value under that name. A name the finding lacks gives an empty string, so a sentence
// gets a gap and not a failure.
std::string value_of(const Finding& f, const char* name) {
  for (const auto& [key, value] : f.values) {
    if (key == name) return value;
  }
  return "";
}

// A finding in the user's language, from its code and values; the back
// end's own English otherwise.
std::string finding_text(const Finding& f, const std::string& tool_name) {
  if (language() != Language::Zh) return f.message;
  const auto v = [&f](const char* name) { return value_of(f, name); };
  // An empty version would leave a hole in the sentence, so it shows as "?".
  const auto or_unknown = [](const std::string& version) { return version.empty() ? std::string("?") : version; };
  if (f.code == "shadowed_copy") {
    return say(Text::FindingShadowed, {v("path"), or_unknown(v("version")), v("other_path"), or_unknown(v("other_version"))});
  }
  // Any reason but "dangling" is worded as a copy that cannot run.
  if (f.code == "broken_copy") return say(v("why") == "dangling" ? Text::FindingDangling : Text::FindingCannotRun, {v("path")});
  if (f.code == "prerequisite_missing") return say(Text::FindingMissing, {v("name"), v("required"), tool_name});
  if (f.code == "prerequisite_too_old") return say(Text::FindingTooOld, {v("name"), v("required"), v("found"), tool_name});
  if (f.code == "npm_prefix_not_writable") return say(Text::FindingPrefix, {v("prefix")});
  if (f.code == "api_key_missing") return say(Text::FindingKey, {v("variable")});
  // A code without a sentence above still shows, in the back end's words.
  return f.message;
}

// Any severity but "error" and "warning" is shown as information.
Cell severity_cell(const std::string& severity) {
  if (severity == "error") return Cell{say(Text::SeverityError), Colour::Red};
  if (severity == "warning") return Cell{say(Text::SeverityWarning), Colour::Yellow};
  return Cell{say(Text::SeverityInfo), Colour::Dim};
}

}  // namespace

void print_diagnosis(Session& session, const ToolInfo& tool, const Diagnosis& d) {
  const Terminal& t = session.terminal();
  std::string out = t.paint(tool.name, Colour::Bold) + "\n" + t.paint(say(Text::SectionCopies), Colour::Bold) + "\n";
  if (d.copies.empty()) {
    out += say(Text::NoCopies, {tool.cli_binary}) + "\n";
  } else {
    std::vector<std::vector<Cell>> rows;
    for (const ToolCopy& c : d.copies) {
      // The order of the tests matters: a copy that does not resolve is called dangling even if it
      // is marked broken too. One that resolves, is not broken and is not the one that runs gets
      // no word.
      const std::string state = !c.resolved ? say(Text::CopyDangling)
                                : c.broken  ? say(Text::CopyCannotRun)
                                : c.runs    ? say(Text::CopyRuns)
                                            : "";
      rows.push_back({{(c.runs ? "▶ " : "  ") + c.path},
                      {c.version.value_or("-")},
                      {copy_source_text(c.source)},
                      c.broken ? Cell{state, Colour::Red} : Cell{state, Colour::Green}});
    }
    out += format_table(rows, t);
  }
  if (!d.prerequisites.empty()) {
    std::vector<std::vector<Cell>> rows;
    for (const PrerequisiteRow& p : d.prerequisites) {
      // A row that is not ok reads as too old when some version was found, and as missing when
      // none was.
      rows.push_back({{"  " + p.name},
                      {say(Text::Required, {p.required})},
                      {p.found ? *p.found : say(Text::NotFound), p.found ? Colour::None : Colour::Dim},
                      p.ok ? Cell{say(Text::PrerequisiteOk), Colour::Green}
                           : Cell{say(p.found ? Text::PrerequisiteTooOld : Text::PrerequisiteMissing), Colour::Red}});
    }
    out += t.paint(say(Text::SectionPrerequisites), Colour::Bold) + "\n" + format_table(rows, t);
  }
  out += t.paint(say(Text::SectionFindings), Colour::Bold) + "\n";
  if (d.findings.empty()) out += "  " + say(Text::NoProblems, {tool.name}) + "\n";
  for (const Finding& f : d.findings) {
    const Cell severity = severity_cell(f.severity);
    // Findings can carry outside words such as paths, so they pass through visible() to keep
    // control sequences out. The severity is painted apart from them, so its own colour survives.
    out += "  " + t.paint(severity.text, severity.colour) + "  " + visible(finding_text(f, tool.name), false, true) + "\n";
    if (f.fix) out += "    " + say(Text::FixLine, {visible(*f.fix, false, true)}) + "\n";
  }
  // say_line adds the final newline itself. The headings are always in the text, so there is a
  // last character to remove.
  out.pop_back();
  session.say_line(out);
}

}  // namespace orvanta::cli
