// The contract document and the code say the same: every command, event and
// error code of one is in the other, and each fixed message is written as
// the code writes it.
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/error_code.hpp"
#include "protocol/dispatch.hpp"

namespace orvanta {
namespace {

struct Contract {
  std::set<std::string> commands, events;
  std::map<std::string, std::string> codes;  // code -> its row's message column
};

// "### `name`" headings under "## Commands" and "## Events"; the rows of the
// table under "## Error codes".
Contract read_contract(const std::string& text) {
  Contract c;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      section = line.substr(3);
    } else if (line.rfind("### `", 0) == 0) {
      const std::string name = line.substr(5, line.find('`', 5) - 5);
      if (section == "Commands") c.commands.insert(name);
      if (section == "Events") c.events.insert(name);
    } else if (section == "Error codes" && line.rfind("| `", 0) == 0) {
      const std::size_t end = line.find('`', 3);
      c.codes[line.substr(3, end - 3)] = line.substr(end);
    }
  }
  return c;
}

Contract contract() {
  std::ifstream in(ORVANTA_CONTRACT);
  return read_contract(std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST(Contract, EveryCommandIsWrittenAndEveryWrittenCommandExists) {
  const std::vector<std::string> names = command_names();
  EXPECT_EQ(contract().commands, std::set<std::string>(names.begin(), names.end()));
}

TEST(Contract, EveryEventIsWrittenAndEveryWrittenEventExists) {
  const std::vector<std::string> names = event_names();
  EXPECT_EQ(contract().events, std::set<std::string>(names.begin(), names.end()));
}

TEST(Contract, EveryErrorCodeIsWrittenWithItsFixedMessages) {
  const Contract c = contract();
  std::set<std::string> in_code;
  for (const ErrorCode code : kAllErrorCodes) {
    const std::string name(code_name(code));
    in_code.insert(name);
    EXPECT_EQ(code_of_name(name), code) << name;
    const auto row = c.codes.find(name);
    if (row == c.codes.end()) continue;  // reported below
    for (const std::string_view message : fixed_messages(code)) {
      EXPECT_NE(row->second.find("\"" + std::string(message) + "\""), std::string::npos)
          << name << " does not say \"" << message << "\"";
    }
  }
  std::set<std::string> in_document;
  for (const auto& [name, row] : c.codes) in_document.insert(name);
  EXPECT_EQ(in_document, in_code);
}

// The reader itself: a section it did not read would make every check
// above pass on nothing.
TEST(Contract, TheReaderFindsWhatIsWritten) {
  const Contract c = read_contract(
      "## Commands\n### `a_cmd`\ntext\n## Events\n### `x:y:<toolId>`\n"
      "## Error codes\n| Code | Message |\n| --- | --- |\n| `some_code` | \"Text\" |\n");
  EXPECT_EQ(c.commands, std::set<std::string>{"a_cmd"});
  EXPECT_EQ(c.events, std::set<std::string>{"x:y:<toolId>"});
  ASSERT_EQ(c.codes.count("some_code"), 1u);
  EXPECT_NE(c.codes.at("some_code").find("\"Text\""), std::string::npos);
  EXPECT_FALSE(contract().commands.empty());
  EXPECT_FALSE(contract().codes.empty());
}

}  // namespace
}  // namespace orvanta
