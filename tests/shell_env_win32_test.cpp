// The child environment on Windows, with the user's variables in a scratch
// registry key that stands in for HKEY_CURRENT_USER: the real HKCU\Environment
// of the machine (or Wine prefix) is never written.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/catalog/config.hpp"
#include "platform/shell_env_win32.hpp"
#include "test_support_win32.hpp"

namespace orvanta {
namespace {

using platform::Environment;

// A registry value as raw bytes, handed to RegSetValueExW unchanged, so a test can also store
// strings with odd or missing terminators.
struct RegValue {
  std::wstring name;
  DWORD type;
  std::vector<BYTE> data;
};

// size() + 1 takes in the terminating NUL, which the registry expects to be counted for a string:
// L"ab" is stored as 6 bytes.
RegValue text(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) {
  const auto* p = reinterpret_cast<const BYTE*>(value.c_str());
  return RegValue{name, type, std::vector<BYTE>(p, p + (value.size() + 1) * sizeof(wchar_t))};
}

// `raw` as it stands, NULs and all, without a terminator added.
RegValue raw_text(const std::wstring& name, const std::wstring& raw, DWORD type) {
  // The length comes from size(), so NULs inside the string do not end it: 16 characters give 32
  // bytes.
  const auto* p = reinterpret_cast<const BYTE*>(raw.data());
  return RegValue{name, type, std::vector<BYTE>(p, p + raw.size() * sizeof(wchar_t))};
}

RegValue number(const std::wstring& name, DWORD value) {
  // Points at the parameter itself; the bytes are copied into the vector before the function
  // returns.
  const auto* p = reinterpret_cast<const BYTE*>(&value);
  return RegValue{name, REG_DWORD, std::vector<BYTE>(p, p + sizeof value)};
}

// A fresh key under HKCU\Software, deleted again with everything below it.
class ScratchRoot {
 public:
  // The process id keeps test programs running side by side apart, and the counter keeps roots
  // within one process apart: the third root of process 1234 is 1234-2. The key is volatile, so
  // one left behind by a crash is not kept on disk.
  ScratchRoot() {
    static int counter = 0;
    path_ = L"Software\\OrvantaTests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++);
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &root_, nullptr) != ERROR_SUCCESS) {
      // ASSERT macros cannot be used in a constructor. The exception fails the test, and the
      // destructor does not run for a key that was never opened.
      throw std::runtime_error("cannot create the scratch key");
    }
  }
  // The handle is closed first; the deletion then goes by path from HKEY_CURRENT_USER and takes
  // the Environment key below along.
  ~ScratchRoot() {
    ::RegCloseKey(root_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  // A copy would close the same handle and delete the same key a second time.
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;

  // Creates root\Environment holding these values, in this order.
  void environment(const std::vector<RegValue>& values) {
    HKEY key = nullptr;
    // RegCreateKeyExW opens the key if it already exists, so a second call on the same root
    // overwrites values of the same name and leaves others. ReadsAgainOnEveryCall depends on this.
    ASSERT_EQ(::RegCreateKeyExW(root_, L"Environment", 0, nullptr, REG_OPTION_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const RegValue& v : values) {
      // A failed ASSERT returns from this function only: the test is marked as failed but its body
      // goes on.
      ASSERT_EQ(::RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(),
                                 static_cast<DWORD>(v.data.size())),
                ERROR_SUCCESS);
    }
    ::RegCloseKey(key);
  }
  // root_ takes the place of HKEY_CURRENT_USER, so the Environment key read is the one written
  // above.
  Environment build() const { return platform::build_environment(root_); }

 private:
  std::wstring path_;
  HKEY root_ = nullptr;
};

// The PATH variable, under the spelling of its name that the table keeps.
std::optional<std::pair<std::string, std::string>> path_entry(const Environment& env) {
  // The lookup disregards case, so it also finds "Path" or "path". The pair is returned as a copy
  // because callers pass a temporary table that is gone by the time they look at it.
  const auto it = env.find("PATH");
  if (it == env.end()) return std::nullopt;
  return *it;
}

// This process's environment as the system hands it out, read here on its own.
Environment own_environment() {
  Environment env;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a run of NUL-terminated entries closed by an empty one; each step skips an entry
  // and its NUL.
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    // The search starts at 1 because Windows keeps entries whose names begin with "=". For
    // "=C:=C:\dir" it finds the second "=", giving the name "=C:" and the value "C:\dir".
    const std::size_t eq = entry.find(L'=', 1);
    env[platform::from_wide(entry.substr(0, eq))] = platform::from_wide(entry.substr(eq + 1));
  }
  ::FreeEnvironmentStringsW(block);
  return env;
}

struct PathCase {
  const char* what;
  std::optional<std::string> process_path;  // nullopt: the process has no PATH
  std::vector<RegValue> user;
  std::string expected;
};

TEST(BuildEnvironment, MergesTheUserPathAfterTheProcessPath) {
  test::ScopedEnv profile("USERPROFILE", "C:\\Users\\Tester");
  // Entries are compared trimmed, without trailing backslashes and in lower case, but appended as
  // the user wrote them. In the first case "c:\b\" becomes "c:\b", equal to the folded "C:\B", so
  // only C:\C is added. In the Unicode case İ lowers to two characters, i and U+0307, so a mapping
  // of one character to one would miss the match; ß has no counterpart and is appended.
  const PathCase cases[] = {
      {"known in other case and with a trailing backslash", "C:\\A;C:\\B",
       {text(L"Path", L"c:\\b\\;C:\\C")}, "C:\\A;C:\\B;C:\\C"},
      {"process PATH ending in ;", "C:\\A;", {text(L"Path", L"C:\\C")}, "C:\\A;C:\\C"},
      {"no process PATH", std::nullopt, {text(L"PATH", L"C:\\X;;C:\\Y")}, "C:\\X;C:\\Y"},
      {"expanded before comparing", "C:\\Users\\Tester\\bin",
       {text(L"Path", L"%USERPROFILE%\\bin\\;%USERPROFILE%\\tools", REG_EXPAND_SZ)},
       "C:\\Users\\Tester\\bin;C:\\Users\\Tester\\tools"},
      {"empty user PATH", "C:\\A", {text(L"Path", L"")}, "C:\\A"},
      {"user PATH of separators only", "C:\\A", {text(L"path", L";;;")}, "C:\\A"},
      {"empty user PATH, no process PATH", std::nullopt, {text(L"Path", L"")}, ""},
      {"white space trimmed, appended as written", "C:\\A",
       {text(L"Path", L"  C:\\A\u3000;\tC:\\New ")}, "C:\\A;\tC:\\New "},
      {"full Unicode lower-casing", "C:\\\u00C4RGER;C:\\\u0130;C:\\\u039F\u0394\u039F\u03A3",
       {text(L"Path", L"c:\\\u00E4rger\\;c:\\i\u0307;c:\\\u03BF\u03B4\u03BF\u03C2;C:\\\u00DF")},
       "C:\\\u00C4RGER;C:\\\u0130;C:\\\u039F\u0394\u039F\u03A3;C:\\\u00DF"},
      {"new entry listed twice is appended twice", "C:\\A",
       {text(L"Path", L"C:\\N;C:\\N")}, "C:\\A;C:\\N;C:\\N"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Must be in place before build() is called, which reads the process's PATH; nullopt removes
    // the variable for this case.
    test::ScopedEnv path("PATH", c.process_path);
    ScratchRoot root;
    root.environment(c.user);
    const auto entry = path_entry(root.build());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->second, c.expected);
    if (!c.process_path) {
      // Without a process PATH the name is "Path" whatever the user's spelling: one case stores
      // "PATH" and still gets "Path".
      EXPECT_EQ(entry->first, "Path");
    }
  }
}

TEST(BuildEnvironment, PathKeepsTheProcessSpellingOfItsName) {
  // Read without build_environment, so the expected spelling and value do not come from the code
  // under test.
  const auto before = path_entry(own_environment());
  ASSERT_TRUE(before);
  ScratchRoot root;
  root.environment({text(L"path", L"C:\\Orvanta\\Extra")});
  const auto after = path_entry(root.build());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->first, before->first);
  // The expected separator is left out when the process PATH is empty or already ends in ";".
  EXPECT_EQ(after->second,
            before->second + (before->second.empty() || before->second.back() == ';' ? "" : ";") +
                "C:\\Orvanta\\Extra");
}

