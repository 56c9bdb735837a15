/*
 * Turns lists of tools and versions into desktop notices and shows one through the platform's
 * notice service. Both kinds are built alike: a summary naming the tools with their new versions,
 * and a body with one line for each tool. Showing a notice goes in a fixed order: connect, show,
 * call `shown`, then wait for the user if asked to, and start the window if the notice was chosen.
 */
#include "cli/notices.hpp"

#include "cli/texts.hpp"
#include "platform/background_checks.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace orvanta::cli {
namespace {

// The separator goes only between entries, so a single tool gives just its name and new version.
std::string listed(const std::vector<NoticeLine>& lines) {
  std::string out;
  for (const NoticeLine& l : lines)
    out += (out.empty() ? "" : say(Text::CountSeparator)) + l.name + " " + l.to;
  return out;
}

std::string moves(const std::vector<NoticeLine>& lines) {
  std::string out;
  for (const NoticeLine& l : lines) {
    out += (out.empty() ? "" : "\n") +
           say(Text::OfferLine, {l.name, l.from.empty() ? "?" : l.from, l.to});
  }
  return out;
}

// The window as the user's PATH finds it (the packages put it beside
// orvanta-cli), else the one beside this orvanta-cli.
std::string window_program() {
  if (platform::locate_command("orvanta", platform::build_environment())) return "orvanta";
  const std::filesystem::path beside = platform::check_program().parent_path() / "orvanta";
  std::error_code ec;
  // When neither place has it, the bare name is returned all the same, and it is left to the start
  // to succeed or report an error.
  return beside.has_parent_path() && std::filesystem::exists(beside, ec) ? beside.string()
                                                                         : "orvanta";
}

}  // namespace

platform::DesktopNotice offers_notice(const std::vector<NoticeLine>& offers) {
  return {say(Text::NoticeOffersSummary, {listed(offers)}), moves(offers), say(Text::NoticeOpen)};
}

platform::DesktopNotice updated_notice(const std::vector<NoticeLine>& updated) {
  return {say(Text::NoticeUpdatedSummary, {listed(updated)}), moves(updated),
          say(Text::NoticeOpen)};
}

Status notify_desktop(Session& session, const platform::DesktopNotice& notice, bool answer,
                      const std::function<void()>& shown) {
  Result<std::unique_ptr<platform::NoticeService>> service = platform::NoticeService::connect();
  // An error here or from show() returns before `shown` runs, so the caller's callback means the
  // notice really went up.
  if (!service) return service.err();
  const Result<std::uint32_t> id = service.value()->show(notice);
  if (!id) return id.err();
  shown();
  // From here on the result is ok whatever follows, because the notice was shown. A window that
  // does not start is only reported to the user.
  if (!answer || !service.value()->offers_actions()) return ok_status();
  if (!service.value()->wait_for_default_action(id.value(), kAnswerWait,
                                                [] { return platform::interrupt_pending(); })) {
    return ok_status();
  }
  const Status started =
      platform::start_on_its_own(platform::command_request(window_program(), {}));
  if (!started) session.say_error(say(Text::WindowNotStarted, {started.error()}));
  return ok_status();
}

}  // namespace orvanta::cli
