// The update check while the window is closed, as the daily timer runs it:
// real orvanta-cli processes, the registry fixture, and a recording
// notification service (python3-dbusmock's template) on a session bus of
// the test's own.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/shell_env.hpp"
#include "test_support.hpp"

namespace orvanta {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The exit code starts at -1, which no finished process reports, so a result that was not filled
// in cannot pass for success.
struct CliRun {
  std::string out, err;
  int exit_code = -1;
};

// The environment is built anew for each run, so the variables a test has set at that moment are
// the ones the process gets. A run that could not be carried out throws, while a non-zero exit
// status is returned for the test to judge.
CliRun cli(const std::vector<std::string>& args) {
  platform::SpawnRequest r{ORVANTA_CLI, args, platform::build_environment()};
  auto captured = platform::run_captured(r, 120s);
  if (!captured) throw std::runtime_error(captured.error());
  return {captured.value().out, captured.value().err, captured.value().exit_code};
}

// A file that cannot be opened gives an empty string and no error. take_calls relies on this when
// systemctl was not called.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Asks about every 50 ms and once more after the limit, so a condition that came true during the
// last sleep still counts and done runs at least once.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// A session bus of the test's own with the recording notification service
// on it, named in DBUS_SESSION_BUS_ADDRESS while this lives.
class NotificationService {
 public:
  // The order is fixed: the bus must print its address before the variable can be set, and the
  // variable must be set before the service starts, as the service finds the bus through it. The
  // capabilities are what the service tells its clients it can do.
  explicit NotificationService(const std::string& capabilities = "body body-markup") {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    // The child turns its standard output into the pipe's writing end, and dbus-daemon prints its
    // address there. If the program cannot be started, the child leaves with 127.
    bus_ = ::fork();
    if (bus_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // Reads up to the first line break or the end of the pipe. The parent has closed its own
    // writing end, so a child that exits without printing ends the read instead of blocking it.
    std::string address;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    if (address.empty()) throw std::runtime_error("dbus-daemon gave no address");
    // Set in the test's own process, so the service forked below, gdbus and each orvanta-cli run
    // all get it from there.
    bus_env_ = std::make_unique<test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address);
    // The template takes its parameters as JSON, by default {"capabilities":"body body-markup"}.
    const std::string parameters = json{{"capabilities", capabilities}}.dump();
    mock_ = ::fork();
    if (mock_ == 0) {
      // Keeps the service's own output out of the test's.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--template", "notification_daemon", "-p",
              parameters.c_str(), nullptr);
      ::_exit(127);
    }
    // A started process does not yet own its name on the bus. This asks the bus itself until the
    // name has an owner, for up to 20 seconds; a failed gdbus call gives no text and counts as not
    // yet.
    if (!wait_until([] { return gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                       "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                       "org.freedesktop.Notifications"})
                                    .find("true") != std::string::npos; })) {
      throw std::runtime_error("the notification service did not start");
    }
  }
  ~NotificationService() {
    // The service ends before the bus it is connected to, and each is waited for so that no zombie
    // stays behind. The address variable is a member and is released after this body, when both
    // processes are gone.
    for (const pid_t pid : {mock_, bus_}) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // (summary, body) of every notification asked for so far.
  std::vector<std::pair<std::string, std::string>> notices() const {
    // The mock records each call as time, method and arguments. In a Notify call argument 3 is the
    // summary, 4 the body and 5 the actions. Other recorded calls are filtered out.
    const std::string script =
        "import dbus, json, os\n"
        "bus = dbus.bus.BusConnection(os.environ['DBUS_SESSION_BUS_ADDRESS'])\n"
        "mock = bus.get_object('org.freedesktop.Notifications', '/org/freedesktop/Notifications')\n"
        "calls = mock.GetCalls(dbus_interface='org.freedesktop.DBus.Mock')\n"
        "print(json.dumps([[str(a[3]), str(a[4]), [str(x) for x in a[5]]] for _, m, a in calls if m == 'Notify']))\n";
    platform::SpawnRequest r{"/usr/bin/python3", {"-c", script}, platform::build_environment()};
    const auto captured = platform::run_captured(r, 30s);
    // Throws instead of returning an empty list, since an empty list is an answer that tests check
    // for.
    if (!captured || captured.value().exit_code != 0) throw std::runtime_error("the calls could not be read");
    std::vector<std::pair<std::string, std::string>> out;
    // The third element, the actions, is printed by the script but not kept.
    for (const json& call : json::parse(captured.value().out)) out.emplace_back(call[0], call[1]);
    return out;
  }

  // The service's own signal, as the desktop sends it when the notice is clicked.
  void click(std::uint32_t id) const {
    // The mock is asked to emit the signal itself, so the signal's sender is the service. The
    // arguments are the notification's id and the action key, with "us" as their types: an
    // unsigned number and a string.
    gdbus({"call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
           "/org/freedesktop/Notifications", "--method", "org.freedesktop.DBus.Mock.EmitSignal",
           "org.freedesktop.Notifications", "ActionInvoked", "us",
           "[<uint32 " + std::to_string(id) + ">, <'default'>]"});
  }

  // Needs no object, only the address variable. It gives the standard output, or an empty string
  // when the run failed, without looking at the exit status.
  static std::string gdbus(std::vector<std::string> args) {
    platform::SpawnRequest r{"gdbus", std::move(args), platform::build_environment()};
    const auto captured = platform::run_captured(r, 30s);
    return captured ? captured.value().out : "";
  }

 private:
  pid_t bus_ = -1;
  pid_t mock_ = -1;
  // Held by pointer because the address is known only once the bus is running.
  std::unique_ptr<test::ScopedEnv> bus_env_;
};

// A machine with the fixtures, in English.
class English : public ::testing::Test {
 protected:
  // Declared first, so it exists before the other members and outlives them; the derived fixtures
  // build their paths from its home.
  test::FakeMachine machine;
  test::ScopedEnv lang{"LANG", "C.UTF-8"};
  // LANGUAGE and LC_ALL outrank LANG, so a value from the developer's own session would change the
  // English texts the tests look for.
  test::ScopedEnv language{"LANGUAGE", std::nullopt};
  test::ScopedEnv all{"LC_ALL", std::nullopt};
};

// Adds a package registry under the machine's home and a prefix for npm installs. The registry
// path must stay declared before the server that is built from it.
class Check : public English {
 protected:
  fs::path registry = machine.home() / "registry";
  test::FakeRegistry server{registry};
  test::ScopedEnv prefix{"ORVANTA_FAKE_NPM_PREFIX", (machine.home() / ".local").string()};