TEST(BuildEnvironment, StringValuesOnlyDecodedExpandedAndOverlaid) {
  test::ScopedEnv profile("USERPROFILE", "C:\\Users\\Tester");
  test::ScopedEnv same("ORVTEST_SAME", "from the process");
  test::ScopedEnv mixed("ORVTEST_Mixed", "from the process");
  test::ScopedEnv kept("ORVTEST_KEPT", "from the process");
  // Cleared in the process so that ORVTEST_REF can show where expansion looks: the key defines
  // ORVTEST_NEW, yet the reference to it stays as written.
  test::ScopedEnv no_new("ORVTEST_NEW", std::nullopt);
  const BYTE binary[] = {1, 2, 3};
  const unsigned long long qword = 7;
  ScratchRoot root;
  root.environment({
      number(L"ORVTEST_DWORD", 1),
      RegValue{L"ORVTEST_QWORD", REG_QWORD,
               std::vector<BYTE>(reinterpret_cast<const BYTE*>(&qword),
                                 reinterpret_cast<const BYTE*>(&qword) + sizeof qword)},
      RegValue{L"ORVTEST_BINARY", REG_BINARY, std::vector<BYTE>(binary, binary + 3)},
      text(L"ORVTEST_SAME", L"from the user"),
      text(L"ORVTEST_MIXED", L"from the user"),
      text(L"ORVTEST_NEW", L"fresh"),
      text(L"ORVTEST_REF", L"%ORVTEST_NEW%\\x;%ORVTEST_UNDEFINED%", REG_EXPAND_SZ),
      text(L"ORVTEST_PLAIN_SZ", L"%USERPROFILE%\\plain"),
      text(L"ORVTEST_PERCENT", L"100%"),
      raw_text(L"ORVTEST_MULTI", std::wstring(L"one\0two\0\0three\0\0", 16), REG_MULTI_SZ),
      raw_text(L"ORVTEST_TRAILING", std::wstring(L"value\0\0\0", 8), REG_SZ),
      raw_text(L"ORVTEST_SURROGATE", std::wstring{L'a', wchar_t(0xD800), L'b'}, REG_SZ),
      text(L"ORVTEST_UNICODE", L"\u4E2D\u6587 \U0001F642"),
  });
  const Environment env = root.build();
  // nullopt means the name must be absent. Plain REG_SZ text is expanded like REG_EXPAND_SZ, and
  // unknown references and a lone "%" stay. Trailing NULs are dropped and inner ones become line
  // feeds, so "one", "two", an empty string and "three" give "one\ntwo\n\nthree". The unpaired
  // surrogate D800 becomes U+FFFD, the bytes EF BF BD; the literal is split after them because "b"
  // would otherwise be read as part of the hex escape.
  const std::map<std::string, std::optional<std::string>> expected = {
      {"ORVTEST_DWORD", std::nullopt},
      {"ORVTEST_QWORD", std::nullopt},
      {"ORVTEST_BINARY", std::nullopt},
      {"ORVTEST_SAME", "from the user"},
      {"ORVTEST_MIXED", "from the user"},
      {"ORVTEST_KEPT", "from the process"},
      {"ORVTEST_NEW", "fresh"},
      {"ORVTEST_REF", "%ORVTEST_NEW%\\x;%ORVTEST_UNDEFINED%"},
      {"ORVTEST_PLAIN_SZ", "C:\\Users\\Tester\\plain"},
      {"ORVTEST_PERCENT", "100%"},
      {"ORVTEST_MULTI", "one\ntwo\n\nthree"},
      {"ORVTEST_TRAILING", "value"},
      {"ORVTEST_SURROGATE", "a\xEF\xBF\xBD" "b"},
      {"ORVTEST_UNICODE", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x99\x82"},
  };
  for (const auto& [name, value] : expected) {
    const auto it = env.find(name);
    if (value) {
      ASSERT_NE(it, env.end()) << name;
      EXPECT_EQ(it->second, *value) << name;
    } else {
      // The message is evaluated only when the check fails, which means the name was found, so
      // it->second is never read from end().
      EXPECT_EQ(env.count(name), 0u) << name << " = " << it->second;
    }
  }
  // One variable for Windows whatever the case of its name: the user's value
  // replaced the process's, under the user's spelling.
  EXPECT_EQ(env.find("orvtest_mixed")->first, "ORVTEST_MIXED");
}

TEST(BuildEnvironment, WithoutTheUserKeyTheProcessEnvironmentIsTheEnvironment) {
  // "été" in UTF-8: the value has to survive the way through UTF-16 and back.
  test::ScopedEnv marker("ORVTEST_MARKER", "\xC3\xA9t\xC3\xA9");
  ScratchRoot root;  // no Environment below it
  const Environment env = root.build();
  // Whole tables are compared, so the spelling of each name and entries such as "=C:" must come
  // through as well.
  EXPECT_EQ(env, own_environment());
  EXPECT_EQ(env.at("ORVTEST_MARKER"), "\xC3\xA9t\xC3\xA9");
}

TEST(BuildEnvironment, ReadsAgainOnEveryCall) {
  ScratchRoot root;
  root.environment({text(L"ORVTEST_LATER", L"one")});
  EXPECT_EQ(root.build().at("ORVTEST_LATER"), "one");
  root.environment({text(L"ORVTEST_LATER", L"two")});
  EXPECT_EQ(root.build().at("ORVTEST_LATER"), "two");
}

TEST(VariableNames, CompareAsWindowsDoesWithoutRegardToCase) {
  enum Relation { Less, Same };  // a before b, or one variable
  struct Case {
    const char* a;
    const char* b;
    Relation relation;
  };
  // In the last case UTF-8 bytes would give the opposite order, F0 after EF; the order by UTF-16
  // units puts the surrogate D83D before FF21.
  const Case cases[] = {
      {"Path", "PATH", Same},
      {"orvtest_mixed", "ORVTEST_MIXED", Same},
      {"\xC3\xA4rger", "\xC3\x84RGER", Same},            // äRGER and ÄRGER, beyond ASCII
      {"a", "B", Less},
      {"b", "C", Less},
      {"B", "_A", Less},                               // upper case first: "_" comes after "Z"
      {"a", "_", Less},                                // ... and so after a folded "a" too
      {"=C:", "A", Less},
      {"PATH", "PATHEXT", Less},
      {"Z", "\xC3\xA4", Less},                          // ä, as Ä, after Z
      {"\xF0\x9F\x99\x82", "\xEF\xBC\xA1", Less},      // by UTF-16 unit: D83D before FF21
  };
  const platform::VariableNameOrder less;
  for (const Case& c : cases) {
    // An ordered map treats two names as one key when neither is less than the other, so Same
    // needs false both ways, and Less needs true one way and false the other.
    EXPECT_EQ(less(c.a, c.b), c.relation == Less) << c.a << " " << c.b;
    EXPECT_FALSE(less(c.b, c.a)) << c.a << " " << c.b;
  }
  // The second pair meets an equivalent key and is not inserted, so the first spelling and the
  // first value remain.
  Environment env{{"Path", "C:\\A"}, {"PATH", "C:\\B"}};
  EXPECT_EQ(env.size(), 1u);
  EXPECT_EQ(env.at("path"), "C:\\A");
}

TEST(VariableNames, TheKeyStatusFindsTheVariableWhateverTheCaseOfItsName) {
  // Set in lower case on purpose: the status must still find it. The masked form keeps the first
  // four and last four characters around an ellipsis.
  test::ScopedEnv key("dashscope_api_key", "sk-0123456789abcdef");
  const auto status = get_api_key_status("qwen-code");
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status.value().set);
  EXPECT_EQ(status.value().masked, "sk-0\u2026cdef");
}

