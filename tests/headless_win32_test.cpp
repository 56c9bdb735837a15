// The Windows orvanta-headless.exe as it is built: driven through its stdin
// and stdout, and read back as a file for its version resource, manifest and
// icon group.
#include <windows.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "headless_session.hpp"
#include "test_support_win32.hpp"

namespace orvanta {
namespace {

using json = nlohmann::ordered_json;

using Session = test::HeadlessSession;

Session run_headless(const std::string& input) {
  test::TempDir dir;
  const auto in = dir.write("in.jsonl", input);
  // cmd gives the harness its input from the file, as a shell would.
  auto run = platform::run_captured(
      *platform::shell_request("cmd", test::headless_path() + " < " + in.string()),
      test::kRunLimit);
  if (!run) throw std::runtime_error(run.error());
  EXPECT_EQ(run.value().out.find('\r'), std::string::npos) << "lines end with LF alone";
  return Session::parse(run.value().exit_code, run.value().out);
}

TEST(HeadlessExe, AnswersAsTheWindowsBuildAndRunsACmdMethodScript) {
  test::FakeMachine machine;  // the fixture curl first on PATH
  const Session s = run_headless(
      R"({"id":1,"cmd":"get_os_type"})"
      "\n"
      R"({"id":2,"cmd":"get_all_tools"})"
      "\n"
      R"({"id":3,"cmd":"start_install","args":{"toolId":"qwen-code","methodIndex":0}})"
      "\n"
      R"({"id":4,"cmd":"start_install","args":{"toolId":"qwen-code","methodIndex":2}})"
      "\n");
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_EQ(s.reply(1)["ok"], "windows");
  EXPECT_EQ(nlohmann::json::parse(s.reply(2)["ok"].dump()), test::hand_written_catalog());
  EXPECT_EQ(s.reply(3)["ok"], 1);
  EXPECT_EQ(s.reply(4)["err"], "Install method not found for this OS");

  // The catalog's own script: curl fetches the installer to %TEMP%, and the
  // installer runs with the arguments the script gives it.
  const auto starts = s.named("install:start:qwen-code");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], json({{"taskId", 1}, {"toolId", "qwen-code"}}));
  std::vector<std::string> out;
  for (const json& p : s.named("install:output:qwen-code")) {
    if (p["stream"] == "stdout") out.push_back(p["line"]);
  }
  EXPECT_EQ(out, std::vector<std::string>{"qwen installer args: --source bailian"});
  const auto completes = s.named("install:complete:qwen-code");
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0].value("exit_code", -1), 0);
  // The fixture installs no qwen program, and the verdict says so.
  EXPECT_EQ(completes[0]["success"], false);
  EXPECT_EQ(completes[0]["outcome"], "not_found");
  EXPECT_EQ(completes[0]["verified"]["installed"], false) << completes[0].dump();

  // The task's record and its lines outlive the process that ran it.
  const Session later = run_headless(R"({"id":1,"cmd":"get_history"})" "\n");
  const json records = later.reply(1)["ok"];
  ASSERT_EQ(records.size(), 1u) << later.reply(1).dump();
  EXPECT_EQ(records[0]["tool_id"], "qwen-code");
  EXPECT_EQ(records[0]["outcome"], "unverified");
  const Session log = run_headless(R"({"id":1,"cmd":"read_task_log","args":{"recordId":")" +
                                   records[0]["record_id"].get<std::string>() + "\"}}\n");
  std::vector<std::string> logged;
  for (const json& l : log.reply(1)["ok"]["lines"]) {
    if (l["stream"] == "stdout") logged.push_back(l["line"]);
  }
  EXPECT_EQ(logged, out);
}