  void install(const std::string& spec) {
    ASSERT_EQ(std::system(("npm install -g " + spec + " >/dev/null").c_str()), 0) << spec;
  }
};

// Follows one machine through a series of checks in which each step depends on what the earlier
// ones announced, so the steps cannot be reordered.
TEST_F(Check, TheSameOffersAreAnnouncedOnceAndANewVersionAgain) {
  {
    // This service lives in its own block. The one started further down is new and counts its
    // notices from zero.
    NotificationService desktop;
    const CliRun none = cli({"check", "--notify"});
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_THAT(none.out, HasSubstr("No updates offered."));
    EXPECT_TRUE(desktop.notices().empty());
  }
  // The pairs give each version with its age in days, and the version before them is the newest
  // one.
  test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.170.0", 60}, {"0.177.3", 2}});
  test::publish_npm_package(registry, "@qwen-code/qwen-code", "1.1.0", {{"1.0.0", 30}, {"1.1.0", 3}});
  install("@openai/codex@0.170.0");
  install("@qwen-code/qwen-code@1.0.0");
  {
    // Without a desktop nothing is announced, so the next check announces.
    test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // Both variables go, because a session bus can also be found by its socket in the runtime
    // directory.
    test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    const CliRun unseen = cli({"check", "--notify"});
    // Offers were found but could not be shown, which counts as a failure when --notify was asked
    // for.
    EXPECT_EQ(unseen.exit_code, 1);
    EXPECT_THAT(unseen.err, HasSubstr("The desktop notification could not be sent: No session bus"));
    // Without --notify the offers are the answer, and no failure.
    const CliRun listed = cli({"check"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("Codex CLI: 0.170.0 → 0.177.3"));
    EXPECT_THAT(listed.out, HasSubstr("Qwen Code: 1.0.0 → 1.1.0"));
  }
  NotificationService desktop;
  const CliRun first = cli({"check", "--notify"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  auto notices = desktop.notices();
  // Both offers share one notice: the summary names the new versions, and the body has a line per
  // tool with the old and the new one.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "Updates available: Codex CLI 0.177.3, Qwen Code 1.1.0");
  EXPECT_EQ(notices[0].second, "Codex CLI: 0.170.0 → 0.177.3\nQwen Code: 1.0.0 → 1.1.0");

  const CliRun again = cli({"check", "--notify"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("announced before"));
  EXPECT_EQ(desktop.notices().size(), 1u);

  // One tool's offer gone (updated by hand) is no news either.
  install("@qwen-code/qwen-code@1.1.0");
  // The offers now differ from those announced, but just by one that is gone. The comparison must
  // therefore look for new offers and not for any change.
  EXPECT_EQ(cli({"check", "--notify"}).exit_code, 0);
  EXPECT_EQ(desktop.notices().size(), 1u);

  test::publish_npm_package(registry, "@openai/codex", "0.178.0",
                            {{"0.170.0", 60}, {"0.177.3", 2}, {"0.178.0", 1}});
  const CliRun newer = cli({"check", "--notify"});
  EXPECT_EQ(newer.exit_code, 0) << newer.err;
  notices = desktop.notices();
  ASSERT_EQ(notices.size(), 2u);
  // Qwen Code is at its newest version by now, so the summary names Codex CLI alone.
  EXPECT_EQ(notices[1].first, "Updates available: Codex CLI 0.178.0");

  // A check that cannot finish says so in its status.
  test::ScopedEnv offline("ORVANTA_FAKE_NPM_REGISTRY_URL", "http://127.0.0.1:9/");
  // Nothing is expected to answer at that address, so the registry cannot be reached. The status
  // becomes 1, the tool is named, and no notice is sent.
  const CliRun unreachable = cli({"check", "--notify"});
  EXPECT_EQ(unreachable.exit_code, 1);
  EXPECT_THAT(unreachable.err, HasSubstr("Codex CLI: could not be checked"));
  EXPECT_EQ(desktop.notices().size(), 2u);
}

TEST_F(Check, ApplyInstallsOnlyWhatAutomaticUpdatesAllowAfterTheCooldown) {
  // Three ages around the later cooldown of 7 days: 0.177.3 with 2 days is too young, 0.175.0 with
  // 20 days is old enough, and 0.170.0 is what gets installed.
  test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.170.0", 60}, {"0.175.0", 20}, {"0.177.3", 2}});
  test::publish_npm_package(registry, "@qwen-code/qwen-code", "1.1.0", {{"1.0.0", 30}, {"1.1.0", 3}});
  install("@openai/codex@0.170.0");
  install("@qwen-code/qwen-code@1.0.0");
  NotificationService desktop;

  // No policy has been set yet, so --apply must leave the tool alone. That is no failure, and the
  // history shows that no task was started.
  const CliRun off = cli({"check", "--apply"});
  EXPECT_EQ(off.exit_code, 0) << off.err;
  EXPECT_THAT(off.out, HasSubstr("Codex CLI: not installed: automatic updates are off for it"));
  EXPECT_THAT(cli({"history"}).out, HasSubstr("No tasks"));
  EXPECT_TRUE(desktop.notices().empty());

  // Changes the policy of Codex CLI only; Qwen Code stays without automatic updates and serves as
  // the counterpart below.
  const CliRun policy = cli({"policy", "codex-cli", "--auto-update", "on", "--min-age-days", "7"});
  EXPECT_EQ(policy.exit_code, 0) << policy.err;
  EXPECT_THAT(policy.out, HasSubstr("Automatic updates: yes"));
  const CliRun on = cli({"check", "--apply", "--notify"});
  EXPECT_EQ(on.exit_code, 0) << on.out << on.err;
  // 0.177.3 is two days old: the cooldown offers 0.175.0.
  EXPECT_THAT(on.out, HasSubstr("Codex CLI updated to 0.175.0"));
  EXPECT_THAT(on.out, HasSubstr("Qwen Code: not installed: automatic updates are off for it"));
  // The history pads its columns with a varying number of spaces, so the pattern allows one or
  // more between them.
  EXPECT_TRUE(std::regex_search(cli({"history"}).out, std::regex(R"(Codex CLI +update +0\.170\.0 → 0\.175\.0 +updated )")));
  const auto notices = desktop.notices();
  // One notice for what was installed and, after it, one for the offer that still waits for the
  // user.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].first, "Updated: Codex CLI 0.175.0");
  EXPECT_EQ(notices[1].first, "Updates available: Qwen Code 1.1.0");

  // Codex CLI now has the newest version its cooldown allows, so the output has no line for it.
  // The Qwen Code offer was announced in the run before, so the count stays at 2.
  const CliRun after = cli({"check", "--apply", "--notify"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_THAT(after.out, Not(HasSubstr("Codex CLI:")));
  EXPECT_EQ(desktop.notices().size(), 2u);
}

TEST_F(Check, ClickingTheNoticeOpensTheWindowAndOnlyTheServiceIsHeard) {
  test::publish_npm_package(registry, "@openai/codex", "0.177.3", {{"0.170.0", 60}, {"0.177.3", 2}});
  install("@openai/codex@0.170.0");
  // With "actions" among the capabilities a notice can be clicked, and the check stays alive to
  // hear it. The default set above leaves it out, so the other tests' checks do not wait.
  NotificationService desktop("actions body");
  const test::TempDir bin;
  const fs::path opened = machine.home() / "window-opened";
  // Takes the place of the window's program: it writes its arguments to a file, and that file's
  // existence tells the test that the window was opened.
  bin.write("orvanta", "#!/bin/sh\necho \"$@\" > '" + opened.string() + "'\n", true);
  // The folder goes in front of the old PATH so that its orvanta is found first. This must be set
  // before the environment for the check is built below.
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));

  platform::SpawnRequest r{ORVANTA_CLI, {"check", "--notify"}, platform::build_environment()};
  // Spawned without waiting for its end, because the test has to act while the check is still
  // running.
  auto started = platform::spawn(r);
  ASSERT_TRUE(started) << started.error();
  // The signals below make sense only once the notice has been sent.
  ASSERT_TRUE(wait_until([&] { return desktop.notices().size() == 1; }));
  // Anyone on the bus can send a signal of that name; only the service's counts.
  NotificationService::gdbus({"emit", "--session", "--object-path", "/org/freedesktop/Notifications", "--signal",
                              "org.freedesktop.Notifications.ActionInvoked", "uint32 1", "'default'"});
  // That nothing happens cannot be waited for, so the check gets half a second in which a wrong
  // reaction would show.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(fs::exists(opened));
  // A limit of zero asks whether the process has ended by now. It must still be waiting for the
  // real click.
  EXPECT_FALSE(test::process_ends(started.value().process.id(), 0ms));
  // The first notice of a fresh service has id 1. The signal above carried the same id and action,
  // so the two differ in their sender alone.
  desktop.click(1);
  EXPECT_TRUE(test::process_ends(started.value().process.id(), 20s));
  // The program is started on its own, so its file may appear a moment after the check has ended.
  EXPECT_TRUE(wait_until([&] { return fs::exists(opened); }));
}

// A systemctl that records its arguments and answers as a user manager
// would, or as none would be there ("no-manager").
class Schedule : public English {
 protected:
  test::TempDir bin;
  fs::path calls = machine.home() / "systemctl-calls";
  fs::path state = machine.home() / "timer-state";
  // Puts the recording systemctl before the system's own, so the user's real timers are not
  // touched.
  test::ScopedEnv path{"PATH", bin.path().string() + ":" + std::getenv("PATH")};

  void SetUp() override {
    // The second argument is the command, as the first is --user. is-enabled prints the state and
    // succeeds only for "enabled", while enable and disable rewrite the state file, so a later
    // question sees the change. With "no-manager" each command is still recorded, then fails. The
    // state file must exist first, which is what answer_as is for.
    bin.write("systemctl",
              "#!/bin/sh\n"
              "echo \"$*\" >> '" + calls.string() + "'\n"
              "state=$(cat '" + state.string() + "')\n"
              "if [ \"$state\" = no-manager ]; then echo 'Failed to connect to bus: No medium found' >&2; exit 1; fi\n"
              "case \"$2\" in\n"
              "  is-enabled) echo \"$state\"; [ \"$state\" = enabled ];;\n"
              "  enable) echo enabled > '" + state.string() + "';;\n"
              "  disable) echo disabled > '" + state.string() + "';;\n"
              "esac\n",
              true);
  }
  void answer_as(const std::string& text) { std::ofstream(state) << text << "\n"; }
  // Empties the record as it reads it, so each call gives the lines since the last one. Without a
  // record the list is empty, and removing the absent file is no error.
  std::vector<std::string> take_calls() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(calls));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(calls);
    return lines;
  }
};

TEST_F(Schedule, TheSettingsSwitchTurnsTheTimerOnAndOff) {
  answer_as("disabled");
  const CliRun on = cli({"settings", "--background-checks", "on"});
  EXPECT_EQ(on.exit_code, 0) << on.err;
  EXPECT_THAT(on.out, HasSubstr("Background checks: on, daily"));
  // Other calls, such as a question about the state, may surround this one.
  EXPECT_THAT(take_calls(), ::testing::Contains("--user enable --now orvanta-check.timer"));
  const CliRun shown = cli({"settings"});
  EXPECT_THAT(shown.out, HasSubstr("Background checks: on, daily"));
  // Showing the settings must ask once and change nothing, so here the whole list is compared. The
  // call before has already taken the earlier lines.
  EXPECT_THAT(take_calls(), ::testing::ElementsAre("--user is-enabled orvanta-check.timer"));

  const CliRun off = cli({"--json", "settings", "--background-checks", "off"});
  EXPECT_EQ(off.exit_code, 0) << off.err;
  EXPECT_THAT(off.out, HasSubstr(R"("ok":{"enabled":false,"how":null,"daily_available":true)"));
  EXPECT_THAT(take_calls(), ::testing::Contains("--user disable --now orvanta-check.timer"));

  // systemctl that says yes and changes nothing is no success.
  bin.write("systemctl", "#!/bin/sh\n[ \"$2\" = is-enabled ] && echo disabled\nexit 0\n", true);
  const CliRun stuck = cli({"settings", "--background-checks", "on"});
  EXPECT_EQ(stuck.exit_code, 1);
  EXPECT_THAT(stuck.err, HasSubstr("still not enabled"));
}

TEST_F(Schedule, WithoutAUserSystemdTheLoginEntryIsOffered) {
  answer_as("no-manager");
  // Without --at-login the switch must fail and name the command that would work, rather than fall
  // back to the login entry unasked.
  const CliRun on = cli({"settings", "--background-checks", "on"});
  EXPECT_EQ(on.exit_code, 1);
  EXPECT_THAT(on.err, HasSubstr("No user systemd is running here"));
  EXPECT_THAT(on.err, HasSubstr("orvanta-cli settings --background-checks on --at-login"));

  const CliRun login = cli({"settings", "--background-checks", "on", "--at-login"});
  EXPECT_EQ(login.exit_code, 0) << login.err;
  EXPECT_THAT(login.out, HasSubstr("Background checks: on, once at each login"));
  const fs::path entry = machine.home() / ".config/autostart/orvanta-check.desktop";
  const std::string text = read_file(entry);
  // The entry must hold the resolved path of the program, in quotes. The line break at the end
  // makes sure no further arguments follow.
  EXPECT_THAT(text, HasSubstr("Exec=\"" + fs::canonical(ORVANTA_CLI).string() + "\" check --notify --apply\n"));
  // An outside tool judges the whole file, beyond the one line checked above. Its output is shown
  // when it objects.
  platform::SpawnRequest validate{"desktop-file-validate", {entry.string()}, platform::build_environment()};
  const auto valid = platform::run_captured(validate, 30s);
  ASSERT_TRUE(valid);
  EXPECT_EQ(valid.value().exit_code, 0) << valid.value().out << valid.value().err;

  const CliRun off = cli({"settings", "--background-checks", "off"});
  EXPECT_EQ(off.exit_code, 0) << off.err;
  EXPECT_THAT(off.out, HasSubstr("Background checks: off"));
  EXPECT_FALSE(fs::exists(entry));
  // The record covers the whole test here. Turning the checks off removes the login entry without
  // asking systemctl to disable a timer, which would fail with no manager there.
  EXPECT_THAT(take_calls(), Not(::testing::Contains(HasSubstr("disable"))));
}

}  // namespace
}  // namespace orvanta