// Lowering can change the length of the text: İ grows from two bytes to three and the Kelvin sign
// shrinks from three to one, so the result cannot be assumed to fit the input byte for byte. Σ
// depends on its neighbours: it becomes ς after a letter when no letter follows, as in "ΑΣ.", but
// σ when it stands alone or when a letter comes after the apostrophe, as in "ΑΣ'Α".
TEST(UnicodeLower, FullMappingsAndTheFinalSigma) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Program Files\\X", "c:\\program files\\x"},
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},  // ÄÖÜ
      {"\xC4\xB0", "i\xCC\x87"},                                  // İ becomes two characters
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final ς
      {"\xCE\xA3", "\xCF\x83"},                                   // Σ alone: σ
      {"\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},  // ΑΣ'Α: not at a word end
      {"\xCE\x91\xCE\xA3.", "\xCE\xB1\xCF\x82."},                // ΑΣ.: at a word end
      {"\xE1\xBA\x9E", "\xC3\x9F"},                               // ẞ
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                   // Deseret, beyond 16 bits
      {"\xE2\x84\xAA", "k"},                                      // Kelvin sign
      {"\xC7\x85", "\xC7\x86"},                                   // title-case Dž
      {"\xE4\xB8\xAD 1-_", "\xE4\xB8\xAD 1-_"},                   // nothing to lower
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::unicode_lower(in), out) << in;
}

}  // namespace
}  // namespace orvanta