TEST(HeadlessExe, TheCmdUninstallRemovesTheConfigurationFolder) {
  test::FakeMachine machine;  // the fixture npm first on PATH
  // A profile folder with a space in its name, as "C:\Users\First Last" has.
  const auto profile = machine.home() / "First Last";
  test::ScopedEnv user_profile("USERPROFILE", profile.string());
  for (const char* file : {"settings.json", "tmp\\session one\\log.txt"}) {
    const auto path = profile / ".qwen" / file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "{}";
  }
  const Session s = run_headless(
      R"({"id":1,"cmd":"start_uninstall","args":{"toolId":"qwen-code","methodIndex":0}})"
      "\n");
  EXPECT_EQ(s.reply(1)["ok"], 1);
  std::vector<std::string> out;
  for (const json& p : s.named("uninstall:output:qwen-code")) {
    if (p["stream"] == "stdout") out.push_back(p["line"]);
  }
  ASSERT_FALSE(out.empty());
  // cmd may hand npm the blank before "&&" too.
  EXPECT_EQ(out[0].substr(0, out[0].find_last_not_of(' ') + 1),
            "npm uninstall -g @qwen-code/qwen-code");
  EXPECT_FALSE(std::filesystem::exists(profile / ".qwen")) << "the folder is still there";
  EXPECT_TRUE(std::filesystem::exists(profile)) << "only .qwen goes";
  const auto completes = s.named("uninstall:complete:qwen-code");
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0].value("exit_code", -1), 0);
  // No qwen program was there, and none is after: the uninstall took.
  EXPECT_EQ(completes[0]["success"], true);
  EXPECT_EQ(completes[0]["outcome"], "uninstalled");
  EXPECT_EQ(completes[0]["verified"]["installed"], false) << completes[0].dump();
}

std::wstring query_string(const std::vector<BYTE>& info, const std::wstring& name) {
  void* value = nullptr;
  UINT size = 0;
  const std::wstring path = L"\\StringFileInfo\\040904B0\\" + name;
  if (!::VerQueryValueW(info.data(), path.c_str(), &value, &size) || size == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value), size - 1);
}

TEST(HeadlessExe, CarriesTheVersionResource) {
  const std::wstring exe = platform::to_wide(test::headless_path());
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const DWORD v020 = MAKELONG(2, 0);  // major 0 in the high word, minor 2 in the low
  EXPECT_EQ(fixed->dwFileVersionMS, v020);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, v020);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  EXPECT_EQ(query_string(info, L"ProductName"), L"Orvanta");
  EXPECT_EQ(query_string(info, L"FileDescription"),
            L"Interactive installer for 5 AI coding CLI tools");
  EXPECT_EQ(query_string(info, L"FileVersion"), L"0.2.0.0");
  EXPECT_EQ(query_string(info, L"ProductVersion"), L"0.2.0.0");
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved, type, count;
};
#pragma pack(pop)

TEST(HeadlessExe, DeclaresCommonControlsSixAndHasAnIconGroup) {
  const std::wstring exe = platform::to_wide(test::headless_path());
  HMODULE module =
      ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  const auto resource = [&](LPCWSTR type) -> std::string {
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), type);
    if (found == nullptr) return {};
    const void* data = ::LockResource(::LoadResource(module, found));
    return std::string(static_cast<const char*>(data), ::SizeofResource(module, found));
  };

  const std::string manifest = resource(MAKEINTRESOURCEW(24));  // RT_MANIFEST
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos)
      << manifest;

  const std::string group = resource(MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_GE(group.size(), sizeof(GroupIconHeader));
  const auto* header = reinterpret_cast<const GroupIconHeader*>(group.data());
  EXPECT_EQ(header->type, 1);
  ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + header->count * sizeof(GroupIconEntry));
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
  std::vector<int> sizes;
  for (WORD i = 0; i < header->count; ++i) {
    sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
    EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(entries[i].id), MAKEINTRESOURCEW(3)),
              nullptr);  // RT_ICON: every image of the group is there
  }
  for (int wanted : {16, 32, 48, 256}) {
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted;
  }
  ::FreeLibrary(module);
}

}  // namespace
}  // namespace orvanta
