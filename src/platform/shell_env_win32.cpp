// Windows: the user's stored variables are the values of HKCU\Environment,
// which an installer that ran a moment ago may have changed after this
// application started. They are read again for every child.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/process_win32.hpp"
#include "platform/shell_env_win32.hpp"

namespace orvanta::platform {
namespace {

constexpr PathRules kPathRules{';', '\\', &unicode_lower};

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

bool same_variable(std::string_view a, std::string_view b) {
  const VariableNameOrder less;
  return !less(a, b) && !less(b, a);
}

Environment read_process_environment() {
  Environment env;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return env;
  for (const wchar_t* p = block; *p != L'\0';) {
    const std::wstring_view entry(p);
    p += entry.size() + 1;
    // Names may start with "=" (the per-drive current folders), so the
    // separator is looked for after the first character.
    const std::size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring_view::npos) continue;
    env.insert_or_assign(from_wide(entry.substr(0, eq)), from_wide(entry.substr(eq + 1)));
  }
  ::FreeEnvironmentStringsW(block);
  return env;
}

class Key {
 public:
  explicit Key(HKEY key) : key_(key) {}
  ~Key() { ::RegCloseKey(key_); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

struct StringValue {
  std::string name;
  std::string text;
};

// A value's data as UTF-16 text: trailing NULs dropped, and the NULs that
// separate the strings of a REG_MULTI_SZ turned into line feeds.
std::wstring value_text(const std::vector<BYTE>& data, DWORD size, DWORD type) {
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (type == REG_MULTI_SZ) {
    for (wchar_t& c : text) {
      if (c == L'\0') c = L'\n';
    }
  }
  return text;
}

// %NAME% resolved against this process's own environment; an undefined name
// stays as written. Any failure keeps the text unexpanded.
std::wstring expand(const std::wstring& text) {
  if (text.find(L'%') == std::wstring::npos) return text;
  const DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::wstring out(needed, L'\0');
  const DWORD written = ::ExpandEnvironmentStringsW(text.c_str(), out.data(), needed);
  if (written == 0 || written > needed) return text;
  out.resize(written - 1);
  return out;
}

// Every string value of the key, in enumeration order. An entry that cannot
// be read is skipped and the next index tried, until the system says there
// are no more.
std::vector<StringValue> string_values(HKEY key) {
  std::vector<StringValue> values;
  DWORD name_chars = 0, data_bytes = 0;
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &name_chars, &data_bytes, nullptr, nullptr) != ERROR_SUCCESS) {
    name_chars = 256;
    data_bytes = 4096;
  }
  std::vector<wchar_t> name(name_chars + 1);
  std::vector<BYTE> data(data_bytes + sizeof(wchar_t));
  // A key that answered with an error for every index would never say "no
  // more items"; past this many indexes it has long stopped making sense.
  constexpr DWORD kIndexLimit = 1u << 20;
  for (DWORD index = 0; index < kIndexLimit; ++index) {
    LSTATUS status = ERROR_MORE_DATA;
    DWORD name_len = 0, size = 0, type = 0;
    // The key may grow between the size query and the read.
    for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
      name_len = static_cast<DWORD>(name.size());
      size = static_cast<DWORD>(data.size());
      status = ::RegEnumValueW(key, index, name.data(), &name_len, nullptr, &type, data.data(), &size);
      if (status == ERROR_MORE_DATA) {
        name.resize(name.size() * 2 + 256);
        data.resize(std::max<std::size_t>(data.size() * 2, size + sizeof(wchar_t)));
      }
    }
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) continue;
    const std::wstring text = expand(value_text(data, size, type));
    values.push_back(StringValue{from_wide(std::wstring_view(name.data(), name_len)),
                                 from_wide(text)});
  }
  return values;
}

}  // namespace

// Windows compares names by UTF-16 code unit after its own upper-casing, the
// order it also wants the environment block in. For the ASCII names nearly
// every variable has, that is upper-casing a to z.
bool VariableNameOrder::operator()(std::string_view a, std::string_view b) const {
  if (is_ascii(a) && is_ascii(b)) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return upper(x) < upper(y); });
  }
  const std::wstring wa = to_wide(a), wb = to_wide(b);
  return ::CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_LESS_THAN;
}

Environment build_environment(HKEY user_root) {
  Environment env = read_process_environment();
  HKEY raw = nullptr;
  if (::RegOpenKeyExW(user_root, L"Environment", 0, KEY_READ, &raw) != ERROR_SUCCESS) return env;
  const Key key(raw);
  for (StringValue& value : string_values(key.get())) {
    if (same_variable(value.name, "Path")) {
      // Merged under the process's own spelling of the name, "Path" if it has none.
      std::string& path = env.try_emplace("Path").first->second;
      path = merge_path(path, value.text, kPathRules);
      continue;
    }
    // The user's value replaces the process's under any spelling of the name,
    // and the child sees the name as the user wrote it.
    env.erase(value.name);
    env.emplace(std::move(value.name), std::move(value.text));
  }
  return env;
}

Environment build_environment() { return build_environment(HKEY_CURRENT_USER); }

std::filesystem::path home_folder(const Environment& env) {
  const auto it = env.find("USERPROFILE");
  return it == env.end() ? std::filesystem::path() : std::filesystem::path(it->second);
}

}  // namespace orvanta::platform

// The registry is read on every build_environment(): nothing to keep.
void orvanta::platform::refresh_user_environment() {}
