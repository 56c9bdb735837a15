#include "platform/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

TEST(SettingsFolder, FromXdgConfigHomeElseHome) {
  const struct {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string folder;
  } cases[] = {
      {"/x/config", "/home/u", "/x/config/orvanta"},
      {"relative/config", "/home/u", "/home/u/.config/orvanta"},  // only an absolute one counts
      {"", "/home/u", "/home/u/.config/orvanta"},
      {std::nullopt, "/home/u", "/home/u/.config/orvanta"},
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::config_folder().string(), c.folder) << c.xdg.value_or("-");
  }
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNothingElse) {
  test::TempDir dir;
  const auto path = dir.path() / "a" / "b" / "settings.json";
  for (const std::string content : {"first, and longer than the second\n", "second\n", ""}) {
    ASSERT_TRUE(platform::write_file_atomically(path, content));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), content);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
  }
  // A folder where the file should be: the write fails with the system's text and
  // leaves no temporary file behind.
  const auto blocked = dir.path() / "blocked";
  std::filesystem::create_directories(blocked / "inside");
  const Status failed = platform::write_file_atomically(blocked, "x");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
}

using namespace std::chrono_literals;

// Runs `read` on a thread of its own; should it still wait after a few
// seconds (on a FIFO nobody writes), the FIFO is opened and closed for
// writing, which ends the wait, and the test fails instead of hanging.
template <class Read>
auto without_hanging(const std::filesystem::path& fifo, Read read) {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the read of " << fifo << " waited for a writer";
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return done.get();
}

TEST(RegularFileRead, ReadsOnlyARegularFileWithinItsBound) {
  test::TempDir dir;
  const auto file = dir.write("package.json", "{\"name\":\"x\"}");
  const auto fifo = dir.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, dir.path() / "link-to-fifo.json");
  std::filesystem::create_symlink(file, dir.path() / "link-to-file.json");
  const struct {
    std::filesystem::path path;
    std::size_t bound;
    std::optional<std::string> text;  // none: refused
    std::string why;
  } cases[] = {
      {file, 100, "{\"name\":\"x\"}", ""},
      {file, 12, "{\"name\":\"x\"}", ""},  // exactly the bound
      {file, 11, std::nullopt, "holds more than 11 bytes"},
      {dir.path() / "link-to-file.json", 100, "{\"name\":\"x\"}", ""},
      {fifo, 100, std::nullopt, "is not a regular file"},
      {dir.path() / "link-to-fifo.json", 100, std::nullopt, "is not a regular file"},
      {dir.path(), 100, std::nullopt, "is not a regular file"},
      {"/dev/zero", 100, std::nullopt, "is not a regular file"},
      {dir.path() / "missing", 100, std::nullopt, "(os error 2)"},
  };
  for (const auto& c : cases) {
    const Result<std::string> read =
        without_hanging(fifo, [&] { return platform::read_regular_file(c.path, c.bound); });
    if (c.text) {
      ASSERT_TRUE(read) << c.path << ": " << read.error();
      EXPECT_EQ(read.value(), *c.text) << c.path;
    } else {
      ASSERT_FALSE(read) << c.path;
      EXPECT_NE(read.error().find(c.why), std::string::npos) << c.path << ": " << read.error();
    }
  }
}

TEST(FileLockWait, EndsAtItsBoundWhileAnotherProcessHoldsTheLock) {
  test::TempDir dir;
  const auto path = dir.path() / "held.lock";
  {
    test::LockHolder holder(path);
    const auto before = std::chrono::steady_clock::now();
    const Result<platform::FileLock> waited = platform::FileLock::acquire(path, 300ms);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.code(), ErrorCode::TimedOut) << waited.error();
    EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
  }
  // Given back (the holder is gone): taken at once.
  EXPECT_TRUE(platform::FileLock::acquire(path, 300ms));
}

// A file manager the opener leaves running, or one it waits for, is the
// user's: it outlives the call, and only an opener that fails at once is a
// failure.
class FileManager : public ::testing::Test {
 protected:
  test::TempDir bin, out;
  test::ScopedEnv path{"PATH", bin.path().string() + ":/usr/bin:/bin"};

  void opener(const std::string& body) { bin.write("xdg-open", "#!/bin/sh\n" + body, true); }

  pid_t pid_in(const char* name) {
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(out.path() / name);
      pid_t pid = 0;
      if (in >> pid) return pid;
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }
  static bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.substr(close + 2, 1) != "Z";
  }
  static bool gone(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
      if (!std::filesystem::exists("/proc/" + std::to_string(pid))) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

TEST_F(FileManager, OutlivesTheOpenerThatStartedIt) {
  const std::string dir = out.path().string();
  const struct {
    const char* how;
    std::string body;
  } cases[] = {
      // Hands over to a file manager in the background and ends.
      {"background", "sleep 60 & echo $! > '" + dir + "/fm'\necho $$ > '" + dir + "/opener'\n"},
      // Waits for the file manager as long as it stays open (Debian's generic mode).
      {"waits", "sleep 60 & echo $! > '" + dir + "/fm'\necho $$ > '" + dir + "/opener'\nwait\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(out.path() / "fm");
    std::filesystem::remove(out.path() / "opener");
    opener(c.body);
    const Status opened = platform::open_in_file_manager(out.path());
    EXPECT_TRUE(opened) << c.how << ": " << opened.error();
    const pid_t fm = pid_in("fm"), started = pid_in("opener");
    ASSERT_GT(fm, 0) << c.how;
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(running(fm)) << c.how << ": the file manager was ended";
    if (std::string(c.how) == "waits") {
      EXPECT_TRUE(running(started)) << "the opener was ended";
      ::kill(fm, SIGTERM);
      // Its end is collected: no zombie stays behind.
      EXPECT_TRUE(gone(started)) << "the opener stayed a zombie";
    } else {
      ::kill(fm, SIGTERM);
      EXPECT_TRUE(gone(started)) << "the opener stayed a zombie";
    }
  }
}

TEST_F(FileManager, AnOpenerThatFailsAtOnceOrIsMissingIsAFailure) {
  opener("exit 3\n");
  const Status failed = platform::open_in_file_manager(out.path());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.code(), ErrorCode::OpenFailed);
  EXPECT_EQ(failed.error(), "xdg-open failed with exit code 3");
  std::filesystem::remove(bin.path() / "xdg-open");
  test::ScopedEnv only_bin("PATH", bin.path().string());
  const Status missing = platform::open_in_file_manager(out.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.code(), ErrorCode::OpenFailed);
  EXPECT_EQ(missing.error(), "xdg-open: program not found");
}

}  // namespace
}  // namespace orvanta
